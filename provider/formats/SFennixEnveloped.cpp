// CMS enveloped data for DSTU 4145 recipients by key agreement: encryption one-shot and streaming, the
// recipients, finding the own entry and the originator, and both decryption forms.
#include "SFennix.h"
#include "SFennixOperations.h"

#include "ext/FennixStatus.h"
#include "qax/Boundary.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace nostrel::sfennix {

namespace {

// setContent records these content types and contentKind maps them back. The second is recorded
// when isSignedData is nonzero and reads back as kind 1, the first as kind 0; any other type gives
// -1 and makes the decrypting calls fail.
constexpr const char* kDataOid = "1.2.840.113549.1.7.1";
constexpr const char* kSignedDataOid = "1.2.840.113549.1.7.2";

// A block the facade owns for a while; wiped and freed unless handed on.
struct Block
{
    // Kept for the destructor, which hands the blob to FreeBlob.
    SFennixObject* self;
    DataBlob blob{0, nullptr};

    explicit Block(SFennixObject* s)
        : self(s)
    {}

    // Copying is deleted so that two blocks never free the same blob.
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    ~Block() { FreeBlob(self, &blob); }

    // Passes ownership to out and leaves an empty blob behind, so the destructor no longer refers
    // to bytes the caller now owns.
    void handTo(DataBlob* out)
    {
        *out = blob;
        blob = DataBlob{0, nullptr};
    }
};

// The certificate that takes part in key agreement: the linked key-agreement certificate when there is one.
// It must allow key agreement.
FnxCertificate* agreementCertificate(FnxCertificate* cert)
{
    // certificate() is applied before the linked certificate is requested. A certificate linked to
    // a key-agreement certificate yields the linked one, and the certificate finally used is the
    // one that must carry key-agreement usage.
    certificate(cert);
    FnxCertificate* linked = cert->ops->GetKeyAgreementCertificate(cert);
    FnxCertificate* used = linked ? linked : cert;
    if (!hasUsage(used, kUsageKeyAgreement)) {
        fail();
    }
    return used;
}

// A dual-use certificate (signature and key agreement) agrees with the signing key, any other with the
// key-agreement key.
int32_t keyRoleOf(FnxCertificate* agreement)
{
    // Role 0 selects the signing key and role 1 the key-agreement key. This value is passed to
    // SetOriginator, Open and heldByModule.
    return hasUsage(agreement, kUsageSignature | kUsageKeyAgreement) ? 0 : 1;
}

// The static forms also look for a separate key-agreement key of the certificate: with one, the
// agreement key takes part even when the certificate is dual-use.
int32_t staticKeyRoleOf(SFennixObject* self, FnxCertificate* original, FnxCertificate* agreement)
{
    int32_t separate = 0;
    if (HasKeyAgreementKey(self, original, &separate) != 1) {
        fail();
    }
    // A dual-use certificate with a separate key gives role 1 and one without gives role 0. A
    // certificate that is not dual-use gives 1 whatever separate holds.
    return keyRoleOf(agreement) == 0 && separate == 0 ? 0 : 1;
}

// A key of the private key that yields no key bytes is held by the adapter's key module.
bool heldByModule(FnxPrivateKey* key, int32_t which)
{
    // bits starts at -1 so that a call which succeeds without writing bits does not count. Only
    // the bit count is requested and every other output is null; a null GetDSTUKey entry means not
    // held by a module.
    int32_t bits = -1;
    return key->ops->GetDSTUKey != nullptr
           && key->ops->GetDSTUKey(key, which, &bits, nullptr, nullptr, nullptr, nullptr, nullptr) == FNX_OK
           && bits == 0;
}

// Operations the key module is asked about: static agreement with the signing key, and the agreement
// run ahead of an opening.
constexpr int32_t kModuleSigningAgreement[2] = {0, 6};
constexpr int32_t kModuleOpening[2] = {1, 1};

// Only a return of exactly 1 counts as support; any other value, errors included, counts as not
// offered.
bool moduleOffers(SFennixObject* self, const int32_t (&operation)[2])
{
    return KeyModuleSupports(self, operation[0], operation[1]) == 1;
}

// Fixed buffers, zeroed at the start, that agreementBlocksOf fills and the pre-runs hand to the
// key module's agreement calls.
struct AgreementBlocks
{
    uint8_t curve[100] = {};
    uint8_t params[156] = {};
    uint8_t publicKey[76] = {};
};

AgreementBlocks agreementBlocksOf(FnxCertificate* cert)
{
    AgreementBlocks b;
    int32_t bits = 0;
    Ref<FnxParameters> params;
    // The parameters object is required because curve and parameter blocks come from it; a missing
    // one fails just as a failed read does.
    if (cert->ops->GetDSTUPublicKey(cert, b.publicKey, &bits, params.out()) != FNX_OK || params.get() == nullptr
        || params.get()->ops->GetValues(params.get(), b.curve, b.params, nullptr, nullptr) != FNX_OK) {
        fail();
    }
    return b;
}

CSPObject* adapterOf(SFennix& f)
{
    // Both pre-runs need the adapter; an instance without one fails rather than skipping the
    // check.
    CSPObject* csp = f.csp();
    if (csp == nullptr) {
        fail();
    }
    return csp;
}

// Before the key module opens an envelope it is run once over the own parameters with the own public key,
// so that a module that cannot agree with this key is refused before any content is touched: the shared
// secret (static form) or the key unwrap (extended form).
void preRunSharedSecret(SFennix& f, FnxCertificate* own)
{
    CSPObject* csp = adapterOf(f);
    AgreementBlocks b = agreementBlocksOf(own);
    // The keying material and MAC are scratch buffers: only the return code of
    // DSTU4145SharedSecretEx is used, and its outputs are dropped.
    uint8_t ukm[64] = {};
    uint8_t mac[8] = {};
    if (csp->ops->DSTU4145SharedSecretEx(
            csp, b.curve, b.params, nullptr, b.publicKey, ukm, nullptr, nullptr, nullptr, 0, mac)
        != CSP_OK) {
        fail();
    }
}

void preRunUnwrap(SFennix& f, FnxCertificate* own)
{
    CSPObject* csp = adapterOf(f);
    AgreementBlocks b = agreementBlocksOf(own);
    uint8_t ukm[64] = {};
    uint8_t wrapped[44] = {};
    uint8_t contentKey[32] = {};
    const int32_t rc = csp->ops->UnwrapSharedKey(csp,
                                                 b.curve,
                                                 b.params,
                                                 nullptr,
                                                 b.publicKey,
                                                 nullptr,
                                                 ukm,
                                                 sizeof ukm,
                                                 nullptr,
                                                 0,
                                                 wrapped,
                                                 nullptr,
                                                 contentKey);
    // contentKey is wiped before rc is checked, so it is cleared on success and on failure alike.
    qax::wipe(contentKey, sizeof contentKey);
    if (rc != CSP_OK) {
        fail();
    }
}

std::array<uint8_t, 64> sboxOf(FnxCertificate* cert)
{
    uint8_t key[76];
    int32_t bits = 0;
    Ref<FnxParameters> params;
    // The public key is read only because GetDSTUPublicKey delivers the parameters with it; key
    // and bits are discarded and only the table from GetValues is kept.
    if (cert->ops->GetDSTUPublicKey(cert, key, &bits, params.out()) != FNX_OK || params.get() == nullptr) {
        fail();
    }
    std::array<uint8_t, 64> sbox{};
    if (params.get()->ops->GetValues(params.get(), nullptr, nullptr, sbox.data(), nullptr) != FNX_OK) {
        fail();
    }
    return sbox;
}

std::array<uint8_t, 76> publicKeyOf(FnxCertificate* cert)
{
    std::array<uint8_t, 76> key{};
    int32_t bits = 0;
    // No parameters are requested here; only the key bytes are kept and bits is discarded.
    if (cert->ops->GetDSTUPublicKey(cert, key.data(), &bits, nullptr) != FNX_OK) {
        fail();
    }
    return key;
}

// The DER OCTET STRING of a data object around bytes, and its value back.
std::vector<uint8_t> dataObject(const DataBlob* data)
{
    // Emits tag 0x04, a DER length, then the bytes. Below 128 the short form is used: 5 bytes give
    // 04 05. Otherwise the length bytes are collected low first and written high first: 200 gives
    // 04 81 C8, 300 gives 04 82 01 2C.
    const auto length = static_cast<size_t>(data->length);
    std::vector<uint8_t> out{0x04};
    if (length < 0x80) {
        out.push_back(static_cast<uint8_t>(length));
    } else {
        uint8_t bytes[8];
        int n = 0;
        for (size_t v = length; v; v >>= 8) {
            bytes[n++] = static_cast<uint8_t>(v);
        }
        out.push_back(static_cast<uint8_t>(0x80 | n));
        while (n) {
            out.push_back(bytes[--n]);
        }
    }
    out.insert(out.end(), data->data, data->data + length);
    return out;
}

bool dataValue(const DataBlob& block, size_t& offset, size_t& length)
{
    // Accepts only a whole OCTET STRING: tag 0x04, then a short length or 1 to 4 long-form length
    // bytes (0x80 alone is refused), and the stated length must equal what follows exactly. For 04
    // 82 01 2C plus 300 bytes, size is 304, pos ends at 4, giving offset 4 and length 300.
    const auto size = static_cast<size_t>(block.length);
    if (size < 2 || block.data[0] != 0x04) {
        return false;
    }
    size_t pos = 1;
    const uint8_t first = block.data[pos++];
    if (first < 0x80) {
        length = first;
    } else {
        const int n = first & 0x7F;
        if (n == 0 || n > 4 || size - pos < static_cast<size_t>(n)) {
            return false;
        }
        length = 0;
        for (int i = 0; i < n; ++i) {
            length = (length << 8) | block.data[pos++];
        }
    }
    if (length != size - pos) {
        return false;
    }
    offset = pos;
    return true;
}

void setContent(FnxEnvelopedData* env, int32_t isSignedData)
{
    if (env->ops->SetContentType(env, isSignedData ? kSignedDataOid : kDataOid) != FNX_OK) {
        fail();
    }
}

// Steps shared by the encryption forms: the envelope with its originator, started. The extended forms
// agree with a fresh originator key (the dynamic flag) when the signing key of a dual-use certificate
// lies in a key module that cannot agree keys with it.
FnxEnvelopedData*
startEnvelope(SFennixObject* self, FnxPrivateKey* key, FnxCertificate* cert, int32_t isSignedData, bool extended)
{
    SFennix& f = SFennix::from(self);
    // key must have an ops table. cert goes through agreementCertificate, which fails when the
    // certificate used for agreement lacks key-agreement usage.
    if (key == nullptr || key->ops == nullptr) {
        fail();
    }
    FnxCertificate* own = agreementCertificate(cert);
    // The static form also asks about the certificate's separate agreement key; the extended form
    // looks only at its usage.
    const int32_t role = extended ? keyRoleOf(own) : staticKeyRoleOf(self, cert, own);
    // dynamic is 1 only when all four hold: extended form, role 0, signing key held by the module,
    // and the module not offering static agreement with it. A static call therefore always gives
    // 0.
    const int32_t dynamic =
        extended && role == 0 && heldByModule(key, 0) && !moduleOffers(self, kModuleSigningAgreement) ? 1 : 0;
    // The table comes from the agreement certificate, not from cert as given. It is passed to
    // StartEncryption after content type, originator and dynamic flag have been set.
    const auto sbox = sboxOf(own);
    Ref<FnxEnvelopedData> env;
    env.reset(create<FnxEnvelopedData>(f, FNX_CLASS_ENVELOPED_DATA, FNX_IID_ENVELOPED_DATA));
    setContent(env.get(), isSignedData);
    if (env.get()->ops->SetOriginator(env.get(), key, role, own) != FNX_OK
        || env.get()->ops->SetDynamic(env.get(), dynamic) != FNX_OK
        || env.get()->ops->StartEncryption(env.get(), sbox.data()) != FNX_OK) {
        fail();
    }
    FnxEnvelopedData* out = env.take();
    return out;
}

int32_t encryptWhole(SFennixObject* self,
                     const DataBlob* data,
                     int32_t isSignedData,
                     bool extended,
                     FnxPrivateKey* key,
                     FnxCertificate* cert,
                     FnxEnvelopedData** out)
{
    // out is cleared first so that every later failure leaves it null.
    if (out == nullptr) {
        return 0;
    }
    *out = nullptr;
    SFennix::from(self);
    // A negative length, or a positive length with null data, is refused. Zero length with null
    // data is allowed and yields empty content.
    if (data == nullptr || data->length < 0 || (data->length > 0 && data->data == nullptr)) {
        return 0;
    }
    const bool wrapInDataObject = !extended;
    Ref<FnxEnvelopedData> env;
    env.reset(startEnvelope(self, key, cert, isSignedData, extended));
    // Only the static form with data content wraps the bytes in an OCTET STRING; signed-data
    // content and the extended forms go in unchanged. decryptWhole removes the wrapper again for
    // the static form with kind 0.
    std::vector<uint8_t> content = wrapInDataObject && !isSignedData
                                       ? dataObject(data)
                                       : std::vector<uint8_t>(data->data, data->data + data->length);
    const DataBlob block{static_cast<int32_t>(content.size()), content.data()};
    // block refers to the same buffer that Update was given, so SetEncryptedContent receives the
    // bytes as Update and Complete left them.
    const bool done = env.get()->ops->Update(env.get(), content.data(), block.length) == FNX_OK
                      && env.get()->ops->Complete(env.get()) == FNX_OK
                      && env.get()->ops->SetEncryptedContent(env.get(), &block) == FNX_OK;
    // content is wiped whether or not the steps succeeded, before the result is looked at.
    qax::wipe(content.data(), content.size());
    if (!done) {
        return 0;
    }
    *out = env.take();
    return 1;
}

int32_t addRecipient(FnxEnvelopedData* env, FnxCertificate* recipient)
{
    modelObject(env);
    FnxCertificate* cert = agreementCertificate(recipient);
    // The recipient is added under its agreement certificate (the linked one when present),
    // identified by issuer and serial, never by key identifier.
    return env->ops->AddRecipient(env, cert, FNX_ID_ISSUER_SERIAL, nullptr) == FNX_OK ? 1 : 0;
}

struct Party
{
    // kind decides which fields are meaningful: issuer and serial for FNX_ID_ISSUER_SERIAL, keyId
    // for a key identifier, and key with keyLength for a public key, which only readOriginator
    // fills.
    int32_t kind = 0;
    std::u16string issuer;
    uint8_t serial[20] = {};
    uint8_t keyId[32] = {};
    uint8_t key[76] = {};
    int32_t keyLength = 0;
};

bool readOriginator(FnxEnvelopedData* env, int32_t group, Party& p)
{
    // length goes in as the capacity of wide and is then used as the number of units the issuer
    // occupies; the issuer is kept only for the issuer-and-serial kind.
    std::vector<uint16_t> wide(static_cast<size_t>(FNX_NAME_TEXT_UNITS));
    int32_t length = FNX_NAME_TEXT_UNITS;
    if (env->ops->GetOriginator(env, group, &p.kind, wide.data(), &length, p.serial, p.keyId, p.key, &p.keyLength)
        != FNX_OK) {
        return false;
    }
    if (p.kind == FNX_ID_ISSUER_SERIAL) {
        p.issuer.assign(wide.begin(), wide.begin() + length);
    }
    return true;
}

bool readRecipient(FnxEnvelopedData* env, int32_t group, int32_t index, Party& p)
{
    std::vector<uint16_t> wide(static_cast<size_t>(FNX_NAME_TEXT_UNITS));
    int32_t length = FNX_NAME_TEXT_UNITS;
    if (env->ops->GetRecipient(env, group, index, &p.kind, wide.data(), &length, p.serial, p.keyId) != FNX_OK) {
        return false;
    }
    if (p.kind == FNX_ID_ISSUER_SERIAL) {
        p.issuer.assign(wide.begin(), wide.begin() + length);
    }
    return true;
}

struct OwnIds
{
    std::u16string issuer;
    uint8_t serial[20] = {};
    uint8_t keyId[32] = {};
    bool hasKeyId = false;
};

OwnIds idsOf(FnxCertificate* cert)
{
    OwnIds ids;
    // A missing issuer or serial goes to fail(), while a missing key identifier only leaves
    // hasKeyId false.
    if (readWide(cert, cert->ops->GetIssuer, ids.issuer) != FNX_OK
        || cert->ops->GetSerial(cert, ids.serial) != FNX_OK) {
        fail();
    }
    Ref<FnxKeyId> id;
    if (cert->ops->GetKeyIdObject(cert, id.out()) == FNX_OK && id.get()
        && id.get()->ops->GetValue(id.get(), ids.keyId) == FNX_OK) {
        ids.hasKeyId = true;
    }
    return ids;
}

bool matches(const Party& r, const OwnIds& own, bool byKeyId)
{
    // Issuer-and-serial entries are compared whatever byKeyId says. Key-identifier entries count
    // only with byKeyId set and a key identifier on own, so the plain search never matches them,
    // and any other kind never matches.
    if (r.kind == FNX_ID_ISSUER_SERIAL) {
        return r.issuer == own.issuer && std::memcmp(r.serial, own.serial, 20) == 0;
    }
    return byKeyId && r.kind == FNX_ID_KEY_IDENTIFIER && own.hasKeyId && std::memcmp(r.keyId, own.keyId, 32) == 0;
}

// The recipient at a position counted over the groups in order.
bool recipientAt(FnxEnvelopedData* env, int32_t index, int32_t& group, Party& recipient)
{
    // With two groups holding 2 and 3 recipients, index 3 is not below 2 and becomes 1 for group
    // 1, so recipient 1 of group 1 is read and group stays 1 for the caller's originator lookup. A
    // negative index or one past the total gives false.
    int32_t groups = 0;
    if (index < 0 || env->ops->GetGroupCount(env, &groups) != FNX_OK) {
        return false;
    }
    for (group = 0; group < groups; ++group) {
        int32_t count = 0;
        if (env->ops->GetRecipientCount(env, group, &count) != FNX_OK) {
            return false;
        }
        if (index < count) {
            return readRecipient(env, group, index, recipient);
        }
        index -= count;
    }
    return false;
}

int32_t openEnvelope(SFennixObject* self,
                     FnxEnvelopedData* env,
                     FnxPrivateKey* key,
                     FnxCertificate* own,
                     FnxCertificate* sender,
                     const uint8_t* originatorKey,
                     bool senderRequired)
{
    SFennix& f = SFennix::from(self);
    modelObject(env);
    if (key == nullptr || key->ops == nullptr) {
        return 0;
    }
    FnxCertificate* ownCert = agreementCertificate(own);
    // senderRequired also selects the form: true for the static forms, which need a sender
    // certificate, and false for the extended forms, which may use a raw originator key instead.
    const bool staticForm = senderRequired;
    std::array<uint8_t, 76> peer{};
    const uint8_t* originator = nullptr;
    FnxCertificate* senderCert = nullptr;
    int32_t separateSenderKey = 0;
    // A sender certificate's agreement key takes precedence. originatorKey is used only in the
    // extended form when no sender is given, and may then be null.
    if (sender) {
        senderCert = agreementCertificate(sender);
        peer = publicKeyOf(senderCert);
        originator = peer.data();
        // Only the static form asks whether the sender agrees with a separate key: the table of an envelope
        // without one depends on it there.
        if (staticForm && HasKeyAgreementKey(self, sender, &separateSenderKey) != 1) {
            return 0;
        }
    } else if (senderRequired) {
        return 0;
    } else {
        originator = originatorKey;
    }
    const int32_t role = staticForm ? staticKeyRoleOf(self, own, ownCert) : keyRoleOf(ownCert);
    const bool held = heldByModule(key, role);
    // This mirrors the dynamic flag of startEnvelope: in the extended form, a role-0 key held by a
    // module that cannot agree with the signing key is refused before Open.
    if (!staticForm && role == 0 && held && !moduleOffers(self, kModuleSigningAgreement)) {
        return 0;
    }
    // The pre-run follows the form: the static form tests the shared secret and the extended form
    // the key unwrap. It is skipped for keys not held by a module and for modules not offering the
    // opening operation.
    if (held && moduleOffers(self, kModuleOpening)) {
        if (staticForm) {
            preRunSharedSecret(f, ownCert);
        } else {
            preRunUnwrap(f, ownCert);
        }
    }
    // separateSenderKey stays 0 unless the static form asked about the sender; the extended form
    // never sets it.
    return env->ops->Open(env, key, role, ownCert, senderCert, separateSenderKey, originator) == FNX_OK ? 1 : 0;
}

int32_t contentKind(FnxEnvelopedData* env)
{
    char oid[SFNX_OID_SIZE] = {};
    if (env->ops->GetContentType(env, oid, sizeof oid) != FNX_OK) {
        return -1;
    }
    if (std::strcmp(oid, kSignedDataOid) == 0) {
        return 1;
    }
    if (std::strcmp(oid, kDataOid) == 0) {
        return 0;
    }
    return -1;
}

int32_t decryptWhole(SFennixObject* self,
                     FnxEnvelopedData* env,
                     FnxPrivateKey* key,
                     FnxCertificate* own,
                     FnxCertificate* sender,
                     const uint8_t* originatorKey,
                     bool staticForm,
                     int32_t* isSignedData,
                     DataBlob* content)
{
    // content is checked before the envelope is opened, so a null destination leaves the envelope
    // unopened.
    if (content == nullptr) {
        return 0;
    }
    if (!openEnvelope(self, env, key, own, sender, originatorKey, staticForm)) {
        return 0;
    }
    // The content type is checked before any bytes are read, so an unknown type fails without
    // decrypting.
    const int32_t kind = contentKind(env);
    if (kind < 0) {
        return 0;
    }
    Block block(self);
    // The encrypted content is fetched into block and decrypted there by Update and Complete. From
    // then on block holds plaintext, which its destructor disposes of on every early return.
    if (env->ops->GetEncryptedContent(env, &block.blob) != FNX_OK) {
        return 0;
    }
    if (env->ops->Update(env, block.blob.data, block.blob.length) != FNX_OK || env->ops->Complete(env) != FNX_OK) {
        return 0;
    }
    // Only the static form with data content removes the OCTET STRING that encryptWhole added; the
    // extended form and signed-data content are handed over whole.
    if (staticForm && kind == 0) {
        size_t offset = 0;
        size_t length = 0;
        if (!dataValue(block.blob, offset, length)) {
            return 0;
        }
        // An empty value gets its own zero-length blob from AllocateBlob; the decrypted block is
        // then disposed of by its destructor.
        if (length == 0) {
            Block value(self);
            if (!AllocateBlob(self, &value.blob, 0)) {
                return 0;
            }
            value.handTo(content);
        } else {
            // The value moves to the front of the block it was decrypted in; the tail it leaves is wiped.
            std::memmove(block.blob.data, block.blob.data + offset, length);
            qax::wipe(block.blob.data + length, offset);
            block.blob.length = static_cast<int32_t>(length);
            block.handTo(content);
        }
    } else {
        block.handTo(content);
    }
    // isSignedData is written only after content has been handed over: 1 for signed data, 0 for
    // data.
    if (isSignedData) {
        *isSignedData = kind;
    }
    return 1;
}

} // namespace

