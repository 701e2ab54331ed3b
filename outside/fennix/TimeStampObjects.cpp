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

ContentInfoObject& ci(FnxContentInfo* p)
{
    return object<ContentInfoObject>(p);
}

const ContentInfo& ciModel(FnxContentInfo* p)
{
    const ContentInfoObject& o = ci(p);
    if (!o.info) {
        failWith(FNX_E_STATE);
    }
    return *o.info;
}

int32_t ciAddRef(FnxContentInfo* p)
{
    return addRef<ContentInfoObject>(p);
}

int32_t ciRelease(FnxContentInfo* p)
{
    return release<ContentInfoObject>(p);
}

int32_t ciQueryInterface(FnxContentInfo* p, int32_t iid, void** out)
{
    return queryInterface<ContentInfoObject>(p, iid, out);
}

int32_t ciEncode(FnxContentInfo* p, DataBlob* out)
{
    return guard([&] { return copyToBlock(ciModel(p).encode(), out); });
}

int32_t ciDecode(FnxContentInfo* p, const DataBlob* in)
{
    return guard([&] {
        ci(p).info = ContentInfo::decode(blobView(in));
        return FNX_OK;
    });
}

int32_t ciGetContentType(FnxContentInfo* p, char* oid, int32_t size)
{
    return guard([&] { return copyText(ciModel(p).contentType, oid, size); });
}

int32_t ciGetContentAs(FnxContentInfo* p, int32_t classId, int32_t iid, void** out)
{
    return guard([&] {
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
        auto o = std::make_unique<SignedDataObject>();
        o->assign(SignedData::decode(info.content));
        *out = static_cast<FnxSignedData*>(o.release());
        return FNX_OK;
    });
}

int32_t ciSetContentType(FnxContentInfo* p, const char* oid)
{
    return guard([&] {
        need(oid);
        der::encodeOidContent(oid);
        ContentInfoObject& o = ci(p);
        if (!o.info) {
            o.info = ContentInfo{};
        }
        o.info->contentType = oid;
        return FNX_OK;
    });
}

int32_t ciSetContent(FnxContentInfo* p, void* content)
{
    return guard([&] {
        need(content);
        if (const Bytes* value = dataObjectValue(content)) {
            ci(p).info = ContentInfo{cmsoid::kData, der::octetString(*value)};
            return FNX_OK;
        }
        ci(p).info = ContentInfo{cmsoid::kSignedData, signedDataModel(static_cast<FnxSignedData*>(content)).encode()};
        return FNX_OK;
    });
}

// --- time-stamp request -----------------------------------------------------------------------------------

TimeStampRequest& tq(FnxTspRequest* p)
{
    return object<TspRequestObject>(p).request;
}

int32_t tqAddRef(FnxTspRequest* p)
{
    return addRef<TspRequestObject>(p);
}

int32_t tqRelease(FnxTspRequest* p)
{
    return release<TspRequestObject>(p);
}

int32_t tqQueryInterface(FnxTspRequest* p, int32_t iid, void** out)
{
    return queryInterface<TspRequestObject>(p, iid, out);
}

int32_t tqEncode(FnxTspRequest* p, DataBlob* out)
{
    return guard([&] {
        const TimeStampRequest& r = tq(p);
        if (r.imprint.hash.empty()) {
            return FNX_E_STATE;
        }
        return copyToBlock(r.encode(), out);
    });
}

int32_t tqDecode(FnxTspRequest* p, const DataBlob* in)
{
    return guard([&] {
        tq(p) = TimeStampRequest::decode(blobView(in));
        return FNX_OK;
    });
}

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

int32_t tqGetImprint(FnxTspRequest* p, int32_t* kind, uint8_t* hash, int32_t* length)
{
    return guard([&] { return imprintOut(tq(p).imprint, kind, hash, length); });
}

