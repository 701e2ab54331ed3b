// CMS signed data: building, signing, reading and verifying signers.
#include "SFennixCmsSupport.h"

#include <cstring>

namespace nostrel::sfennix {

namespace {

// Content type that MakeDataSignedData, MakeDataSignedDataRSA and both WithCertificates builders
// pass in place of a caller-supplied type.
constexpr const char* kDataType = "1.2.840.113549.1.7.1";
constexpr const char* kGost34311 = "1.2.804.2.1.1.1.1.2.1";

// A signer of cert. A national signer's digest of content is formed with the hash parameters of key (when
// given); an international one given a digest takes it at digestBits (0: any size the signer accepts).
FnxSigner* makeSigner(SFennix& f,
                      FnxCertificate* cert,
                      FnxPrivateKey* key,
                      bool national,
                      const char* contentType,
                      const DataBlob* content,
                      const DataBlob* digest,
                      int32_t digestBits = 0)
{
    // The content type is checked first, before any signer object is created; it is passed on to
    // InitDSTU or InitRSA unchanged.
    need(contentType);
    // The new signer stays in a Ref for the whole build, and take() at the end hands it to the
    // caller only after every step has run.
    Ref<FnxSigner> signer(create<FnxSigner>(f, FNX_CLASS_SIGNER, FNX_IID_SIGNER));
    if (national) {
        // A national signer accepts only a certificate whose key type is DSTU4145; an RSA
        // certificate goes to fail() before InitDSTU is reached.
        if (keyTypeOf(cert) != FNX_KEY_DSTU4145) {
            fail();
        }
        check(signer->ops->InitDSTU(signer.get(), cert, contentType));
    } else {
        // The international path does not check the key type here; it hands InitRSA the
        // certificate that rsaCertificateOf derives from cert, not cert itself.
        check(signer->ops->InitRSA(signer.get(), rsaCertificateOf(cert), contentType));
    }
    if (digest != nullptr) {
        // A digest takes precedence over content, and content is then ignored. For RSA with
        // nonzero digestBits, the byte length must match exactly: digestBits 256 accepts a 32-byte
        // digest, while a 20-byte one (160 bits) or a negative length fails. National signers skip
        // this size test.
        if (!national && digestBits != 0 && (digest->length < 0 || digest->length * 8 != digestBits)) {
            fail();
        }
        check(signer->ops->SetMessageDigest(signer.get(), digest->data, digest->length));
    } else if (content != nullptr) {
        // Room for the 64 bytes of hash parameters that GetHashParameters writes. A non-OK result
        // from the key is not an error: the signer then keeps the parameters it already has.
        uint8_t sbox[64];
        if (national && key != nullptr && key->ops->GetHashParameters(key, sbox) == FNX_OK) {
            check(signer->ops->SetHashParameters(signer.get(), sbox));
        }
        // The parameters must be set before this call, because the digest is computed from content
        // at this point. With both content and digest null, no digest is set at all; the
        // WithCertificates builders rely on this.
        check(signer->ops->ComputeMessageDigest(signer.get(), content));
    }
    return signer.take();
}

// Creates signed data with its content type and exactly one signer from makeSigner, and optionally
// embeds the content. The signer is not signed yet; signLast does that later.
FnxSignedData* makeSignedData(SFennix& f,
                              bool national,
                              const char* contentType,
                              const DataBlob* content,
                              const DataBlob* digest,
                              int32_t detached,
                              FnxCertificate* cert,
                              FnxPrivateKey* key,
                              int32_t digestBits = 0)
{
    need(contentType);
    Ref<FnxSignedData> sd(create<FnxSignedData>(f, FNX_CLASS_SIGNED_DATA, FNX_IID_SIGNED_DATA));
    // The same contentType goes to the signed data and to its signer, so the two always agree.
    check(sd->ops->SetContentType(sd.get(), contentType));
    Ref<FnxSigner> signer(makeSigner(f, cert, key, national, contentType, content, digest, digestBits));
    check(sd->ops->AddSigner(sd.get(), signer.get()));
    // Content is embedded only when it was hashed here and the caller did not ask for a detached
    // result. Example: a caller digest with detached 0 still produces signed data without content,
    // because there is no content to embed.
    if (digest == nullptr && detached == 0 && content != nullptr) {
        check(sd->ops->SetContent(sd.get(), content));
    }
    return sd.take();
}

// Signs the last signer now: signing time from the clock, then the signature.
void signLast(FnxSignedData* sd, FnxPrivateKey* key, FnxCertificate* cert, bool national)
{
    need(sd);
    need(key);
    // cert is optional. When it is given, it must carry signature usage; for RSA the usage is read
    // from rsaCertificateOf(cert), which is the certificate the signer was built from.
    if (cert != nullptr) {
        if (!national) {
            cert = rsaCertificateOf(cert);
        }
        if (!hasUsage(cert, kUsageSignature)) {
            fail();
        }
    }
    // Only the last signer is signed, so each signer must be signed right after it is built or
    // added, before the next one is added.
    Ref<FnxSigner> signer(lastSigner(sd));
    // The signing time comes from the current UTC clock and is set before the signature call, the
    // order signLast always keeps.
    SYSTEMTIME now{};
    nowUtc(&now);
    check(signer->ops->SetSigningTime(signer.get(), &now));
    check(national ? signer->ops->SignDSTU(signer.get(), key) : signer->ops->SignRSA(signer.get(), key));
}

// Signs the last signer, then wraps the signed data in a new content info that is returned through
// out; the caller's sd is not itself returned.
int32_t signToContentInfo(
    SFennix& f, FnxSignedData* sd, FnxPrivateKey* key, FnxCertificate* cert, FnxContentInfo** out, bool national)
{
    // out is checked before signLast, so a null out stops the call before any signer is touched.
    need(out);
    signLast(sd, key, cert, national);
    Ref<FnxContentInfo> ci(create<FnxContentInfo>(f, FNX_CLASS_CONTENT_INFO, FNX_IID_CONTENT_INFO));
    check(ci->ops->SetContent(ci.get(), sd));
    *out = ci.take();
    return 1;
}

int32_t signToBlob(
    SFennix& f, FnxSignedData* sd, FnxPrivateKey* key, FnxCertificate* cert, DataBlob* out, bool national, bool bare)
{
    need(out);
    signLast(sd, key, cert, national);
    // bare chooses the encoding of the signed data alone; otherwise the signed data is encoded
    // inside a content info.
    Block block(f);
    check(bare ? sd->ops->Encode(sd, &block) : sd->ops->EncodeContentInfo(sd, &block));
    *out = block.take();
    return 1;
}

// The signer of cert with the signed-data checks common to both forms.
int32_t verify(SFennix& f,
               FnxSignedData* sd,
               const DataBlob* detached,
               FnxCertificate* cert,
               const DataBlob* digest,
               bool national)
{
    need(sd);
    certificate(cert);
    // A missing signature usage, a missing content source, a wrong key type and an absent signer
    // each return 0 instead of failing.
    if (!hasUsage(cert, kUsageSignature)) {
        return 0;
    }
    int32_t embedded = 0;
    check(sd->ops->HasContent(sd, &embedded));
    // Some input must be available: embedded content, detached content or a digest. Example: a
    // detached signature checked with both detachedContent and digest null returns 0.
    if (!embedded && detached == nullptr && digest == nullptr) {
        return 0;
    }
    // The certificate's key type must match the algorithm asked for: DSTU4145 for national, RSA
    // otherwise.
    if (keyTypeOf(cert) != (national ? FNX_KEY_DSTU4145 : FNX_KEY_RSA)) {
        return 0;
    }
    Ref<FnxSigner> signer(findSignerOf(f, sd, cert));
    if (!signer) {
        return 0;
    }
    Block content(f);
    const DataBlob* data = nullptr;
    // A digest takes precedence, and data then stays null. Without a digest, embedded content wins
    // over the detached argument even when both are present.
    if (digest == nullptr) {
        if (embedded) {
            check(sd->ops->GetContent(sd, &content));
            data = &content.blob();
        } else {
            data = detached;
        }
    }
    // Any result other than FNX_OK, including a verification mismatch, becomes 0.
    const int32_t rc = national ? signer->ops->VerifyDSTU(signer.get(), cert, data, digest)
                                : signer->ops->VerifyRSA(signer.get(), cert, data, digest);
    return rc == FNX_OK ? 1 : 0;
}

// Checks the signer's attributes against cert, then prepares the signer for hashing from the
// certificate's public key: the DSTU hash parameters, or RSA digest bits chosen by key size. It
// returns 1 only if every step succeeds.
int32_t verifyAttributes(SFennix& f, FnxSignedData* sd, FnxCertificate* cert, bool national)
{
    need(sd);
    certificate(cert);
    if (!hasUsage(cert, kUsageSignature) || keyTypeOf(cert) != (national ? FNX_KEY_DSTU4145 : FNX_KEY_RSA)) {
        return 0;
    }
    Ref<FnxSigner> signer(findSignerOf(f, sd, cert));
    if (!signer) {
        return 0;
    }
    if (national) {
        check(signer->ops->VerifyDSTUAttributes(signer.get(), cert));
        Ref<FnxParameters> params;
        // Buffer for the DSTU public key. Only the parameters object returned through params is
        // used afterwards.
        uint8_t key[76];
        check(cert->ops->GetDSTUPublicKey(cert, key, nullptr, params.out()));
        uint8_t sbox[64];
        // Of the parameter values, only the 64-byte hash parameters are requested; the other
        // outputs are passed as null.
        check(params->ops->GetValues(params.get(), nullptr, nullptr, sbox, nullptr));
        check(signer->ops->SetHashParameters(signer.get(), sbox));
    } else {
        check(signer->ops->VerifyRSAAttributes(signer.get(), cert));
        int32_t bits = 0;
        uint8_t key[1200];
        check(cert->ops->GetRSAPublicKey(cert, key, &bits));
        // Digest size follows key size: a 1024-bit key gets 160 bits, and a key of 2048 bits or
        // more gets 256.
        check(signer->ops->SetRSADigestBits(signer.get(), bits, bits < 2048 ? 160 : 256));
    }
    return 1;
}

// Adds another national signer whose content type is read from sd, so it always matches. When sd
// carries content, that content is hashed and the caller's content and digest are ignored.
int32_t addSigner(SFennix& f,
                  FnxSignedData* sd,
                  FnxPrivateKey* key,
                  FnxCertificate* cert,
                  const DataBlob* content,
                  const DataBlob* digest)
{
    need(sd);
    // The zeroed buffer of SFNX_OID_SIZE bytes receives the content type text that is passed to
    // makeSigner.
    char type[SFNX_OID_SIZE] = {};
    check(sd->ops->GetContentType(sd, type, sizeof type));
    int32_t embedded = 0;
    check(sd->ops->HasContent(sd, &embedded));
    Block copy(f);
    // Example: signed data with embedded content and a caller digest still gets a digest computed
    // from the embedded content, because the digest is set to null here.
    if (embedded) {
        check(sd->ops->GetContent(sd, &copy));
        content = &copy.blob();
        digest = nullptr;
    }
    // National is always true, so AddSigner works only with DSTU4145 certificates.
    Ref<FnxSigner> signer(makeSigner(f, cert, key, true, type, content, digest));
    check(sd->ops->AddSigner(sd, signer.get()));
    return 1;
}

} // namespace

// --- building ------------------------------------------------------------------------------------------------

int32_t MakeSignerInfoDSTU(SFennixObject* self,
                           FnxCertificate* cert,
                           FnxPrivateKey* key,
                           const char* contentType,
                           const DataBlob* content,
                           const DataBlob* digest,
                           FnxSigner** out)
{
    // The lambda's work runs inside guard, and out is checked before the signer is built.
    return guard([&]() -> int32_t {
        need(out);
        *out = makeSigner(SFennix::from(self), cert, key, true, contentType, content, digest);
        return 1;
    });
}

// Builds an RSA signer without a key, so no hash parameters are applied. digestBits bounds only a
// caller-supplied digest.
int32_t MakeSignerInfoRSA(SFennixObject* self,
                          FnxCertificate* cert,
                          int32_t,
                          const char* contentType,
                          const DataBlob* content,
                          int32_t digestBits,
                          const DataBlob* digest,
                          FnxSigner** out)
{
    return guard([&]() -> int32_t {
        need(out);
        *out = makeSigner(SFennix::from(self), cert, nullptr, false, contentType, content, digest, digestBits);
        return 1;
    });
}

// National signed data with one unsigned signer. Sign it with one of the DSTU Sign functions.
int32_t MakeSignedData(SFennixObject* self,
                       const char* contentType,
                       const DataBlob* content,
                       const DataBlob* digest,
                       int32_t detached,
                       FnxPrivateKey* key,
                       FnxCertificate* cert,
                       FnxSignedData** out)
{
    return guard([&]() -> int32_t {
        need(out);
        *out = makeSignedData(SFennix::from(self), true, contentType, content, digest, detached, cert, key);
        return 1;
    });
}

// Forwards with the data content type. The digest arrives last here but goes into MakeSignedData's
// digest slot.
int32_t MakeDataSignedData(SFennixObject* self,
                           const DataBlob* content,
                           int32_t detached,
                           FnxPrivateKey* key,
                           FnxCertificate* cert,
                           FnxSignedData** out,
                           const DataBlob* digest)
{
    return MakeSignedData(self, kDataType, content, digest, detached, key, cert, out);
}

// Builds detached national signed data with no content and no digest, then requires the key's hash
// parameters. Unlike makeSigner, a failing GetHashParameters is checked here and is not skipped.
int32_t
MakeSignedDataWithCertificates(SFennixObject* self, FnxPrivateKey* key, FnxCertificate* cert, FnxSignedData** out)
{
    return guard([&]() -> int32_t {
        need(out);
        need(key);
        // Content and digest are both null here, so makeSigner sets no digest and skips its own
        // hash-parameter step.
        Ref<FnxSignedData> sd(makeSignedData(SFennix::from(self), true, kDataType, nullptr, nullptr, 1, cert, key));
        uint8_t sbox[64];
        check(key->ops->GetHashParameters(key, sbox));
        // The signer built just above is the only one, so lastSigner returns it.
        Ref<FnxSigner> signer(lastSigner(sd.get()));
        check(signer->ops->SetHashParameters(signer.get(), sbox));
        *out = sd.take();
        return 1;
    });
}

// International counterpart of MakeSignedData: there is no key at build time, and digestBits is
// forwarded so makeSigner checks the digest's size.
int32_t MakeSignedDataRSA(SFennixObject* self,
                          const char* contentType,
                          const DataBlob* content,
                          int32_t digestBits,
                          const DataBlob* digest,
                          int32_t detached,
                          int32_t,
                          FnxCertificate* cert,
                          FnxSignedData** out)
{
    return guard([&]() -> int32_t {
        need(out);
        *out = makeSignedData(
            SFennix::from(self), false, contentType, content, digest, detached, cert, nullptr, digestBits);
        return 1;
    });
}

// Forwards with the data content type; every other argument passes through in order.
int32_t MakeDataSignedDataRSA(SFennixObject* self,
                              const DataBlob* content,
                              int32_t digestBits,
                              const DataBlob* digest,
                              int32_t detached,
                              int32_t ignored,
                              FnxCertificate* cert,
                              FnxSignedData** out)
{
    return MakeSignedDataRSA(self, kDataType, content, digestBits, digest, detached, ignored, cert, out);
}

// Detached RSA signed data with no content or digest. The signer's digest size is set from the RSA
// key size of the certificate.
int32_t MakeSignedDataWithCertificatesRSA(SFennixObject* self, int32_t, FnxCertificate* cert, FnxSignedData** out)
{
    return guard([&]() -> int32_t {
        need(out);
        Ref<FnxSignedData> sd(
            makeSignedData(SFennix::from(self), false, kDataType, nullptr, nullptr, 1, cert, nullptr));
        int32_t bits = 0;
        uint8_t key[1200];
        FnxCertificate* rsa = rsaCertificateOf(cert);
        // Reads only the bit count. The 1200-byte buffer receives the key bytes, which are not
        // used further.
        check(rsa->ops->GetRSAPublicKey(rsa, key, &bits));
        Ref<FnxSigner> signer(lastSigner(sd.get()));
        // Same size rule as verifyAttributes: for example, 3072 bits gives 256 and 1024 bits gives
        // 160.
        check(signer->ops->SetRSADigestBits(signer.get(), bits, bits < 2048 ? 160 : 256));
        *out = sd.take();
        return 1;
    });
}

// Returns addSigner's 1. Failures inside it end in guard.
int32_t AddSigner(SFennixObject* self,
                  FnxSignedData* sd,
                  FnxPrivateKey* key,
                  FnxCertificate* cert,
                  const DataBlob* content,
                  const DataBlob* digest)
{
    return guard([&]() -> int32_t { return addSigner(SFennix::from(self), sd, key, cert, content, digest); });
}

// Adds a signer without content or digest of its own and then applies the key's hash parameters to
// it. When sd has embedded content, addSigner has already digested that content.
int32_t AddSignerWithKeyParameters(SFennixObject* self, FnxSignedData* sd, FnxPrivateKey* key, FnxCertificate* cert)
{
    return guard([&]() -> int32_t {
        need(key);
        // The key is checked first, so a null key stops the call before a signer is added.
        addSigner(SFennix::from(self), sd, key, cert, nullptr, nullptr);
        uint8_t sbox[64];
        check(key->ops->GetHashParameters(key, sbox));
        // addSigner appends its signer, so lastSigner returns the one just added.
        Ref<FnxSigner> signer(lastSigner(sd));
        check(signer->ops->SetHashParameters(signer.get(), sbox));
        return 1;
    });
}

// --- signing -------------------------------------------------------------------------------------------------

int32_t
SignSignedData(SFennixObject* self, FnxSignedData* sd, FnxPrivateKey* key, FnxCertificate* cert, FnxContentInfo** out)
{
    // National signing that returns a new content info.
    return guard([&]() -> int32_t { return signToContentInfo(SFennix::from(self), sd, key, cert, out, true); });
}

int32_t
SignSignedDataToBlob(SFennixObject* self, FnxSignedData* sd, FnxPrivateKey* key, FnxCertificate* cert, DataBlob* out)
{
    // National signing, encoded wrapped in a content info.
    return guard([&]() -> int32_t { return signToBlob(SFennix::from(self), sd, key, cert, out, true, false); });
}

int32_t
SignSignedDataToRawBlob(SFennixObject* self, FnxSignedData* sd, FnxPrivateKey* key, FnxCertificate* cert, DataBlob* out)
{
    // National signing, encoded as the bare signed data.
    return guard([&]() -> int32_t { return signToBlob(SFennix::from(self), sd, key, cert, out, true, true); });
}

int32_t SignSignedDataRSA(
    SFennixObject* self, FnxSignedData* sd, FnxPrivateKey* key, FnxCertificate* cert, FnxContentInfo** out)
{
    // RSA signing that returns a new content info.
    return guard([&]() -> int32_t { return signToContentInfo(SFennix::from(self), sd, key, cert, out, false); });
}

int32_t
SignSignedDataToBlobRSA(SFennixObject* self, FnxSignedData* sd, FnxPrivateKey* key, FnxCertificate* cert, DataBlob* out)
{
    // RSA signing, encoded wrapped in a content info.
    return guard([&]() -> int32_t { return signToBlob(SFennix::from(self), sd, key, cert, out, false, false); });
}

int32_t SignSignedDataToRawBlobRSA(
    SFennixObject* self, FnxSignedData* sd, FnxPrivateKey* key, FnxCertificate* cert, DataBlob* out)
{
    // RSA signing, encoded as the bare signed data.
    return guard([&]() -> int32_t { return signToBlob(SFennix::from(self), sd, key, cert, out, false, true); });
}

// Attaches a time-stamp token to the signer that matches cert. No matching signer, or any non-OK
// result from AddTimeStampToken, returns 0.
int32_t AddSignerTimeStamp(SFennixObject* self, FnxCertificate* cert, FnxSignedData* sd, const DataBlob* token)
{
    return guard([&]() -> int32_t {
        need(token);
        Ref<FnxSigner> signer(findSignerOf(SFennix::from(self), sd, cert));
        if (!signer) {
            return 0;
        }
        return signer->ops->AddTimeStampToken(signer.get(), token) == FNX_OK ? 1 : 0;
    });
}

int32_t AddSignerTimeStampEx(SFennixObject* self, FnxCertificate* cert, FnxSignedData* sd, const DataBlob* token)
{
    // Same as AddSignerTimeStamp, with the signer looked up by the certificate from
    // rsaCertificateOf.
    return guard([&]() -> int32_t { return AddSignerTimeStamp(self, rsaCertificateOf(cert), sd, token); });
}

// --- marks -----------------------------------------------------------------------------------------------------

int32_t SetLastSignerAttribute(SFennixObject* self, FnxSignedData* sd, int32_t value)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        // Acts on the last signer only, so call it right after adding or signing the signer to be
        // marked.
        Ref<FnxSigner> signer(lastSigner(sd));
        return signer->ops->SetMarkValue(signer.get(), value) == FNX_OK ? 1 : 0;
    });
}

