// The OCSP objects behind their C tables: certificate IDs, requests, responses and their single responses.
#include "CmsCrypto.h"
#include "Library.h"
#include "ObjectFrame.h"
#include "Objects.h"
#include "PrivateKeyModel.h"
#include "RecordValues.h"
#include "Signing.h"
#include "StatusObjects.h"
#include "StatusSupport.h"

#include <cstring>
#include <memory>

namespace fennix {

using namespace status;

namespace {

// --- OCSP -------------------------------------------------------------------------------------------------

struct CertIdObject : ObjectFrame<FnxCertID, 0x43455249> // "CERI"
{
    // The interface id this object answers to in queryInterface; the single-response object below
    // uses the generic FNX_IID_OBJECT rather than an id of its own.
    static constexpr int32_t kIid = FNX_IID_CERT_ID;
    static const FnxCertIDOps kOps;
    OcspCertId id;

    // Every object type here points the frame's ops at its own static slot table in the
    // constructor, so a C caller holding the base pointer reaches the matching slots namespace
    // through it.
    CertIdObject() { ops = &kOps; }
};

struct OcspRequestObject : ObjectFrame<FnxOCSPRequest, 0x4F435251> // "OCRQ"
{
    static constexpr int32_t kIid = FNX_IID_OCSP_REQUEST;
    static const FnxOCSPRequestOps kOps;
    OcspRequest req;
    std::optional<der::Time> time;

    OcspRequestObject() { ops = &kOps; }
};

struct SingleResponseObject : ObjectFrame<FnxSingleResponse, 0x4F435353> // "OCSS"
{
    static constexpr int32_t kIid = FNX_IID_OBJECT;
    static const FnxSingleResponseOps kOps;
    OcspSingleResponse single;

    SingleResponseObject() { ops = &kOps; }
};

struct OcspResponseObject : ObjectFrame<FnxOCSPResponse, 0x4F435250> // "OCRP"
{
    static constexpr int32_t kIid = FNX_IID_OCSP_RESPONSE;
    static const FnxOCSPResponseOps kOps;
    OcspResponse resp;

