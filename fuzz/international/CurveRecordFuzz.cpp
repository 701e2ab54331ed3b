// ECDSA parameter records come from files and callers: whatever the bytes, the library either refuses the curve
// or works with it.

#include "outside/quillix/Api.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    CSPIECDSAParameters record{};
    std::memcpy(&record, data, size < sizeof record ? size : sizeof record);
    for (int32_t checking : {0, 1}) {
        void* state = ECDSAAcquireState(checking, 0);
        if (ECDSASetStateParameters(state, &record, QX_EC_PARAMETERS)) {
            int generator = 0;
            CSPIECDSAPublicKey key{};
            ECDSASetStateParameters(state, &generator, QX_EC_GENERATOR);
            if (ECDSAGenerateParameters(state, QX_EC_GENERATE_PRIVATE)
                && ECDSAGenerateParameters(state, QX_EC_GENERATE_PUBLIC)) {
                ECDSAGetStateParameters(state, &key, QX_EC_PUBLIC_KEY);
            }
        }
        ECDSAReleaseState(state);
    }
    return 0;
}