int32_t MarkLastSigner(SFennixObject* self, FnxSignedData* sd)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        Ref<FnxSigner> signer(lastSigner(sd));
        // Sets the mark flag to 1. forUnmarked skips signers marked this way.
        return signer->ops->SetMark(signer.get(), 1) == FNX_OK ? 1 : 0;
    });
}

namespace {

// Visits every signer and skips the marked ones. Unmarked signers either get the mark value, or
// have their mark cleared and are completed. It returns 1 if at least one signer was unmarked.
// Example: 3 signers with 2 marked treats one and returns 1; all marked, or none at all, returns
// 0.
int32_t forUnmarked(FnxSignedData* sd, bool complete, int32_t value)
{
    need(sd);
    int32_t count = 0;
    check(sd->ops->GetSignerCount(sd, &count));
    int32_t treated = 0;
    for (int32_t i = 0; i < count; ++i) {
        Ref<FnxSigner> signer;
        check(sd->ops->GetSigner(sd, i, signer.out()));
        int32_t marked = 0;
        check(signer->ops->IsMarked(signer.get(), &marked));
        if (marked) {
            continue;
        }
        if (complete) {
            // In complete mode, each unmarked signer gets mark 0 set before Complete, in that
            // order.
            check(signer->ops->SetMark(signer.get(), 0));
            check(signer->ops->Complete(signer.get()));
        } else {
            check(signer->ops->SetMarkValue(signer.get(), value));
        }
        ++treated;
    }
    return treated > 0 ? 1 : 0;
}

} // namespace

