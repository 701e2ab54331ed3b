#pragma once

// CSP: the provider's adapter for the national algorithms. It performs no cryptography of its own: it loads
// libQuillon.so and libQuilmark.so from the provider's own folder, drives their entry points and turns every
// outcome into a CSP_* result code. The formats library calls it through the C table of ext/Csp.h
// (object()); the member functions below are the operations of that table, one for each slot.

#include "provider/core/algorithms/AdapterSupport.h"

#include "ext/Csp.h"
#include "ext/Quillon.h"
#include "ext/Quilmark.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace nostrel {

class CSPParameters;

class CSP
{
public:
    // libraryFolder empty: the folder of the module this adapter is linked into.
    explicit CSP(std::filesystem::path libraryFolder = {});
    ~CSP();
    CSP(const CSP&) = delete;
    CSP& operator=(const CSP&) = delete;

    // The C view handed to the formats library; its table calls back into this object.
    CSPObject* object() noexcept { return &self_.object; }

    // The adapter behind a C view, or null for an object that is not one.
    static CSP* fromObject(CSPObject* object) noexcept;

    CSPParameters& parameters() noexcept { return *parameters_; }

    bool isInitialised() const noexcept { return flags_ & kInitialised; }

    // The operations, in table order.
    int32_t Initialize();
    int32_t SeedRandom(const uint8_t* sbox, const uint8_t* seed, const uint8_t* key);
    int32_t SetRandomSource(CSPRandomSource* source);
    int32_t GenerateRandom(uint8_t* out, uint32_t length);
    int32_t GetExternalRandom(uint8_t* out, uint32_t length);
    int32_t GetRandom(uint8_t* out, uint32_t length);
    int32_t GOST28147EncryptWithPassword(uint8_t* data,
                                         uint32_t length,
                                         const uint8_t* sbox,
                                         const uint8_t* startHash,
                                         uint8_t* macOut,
                                         uint8_t* tailOut,
                                         uint32_t* tailLengthOut,
                                         const char* password,
                                         const uint8_t* key);
    int32_t GOST28147DecryptWithPassword(uint8_t* data,
                                         uint32_t length,
                                         const uint8_t* sbox,
                                         const uint8_t* startHash,
                                         const uint8_t* mac,
                                         const uint8_t* tail,
                                         uint32_t tailLength,
                                         const char* password,
                                         const uint8_t* key);
    int32_t GOST34311Hash(
        const uint8_t* data, uint32_t length, const uint8_t* sbox, const uint8_t* startHash, uint8_t* hashOut);
    int32_t GOST34311HashBegin(const uint8_t* sbox, const uint8_t* startHash, void** context);
    int32_t GOST34311HashUpdate(const uint8_t* data, uint32_t length, void** context);
    int32_t GOST34311HashEnd(uint8_t* hashOut, void** context);
    int32_t GOST34311VerifyHash(
        const uint8_t* data, uint32_t length, const uint8_t* sbox, const uint8_t* startHash, const uint8_t* expected);
    int32_t
    GOST28147EncryptGammaNewKey(uint8_t* data, uint32_t length, const uint8_t* sbox, uint8_t* keyOut, uint8_t* ivOut);
    int32_t
    GOST28147CryptGamma(uint8_t* data, uint32_t length, const uint8_t* sbox, const uint8_t* key, const uint8_t* iv);
    int32_t GOST28147GammaBegin(const uint8_t* sbox, uint8_t* key, uint8_t* iv, int32_t generate, void** context);
    int32_t GOST28147GammaUpdate(uint8_t* data, uint32_t length, void** context);
    int32_t GOST28147GammaUpdateSync(uint8_t* data, uint32_t length, uint32_t value, uint32_t unused, void** context);
    int32_t GOST28147GammaEnd(void** context);
    int32_t GOST28147GammaBeginGiven(const uint8_t* sbox, const uint8_t* key, const uint8_t* iv, void** context);
    int32_t GOST28147GammaDecryptUpdate(uint8_t* data, uint32_t length, void** context);
    int32_t
    GOST28147GammaDecryptUpdateSync(uint8_t* data, uint32_t length, uint32_t value, uint32_t unused, void** context);
    int32_t GOST28147GammaDecryptEnd(void** context);
    int32_t SetKeyModule(CSPKeyModule* module);
    int32_t DSTU4145Sign(
        const uint8_t* hash, const uint8_t* curve, uint8_t* params, const uint8_t* privateKey, uint8_t* signatureOut);
    int32_t DSTU4145Verify(
        const uint8_t* hash, const uint8_t* curve, uint8_t* params, const uint8_t* publicKey, const uint8_t* signature);
    int32_t DSTU4145SharedSecret(const uint8_t* curve,
                                 uint8_t* params,
                                 const uint8_t* privateKey,
                                 const uint8_t* peerPublicKey,
                                 uint8_t* ukm,
                                 const uint8_t* sbox,
                                 const uint8_t* agreementInput,
                                 uint8_t* data,
                                 uint32_t length,
                                 uint8_t* macOut);
    int32_t DSTU4145SharedSecretEx(const uint8_t* curve,
                                   uint8_t* params,
                                   const uint8_t* privateKey,
                                   const uint8_t* peerPublicKey,
                                   const uint8_t* ukm,
                                   const uint8_t* sbox,
                                   const uint8_t* agreementInput,
                                   uint8_t* data,
                                   uint32_t length,
                                   const uint8_t* mac);
    int32_t DSTU4145CheckParameters(const uint8_t* curve, uint8_t* params);
    int32_t DSTU4145CheckParametersAlt(const uint8_t* curve, uint8_t* params);
    int32_t DSTU4145GenerateKey(const uint8_t* curve, uint8_t* params, uint8_t* privateKeyOut, uint8_t* publicKeyOut);
    int32_t
    DSTU4145GenerateKeyAlt(const uint8_t* curve, uint8_t* params, uint8_t* privateKeyOut, uint8_t* publicKeyOut);
    int32_t
    DSTU4145CheckKeyPair(const uint8_t* curve, uint8_t* params, const uint8_t* privateKey, const uint8_t* publicKey);
    int32_t
    DSTU4145CheckKeyPairAlt(const uint8_t* curve, uint8_t* params, const uint8_t* privateKey, const uint8_t* publicKey);
    int32_t
    HashKey(const uint8_t* key, uint32_t keyBits, const uint8_t* sbox, const uint8_t* startHash, uint8_t* hashOut);
    int32_t KeyModuleQuery(void* argument1, void* argument2, void* argument3, void* argument4);
    int32_t GOST28147EncryptGOFB(uint8_t* data, uint32_t length, const uint8_t* sbox, uint8_t* keyOut, uint8_t* ivOut);
    int32_t
    GOST28147DecryptGOFB(uint8_t* data, uint32_t length, const uint8_t* sbox, const uint8_t* key, const uint8_t* iv);
    int32_t GOFBEncryptBegin(const uint8_t* sbox, uint8_t* key, uint8_t* iv, int32_t generate, void** context);
    int32_t GOFBEncryptUpdate(uint8_t* data, uint32_t length, void** context);
    int32_t GOFBEncryptEnd(void** context);
    int32_t GOFBDecryptBegin(const uint8_t* sbox, const uint8_t* key, const uint8_t* iv, void** context);
    int32_t GOFBDecryptUpdate(uint8_t* data, uint32_t length, void** context);
    int32_t GOFBDecryptEnd(void** context);
    int32_t WrapSharedKey(const uint8_t* curve,
                          uint8_t* params,
                          const uint8_t* privateKey,
                          const uint8_t* peerPublicKey,
                          const uint8_t* kdfSBox,
                          const uint8_t* ukm,
                          uint32_t ukmLength,
                          const uint8_t* sharedInfo,
                          uint32_t sharedInfoLength,
                          const uint8_t* contentKey,
                          const uint8_t* wrapSBox,
                          uint8_t* wrappedKeyOut);
    int32_t UnwrapSharedKey(const uint8_t* curve,
                            uint8_t* params,
                            const uint8_t* privateKey,
                            const uint8_t* peerPublicKey,
                            const uint8_t* kdfSBox,
                            const uint8_t* ukm,
                            uint32_t ukmLength,
                            const uint8_t* sharedInfo,
                            uint32_t sharedInfoLength,
                            const uint8_t* wrappedKey,
                            const uint8_t* wrapSBox,
                            uint8_t* contentKeyOut);

