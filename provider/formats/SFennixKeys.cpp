// Names, private keys and key containers, and matching a key to its certificate.
#include "SFennixCmsSupport.h"

#include "qax/Boundary.h"

#include <cstring>

namespace nostrel::sfennix {

namespace {

// Field sizes of the name record, in characters with the terminator (the narrow outputs have as many bytes).
constexpr int32_t kFieldUnits[10] = {65, 3, 129, 129, 65, 65, 65, 41, 33, 65};
// Byte offsets of the ten fields in the same order as kFieldUnits and as the argument lists of
// ComposeName and SplitName, so one index names the same field in all three.
constexpr size_t kFieldOffsets[10] = {offsetof(FnxNameRecord, serialNumber),
                                      offsetof(FnxNameRecord, country),
                                      offsetof(FnxNameRecord, state),
                                      offsetof(FnxNameRecord, locality),
                                      offsetof(FnxNameRecord, organisation),
                                      offsetof(FnxNameRecord, unit),
                                      offsetof(FnxNameRecord, commonName),
                                      offsetof(FnxNameRecord, surname),
                                      offsetof(FnxNameRecord, givenName),
                                      offsetof(FnxNameRecord, title)};

// Returns field i as a UTF-16 array by stepping that many bytes from the record's start; i must
// lie in 0 to 9, because nothing here checks the bound.
uint16_t* fieldOf(FnxNameRecord& r, int i)
{
    return reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(&r) + kFieldOffsets[i]);
}

// Reads four bytes at offset through memcpy, so the block need not be aligned; the value comes out
// in host byte order.
uint32_t wordAt(const uint8_t* block, size_t offset)
{
    uint32_t v = 0;
    std::memcpy(&v, block + offset, 4);
    return v;
}

// Shared by the signing adder (which 0) and the agreement adder (which 1). It derives the key
// identifier from the public key, optionally copies it out, and then stores the key together with
// that identifier in the key object. Only privateValue is passed on without a null check.
int32_t addDstuKey(SFennix& f,
                   FnxPrivateKey* key,
                   int32_t which,
                   const uint8_t* privateValue,
                   const uint8_t* publicKey,
                   const uint8_t* curve,
                   const uint8_t* parameters,
                   const uint8_t* sbox,
                   int32_t a1,
                   int32_t a2,
                   uint8_t* keyId)
{
    need(key);
    need(publicKey);
    need(curve);
    need(parameters);
    need(sbox);
    FnxInterface* model = f.fennix();
    need(model);
    // The 32-bit word at byte 80 of the curve block is rounded up to whole bytes, e.g. 100 gives
    // (100 + 7) / 8 = 13, and that many bytes of publicKey feed the identifier.
    const int32_t m = static_cast<int32_t>(wordAt(curve, 80));
    uint8_t id[32] = {};
    check(model->ops->MakeDSTUKeyIdentifier(model, publicKey, (m + 7) / 8, sbox, id));
    // The identifier is copied out before SetDSTUKey runs, so keyId holds it even when storing the
    // key then fails.
    if (keyId) {
        std::memcpy(keyId, id, 32);
    }
    // a1 and a2 are 0 for a signing key and carry the agreement values for an agreement key.
    check(key->ops->SetDSTUKey(key, which, privateValue, publicKey, curve, parameters, sbox, id, a1, a2));
    return 1;
}

} // namespace

// --- names -----------------------------------------------------------------------------------------------------