    OcspResponseObject() { ops = &kOps; }
};

// The issuer-name hash of a certificate identifier: GOST 34.311 (default substitution block) or SHA-1 of
// the encoded name.
Bytes nameHash(int hashKind, const Bytes& encodedName)
{
    // The GOST hash is called with a null substitution block, and its fixed-size result is copied
    // into Bytes; SHA-1 already yields Bytes.
    if (hashKind == FNX_HASH_GOST34311) {
        const auto h = crypto::gostHash(encodedName, nullptr);
        return Bytes(h.begin(), h.end());
    }
    if (hashKind == FNX_HASH_SHA1) {
        return crypto::sha(encodedName, CSPI_SHA1);
    }
    // Any other kind, including 0, ends in failWith, so this function never returns normally here
    // and a caller such as SetValues stores nothing for that kind.
    failWith(FNX_E_UNSUPPORTED);
}

} // namespace

namespace certidslots {

// Reference counting and interface queries are handed to the frame templates, typed by the
// concrete object, for every object kind in this file.
int32_t AddRef(FnxCertID* p)
{
    return addRef<CertIdObject>(p);
}

int32_t Release(FnxCertID* p)
{
    return release<CertIdObject>(p);
}

int32_t QueryInterface(FnxCertID* p, int32_t iid, void** out)
{
    return queryInterface<CertIdObject>(p, iid, out);
}

int32_t Encode(FnxCertID* p, DataBlob* out)
{
    // The identifier is encoded afresh on every call from its fields and copied out through
    // copyToBlock.
    return guard([&] { return copyToBlock(object<CertIdObject>(p).id.encode(), out); });
}

int32_t Decode(FnxCertID* p, const DataBlob* in)
{
    return guard([&] {
        // Exactly one element is parsed in strict DER mode, and the stored id is replaced only
        // after decode returns, so a decode that fails leaves the previous id in place.
        object<CertIdObject>(p).id = OcspCertId::decode(der::parseSingle(blobView(in), der::Mode::Der));
        return FNX_OK;
    });
}

int32_t SetFromCertificate(FnxCertID* p, FnxCertificate* cert, int32_t hashKind)
{
    return guard([&] {
        const X509Certificate& c = certModel(cert);
        // hashKind 0 means pick the hash from the subject key: a DSTU 4145 key gives GOST 34.311
        // and an RSA key gives SHA-1, while any other key type is refused with FNX_E_UNSUPPORTED
        // before anything is changed.
        if (hashKind == 0) {
            const int keyType = keyTypeOfAlgorithm(c.publicKeyAlgorithm().oid);
            if (keyType != FNX_KEY_DSTU4145 && keyType != FNX_KEY_RSA) {
                return FNX_E_UNSUPPORTED;
            }
            hashKind = keyType == FNX_KEY_DSTU4145 ? FNX_HASH_GOST34311 : FNX_HASH_SHA1;
        }
        OcspCertId id;
        id.hashKind = hashKind;
        id.hashAlgorithm = hashAlgorithmOfKind(hashKind);
        id.nameHash = nameHash(hashKind, c.issuer().encoded());
        const auto aki = c.authorityKeyId();
        // Without an authority key identifier the key hash becomes 32 zero bytes.
        id.keyHash = aki ? *aki : Bytes(32, 0);
        id.serial = c.serial();
        // Leading zero bytes are dropped but one byte is always kept, giving the unsigned
        // magnitude OcspCertId expects: 00 8F 12 becomes 8F 12, and a lone 00 stays 00.
        while (id.serial.size() > 1 && id.serial[0] == 0) {
            id.serial.erase(id.serial.begin());
        }
        // The object's id is replaced only once all hashing has succeeded.
        object<CertIdObject>(p).id = std::move(id);
        return FNX_OK;
    });
}

int32_t
SetValues(FnxCertID* p, int32_t hashKind, const uint16_t* issuer, const uint8_t serial[20], const uint8_t keyHash[32])
{
    return guard([&] {
        // Only keyHash is checked here; the issuer text and serial are left to wideArg and
        // serialMagnitude.
        need(keyHash);
        OcspCertId id;
        id.hashKind = hashKind;
        id.hashAlgorithm = hashAlgorithmOfKind(hashKind);
        id.nameHash = nameHash(hashKind, Name::fromText(wideArg(issuer)).encoded());
        // A key hash shorter than 32 bytes arrives followed by zero bytes; SHA-1 identifiers carry 20.
        id.keyHash.assign(keyHash, keyHash + (hashKind == FNX_HASH_SHA1 ? 20 : 32));
        id.serial = serialMagnitude(serial);
        object<CertIdObject>(p).id = std::move(id);
        return FNX_OK;
    });
}

int32_t GetValues(FnxCertID* p,
                  int32_t* hashKind,
                  uint8_t nameHashOut[32],
                  int32_t* nameHashLength,
                  uint8_t keyHash[32],
                  uint8_t serial[20])
{
    return guard([&] {
        const OcspCertId& id = object<CertIdObject>(p).id;
        // Every output is optional and a null pointer skips that field, so a caller can ask for
        // the hash kind alone.
        if (hashKind) {
            *hashKind = id.hashKind;
        }
        if (nameHashOut) {
            // A name hash longer than 32 bytes is refused with FNX_E_BUFFER, though hashKind may
            // already have been written. Shorter ones are zero-padded: a 20-byte SHA-1 hash fills
            // bytes 0 to 19, leaves 20 to 31 zero, and nameHashLength reports 20.
            if (id.nameHash.size() > 32) {
                return FNX_E_BUFFER;
            }
            std::memset(nameHashOut, 0, 32);
            std::memcpy(nameHashOut, id.nameHash.data(), id.nameHash.size());
        }
        if (nameHashLength) {
            *nameHashLength = static_cast<int32_t>(id.nameHash.size());
        }
        if (keyHash) {
            putKeyId(id.keyHash, keyHash);
        }
        if (serial) {
            putSerial(id.serial, serial);
        }
        return FNX_OK;
    });
}

} // namespace certidslots

namespace {

#define FNX_STATUS_CERTID_ENTRY(slot, name, result, params) &certidslots::name,
// The X-macro expands the ops list into one &certidslots::name entry per slot, so the table keeps
// the list's order and every slot it names must exist in certidslots.
const FnxCertIDOps CertIdObject::kOps = {FNX_CERT_ID_OPS(FNX_STATUS_CERTID_ENTRY)};
#undef FNX_STATUS_CERTID_ENTRY

// The id is copied into the new object, so later changes to the request or response it came from
// do not reach the returned object.
FnxCertID* newCertId(const OcspCertId& id)
{
    auto* obj = new CertIdObject();
    obj->id = id;
    return obj;
}

} // namespace

namespace requestslots {

int32_t AddRef(FnxOCSPRequest* p)
{
    return addRef<OcspRequestObject>(p);
}

int32_t Release(FnxOCSPRequest* p)
{
    return release<OcspRequestObject>(p);
}

int32_t QueryInterface(FnxOCSPRequest* p, int32_t iid, void** out)
{
    return queryInterface<OcspRequestObject>(p, iid, out);
}

int32_t Encode(FnxOCSPRequest* p, DataBlob* out)
{
    return guard([&] {
        const OcspRequest& r = object<OcspRequestObject>(p).req;
        // A request with no certificate identifiers is refused with FNX_E_STATE and nothing is
        // written to out.
        if (r.ids.empty()) {
            return FNX_E_STATE;
        }
        return copyToBlock(r.encode(), out);
    });
}

int32_t Decode(FnxOCSPRequest* p, const DataBlob* in)
{
    return guard([&] {
        // Decoding replaces the whole request, including ids and extensions added before, but
        // leaves the object's time field as it was.
        object<OcspRequestObject>(p).req = OcspRequest::decode(blobView(in));
        return FNX_OK;
    });
}

int32_t AddRequest(FnxOCSPRequest* p, FnxCertID* id)
{
    return guard([&] {
        // The identifier's value is copied in, and no duplicate check is made: adding the same id
        // twice lists it twice.
        object<OcspRequestObject>(p).req.ids.push_back(object<CertIdObject>(id).id);
        return FNX_OK;
    });
}

int32_t SetNonce(FnxOCSPRequest* p, const uint8_t* nonce, int32_t length)
{
    return guard([&] {
        // The nonce must be 1 to 128 bytes; a null pointer or a length outside that range gives
        // FNX_E_ARGUMENT.
        if (nonce == nullptr || length <= 0 || length > 128) {
            return FNX_E_ARGUMENT;
        }
        auto& exts = object<OcspRequestObject>(p).req.extensions;
        // Any earlier nonce extension is removed first, so calling SetNonce twice leaves one nonce
        // holding the latest value.
        std::erase_if(exts, [](const Extension& e) { return e.oid == oids::kOcspNonce; });
        exts.push_back(nonceExtension(ByteView(nonce, static_cast<size_t>(length))));
        return FNX_OK;
    });
}

int32_t GetNonce(FnxOCSPRequest* p, DataBlob* out)
{
    return guard([&] {
        const auto nonce = object<OcspRequestObject>(p).req.nonce();
        if (!nonce) {
            // With no nonce extension the call returns FNX_NOT_PRESENT and out is left untouched.
            return FNX_NOT_PRESENT;
        }
        return copyToBlock(*nonce, out);
    });
}

int32_t SetTime(FnxOCSPRequest* p, const SYSTEMTIME* time)
{
    return guard([&] {
        object<OcspRequestObject>(p).time = timeFromRecord(time);
        return FNX_OK;
    });
}

int32_t GetRequestCount(FnxOCSPRequest* p, int32_t* count)
{
    return guard([&] {
        need(count);
        *count = static_cast<int32_t>(object<OcspRequestObject>(p).req.ids.size());
        return FNX_OK;
    });
}

int32_t GetRequest(FnxOCSPRequest* p, int32_t index, FnxCertID** out)
{
    return guard([&] {
        // out is cleared before the range check, so a failed lookup leaves the caller holding
        // nullptr rather than stale data.
        need(out);
        *out = nullptr;
        const auto& ids = object<OcspRequestObject>(p).req.ids;
        // A negative index and one past the end both give FNX_NOT_PRESENT, not an argument error.
        if (index < 0 || static_cast<size_t>(index) >= ids.size()) {
            return FNX_NOT_PRESENT;
        }
        *out = newCertId(ids[static_cast<size_t>(index)]);
        return FNX_OK;
    });
}

int32_t VerifySignature(FnxOCSPRequest* p, FnxCertificate* signer, int32_t* valid)
{
    return guard([&] {
        need(valid);
        *valid = 0;
        const OcspRequest& r = object<OcspRequestObject>(p).req;
        if (r.isSigned()
            && verifyWith(r.toBeSigned(), r.signatureAlgorithm(), r.signatureValue(), certModel(signer)) == FNX_OK) {
            *valid = 1;
        }
        return FNX_OK;
    });
}

} // namespace requestslots

namespace {

#define FNX_STATUS_REQUEST_ENTRY(slot, name, result, params) &requestslots::name,
const FnxOCSPRequestOps OcspRequestObject::kOps = {FNX_OCSP_REQUEST_OPS(FNX_STATUS_REQUEST_ENTRY)};
#undef FNX_STATUS_REQUEST_ENTRY

} // namespace

namespace singleslots {

FNX_STATUS_RESERVED(FnxSingleResponse, 3)
FNX_STATUS_RESERVED(FnxSingleResponse, 4)
FNX_STATUS_RESERVED(FnxSingleResponse, 7)
FNX_STATUS_RESERVED(FnxSingleResponse, 8)
FNX_STATUS_RESERVED(FnxSingleResponse, 9)
FNX_STATUS_RESERVED(FnxSingleResponse, 10)
FNX_STATUS_RESERVED(FnxSingleResponse, 11)

int32_t AddRef(FnxSingleResponse* p)
{
    return addRef<SingleResponseObject>(p);
}

int32_t Release(FnxSingleResponse* p)
{
    return release<SingleResponseObject>(p);
}

int32_t QueryInterface(FnxSingleResponse* p, int32_t iid, void** out)
{
    return queryInterface<SingleResponseObject>(p, iid, out);
}

int32_t GetStatus(FnxSingleResponse* p, int32_t* status, SYSTEMTIME* revocationTime, int32_t* reason)
{
    return guard([&] {
        const OcspSingleResponse& s = object<SingleResponseObject>(p).single;
        if (status) {
            *status = s.status;
        }
        // The revocation time and reason are written only for a revoked entry; for good or unknown
        // those outputs keep whatever the caller put there.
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
        putSerial(object<SingleResponseObject>(p).single.id.serial, serial);
        return FNX_OK;
    });
}

} // namespace singleslots

namespace {

#define FNX_STATUS_SINGLE_ENTRY(slot, name, result, params) &singleslots::name,
const FnxSingleResponseOps SingleResponseObject::kOps = {FNX_SINGLE_RESPONSE_OPS(FNX_STATUS_SINGLE_ENTRY)};
#undef FNX_STATUS_SINGLE_ENTRY

} // namespace

namespace responseslots {

FNX_STATUS_RESERVED(FnxOCSPResponse, 20)
FNX_STATUS_RESERVED(FnxOCSPResponse, 21)
FNX_STATUS_RESERVED(FnxOCSPResponse, 22)
FNX_STATUS_RESERVED(FnxOCSPResponse, 23)

int32_t AddRef(FnxOCSPResponse* p)
{
    return addRef<OcspResponseObject>(p);
}

int32_t Release(FnxOCSPResponse* p)
{
    return release<OcspResponseObject>(p);
}

int32_t QueryInterface(FnxOCSPResponse* p, int32_t iid, void** out)
{
    return queryInterface<OcspResponseObject>(p, iid, out);
}

OcspResponse& resp(FnxOCSPResponse* p)
{
    return object<OcspResponseObject>(p).resp;
}

int32_t Encode(FnxOCSPResponse* p, DataBlob* out)
{
    return guard([&] { return copyToBlock(resp(p).encode(), out); });
}

int32_t Decode(FnxOCSPResponse* p, const DataBlob* in)
{
    return guard([&] {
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
        // Only responseStatus values 0 to 6 are accepted; Sign later needs 0.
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
        // Without a decoded basic response nothing is written, not even kind.
        if (!r.hasBasic()) {
            return FNX_NOT_PRESENT;
        }
        if (kind) {
            *kind = r.responderKind;
        }
        // A by-name responder returns copyWide's result directly, so a short name buffer surfaces
        // from there. A by-key responder writes the key id. Any other kind writes only kind.
        if (r.responderKind == 1 && name) {
            return copyWide(nameText(r.responderName), name, length);
        }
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
        r.responderKind = 1;
        // The responder name is the encoded subject of the responder's certificate, and
        // responderKind is switched to 1 with it.
        r.responderName = certModel(responder).subject().encoded();
        return FNX_OK;
    });
}

int32_t GetProducedAt(FnxOCSPResponse* p, SYSTEMTIME* time)
{
    return guard([&] {
        // producedAt counts as present once a basic response was decoded or a responder kind was
        // set, for example after SetResponderName on a built response.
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
        const auto nonce = resp(p).nonce();
        if (!nonce) {
            return FNX_NOT_PRESENT;
        }
        return copyToBlock(*nonce, out);
    });
}

int32_t SetNonce(FnxOCSPResponse* p, const uint8_t* nonce, int32_t length)
{
    return guard([&] {
        if (nonce == nullptr || length <= 0 || length > 128) {
            return FNX_E_ARGUMENT;
        }
        // This mirrors the request's SetNonce: the length is limited to 1 to 128 bytes, and any
        // older nonce extension is replaced.
        auto& exts = resp(p).extensions;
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
        s.id = object<CertIdObject>(id).id;
        // The id is copied before the status is checked, but the copy is simply dropped if the
        // status is refused.
        if (status != OcspGood && status != OcspUnknown && status != OcspRevoked) {
            return FNX_E_ARGUMENT;
        }
        s.status = status;
        if (status == OcspRevoked) {
            if (revocationTime) {
                s.revocationTime = timeFromRecord(revocationTime);
            } else {
                // With no revocation time given, the response's current producedAt is used.
                s.revocationTime = r.producedAt;
            }
            // A reason outside 0 to 10, or equal to 7, is stored as -1: reason 1 stays 1, while 7
            // or 12 become -1.
            s.reason = reason >= 0 && reason <= 10 && reason != 7 ? reason : -1;
        }
        // thisUpdate is taken from producedAt at this moment, so SetProducedAt must come before
        // AddSingleResponse; later changes do not reach entries already added.
        s.thisUpdate = r.producedAt;
        r.responses.push_back(std::move(s));
        return FNX_OK;
    });
}

int32_t GetSingleResponseCount(FnxOCSPResponse* p, int32_t* count)
{
    return guard([&] {
        need(count);
        *count = static_cast<int32_t>(resp(p).responses.size());
        return FNX_OK;
    });
}

// r1 status (int32_t*), r2 revocation time (SYSTEMTIME*), r3 CRL reason (int32_t*, -1 when absent),
// r4 the certificate identifier (FnxCertID**, a new reference); r5 and r6 unused. Each may be NULL.
int32_t GetSingleResponse(
    FnxOCSPResponse* p, int32_t index, void* r1, void* r2, void* r3, void* r4, void*, void*, FnxSingleResponse** out)
{
    return guard([&] {
        const auto& list = resp(p).responses;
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
        // The revocation time is written only for revoked entries, while r3 always gets a value,
        // -1 unless the entry is revoked.
        if (r2 && s.status == OcspRevoked) {
            timeToRecord(s.revocationTime, static_cast<SYSTEMTIME*>(r2));
        }
        if (r3) {
            *static_cast<int32_t*>(r3) = s.status == OcspRevoked ? s.reason : -1;
        }
        if (r4) {
            *static_cast<FnxCertID**>(r4) = newCertId(s.id);
        }
        // out gets a separate object holding a copy of the entry, not a view into the response's
        // list.
        if (out) {
            auto* obj = new SingleResponseObject();
            obj->single = s;
            *out = obj;
        }
        return FNX_OK;
    });
}

int32_t GetCertificateCount(FnxOCSPResponse* p, int32_t* count)
{
    return guard([&] {
        need(count);
        *count = static_cast<int32_t>(resp(p).certificates.size());
        return FNX_OK;
    });
}

int32_t GetCertificate(FnxOCSPResponse* p, int32_t index, FnxCertificate** out)
{
    return guard([&] {
        need(out);
        *out = nullptr;
        const auto& certs = resp(p).certificates;
        // Index rules match GetSingleResponse: a negative index or one past the end gives
        // FNX_NOT_PRESENT, with out already set to nullptr.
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
        // Only the certificate's encoded bytes are kept; GetCertificate builds a new certificate
        // object from them each time.
        resp(p).certificates.push_back(certModel(cert).encoded());
        return FNX_OK;
    });
}

int32_t Sign(FnxOCSPResponse* p, FnxPrivateKey* key, int32_t keyType)
{
    return guard([&] {
        OcspResponse& r = resp(p);
        // Only a successful response, status 0, can be signed; anything else gives FNX_E_STATE.
        if (r.status != 0) {
            return FNX_E_STATE;
        }
        const KeyHolder k(key);
        const AlgorithmIdentifier alg = signatureAlgorithmFor(*k, keyType);
        // The to-be-signed bytes are encoded from the current fields, then signed, and
        // setSignature receives those exact bytes; every field must therefore be set before Sign.
        const Bytes tbs = r.encodeToBeSigned();
        r.setSignature(alg, tbs, signWith(*k, keyType, tbs));
        return FNX_OK;
    });
}

int32_t VerifySignature(FnxOCSPResponse* p, FnxCertificate* signer)
{
    return guard([&] {
        const OcspResponse& r = resp(p);
        // Unlike the request's VerifySignature, which reports through a flag, an unsigned response
        // is an FNX_E_STATE error and verifyWith's result is returned as it stands.
        if (!r.isSigned()) {
            return FNX_E_STATE;
        }
        return verifyWith(r.toBeSigned(), r.signatureAlgorithm(), r.signatureValue(), certModel(signer));
    });
}

int32_t GetSignatureKeyType(FnxOCSPResponse* p, int32_t* keyType)
{
    return guard([&] {
        need(keyType);
        const OcspResponse& r = resp(p);
        if (!r.isSigned()) {
            return FNX_NOT_PRESENT;
        }
        *keyType = keyTypeOfAlgorithm(r.signatureAlgorithm().oid);
        return FNX_OK;
    });
}

} // namespace responseslots

namespace {

#define FNX_STATUS_RESPONSE_ENTRY(slot, name, result, params) &responseslots::name,
const FnxOCSPResponseOps OcspResponseObject::kOps = {FNX_OCSP_RESPONSE_OPS(FNX_STATUS_RESPONSE_ENTRY)};
#undef FNX_STATUS_RESPONSE_ENTRY

} // namespace

FnxOCSPRequest* newOcspRequestObject()
{
    return new OcspRequestObject();
}

FnxOCSPResponse* newOcspResponseObject()
{
    return new OcspResponseObject();
}

FnxCertID* newCertIdObject()
{
    return new CertIdObject();
}

const OcspResponse& ocspResponseModel(FnxOCSPResponse* p)
{
    // Both model accessors return references into the object, valid only while that object is
    // alive and unchanged.
    return object<OcspResponseObject>(p).resp;
}

const OcspRequest& ocspRequestModel(FnxOCSPRequest* p)
{
    return object<OcspRequestObject>(p).req;
}

} // namespace fennix
