/*
 * Declares the adapter class that connects a C operation table to two dynamically loaded libraries
 * and keeps its progress in a few fields. The formats library gets a pointer into an embedded Self
 * record. The table comes first in that record, and the marker and owner pointer follow it, so a
 * callback can find its way back to the adapter. Two library handles keep the modules open, and
 * two entry-point structs hold the function pointers taken from them, all null before loading. A
 * flag word, a generator pointer and the installed random source and key module carry state
 * between operations, so any operation that needs the generator must run after it is seeded.
 */
#pragma once

// CSPI: the provider's adapter for the international algorithms. It performs no cryptography of its own: it
// loads libQuillix.so and libQuilmark.so from the provider's own folder, drives their entry points and turns
// every outcome into a CSPI_* result code. The formats library calls it through the C table of ext/Cspi.h
// (object()); the member functions below are the operations of that table, one for each slot.

#include "provider/core/algorithms/AdapterSupport.h"

#include "ext/Cspi.h"
#include "ext/Quillix.h"
#include "ext/Quilmark.h"
#include "platform/Library.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace nostrel {

// Only declared here because the adapter holds it through unique_ptr, so its full definition is
// needed only where the destructor is defined.
class CSPIParameters;

class CSPI
{
public:
    // Function pointers of every Quillix entry point, in load order.
    struct QuillixEntryPoints
    {
// Each list entry expands to one field: an entry (f, int32_t, (int)) becomes int32_t(*f)(int);, so
// the struct follows the list's order exactly and changes whenever the list does.
#define CSPI_QUILLIX_FIELD(name, result, arguments) result(*name) arguments;
        QUILLIX_ENTRY_POINT_LIST(CSPI_QUILLIX_FIELD)
#undef CSPI_QUILLIX_FIELD
    };

    // libraryFolder empty: the folder of the module this adapter is linked into.
    explicit CSPI(std::filesystem::path libraryFolder = {});
    // Declared here instead of defaulted inline so that the unique_ptr to the incomplete
    // CSPIParameters is destroyed where that type is complete.
    ~CSPI();
    // Copying is refused because the pointer handed out by object() lies inside this object and
    // its owner leads back to it, so a copy would point at the original. Deleting the copy
    // operations also suppresses the implicit moves, so the adapter keeps one address for its
    // whole life.
    CSPI(const CSPI&) = delete;
    CSPI& operator=(const CSPI&) = delete;

    // The C view handed to the formats library; its table calls back into this object.
    CSPIObject* object() noexcept
    {
        // The table is the first member of Self, so this pointer also marks the start of the
        // record that holds magic and owner after it.
        return &self_.object;
    }

    // The adapter behind a C view, or null for an object that is not one.
    static CSPI* fromObject(CSPIObject* object) noexcept;

    CSPIParameters& parameters() noexcept
    {
        return *parameters_;
    }

    bool isInitialised() const noexcept
    {
        // Tests one bit of flags_. Any nonzero result converts to true, so other bits set
        // alongside it (flags_ == 3, for example) do not change the answer.
        return flags_ & kInitialised;
    }

    bool isLoaded() const noexcept
    {
        // Both handles must be loaded. With only one of the two libraries open, this answers
        // false.
        return quillix_.isLoaded() && quilmark_.isLoaded();
    }

    // Entry points of the loaded library (all null until operation 0 has loaded it).
    const QuillixEntryPoints& quillix() const noexcept
    {
        return qx_;
    }

