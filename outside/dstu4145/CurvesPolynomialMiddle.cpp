// The curve engines on polynomial bases of four and five limbs (m up to 319, three recommended fields).
#include "outside/dstu4145/CurveBuild.h"

namespace dstu4145::detail {

DSTU4145_CURVE_BUILDERS(, buildPolynomial, 4)
DSTU4145_CURVE_BUILDERS(, buildPolynomial, 5)

} // namespace dstu4145::detail
