// The RSA, DSA, ECDSA, DH and ECDH operations of the international adapter.

#include "provider/core/algorithms/Cspi.h"

#include <cstring>
#include <memory>
#include <vector>

namespace nostrel {
namespace {

// Releases an outside state on every path.
struct State
{
    State(void* h, void (*r)(void*))
        : handle(h)
        , release(r)
    {}

    ~State()
    {
        if (handle) {
            release(handle);
        }
    }

    State(const State&) = delete;
    State& operator=(const State&) = delete;
    void* handle;
    void (*release)(void*);
};

const void* asValue(uint32_t value)
{
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(value));
}

std::size_t curveWords(const CSPIECDSAParameters& params)
{
    return (params.bits + 31u) / 32u;
}

// Every number of a byte string of operations 28 to 31 is this long.
std::size_t curveBytes(const CSPIECDSAParameters& params)
{
    return (params.bits + 7u) / 8u;
}

} // namespace

template <typename F> int32_t CSPI::viaKeyModule(F&& call)
{
    if (!(flags_ & kKeyModuleSet) || !keyModule_ || !keyModule_->ops) {
        return CSPI_E_NOT_SEEDED;
    }
    return call(*keyModule_->ops) ? CSPI_OK : CSPI_E_KEY_MODULE;
}

// ---- RSA ---------------------------------------------------------------------------------------------------------

int32_t CSPI::RSASign(const uint8_t* hash,
                      const CSPIRSAParameters* params,
                      const CSPIRSAPrivateKey* privateKey,
                      uint8_t* signatureOut)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    if (!seeded()) {
        return CSPI_E_NOT_SEEDED;
    }
    if (!privateKey) {
        return viaKeyModule([&](const CSPIKeyModuleOperations& km) {
            return km.SignRSA && km.SignRSA(keyModule_, hash, params, signatureOut);
        });
    }
    State rsa(qx_.RSAAcquireState(0), qx_.RSAReleaseState);
    if (!rsa.handle) {
        return CSPI_E_STATE;
    }
    if (!qx_.RSASetStateParameters(rsa.handle, params, QX_RSA_PARAMETERS)
        || !qx_.RSASetStateParameters(rsa.handle, privateKey, QX_RSA_PRIVATE_KEY)) {
        return CSPI_E_PARAMETERS;
    }
    if (!qx_.RSASetStateParameters(rsa.handle, generator_, QX_RSA_GENERATOR)
        || !qx_.RSASetStateParameters(rsa.handle, hash, QX_RSA_HASH) || !qx_.RSASignHash(rsa.handle)
        || !qx_.RSAGetStateParameters(rsa.handle, signatureOut, QX_RSA_SIGNATURE)) {
        return CSPI_E_OUTSIDE;
    }
    return CSPI_OK;
}

int32_t CSPI::RSAVerify(const uint8_t* hash,
                        const CSPIRSAParameters* params,
                        const CSPIRSAPublicKey* publicKey,
                        const uint8_t* signature)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    State rsa(qx_.RSAAcquireState(0), qx_.RSAReleaseState);
    if (!rsa.handle) {
        return CSPI_E_STATE;
    }
    if (!qx_.RSASetStateParameters(rsa.handle, params, QX_RSA_PARAMETERS)
        || !qx_.RSASetStateParameters(rsa.handle, publicKey, QX_RSA_PUBLIC_KEY)
        || !qx_.RSASetStateParameters(rsa.handle, signature, QX_RSA_SIGNATURE)) {
        return CSPI_E_PARAMETERS;
    }
    if (!qx_.RSASetStateParameters(rsa.handle, hash, QX_RSA_HASH)) {
        return CSPI_E_OUTSIDE;
    }
    return qx_.RSAVerifySignature(rsa.handle) ? CSPI_OK : CSPI_E_SIGNATURE;
}

