// The curve engines on polynomial bases of six to nine limbs (m up to 571, two recommended fields).
#include "outside/dstu4145/CurveBuild.h"

namespace dstu4145::detail {

DSTU4145_CURVE_BUILDERS(, buildPolynomial, 6)
DSTU4145_CURVE_BUILDERS(, buildPolynomial, 7)
DSTU4145_CURVE_BUILDERS(, buildPolynomial, 8)
DSTU4145_CURVE_BUILDERS(, buildPolynomial, 9)

} // namespace dstu4145::detail