// --- encryption ----------------------------------------------------------------------------------------

// The cipher selector of the extended forms: GOST 28147 with feedback is the one cipher envelopes use.
constexpr int32_t kCipherGost28147Cfb = 2;

int32_t MakeEnvelopedData(SFennixObject* self,
                          const DataBlob* data,
                          int32_t isSignedData,
                          FnxPrivateKey* key,
                          FnxCertificate* cert,
                          FnxEnvelopedData** out)
{
    // The static one-shot form: no cipher selector, and the content is wrapped as an OCTET STRING
    // unless isSignedData is set.
    return guard([&]() -> int32_t { return encryptWhole(self, data, isSignedData, false, key, cert, out); });
}

int32_t MakeEnvelopedDataEx(SFennixObject* self,
                            int32_t cipher,
                            const DataBlob* data,
                            int32_t isSignedData,
                            FnxPrivateKey* key,
                            FnxCertificate* cert,
                            FnxEnvelopedData** out)
{
    return guard([&]() -> int32_t {
        // Any other cipher value returns 0 before anything is checked or created.
        if (cipher != kCipherGost28147Cfb) {
            return 0;
        }
        return encryptWhole(self, data, isSignedData, true, key, cert, out);
    });
}

int32_t MakeEnvelope(SFennixObject* self, FnxPrivateKey* key, FnxCertificate* cert, FnxEnvelopedData** out)
{
    return guard([&]() -> int32_t {
        // out is cleared before startEnvelope so that it stays null if the envelope cannot be
        // started. isSignedData is passed as 0, so this streaming form always records the data
        // content type; pieces then go through UpdateEnvelope and CompleteEnvelope.
        if (out == nullptr) {
            return 0;
        }
        *out = nullptr;
        *out = startEnvelope(self, key, cert, 0, false);
        return 1;
    });
}

