// The signer object behind its C table.
#include "CmsObjectTypes.h"
#include "CmsObjects.h"
#include "Cp1251.h"
#include "DstuParameters.h"
#include "ObjectFrame.h"
#include "Objects.h"
#include "RecordValues.h"

#include <algorithm>
#include <cstring>

namespace fennix {

namespace {
namespace signerslots {

// --- signer --------------------------------------------------------------------------------------------------

SignerInfo& sg(FnxSigner* p)
{
    // Every slot below goes through this, so all of them read and write the one SignerInfo reached
    // through the object's signer pointer.
    return *object<SignerObject>(p).signer;
}

FNX_FRAME_SLOTS(SignerObject)

int32_t Encode(FnxSigner* p, DataBlob* out)
{
    return guard([&] { return copyToBlock(sg(p).encode(), out); });
}

int32_t Decode(FnxSigner* p, const DataBlob* in)
{
    return guard([&] {
        // The input is parsed in BER mode, not the strict DER used for attribute values, and the
        // decoded record replaces the previous one wholesale by assignment.
        sg(p) = SignerInfo::decode(der::parseSingle(blobView(in), der::Mode::Ber));
        return FNX_OK;
    });
}

// Kind 2 (key identifier) gives the issuer and serial of the signer's only signing-certificate entry.
int32_t
GetIdentifier(FnxSigner* p, int32_t* kind, uint16_t* issuer, int32_t* length, uint8_t serial[20], uint8_t keyId[32])
{
    return guard([&] {
        // When kind is not null it is written in every case. For kinds other than 2 the stored
        // issuer and serial are used unchanged.
        const SignerInfo& s = sg(p);
        if (kind) {
            *kind = s.sidKind;
        }
        Bytes issuerEncoded = s.issuerEncoded;
        Bytes serialBytes = s.serial;
        if (s.sidKind == 2) {
            if (keyId) {
                // Zero-filled first, so a 20-byte identifier leaves the last 12 bytes zero;
                // identifiers longer than 32 bytes are cut to 32.
                std::memset(keyId, 0, 32);
                if (!s.subjectKeyId.empty()) {
                    std::memcpy(keyId, s.subjectKeyId.data(), std::min<size_t>(32, s.subjectKeyId.size()));
                }
            }
            // Without signed attributes there is no signing-certificate attribute, so this is
            // treated the same as an absent one.
            const auto entries = s.hasSignedAttributes ? s.signingCertificates() : std::nullopt;
            // Zero entries or several entries give FNX_NOT_PRESENT. By then kind and keyId have
            // already been written.
            if (!entries || entries->size() != 1 || entries->front().issuerEncoded.empty()) {
                return FNX_NOT_PRESENT;
            }
            issuerEncoded = entries->front().issuerEncoded;
            serialBytes = entries->front().serial;
        }
        if (issuer) {
            // The issuer is held encoded. It is reparsed as DER and rendered as text, and copyWide
            // then fills the caller's buffer and length.
            const Name name = Name::decode(der::parseSingle(issuerEncoded, der::Mode::Der));
            const int32_t rc = copyWide(name.text(), issuer, length);
            if (rc != FNX_OK) {
                return rc;
            }
        }
        if (serial) {
            // serialToRecord gives a fixed 20-byte record, which is copied whole.
            const auto s20 = serialToRecord(serialBytes);
            std::memcpy(serial, s20.data(), 20);
        }
        return FNX_OK;
    });
}

int32_t InitDSTU(FnxSigner* p, FnxCertificate* cert, const char* contentType)
{
    return guard([&] {
        need(contentType);
        // This replaces any earlier state of the signer; no value is passed for the two optional
        // arguments.
        sg(p) = cms::makeSignerDstu(certModel(cert), contentType, std::nullopt, std::nullopt);
        return FNX_OK;
    });
}

int32_t InitRSA(FnxSigner* p, FnxCertificate* cert, const char* contentType)
{
    return guard([&] {
        need(contentType);
        sg(p) = cms::makeSignerRsa(certModel(cert), contentType, std::nullopt, std::nullopt);
        return FNX_OK;
    });
}

int32_t SetMessageDigest(FnxSigner* p, const uint8_t* digest, int32_t length)
{
    return guard([&] {
        need(digest);
        // The 1 to 64 byte range matches the fixed 64-byte buffer of GetMessageDigest. For
        // example, 32 bytes is accepted, while 0 or 65 gives FNX_E_ARGUMENT.
        if (length < 1 || length > 64) {
            return FNX_E_ARGUMENT;
        }
        // The digest is stored as an OCTET STRING, the value of the message-digest signed
        // attribute.
        sg(p).setSigned(cmsoid::kMessageDigest, der::octetString(ByteView(digest, static_cast<size_t>(length))));
        return FNX_OK;
    });
}

int32_t ComputeMessageDigest(FnxSigner* p, const DataBlob* content)
{
    return guard([&] {
        SignerInfo& s = sg(p);
        const ByteView data = blobView(content);
        // shaBitsOfDigest is nonzero only for a SHA digest OID; zero falls through to the GOST
        // 34.311 check.
        const uint32_t bits = shaBitsOfDigest(s.digestAlgorithm.oid);
        Bytes digest;
        if (bits != 0) {
            digest = crypto::sha(data, bits);
        } else if (s.digestAlgorithm.oid == oids::kGost34311) {
            // Uses the table set by SetHashParameters, or passes nullptr to gostHash when none was
            // set.
            const auto h = crypto::gostHash(data, s.hashSbox ? s.hashSbox->data() : nullptr);
            digest.assign(h.begin(), h.end());
        } else {
            // Any other digest algorithm leaves the signed attributes untouched.
            return FNX_E_UNSUPPORTED;
        }
        s.setSigned(cmsoid::kMessageDigest, der::octetString(digest));
        return FNX_OK;
    });
}

int32_t GetMessageDigest(FnxSigner* p, uint8_t digest[64], int32_t* length)
{
    return guard([&] {
        need(digest);
        need(length);
        const auto md = sg(p).messageDigest();
        if (!md) {
            return FNX_NOT_PRESENT;
        }
        // Checked even though SetMessageDigest caps input at 64 bytes, because a decoded signer
        // can carry a longer value.
        if (md->size() > 64) {
            return FNX_E_BUFFER;
        }
        std::memcpy(digest, md->data(), md->size());
        *length = static_cast<int32_t>(md->size());
        return FNX_OK;
    });
}

int32_t SetHashParameters(FnxSigner* p, const uint8_t sbox[64])
{
    return guard([&] {
        need(sbox);
        // The 64 bytes are copied into the record, so the caller's buffer need not outlive the
        // call; ComputeMessageDigest reads the copy later.
        std::array<uint8_t, 64> box{};
        std::memcpy(box.data(), sbox, 64);
        sg(p).hashSbox = box;
        return FNX_OK;
    });
}

int32_t SetRSADigestBits(FnxSigner* p, int32_t modulusBits, int32_t hashBits)
{
    return guard([&] {
        // hashBits is valid only when shaDigestOid knows a digest of that size; modulusBits is
        // stored without any check.
        if (shaDigestOid(static_cast<uint32_t>(hashBits)) == nullptr) {
            return FNX_E_ARGUMENT;
        }
        SignerInfo& s = sg(p);
        s.rsaModulusBits = modulusBits;
        s.rsaDigestBits = hashBits;
        return FNX_OK;
    });
}

int32_t SetSigningTime(FnxSigner* p, const SYSTEMTIME* time)
{
    return guard([&] {
        // The SYSTEMTIME record is converted to a time value and encoded with der::x509Time as the
        // signing-time attribute value.
        sg(p).setSigned(cmsoid::kSigningTime, der::x509Time(timeFromRecord(time)));
        return FNX_OK;
    });
}

int32_t GetSigningTime(FnxSigner* p, SYSTEMTIME* time)
{
    return guard([&] {
        const auto t = sg(p).signingTime();
        if (!t) {
            return FNX_NOT_PRESENT;
        }
        timeToRecord(*t, time, true);
        return FNX_OK;
    });
}

int32_t SignDSTU(FnxSigner* p, FnxPrivateKey* key)
{
    return guard([&] {
        SignerInfo& s = sg(p);
        const PrivateKeyModel& k = privateKeyModel(key);
        // A private key without a DSTU signing part gives FNX_NOT_PRESENT and leaves the signer
        // unchanged.
        if (!k.signing) {
            return FNX_NOT_PRESENT;
        }
        // Hashes the bytes from signedAttributesForSignature with the sbox carried by the key,
        // then signs that hash.
        const auto hash = crypto::gostHash(s.signedAttributesForSignature(), k.signing->sbox.data());
        s.signatureAlgorithm = AlgorithmIdentifier{oids::kDstu4145Le, {}};
        s.signature = crypto::dstuSign(*k.signing, hash);
        return FNX_OK;
    });
}

int32_t SignRSA(FnxSigner* p, FnxPrivateKey* key)
{
    return guard([&] {
        SignerInfo& s = sg(p);
        const PrivateKeyModel& k = privateKeyModel(key);
        if (!k.rsa) {
            return FNX_NOT_PRESENT;
        }
        const uint32_t bits = shaBitsOfDigest(s.digestAlgorithm.oid);
        // The digest algorithm fixed at init must be a SHA one; otherwise the signer's state, not
        // an argument, is wrong.
        if (bits == 0) {
            return FNX_E_STATE;
        }
        const Bytes hash = crypto::sha(s.signedAttributesForSignature(), bits);
        // The signature algorithm is plain RSA with NULL parameters, and the digest size is passed
        // to rsaSign separately.
        s.signatureAlgorithm = AlgorithmIdentifier{oids::kRsa, der::null()};
        s.signature = crypto::rsaSign(*k.rsa, hash, bits);
        return FNX_OK;
    });
}

std::optional<ByteView> optionalBlob(const DataBlob* b)
{
    // A null blob becomes nullopt, so the verify helpers can tell an argument not given from an
    // empty blob.
    if (b == nullptr) {
        return std::nullopt;
    }
    return blobView(b);
}

int32_t VerifyDSTU(FnxSigner* p, FnxCertificate* cert, const DataBlob* content, const DataBlob* digest)
{
    // Content and digest may each be null and are passed on as absent.
    return guard([&] { return cms::verifyDstu(sg(p), certModel(cert), optionalBlob(content), optionalBlob(digest)); });
}

int32_t VerifyRSA(FnxSigner* p, FnxCertificate* cert, const DataBlob* content, const DataBlob* digest)
{
    return guard([&] { return cms::verifyRsa(sg(p), certModel(cert), optionalBlob(content), optionalBlob(digest)); });
}

int32_t VerifyDSTUAttributes(FnxSigner* p, FnxCertificate* cert)
{
    return guard([&] { return cms::verifyDstuAttributes(sg(p), certModel(cert)); });
}

int32_t VerifyRSAAttributes(FnxSigner* p, FnxCertificate* cert)
{
    return guard([&] { return cms::verifyRsaAttributes(sg(p), certModel(cert)); });
}

int32_t AddTimeStampToken(FnxSigner* p, const DataBlob* token)
{
    return guard([&] {
        const ByteView v = blobView(token);
        // Only a ContentInfo of signed data is a token.
        const ContentInfo ci = ContentInfo::decode(v);
        if (ci.contentType != cmsoid::kSignedData) {
            return FNX_E_FORMAT;
        }
        // The whole token encoding is stored as the content-timestamp value, not only its
        // signed-data content.
        sg(p).setSigned(cmsoid::kContentTimeStamp, Bytes(v.begin(), v.end()));
        return FNX_OK;
    });
}

int32_t HasTimeStampToken(FnxSigner* p, int32_t* present)
{
    return guard([&] {
        need(present);
        *present = sg(p).timeStampToken() ? 1 : 0;
        return FNX_OK;
    });
}

int32_t GetTimeStampToken(FnxSigner* p, DataBlob* token)
{
    return guard([&] {
        const auto t = sg(p).timeStampToken();
        return copyPresent(t, token);
    });
}

int32_t GetKeyType(FnxSigner* p, int32_t* keyType)
{
    return guard([&] {
        need(keyType);
        *keyType = sg(p).keyType();
        return FNX_OK;
    });
}

const char* attributeOid(int32_t attribute)
{
    // Maps the public attribute codes to five OIDs. Any other code fails with FNX_E_UNSUPPORTED,
    // so no slot goes on with an unknown attribute.
    switch (attribute) {
    case FNX_ATTR_CONTENT_TYPE:
        return cmsoid::kContentType;
    case FNX_ATTR_MESSAGE_DIGEST:
        return cmsoid::kMessageDigest;
    case FNX_ATTR_SIGNING_TIME:
        return cmsoid::kSigningTime;
    case FNX_ATTR_SIGNING_CERTIFICATE:
        return cmsoid::kSigningCertificateV2;
    case FNX_ATTR_CONTENT_TIME_STAMP:
        return cmsoid::kContentTimeStamp;
    default:
        failWith(FNX_E_UNSUPPORTED);
    }
}

int32_t GetAttributeCount(FnxSigner* p, int32_t attribute, int32_t* count)
{
    return guard([&] {
        need(count);
        *count = sg(p).countSigned(attributeOid(attribute));
        return FNX_OK;
    });
}

int32_t GetAttribute(FnxSigner* p, int32_t attribute, DataBlob* value)
{
    return guard([&] {
        const CmsAttribute* a = sg(p).findSigned(attributeOid(attribute));
        // Only the first value of the first matching attribute is returned, and an attribute with
        // no values counts as absent.
        if (!a || a->values.empty()) {
            return FNX_NOT_PRESENT;
        }
        return copyToBlock(a->values.front(), value);
    });
}

int32_t AddAttribute(FnxSigner* p, int32_t attribute, const DataBlob* value)
{
    return guard([&] {
        const ByteView v = blobView(value);
        // If this parse fails, the call stops before addSigned, so a bad value leaves the
        // attributes unchanged.
        der::parseSingle(v, der::Mode::Der); // a value is one DER element
        sg(p).addSigned(CmsAttribute{attributeOid(attribute), {Bytes(v.begin(), v.end())}});
        return FNX_OK;
    });
}

int32_t SetMarkValue(FnxSigner* p, int32_t value)
{
    return guard([&] {
        sg(p).markValue = value;
        return FNX_OK;
    });
}

int32_t SetMark(FnxSigner* p, int32_t mark)
{
    return guard([&] {
        // Any nonzero mark counts as set, and IsMarked reports it back as exactly 1 or 0.
        sg(p).marked = mark != 0;
        return FNX_OK;
    });
}

int32_t IsMarked(FnxSigner* p, int32_t* marked)
{
    return guard([&] {
        need(marked);
        *marked = sg(p).marked ? 1 : 0;
        return FNX_OK;
    });
}

int32_t Complete(FnxSigner* p)
{
    return guard([&] {
        // Only resolves the handle, so a bad handle still fails; the signer is not changed.
        sg(p);
        return FNX_OK;
    });
}

int32_t GetDigestInput(FnxSigner* p, DataBlob* out)
{
    // These are the same bytes that SignDSTU and SignRSA hash before signing.
    return guard([&] { return copyToBlock(sg(p).signedAttributesForSignature(), out); });
}

int32_t GetAttributeForm(FnxSigner* p, int32_t* form)
{
    return guard([&] {
        need(form);
        *form = sg(p).hasSignedAttributes ? 1 : 2;
        return FNX_OK;
    });
}

} // namespace signerslots

} // namespace

FNX_DEFINE_OPS(SignerObject, FNX_SIGNER_OPS, signerslots);

} // namespace fennix