// Gives value to every unmarked signer.
int32_t FindMarkedSigner(SFennixObject* self, FnxSignedData* sd, int32_t value)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        return forUnmarked(sd, false, value);
    });
}

// Completes every unmarked signer.
int32_t FindMarkedSignerEx(SFennixObject* self, FnxSignedData* sd)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        return forUnmarked(sd, true, 0);
    });
}

// --- reading ---------------------------------------------------------------------------------------------------

int32_t DecodeSignedData(SFennixObject* self,
                         int32_t bare,
                         const DataBlob* blob,
                         FnxSignedData** out,
                         int32_t* hasContent,
                         int32_t* signerCount)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        need(blob);
        // out is cleared at the start, so an early failure leaves it null instead of holding an
        // old pointer.
        if (out) {
            *out = nullptr;
        }
        // Decoded straight from the caller's bytes: the object keeps one copy of the content and nothing more.
        Ref<FnxSignedData> sd(create<FnxSignedData>(f, FNX_CLASS_SIGNED_DATA, FNX_IID_SIGNED_DATA));
        // bare 1 decodes bare signed data; 0 decodes signed data wrapped in a content info.
        check(bare ? sd->ops->Decode(sd.get(), blob) : sd->ops->DecodeContentInfo(sd.get(), blob));
        // hasContent and signerCount are optional. When out is null, the decoded object is
        // released and only these counts remain.
        if (hasContent) {
            check(sd->ops->HasContent(sd.get(), hasContent));
        }
        if (signerCount) {
            check(sd->ops->GetSignerCount(sd.get(), signerCount));
        }
        if (out) {
            *out = sd.take();
        }
        return 1;
    });
}

