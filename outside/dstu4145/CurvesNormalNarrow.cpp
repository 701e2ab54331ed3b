// The curve engines on optimal normal bases up to twelve limbs.
#include "outside/dstu4145/CurveBuild.h"

namespace dstu4145::detail {

DSTU4145_CURVE_BUILDERS(, buildNormal, 6)
DSTU4145_CURVE_BUILDERS(, buildNormal, 8)
DSTU4145_CURVE_BUILDERS(, buildNormal, 10)
DSTU4145_CURVE_BUILDERS(, buildNormal, 12)

} // namespace dstu4145::detail
