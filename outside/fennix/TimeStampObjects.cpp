// The content-info and time-stamp objects behind their C tables.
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

// --- content info ----------------------------------------------------------------------------------------------

namespace contentinfoslots {

FNX_OBJECT_SLOTS(ContentInfoObject, ci)

const ContentInfo& ciModel(FnxContentInfo* p)
{
    // Encode and every getter read through held(info). info is filled only by Decode,
    // SetContentType or SetContent.
    return held(ci(p).info);
}

int32_t Encode(FnxContentInfo* p, DataBlob* out)
{
    return guard([&] { return copyToBlock(ciModel(p).encode(), out); });
}

int32_t Decode(FnxContentInfo* p, const DataBlob* in)
{
    return guard([&] {
        // The new value is built completely before it is assigned, so a decode that throws leaves
        // the earlier content info in place.
        ci(p).info = ContentInfo::decode(blobView(in));
        return FNX_OK;
    });
}

int32_t GetContentType(FnxContentInfo* p, char* oid, int32_t size)
{
    return guard([&] { return copyText(ciModel(p).contentType, oid, size); });
}

// Only two targets are served. A data object needs the data content type, and its value is
// unwrapped from an OCTET STRING read in BER. A signed-data object is decoded from the content.
// Any other class and interface pair gives FNX_E_UNSUPPORTED; a matching pair with the wrong
// content type gives FNX_E_FORMAT.
int32_t GetContentAs(FnxContentInfo* p, int32_t classId, int32_t iid, void** out)
{
    return guard([&] {
        // Clearing *out first means the caller sees null on every path that returns an error or
        // throws after this point.
        need(out);
        *out = nullptr;
        const ContentInfo& info = ciModel(p);
        if (classId == FNX_CLASS_DATA && (iid == FNX_IID_DATA || iid == FNX_IID_OBJECT)) {
            if (info.contentType != cmsoid::kData) {
                return FNX_E_FORMAT;
            }
            *out = newDataObject(der::readOctetString(der::parseSingle(info.content, der::Mode::Ber)));
            return FNX_OK;
        }
        if (classId != FNX_CLASS_SIGNED_DATA || (iid != FNX_IID_SIGNED_DATA && iid != FNX_IID_OBJECT)) {
            return FNX_E_UNSUPPORTED;
        }
        if (info.contentType != cmsoid::kSignedData) {
            return FNX_E_FORMAT;
        }
        // The unique_ptr owns the new object until SignedData::decode succeeds. If decode throws,
        // the object is freed and *out stays null; otherwise ownership passes to the caller.
        auto o = std::make_unique<SignedDataObject>();
        o->assign(SignedData::decode(info.content));
        *out = static_cast<FnxSignedData*>(o.release());
        return FNX_OK;
    });
}

int32_t SetContentType(FnxContentInfo* p, const char* oid)
{
    return guard([&] {
        need(oid);
        // This call only checks the dotted text; its result is dropped. The type is stored only
        // after the call returns.
        der::encodeOidContent(oid);
        ContentInfoObject& o = ci(p);
        // Setting a type on an empty object starts a ContentInfo with empty content. On an
        // existing object, only the type changes and the content is kept.
        if (!o.info) {
            o.info = ContentInfo{};
        }
        o.info->contentType = oid;
        return FNX_OK;
    });
}

int32_t SetContent(FnxContentInfo* p, void* content)
{
    return guard([&] {
        need(content);
        // A data object is recognised by dataObjectValue and stored as an OCTET STRING under the
        // data type. Anything else is treated as a signed-data object. In both cases the type and
        // the content are replaced together.
        if (const Bytes* value = dataObjectValue(content)) {
            ci(p).info = ContentInfo{cmsoid::kData, der::octetString(*value)};
            return FNX_OK;
        }
        ci(p).info = ContentInfo{cmsoid::kSignedData, signedDataEncoding(static_cast<FnxSignedData*>(content))};
        return FNX_OK;
    });
}

// --- time-stamp request -----------------------------------------------------------------------------------

} // namespace contentinfoslots