int32_t
MakeEnvelopeEx(SFennixObject* self, int32_t cipher, FnxPrivateKey* key, FnxCertificate* cert, FnxEnvelopedData** out)
{
    return guard([&]() -> int32_t {
        // Differs from MakeEnvelope in checking the cipher and in using the extended key role with
        // a possible dynamic originator.
        if (out == nullptr || cipher != kCipherGost28147Cfb) {
            return 0;
        }
        *out = nullptr;
        *out = startEnvelope(self, key, cert, 0, true);
        return 1;
    });
}

int32_t UpdateEnvelope(SFennixObject* self, FnxEnvelopedData* env, DataBlob* piece)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        modelObject(env);
        // The piece's bytes go to Update as they stand; UpdateOpenedEnvelope reuses this function
        // for opened envelopes.
        if (piece == nullptr) {
            return 0;
        }
        return env->ops->Update(env, piece->data, piece->length) == FNX_OK ? 1 : 0;
    });
}

int32_t CompleteEnvelope(SFennixObject* self, FnxEnvelopedData* env)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        // Shared with CompleteOpenedEnvelope.
        return modelObject(env)->ops->Complete(env) == FNX_OK ? 1 : 0;
    });
}

// A separate key-agreement key of a certificate comes in its linked key-agreement certificate, so both forms
// add the linked certificate's key when there is one.
int32_t AddEnvelopeRecipientStatic(SFennixObject* self, FnxEnvelopedData* env, FnxCertificate* recipient)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        return addRecipient(env, recipient);
    });
}