void ComposeName(SFennixObject* self,
                 const char* serialNumber,
                 const char* country,
                 const char* state,
                 const char* locality,
                 const char* organisation,
                 const char* unit,
                 const char* commonName,
                 const char* surname,
                 const char* givenName,
                 const char* title,
                 char* out)
{
    // A failure leaves an empty text, never what an earlier call or a half-built name left there.
    if (out != nullptr) {
        out[0] = '\0';
    }
    // Each field is converted into its fixed slot of a zeroed record, and the model then turns the
    // record into one name text; a null text for any field fails the whole call.
    guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        need(out);
        FnxInterface* model = f.fennix();
        need(model);
        const char* texts[10] = {
            serialNumber, country, state, locality, organisation, unit, commonName, surname, givenName, title};
        FnxNameRecord record{};
        for (int i = 0; i < 10; ++i) {
            need(texts[i]);
            // The length starts at the field's capacity in characters, e.g. 3 for the country, and
            // is handed to TextToWide as an in-out value.
            int32_t length = kFieldUnits[i];
            check(model->ops->TextToWide(model, texts[i], fieldOf(record, i), &length));
        }
        // BuildName reports through length how many units it wrote. Only that many are converted
        // to narrow text before being copied into out, limited to SFNX_NAME_TEXT_SIZE.
        std::vector<uint16_t> name(FNX_NAME_TEXT_UNITS);
        int32_t length = FNX_NAME_TEXT_UNITS;
        check(model->ops->BuildName(model, reinterpret_cast<const uint16_t*>(&record), name.data(), &length));
        putNarrowIdentity(toNarrow(f, std::u16string(name.begin(), name.begin() + length)), out, SFNX_NAME_TEXT_SIZE);
        return 1;
    });
}

void SplitName(SFennixObject* self,
               const char* name,
               char* serialNumber,
               char* country,
               char* state,
               char* locality,
               char* organisation,
               char* unit,
               char* commonName,
               char* surname,
               char* givenName,
               char* title)
{
    // The outputs are listed in the record's field order, so outs[i] pairs with field i and with
    // kFieldUnits[i].
    char* outs[10] = {
        serialNumber, country, state, locality, organisation, unit, commonName, surname, givenName, title};
    // Every output is an empty text until the whole name has been split: a failure leaves them all empty.
    for (char* o : outs) {
        if (o != nullptr) {
            o[0] = '\0';
        }
    }
    guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        FnxInterface* model = f.fennix();
        need(model);
        // ParseName receives the name as a zero-terminated UTF-16 array.
        const std::u16string wide = toWide(f, name);
        std::vector<uint16_t> w(wide.begin(), wide.end());
        w.push_back(0);
        FnxNameRecord record{};
        check(model->ops->ParseName(model, w.data(), reinterpret_cast<uint16_t*>(&record)));
        // All requested texts are converted before any is copied out, so no caller buffer gets
        // text unless every conversion succeeds.
        std::string texts[10];
        for (int i = 0; i < 10; ++i) {
            // A null output skips its field, so each output can be left out on its own.
            if (outs[i] == nullptr) {
                continue;
            }
            std::u16string value;
            // A field is read up to its zero or up to its capacity in units, whichever comes
            // first, so a slot filled with no terminator still stops, e.g. after 3 units for the
            // country.
            for (const uint16_t* p = fieldOf(record, i); *p != 0 && value.size() < static_cast<size_t>(kFieldUnits[i]);
                 ++p) {
                value.push_back(static_cast<char16_t>(*p));
            }
            texts[i] = toNarrow(f, value);
        }
        for (int i = 0; i < 10; ++i) {
            if (outs[i] != nullptr) {
                putNarrowDisplay(texts[i], outs[i], kFieldUnits[i]);
            }
        }
        return 1;
    });
}

namespace {

// Both public name hashes go through here. bits 0 selects the model's DSTU name hash, and any
// other value is passed to HashName as the hash size in bits. out must hold whatever the chosen
// function writes.
void nameHash(SFennixObject* self, const char* name, uint8_t* out, int32_t bits)
{
    guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        need(out);
        FnxInterface* model = f.fennix();
        need(model);
        const std::u16string wide = toWide(f, name);
        std::vector<uint16_t> w(wide.begin(), wide.end());
        w.push_back(0);
        check(bits == 0 ? model->ops->HashNameDSTU(model, w.data(), out)
                        : model->ops->HashName(model, w.data(), bits, out));
        return 1;
    });
}

} // namespace

void NameHashDSTU(SFennixObject* self, const char* name, uint8_t* out)
{
    nameHash(self, name, out, 0);
}

void NameHashSHA1(SFennixObject* self, const char* name, uint8_t* out)
{
    // 160 is passed to HashName as the size in bits.
    nameHash(self, name, out, 160);
}

// --- private keys ------------------------------------------------------------------------------------------------

