/*
 * Signs, encrypts, verifies and decrypts data blocks with the process's own key through the
 * formats facade, and ProtectData picks one of these four from the operation flags. Protection
 * builds a signed data carrying the own certificate and a time stamp, or an envelope for a
 * recipient found by name or given encoded. Verification decodes the signed data, reads the
 * signer's identity and any time-stamp token, finds and checks the signer's certificate, matches
 * the token imprint, then checks the signature. Decryption finds the own recipient entry, settles
 * the sender, decrypts, and verifies signed content inside the envelope. Block and Held own facade
 * blobs and counted objects and free them on every return path, and internal failures flow to
 * fail, which reports them and returns 0.
 */
#include "ProtectData.h"

#include "CertStatus.h"
#include "Dialogs.h"
#include "Engine.h"
#include "ErrorTable.h"
#include "Lookups.h"
#include "OwnKey.h"
#include "Provider.h"
#include "TimeStamps.h"

#include "nostrel/FSCertificates.h"
#include "platform/Text.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace nostrel {

namespace {

// Internal result codes; ProtectData hands them with an operation text to ReportError through
// fail.
constexpr int32_t kOk = 0;
constexpr int32_t kNotInitialised = 1;
constexpr int32_t kBadParameter = 2;
constexpr int32_t kMemory = 6;
constexpr int32_t kDataFormat = 33;
constexpr int32_t kWrongSignature = 35;
constexpr int32_t kNotRecipient = 37;
constexpr int32_t kFileStore = 49;
constexpr int32_t kCertificateBad = 50;
constexpr int32_t kCertificateNotFound = 51;
constexpr int32_t kUnknown = 65535;

// Key types as GetPublicKeyType and GetSignerKeyType report them: kKeyTypeDstu selects the DSTU
// checks and kKeyTypeRsa the RSA ones. The usage values go to the certificate lookups as usage
// filters.
constexpr int32_t kKeyTypeDstu = 1;
constexpr int32_t kKeyTypeRsa = 2;
constexpr int32_t kUsageSign = 0x01;
constexpr int32_t kUsageAgreement = 0x10;
constexpr int32_t kCipherSelector = 2;
// Recipient kinds that FindRecipientEx and GetRecipientInfoEx report: an originator named by
// issuer and serial, by key identifier, or a one-time originator key that has no certificate.
constexpr int32_t kOriginatorIssuerSerial = 1;
constexpr int32_t kOriginatorKeyId = 2;
constexpr int32_t kOriginatorOneTimeKey = 3;
constexpr std::size_t kIssuerSize = 1025;

// Texts that name the failed step; fail passes them to ReportError with the code.
constexpr const char* kNotInitialisedText = "Криптографічну бібліотеку не ініціалізовано";
constexpr const char* kBadOperation = "Невірний тип операції з даними";
constexpr const char* kNoOwnKey = "Особистий ключ не зчитано";
constexpr const char* kNeedValidKey =
    "Для підпису чи зашифрування даних потрібен діючий особистий ключ та чинний сертифікат";
constexpr const char* kSigning = "Виникла помилка при підписі даних";
constexpr const char* kFindingRecipient = "Виникла помилка при пошуку та перевірці сертифіката отримувача";
constexpr const char* kParsingRecipient = "Виникла помилка при розборі сертифіката отримувача";
constexpr const char* kNoRecipient = "Ідентифікатор сертифіката чи сертифікат отримувача не визначені";
constexpr const char* kEncrypting = "Виникла помилка при зашифруванні даних";
constexpr const char* kDecrypting = "Виникла помилка при розшифруванні даних";
// The first letter is the Latin C, as the callers know the text.
constexpr const char* kNoSender = "Cертифікат відправника зашифрованих даних не визначено";
constexpr const char* kVerifying = "Виникла помилка при перевірці даних";

// Reads the facade from engine() on each call rather than caching it.
SFennixObject* formats()
{
    return engine().formats;
}

// Skips null; after Release the pointer is nulled, so a second release of the same variable does
// nothing.
template <typename T> void release(T*& object)
{
    if (object != nullptr) {
        object->ops->Release(object);
        object = nullptr;
    }
}

// A block of the facade, freed when it goes.
struct Block
{
    // Owns a blob that the facade allocated and must free. The destructor frees it unless take()
    // has emptied it first, which lets a Block borrow memory it must not free.
    DataBlob blob{0, nullptr};

    Block() = default;

    ~Block() { reset(); }

    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    void reset()
    {
        // Only a non-null blob goes to FreeBlob; the blob is then emptied either way, so reset can
        // run twice safely.
        if (blob.data != nullptr) {
            formats()->ops->FreeBlob(formats(), &blob);
        }
        blob = DataBlob{0, nullptr};
    }

