// DSA domain parameters, public keys and signatures from outside: set on a checking and a trusting state, then
// a verification of the hash. The library refuses or answers; nothing else.
#include "outside/quillix/Api.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

struct Input
{
    const uint8_t* data;
    size_t size;

    void fill(void* out, size_t n)
    {
        const size_t k = std::min(n, size);
        std::memset(out, 0, n);
        std::memcpy(out, data, k);
        data += k;
        size -= k;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in{data, size};
    auto params = std::make_unique<CSPIDSAParameters>();
    uint8_t sizes[2];
    in.fill(sizes, sizeof sizes);
    // The three sizes FIPS 186 names below 3072 bits keep a run quick; others are refused early anyway.
    static const uint32_t kL[] = {1024, 2048, 2048, 1000};
    static const uint32_t kN[] = {160, 224, 256, 150};
    params->L = kL[sizes[0] % 4];
    params->N = kN[sizes[1] % 4];
    const uint32_t lWords = (params->L + 31) / 32;
    const uint32_t nWords = (params->N + 31) / 32;
    in.fill(params->p, lWords * 4);
    in.fill(params->q, nWords * 4);
    in.fill(params->g, lWords * 4);
    auto publicKey = std::make_unique<CSPIDSAPublicKey>();
    in.fill(publicKey->y, lWords * 4);
    auto signature = std::make_unique<CSPIDSASignature>();
    in.fill(signature->r, nWords * 4);
    in.fill(signature->s, nWords * 4);
    uint8_t hash[64];
    in.fill(hash, sizeof hash);
    const QuillixHashRecord hashRecord{hash, static_cast<uint32_t>(in.size % sizeof hash + 1)};

    for (int32_t checking : {0, 1}) {
        void* state = DSAAcquireState(checking);
        if (state == nullptr) {
            return 0;
        }
        if (DSASetStateParameters(state, params.get(), QX_DSA_PARAMETERS)
            && DSASetStateParameters(state, publicKey.get(), QX_DSA_PUBLIC_KEY)
            && DSASetStateParameters(state, signature.get(), QX_DSA_SIGNATURE)
            && DSASetStateParameters(state, &hashRecord, QX_DSA_HASH)) {
            (void)DSAVerifySignature(state);
        }
        DSAReleaseState(state);
    }
    return 0;
}