int32_t AddEnvelopeRecipient(SFennixObject* self, FnxEnvelopedData* env, FnxCertificate* recipient)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        return addRecipient(env, recipient);
    });
}

int32_t EncodeEnvelopedData(SFennixObject* self, FnxEnvelopedData* env, DataBlob* out)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        // With out null the expression stops before modelObject, so env is not checked and 0 is
        // returned.
        return out && modelObject(env)->ops->EncodeContentInfo(env, out) == FNX_OK ? 1 : 0;
    });
}

int32_t DecodeEnvelopedData(SFennixObject* self, const DataBlob* blob, FnxEnvelopedData** out)
{
    // The counterpart of EncodeEnvelopedData: decodeNew is given the class, the interface and the
    // DecodeContentInfo entry with which to decode blob into out.
    return decodeNew(
        self, blob, out, FNX_CLASS_ENVELOPED_DATA, FNX_IID_ENVELOPED_DATA, &FnxEnvelopedDataOps::DecodeContentInfo);
}

// --- recipients and originators ---------------------------------------------------------------------------

int32_t FindEnvelopeCertificate(SFennixObject* self,
                                FnxEnvelopedData* env,
                                const char* issuerText,
                                const uint8_t serial[20],
                                const uint8_t keyId[32],
                                FnxCertificate** out)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        modelObject(env);
        int32_t count = 0;
        if (env->ops->GetCertificateCount(env, &count) != FNX_OK) {
            return 0;
        }
        // Returns the first of the envelope's own certificates that meets every given criterion; a
        // null criterion is not tested, so with all three null the first readable certificate is
        // taken. Certificates that cannot be read are skipped rather than ending the search.
        for (int32_t i = 0; i < count; ++i) {
            Ref<FnxCertificate> cert;
            if (env->ops->GetCertificate(env, i, cert.out()) != FNX_OK || cert.get() == nullptr) {
                continue;
            }
            // The issuer is compared as text after putIdentity, so issuerText must be in that same
            // form; FindRecipientEx passes text made by putIdentity.
            if (issuerText) {
                std::u16string issuer;
                char text[SFNX_NAME_TEXT_SIZE] = {};
                if (readWide(cert.get(), cert.get()->ops->GetIssuer, issuer) != FNX_OK) {
                    continue;
                }
                putIdentity(f, issuer, text, SFNX_NAME_TEXT_SIZE);
                if (std::strcmp(text, issuerText) != 0) {
                    continue;
                }
            }
            if (serial) {
                uint8_t s[20];
                if (cert.get()->ops->GetSerial(cert.get(), s) != FNX_OK || std::memcmp(s, serial, 20) != 0) {
                    continue;
                }
            }
            if (keyId) {
                Ref<FnxKeyId> id;
                uint8_t value[32];
                if (cert.get()->ops->GetKeyIdObject(cert.get(), id.out()) != FNX_OK || id.get() == nullptr
                    || id.get()->ops->GetValue(id.get(), value) != FNX_OK || std::memcmp(value, keyId, 32) != 0) {
                    continue;
                }
            }
            // out may be null, in which case the return of 1 only tells that a match exists.
            if (out) {
                *out = cert.take();
            }
            return 1;
        }
        return 0;
    });
}