int32_t GetSignerIdentifier(SFennixObject* self, FnxSigner* signer, char* issuerText, uint8_t* serial)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        need(signer);
        std::string issuer;
        // The serial buffer starts zeroed, and all 20 bytes are copied out.
        uint8_t s[20] = {};
        if (!signerIdentifier(f, signer, issuer, s)) {
            return 0;
        }
        if (issuerText) {
            // The issuer text is written with a limit of 1025, so issuerText should have room for
            // that many bytes.
            putNarrowIdentity(issuer, issuerText, 1025);
        }
        if (serial) {
            std::memcpy(serial, s, 20);
        }
        return 1;
    });
}

int32_t
FindSigner(SFennixObject* self, FnxSignedData* sd, const char* issuerText, const uint8_t* serial, FnxSigner** out)
{
    return guard([&]() -> int32_t {
        need(issuerText);
        need(serial);
        need(out);
        *out = findSigner(SFennix::from(self), sd, issuerText, serial);
        // Returns 0 with *out null when no signer matches the issuer and serial.
        return *out ? 1 : 0;
    });
}

int32_t FindSignerByCertificate(SFennixObject* self, FnxSignedData* sd, FnxCertificate* cert, FnxSigner** out)
{
    return guard([&]() -> int32_t {
        need(out);
        *out = findSignerOf(SFennix::from(self), sd, cert);
        // Same as FindSigner, but the match is by certificate.
        return *out ? 1 : 0;
    });
}