int32_t CSPI::RSAEncrypt(const uint8_t* data,
                         uint32_t length,
                         const CSPIRSAParameters* params,
                         const CSPIRSAPublicKey* publicKey,
                         uint8_t* out)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    if (!seeded()) {
        return CSPI_E_NOT_SEEDED;
    }
    State rsa(qx_.RSAAcquireState(0), qx_.RSAReleaseState);
    if (!rsa.handle) {
        return CSPI_E_STATE;
    }
    if (!qx_.RSASetStateParameters(rsa.handle, generator_, QX_RSA_GENERATOR)
        || !qx_.RSASetStateParameters(rsa.handle, params, QX_RSA_PARAMETERS)
        || !qx_.RSASetStateParameters(rsa.handle, publicKey, QX_RSA_PUBLIC_KEY)) {
        return CSPI_E_PARAMETERS;
    }
    uint32_t written = 0;
    return qx_.RSAEncryptData(rsa.handle, data, length, out, &written) ? CSPI_OK : CSPI_E_SIGNATURE;
}

int32_t CSPI::RSADecrypt(uint8_t* data,
                         uint32_t* length,
                         const CSPIRSAParameters* params,
                         const CSPIRSAPrivateKey* privateKey,
                         uint32_t option)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    if (!length) {
        return CSPI_E_BAD_ARGUMENT;
    }
    State rsa(qx_.RSAAcquireState(0), qx_.RSAReleaseState);
    if (!rsa.handle) {
        return CSPI_E_STATE;
    }
    if (!qx_.RSASetStateParameters(rsa.handle, params, QX_RSA_PARAMETERS)
        || !qx_.RSASetStateParameters(rsa.handle, privateKey, QX_RSA_PRIVATE_KEY)) {
        return CSPI_E_PARAMETERS;
    }
    uint32_t plainLength = 0;
    if (!qx_.RSADecryptData(rsa.handle, data, *length, nullptr, &plainLength, option)) {
        return CSPI_E_OUTSIDE;
    }
    std::vector<uint8_t> plain(plainLength);
    if (!qx_.RSADecryptData(rsa.handle, data, *length, plain.data(), &plainLength, option)
        || plainLength > plain.size()) {
        std::memset(plain.data(), 0, plain.size());
        return CSPI_E_OUTSIDE;
    }
    std::memset(data, 0, *length);
    std::memcpy(data, plain.data(), plainLength);
    *length = plainLength;
    std::memset(plain.data(), 0, plain.size());
    return CSPI_OK;
}

int32_t CSPI::RSACheckParameters(const CSPIRSAParameters* params)
{
    // Runs without an initialisation test; with nothing loaded there is no library to ask.
    if (!qx_.RSAAcquireState) {
        return CSPI_E_NOT_INITIALISED;
    }
    State rsa(qx_.RSAAcquireState(1), qx_.RSAReleaseState);
    if (!rsa.handle) {
        return CSPI_E_STATE;
    }
    return qx_.RSASetStateParameters(rsa.handle, params, QX_RSA_PARAMETERS) ? CSPI_OK : CSPI_E_PARAMETERS;
}

int32_t
CSPI::RSAGenerateKey(const CSPIRSAParameters* params, CSPIRSAPrivateKey* privateKeyOut, CSPIRSAPublicKey* publicKeyOut)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    if (!seeded()) {
        return CSPI_E_NOT_SEEDED;
    }
    if (!privateKeyOut) {
        return viaKeyModule([&](const CSPIKeyModuleOperations& km) {
            return km.GenerateRSAKey && km.GenerateRSAKey(keyModule_, params, publicKeyOut);
        });
    }
    State rsa(qx_.RSAAcquireState(0), qx_.RSAReleaseState);
    if (!rsa.handle) {
        return CSPI_E_STATE;
    }
    if (!qx_.RSASetStateParameters(rsa.handle, params, QX_RSA_PARAMETERS)) {
        return CSPI_E_PARAMETERS;
    }
    if (!qx_.RSASetStateParameters(rsa.handle, generator_, QX_RSA_GENERATOR)
        || !qx_.RSAGenerateParameters(rsa.handle, QX_RSA_GENERATE_KEY_PAIR)
        || !qx_.RSAGetStateParameters(rsa.handle, privateKeyOut, QX_RSA_PRIVATE_KEY)
        || !qx_.RSAGetStateParameters(rsa.handle, publicKeyOut, QX_RSA_PUBLIC_KEY)) {
        return CSPI_E_OUTSIDE;
    }
    return CSPI_OK;
}