namespace {

// The group whose recipients hold own's entry (matched by key identifier too when byKeyId), and that group's
// originator; false when none matches or an entry cannot be read. The plain form answers only for
// originators named by issuer and serial.
bool findOwnEntry(FnxEnvelopedData* env, const OwnIds& ids, bool byKeyId, Party& originator)
{
    int32_t groups = 0;
    if (env->ops->GetGroupCount(env, &groups) != FNX_OK) {
        return false;
    }
    for (int32_t g = 0; g < groups; ++g) {
        // originator is reset for each group, so on true it holds the matching group's originator;
        // on false it may hold the last group read.
        originator = Party{};
        if (!readOriginator(env, g, originator)) {
            return false;
        }
        if (!byKeyId && originator.kind != FNX_ID_ISSUER_SERIAL) {
            continue;
        }
        int32_t count = 0;
        if (env->ops->GetRecipientCount(env, g, &count) != FNX_OK) {
            return false;
        }
        for (int32_t i = 0; i < count; ++i) {
            Party r;
            if (!readRecipient(env, g, i, r)) {
                return false;
            }
            if (matches(r, ids, byKeyId)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

int32_t FindRecipientEx(SFennixObject* self,
                        FnxEnvelopedData* env,
                        FnxCertificate* own,
                        int32_t* originatorKind,
                        char* originatorIssuerText,
                        uint8_t originatorSerial[20],
                        uint8_t originatorKeyId[32],
                        uint8_t originatorKey[76],
                        int32_t* originatorKeyLength,
                        FnxCertificate** originatorCert);

int32_t FindRecipient(SFennixObject* self,
                      FnxEnvelopedData* env,
                      FnxCertificate* own,
                      char* originatorIssuerText,
                      uint8_t originatorSerial[20])
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        modelObject(env);
        Party originator;
        // own goes through agreementCertificate first, so the ids come from the linked
        // key-agreement certificate when there is one; matching is by issuer and serial only.
        if (!findOwnEntry(env, idsOf(agreementCertificate(own)), false, originator)) {
            return 0;
        }
        if (originatorIssuerText) {
            // With byKeyId false, findOwnEntry only returns groups whose originator is named by
            // issuer and serial, so these fields are always filled here.
            putIdentity(f, originator.issuer, originatorIssuerText, SFNX_NAME_TEXT_SIZE);
        }
        if (originatorSerial) {
            std::memcpy(originatorSerial, originator.serial, 20);
        }
        return 1;
    });
}

int32_t FindRecipientEx(SFennixObject* self,
                        FnxEnvelopedData* env,
                        FnxCertificate* own,
                        int32_t* originatorKind,
                        char* originatorIssuerText,
                        uint8_t originatorSerial[20],
                        uint8_t originatorKeyId[32],
                        uint8_t originatorKey[76],
                        int32_t* originatorKeyLength,
                        FnxCertificate** originatorCert)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        modelObject(env);
        Party originator;
        if (!findOwnEntry(env, idsOf(agreementCertificate(own)), true, originator)) {
            return 0;
        }
        // Kinds other than the three identifier forms return 0 before any output is written.
        if (originator.kind < FNX_ID_ISSUER_SERIAL || originator.kind > FNX_ID_PUBLIC_KEY) {
            return 0;
        }
        if (originatorKind) {
            *originatorKind = originator.kind;
        }
        // Found or not, the originator's certificate is answered once the recipient matched.
        if (originatorCert) {
            *originatorCert = nullptr;
        }
        switch (originator.kind) {
        case FNX_ID_ISSUER_SERIAL: {
            char text[SFNX_NAME_TEXT_SIZE] = {};
            putIdentity(f, originator.issuer, text, SFNX_NAME_TEXT_SIZE);
            if (originatorIssuerText) {
                // The copy includes the terminator, so originatorIssuerText must be able to take
                // the text putIdentity wrote into a SFNX_NAME_TEXT_SIZE buffer.
                std::memcpy(originatorIssuerText, text, std::strlen(text) + 1);
            }
            if (originatorSerial) {
                std::memcpy(originatorSerial, originator.serial, 20);
            }
            // The lookup runs only when both text and serial outputs were given, though it uses
            // the local copies. Its result is not checked, so originatorCert stays null when no
            // certificate matches.
            if (originatorCert && originatorIssuerText && originatorSerial) {
                FindEnvelopeCertificate(self, env, text, originator.serial, nullptr, originatorCert);
            }
            break;
        }
        case FNX_ID_KEY_IDENTIFIER:
            if (originatorKeyId) {
                std::memcpy(originatorKeyId, originator.keyId, 32);
            }
            if (originatorCert && originatorKeyId) {
                FindEnvelopeCertificate(self, env, nullptr, nullptr, originator.keyId, originatorCert);
            }
            break;
        // A raw public key has no certificate to look up, so originatorCert stays null.
        case FNX_ID_PUBLIC_KEY:
            if (originatorKey) {
                std::memcpy(originatorKey, originator.key, 76);
            }
            if (originatorKeyLength) {
                *originatorKeyLength = originator.keyLength;
            }
            break;
        default:
            return 0;
        }
        return 1;
    });
}