int32_t GetSignerKeyType(
    SFennixObject* self, FnxSignedData* sd, const char* issuerText, const uint8_t* serial, int32_t* keyType)
{
    return guard([&]() -> int32_t {
        need(issuerText);
        need(serial);
        need(keyType);
        Ref<FnxSigner> signer(findSigner(SFennix::from(self), sd, issuerText, serial));
        if (!signer) {
            return 0;
        }
        // The signer is looked up by issuer and serial. Only an absent signer returns 0; a failing
        // GetKeyType is checked.
        check(signer->ops->GetKeyType(signer.get(), keyType));
        return 1;
    });
}

int32_t GetSignerInfo(SFennixObject* self,
                      FnxSignedData* sd,
                      int32_t index,
                      char* issuerText,
                      uint8_t* serial,
                      SYSTEMTIME* signingTime,
                      char* tsaIssuerText,
                      uint8_t* tsaSerial,
                      uint8_t* tokenSerial)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        need(sd);
        Ref<FnxSigner> signer;
        // index selects the signer directly; an index out of range is left to GetSigner's check.
        check(sd->ops->GetSigner(sd, index, signer.out()));
        std::string issuer;
        uint8_t s[20] = {};
        if (!signerIdentifier(f, signer.get(), issuer, s)) {
            return 0;
        }
        if (issuerText) {
            putNarrowIdentity(issuer, issuerText, 1025);
        }
        if (serial) {
            std::memcpy(serial, s, 20);
        }
        if (signingTime) {
            // A signer that carries no signing time gets an all-zero time: the time is unavailable.
            const int32_t rc = signer->ops->GetSigningTime(signer.get(), signingTime);
            // Only FNX_NOT_PRESENT yields the zero time; any other error is checked.
            if (rc == FNX_NOT_PRESENT) {
                std::memset(signingTime, 0, sizeof *signingTime);
            } else {
                check(rc);
            }
        }
        int32_t present = 0;
        check(signer->ops->HasTimeStampToken(signer.get(), &present));
        // Without a token, only tsaIssuerText is cleared; tsaSerial and tokenSerial are left
        // untouched.
        if (!present) {
            if (tsaIssuerText) {
                tsaIssuerText[0] = 0;
            }
            return 1;
        }
        // The token is fetched and decoded only when at least one TSA output is requested.
        if (tsaIssuerText || tsaSerial || tokenSerial) {
            Block token(f);
            check(signer->ops->GetTimeStampToken(signer.get(), &token));
            Ref<FnxSignedData> decoded;
            if (DecodeTimeStampToken(self, &token.blob(), decoded.out()) != 1) {
                return 0;
            }
            // The TSA signer is read only when both its issuer and serial buffers are given.
            // Example: only tsaIssuerText given leaves the issuer unread, and it is then set to
            // empty.
            const bool wantSigner = tsaIssuerText != nullptr && tsaSerial != nullptr;
            if (GetTimeStampTokenInfo(self,
                                      decoded.get(),
                                      wantSigner ? tsaIssuerText : nullptr,
                                      wantSigner ? tsaSerial : nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      tokenSerial,
                                      nullptr)
                != 1) {
                return 0;
            }
            if (!wantSigner && tsaIssuerText) {
                tsaIssuerText[0] = 0;
            }
        }
        return 1;
    });
}