int32_t CSPI::RSACheckPrivateKey(const CSPIRSAParameters* params,
                                 const CSPIRSAPrivateKey* privateKey,
                                 const CSPIRSAPublicKey* publicKey)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    if (!seeded()) {
        return CSPI_E_NOT_SEEDED;
    }
    if (!privateKey) {
        return viaKeyModule([&](const CSPIKeyModuleOperations& km) {
            return km.CheckRSAKey && km.CheckRSAKey(keyModule_, params, publicKey);
        });
    }
    State rsa(qx_.RSAAcquireState(1), qx_.RSAReleaseState);
    if (!rsa.handle) {
        return CSPI_E_STATE;
    }
    if (!qx_.RSASetStateParameters(rsa.handle, generator_, QX_RSA_GENERATOR)) {
        return CSPI_E_OUTSIDE;
    }
    if (!qx_.RSASetStateParameters(rsa.handle, params, QX_RSA_PARAMETERS)
        || !qx_.RSASetStateParameters(rsa.handle, privateKey, QX_RSA_PRIVATE_KEY)
        || (publicKey && !qx_.RSASetStateParameters(rsa.handle, publicKey, QX_RSA_PUBLIC_KEY))) {
        return CSPI_E_PARAMETERS;
    }
    return CSPI_OK;
}

// ---- DSA ---------------------------------------------------------------------------------------------------------

int32_t CSPI::DSASign(const uint8_t* hash,
                      uint32_t hashLength,
                      const CSPIDSAParameters* params,
                      const CSPIDSAPrivateKey* privateKey,
                      CSPIDSASignature* signatureOut)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    if (!seeded()) {
        return CSPI_E_NOT_SEEDED;
    }
    if (!privateKey) {
        return viaKeyModule([&](const CSPIKeyModuleOperations& km) {
            return km.SignDSA && km.SignDSA(keyModule_, hash, hashLength, params, signatureOut);
        });
    }
    State dsa(qx_.DSAAcquireState(0), qx_.DSAReleaseState);
    if (!dsa.handle) {
        return CSPI_E_STATE;
    }
    if (!qx_.DSASetStateParameters(dsa.handle, params, QX_DSA_PARAMETERS)
        || !qx_.DSASetStateParameters(dsa.handle, privateKey, QX_DSA_PRIVATE_KEY)) {
        return CSPI_E_PARAMETERS;
    }
    const QuillixHashRecord record{hash, hashLength};
    if (!qx_.DSASetStateParameters(dsa.handle, generator_, QX_DSA_GENERATOR)
        || !qx_.DSASetStateParameters(dsa.handle, &record, QX_DSA_HASH)
        || !qx_.DSASetStateParameters(dsa.handle, asValue(hashLength), QX_DSA_HASH_LENGTH)
        || !qx_.DSAGenerateParameters(dsa.handle, QX_DSA_PREPARE_SIGNING) || !qx_.DSASignHash(dsa.handle)
        || !qx_.DSAGetStateParameters(dsa.handle, signatureOut, QX_DSA_SIGNATURE)) {
        return CSPI_E_OUTSIDE;
    }
    return CSPI_OK;
}

int32_t CSPI::DSAVerify(const uint8_t* hash,
                        uint32_t hashLength,
                        const CSPIDSAParameters* params,
                        const CSPIDSAPublicKey* publicKey,
                        const CSPIDSASignature* signature)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    State dsa(qx_.DSAAcquireState(0), qx_.DSAReleaseState);
    if (!dsa.handle) {
        return CSPI_E_STATE;
    }
    if (!qx_.DSASetStateParameters(dsa.handle, params, QX_DSA_PARAMETERS)
        || !qx_.DSASetStateParameters(dsa.handle, publicKey, QX_DSA_PUBLIC_KEY)
        || !qx_.DSASetStateParameters(dsa.handle, signature, QX_DSA_SIGNATURE)) {
        return CSPI_E_PARAMETERS;
    }
    const QuillixHashRecord record{hash, hashLength};
    if (!qx_.DSASetStateParameters(dsa.handle, &record, QX_DSA_HASH)
        || !qx_.DSASetStateParameters(dsa.handle, asValue(hashLength), QX_DSA_HASH_LENGTH)) {
        return CSPI_E_OUTSIDE;
    }
    return qx_.DSAVerifySignature(dsa.handle) ? CSPI_OK : CSPI_E_SIGNATURE;
}

