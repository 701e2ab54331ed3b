// The building slots of the certificate object: a draft filled field by field and signed.
#include "CertificateDraft.h"
#include "Crl.h"
#include "Objects.h"
#include "StatusSupport.h"

#include "ext/FennixCms.h"

namespace fennix {

namespace {

// Returns the pending draft, creating it on first use from the current certificate's fields when
// there is one, else empty. Every setter writes into this one draft until Sign replaces the
// certificate and drops it.
CertificateDraft& draftOf(FnxCertificate* self)
{
    CertificateObject& o = *CertificateObject::from(self);
    if (!o.draft) {
        o.draft = std::make_unique<CertificateDraft>(o.cert ? CertificateDraft::from(*o.cert) : CertificateDraft{});
    }
    return *o.draft;
}

} // namespace

namespace certificatebuilding {

int32_t SetSerial(FnxCertificate* self, const uint8_t serial[20])
{
    return guard([&] {
        need(serial);
        draftOf(self).serial = serialInteger(serial);
        return FNX_OK;
    });
}

int32_t SetSubjectName(FnxCertificate* self, const uint16_t* name)
{
    return guard([&] {
        const std::u16string text = status::wideArg(name);
        // An empty name gives an argument error and leaves the draft untouched.
        if (text.empty()) {
            return FNX_E_ARGUMENT;
        }
        draftOf(self).subject = Name::fromText(text).encoded();
        return FNX_OK;
    });
}

int32_t SetValidity(FnxCertificate* self, const SYSTEMTIME* notBefore, const SYSTEMTIME* notAfter)
{
    return guard([&] {
        der::Time from = timeFromRecord(notBefore);
        der::Time to = timeFromRecord(notAfter);
        // Milliseconds are zeroed, so the draft keeps whole seconds only.
        from.millisecond = 0;
        to.millisecond = 0;
        CertificateDraft& d = draftOf(self);
        d.notBefore = from;
        d.notAfter = to;
        d.hasValidity = true;
        return FNX_OK;
    });
}

int32_t TakeRequest(FnxCertificate* self, const DataBlob* request, int32_t parts, int32_t* keyType)
{
    return guard([&] {
        const RequestParts r = readRequestParts(blobView(request));
        // Bits of parts: 8 checks the request's signature and returns its status on failure before
        // the draft is touched; 1 copies the key and key id; 2 copies the subject; 4 copies each
        // requested extension, replacing any with the same identifier.
        if ((parts & 8) != 0) {
            const int32_t verified = r.verifySignature();
            if (verified != FNX_OK) {
                return verified;
            }
        }
        CertificateDraft& d = draftOf(self);
        if ((parts & 1) != 0) {
            d.publicKeyInfo = r.publicKeyInfo;
            d.requestKeyId = r.keyId;
        }
        if ((parts & 2) != 0) {
            d.subject = r.subject;
        }
        if ((parts & 4) != 0) {
            for (const Extension& e : r.extensions) {
                d.setExtension(e);
            }
        }
        // The key type is read through a separate draft holding only the request key, so it is
        // reported whether or not bit 1 copied the key.
        if (keyType) {
            CertificateDraft key;
            key.publicKeyInfo = r.publicKeyInfo;
            *keyType = key.keyType();
        }
        return FNX_OK;
    });
}

int32_t SetExtension(FnxCertificate* self, const char* oid, int32_t critical, void* value)
{
    return guard([&] {
        need(oid);
        // The encoded result is unused; the identifier only passes through the encoder before the
        // draft changes.
        der::encodeOidContent(oid);
        CertificateDraft& d = draftOf(self);
        // A null value removes the extension with that identifier instead of setting one.
        if (value == nullptr) {
            d.removeExtension(oid);
            return FNX_OK;
        }
        auto* ev = static_cast<FnxExtensionValue*>(value);
        DataBlob encoded{0, nullptr};
        // The value object encodes itself into a buffer that is copied, then released with
        // freeBlock before storing.
        const int32_t rc = ev->ops->Encode(ev, &encoded);
        if (rc != FNX_OK) {
            return rc;
        }
        Bytes bytes(encoded.data, encoded.data + encoded.length);
        freeBlock(&encoded);
        d.setExtension({oid, critical != 0, std::move(bytes)});
        return FNX_OK;
    });
}

int32_t CopyExtension(FnxCertificate* self, FnxCertificate* from, const char* oid)
{
    return guard([&] {
        need(oid);
        const Extension* ext = certModel(from).findExtension(oid);
        if (ext == nullptr) {
            // An extension absent from the source certificate gives FNX_NOT_PRESENT, and no draft
            // is created for self.
            return FNX_NOT_PRESENT;
        }
        draftOf(self).setExtension(*ext);
        return FNX_OK;
    });
}

int32_t SetSubjectKeyId(FnxCertificate* self, const uint8_t* id, int32_t length)
{
    return guard([&] {
        CertificateDraft& d = draftOf(self);
        Bytes value;
        // Without given bytes the identifier comes from the draft: the request's key id when one
        // was taken, else a hash of the public key. Given bytes must number 1 to 32.
        if (id == nullptr) {
            value = d.keyIdentifier();
        } else {
            if (length < 1 || length > 32) {
                return FNX_E_ARGUMENT;
            }
            value.assign(id, id + length);
        }
        d.setExtension({oids::kSubjectKeyId, false, der::octetString(value)});
        return FNX_OK;
    });
}

int32_t SetIssuer(FnxCertificate* self, FnxCertificate* issuer)
{
    return guard([&] {
        CertificateDraft& d = draftOf(self);
        std::optional<Bytes> keyId;
        // A null issuer makes the certificate self-issued: the issuer becomes the draft's subject,
        // which must already be set, and the authority key id comes from the draft's own subject
        // key id if present.
        if (issuer == nullptr) {
            if (d.subject.empty()) {
                return FNX_E_STATE;
            }
            d.issuer = d.subject;
            if (const Extension* ski = d.findExtension(oids::kSubjectKeyId)) {
                keyId = der::readOctetString(extensionValue(*ski));
            }
        } else {
            const X509Certificate& c = certModel(issuer);
            d.issuer = c.subject().encoded();
            keyId = c.subjectKeyId();
        }
        // Without a key id, any earlier authority key id is removed so it cannot describe a
        // previous issuer.
        if (keyId) {
            d.setExtension({oids::kAuthorityKeyId, false, encodeAuthorityKeyId(*keyId)});
        } else {
            d.removeExtension(oids::kAuthorityKeyId);
        }
        return FNX_OK;
    });
}

int32_t Sign(FnxCertificate* self, FnxPrivateKey* key, int32_t keyType)
{
    return guard([&] {
        CertificateObject& o = *CertificateObject::from(self);
        CertificateDraft& d = draftOf(self);
        const status::KeyHolder k(key);
        const AlgorithmIdentifier alg = status::signatureAlgorithmFor(*k, keyType);
        // encodeToBeSigned fails when the serial, names, validity or key are missing, so all of
        // them must be set before signing.
        const Bytes tbs = d.encodeToBeSigned(alg);
        const Bytes signature = status::signWith(*k, keyType, tbs);
        const Bytes whole = der::sequence({tbs, encodeAlgorithm(alg), der::bitString(signature)});
        // The signed bytes are decoded back into the certificate and the draft is dropped, so a
        // later setter starts a fresh draft from this certificate.
        o.cert = X509Certificate::decode(whole);
        o.draft.reset();
        return FNX_OK;
    });
}

} // namespace certificatebuilding

} // namespace fennix