namespace {

// Decodes signed data (`form` as DecodeSignedData takes it) and reads its first signer.
int32_t decodeSignedDataSigner(SFennixObject* self,
                               int32_t form,
                               const DataBlob* blob,
                               int32_t* detached,
                               char* issuerText,
                               uint8_t* serial,
                               SYSTEMTIME* signingTime,
                               char* tsaIssuerText,
                               uint8_t* tsaSerial,
                               uint8_t* tokenSerial,
                               FnxSignedData** out)
{
    return guard([&]() -> int32_t {
        // out is set only after decoding and reading signer 0 both succeed, so a failure leaves it
        // null.
        if (out) {
            *out = nullptr;
        }
        Ref<FnxSignedData> sd;
        int32_t embedded = 0;
        if (DecodeSignedData(self, form, blob, sd.out(), &embedded, nullptr) != 1) {
            return 0;
        }
        if (GetSignerInfo(self, sd.get(), 0, issuerText, serial, signingTime, tsaIssuerText, tsaSerial, tokenSerial)
            != 1) {
            return 0;
        }
        // detached is the inverse of whether the signed data carries embedded content.
        if (detached) {
            *detached = embedded ? 0 : 1;
        }
        if (out) {
            *out = sd.take();
        }
        return 1;
    });
}

} // namespace

int32_t DecodeSignedDataSigner(SFennixObject* self,
                               const DataBlob* blob,
                               int32_t* detached,
                               char* issuerText,
                               uint8_t* serial,
                               SYSTEMTIME* signingTime,
                               char* tsaIssuerText,
                               uint8_t* tsaSerial,
                               uint8_t* tokenSerial,
                               FnxSignedData** out)
{
    // Form 0 decodes signed data wrapped in a content info.
    return decodeSignedDataSigner(
        self, 0, blob, detached, issuerText, serial, signingTime, tsaIssuerText, tsaSerial, tokenSerial, out);
}

int32_t DecodeSignedDataSignerEx(SFennixObject* self,
                                 const DataBlob* blob,
                                 int32_t* detached,
                                 char* issuerText,
                                 uint8_t* serial,
                                 SYSTEMTIME* signingTime,
                                 char* tsaIssuerText,
                                 uint8_t* tsaSerial,
                                 uint8_t* tokenSerial,
                                 FnxSignedData** out)
{
    // Form 1 decodes bare signed data.
    return decodeSignedDataSigner(
        self, 1, blob, detached, issuerText, serial, signingTime, tsaIssuerText, tsaSerial, tokenSerial, out);
}

int32_t GetSignedDataContent(SFennixObject* self, FnxSignedData* sd, DataBlob* out)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        need(sd);
        need(out);
        Block content(f);
        // Any non-OK result, such as on detached signed data, returns 0 instead of failing.
        if (sd->ops->GetContent(sd, &content) != FNX_OK) {
            return 0;
        }
        *out = content.take();
        return 1;
    });
}

int32_t GetSignerTimeStampToken(
    SFennixObject* self, const char* issuerText, const uint8_t* serial, FnxSignedData* sd, DataBlob* out)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        need(issuerText);
        need(serial);
        need(out);
        Ref<FnxSigner> signer(findSigner(f, sd, issuerText, serial));
        if (!signer) {
            return 0;
        }
        Block token(f);
        // A signer without a token returns 0. A signer that is not found returns 0 as well.
        if (signer->ops->GetTimeStampToken(signer.get(), &token) != FNX_OK) {
            return 0;
        }
        *out = token.take();
        return 1;
    });
}

int32_t GetSignerMessageDigestDSTU(SFennixObject* self, FnxCertificate* cert, FnxSignedData* sd, uint8_t* digest)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        need(digest);
        Ref<FnxParameters> params;
        uint8_t key[76];
        // The hash parameters come from the certificate's key, before the signer lookup, so a
        // certificate problem fails before any signer is searched.
        check(certificate(cert)->ops->GetDSTUPublicKey(cert, key, nullptr, params.out()));
        uint8_t sbox[64];
        check(params->ops->GetValues(params.get(), nullptr, nullptr, sbox, nullptr));
        Ref<FnxSigner> signer(findSignerOf(f, sd, cert));
        if (!signer) {
            return 0;
        }
        uint8_t value[64];
        int32_t length = 0;
        const int32_t rc = signer->ops->GetMessageDigest(signer.get(), value, &length);
        // A stored digest must be exactly 32 bytes, and only those are copied. Any other length
        // returns 0.
        if (rc == FNX_OK) {
            if (length != 32) {
                return 0;
            }
            std::memcpy(digest, value, 32);
            return 1;
        }
        // Only an absent digest falls through to computing one; any other error returns 0.
        if (rc != FNX_NOT_PRESENT) {
            return 0;
        }
        Block input(f);
        check(signer->ops->GetDigestInput(signer.get(), &input));
        CSPObject* csp = f.csp();
        need(csp);
        // The GOST 34311 hash runs over the signer's digest input, with the certificate's hash
        // parameters and f.startHash(), and writes into digest; any CSP result other than CSP_OK
        // returns 0.
        return csp->ops->GOST34311Hash(
                   csp, input.blob().data, static_cast<uint32_t>(input.blob().length), sbox, f.startHash(), digest)
                       == CSP_OK
                   ? 1
                   : 0;
    });
}