int32_t tqSetImprint(FnxTspRequest* p, int32_t kind, const uint8_t* hash, int32_t length)
{
    return guard([&] {
        need(hash);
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

int32_t tqGetCertReq(FnxTspRequest* p, int32_t* wanted)
{
    return guard([&] {
        need(wanted);
        *wanted = tq(p).certReq ? 1 : 0;
        return FNX_OK;
    });
}

int32_t tqSetCertReq(FnxTspRequest* p, int32_t wanted)
{
    return guard([&] {
        tq(p).certReq = wanted != 0;
        return FNX_OK;
    });
}

int32_t tqGetNonce(FnxTspRequest* p, DataBlob* nonce)
{
    return guard([&] { return copyToBlock(tq(p).nonce, nonce); });
}

int32_t tqSetNonce(FnxTspRequest* p, const DataBlob* nonce)
{
    return guard([&] {
        const ByteView v = blobView(nonce);
        tq(p).nonce.assign(v.begin(), v.end());
        return FNX_OK;
    });
}

// --- time-stamp response ----------------------------------------------------------------------------------

TimeStampResponse& tr(FnxTspResponse* p)
{
    return object<TspResponseObject>(p).response;
}

int32_t trAddRef(FnxTspResponse* p)
{
    return addRef<TspResponseObject>(p);
}

int32_t trRelease(FnxTspResponse* p)
{
    return release<TspResponseObject>(p);
}

int32_t trQueryInterface(FnxTspResponse* p, int32_t iid, void** out)
{
    return queryInterface<TspResponseObject>(p, iid, out);
}

int32_t trEncode(FnxTspResponse* p, DataBlob* out)
{
    return guard([&] { return copyToBlock(tr(p).encode(), out); });
}

int32_t trDecode(FnxTspResponse* p, const DataBlob* in)
{
    return guard([&] {
        tr(p) = TimeStampResponse::decode(blobView(in));
        return FNX_OK;
    });
}

int32_t trGetStatus(FnxTspResponse* p, int32_t* status, int32_t* failInfo, uint16_t* text, int32_t* length)
{
    return guard([&] {
        const TimeStampResponse& r = tr(p);
        if (status) {
            *status = r.status;
        }
        if (failInfo) {
            *failInfo = r.failInfo;
        }
        return text ? copyWide(r.statusText, text, length) : FNX_OK;
    });
}

int32_t trSetStatus(FnxTspResponse* p, int32_t status, int32_t failInfo)
{
    return guard([&] {
        if (status < 0 || status > 5) {
            return FNX_E_ARGUMENT;
        }
        tr(p).status = status;
        tr(p).failInfo = failInfo;
        return FNX_OK;
    });
}

int32_t trGetToken(FnxTspResponse* p, DataBlob* token)
{
    return guard([&] {
        const TimeStampResponse& r = tr(p);
        if (!r.token) {
            return FNX_NOT_PRESENT;
        }
        return copyToBlock(*r.token, token);
    });
}

int32_t trSetToken(FnxTspResponse* p, const DataBlob* token)
{
    return guard([&] {
        const ByteView v = blobView(token);
        ContentInfo::decode(v);
        tr(p).token = Bytes(v.begin(), v.end());
        return FNX_OK;
    });
}

// --- token information ------------------------------------------------------------------------------------

TspInfoObject& ti(FnxTspInfo* p)
{
    return object<TspInfoObject>(p);
}

const TstInfo& tiModel(FnxTspInfo* p)
{
    const TspInfoObject& o = ti(p);
    if (!o.info) {
        failWith(FNX_E_STATE);
    }
    return *o.info;
}

int32_t tiAddRef(FnxTspInfo* p)
{
    return addRef<TspInfoObject>(p);
}

int32_t tiRelease(FnxTspInfo* p)
{
    return release<TspInfoObject>(p);
}

int32_t tiQueryInterface(FnxTspInfo* p, int32_t iid, void** out)
{
    return queryInterface<TspInfoObject>(p, iid, out);
}

int32_t tiEncode(FnxTspInfo* p, DataBlob* out)
{
    return guard([&] { return copyToBlock(tiModel(p).encode(), out); });
}

int32_t tiDecode(FnxTspInfo* p, const DataBlob* in)
{
    return guard([&] {
        ti(p).info = TstInfo::decode(blobView(in));
        return FNX_OK;
    });
}

int32_t tiGetPolicy(FnxTspInfo* p, char* oid, int32_t size)
{
    return guard([&] { return copyText(tiModel(p).policy, oid, size); });
}

int32_t tiGetImprint(FnxTspInfo* p, int32_t* kind, uint8_t* hash, int32_t* length)
{
    return guard([&] { return imprintOut(tiModel(p).imprint, kind, hash, length); });
}

int32_t tiGetSerial(FnxTspInfo* p, uint8_t serial[20])
{
    return guard([&] {
        need(serial);
        const auto s = serialToRecord(tiModel(p).serial);
        std::memcpy(serial, s.data(), 20);
        return FNX_OK;
    });
}

int32_t tiGetGenTime(FnxTspInfo* p, SYSTEMTIME* time)
{
    return guard([&] {
        timeToRecord(tiModel(p).genTime, time, true);
        return FNX_OK;
    });
}

int32_t tiSetFromRequest(
    FnxTspInfo* p, FnxTspRequest* request, const char* policy, const uint8_t serial[20], const SYSTEMTIME* time)
{
    return guard([&] {
        need(policy);
        need(serial);
        const TimeStampRequest& r = tq(request);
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

} // namespace

#define FNX_CI_ENTRY(slot, name, result, params) ci##name,
const FnxContentInfoOps ContentInfoObject::kOps = {FNX_CONTENT_INFO_OPS(FNX_CI_ENTRY)};
#undef FNX_CI_ENTRY
#define FNX_TQ_ENTRY(slot, name, result, params) tq##name,
const FnxTspRequestOps TspRequestObject::kOps = {FNX_TSP_REQUEST_OPS(FNX_TQ_ENTRY)};
#undef FNX_TQ_ENTRY
#define FNX_TR_ENTRY(slot, name, result, params) tr##name,
const FnxTspResponseOps TspResponseObject::kOps = {FNX_TSP_RESPONSE_OPS(FNX_TR_ENTRY)};
#undef FNX_TR_ENTRY
#define FNX_TI_ENTRY(slot, name, result, params) ti##name,
const FnxTspInfoOps TspInfoObject::kOps = {FNX_TSP_INFO_OPS(FNX_TI_ENTRY)};
#undef FNX_TI_ENTRY

} // namespace fennix