int32_t CSPI::DSACheckParameters(const CSPIDSAParameters* params)
{
    if (!qx_.DSAAcquireState) {
        return CSPI_E_NOT_INITIALISED;
    }
    State dsa(qx_.DSAAcquireState(1), qx_.DSAReleaseState);
    if (!dsa.handle) {
        return CSPI_E_STATE;
    }
    return qx_.DSASetStateParameters(dsa.handle, params, QX_DSA_PARAMETERS) ? CSPI_OK : CSPI_E_PARAMETERS;
}

int32_t
CSPI::DSAGenerateKey(const CSPIDSAParameters* params, CSPIDSAPrivateKey* privateKeyOut, CSPIDSAPublicKey* publicKeyOut)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    if (!seeded()) {
        return CSPI_E_NOT_SEEDED;
    }
    if (!privateKeyOut) {
        return viaKeyModule([&](const CSPIKeyModuleOperations& km) {
            return km.GenerateDSAKey && km.GenerateDSAKey(keyModule_, params, publicKeyOut);
        });
    }
    State dsa(qx_.DSAAcquireState(0), qx_.DSAReleaseState);
    if (!dsa.handle) {
        return CSPI_E_STATE;
    }
    if (!qx_.DSASetStateParameters(dsa.handle, params, QX_DSA_PARAMETERS)) {
        return CSPI_E_PARAMETERS;
    }
    if (!qx_.DSASetStateParameters(dsa.handle, generator_, QX_DSA_GENERATOR)
        || !qx_.DSAGenerateParameters(dsa.handle, QX_DSA_GENERATE_KEY_PAIR)
        || !qx_.DSAGetStateParameters(dsa.handle, privateKeyOut, QX_DSA_PRIVATE_KEY)
        || !qx_.DSAGetStateParameters(dsa.handle, publicKeyOut, QX_DSA_PUBLIC_KEY)) {
        return CSPI_E_OUTSIDE;
    }
    return CSPI_OK;
}

int32_t CSPI::DSACheckPrivateKey(const CSPIDSAParameters* params,
                                 const CSPIDSAPrivateKey* privateKey,
                                 const CSPIDSAPublicKey* publicKey)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    if (!seeded()) {
        return CSPI_E_NOT_SEEDED;
    }
    if (!privateKey) {
        return viaKeyModule([&](const CSPIKeyModuleOperations& km) {
            return km.CheckDSAKey && km.CheckDSAKey(keyModule_, params, publicKey);
        });
    }
    State dsa(qx_.DSAAcquireState(1), qx_.DSAReleaseState);
    if (!dsa.handle) {
        return CSPI_E_STATE;
    }
    if (!qx_.DSASetStateParameters(dsa.handle, generator_, QX_DSA_GENERATOR)) {
        return CSPI_E_OUTSIDE;
    }
    if (!qx_.DSASetStateParameters(dsa.handle, params, QX_DSA_PARAMETERS)
        || !qx_.DSASetStateParameters(dsa.handle, privateKey, QX_DSA_PRIVATE_KEY)
        || (publicKey && !qx_.DSASetStateParameters(dsa.handle, publicKey, QX_DSA_PUBLIC_KEY))) {
        return CSPI_E_PARAMETERS;
    }
    return CSPI_OK;
}

// ---- ECDSA -------------------------------------------------------------------------------------------------------