int32_t
GetSignerMessageDigestRSA(SFennixObject* self, FnxCertificate* cert, FnxSignedData* sd, int32_t* bits, uint8_t* digest)
{
    return guard([&]() -> int32_t {
        need(digest);
        // The signer is looked up by the RSA form of the certificate.
        Ref<FnxSigner> signer(findSignerOf(SFennix::from(self), sd, rsaCertificateOf(certificate(cert))));
        if (!signer) {
            return 0;
        }
        uint8_t value[64];
        int32_t length = 0;
        if (signer->ops->GetMessageDigest(signer.get(), value, &length) != FNX_OK) {
            return 0;
        }
        // Copies exactly the stored length, so digest must have room for it; the source buffer is
        // 64 bytes.
        std::memcpy(digest, value, static_cast<size_t>(length));
        // bits is derived from the byte length: 32 bytes gives 256, and 20 bytes gives 160.
        if (bits) {
            *bits = length * 8;
        }
        return 1;
    });
}

// --- verification ----------------------------------------------------------------------------------------------

int32_t VerifySignedDataDSTU(SFennixObject* self,
                             FnxSignedData* sd,
                             const DataBlob* detachedContent,
                             FnxCertificate* cert,
                             const DataBlob* digest)
{
    // DSTU verification of content, detached content or a digest.
    return guard([&]() -> int32_t { return verify(SFennix::from(self), sd, detachedContent, cert, digest, true); });
}

int32_t VerifySignedDataRSA(SFennixObject* self,
                            FnxSignedData* sd,
                            const DataBlob* detachedContent,
                            FnxCertificate* cert,
                            const DataBlob* digest)
{
    // RSA verification of content, detached content or a digest.
    return guard([&]() -> int32_t { return verify(SFennix::from(self), sd, detachedContent, cert, digest, false); });
}

int32_t VerifySignedDataDSTUHash(SFennixObject* self, FnxSignedData* sd, FnxCertificate* cert)
{
    // Checks DSTU attributes and sets the hash parameters.
    return guard([&]() -> int32_t { return verifyAttributes(SFennix::from(self), sd, cert, true); });
}

int32_t VerifySignedDataRSAHash(SFennixObject* self, FnxSignedData* sd, FnxCertificate* cert)
{
    // Checks RSA attributes and sets the digest bits.
    return guard([&]() -> int32_t { return verifyAttributes(SFennix::from(self), sd, cert, false); });
}

// --- further attributes ------------------------------------------------------------------------------------------
// Value forms: 1 the attribute value's own encoding, 2 a text (a UTF-8 string value), 3 a 32-bit integer.

namespace {

// Unlike findSignerOf, an absent signer ends in fail() instead of a null result.
FnxSigner* signerOfCert(SFennix& f, FnxSignedData* sd, FnxCertificate* cert)
{
    FnxSigner* signer = findSignerOf(f, sd, cert);
    if (signer == nullptr) {
        fail();
    }
    return signer;
}

// Reads an attribute only when exactly one instance is present. Example: a count of 0 or of 2
// returns 0 and leaves value empty.
int32_t getValue(SFennix& f, FnxSignedData* sd, FnxCertificate* cert, int32_t attribute, Block& value)
{
    Ref<FnxSigner> signer(signerOfCert(f, sd, cert));
    int32_t count = 0;
    check(signer->ops->GetAttributeCount(signer.get(), attribute, &count));
    if (count != 1) {
        return 0;
    }
    check(signer->ops->GetAttribute(signer.get(), attribute, &value));
    return 1;
}

int32_t addValue(SFennix& f, FnxSignedData* sd, FnxCertificate* cert, int32_t attribute, const DataBlob* value)
{
    Ref<FnxSigner> signer(signerOfCert(f, sd, cert));
    // Any non-OK result from AddAttribute returns 0.
    return signer->ops->AddAttribute(signer.get(), attribute, value) == FNX_OK ? 1 : 0;
}

// A DER element of one primitive universal type.
std::vector<uint8_t> element(uint8_t tag, const std::vector<uint8_t>& content)
{
    // The tag is the single first byte.
    std::vector<uint8_t> out{tag};
    const size_t n = content.size();
    // The length uses short form below 128, one following byte below 256, and two bytes otherwise.
    // Example: 200 bytes gives 0x81 0xC8, and 300 bytes gives 0x82 0x01 0x2C. Callers keep content
    // within 0xFFFF bytes.
    if (n < 128) {
        out.push_back(static_cast<uint8_t>(n));
    } else if (n < 256) {
        out.insert(out.end(), {0x81, static_cast<uint8_t>(n)});
    } else {
        out.insert(out.end(), {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

} // namespace

// Returns the single attribute value in its own encoding (value form 1).
int32_t
GetSignerAttribute(SFennixObject* self, FnxSignedData* sd, FnxCertificate* cert, int32_t attribute, DataBlob* value)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        need(value);
        Block v(f);
        if (!getValue(f, sd, cert, attribute, v)) {
            return 0;
        }
        *value = v.take();
        return 1;
    });
}

int32_t AddSignerAttribute(
    SFennixObject* self, FnxSignedData* sd, FnxCertificate* cert, int32_t attribute, const DataBlob* value)
{
    // Value form 1: the caller supplies the encoded value.
    return guard([&]() -> int32_t { return addValue(SFennix::from(self), sd, cert, attribute, value); });
}

int32_t
GetSignerAttributeEx(SFennixObject* self, FnxSignedData* sd, FnxCertificate* cert, int32_t attribute, char* text)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        need(text);
        Block v(f);
        if (!getValue(f, sd, cert, attribute, v)) {
            return 0;
        }
        const DataBlob& b = v.blob();
        // Only a UTF-8 string (tag 0x0C) with a short-form length equal to the rest of the value
        // is read. Values of 128 bytes or more, which AddSignerAttributeEx encodes in long form,
        // return 0.
        if (b.length < 2 || b.data[0] != 0x0C || b.data[1] >= 0x80 || b.data[1] + 2 != b.length) {
            return 0;
        }
        // UTF-8 to the narrow text through UTF-16.
        std::u16string wide;
        for (int32_t i = 2; i < b.length;) {
            uint32_t c = b.data[i++];
            // The lead byte decides how many continuation bytes follow, and its payload bits are
            // masked to match.
            int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
            c &= extra == 3 ? 0x07u : extra == 2 ? 0x0Fu : extra == 1 ? 0x1Fu : 0x7Fu;
            // Each continuation byte adds 6 bits. A truncated sequence ends at the value's end.
            // Example: 0xD0 0x90 gives 0x10, then (0x10<<6)|0x10 = 0x410.
            for (; extra > 0 && i < b.length; --extra) {
                c = (c << 6) | (b.data[i++] & 0x3Fu);
            }
            // Code points above 0xFFFF do not fit one UTF-16 unit and become '?'.
            wide.push_back(c > 0xFFFF ? u'?' : static_cast<char16_t>(c));
        }
        // The result is converted back to narrow text and written with a limit of 1025.
        putNarrowIdentity(toNarrow(f, wide), text, 1025);
        return 1;
    });
}