namespace tsprequestslots {

FNX_MODEL_SLOTS(TspRequestObject, tq, request)

int32_t Encode(FnxTspRequest* p, DataBlob* out)
{
    return guard([&] {
        const TimeStampRequest& r = tq(p);
        // A request needs an imprint before it can be encoded. Without a hash the result is
        // FNX_E_STATE; SetImprint or Decode supplies one.
        if (r.imprint.hash.empty()) {
            return FNX_E_STATE;
        }
        return copyToBlock(r.encode(), out);
    });
}

int32_t Decode(FnxTspRequest* p, const DataBlob* in)
{
    return guard([&] {
        tq(p) = TimeStampRequest::decode(blobView(in));
        return FNX_OK;
    });
}

// Shared by the request and token-info getters, and every output pointer is optional. When hash is
// given, *length is the buffer capacity on entry and the hash size on return. Example: a 32-byte
// hash with *length 20 gives FNX_E_BUFFER, and neither the buffer nor *length is written. Passing
// a null hash with a length pointer returns only the size, 32.
int32_t imprintOut(const MessageImprint& m, int32_t* kind, uint8_t* hash, int32_t* length)
{
    if (kind) {
        *kind = m.kind();
    }
    if (hash) {
        need(length);
        if (*length < static_cast<int32_t>(m.hash.size())) {
            return FNX_E_BUFFER;
        }
        std::memcpy(hash, m.hash.data(), m.hash.size());
        *length = static_cast<int32_t>(m.hash.size());
    } else if (length) {
        *length = static_cast<int32_t>(m.hash.size());
    }
    return FNX_OK;
}

int32_t GetImprint(FnxTspRequest* p, int32_t* kind, uint8_t* hash, int32_t* length)
{
    return guard([&] { return imprintOut(tq(p).imprint, kind, hash, length); });
}

int32_t SetImprint(FnxTspRequest* p, int32_t kind, const uint8_t* hash, int32_t length)
{
    return guard([&] {
        need(hash);
        // This first check accepts 1 to 64 bytes, and the constructors narrow it further. Kind 1
        // needs exactly 32 bytes. Kind 2 needs a length whose bit count (8 × bytes) shaDigestOid
        // maps to an OID.
        if (length < 1 || length > 64) {
            return FNX_E_ARGUMENT;
        }
        const ByteView h(hash, static_cast<size_t>(length));
        if (kind == 1) {
            tq(p).imprint = MessageImprint::national(h);
        } else if (kind == 2) {
            tq(p).imprint = MessageImprint::other(h);
        } else {
            return FNX_E_ARGUMENT;
        }
        return FNX_OK;
    });
}

int32_t GetCertReq(FnxTspRequest* p, int32_t* wanted)
{
    return guard([&] {
        need(wanted);
        *wanted = tq(p).certReq ? 1 : 0;
        return FNX_OK;
    });
}

int32_t SetCertReq(FnxTspRequest* p, int32_t wanted)
{
    return guard([&] {
        tq(p).certReq = wanted != 0;
        return FNX_OK;
    });
}

int32_t GetNonce(FnxTspRequest* p, DataBlob* nonce)
{
    return guard([&] { return copyToBlock(tq(p).nonce, nonce); });
}

int32_t SetNonce(FnxTspRequest* p, const DataBlob* nonce)
{
    return guard([&] {
        // The nonce is stored as given, as two's-complement content octets. A zero-length view
        // clears it, and Encode then leaves the nonce out.
        const ByteView v = blobView(nonce);
        tq(p).nonce.assign(v.begin(), v.end());
        return FNX_OK;
    });
}

// --- time-stamp response ----------------------------------------------------------------------------------

} // namespace tsprequestslots