int32_t CreatePrivateKey(SFennixObject* self, FnxPrivateKey** out)
{
    // The new key starts empty; keys are put into it with the Add...ToPrivateKey functions.
    return guard([&]() -> int32_t {
        need(out);
        *out = create<FnxPrivateKey>(SFennix::from(self), FNX_CLASS_PRIVATE_KEY, FNX_IID_PRIVATE_KEY);
        return 1;
    });
}

int32_t AddDSTUKeyToPrivateKey(SFennixObject* self,
                               FnxPrivateKey* key,
                               const uint8_t* privateValue,
                               const uint8_t* publicKey,
                               const uint8_t* curve,
                               const uint8_t* parameters,
                               const uint8_t* sbox,
                               uint8_t* keyId)
{
    return guard([&]() -> int32_t {
        return addDstuKey(SFennix::from(self), key, 0, privateValue, publicKey, curve, parameters, sbox, 0, 0, keyId);
    });
}

int32_t AddDSTUAgreementKeyToPrivateKey(SFennixObject* self,
                                        FnxPrivateKey* key,
                                        const uint8_t* privateValue,
                                        const uint8_t* publicKey,
                                        const uint8_t* curve,
                                        const uint8_t* parameters,
                                        const uint8_t* sbox,
                                        int32_t agreement1,
                                        int32_t agreement2,
                                        uint8_t* keyId)
{
    return guard([&]() -> int32_t {
        return addDstuKey(SFennix::from(self),
                          key,
                          1,
                          privateValue,
                          publicKey,
                          curve,
                          parameters,
                          sbox,
                          agreement1,
                          agreement2,
                          keyId);
    });
}

int32_t AddRSAKeyToPrivateKey(SFennixObject* self,
                              FnxPrivateKey* key,
                              const uint8_t* publicKey,
                              const uint8_t* privateKey,
                              int32_t privateLength,
                              uint8_t* keyId)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        need(key);
        need(publicKey);
        FnxInterface* model = f.fennix();
        need(model);
        // RSA identifiers are 20 bytes, but keyId is a 32-byte buffer like the DSTU one, so the
        // identifier is zero-padded to 32 bytes. CertificateMatchesKey builds the same padded form
        // when it compares identifiers.
        uint8_t id[20] = {};
        check(model->ops->MakeRSAKeyIdentifier(model, publicKey, id));
        if (keyId) {
            std::memset(keyId, 0, 32);
            std::memcpy(keyId, id, 20);
        }
        // privateKey and privateLength are passed through without checks.
        check(key->ops->SetRSAKey(key, publicKey, privateKey, privateLength, id));
        return 1;
    });
}

int32_t GetPrivateKeyDSTUInfo(SFennixObject* self,
                              FnxPrivateKey* key,
                              int32_t* signingBits,
                              int32_t* agreementBits,
                              uint8_t* signingKeyId,
                              uint8_t* agreementKeyId)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        need(key);
        // Each requested output is fetched by its own GetDSTUKey call, slot 0 for signing and slot
        // 1 for agreement. The first failure returns 0 and leaves any earlier outputs already
        // filled.
        if (signingBits
            && key->ops->GetDSTUKey(key, 0, signingBits, nullptr, nullptr, nullptr, nullptr, nullptr) != FNX_OK) {
            return 0;
        }
        if (agreementBits
            && key->ops->GetDSTUKey(key, 1, agreementBits, nullptr, nullptr, nullptr, nullptr, nullptr) != FNX_OK) {
            return 0;
        }
        if (signingKeyId
            && key->ops->GetDSTUKey(key, 0, nullptr, nullptr, nullptr, nullptr, nullptr, signingKeyId) != FNX_OK) {
            return 0;
        }
        if (agreementKeyId
            && key->ops->GetDSTUKey(key, 1, nullptr, nullptr, nullptr, nullptr, nullptr, agreementKeyId) != FNX_OK) {
            return 0;
        }
        return 1;
    });
}

int32_t GetPrivateKeyRSAInfo(SFennixObject* self, FnxPrivateKey* key, int32_t* bits, uint8_t* keyId)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        need(key);
        uint8_t id[20] = {};
        // bits goes straight through and may be null. The identifier is always read into a local
        // buffer so it can be padded to 32 bytes, as in AddRSAKeyToPrivateKey.
        if (key->ops->GetRSAKey(key, nullptr, bits, nullptr, id) != FNX_OK) {
            return 0;
        }
        if (keyId) {
            std::memset(keyId, 0, 32);
            std::memcpy(keyId, id, 20);
        }
        return 1;
    });
}

