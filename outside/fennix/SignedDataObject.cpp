// The signed-data object behind its C table.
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
namespace signeddataslots {

// --- signed data -------------------------------------------------------------------------------------------

FNX_OBJECT_SLOTS(SignedDataObject, sd)

int32_t Encode(FnxSignedData* p, DataBlob* out)
{
    return guard([&] {
        const SignedDataObject& o = sd(p);
        // The encoding is gathered together with the object's current signer list, so signers
        // added through AddSigner appear in the output.
        return gatherToBlock(o.data.gather(o.signerList()), out);
    });
}

int32_t Decode(FnxSignedData* p, const DataBlob* in)
{
    return guard([&] {
        SignedDataObject& o = sd(p);
        // Decoding finishes before assign, so malformed input leaves the object unchanged.
        o.assign(SignedData::decode(blobView(in)));
        return FNX_OK;
    });
}

int32_t GetContentType(FnxSignedData* p, char* oid, int32_t size)
{
    return guard([&] { return copyText(sd(p).data.contentType, oid, size); });
}

int32_t SetContentType(FnxSignedData* p, const char* oid)
{
    return guard([&] {
        need(oid);
        // Validates the OID text and throws on a malformed one before contentType is replaced.
        der::encodeOidContent(oid);
        sd(p).data.contentType = oid;
        return FNX_OK;
    });
}

int32_t HasContent(FnxSignedData* p, int32_t* embedded)
{
    return guard([&] {
        need(embedded);
        *embedded = sd(p).data.content ? 1 : 0;
        return FNX_OK;
    });
}

int32_t GetContent(FnxSignedData* p, DataBlob* out)
{
    return guard([&] {
        const SignedDataObject& o = sd(p);
        return copyPresent(o.data.content, out);
    });
}

int32_t SetContent(FnxSignedData* p, const DataBlob* content)
{
    return guard([&] {
        const ByteView v = blobView(content);
        sd(p).data.content = Bytes(v.begin(), v.end());
        return FNX_OK;
    });
}

int32_t AddDigestAlgorithm(FnxSignedData* p, const char* oid)
{
    return guard([&] {
        need(oid);
        const uint32_t bits = shaBitsOfDigest(oid);
        // shaBitsOfDigest gives 0 for an OID it does not know as SHA. Such an OID is kept with
        // empty parameters, while a SHA digest gets the full identifier from shaDigestAlgorithm.
        sd(p).data.addDigestAlgorithm(bits ? shaDigestAlgorithm(bits) : AlgorithmIdentifier{oid, {}});
        return FNX_OK;
    });
}

int32_t GetSignerCount(FnxSignedData* p, int32_t* count)
{
    return guard([&] { return putCount(sd(p).signers, count); });
}

int32_t GetSigner(FnxSignedData* p, int32_t index, FnxSigner** out)
{
    return guard([&] {
        need(out);
        *out = nullptr;
        SignedDataObject& o = sd(p);
        if (index < 0 || static_cast<size_t>(index) >= o.signers.size()) {
            return FNX_NOT_PRESENT;
        }
        // The new signer object belongs to the caller; *out is set only after it is filled, so a
        // failure leaves null.
        auto* s = new SignerObject();
        s->signer = o.signers[static_cast<size_t>(index)];
        *out = s;
        return FNX_OK;
    });
}

int32_t AddSigner(FnxSignedData* p, FnxSigner* signer)
{
    return guard([&] {
        SignedDataObject& o = sd(p);
        SignerObject& s = object<SignerObject>(signer);
        o.signers.push_back(s.signer);
        // Adding a signer also registers its digest algorithm with the signed data.
        o.data.addDigestAlgorithm(s.signer->digestAlgorithm);
        return FNX_OK;
    });
}

int32_t GetCertificateCount(FnxSignedData* p, int32_t* count)
{
    return guard([&] { return putCount(sd(p).data.certificates, count); });
}

int32_t GetCertificate(FnxSignedData* p, int32_t index, FnxCertificate** out)
{
    return guard([&] {
        need(out);
        *out = nullptr;
        const SignedDataObject& o = sd(p);
        if (index < 0 || static_cast<size_t>(index) >= o.data.certificates.size()) {
            return FNX_NOT_PRESENT;
        }
        // Held in a unique_ptr, so a decode failure frees the object; ownership passes to the
        // caller only on success.
        auto c = std::make_unique<CertificateObject>();
        c->cert = X509Certificate::decode(o.data.certificates[static_cast<size_t>(index)]);
        *out = c.release();
        return FNX_OK;
    });
}

int32_t AddCertificate(FnxSignedData* p, FnxCertificate* cert)
{
    return guard([&] {
        // The certificate's encoding is stored, not the object, so later changes to the object do
        // not reach the list.
        sd(p).data.certificates.push_back(certModel(cert).encoded());
        return FNX_OK;
    });
}

int32_t RemoveCertificate(FnxSignedData* p, int32_t index)
{
    return guard([&] {
        auto& certs = sd(p).data.certificates;
        if (index < 0 || static_cast<size_t>(index) >= certs.size()) {
            return FNX_NOT_PRESENT;
        }
        // Later certificates shift down one index.
        certs.erase(certs.begin() + index);
        return FNX_OK;
    });
}

int32_t EncodeContentInfo(FnxSignedData* p, DataBlob* out)
{
    return guard([&] {
        const SignedDataObject& o = sd(p);
        // Takes the same gathering path as Encode, wrapped as a ContentInfo.
        return gatherToBlock(o.data.gatherContentInfo(o.signerList()), out);
    });
}

int32_t DecodeContentInfo(FnxSignedData* p, const DataBlob* in)
{
    return guard([&] {
        sd(p).assign(SignedData::decodeContentInfo(blobView(in)));
        return FNX_OK;
    });
}

} // namespace signeddataslots

} // namespace

FNX_DEFINE_OPS(SignedDataObject, FNX_SIGNED_DATA_OPS, signeddataslots);

} // namespace fennix