    // The default substitution block (DSTU 4145-2002).
    static const uint8_t kDefaultSBox[CSP_SBOX_SIZE];

private:
    enum : uint32_t
    {
        kInitialised = 1,
        kRandomSourceSet = 2,
        kKeyModuleSet = 4,
    };

    struct QuillonEntryPoints
    {
#define CSP_QUILLON_FIELD(result, name, parameters, arguments) QuillonFn_##name name;
        QUILLON_ENTRY_POINT_LIST(CSP_QUILLON_FIELD)
#undef CSP_QUILLON_FIELD
    };

    // The C view: its table first, then the way back to this object.
    struct Self
    {
        CSPObject object;
        uint32_t magic;
        CSP* owner;
    };

    bool loadNationalLibraries();
    void releaseLibraries() noexcept;

    const CSPOperations& table() const noexcept
    {
        return *self_.object.ops;
    }

    // The blocks a key module is handed, checked first: curve and parameter blocks set on a new state (of the
    // given mode), whose order length is read back into the parameter block. 13 without a state, 33 for blocks
    // the library refuses, readFailure when the order length cannot be read.
    int32_t keyModuleParameters(const uint8_t* curve, uint8_t* params, int32_t mode, int32_t readFailure);
    // A key-module call on blocks checked as above: 2 without a module, 23 when the module refuses.
    template <typename F> int32_t viaKeyModule(const uint8_t* curve, uint8_t* params, F&& call);
    int32_t
    generateKey(const uint8_t* curve, uint8_t* params, uint8_t* privateKeyOut, uint8_t* publicKeyOut, int module);
    int32_t checkKeyPair(
        const uint8_t* curve, uint8_t* params, const uint8_t* privateKey, const uint8_t* publicKey, int module);
    // A fresh GOST 28147 key and vector from operation 5.
    int32_t randomKeyAndVector(uint8_t* keyOut, uint8_t* ivOut);
    int32_t gammaBegin(const uint8_t* sbox, const uint8_t* key, const uint8_t* iv, void** context);
    int32_t gammaUpdate(uint8_t* data, uint32_t length, void** context, QuillonFn_GOST28147EncryptDataGMode apply);
    int32_t gammaEnd(void** context);
    int32_t cryptOnce(uint8_t* data,
                      uint32_t length,
                      const uint8_t* sbox,
                      const uint8_t* key,
                      const uint8_t* iv,
                      QuillonFn_GOST28147EncryptDataGMode apply);

    Self self_;
    void* quillon_ = nullptr;
    void* quilmark_ = nullptr;
    QuillonEntryPoints q_{};
    adapter::QuilmarkEntryPoints m_{};
    std::unique_ptr<CSPParameters> parameters_;
    void* generator_ = nullptr;
    CSPRandomSource* randomSource_ = nullptr;
    CSPKeyModule* keyModule_ = nullptr;
    uint32_t flags_ = 0;
    std::filesystem::path folder_;
};

} // namespace nostrel