int32_t CSPI::ECDSASign(const uint8_t* hash,
                        uint32_t hashLength,
                        const CSPIECDSAParameters* params,
                        const CSPIECDSAPrivateKey* privateKey,
                        CSPIECDSASignature* signatureOut)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    if (!seeded()) {
        return CSPI_E_NOT_SEEDED;
    }
    if (!privateKey) {
        return viaKeyModule([&](const CSPIKeyModuleOperations& km) {
            return km.SignECDSA && km.SignECDSA(keyModule_, hash, hashLength, params, signatureOut);
        });
    }
    State ec(qx_.ECDSAAcquireState(0, 0), qx_.ECDSAReleaseState);
    if (!ec.handle) {
        return CSPI_E_STATE;
    }
    if (!qx_.ECDSASetStateParameters(ec.handle, params, QX_EC_PARAMETERS)
        || !qx_.ECDSASetStateParameters(ec.handle, privateKey, QX_EC_PRIVATE_KEY)) {
        return CSPI_E_PARAMETERS;
    }
    const uint32_t one = 1;
    const QuillixHashRecord record{hash, hashLength};
    if (!qx_.ECDSASetStateParameters(ec.handle, &one, QX_EC_RANDOM_K)
        || !qx_.ECDSASetStateParameters(ec.handle, generator_, QX_EC_GENERATOR)
        || !qx_.ECDSASetStateParameters(ec.handle, &record, QX_EC_HASH)
        || !qx_.ECDSASetStateParameters(ec.handle, asValue(hashLength), QX_EC_HASH_LENGTH)
        || !qx_.ECDSASignHash(ec.handle) || !qx_.ECDSAGetStateParameters(ec.handle, signatureOut, QX_EC_SIGNATURE)) {
        return CSPI_E_OUTSIDE;
    }
    return CSPI_OK;
}

int32_t CSPI::ECDSAVerify(const uint8_t* hash,
                          uint32_t hashLength,
                          const CSPIECDSAParameters* params,
                          const CSPIECDSAPublicKey* publicKey,
                          const CSPIECDSASignature* signature)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    if (!signature) {
        return CSPI_E_BAD_ARGUMENT;
    }
    State ec(qx_.ECDSAAcquireState(1, 0), qx_.ECDSAReleaseState);
    if (!ec.handle) {
        return CSPI_E_STATE;
    }
    if (!qx_.ECDSASetStateParameters(ec.handle, params, QX_EC_PARAMETERS)
        || !qx_.ECDSASetStateParameters(ec.handle, publicKey, QX_EC_PUBLIC_KEY)
        || !qx_.ECDSASetStateParameters(ec.handle, &signature->r, QX_EC_R)
        || !qx_.ECDSASetStateParameters(ec.handle, &signature->s, QX_EC_S)) {
        return CSPI_E_PARAMETERS;
    }
    const QuillixHashRecord record{hash, hashLength};
    if (!qx_.ECDSASetStateParameters(ec.handle, &record, QX_EC_HASH)
        || !qx_.ECDSASetStateParameters(ec.handle, asValue(hashLength), QX_EC_HASH_LENGTH)) {
        return CSPI_E_OUTSIDE;
    }
    return qx_.ECDSAVerifySignature(ec.handle) ? CSPI_OK : CSPI_E_SIGNATURE;
}

int32_t CSPI::ECDSACheckParameters(const CSPIECDSAParameters* params)
{
    if (!qx_.ECDSAAcquireState) {
        return CSPI_E_NOT_INITIALISED;
    }
    State ec(qx_.ECDSAAcquireState(1, 0), qx_.ECDSAReleaseState);
    if (!ec.handle) {
        return CSPI_E_STATE;
    }
    return qx_.ECDSASetStateParameters(ec.handle, params, QX_EC_PARAMETERS) ? CSPI_OK : CSPI_E_PARAMETERS;
}

int32_t CSPI::ECDSAGenerateKey(const CSPIECDSAParameters* params,
                               CSPIECDSAPrivateKey* privateKeyOut,
                               CSPIECDSAPublicKey* publicKeyOut)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    if (!seeded()) {
        return CSPI_E_NOT_SEEDED;
    }
    if (!privateKeyOut) {
        return viaKeyModule([&](const CSPIKeyModuleOperations& km) {
            return km.GenerateECDSAKey && km.GenerateECDSAKey(keyModule_, params, publicKeyOut);
        });
    }
    State ec(qx_.ECDSAAcquireState(0, 0), qx_.ECDSAReleaseState);
    if (!ec.handle) {
        return CSPI_E_STATE;
    }
    if (!qx_.ECDSASetStateParameters(ec.handle, params, QX_EC_PARAMETERS)) {
        return CSPI_E_PARAMETERS;
    }
    if (!qx_.ECDSASetStateParameters(ec.handle, generator_, QX_EC_GENERATOR)
        || !qx_.ECDSAGenerateParameters(ec.handle, QX_EC_GENERATE_PRIVATE)
        || !qx_.ECDSAGenerateParameters(ec.handle, QX_EC_GENERATE_PUBLIC)
        || !qx_.ECDSAGetStateParameters(ec.handle, privateKeyOut, QX_EC_PRIVATE_KEY)
        || !qx_.ECDSAGetStateParameters(ec.handle, publicKeyOut, QX_EC_PUBLIC_KEY)) {
        return CSPI_E_OUTSIDE;
    }
    return CSPI_OK;
}

