// The DVCS request object behind its C table.
#include "Dvcs.h"
#include "Library.h"
#include "ObjectFrame.h"
#include "RequestObjects.h"

namespace fennix {

namespace {

// The request model plus a flag recording whether Decode or SetValues has filled it yet.
struct DvcsRequestObject : ObjectFrame<DvcsRequestObject, FnxDVCSRequest, 0x44564351, FNX_IID_DVCS_REQUEST> // "DVCQ"
{
    static const FnxDVCSRequestOps kOps;
    DvcsRequest req;
    bool filled = false;
};

} // namespace

namespace dvcsrequestslots {

FNX_FRAME_SLOTS(DvcsRequestObject)

const DvcsRequest& model(FnxDVCSRequest* p)
{
    const DvcsRequestObject& o = object<DvcsRequestObject>(p);
    if (!o.filled) {
        failWith(FNX_E_STATE);
    }
    return o.req;
}

int32_t Encode(FnxDVCSRequest* p, DataBlob* out)
{
    return guard([&] { return copyToBlock(model(p).encode(), out); });
}

int32_t Decode(FnxDVCSRequest* p, const DataBlob* in)
{
    return guard([&] {
        DvcsRequestObject& o = object<DvcsRequestObject>(p);
        // The decode finishes before anything is assigned, so a failed decode leaves the previous
        // request and the flag unchanged.
        o.req = DvcsRequest::decode(blobView(in));
        o.filled = true;
        return FNX_OK;
    });
}

int32_t GetValues(FnxDVCSRequest* p, int32_t* service, DataBlob* message)
{
    return guard([&] {
        const DvcsRequest& r = model(p);
        // The model holds an int64_t; a decoded service outside int32_t range is reported as a
        // format error rather than truncated.
        if (r.info.service < INT32_MIN || r.info.service > INT32_MAX) {
            return FNX_E_FORMAT;
        }
        if (service) {
            *service = static_cast<int32_t>(r.info.service);
        }
        if (message) {
            return copyPresent(r.message, message);
        }
        return FNX_OK;
    });
}

int32_t SetValues(FnxDVCSRequest* p, int32_t service, const DataBlob* message)
{
    return guard([&] {
        const ByteView m = blobView(message);
        // Only the four ServiceType values 1 to 4 are accepted.
        if (service < 1 || service > 4) {
            return FNX_E_ARGUMENT;
        }
        DvcsRequestObject& o = object<DvcsRequestObject>(p);
        // The request is replaced whole, so any nonce, requester or kept fields from an earlier
        // Decode are discarded; the message may be empty.
        o.req = DvcsRequest{};
        o.req.info.service = service;
        o.req.message = Bytes(m.begin(), m.end());
        o.filled = true;
        return FNX_OK;
    });
}

} // namespace dvcsrequestslots

namespace {

FNX_DEFINE_OPS(DvcsRequestObject, FNX_DVCS_REQUEST_OPS, dvcsrequestslots);

} // namespace

FnxDVCSRequest* newDvcsRequestObject()
{
    return new DvcsRequestObject();
}

} // namespace fennix