int32_t SeedRandomFromKey(SFennixObject* self, FnxPrivateKey* key)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        need(key);
        // The key's generator parameters: its substitution block, and a seed and key drawn from its encoding.
        uint8_t sbox[64];
        check(key->ops->GetHashParameters(key, sbox));
        Block encoded(f);
        check(key->ops->Encode(key, &encoded));
        CSPObject* csp = f.csp();
        need(csp);
        uint8_t material[32];
        // The 32-byte hash of the key's encoding, started from the provider's start hash, is the
        // generator key. Its first 8 bytes also serve as the seed, so material[0..7] is used
        // twice.
        if (csp->ops->GOST34311Hash(
                csp, encoded.blob().data, static_cast<uint32_t>(encoded.blob().length), sbox, f.startHash(), material)
            != CSP_OK) {
            return 0;
        }
        uint8_t seed[8];
        std::memcpy(seed, material, 8);
        const int32_t rc = csp->ops->SeedRandom(csp, sbox, seed, material);
        // Both buffers are wiped before the result of SeedRandom is looked at, so the material is
        // cleared on failure as well.
        qax::wipe(material, sizeof material);
        qax::wipe(seed, sizeof seed);
        return rc == CSP_OK ? 1 : 0;
    });
}

// --- key containers ------------------------------------------------------------------------------------------------

int32_t
OpenPrivateKeyContainer(SFennixObject* self, const DataBlob* container, const char* password, FnxPrivateKey** out)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        // out must be given; it is then cleared so every later failure leaves null.
        need(out);
        *out = nullptr;
        need(container);
        need(password);
        Ref<FnxKeyContainer> c(create<FnxKeyContainer>(f, FNX_CLASS_KEY_CONTAINER, FNX_IID_KEY_CONTAINER));
        check(c->ops->Decode(c.get(), container));
        Ref<FnxPrivateKey> key;
        // A wrong password, or any other Open failure, returns 0 directly.
        if (c->ops->Open(c.get(), password, key.out()) != FNX_OK) {
            return 0;
        }
        void* view = nullptr;
        // QueryInterface hands back a reference of its own (MakeKeyProtectionParams releases one),
        // so out keeps that reference while the Ref drops the one Open returned.
        if (key->ops->QueryInterface(key.get(), FNX_IID_PRIVATE_KEY, &view) != FNX_OK) {
            return 0;
        }
        *out = static_cast<FnxPrivateKey*>(view);
        return 1;
    });
}

int32_t ProtectPrivateKey(SFennixObject* self, FnxPrivateKey* key, const char* password, DataBlob* out)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        need(key);
        need(password);
        need(out);
        // A fresh container wraps the key under the password and is then encoded. The bytes leave
        // the Block through take and become the caller's; out is untouched on failure.
        Ref<FnxKeyContainer> c(create<FnxKeyContainer>(f, FNX_CLASS_KEY_CONTAINER, FNX_IID_KEY_CONTAINER));
        check(c->ops->Protect(c.get(), key, password));
        Block block(f);
        check(c->ops->Encode(c.get(), &block));
        *out = block.take();
        return 1;
    });
}

// The protection of our containers has no parameters to set: the values are accepted for a private key and
// refused for anything else.
int32_t MakeKeyProtectionParams(SFennixObject* self, void* target, const void* a, const void* b, const void* c)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        need(target);
        need(a);
        need(b);
        need(c);
        auto* key = static_cast<FnxPrivateKey*>(target);
        void* view = nullptr;
        if (key->ops->QueryInterface(key, FNX_IID_PRIVATE_KEY, &view) != FNX_OK) {
            return 0;
        }
        // The reference from QueryInterface is released at once, because only its answer matters.
        static_cast<FnxPrivateKey*>(view)->ops->Release(static_cast<FnxPrivateKey*>(view));
        return 1;
    });
}

