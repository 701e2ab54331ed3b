// The certificate object behind its C table.
#include "CertificateDraft.h"
#include "CmsObjects.h"
#include "Objects.h"
#include "Signing.h"
#include "StatusObjects.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

namespace fennix {

namespace {
namespace certificateslots {

// --- certificate slots -----------------------------------------------------------------------------------

FNX_OBJECT_SLOTS(CertificateObject, cert)

int32_t Encode(FnxCertificate* self, DataBlob* out)
{
    // The encoding comes from the held model, so a certificate that is still being built in a
    // draft is not reflected here.
    return guard([&] { return copyToBlock(cert(self).model().encoded(), out); });
}

// Accepts PEM or DER input. pem is a local buffer that pemOrDer may fill, and it lives until
// decode has finished with the view. If decode throws, the assignment never happens and the
// previously held certificate stays in place.
int32_t Decode(FnxCertificate* self, const DataBlob* in)
{
    return guard([&] {
        CertificateObject& c = cert(self);
        Bytes pem;
        c.cert = X509Certificate::decode(der::pemOrDer(blobView(in), pem));
        return FNX_OK;
    });
}

int32_t GetVersion(FnxCertificate* self, int32_t* version)
{
    return guard([&] {
        need(version);
        *version = cert(self).model().version();
        return FNX_OK;
    });
}

int32_t GetSignatureType(FnxCertificate* self, int32_t* keyType)
{
    return guard([&] {
        need(keyType);
        *keyType = keyTypeOfAlgorithm(cert(self).model().signatureAlgorithm().oid);
        return FNX_OK;
    });
}

// The serial is written right-aligned into the fixed 20 octets. For example, content 01 02 03
// leaves octets 0-16 zero and puts 01 02 03 in octets 17-19.
int32_t GetSerial(FnxCertificate* self, uint8_t serial[20])
{
    return guard([&] {
        need(serial);
        const Bytes& raw = cert(self).model().serial();
        // A positive serial's sign octet does not count towards its 20 octets.
        ByteView v(raw);
        // The leading zero is stripped only when the content exceeds 20 octets. A 21-octet
        // positive serial fits as its 20 magnitude octets, while a 20-octet serial that starts
        // with zero is copied as it is.
        if (v.size() > 20 && v[0] == 0) {
            v = v.subspan(1);
        }
        // Anything still longer than 20 octets cannot be represented, so nothing is written to
        // serial.
        if (v.size() > 20) {
            return FNX_E_BUFFER;
        }
        std::memset(serial, 0, 20);
        std::memcpy(serial + (20 - v.size()), v.data(), v.size());
        return FNX_OK;
    });
}

int32_t GetSignatureAlgorithm(FnxCertificate* self, char* oid, int32_t size)
{
    return guard([&] { return copyText(cert(self).model().signatureAlgorithm().oid, oid, size); });
}

int32_t GetIssuer(FnxCertificate* self, uint16_t* name, int32_t* length)
{
    return guard([&] { return copyWide(cert(self).model().issuer().text(), name, length); });
}

int32_t GetIssuerEncoded(FnxCertificate* self, DataBlob* out)
{
    return guard([&] { return copyToBlock(cert(self).model().issuer().encoded(), out); });
}

int32_t GetToBeSigned(FnxCertificate* self, DataBlob* out)
{
    return guard([&] { return copyToBlock(cert(self).model().toBeSigned(), out); });
}

int32_t GetSignatureValue(FnxCertificate* self, DataBlob* out)
{
    return guard([&] { return copyToBlock(cert(self).model().signatureValue(), out); });
}

int32_t GetValidity(FnxCertificate* self, SYSTEMTIME* notBefore, SYSTEMTIME* notAfter)
{
    return guard([&] {
        const X509Certificate& m = cert(self).model();
        need(notBefore);
        need(notAfter);
        timeToRecord(m.notBefore(), notBefore);
        timeToRecord(m.notAfter(), notAfter);
        return FNX_OK;
    });
}

// A period without one of its ends takes that end from the certificate's validity.
int32_t GetPrivateKeyUsagePeriod(FnxCertificate* self, SYSTEMTIME* start, SYSTEMTIME* end)
{
    return guard([&] {
        const X509Certificate& m = cert(self).model();
        need(start);
        need(end);
        // Absence of the whole extension is reported separately from an extension that has only
        // one of its two ends.
        const auto period = m.privateKeyUsagePeriod();
        if (!period) {
            return FNX_NOT_PRESENT;
        }
        timeToRecord(period->start ? *period->start : m.notBefore(), start);
        timeToRecord(period->end ? *period->end : m.notAfter(), end);
        return FNX_OK;
    });
}

int32_t GetSubject(FnxCertificate* self, uint16_t* name, int32_t* length)
{
    return guard([&] { return copyWide(cert(self).model().subject().text(), name, length); });
}

int32_t GetSubjectEncoded(FnxCertificate* self, DataBlob* out)
{
    return guard([&] { return copyToBlock(cert(self).model().subject().encoded(), out); });
}

int32_t GetPublicKeyInfo(FnxCertificate* self, DataBlob* out)
{
    return guard([&] { return copyToBlock(cert(self).model().publicKeyInfo(), out); });
}

int32_t GetPublicKeyAlgorithm(FnxCertificate* self, char* oid, int32_t size)
{
    return guard([&] { return copyText(cert(self).model().publicKeyAlgorithm().oid, oid, size); });
}

int32_t GetPublicKeyType(FnxCertificate* self, int32_t* keyType)
{
    return guard([&] { return putKeyType([&]() -> const X509Certificate& { return cert(self).model(); }, keyType); });
}

int32_t GetDSTUPublicKey(FnxCertificate* self, uint8_t key[76], int32_t* bits, FnxParameters** params)
{
    return guard([&] {
        return putDstuPublicKeyOf([&]() -> const X509Certificate& { return cert(self).model(); }, key, bits, params);
    });
}

int32_t GetRSAPublicKey(FnxCertificate* self, uint8_t key[1200], int32_t* bits)
{
    return guard(
        [&] { return putRsaPublicKeyOf([&]() -> const X509Certificate& { return cert(self).model(); }, key, bits); });
}

int32_t GetKeyUsage(FnxCertificate* self, int32_t* usage)
{
    return guard([&] {
        need(usage);
        const auto u = cert(self).model().keyUsage();
        if (!u) {
            return FNX_NOT_PRESENT;
        }
        *usage = *u;
        return FNX_OK;
    });
}

// Shared by the extended key usage and policy slots. An absent extension sets the count to 0 and
// returns FNX_NOT_PRESENT, so callers always get a usable count.
int32_t listCount(const std::optional<std::vector<std::string>>& list, int32_t* count)
{
    need(count);
    if (!list) {
        *count = 0;
        return FNX_NOT_PRESENT;
    }
    *count = static_cast<int32_t>(list->size());
    return FNX_OK;
}

int32_t listItem(const std::optional<std::vector<std::string>>& list, int32_t index, char* oid, int32_t size)
{
    need(oid);
    // A negative index or one past the end is treated like a missing list, not as an argument
    // error.
    if (!list || index < 0 || static_cast<size_t>(index) >= list->size()) {
        return FNX_NOT_PRESENT;
    }
    return copyText((*list)[static_cast<size_t>(index)], oid, size);
}

int32_t GetExtKeyUsageCount(FnxCertificate* self, int32_t* count)
{
    return guard([&] { return listCount(cert(self).model().extKeyUsages(), count); });
}

int32_t GetExtKeyUsage(FnxCertificate* self, int32_t index, char* oid, int32_t size)
{
    return guard([&] { return listItem(cert(self).model().extKeyUsages(), index, oid, size); });
}

int32_t GetPolicyCount(FnxCertificate* self, int32_t* count)
{
    return guard([&] { return listCount(cert(self).model().policies(), count); });
}

int32_t GetPolicy(FnxCertificate* self, int32_t index, char* oid, int32_t size)
{
    return guard([&] { return listItem(cert(self).model().policies(), index, oid, size); });
}

// Each output pointer may be null to skip that value; only the presence of the extension is
// required.
int32_t GetBasicConstraints(FnxCertificate* self, int32_t* isCA, int32_t* hasPathLength, int32_t* pathLength)
{
    return guard([&] {
        const auto bc = cert(self).model().basicConstraints();
        if (!bc) {
            return FNX_NOT_PRESENT;
        }
        if (isCA) {
            *isCA = bc->isCA ? 1 : 0;
        }
        if (hasPathLength) {
            *hasPathLength = bc->hasPathLength ? 1 : 0;
        }
        if (pathLength) {
            *pathLength = static_cast<int32_t>(std::min<int64_t>(bc->pathLength, INT32_MAX));
        }
        return FNX_OK;
    });
}

int32_t GetCRLPointCount(FnxCertificate* self, int32_t kind, int32_t* count)
{
    return guard([&] {
        need(count);
        *count = 0;
        // Only kinds 0 and 1 are accepted. The same check is repeated in GetCRLPoint so that both
        // slots agree.
        if (kind != 0 && kind != 1) {
            return FNX_E_ARGUMENT;
        }
        const auto points = cert(self).model().crlPoints(kind);
        if (!points) {
            return FNX_NOT_PRESENT;
        }
        *count = static_cast<int32_t>(points->size());
        return FNX_OK;
    });
}

int32_t GetCRLPoint(FnxCertificate* self, int32_t kind, int32_t index, uint16_t* url, int32_t* length)
{
    return guard([&] {
        if (kind != 0 && kind != 1) {
            return FNX_E_ARGUMENT;
        }
        const auto points = cert(self).model().crlPoints(kind);
        if (!points || index < 0 || static_cast<size_t>(index) >= points->size()) {
            return FNX_NOT_PRESENT;
        }
        return copyWide((*points)[static_cast<size_t>(index)], url, length);
    });
}

int32_t GetQCStatements(
    FnxCertificate* self, int32_t* compliance, int32_t* hasLimit, int32_t* amount, int32_t* exponent, char currency[4])
{
    return guard([&] {
        const auto qc = cert(self).model().qcStatements();
        if (!qc) {
            return FNX_NOT_PRESENT;
        }
        if (compliance) {
            *compliance = qc->compliance ? 1 : 0;
        }
        if (hasLimit) {
            *hasLimit = qc->hasLimit ? 1 : 0;
        }
        // Amount, exponent and currency are written only when a limit is present; otherwise they
        // are left untouched.
        if (qc->hasLimit) {
            // Both ranges are checked before either value is written, so an out-of-range exponent
            // does not leave a written amount behind. compliance and hasLimit have already been
            // set by this point.
            if ((amount && (qc->amount < INT32_MIN || qc->amount > INT32_MAX))
                || (exponent && (qc->exponent < INT32_MIN || qc->exponent > INT32_MAX))) {
                return FNX_E_FORMAT;
            }
            if (amount) {
                *amount = static_cast<int32_t>(qc->amount);
            }
            if (exponent) {
                *exponent = static_cast<int32_t>(qc->exponent);
            }
            if (currency) {
                // The currency buffer is fixed at 4, and a copyText failure code is passed
                // straight back to the caller.
                const int32_t rc = copyText(qc->currency, currency, 4);
                if (rc != FNX_OK) {
                    return rc;
                }
            }
        }
        return FNX_OK;
    });
}

int32_t GetAltNameCount(FnxCertificate* self, int32_t* count)
{
    return guard([&] {
        need(count);
        *count = 0;
        const auto names = cert(self).model().subjectAltNames();
        if (!names) {
            return FNX_NOT_PRESENT;
        }
        *count = static_cast<int32_t>(names->size());
        return FNX_OK;
    });
}

int32_t GetAltName(FnxCertificate* self, int32_t index, int32_t* kind, uint16_t* text, int32_t* length)
{
    return guard([&] {
        need(kind);
        const auto names = cert(self).model().subjectAltNames();
        if (!names || index < 0 || static_cast<size_t>(index) >= names->size()) {
            return FNX_NOT_PRESENT;
        }
        const AltName& n = (*names)[static_cast<size_t>(index)];
        *kind = n.kind;
        return copyWide(n.text, text, length);
    });
}

int32_t GetDirectoryAttribute(FnxCertificate* self, int32_t which, uint16_t* text, int32_t* length)
{
    return guard([&] {
        return putDirectoryAttribute([&] { return cert(self).model().directoryAttributes(); }, which, text, length);
    });
}

int32_t GetAccessPoint(FnxCertificate* self, int32_t where, const char* method, uint16_t* url, int32_t* length)
{
    return guard([&] {
        need(method);
        if (where != 0 && where != 1) {
            return FNX_E_ARGUMENT;
        }
        const auto point = cert(self).model().accessPoint(where, method);
        // An access point that is present but has an empty URL is reported as absent.
        if (!point || point->empty()) {
            return FNX_NOT_PRESENT;
        }
        return copyWide(*point, url, length);
    });
}

int32_t VerifySignature(FnxCertificate* self, FnxCertificate* issuer)
{
    return guard([&] {
        const X509Certificate& subject = cert(self).model();
        // A null issuer checks the certificate against its own key, which is the case of a
        // self-signed certificate.
        const X509Certificate& signer = issuer ? cert(issuer).model() : subject;
        return verifyCertificateSignature(subject, signer);
    });
}

int32_t GetExtension(FnxCertificate* self, const char* oid, int32_t* critical, DataBlob* value)
{
    return guard([&] {
        need(oid);
        const CertificateObject& o = cert(self);
        // While a draft exists, its extensions are the ones reported, so extensions set by the
        // building slots can be read back before signing.
        const Extension* ext = o.draft ? o.draft->findExtension(oid) : o.model().findExtension(oid);
        if (!ext) {
            return FNX_NOT_PRESENT;
        }
        if (critical) {
            *critical = ext->critical ? 1 : 0;
        }
        // A null value only tests for presence and criticality.
        return value ? copyToBlock(ext->value, value) : FNX_OK;
    });
}

int32_t GetAuthorityKeyIdObject(FnxCertificate* self, FnxKeyId** out)
{
    return guard([&] { return newKeyIdObject(cert(self).model().authorityKeyId(), out); });
}

int32_t GetKeyIdObject(FnxCertificate* self, FnxKeyId** out)
{
    return guard([&] { return newKeyIdObject(cert(self).model().subjectKeyId(), out); });
}

// Holds at most one reference per slot. linked is validated through CertificateObject::from (the
// result is discarded) and gets a new reference before the old one is released. The order matters:
// if linked is already in slot, releasing first could free it before it is stored again. A null
// linked simply clears the slot.
int32_t attach(FnxCertificate*& slot, FnxCertificate* linked)
{
    if (linked) {
        CertificateObject::from(linked);
        linked->ops->AddRef(linked);
    }
    if (slot) {
        slot->ops->Release(slot);
    }
    slot = linked;
    return FNX_OK;
}

// A linked certificate (no new reference); null for anything but a certificate object.
FnxCertificate* linkedOf(FnxCertificate* self, FnxCertificate* CertificateObject::*link)
{
    // Unlike the other slots, this one returns a pointer rather than a code, so any exception from
    // cert is turned into nullptr here instead of going through guard.
    try {
        return cert(self).*link;
    } catch (...) {
        return nullptr;
    }
}

int32_t SetKeyAgreementCertificate(FnxCertificate* self, FnxCertificate* linked)
{
    return guard([&] { return attach(cert(self).agreement, linked); });
}

FnxCertificate* GetKeyAgreementCertificate(FnxCertificate* self)
{
    return linkedOf(self, &CertificateObject::agreement);
}

int32_t SetRSACertificate(FnxCertificate* self, FnxCertificate* linked)
{
    return guard([&] { return attach(cert(self).rsa, linked); });
}

FnxCertificate* GetRSACertificate(FnxCertificate* self)
{
    return linkedOf(self, &CertificateObject::rsa);
}

// FNX_RESERVED_51_94 passes four arguments per slot; this adapter keeps only the slot number for
// FNX_DEFINE_RESERVED.
#define FNX_CERT_RESERVED(slot, name, result, params) FNX_DEFINE_RESERVED(FnxCertificate, slot)
FNX_DEFINE_RESERVED(FnxCertificate, 11)
FNX_DEFINE_RESERVED(FnxCertificate, 14)
FNX_DEFINE_RESERVED(FnxCertificate, 21)
FNX_DEFINE_RESERVED(FnxCertificate, 22)
FNX_RESERVED_51_94(FNX_CERT_RESERVED)
FNX_DEFINE_RESERVED(FnxCertificate, 96)
FNX_DEFINE_RESERVED(FnxCertificate, 97)
FNX_DEFINE_RESERVED(FnxCertificate, 99)
FNX_DEFINE_RESERVED(FnxCertificate, 102)
#undef FNX_CERT_RESERVED

// Building a certificate (41-49).
using certificatebuilding::CopyExtension;
using certificatebuilding::SetExtension;
using certificatebuilding::SetIssuer;
using certificatebuilding::SetSerial;
using certificatebuilding::SetSubjectKeyId;
using certificatebuilding::SetSubjectName;
using certificatebuilding::SetValidity;
using certificatebuilding::Sign;
using certificatebuilding::TakeRequest;

} // namespace certificateslots

} // namespace

// The table is filled from the certificateslots namespace, which is why the building slots are
// brought in there with using-declarations.
FNX_DEFINE_OPS(CertificateObject, FNX_CERTIFICATE_OPS, certificateslots);

const X509Certificate& certModel(FnxCertificate* cert)
{
    return CertificateObject::from(cert)->model();
}

// Releases the references that attach took for the key agreement and RSA links.
CertificateObject::~CertificateObject()
{
    if (agreement) {
        agreement->ops->Release(agreement);
    }
    if (rsa) {
        rsa->ops->Release(rsa);
    }
}

const X509Certificate& CertificateObject::model() const
{
    return held(cert);
}

} // namespace fennix