int32_t CSPI::ECDSAUnpackKey(const CSPIECDSAParameters* params,
                             const uint8_t* privateBytes,
                             uint32_t privateLength,
                             const uint8_t* publicBytes,
                             uint32_t publicLength,
                             CSPIECDSAPrivateKey* privateKeyOut,
                             CSPIECDSAPublicKey* publicKeyOut)
{
    if (!qx_.ECDSAAcquireState) {
        return CSPI_E_NOT_INITIALISED;
    }
    if (!params) {
        return CSPI_E_BAD_ARGUMENT;
    }
    State ec(qx_.ECDSAAcquireState(0, 0), qx_.ECDSAReleaseState);
    if (!ec.handle) {
        return CSPI_E_STATE;
    }
    if (!qx_.ECDSASetStateParameters(ec.handle, params, QX_EC_PARAMETERS)) {
        return CSPI_E_PARAMETERS;
    }
    std::size_t w = curveWords(*params), n = curveBytes(*params);
    if (privateKeyOut) {
        uint32_t words[CSPI_EC_WORDS] = {};
        if (!privateBytes || privateLength < n) {
            return CSPI_E_BAD_ARGUMENT;
        }
        if (!CSPI_WordsFromBytes(privateBytes, n, words, w)
            || !qx_.ECDSASetStateParameters(ec.handle, words, QX_EC_PRIVATE_WORDS)) {
            std::memset(words, 0, sizeof words);
            return CSPI_E_OUTSIDE;
        }
        std::memset(words, 0, sizeof words);
        std::memset(privateKeyOut, 0, sizeof *privateKeyOut);
        if (!qx_.ECDSAGetStateParameters(ec.handle, privateKeyOut, QX_EC_PRIVATE_KEY)) {
            return CSPI_E_OUTSIDE;
        }
    }
    if (publicKeyOut) {
        if (!publicBytes || publicLength < 2 * n + 1 || publicBytes[0] != 0x04) {
            return CSPI_E_BAD_ARGUMENT;
        }
        uint32_t point[3 * CSPI_EC_WORDS] = {};
        if (!CSPI_WordsFromBytes(publicBytes + 1, n, point, w)
            || !CSPI_WordsFromBytes(publicBytes + 1 + n, n, point + CSPI_EC_WORDS, w)) {
            return CSPI_E_OUTSIDE;
        }
        std::memcpy(point + 2 * CSPI_EC_WORDS, params->z, sizeof params->z);
        if (!qx_.ECDSASetStateParameters(ec.handle, point, QX_EC_POINT)) {
            return CSPI_E_OUTSIDE;
        }
        std::memset(publicKeyOut, 0, CSPI_EC_WORDS * sizeof(uint32_t));
        if (!qx_.ECDSAGetStateParameters(ec.handle, publicKeyOut, QX_EC_PUBLIC_KEY)) {
            return CSPI_E_OUTSIDE;
        }
    }
    return CSPI_OK;
}