    // The operations, in table order.
    int32_t Initialize();
    int32_t SeedRandom(const uint8_t* sbox, const uint8_t* seed, const uint8_t* key);
    int32_t SetRandomSource(CSPIRandomSource* source);
    int32_t GetExternalRandom(uint8_t* out, uint32_t length);
    int32_t GenerateRandom(uint8_t* out, uint32_t length);
    // Operation 5, counting Initialize as 0. It is the slot that randomBytes calls through the
    // table, so keys and vectors drawn by the private helpers pass through it.
    int32_t GetRandom(uint8_t* out, uint32_t length);
    // The MAC and tail it writes, with tailLengthOut, are exactly what
    // GOST28147DecryptWithPassword takes back as mac, tail and tailLength. data is not const, so
    // the result is written over it in place.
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
    // Takes the expected digest instead of an output buffer, so the comparison happens inside the
    // adapter and only a result code comes back.
    int32_t GOST34311VerifyHash(
        const uint8_t* data, uint32_t length, const uint8_t* sbox, const uint8_t* startHash, const uint8_t* expected);
    // Operation 10 in table order. The key-module path through viaKeyModule depends on a module
    // being present.
    int32_t SetKeyModule(CSPIKeyModule* module);
    int32_t SHAHash(const uint8_t* data, uint32_t length, uint32_t selector, uint8_t* hashOut);
    int32_t RSASign(const uint8_t* hash,
                    const CSPIRSAParameters* params,
                    const CSPIRSAPrivateKey* privateKey,
                    uint8_t* signatureOut);
    int32_t RSAVerify(const uint8_t* hash,
                      const CSPIRSAParameters* params,
                      const CSPIRSAPublicKey* publicKey,
                      const uint8_t* signature);
    int32_t RSAEncrypt(const uint8_t* data,
                       uint32_t length,
                       const CSPIRSAParameters* params,
                       const CSPIRSAPublicKey* publicKey,
                       uint8_t* out);
    // Works on data in place and takes its length by pointer, unlike RSAEncrypt, which writes to a
    // separate out buffer.
    int32_t RSADecrypt(uint8_t* data,
                       uint32_t* length,
                       const CSPIRSAParameters* params,
                       const CSPIRSAPrivateKey* privateKey,
                       uint32_t option);
    int32_t RSACheckParameters(const CSPIRSAParameters* params);
    int32_t
    RSAGenerateKey(const CSPIRSAParameters* params, CSPIRSAPrivateKey* privateKeyOut, CSPIRSAPublicKey* publicKeyOut);
    int32_t RSACheckPrivateKey(const CSPIRSAParameters* params,
                               const CSPIRSAPrivateKey* privateKey,
                               const CSPIRSAPublicKey* publicKey);
    int32_t DSASign(const uint8_t* hash,
                    uint32_t hashLength,
                    const CSPIDSAParameters* params,
                    const CSPIDSAPrivateKey* privateKey,
                    CSPIDSASignature* signatureOut);
    int32_t DSAVerify(const uint8_t* hash,
                      uint32_t hashLength,
                      const CSPIDSAParameters* params,
                      const CSPIDSAPublicKey* publicKey,
                      const CSPIDSASignature* signature);
    int32_t DSACheckParameters(const CSPIDSAParameters* params);
    int32_t
    DSAGenerateKey(const CSPIDSAParameters* params, CSPIDSAPrivateKey* privateKeyOut, CSPIDSAPublicKey* publicKeyOut);
    int32_t DSACheckPrivateKey(const CSPIDSAParameters* params,
                               const CSPIDSAPrivateKey* privateKey,
                               const CSPIDSAPublicKey* publicKey);
    int32_t ECDSASign(const uint8_t* hash,
                      uint32_t hashLength,
                      const CSPIECDSAParameters* params,
                      const CSPIECDSAPrivateKey* privateKey,
                      CSPIECDSASignature* signatureOut);
    int32_t ECDSAVerify(const uint8_t* hash,
                        uint32_t hashLength,
                        const CSPIECDSAParameters* params,
                        const CSPIECDSAPublicKey* publicKey,
                        const CSPIECDSASignature* signature);
    int32_t ECDSACheckParameters(const CSPIECDSAParameters* params);
    int32_t ECDSAGenerateKey(const CSPIECDSAParameters* params,
                             CSPIECDSAPrivateKey* privateKeyOut,
                             CSPIECDSAPublicKey* publicKeyOut);
    int32_t ECDSAUnpackKey(const CSPIECDSAParameters* params,
                           const uint8_t* privateBytes,
                           uint32_t privateLength,
                           const uint8_t* publicBytes,
                           uint32_t publicLength,
                           CSPIECDSAPrivateKey* privateKeyOut,
                           CSPIECDSAPublicKey* publicKeyOut);
    int32_t ECDSAExportKey(const CSPIECDSAParameters* params,
                           const CSPIECDSAPrivateKey* privateKey,
                           const CSPIECDSAPublicKey* publicKey,
                           uint8_t* privateBytesOut,
                           uint32_t* privateLength,
                           uint8_t* publicBytesOut,
                           uint32_t* publicLength);
    int32_t ECDSAImportSignature(const CSPIECDSAParameters* params,
                                 const uint8_t* signatureBytes,
                                 uint32_t signatureLength,
                                 CSPIECDSASignature* signatureOut);
    // Unlike its neighbours it receives the signature by value, so the caller's structure is not
    // touched.
    int32_t ECDSAExportSignature(const CSPIECDSAParameters* params,
                                 CSPIECDSASignature signature,
                                 uint8_t* signatureBytesOut,
                                 uint32_t* signatureLength);
    int32_t ECDSACheckPrivateKey(const CSPIECDSAParameters* params,
                                 const CSPIECDSAPrivateKey* privateKey,
                                 const CSPIECDSAPublicKey* publicKey);
    int32_t ECDHSharedSecret(const CSPIECDSAParameters* params,
                             const CSPIECDSAPrivateKey* privateKey,
                             const CSPIECDSAPublicKey* peerPublicKey,
                             uint8_t* secretOut);
    // Has its own parameter type but reuses the DSA key structures for both the private key and
    // the peer's public key.
    int32_t DHSharedSecret(const CSPIDHParameters* params,
                           const CSPIDSAPrivateKey* privateKey,
                           const CSPIDSAPublicKey* peerPublicKey,
                           uint8_t* secretOut);
    // keyOut and ivOut are outputs here and inputs in TDEADecryptCBC, so the caller must keep the
    // key, vector and tail that encryption returns in order to decrypt.
    int32_t TDEAEncryptCBC(
        uint8_t* data, uint32_t length, uint8_t* keyOut, uint8_t* ivOut, uint8_t* tailOut, uint32_t* tailLengthOut);
    int32_t TDEADecryptCBC(uint8_t* data,
                           uint32_t length,
                           const uint8_t* key,
                           const uint8_t* iv,
                           const uint8_t* tail,
                           uint32_t tailLength);
    // keyBits goes with the key in both directions, so decryption must be given the same size that
    // encryption used.
    int32_t AESEncryptCBC(uint8_t* data,
                          uint32_t length,
                          uint8_t* keyOut,
                          uint32_t keyBits,
                          uint8_t* ivOut,
                          uint8_t* tailOut,
                          uint32_t* tailLengthOut);
    int32_t AESDecryptCBC(uint8_t* data,
                          uint32_t length,
                          const uint8_t* key,
                          uint32_t keyBits,
                          const uint8_t* iv,
                          const uint8_t* tail,
                          uint32_t tailLength);
    // The public form, whose key and vector are outputs. The private aesMac computes the MAC under
    // a key and vector the caller already has, which is the shape AESVerifyMAC needs.
    int32_t AESMAC(const uint8_t* data,
                   uint32_t length,
                   uint8_t* keyOut,
                   uint32_t keyBits,
                   uint8_t* ivOut,
                   uint32_t ivBits,
                   uint8_t* macOut);
    int32_t AESVerifyMAC(const uint8_t* data,
                         uint32_t length,
                         const uint8_t* key,
                         uint32_t keyBits,
                         const uint8_t* iv,
                         uint32_t ivBits,
                         const uint8_t* mac);
    int32_t TDEAMAC(const uint8_t* data, uint32_t length, uint8_t* keyOut, uint8_t* ivOut, uint8_t* macOut);
    int32_t
    TDEAVerifyMAC(const uint8_t* data, uint32_t length, const uint8_t* key, const uint8_t* iv, const uint8_t* mac);
    // Only Begin receives the selector, while Update and End get nothing but the context. The
    // chosen variant must therefore travel through *context, and the three calls must share one
    // context from Begin to End.
    int32_t SHAHashBegin(uint32_t selector, void** context);
    int32_t SHAHashUpdate(const uint8_t* data, uint32_t length, void** context);
    int32_t SHAHashEnd(uint8_t* hashOut, void** context);