    DataBlob take()
    {
        // Moves ownership out: the caller must free the returned blob, and this Block frees
        // nothing afterwards.
        const DataBlob b = blob;
        blob = DataBlob{0, nullptr};
        return b;
    }
};

template <typename T> struct Held
{
    // Holds one reference; the destructor releases it, and take() passes it to the caller instead.
    T* object = nullptr;

    Held() = default;

    ~Held() { release(object); }

    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

    T* take()
    {
        T* o = object;
        object = nullptr;
        return o;
    }
};

bool timeAvailable(const SYSTEMTIME& time)
{
    // A year of 0 counts as no time. Callers then pass a null time or a 0 flag instead of a zeroed
    // date.
    return time.wYear != 0;
}

// The certificate's encoding in a block of the facade.
int32_t encodeCertificate(FnxCertificate* certificate, DataBlob* out)
{
    // The certificate's own encoding buffer belongs to the fennix model and is freed through it.
    // It is copied into a facade blob so callers can free the result with FreeBlob, as Block does.
    SFennixObject* f = formats();
    FnxInterface* model = engine().fennix;
    DataBlob encoded{0, nullptr};
    if (certificate->ops->Encode(certificate, &encoded) != FNX_OK || encoded.data == nullptr) {
        return kDataFormat;
    }
    int32_t r = kOk;
    // If allocation fails, out is left unfilled and kMemory is returned; the encoding buffer is
    // freed on both branches.
    if (f->ops->AllocateBlob(f, out, encoded.length) != 1) {
        r = kMemory;
    } else {
        std::memcpy(out->data, encoded.data, static_cast<std::size_t>(encoded.length));
    }
    model->ops->FreeBuffer(model, &encoded);
    return r;
}

// The signer's identity, time and time-stamp token as the signed data states them; with a token, the token's
// signature, its authority's status at the token's time and the authority it names.
struct SignerData
{
    // issuer and serial identify signer 0 as GetSignerInfo states it. time holds the signing time
    // and is overwritten with the token's time when a token is present. imprintKind and imprint
    // are the token's message imprint, and imprintLength gives its byte count.
    char issuer[kIssuerSize] = {};
    uint8_t serial[FNX_SERIAL_SIZE] = {};
    bool timeStamped = false;
    SYSTEMTIME time{};
    int32_t imprintKind = 0;
    uint8_t imprint[64] = {};
    int32_t imprintLength = 0;
};

// Without a token, the result is the signer info alone. With one, the token is decoded, its
// authority's certificate is resolved at the token's time, the token's signature is checked, and
// the authority and serial are matched against what the signer info names.
int32_t GetSignerData(FnxSignedData* signedData, SignerData& out)
{
    SFennixObject* f = formats();
    char tsaIssuer[kIssuerSize] = {};
    uint8_t tsaSerial[FNX_SERIAL_SIZE] = {};
    uint8_t tokenSerial[FNX_SERIAL_SIZE] = {};
    if (f->ops->GetSignerInfo(f, signedData, 0, out.issuer, out.serial, &out.time, tsaIssuer, tsaSerial, tokenSerial)
        != 1) {
        return kDataFormat;
    }
    Block token;
    if (f->ops->GetSignerTimeStampToken(f, out.issuer, out.serial, signedData, &token.blob) != 1) {
        // The signer info names a time-stamp authority but carries no token. That counts as a
        // broken signature, not as data that was never stamped.
        if (tsaIssuer[0] != '\0') {
            return kWrongSignature;
        }
        out.timeStamped = false;
        return kOk;
    }
    out.timeStamped = true;
    Held<FnxSignedData> decoded;
    if (f->ops->DecodeTimeStampToken(f, &token.blob, &decoded.object) != 1) {
        return kDataFormat;
    }
    char authorityIssuer[kIssuerSize] = {};
    uint8_t authoritySerial[FNX_SERIAL_SIZE] = {};
    char policy[SFNX_OID_SIZE] = {};
    uint8_t imprintEx[64] = {};
    uint8_t serial[FNX_SERIAL_SIZE] = {};
    // imprintLength is in/out: it goes in as the 64-byte capacity and comes back as the imprint's
    // length.
    out.imprintLength = static_cast<int32_t>(sizeof out.imprint);
    if (f->ops->GetTimeStampTokenInfo(f,
                                      decoded.object,
                                      authorityIssuer,
                                      authoritySerial,
                                      policy,
                                      &out.imprintKind,
                                      out.imprint,
                                      &out.imprintLength,
                                      imprintEx,
                                      serial,
                                      &out.time)
        != 1) {
        return kDataFormat;
    }
    // The authority's key type comes from the token's own signer entry and picks how its
    // certificate is resolved.
    int32_t keyType = 0;
    if (f->ops->GetSignerKeyType(f, decoded.object, authorityIssuer, authoritySerial, &keyType) != 1) {
        return kDataFormat;
    }
    Held<FnxCertificate> authority;
    const int32_t r =
        ResolveCertificate(authorityIssuer, authoritySerial, keyType, &authority.object, &out.time, nullptr);
    if (r != kOk) {
        return r;
    }
    // The token must be signed by the resolved authority certificate; otherwise the token cannot
    // be trusted to vouch for the time.
    if (f->ops->VerifySignedDataByKeyType(f, authority.object, decoded.object) != 1) {
        return kWrongSignature;
    }
    // The token's authority must be the one the signer info names, and the token serial must equal
    // the one recorded there. Any mismatch is a wrong signature.
    if (std::strcmp(authorityIssuer, tsaIssuer) != 0 || std::memcmp(authoritySerial, tsaSerial, sizeof tsaSerial) != 0
        || std::memcmp(serial, tokenSerial, sizeof serial) != 0) {
        return kWrongSignature;
    }
    return kOk;
}

// Recomputes the signer's message digest and compares it with the token imprint. Kind 1 compares
// 32 bytes and needs at least 32 in the imprint. Kind 2 needs the RSA digest's bit count to equal
// the imprint length times 8 and to fit the 64-byte buffer; for example, 256 bits needs
// imprintLength 32 and compares 32 bytes. Any other kind is a format error.
int32_t CheckStampImprint(FnxSignedData* signedData, FnxCertificate* signer, const SignerData& data)
{
    SFennixObject* f = formats();
    uint8_t digest[64] = {};
    if (data.imprintKind == 1) {
        if (f->ops->GetSignerMessageDigestDSTU(f, signer, signedData, digest) != 1) {
            return kDataFormat;
        }
        return data.imprintLength >= 32 && std::memcmp(digest, data.imprint, 32) == 0 ? kOk : kWrongSignature;
    }
    if (data.imprintKind == 2) {
        int32_t bits = 0;
        if (f->ops->GetSignerMessageDigestRSA(f, signer, signedData, &bits, digest) != 1) {
            return kDataFormat;
        }
        return bits == data.imprintLength * 8 && bits / 8 <= static_cast<int32_t>(sizeof digest)
                       && std::memcmp(digest, data.imprint, static_cast<std::size_t>(bits / 8)) == 0
                   ? kOk
                   : kWrongSignature;
    }
    return kDataFormat;
}

// The signer's certificate: one the signed data carries, checked at the signing time (or now when the time is
// unavailable); without an encoding wanted, a certificate resolved by issuer and serial will do.
int32_t
FindSignerCertificateFor(FnxSignedData* signedData, const SignerData& data, FnxCertificate** signer, DataBlob* encoding)
{
    // A null time makes the certificate check use the current time.
    SFennixObject* f = formats();
    const SYSTEMTIME* at = timeAvailable(data.time) ? &data.time : nullptr;
    int32_t index = 0;
    // index receives the position of the signer's certificate among those the signed data carries.
    const bool carried = f->ops->FindSignerCertificate(f, signedData, data.issuer, data.serial, &index) == 1;
    // A caller that wants the encoding gets only a certificate the data itself carries. A resolved
    // one is not accepted for that.
    if (!carried && encoding != nullptr) {
        return kCertificateNotFound;
    }
    Held<FnxCertificate> found;
    if (carried) {
        if (f->ops->GetSignedDataCertificate(f, signedData, index, &found.object) != 1 || found.object == nullptr) {
            return kCertificateNotFound;
        }
        // The carried certificate is checked through ResolveCertificate with no issuer or serial,
        // at the chosen time; any non-zero code is returned as it is.
        const int32_t r = ResolveCertificate(nullptr, nullptr, 0, &found.object, at, nullptr);
        if (r != kOk) {
            return r;
        }
    } else {
        // Not carried: the certificate is resolved by the signer's issuer and serial, using the
        // key type the signer entry states.
        int32_t keyType = 0;
        if (f->ops->GetSignerKeyType(f, signedData, data.issuer, data.serial, &keyType) != 1) {
            return kDataFormat;
        }
        const int32_t r = ResolveCertificate(data.issuer, data.serial, keyType, &found.object, at, nullptr);
        if (r != kOk) {
            return r;
        }
    }
    if (encoding != nullptr) {
        const int32_t r = encodeCertificate(found.object, encoding);
        if (r != kOk) {
            return r;
        }
    }
    *signer = found.take();
    return kOk;
}

struct Verified
{
    // signer is an owned reference released by the destructor. timeStamped and time are set only
    // after the whole verification succeeds.
    FnxCertificate* signer = nullptr;
    bool timeStamped = false;
    SYSTEMTIME time{};