int32_t CSPI::ECDSAExportKey(const CSPIECDSAParameters* params,
                             const CSPIECDSAPrivateKey* privateKey,
                             const CSPIECDSAPublicKey* publicKey,
                             uint8_t* privateBytesOut,
                             uint32_t* privateLength,
                             uint8_t* publicBytesOut,
                             uint32_t* publicLength)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    if (!params) {
        return CSPI_E_BAD_ARGUMENT;
    }
    std::size_t w = curveWords(*params), n = curveBytes(*params);
    if (!privateKey && !privateBytesOut && privateLength) {
        *privateLength = static_cast<uint32_t>(n);
    }
    if (!publicKey && !publicBytesOut && publicLength) {
        *publicLength = static_cast<uint32_t>(2 * n + 1);
    }
    if (privateKey) {
        if ((privateLength && *privateLength < n) || !privateBytesOut) {
            return CSPI_E_BAD_ARGUMENT;
        }
        State ec(qx_.ECDSAAcquireState(0, 0), qx_.ECDSAReleaseState);
        if (!ec.handle) {
            return CSPI_E_STATE;
        }
        if (!qx_.ECDSASetStateParameters(ec.handle, params, QX_EC_PARAMETERS)) {
            return CSPI_E_PARAMETERS;
        }
        uint32_t words[CSPI_EC_WORDS] = {};
        bool ok = qx_.ECDSASetStateParameters(ec.handle, privateKey, QX_EC_PRIVATE_KEY)
                  && qx_.ECDSAGetStateParameters(ec.handle, words, QX_EC_PRIVATE_WORDS)
                  && CSPI_BytesFromWords(words, w, privateBytesOut, n);
        std::memset(words, 0, sizeof words);
        if (!ok) {
            return CSPI_E_OUTSIDE;
        }
        if (privateLength) {
            *privateLength = static_cast<uint32_t>(n);
        }
    }
    if (publicKey) {
        if ((publicLength && *publicLength < 2 * n + 1) || !publicBytesOut) {
            return CSPI_E_BAD_ARGUMENT;
        }
        State ec(qx_.ECDSAAcquireState(0, 0), qx_.ECDSAReleaseState);
        if (!ec.handle) {
            return CSPI_E_STATE;
        }
        if (!qx_.ECDSASetStateParameters(ec.handle, params, QX_EC_PARAMETERS)) {
            return CSPI_E_PARAMETERS;
        }
        uint32_t point[3 * CSPI_EC_WORDS] = {};
        if (!qx_.ECDSASetStateParameters(ec.handle, publicKey, QX_EC_PUBLIC_KEY)
            || !qx_.ECDSAGetStateParameters(ec.handle, point, QX_EC_POINT)) {
            return CSPI_E_OUTSIDE;
        }
        publicBytesOut[0] = 0x04;
        if (!CSPI_BytesFromWords(point, w, publicBytesOut + 1, n)
            || !CSPI_BytesFromWords(point + CSPI_EC_WORDS, w, publicBytesOut + 1 + n, n)) {
            return CSPI_E_OUTSIDE;
        }
        if (publicLength) {
            *publicLength = static_cast<uint32_t>(2 * n + 1);
        }
    }
    return CSPI_OK;
}

int32_t CSPI::ECDSAImportSignature(const CSPIECDSAParameters* params,
                                   const uint8_t* signatureBytes,
                                   uint32_t signatureLength,
                                   CSPIECDSASignature* signatureOut)
{
    if (!qx_.ECDSAAcquireState) {
        return CSPI_E_NOT_INITIALISED;
    }
    if (!params) {
        return CSPI_E_BAD_ARGUMENT;
    }
    State ec(qx_.ECDSAAcquireState(0, 0), qx_.ECDSAReleaseState);
    if (!ec.handle) {
        return CSPI_E_STATE;
    }
    if (!qx_.ECDSASetStateParameters(ec.handle, params, QX_EC_PARAMETERS)) {
        return CSPI_E_PARAMETERS;
    }
    if (!signatureBytes) {
        return CSPI_OK;
    }
    std::size_t w = curveWords(*params), n = curveBytes(*params);
    if (signatureLength < 2 * n || !signatureOut) {
        return CSPI_E_BAD_ARGUMENT;
    }
    uint32_t r[CSPI_EC_WORDS] = {}, s[CSPI_EC_WORDS] = {};
    if (!CSPI_WordsFromBytes(signatureBytes, n, r, w) || !CSPI_WordsFromBytes(signatureBytes + n, n, s, w)
        || !qx_.ECDSASetStateParameters(ec.handle, r, QX_EC_R_WORDS)
        || !qx_.ECDSASetStateParameters(ec.handle, s, QX_EC_S_WORDS)) {
        return CSPI_E_OUTSIDE;
    }
    std::memset(signatureOut, 0, sizeof *signatureOut);
    return qx_.ECDSAGetStateParameters(ec.handle, signatureOut, QX_EC_SIGNATURE) ? CSPI_OK : CSPI_E_OUTSIDE;
}

