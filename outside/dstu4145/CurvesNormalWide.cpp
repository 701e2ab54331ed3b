// The curve engines on optimal normal bases of fourteen to eighteen limbs.
#include "outside/dstu4145/CurveBuild.h"

namespace dstu4145::detail {

DSTU4145_CURVE_BUILDERS(, buildNormal, 14)
DSTU4145_CURVE_BUILDERS(, buildNormal, 16)
DSTU4145_CURVE_BUILDERS(, buildNormal, 18)

} // namespace dstu4145::detail