    Verified() = default;

    ~Verified() { release(signer); }

    Verified(const Verified&) = delete;
    Verified& operator=(const Verified&) = delete;
};

// bare: the input is a bare SignedData (decrypted content) rather than a ContentInfo. content: in, the
// detached content or empty; out, the embedded content when the data carries one.
int32_t VerifySignedData(bool bare, const DataBlob* input, Block& content, Verified& out, DataBlob* encoding)
{
    // Only signer 0 is examined further, though several may be present.
    SFennixObject* f = formats();
    Held<FnxSignedData> signedData;
    int32_t hasContent = 0;
    int32_t signers = 0;
    // Data with no signers is rejected as a format error.
    if (f->ops->DecodeSignedData(f, bare ? 1 : 0, input, &signedData.object, &hasContent, &signers) != 1
        || signers < 1) {
        return kDataFormat;
    }
    // Embedded content together with caller-supplied detached content is contradictory, so it is
    // rejected.
    if (hasContent != 0 && content.blob.length > 0) {
        return kDataFormat;
    }
    SignerData data;
    int32_t r = GetSignerData(signedData.object, data);
    if (r != kOk) {
        return r;
    }
    r = FindSignerCertificateFor(signedData.object, data, &out.signer, encoding);
    if (r != kOk) {
        return r;
    }
    // The token imprint is matched against the signer's digest before the signature itself is
    // checked.
    if (data.timeStamped) {
        r = CheckStampImprint(signedData.object, out.signer, data);
        if (r != kOk) {
            return r;
        }
    }
    int32_t keyType = 0;
    if (f->ops->GetPublicKeyType(f, out.signer, &keyType) != 1) {
        return kDataFormat;
    }
    // A null detached pointer tells the verifier to use the embedded content.
    const DataBlob* detached = hasContent != 0 ? nullptr : &content.blob;
    int32_t verified = 0;
    if (keyType == kKeyTypeDstu) {
        verified = f->ops->VerifySignedDataDSTU(f, signedData.object, detached, out.signer, nullptr);
    } else if (keyType == kKeyTypeRsa) {
        verified = f->ops->VerifySignedDataRSA(f, signedData.object, detached, out.signer, nullptr);
    } else {
        return kDataFormat;
    }
    if (verified != 1) {
        return kWrongSignature;
    }
    // reset frees nothing here: the earlier check leaves content empty whenever the data embeds
    // content. The embedded content then replaces it.
    if (hasContent != 0) {
        content.reset();
        if (f->ops->GetSignedDataContent(f, signedData.object, &content.blob) != 1) {
            return kDataFormat;
        }
    }
    out.timeStamped = data.timeStamped;
    out.time = data.time;
    return kOk;
}

void fillSigner(SFennixSignerPart* signer, FnxCertificate* certificate, bool timeStamped, const SYSTEMTIME& time)
{
    // With no signer record or no certificate there is nothing to fill, and this is not an error.
    if (signer == nullptr || certificate == nullptr) {
        return;
    }
    SFennixObject* f = formats();
    // The time flag is 0 when the year is 0, so a missing signing time is not shown as a date.
    f->ops->FillSignerInfo(f, signer, certificate, timeAvailable(time) ? 1 : 0, timeStamped ? 1 : 0, &time);
}

int32_t VerifyData(const DataBlob* input, Block& content, Verified& out, SFennixSignerPart* signer, DataBlob* encoding)
{
    // Filled is cleared first, so a failed verification leaves the caller with no signer record
    // marked filled.
    if (signer != nullptr) {
        signer->Owner.Filled = 0;
    }
    // false: the input is a ContentInfo, not a bare SignedData.
    const int32_t r = VerifySignedData(false, input, content, out, encoding);
    if (r != kOk) {
        return r;
    }
    fillSigner(signer, out.signer, out.timeStamped, out.time);
    return kOk;
}

// The sender of decrypted data (or the inner signer for one-time originator keys), and whether the content
// was signed.
struct Decrypted
{
    // sender is an owned reference released by the destructor. timeStamped and time are set only
    // when the content is signed.
    bool isSigned = false;
    FnxCertificate* sender = nullptr;
    bool timeStamped = false;
    SYSTEMTIME time{};