    // The default substitution block (DSTU 4145-2002), the adapter's own copy.
    static const uint8_t kDefaultSBox[CSPI_SBOX_SIZE];

private:
    // Single bits ORed into flags_, so the states are independent: an initialised adapter with a
    // random source installed holds 1 | 2 = 3.
    enum : uint32_t
    {
        kInitialised = 1,
        kRandomSourceSet = 2,
        kKeyModuleSet = 4,
    };

    // The C view: its table first, then the way back to this object.
    struct Self
    {
        CSPIObject object;
        uint32_t magic;
        CSPI* owner;
    };

    bool loadInternationalLibraries();
    void releaseLibraries() noexcept;

    const CSPIOperations& table() const noexcept
    {
        // Dereferences the table pointer stored in the C view, so helpers such as randomBytes
        // dispatch through the same slots the formats library calls.
        return *self_.object.ops;
    }

    // Fills the buffers from operation 5 through the table; false when it fails.
    bool randomBytes(uint8_t* out, uint32_t length);
    // A fresh two-key TDEA key (K1, K2, K1 again) and vector; false when the generator fails.
    bool randomTdeaKey(uint8_t* keyOut, uint8_t* ivOut);
    // A key-module call: 2 without a module, 23 when the module refuses, else 0.
    template <typename F> int32_t viaKeyModule(F&& call);

    // The 128-bit AES MAC under a given key and vector.
    int32_t aesMac(const uint8_t* data,
                   uint32_t length,
                   const uint8_t* key,
                   uint32_t keyBits,
                   const uint8_t* iv,
                   uint32_t ivBits,
                   uint8_t* macOut);

    // Whether the generator is seeded (the asymmetric operations need it).
    bool seeded() const noexcept
    {
        // Nothing else is consulted, so a null generator_ alone makes the asymmetric operations
        // treat the adapter as unseeded.
        return generator_ != nullptr;
    }

    Self self_;
    // The entry points in qx_ and qm_ come from these handles, and isLoaded() requires both of
    // them.
    platform::Library quillix_;
    platform::Library quilmark_;
    // Value-initialised, so every entry point is null until the library has been loaded.
    QuillixEntryPoints qx_{};
    // Value-initialised like qx_, so its pointers are also null before loading.
    adapter::QuilmarkEntryPoints qm_{};
    std::unique_ptr<CSPIParameters> parameters_;
    void* generator_ = nullptr;
    CSPIRandomSource* randomSource_ = nullptr;
    CSPIKeyModule* keyModule_ = nullptr;
    // Holds the k* bits declared above. It starts at 0, meaning none of those states.
    uint32_t flags_ = 0;
    std::filesystem::path folder_;
};

} // namespace nostrel