int32_t GetRecipientInfo(SFennixObject* self,
                         FnxEnvelopedData* env,
                         int32_t index,
                         char* issuerText,
                         uint8_t serial[20],
                         char* originatorIssuerText,
                         uint8_t originatorSerial[20])
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        modelObject(env);
        int32_t group = 0;
        Party r;
        // A position whose recipient (or originator, when asked for) is not named by issuer and serial fails.
        if (!recipientAt(env, index, group, r) || r.kind != FNX_ID_ISSUER_SERIAL) {
            return 0;
        }
        Party originator;
        // The originator is read only when one of its outputs is given; otherwise a group whose
        // originator uses another identifier form still succeeds.
        const bool wantOriginator = originatorIssuerText || originatorSerial;
        if (wantOriginator && (!readOriginator(env, group, originator) || originator.kind != FNX_ID_ISSUER_SERIAL)) {
            return 0;
        }
        if (issuerText) {
            putIdentity(f, r.issuer, issuerText, SFNX_NAME_TEXT_SIZE);
        }
        if (serial) {
            std::memcpy(serial, r.serial, 20);
        }
        if (originatorIssuerText) {
            putIdentity(f, originator.issuer, originatorIssuerText, SFNX_NAME_TEXT_SIZE);
        }
        if (originatorSerial) {
            std::memcpy(originatorSerial, originator.serial, 20);
        }
        return 1;
    });
}