    Decrypted() = default;

    ~Decrypted() { release(sender); }

    Decrypted(const Decrypted&) = delete;
    Decrypted& operator=(const Decrypted&) = delete;
};

int32_t decodeCertificate(const DataBlob* block, FnxCertificate** out)
{
    SFennixObject* f = formats();
    // Success needs both a return of 1 and a non-null certificate; otherwise the result is
    // kDataFormat.
    return f->ops->DecodeCertificate(f, block, out) == 1 && *out != nullptr ? kOk : kDataFormat;
}

// The decrypted block: verified when it is signed data (its content then replaces it).
int32_t openContent(Block& decrypted, bool isSigned, bool oneTimeKey, FnxCertificate* own, Decrypted& out)
{
    // Signed content is a bare SignedData; after verification its embedded content replaces the
    // decrypted block, whose bytes are freed first.
    out.isSigned = isSigned;
    if (isSigned) {
        Block content;
        Verified inner;
        const int32_t r = VerifySignedData(true, &decrypted.blob, content, inner, nullptr);
        if (r != kOk) {
            return r;
        }
        out.timeStamped = inner.timeStamped;
        out.time = inner.time;
        // The inner signer becomes the sender when the originator was a one-time key or no sender
        // was settled. Otherwise the sender from the envelope stays.
        if (oneTimeKey || out.sender == nullptr) {
            release(out.sender);
            out.sender = inner.signer;
            inner.signer = nullptr;
        }
        decrypted.reset();
        decrypted.blob = content.take();
        return kOk;
    }
    // Unsigned data under a one-time key has no other sender, so the own certificate takes its
    // place. AddRef balances the release in Decrypted's destructor.
    if (oneTimeKey) {
        release(out.sender);
        own->ops->AddRef(own);
        out.sender = own;
    }
    return kOk;
}

int32_t DecryptDataEx(const DataBlob* input,
                      FnxPrivateKey* key,
                      FnxCertificate* own,
                      const DataBlob* senderBlock,
                      Block& content,
                      Decrypted& out,
                      SFennixSignerPart* signer)
{
    SFennixObject* f = formats();
    // Cleared first so a failure leaves no filled signer record.
    if (signer != nullptr) {
        signer->Owner.Filled = 0;
    }
    Held<FnxEnvelopedData> envelope;
    if (f->ops->DecodeEnvelopedData(f, input, &envelope.object) != 1) {
        return kDataFormat;
    }
    int32_t kind = 0;
    char issuer[kIssuerSize] = {};
    uint8_t serial[FNX_SERIAL_SIZE] = {};
    uint8_t keyId[FNX_KEY_ID_SIZE] = {};
    uint8_t originatorKey[76] = {};
    int32_t originatorKeyLength = 0;
    Held<FnxCertificate> carried;
    // Locates this key's recipient entry and reports the originator kind with its issuer and
    // serial, key id, or one-time key bytes.
    if (f->ops->FindRecipientEx(
            f, envelope.object, own, &kind, issuer, serial, keyId, originatorKey, &originatorKeyLength, &carried.object)
        != 1) {
        return kDataFormat;
    }
    int32_t r = kOk;
    // For a certificate originator the sender is settled before decrypting. A given sender block
    // comes first, then a lookup by issuer and serial as a DSTU certificate, then a lookup by key
    // id followed by a check. A one-time originator leaves the sender null.
    if (kind != kOriginatorOneTimeKey) {
        // An envelope whose originator is a certificate: the classic form.
        if (senderBlock != nullptr) {
            if (decodeCertificate(senderBlock, &out.sender) != kOk) {
                return kDataFormat;
            }
        } else if (kind == kOriginatorIssuerSerial) {
            r = ResolveCertificate(issuer, serial, kKeyTypeDstu, &out.sender, nullptr, nullptr);
        } else if (kind == kOriginatorKeyId) {
            r = FindCertificateByKeyId(keyId, &out.sender, false, nullptr);
            if (r == kOk) {
                r = ResolveCertificate(nullptr, nullptr, 0, &out.sender, nullptr, nullptr);
            }
        } else {
            return kDataFormat;
        }
        if (r != kOk) {
            return r;
        }
    }
    int32_t isSigned = 0;
    // Decryption uses the own key and certificate, the settled sender (null for a one-time
    // originator) and the originator key bytes. isSigned reports whether the plaintext is signed
    // data.
    if (f->ops->DecryptEnvelopedDataEx(
            f, envelope.object, key, own, out.sender, originatorKey, originatorKeyLength, &isSigned, &content.blob)
        != 1) {
        return kDataFormat;
    }
    // The decrypted block is replaced by the verified inner content when it is signed.
    r = openContent(content, isSigned != 0, kind == kOriginatorOneTimeKey, own, out);
    if (r != kOk) {
        return r;
    }
    fillSigner(signer, out.sender, out.timeStamped, out.time);
    return kOk;
}

// With the gateway usage on the signer's certificate, the stored certificates of the signer's codes give way
// to it.
int32_t replaceStoredCertificates(FnxCertificate* signer, const DataBlob* encoding)
{
    // No gateway usage, or a failed check, means nothing to replace, and this is not an error.
    int32_t gateway = 0;
    if (HasGatewayUsage(signer, &gateway) != kOk || gateway == 0) {
        return kOk;
    }
    SFennixObject* f = formats();
    CertOwnerInfo owner{};
    // The owner record cannot be read, so there are no codes to match; this also returns kOk.
    if (f->ops->FillCertOwnerInfo(f, &owner, signer) != 1) {
        return kOk;
    }
    // The codes are copied out because the record's strings are freed on the next line.
    const std::string edrpou = owner.ClientEDRPOUCode != nullptr ? owner.ClientEDRPOUCode : "";
    const std::string drfo = owner.ClientDRFOCode != nullptr ? owner.ClientDRFOCode : "";
    f->ops->FreeCertOwnerInfo(f, &owner);
    FSCertificatesObject* store = engine().certificateStore;
    if (store == nullptr) {
        return kFileStore;
    }
    // Pass 0 uses the EDRPOU code and pass 1 the DRFO code; an empty code skips its pass.
    for (int pass = 0; pass < 2; ++pass) {
        const std::string& code = pass == 0 ? edrpou : drfo;
        if (code.empty()) {
            continue;
        }
        // Finds and removes stored DSTU signing certificates for the code one at a time until the
        // lookup finds none.
        for (;;) {
            Held<FnxCertificate> stored;
            const int32_t found =
                pass == 0
                    ? FindCertificateByEDRPOU(code.c_str(), false, kKeyTypeDstu, kUsageSign, &stored.object, nullptr)
                    : FindCertificateByDRFO(code.c_str(), false, kKeyTypeDstu, kUsageSign, &stored.object, nullptr);
            if (found != kOk || stored.object == nullptr) {
                break;
            }
            // A certificate that cannot be removed would be found again for ever.
            if (store->ops->RemoveCertificate(store, stored.object) != FSTORE_OK) {
                return kFileStore;
            }
        }
    }
    // The signer's certificate is added even when both codes were empty and nothing was removed.
    StoreHandle added = nullptr;
    return store->ops->AddCertificate(store, encoding, &added) == FSTORE_OK ? kOk : kFileStore;
}

bool initialised()
{
    // Both checks read the export flags on every call. In silent mode, decryption needs the sender
    // certificate given, and only then may verification replace stored certificates.
    return exportFlags().initialised;
}

bool silent()
{
    return exportFlags().silent != 0;
}

// Reports the code with the operation text and returns 0, the exports' failure value, so callers
// can write return fail(...).
int32_t fail(int32_t code, const char* operation, int32_t* errorCode, char* errorText)
{
    ReportError(code, errorCode, operation, errorText);
    return 0;
}

} // namespace