int32_t
AddSignerAttributeEx(SFennixObject* self, FnxSignedData* sd, FnxCertificate* cert, int32_t attribute, const char* text)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        // Each UTF-16 unit is encoded on its own as 1, 2 or 3 bytes. Example: 0x410 becomes 0xD0
        // 0x90, which GetSignerAttributeEx decodes back.
        const std::u16string wide = toWide(f, text);
        std::vector<uint8_t> utf8;
        for (char16_t c : wide) {
            if (c < 0x80) {
                utf8.push_back(static_cast<uint8_t>(c));
            } else if (c < 0x800) {
                utf8.insert(utf8.end(),
                            {static_cast<uint8_t>(0xC0 | (c >> 6)), static_cast<uint8_t>(0x80 | (c & 0x3F))});
            } else {
                utf8.insert(utf8.end(),
                            {static_cast<uint8_t>(0xE0 | (c >> 12)),
                             static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)),
                             static_cast<uint8_t>(0x80 | (c & 0x3F))});
            }
        }
        // The cap keeps the length within the two-byte form that element writes.
        if (utf8.size() > 0xFFFF) {
            return 0;
        }
        // The attribute is stored as an encoded UTF-8 string (value form 2).
        std::vector<uint8_t> der = element(0x0C, utf8);
        const DataBlob value{static_cast<int32_t>(der.size()), der.data()};
        return addValue(f, sd, cert, attribute, &value);
    });
}

int32_t
GetSignerAttribute3(SFennixObject* self, FnxSignedData* sd, FnxCertificate* cert, int32_t attribute, int32_t* value)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        need(value);
        Block v(f);
        if (!getValue(f, sd, cert, attribute, v)) {
            return 0;
        }
        const DataBlob& b = v.blob();
        // Only an INTEGER (tag 0x02) with 1 to 4 content bytes and a matching short length is
        // accepted.
        if (b.length < 3 || b.length > 6 || b.data[0] != 0x02 || b.data[1] + 2 != b.length) {
            return 0;
        }
        // The result starts at -1 when the top bit is set, which sign-extends it. Example: 0x02
        // 0x01 0xFF gives -1*256+255 = -1, and 0x02 0x02 0x00 0x80 gives 128.
        int64_t n = (b.data[2] & 0x80) ? -1 : 0;
        for (int32_t i = 2; i < b.length; ++i) {
            n = n * 256 + b.data[i];
        }
        if (n < INT32_MIN || n > INT32_MAX) {
            return 0;
        }
        *value = static_cast<int32_t>(n);
        return 1;
    });
}

int32_t
AddSignerAttribute3(SFennixObject* self, FnxSignedData* sd, FnxCertificate* cert, int32_t attribute, int32_t value)
{
    return guard([&]() -> int32_t {
        std::vector<uint8_t> content;
        // The value is written as four big-endian bytes of its two's-complement form.
        for (int shift = 24; shift >= 0; shift -= 8) {
            content.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> shift));
        }
        // Leading 0x00 or 0xFF bytes are dropped while the next byte keeps the sign. Example: 128
        // becomes 0x00 0x80, -1 becomes 0xFF, and 5 becomes 0x05.
        while (content.size() > 1
               && ((content[0] == 0 && !(content[1] & 0x80)) || (content[0] == 0xFF && (content[1] & 0x80)))) {
            content.erase(content.begin());
        }
        // The integer is stored encoded (value form 3), with 1 to 4 content bytes, which
        // GetSignerAttribute3 accepts.
        std::vector<uint8_t> der = element(0x02, content);
        const DataBlob v{static_cast<int32_t>(der.size()), der.data()};
        return addValue(SFennix::from(self), sd, cert, attribute, &v);
    });
}

} // namespace nostrel::sfennix