int32_t ProtectPrivateKeyEx(SFennixObject* self,
                            FnxPrivateKey* key,
                            const void* p1,
                            const void* p2,
                            const void* p3,
                            const char* password,
                            DataBlob* out)
{
    return guard([&]() -> int32_t {
        // The three parameters are applied only when all of them are given; if any is null they
        // are skipped and the key is protected anyway.
        if (p1 && p2 && p3 && MakeKeyProtectionParams(self, key, p1, p2, p3) != 1) {
            return 0;
        }
        return ProtectPrivateKey(self, key, password, out);
    });
}

int32_t MakeProtectedKey(SFennixObject* self,
                         const char* password,
                         const uint8_t* privateValue,
                         const uint8_t* curve,
                         const uint8_t* parameters,
                         const uint8_t* sbox,
                         int32_t hasAgreement,
                         const uint8_t* agreementValue,
                         const uint8_t* agreementCurve,
                         const uint8_t* agreementParameters,
                         int32_t agreement1,
                         int32_t agreement2,
                         const void* p1,
                         const void* p2,
                         const void* p3,
                         const uint8_t* publicKey,
                         const uint8_t* agreementPublicKey,
                         DataBlob* out)
{
    return guard([&]() -> int32_t {
        // The key lives only for this call: it is built, filled and protected, and the Ref
        // releases it on every path, leaving the caller just the encoded container.
        Ref<FnxPrivateKey> key;
        if (CreatePrivateKey(self, key.out()) != 1) {
            return 0;
        }
        // No key identifiers are wanted here, so keyId is nullptr.
        if (AddDSTUKeyToPrivateKey(self, key.get(), privateValue, publicKey, curve, parameters, sbox, nullptr) != 1) {
            return 0;
        }
        // The agreement key reuses the signing key's sbox; with hasAgreement 0 none of the
        // agreement arguments are read.
        if (hasAgreement
            && AddDSTUAgreementKeyToPrivateKey(self,
                                               key.get(),
                                               agreementValue,
                                               agreementPublicKey,
                                               agreementCurve,
                                               agreementParameters,
                                               sbox,
                                               agreement1,
                                               agreement2,
                                               nullptr)
                   != 1) {
            return 0;
        }
        return ProtectPrivateKeyEx(self, key.get(), p1, p2, p3, password, out);
    });
}

int32_t EncodeObjectPair(SFennixObject* self, void* first, void* second, DataBlob* firstOut, DataBlob* secondOut)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        need(first);
        need(second);
        need(firstOut);
        need(secondOut);
        // Every encodable object has Encode at slot 3, as a certificate does.
        auto* a = static_cast<FnxCertificate*>(first);
        auto* b = static_cast<FnxCertificate*>(second);
        Block one(f);
        Block two(f);
        // Both objects are encoded before either output is written, so a failure on the second
        // leaves both outputs as they were.
        check(a->ops->Encode(a, &one));
        check(b->ops->Encode(b, &two));
        *firstOut = one.take();
        *secondOut = two.take();
        return 1;
    });
}

int32_t DecodeKeyAndCertificate(
    SFennixObject* self, const DataBlob* keyData, const DataBlob* certData, FnxPrivateKey** key, FnxCertificate** cert)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        // Both outputs are cleared first and set only after the key and the certificate have both
        // decoded, so the caller gets both or neither; take hands over the references so the Refs
        // do not release them.
        need(key);
        need(cert);
        *key = nullptr;
        *cert = nullptr;
        Ref<FnxPrivateKey> k(create<FnxPrivateKey>(f, FNX_CLASS_PRIVATE_KEY, FNX_IID_PRIVATE_KEY));
        check(k->ops->Decode(k.get(), keyData));
        Ref<FnxCertificate> c;
        if (DecodeCertificate(self, certData, c.out()) != 1) {
            return 0;
        }
        *key = k.take();
        *cert = c.take();
        return 1;
    });
}

// --- matching --------------------------------------------------------------------------------------------------------