int32_t GetRecipientInfoEx(SFennixObject* self,
                           FnxEnvelopedData* env,
                           int32_t index,
                           int32_t* kind,
                           char* issuerText,
                           uint8_t serial[20],
                           uint8_t keyId[32],
                           int32_t* originatorKind,
                           char* originatorIssuerText,
                           uint8_t originatorSerial[20],
                           uint8_t originatorKeyId[32],
                           uint8_t originatorKey[76],
                           int32_t* originatorKeyLength)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        modelObject(env);
        int32_t group = 0;
        Party r;
        // Unlike GetRecipientInfo, recipients named by key identifier are accepted here as well as
        // those named by issuer and serial.
        if (!recipientAt(env, index, group, r) || (r.kind != FNX_ID_ISSUER_SERIAL && r.kind != FNX_ID_KEY_IDENTIFIER)) {
            return 0;
        }
        // Everything is read before anything is answered: a failure leaves the outputs as they were.
        Party o;
        // originatorKind gates the originator entirely: without it the originator is not read and
        // none of its outputs are written.
        if (originatorKind
            && (!readOriginator(env, group, o) || o.kind < FNX_ID_ISSUER_SERIAL || o.kind > FNX_ID_PUBLIC_KEY)) {
            return 0;
        }
        if (kind) {
            *kind = r.kind;
        }
        if (r.kind == FNX_ID_ISSUER_SERIAL) {
            if (issuerText) {
                putIdentity(f, r.issuer, issuerText, SFNX_NAME_TEXT_SIZE);
            }
            if (serial) {
                std::memcpy(serial, r.serial, 20);
            }
        } else if (keyId) {
            std::memcpy(keyId, r.keyId, 32);
        }
        if (originatorKind) {
            *originatorKind = o.kind;
            switch (o.kind) {
            case FNX_ID_ISSUER_SERIAL:
                if (originatorIssuerText) {
                    putIdentity(f, o.issuer, originatorIssuerText, SFNX_NAME_TEXT_SIZE);
                }
                if (originatorSerial) {
                    std::memcpy(originatorSerial, o.serial, 20);
                }
                break;
            case FNX_ID_KEY_IDENTIFIER:
                if (originatorKeyId) {
                    std::memcpy(originatorKeyId, o.keyId, 32);
                }
                break;
            // Only FNX_ID_PUBLIC_KEY reaches here, since other kinds were refused above.
            default:
                if (originatorKey) {
                    std::memcpy(originatorKey, o.key, 76);
                }
                if (originatorKeyLength) {
                    *originatorKeyLength = o.keyLength;
                }
                break;
            }
        }
        return 1;
    });
}

