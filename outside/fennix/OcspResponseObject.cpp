// The OCSP response and single-response objects behind their C tables.
#include "CmsCrypto.h"
#include "Library.h"
#include "ObjectFrame.h"
#include "Objects.h"
#include "OcspObjects.h"
#include "PrivateKeyModel.h"
#include "RecordValues.h"
#include "Signing.h"
#include "StatusObjects.h"
#include "StatusSupport.h"

#include <cstring>
#include <memory>

namespace fennix {

using namespace status;

namespace singleslots {

// Wraps an OCSP response model and the single responses inside it as objects reached through C
// function tables, with each entry point running its body inside guard and returning an FNX_
// result code. The response slots read and edit the model through resp(p). The single-response
// slots read a SingleResponseObject, which holds its own copy of one entry, made by
// GetSingleResponse. AddSingleResponse takes thisUpdate, and a missing revocation time, from the
// current producedAt, so SetProducedAt should come first. Only a response whose status is 0 can be
// signed.
FNX_DEFINE_RESERVED(FnxSingleResponse, 3)
FNX_DEFINE_RESERVED(FnxSingleResponse, 4)
FNX_DEFINE_RESERVED(FnxSingleResponse, 7)
FNX_DEFINE_RESERVED(FnxSingleResponse, 8)
FNX_DEFINE_RESERVED(FnxSingleResponse, 9)
FNX_DEFINE_RESERVED(FnxSingleResponse, 10)
FNX_DEFINE_RESERVED(FnxSingleResponse, 11)

FNX_FRAME_SLOTS(SingleResponseObject)

int32_t GetStatus(FnxSingleResponse* p, int32_t* status, SYSTEMTIME* revocationTime, int32_t* reason)
{
    return guard([&] {
        // The revocation time and reason are written only for a revoked entry; for any other
        // status those outputs are left untouched.
        const OcspSingleResponse& s = object<SingleResponseObject>(p).single;
        if (status) {
            *status = s.status;
        }
        if (s.status == OcspRevoked) {
            if (revocationTime) {
                timeToRecord(s.revocationTime, revocationTime);
            }
            if (reason) {
                *reason = s.reason;
            }
        }
        return FNX_OK;
    });
}

int32_t GetCertId(FnxSingleResponse* p, FnxCertID** out)
{
    return guard([&] {
        need(out);
        *out = newCertId(object<SingleResponseObject>(p).single.id);
        return FNX_OK;
    });
}

int32_t GetSerial(FnxSingleResponse* p, uint8_t serial[20])
{
    return guard([&] {
        // putSerial fills the fixed 20-byte serial buffer from the identifier's serial.
        putSerial(object<SingleResponseObject>(p).single.id.serial, serial);
        return FNX_OK;
    });
}

} // namespace singleslots

FNX_DEFINE_OPS(SingleResponseObject, FNX_SINGLE_RESPONSE_OPS, singleslots);

namespace responseslots {

FNX_DEFINE_RESERVED(FnxOCSPResponse, 20)
FNX_DEFINE_RESERVED(FnxOCSPResponse, 21)
FNX_DEFINE_RESERVED(FnxOCSPResponse, 22)
FNX_DEFINE_RESERVED(FnxOCSPResponse, 23)

FNX_MODEL_SLOTS(OcspResponseObject, resp, resp)

int32_t Encode(FnxOCSPResponse* p, DataBlob* out)
{
    return guard([&] { return copyToBlock(resp(p).encode(), out); });
}

int32_t Decode(FnxOCSPResponse* p, const DataBlob* in)
{
    return guard([&] {
        // If decode throws, the assignment never happens and the previous model stays in place.
        resp(p) = OcspResponse::decode(blobView(in));
        return FNX_OK;
    });
}

int32_t GetStatus(FnxOCSPResponse* p, int32_t* status)
{
    return guard([&] {
        need(status);
        *status = resp(p).status;
        return FNX_OK;
    });
}

int32_t SetStatus(FnxOCSPResponse* p, int32_t status)
{
    return guard([&] {
        // Only 0 through 6 inclusive are accepted; anything else leaves the status unchanged.
        if (status < 0 || status > 6) {
            return FNX_E_ARGUMENT;
        }
        resp(p).status = status;
        return FNX_OK;
    });
}

int32_t GetResponder(FnxOCSPResponse* p, int32_t* kind, uint16_t* name, int32_t* length, uint8_t keyId[32])
{
    return guard([&] {
        const OcspResponse& r = resp(p);
        // Without a basic response there is no responder, so nothing is written, not even kind.
        if (!r.hasBasic()) {
            return FNX_NOT_PRESENT;
        }
        if (kind) {
            *kind = r.responderKind;
        }
        // Kind 1 carries a name, which is returned as wide text through copyWide and ends the call
        // with copyWide's result code.
        if (r.responderKind == 1 && name) {
            return copyWide(nameText(r.responderName), name, length);
        }
        // Kind 2 carries a key hash, which is written into the 32-byte keyId buffer.
        if (r.responderKind == 2 && keyId) {
            putKeyId(r.responderKeyHash, keyId);
        }
        return FNX_OK;
    });
}

int32_t SetResponderName(FnxOCSPResponse* p, FnxCertificate* responder)
{
    return guard([&] {
        OcspResponse& r = resp(p);
        // Only the kind and the name change; any stored responder key hash stays as it was.
        r.responderKind = 1;
        r.responderName = certModel(responder).subject().encoded();
        return FNX_OK;
    });
}

int32_t GetProducedAt(FnxOCSPResponse* p, SYSTEMTIME* time)
{
    return guard([&] {
        if (!resp(p).hasBasic() && !resp(p).responderKind) {
            return FNX_NOT_PRESENT;
        }
        timeToRecord(resp(p).producedAt, time);
        return FNX_OK;
    });
}

int32_t SetProducedAt(FnxOCSPResponse* p, const SYSTEMTIME* time)
{
    return guard([&] {
        resp(p).producedAt = timeFromRecord(time);
        return FNX_OK;
    });
}

int32_t GetNonce(FnxOCSPResponse* p, DataBlob* out)
{
    return guard([&] {
        // copyPresent decides the result when the response has no nonce extension.
        const auto nonce = resp(p).nonce();
        return copyPresent(nonce, out);
    });
}

int32_t SetNonce(FnxOCSPResponse* p, const uint8_t* nonce, int32_t length)
{
    return guard([&] {
        // The nonce must be 1 to 128 bytes long; for example, a length of 0 or 129 is rejected
        // before the extensions are touched.
        if (nonce == nullptr || length <= 0 || length > 128) {
            return FNX_E_ARGUMENT;
        }
        auto& exts = resp(p).extensions;
        // Every existing nonce extension is removed before the new one is appended, so the list
        // ends up with exactly one.
        std::erase_if(exts, [](const Extension& e) { return e.oid == oids::kOcspNonce; });
        exts.push_back(nonceExtension(ByteView(nonce, static_cast<size_t>(length))));
        return FNX_OK;
    });
}

int32_t
AddSingleResponse(FnxOCSPResponse* p, FnxCertID* id, int32_t status, const SYSTEMTIME* revocationTime, int32_t reason)
{
    return guard([&] {
        OcspResponse& r = resp(p);
        OcspSingleResponse s;
        // The identifier is copied out of the cert-id object, so later changes to that object do
        // not reach this response.
        s.id = object<CertIdObject>(id).id;
        if (status != OcspGood && status != OcspUnknown && status != OcspRevoked) {
            return FNX_E_ARGUMENT;
        }
        s.status = status;
        if (status == OcspRevoked) {
            if (revocationTime) {
                s.revocationTime = timeFromRecord(revocationTime);
            } else {
                s.revocationTime = r.producedAt;
            }
            // Reasons 0 to 10 other than 7 are kept. Any other value, such as 7, 11 or -5, is
            // stored as -1, which the getters report as no reason.
            s.reason = reason >= 0 && reason <= 10 && reason != 7 ? reason : -1;
        }
        // thisUpdate is always taken from producedAt at the time of the call, not at signing.
        s.thisUpdate = r.producedAt;
        r.responses.push_back(std::move(s));
        return FNX_OK;
    });
}

int32_t GetSingleResponseCount(FnxOCSPResponse* p, int32_t* count)
{
    return guard([&] { return putCount(resp(p).responses, count); });
}

// r1 status (int32_t*), r2 revocation time (SYSTEMTIME*), r3 CRL reason (int32_t*, -1 when absent),
// r4 the certificate identifier (FnxCertID**, a new reference); r5 and r6 unused. Each may be NULL.
int32_t GetSingleResponse(
    FnxOCSPResponse* p, int32_t index, void* r1, void* r2, void* r3, void* r4, void*, void*, FnxSingleResponse** out)
{
    return guard([&] {
        const auto& list = resp(p).responses;
        // The output is cleared first, so a caller receives NULL when the index is out of range.
        if (out) {
            *out = nullptr;
        }
        if (index < 0 || static_cast<size_t>(index) >= list.size()) {
            return FNX_NOT_PRESENT;
        }
        const OcspSingleResponse& s = list[static_cast<size_t>(index)];
        if (r1) {
            *static_cast<int32_t*>(r1) = s.status;
        }
        // The revocation time is written only for a revoked entry. r3 gets -1 for every other
        // status, whatever reason is stored.
        if (r2 && s.status == OcspRevoked) {
            timeToRecord(s.revocationTime, static_cast<SYSTEMTIME*>(r2));
        }
        if (r3) {
            *static_cast<int32_t*>(r3) = s.status == OcspRevoked ? s.reason : -1;
        }
        if (r4) {
            *static_cast<FnxCertID**>(r4) = newCertId(s.id);
        }
        if (out) {
            // The new object holds a copy of the entry, so it stays valid after the response
            // changes or is destroyed.
            auto* obj = new SingleResponseObject();
            obj->single = s;
            *out = obj;
        }
        return FNX_OK;
    });
}

int32_t GetCertificateCount(FnxOCSPResponse* p, int32_t* count)
{
    return guard([&] { return putCount(resp(p).certificates, count); });
}

int32_t GetCertificate(FnxOCSPResponse* p, int32_t index, FnxCertificate** out)
{
    return guard([&] {
        need(out);
        *out = nullptr;
        const auto& certs = resp(p).certificates;
        if (index < 0 || static_cast<size_t>(index) >= certs.size()) {
            return FNX_NOT_PRESENT;
        }
        *out = newCertificate(certs[static_cast<size_t>(index)]);
        return FNX_OK;
    });
}

int32_t AddCertificate(FnxOCSPResponse* p, FnxCertificate* cert)
{
    return guard([&] {
        // Only the certificate's encoding is stored; the certificate object itself is not kept.
        resp(p).certificates.push_back(certModel(cert).encoded());
        return FNX_OK;
    });
}

int32_t Sign(FnxOCSPResponse* p, FnxPrivateKey* key, int32_t keyType)
{
    return guard([&] {
        OcspResponse& r = resp(p);
        // Signing is refused with FNX_E_STATE unless the status is 0.
        if (r.status != 0) {
            return FNX_E_STATE;
        }
        signModel(r, key, keyType);
        return FNX_OK;
    });
}

int32_t VerifySignature(FnxOCSPResponse* p, FnxCertificate* signer)
{
    return guard([&] {
        const OcspResponse& r = resp(p);
        // An unsigned response gives FNX_E_STATE; otherwise verifyModel's result code is returned
        // unchanged.
        if (!r.isSigned()) {
            return FNX_E_STATE;
        }
        return verifyModel(r, signer);
    });
}

int32_t GetSignatureKeyType(FnxOCSPResponse* p, int32_t* keyType)
{
    return guard([&] {
        need(keyType);
        const OcspResponse& r = resp(p);
        // An unsigned response reports FNX_NOT_PRESENT here, not FNX_E_STATE as VerifySignature
        // does.
        if (!r.isSigned()) {
            return FNX_NOT_PRESENT;
        }
        *keyType = keyTypeOfAlgorithm(r.signatureAlgorithm().oid);
        return FNX_OK;
    });
}

} // namespace responseslots

FNX_DEFINE_OPS(OcspResponseObject, FNX_OCSP_RESPONSE_OPS, responseslots);

FnxOCSPResponse* newOcspResponseObject()
{
    // The caller owns the returned object.
    return new OcspResponseObject();
}

const OcspResponse& ocspResponseModel(FnxOCSPResponse* p)
{
    // The reference points into the object and is valid only while that object lives.
    return object<OcspResponseObject>(p).resp;
}

} // namespace fennix