int32_t SignData(FnxPrivateKey* key,
                 FnxCertificate* certificate,
                 const DataBlob* input,
                 bool detached,
                 bool addCertificate,
                 bool timeStampAllowed,
                 DataBlob* out)
{
    // Returns kNotInitialised when parametersStarted() reports false, before any certificate is
    // touched.
    if (!parametersStarted()) {
        return kNotInitialised;
    }
    FnxCertificate* signer = certificate;
    // The certificate is checked through ResolveCertificate before signing; a failing code stops
    // the signing.
    int32_t r = ResolveCertificate(nullptr, nullptr, 0, &signer, nullptr, nullptr);
    if (r != kOk) {
        return r;
    }
    SFennixObject* f = formats();
    Held<FnxSignedData> signedData;
    if (f->ops->MakeDataSignedData(f, input, detached ? 1 : 0, key, certificate, &signedData.object, nullptr) != 1) {
        return kDataFormat;
    }
    // Any encoding failure, including kMemory, is reported as kDataFormat here.
    if (addCertificate) {
        Block encoded;
        r = encodeCertificate(certificate, &encoded.blob);
        if (r != kOk) {
            return kDataFormat;
        }
        if (f->ops->AddCertificateBlob(f, signedData.object, &encoded.blob) != 1) {
            return kDataFormat;
        }
    }
    // The time stamp is added before the final signing step.
    if (timeStampAllowed) {
        r = AddTimeStamp(signedData.object, certificate);
        if (r != kOk) {
            return r;
        }
    }
    // On success out holds the finished signed data, which the caller then owns.
    return f->ops->SignSignedDataToBlob(f, signedData.object, key, certificate, out) == 1 ? kOk : kDataFormat;
}