// --- decryption -----------------------------------------------------------------------------------------

int32_t DecryptEnvelopedData(SFennixObject* self,
                             FnxEnvelopedData* env,
                             FnxPrivateKey* key,
                             FnxCertificate* own,
                             FnxCertificate* sender,
                             int32_t* isSignedData,
                             DataBlob* content)
{
    // Static form: a sender is required, no raw originator key is taken, and data content comes
    // back without its OCTET STRING wrapper.
    return guard(
        [&]() -> int32_t { return decryptWhole(self, env, key, own, sender, nullptr, true, isSignedData, content); });
}

int32_t DecryptEnvelopedDataEx(SFennixObject* self,
                               FnxEnvelopedData* env,
                               FnxPrivateKey* key,
                               FnxCertificate* own,
                               FnxCertificate* sender,
                               const uint8_t originatorKey[76],
                               int32_t originatorKeyLength,
                               int32_t* isSignedData,
                               DataBlob* content)
{
    return guard([&]() -> int32_t {
        // A null key or a length of 0 or less means no raw originator key. The length is used only
        // for this test, and a sender certificate still takes precedence in openEnvelope.
        const uint8_t* peer = originatorKey && originatorKeyLength > 0 ? originatorKey : nullptr;
        return decryptWhole(self, env, key, own, sender, peer, false, isSignedData, content);
    });
}

int32_t OpenEnvelope(
    SFennixObject* self, FnxEnvelopedData* env, FnxPrivateKey* key, FnxCertificate* own, FnxCertificate* sender)
{
    return guard([&]() -> int32_t {
        if (!openEnvelope(self, env, key, own, sender, nullptr, true)) {
            return 0;
        }
        // The static streaming form accepts only data content: an envelope of signed data is
        // opened but reported as 0.
        return contentKind(env) == 0 ? 1 : 0;
    });
}

int32_t OpenEnvelopeEx(SFennixObject* self,
                       FnxEnvelopedData* env,
                       FnxPrivateKey* key,
                       FnxCertificate* own,
                       FnxCertificate* sender,
                       const uint8_t originatorKey[76],
                       int32_t originatorKeyLength)
{
    return guard([&]() -> int32_t {
        const uint8_t* peer = originatorKey && originatorKeyLength > 0 ? originatorKey : nullptr;
        if (!openEnvelope(self, env, key, own, sender, peer, false)) {
            return 0;
        }
        // Either known content type is accepted; an unknown one gives 0 after the envelope has
        // been opened.
        return contentKind(env) >= 0 ? 1 : 0;
    });
}

int32_t UpdateOpenedEnvelope(SFennixObject* self, FnxEnvelopedData* env, DataBlob* piece)
{
    // Opened envelopes are fed through the same Update and Complete path as envelopes being
    // encrypted.
    return UpdateEnvelope(self, env, piece);
}

int32_t CompleteOpenedEnvelope(SFennixObject* self, FnxEnvelopedData* env)
{
    return CompleteEnvelope(self, env);
}

} // namespace nostrel::sfennix
