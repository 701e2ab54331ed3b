// RSA keys, signatures and cipher texts from outside: parameters, a public key, a signature and a hash to
// verify, then a private key and a cipher text to decrypt. The library refuses or answers; nothing else.
#include "outside/quillix/Api.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Input hands out the fuzz bytes front to back. fill zeroes the whole target first, then copies as
// many bytes as remain, so once the input runs out every later field is filled with zeros and
// nothing is read past the end.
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
    CSPIRSAParameters params{};
    // The whole parameter record is filled from the input first; keyBits is then overwritten,
    // while the other fields keep the input bytes.
    in.fill(&params, sizeof params);
    // Sizes the library accepts stay small enough for many runs a second; the larger ones take the same code.
    params.keyBits = 512 + (params.keyBits % 4) * 256;
    // The size is rounded up to 32-bit words. keyBits is 512, 768, 1024 or 1280, so 768 bits gives
    // (768 + 31) / 32 = 24 words, and 96 bytes of modulus are read.
    const uint32_t words = (params.keyBits + 31) / 32;
    auto publicKey = std::make_unique<CSPIRSAPublicKey>();
    in.fill(publicKey->modulus, words * 4);
    in.fill(publicKey->publicExponent, 4);
    // The signature holds keyBits / 8 bytes, e.g. 64 for 512 bits.
    std::vector<uint8_t> signature(params.keyBits / 8);
    in.fill(signature.data(), signature.size());
    uint8_t hash[64];
    in.fill(hash, sizeof hash);

    // A state with checking 0 and one with checking 1 receive the same values. The chain of
    // setters stops at the first refusal, and verification and the 16-byte encryption of the hash
    // run only if all four are accepted.
    for (int32_t checking : {0, 1}) {
        void* state = RSAAcquireState(checking);
        if (state == nullptr) {
            // A state that cannot be acquired ends the run, skipping the private-key part as well.
            return 0;
        }
        if (RSASetStateParameters(state, &params, QX_RSA_PARAMETERS)
            && RSASetStateParameters(state, publicKey.get(), QX_RSA_PUBLIC_KEY)
            && RSASetStateParameters(state, signature.data(), QX_RSA_SIGNATURE)
            && RSASetStateParameters(state, hash, QX_RSA_HASH)) {
            (void)RSAVerifySignature(state);
            // The output is 16 bytes longer than the key length, and length passes that capacity
            // in.
            std::vector<uint8_t> out(params.keyBits / 8 + 16);
            uint32_t length = static_cast<uint32_t>(out.size());
            (void)RSAEncryptData(state, hash, 16, out.data(), &length);
        }
        RSAReleaseState(state);
    }

    // The private key reuses the public modulus and exponent. The private exponent then takes
    // words words and each of the other five fields half as many, rounded up: at 1280 bits that is
    // 40 and 20 words.
    auto privateKey = std::make_unique<CSPIRSAPrivateKey>();
    std::memcpy(privateKey->modulus, publicKey->modulus, sizeof privateKey->modulus);
    std::memcpy(privateKey->publicExponent, publicKey->publicExponent, sizeof privateKey->publicExponent);
    for (uint32_t* field : {privateKey->privateExponent,
                            privateKey->prime1,
                            privateKey->prime2,
                            privateKey->exponent1,
                            privateKey->exponent2,
                            privateKey->coefficient}) {
        in.fill(field, (field == privateKey->privateExponent ? words : (words + 1) / 2) * 4);
    }
    // Decryption runs only on a checking state.
    void* state = RSAAcquireState(1);
    if (state == nullptr) {
        return 0;
    }
    if (RSASetStateParameters(state, &params, QX_RSA_PARAMETERS)
        && RSASetStateParameters(state, privateKey.get(), QX_RSA_PRIVATE_KEY)) {
        std::vector<uint8_t> out(params.keyBits / 8 + 16);
        // The signature bytes serve as the cipher text for each of the two named options and the
        // value 7. The length is reset to the buffer's size before each call, because the call may
        // change it.
        for (uint32_t option : {CSPI_RSA_PKCS1, CSPI_RSA_OAEP, 7u}) {
            uint32_t length = static_cast<uint32_t>(out.size());
            (void)RSADecryptData(
                state, signature.data(), static_cast<uint32_t>(signature.size()), out.data(), &length, option);
        }
    }
    RSAReleaseState(state);
    return 0;
}