int32_t EncryptData(const DataBlob* input, FnxPrivateKey* key, FnxCertificate* certificate, FnxEnvelopedData** out)
{
    if (!parametersStarted()) {
        return kNotInitialised;
    }
    FnxCertificate* own = certificate;
    const int32_t r = ResolveCertificate(nullptr, nullptr, 0, &own, nullptr, nullptr);
    if (r != kOk) {
        return r;
    }
    SFennixObject* f = formats();
    // The envelope is made from the own key and certificate only; ProtectData then adds the
    // recipient through AddEnvelopeRecipient. The caller owns *out.
    return f->ops->MakeEnvelopedDataEx(f, kCipherSelector, input, 0, key, certificate, out) == 1 ? kOk : kDataFormat;
}

int32_t IsDetachedSignedData(const DataBlob* input, bool* detached)
{
    if (!parametersStarted()) {
        return kNotInitialised;
    }
    SFennixObject* f = formats();
    Held<FnxSignedData> signedData;
    int32_t hasContent = 0;
    int32_t signers = 0;
    // The input is decoded as a ContentInfo. The signer count is not checked here, only whether
    // content is embedded.
    if (f->ops->DecodeSignedData(f, 0, input, &signedData.object, &hasContent, &signers) != 1) {
        return kDataFormat;
    }
    *detached = hasContent == 0;
    return kOk;
}

int32_t IsEnvelopedData(const DataBlob* input)
{
    if (!parametersStarted()) {
        return kNotInitialised;
    }
    SFennixObject* f = formats();
    Held<FnxEnvelopedData> envelope;
    // kOk exactly when the input decodes as enveloped data; the decoded object is released at
    // once.
    return f->ops->DecodeEnvelopedData(f, input, &envelope.object) == 1 ? kOk : kDataFormat;
}

namespace {

struct OwnIdentity
{
    // The identity recipient entries are matched against: the issuer, serial and subject key id of
    // one certificate.
    char issuer[kIssuerSize] = {};
    uint8_t serial[FNX_SERIAL_SIZE] = {};
    uint8_t keyId[FNX_KEY_ID_SIZE] = {};
};

int32_t ownIdentity(FnxCertificate* own, OwnIdentity& out)
{
    SFennixObject* f = formats();
    // The key-agreement partner, when linked to the own certificate, supplies the identity in
    // place of the own certificate.
    FnxCertificate* partner = own->ops->GetKeyAgreementCertificate(own);
    FnxCertificate* used = partner != nullptr ? partner : own;
    if (f->ops->GetCertificateIssuerAndSerial(f, used, out.issuer, out.serial, nullptr) != 1
        || f->ops->GetCertificateSubjectInfo(f,
                                             used,
                                             nullptr,
                                             out.keyId,
                                             nullptr,
                                             nullptr,
                                             nullptr,
                                             nullptr,
                                             nullptr,
                                             nullptr,
                                             nullptr,
                                             nullptr,
                                             nullptr,
                                             nullptr,
                                             nullptr,
                                             nullptr,
                                             nullptr,
                                             nullptr)
               != 1) {
        return kDataFormat;
    }
    return kOk;
}

} // namespace

// Compares only issuer and serial. The loop ends at the first index GetRecipientInfo cannot read,
// so an envelope with no readable entries gives false and kOk.
int32_t FindOwnRecipient(const DataBlob* input, FnxCertificate* own, bool* recipient)
{
    if (!parametersStarted()) {
        return kNotInitialised;
    }
    OwnIdentity id;
    if (ownIdentity(own, id) != kOk) {
        return kDataFormat;
    }
    SFennixObject* f = formats();
    Held<FnxEnvelopedData> envelope;
    if (f->ops->DecodeEnvelopedData(f, input, &envelope.object) != 1) {
        return kDataFormat;
    }
    *recipient = false;
    char issuer[kIssuerSize];
    uint8_t serial[FNX_SERIAL_SIZE];
    // Each index is read until GetRecipientInfo fails; the loop stops at the first matching entry.
    for (int32_t i = 0; f->ops->GetRecipientInfo(f, envelope.object, i, issuer, serial, nullptr, nullptr) == 1; ++i) {
        if (std::strcmp(issuer, id.issuer) == 0 && std::memcmp(serial, id.serial, sizeof serial) == 0) {
            *recipient = true;
            break;
        }
    }
    return kOk;
}

int32_t FindOwnRecipientEx(const DataBlob* input, FnxCertificate* own, bool* recipient)
{
    if (!parametersStarted()) {
        return kNotInitialised;
    }
    OwnIdentity id;
    if (ownIdentity(own, id) != kOk) {
        return kDataFormat;
    }
    SFennixObject* f = formats();
    Held<FnxEnvelopedData> envelope;
    if (f->ops->DecodeEnvelopedData(f, input, &envelope.object) != 1) {
        return kDataFormat;
    }
    *recipient = false;
    // Reads entries until GetRecipientInfoEx fails; the loop stops at the first match.
    for (int32_t i = 0;; ++i) {
        int32_t kind = 0;
        char issuer[kIssuerSize] = {};
        uint8_t serial[FNX_SERIAL_SIZE] = {};
        uint8_t keyId[FNX_KEY_ID_SIZE] = {};
        int32_t originatorKind = 0;
        if (f->ops->GetRecipientInfoEx(f,
                                       envelope.object,
                                       i,
                                       &kind,
                                       issuer,
                                       serial,
                                       keyId,
                                       &originatorKind,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr)
            != 1) {
            break;
        }
        // An issuer-and-serial entry compares the issuer and the first 20 serial bytes, and a
        // key-id entry compares the key id. An entry of any other kind counts as a match.
        const bool match = kind == kOriginatorIssuerSerial
                               ? std::strcmp(issuer, id.issuer) == 0 && std::memcmp(serial, id.serial, 20) == 0
                           : kind == kOriginatorKeyId ? std::memcmp(keyId, id.keyId, sizeof keyId) == 0
                                                      : true;
        if (match) {
            *recipient = true;
            break;
        }
    }
    return kOk;
}

