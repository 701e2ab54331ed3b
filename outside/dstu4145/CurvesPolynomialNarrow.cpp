// The curve engines on polynomial bases of three limbs (m up to 191, five recommended fields).
#include "outside/dstu4145/CurveBuild.h"

namespace dstu4145::detail {

DSTU4145_CURVE_BUILDERS(, buildPolynomial, 3)

} // namespace dstu4145::detail