int32_t CSPI::ECDSAExportSignature(const CSPIECDSAParameters* params,
                                   CSPIECDSASignature signature,
                                   uint8_t* signatureBytesOut,
                                   uint32_t* signatureLength)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    if (!params) {
        return CSPI_E_BAD_ARGUMENT;
    }
    std::size_t w = curveWords(*params), n = curveBytes(*params);
    if (signatureLength) {
        *signatureLength = static_cast<uint32_t>(2 * n);
    }
    if (!signatureBytesOut) {
        return CSPI_E_BAD_ARGUMENT;
    }
    State ec(qx_.ECDSAAcquireState(0, 0), qx_.ECDSAReleaseState);
    if (!ec.handle) {
        return CSPI_E_STATE;
    }
    if (!qx_.ECDSASetStateParameters(ec.handle, params, QX_EC_PARAMETERS)) {
        return CSPI_E_PARAMETERS;
    }
    uint32_t rs[2 * CSPI_EC_WORDS] = {};
    if (!qx_.ECDSASetStateParameters(ec.handle, &signature.r, QX_EC_R)
        || !qx_.ECDSASetStateParameters(ec.handle, &signature.s, QX_EC_S)
        || !qx_.ECDSAGetStateParameters(ec.handle, rs, QX_EC_RS_WORDS)
        || !CSPI_BytesFromWords(rs, w, signatureBytesOut, n)
        || !CSPI_BytesFromWords(rs + CSPI_EC_WORDS, w, signatureBytesOut + n, n)) {
        return CSPI_E_OUTSIDE;
    }
    return CSPI_OK;
}

int32_t CSPI::ECDSACheckPrivateKey(const CSPIECDSAParameters* params,
                                   const CSPIECDSAPrivateKey* privateKey,
                                   const CSPIECDSAPublicKey* publicKey)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    if (!seeded()) {
        return CSPI_E_NOT_SEEDED;
    }
    if (!privateKey) {
        return viaKeyModule([&](const CSPIKeyModuleOperations& km) {
            return km.CheckECDSAKey && km.CheckECDSAKey(keyModule_, params, publicKey);
        });
    }
    State ec(qx_.ECDSAAcquireState(1, 0), qx_.ECDSAReleaseState);
    if (!ec.handle) {
        return CSPI_E_STATE;
    }
    if (!qx_.ECDSASetStateParameters(ec.handle, generator_, QX_EC_GENERATOR)) {
        return CSPI_E_OUTSIDE;
    }
    if (!qx_.ECDSASetStateParameters(ec.handle, params, QX_EC_PARAMETERS)
        || !qx_.ECDSASetStateParameters(ec.handle, privateKey, QX_EC_PRIVATE_KEY)
        || (publicKey && !qx_.ECDSASetStateParameters(ec.handle, publicKey, QX_EC_PUBLIC_KEY))) {
        return CSPI_E_PARAMETERS;
    }
    return CSPI_OK;
}

// ---- key agreement -----------------------------------------------------------------------------------------------

int32_t CSPI::ECDHSharedSecret(const CSPIECDSAParameters* params,
                               const CSPIECDSAPrivateKey* privateKey,
                               const CSPIECDSAPublicKey* peerPublicKey,
                               uint8_t* secretOut)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    if (!privateKey) {
        return viaKeyModule([&](const CSPIKeyModuleOperations& km) {
            return km.ECDHSharedSecret && km.ECDHSharedSecret(keyModule_, params, peerPublicKey, secretOut);
        });
    }
    if (!params) {
        return CSPI_E_BAD_ARGUMENT;
    }
    return qx_.ECDHCalculateSharedSecret(params, params->n, privateKey, peerPublicKey, secretOut) ? CSPI_OK
                                                                                                  : CSPI_E_OUTSIDE;
}

int32_t CSPI::DHSharedSecret(const CSPIDHParameters* params,
                             const CSPIDSAPrivateKey* privateKey,
                             const CSPIDSAPublicKey* peerPublicKey,
                             uint8_t* secretOut)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    if (!privateKey) {
        return viaKeyModule([&](const CSPIKeyModuleOperations& km) {
            return km.DHSharedSecret && km.DHSharedSecret(keyModule_, params, peerPublicKey, secretOut);
        });
    }
    return qx_.DHCalculateSharedSecret(params, privateKey, peerPublicKey, secretOut) ? CSPI_OK : CSPI_E_OUTSIDE;
}

} // namespace nostrel