namespace tspresponseslots {

FNX_MODEL_SLOTS(TspResponseObject, tr, response)

int32_t Encode(FnxTspResponse* p, DataBlob* out)
{
    return guard([&] { return copyToBlock(tr(p).encode(), out); });
}

int32_t Decode(FnxTspResponse* p, const DataBlob* in)
{
    return guard([&] {
        tr(p) = TimeStampResponse::decode(blobView(in));
        return FNX_OK;
    });
}

int32_t GetStatus(FnxTspResponse* p, int32_t* status, int32_t* failInfo, uint16_t* text, int32_t* length)
{
    return guard([&] {
        const TimeStampResponse& r = tr(p);
        if (status) {
            *status = r.status;
        }
        if (failInfo) {
            *failInfo = r.failInfo;
        }
        // The status and failInfo pointers are each optional. The status text is copied only when
        // a text buffer is supplied.
        return text ? copyWide(r.statusText, text, length) : FNX_OK;
    });
}

int32_t SetStatus(FnxTspResponse* p, int32_t status, int32_t failInfo)
{
    return guard([&] {
        // The accepted range, 0 to 5, matches what TimeStampResponse::decode accepts. failInfo is
        // stored as given, but encode writes only its bits 0 to 30.
        if (status < 0 || status > 5) {
            return FNX_E_ARGUMENT;
        }
        tr(p).status = status;
        tr(p).failInfo = failInfo;
        return FNX_OK;
    });
}

int32_t GetToken(FnxTspResponse* p, DataBlob* token)
{
    return guard([&] {
        const TimeStampResponse& r = tr(p);
        return copyPresent(r.token, token);
    });
}

int32_t SetToken(FnxTspResponse* p, const DataBlob* token)
{
    return guard([&] {
        const ByteView v = blobView(token);
        // The blob is decoded as a ContentInfo only to reject a malformed token. What gets stored
        // is the caller's own bytes, not a re-encoding.
        ContentInfo::decode(v);
        tr(p).token = Bytes(v.begin(), v.end());
        return FNX_OK;
    });
}

// --- token information ------------------------------------------------------------------------------------

} // namespace tspresponseslots

namespace tspinfoslots {

FNX_OBJECT_SLOTS(TspInfoObject, ti)

const TstInfo& tiModel(FnxTspInfo* p)
{
    return held(ti(p).info);
}

int32_t Encode(FnxTspInfo* p, DataBlob* out)
{
    return guard([&] { return copyToBlock(tiModel(p).encode(), out); });
}

int32_t Decode(FnxTspInfo* p, const DataBlob* in)
{
    return guard([&] {
        ti(p).info = TstInfo::decode(blobView(in));
        return FNX_OK;
    });
}

int32_t GetPolicy(FnxTspInfo* p, char* oid, int32_t size)
{
    return guard([&] { return copyText(tiModel(p).policy, oid, size); });
}

int32_t GetImprint(FnxTspInfo* p, int32_t* kind, uint8_t* hash, int32_t* length)
{
    return guard([&] { return tsprequestslots::imprintOut(tiModel(p).imprint, kind, hash, length); });
}

int32_t GetSerial(FnxTspInfo* p, uint8_t serial[20])
{
    return guard([&] {
        need(serial);
        // The serial is written as a fixed 20-byte record produced by serialToRecord.
        const auto s = serialToRecord(tiModel(p).serial);
        std::memcpy(serial, s.data(), 20);
        return FNX_OK;
    });
}

int32_t GetGenTime(FnxTspInfo* p, SYSTEMTIME* time)
{
    return guard([&] {
        timeToRecord(tiModel(p).genTime, time, true);
        return FNX_OK;
    });
}

// The token info is built from the request's imprint and nonce plus the caller's policy, serial
// and time. Every step works on a local TstInfo, so a failure at any point leaves this object's
// earlier info unchanged.
int32_t SetFromRequest(
    FnxTspInfo* p, FnxTspRequest* request, const char* policy, const uint8_t serial[20], const SYSTEMTIME* time)
{
    return guard([&] {
        need(policy);
        need(serial);
        // The request object's model is only read here.
        const TimeStampRequest& r = tsprequestslots::tq(request);
        TstInfo info;
        info.policy = policy;
        der::encodeOidContent(policy);
        info.imprint = r.imprint;
        info.serial = serialInteger(serial);
        info.genTime = timeFromRecord(time);
        info.nonce = r.nonce;
        ti(p).info = std::move(info);
        return FNX_OK;
    });
}

} // namespace tspinfoslots

} // namespace

FNX_DEFINE_OPS(ContentInfoObject, FNX_CONTENT_INFO_OPS, contentinfoslots);
FNX_DEFINE_OPS(TspRequestObject, FNX_TSP_REQUEST_OPS, tsprequestslots);
FNX_DEFINE_OPS(TspResponseObject, FNX_TSP_RESPONSE_OPS, tspresponseslots);
FNX_DEFINE_OPS(TspInfoObject, FNX_TSP_INFO_OPS, tspinfoslots);

} // namespace fennix