namespace {

// Compares the certificate's key identifier with a 32-byte expected value. A missing identifier,
// or a failure to read it, counts as no match.
bool keyIdEquals(FnxCertificate* cert, const uint8_t expected[32])
{
    Ref<FnxKeyId> id;
    if (cert->ops->GetKeyIdObject(cert, id.out()) != FNX_OK) {
        return false;
    }
    uint8_t value[32] = {};
    return id->ops->GetValue(id.get(), value) == FNX_OK && std::memcmp(value, expected, 32) == 0;
}

// All three checks must pass for key slot which. The key's identifier must equal the
// certificate's, the key's public key must equal the certificate's byte for byte over 76 bytes,
// and the model's own pair check must succeed.
bool dstuPairChecks(SFennix& f, FnxCertificate* cert, FnxPrivateKey* key, int32_t which)
{
    uint8_t keyId[32];
    int32_t bits = 0;
    uint8_t curve[100], params[156];
    // Of what this call fills, only keyId is compared; curve and params are read but not examined.
    if (key->ops->GetDSTUKey(key, which, &bits, nullptr, curve, params, nullptr, keyId) != FNX_OK
        || !keyIdEquals(cert, keyId)) {
        return false;
    }
    uint8_t publicKey[76] = {};
    if (cert->ops->GetDSTUPublicKey(cert, publicKey, nullptr, nullptr) != FNX_OK) {
        return false;
    }
    // The private value stays inside the model: the pair is checked there with the certificate's public key.
    uint8_t own[76] = {};
    if (key->ops->GetDSTUKey(key, which, nullptr, own, nullptr, nullptr, nullptr, nullptr) != FNX_OK
        || std::memcmp(own, publicKey, 76) != 0) {
        return false;
    }
    (void)f;
    return key->ops->CheckKeyPairs(key, which) == FNX_OK;
}

} // namespace

int32_t CertificateMatchesKey(SFennixObject* self, FnxCertificate* cert, FnxPrivateKey* key)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        need(key);
        int32_t dstu = 0, rsa = 0;
        int32_t type = 0;
        // GetKeyKinds reports what the key holds. dstu must be 1 for a DSTU certificate and rsa
        // must be 2 for any RSA check.
        if (key->ops->GetKeyKinds(key, &dstu, &rsa) != FNX_OK
            || certificate(cert)->ops->GetPublicKeyType(cert, &type) != FNX_OK) {
            return 0;
        }
        FnxCertificate* rsaCert = nullptr;
        // A DSTU certificate checks the signing pair in slot 0, then an attached agreement
        // certificate against slot 1, then an attached RSA certificate if there is one. With no
        // RSA certificate the match succeeds at that point.
        if (type == FNX_KEY_DSTU4145) {
            if (dstu != 1 || !dstuPairChecks(f, cert, key, 0)) {
                return 0;
            }
            if (FnxCertificate* agreement = cert->ops->GetKeyAgreementCertificate(cert)) {
                if (!dstuPairChecks(f, agreement, key, 1)) {
                    return 0;
                }
            }
            rsaCert = cert->ops->GetRSACertificate(cert);
            if (rsaCert == nullptr) {
                return 1;
            }
        } else if (type == FNX_KEY_RSA) {
            // An RSA certificate is itself the one checked against the key's RSA pair.
            rsaCert = cert;
        } else {
            return 0;
        }
        // This is reached only when an RSA certificate must be checked, so a DSTU certificate that
        // carries an RSA one needs both kinds in the key.
        if (rsa != 2) {
            return 0;
        }
        uint8_t id[20] = {};
        uint8_t publicKey[1200];
        check(key->ops->GetRSAKey(key, publicKey, nullptr, nullptr, id));
        uint8_t keyId[32] = {};
        // The 20-byte RSA identifier is zero-padded to 32 bytes, the same form
        // AddRSAKeyToPrivateKey hands out.
        std::memcpy(keyId, id, 20);
        if (!keyIdEquals(rsaCert, keyId)) {
            return 0;
        }
        uint8_t certKey[1200];
        int32_t bits = 0;
        check(rsaCert->ops->GetRSAPublicKey(rsaCert, certKey, &bits));
        if (std::memcmp(certKey, publicKey, sizeof certKey) != 0) {
            return 0;
        }
        // Slot 2 selects the RSA pair for CheckKeyPairs, alongside slots 0 and 1 for the DSTU
        // keys.
        return key->ops->CheckKeyPairs(key, 2) == FNX_OK ? 1 : 0;
    });
}

} // namespace nostrel::sfennix