int32_t ProtectData(const void* data,
                    int32_t dataLength,
                    void** outData,
                    int32_t* outLength,
                    uint32_t operation,
                    const char* recipientName,
                    const void* certData,
                    int32_t certLength,
                    const ProtectInfo& info,
                    void** signerCertData,
                    int32_t* signerCertLength,
                    int32_t* errorCode,
                    char* errorText)
{
    // Outputs are cleared before any check, so every failure leaves them empty or unfilled.
    if (info.signer != nullptr) {
        info.signer->Owner.Filled = 0;
    }
    ClearErrorOutputs(errorCode, errorText);
    if (signerCertData != nullptr) {
        *signerCertData = nullptr;
    }
    if (signerCertLength != nullptr) {
        *signerCertLength = 0;
    }
    if (!initialised()) {
        return fail(kNotInitialised, kNotInitialisedText, errorCode, errorText);
    }
    // Exactly one of signed or enveloped must be set; neither or both is a bad operation.
    const bool isSignedData = (operation & kSignedData) != 0;
    const bool isEnvelopedData = (operation & kEnvelopedData) != 0;
    if (isSignedData == isEnvelopedData) {
        return fail(kBadParameter, kBadOperation, errorCode, errorText);
    }
    const bool protecting = (operation & kProtect) != 0;
    if (data == nullptr || dataLength < 0) {
        // The error text names the step the flags asked for.
        const char* operationText =
            protecting ? (isSignedData ? kSigning : kEncrypting) : (isSignedData ? kVerifying : kDecrypting);
        return fail(kBadParameter, operationText, errorCode, errorText);
    }
    const DataBlob input{dataLength, static_cast<uint8_t*>(const_cast<void*>(data))};
    FnxPrivateKey* key = ownKey();
    FnxCertificate* own = ownCertificate();
    const bool haveKey = key != nullptr && own != nullptr;

    // Protection needs both outputs, a held own key and certificate, and a passing
    // CheckOwnCertificate.
    if (protecting) {
        if (outData == nullptr || outLength == nullptr) {
            return fail(kBadParameter, isSignedData ? kSigning : kEncrypting, errorCode, errorText);
        }
        if (!haveKey) {
            return fail(kUnknown, kNoOwnKey, errorCode, errorText);
        }
        if (CheckOwnCertificate() != 1) {
            return fail(kCertificateBad, kNeedValidKey, errorCode, errorText);
        }
        if (isSignedData) {
            DataBlob out{0, nullptr};
            // Signing is detached when kDetached is set. The own certificate is always embedded
            // and a time stamp is allowed, and the resulting blob passes to the caller.
            const int32_t r = SignData(key, own, &input, (operation & kDetached) != 0, true, true, &out);
            if (r != kOk) {
                return fail(r, kSigning, errorCode, errorText);
            }
            *outData = out.data;
            *outLength = out.length;
            return 1;
        }
        Held<FnxCertificate> recipient;
        // A recipient name wins over given certificate data. The name lookup asks for a DSTU
        // certificate with key-agreement usage.
        if (recipientName != nullptr) {
            const int32_t r = FindCertificateByName(
                recipientName, kKeyTypeDstu, kUsageAgreement, &recipient.object, nullptr, nullptr);
            if (r != kOk) {
                return fail(r, kFindingRecipient, errorCode, errorText);
            }
        } else if (certData != nullptr && certLength > 0) {
            const DataBlob block{certLength, static_cast<uint8_t*>(const_cast<void*>(certData))};
            if (decodeCertificate(&block, &recipient.object) != kOk) {
                return fail(kCertificateBad, kParsingRecipient, errorCode, errorText);
            }
        } else {
            return fail(kUnknown, kNoRecipient, errorCode, errorText);
        }
        SFennixObject* f = formats();
        Held<FnxEnvelopedData> envelope;
        int32_t r = EncryptData(&input, key, own, &envelope.object);
        // Each step runs only while r is still kOk, so the first failure decides the reported
        // code.
        if (r == kOk && f->ops->AddEnvelopeRecipient(f, envelope.object, recipient.object) != 1) {
            r = kDataFormat;
        }
        DataBlob out{0, nullptr};
        if (r == kOk && f->ops->EncodeEnvelopedData(f, envelope.object, &out) != 1) {
            r = kDataFormat;
        }
        if (r != kOk) {
            return fail(r, kEncrypting, errorCode, errorText);
        }
        *outData = out.data;
        *outLength = out.length;
        return 1;
    }

    // When the caller gives no signer record, a local one is filled and freed before returning.
    SFennixSignerPart localSigner{};
    SFennixSignerPart* signer = info.signer != nullptr ? info.signer : &localSigner;
    Block content;
    int32_t isSigned = 0;
    int32_t isEncrypted = 0;
    if (isEnvelopedData) {
        if (!haveKey) {
            return fail(kUnknown, kNoOwnKey, errorCode, errorText);
        }
        // Both outputs null asks only whether the input is enveloped data; it returns 1 when it
        // is. A failure writes the code and its table text directly instead of going through
        // ReportError.
        if (outData == nullptr && outLength == nullptr) {
            const int32_t r = IsEnvelopedData(&input);
            if (r != kOk) {
                if (errorCode != nullptr) {
                    *errorCode = r;
                }
                if (errorText != nullptr) {
                    std::snprintf(errorText, 1025, "%s", GetErrorText(r));
                }
                return 0;
            }
            return 1;
        }
        bool recipient = false;
        // The own key must be among the recipients before decryption is tried.
        int32_t r = FindOwnRecipientEx(&input, own, &recipient);
        if (r != kOk) {
            return fail(r, kDecrypting, errorCode, errorText);
        }
        if (!recipient) {
            return fail(kNotRecipient, kDecrypting, errorCode, errorText);
        }
        const bool senderGiven = certData != nullptr && certLength > 0;
        if (silent() && !senderGiven) {
            return fail(kUnknown, kNoSender, errorCode, errorText);
        }
        // senderBlock is passed only when senderGiven; otherwise its fields are never read.
        const DataBlob senderBlock{certLength, static_cast<uint8_t*>(const_cast<void*>(certData))};
        Decrypted decrypted;
        // content receives the plaintext, or the inner content when that was signed.
        r = DecryptDataEx(&input, key, own, senderGiven ? &senderBlock : nullptr, content, decrypted, signer);
        if (r != kOk) {
            return fail(r, kDecrypting, errorCode, errorText);
        }
        isSigned = decrypted.isSigned ? 1 : 0;
        isEncrypted = 1;
    } else {
        bool detached = false;
        int32_t r = IsDetachedSignedData(&input, &detached);
        if (r != kOk) {
            return fail(r, kVerifying, errorCode, errorText);
        }
        // For detached data, *outData and *outLength are in/out: they must point at the caller's
        // content. That content is checked and never replaced.
        if (detached) {
            if (outData == nullptr || outLength == nullptr || *outData == nullptr || *outLength <= 0) {
                return fail(kBadParameter, kVerifying, errorCode, errorText);
            }
            // The caller's content is borrowed for the check and stays the caller's.
            content.blob = DataBlob{*outLength, static_cast<uint8_t*>(*outData)};
        }
        Verified verified;
        Block encoding;
        r = VerifyData(&input, content, verified, signer, &encoding.blob);
        // take() runs on success and on failure, so Block never frees the caller's memory.
        if (detached) {
            content.take();
        }
        if (r != kOk) {
            return fail(r, kVerifying, errorCode, errorText);
        }
        // Stored certificates are replaced only in silent mode with kReplaceStored set, and only
        // after a successful verification.
        if (silent() && (operation & kReplaceStored) != 0) {
            r = replaceStoredCertificates(verified.signer, &encoding.blob);
            if (r != kOk) {
                return fail(r, kVerifying, errorCode, errorText);
            }
        }
        // The signer's encoding goes to the caller only when both pointers are given; otherwise
        // Block frees it.
        if (signerCertData != nullptr && signerCertLength != nullptr) {
            const DataBlob b = encoding.take();
            *signerCertData = b.data;
            *signerCertLength = b.length;
        }
        isSigned = 1;
        isEncrypted = 0;
        // Detached data returns early, so *outData and *outLength stay the caller's own content.
        if (detached) {
            // The caller keeps its content as it was.
            if (info.isSigned != nullptr) {
                *info.isSigned = isSigned;
            }
            if (info.isEncrypted != nullptr) {
                *info.isEncrypted = isEncrypted;
            }
            if ((operation & kShowInfo) != 0 && signer->Owner.Filled == 1) {
                ShowProtectionInfo(signer, isSigned, isEncrypted, 1, false, nullptr, nullptr);
            }
            if (signer == &localSigner) {
                formats()->ops->FreeSignerInfo(formats(), &localSigner);
            }
            return 1;
        }
    }
    // Reached by decryption and by attached verification; both report their flags, may show the
    // info, then hand over the content.
    if (info.isSigned != nullptr) {
        *info.isSigned = isSigned;
    }
    if (info.isEncrypted != nullptr) {
        *info.isEncrypted = isEncrypted;
    }
    if ((operation & kShowInfo) != 0 && signer->Owner.Filled == 1) {
        ShowProtectionInfo(signer, isSigned, isEncrypted, 1, false, nullptr, nullptr);
    }
    // The local record is freed only when it was filled.
    if (signer == &localSigner && localSigner.Owner.Filled != 0) {
        formats()->ops->FreeSignerInfo(formats(), &localSigner);
    }
    // Content passes to the caller only when both outputs are given; otherwise Block frees it.
    if (outData != nullptr && outLength != nullptr) {
        const DataBlob b = content.take();
        *outData = b.data;
        *outLength = b.length;
    }
    return 1;
}

void ShowProtectDataInfo(int32_t isSigned, int32_t isEncrypted, const SFennixSignerPart* signer)
{
    // Each of the two failure cases shows a message box instead of the protection info.
    if (!initialised()) {
        ShowProviderBoxUtf8(kNotInitialisedText);
        return;
    }
    if (signer != nullptr && signer->Owner.Filled != 0) {
        ShowProtectionInfo(signer, isSigned, isEncrypted, 1, false, nullptr, nullptr);
        return;
    }
    ShowProviderBoxUtf8("Інформація про захищені дані відсутня");
}

void FreeProtectDataInfo(SFennixSignerPart* signer)
{
    // Frees only a filled record, and only while initialised; otherwise the call does nothing.
    if (initialised() && signer != nullptr && signer->Owner.Filled != 0) {
        formats()->ops->FreeSignerInfo(formats(), signer);
    }
}

} // namespace nostrel
