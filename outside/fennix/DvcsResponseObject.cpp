// The DVCS response object behind its C table.
#include "Dvcs.h"
#include "Library.h"
#include "Name.h"
#include "ObjectFrame.h"
#include "RecordValues.h"
#include "RequestObjects.h"
#include "StatusSupport.h"

#include <cstring>

namespace fennix {

using namespace status;

namespace {

struct DvcsResponseObject
    : ObjectFrame<DvcsResponseObject, FnxDVCSResponse, 0x44564353, FNX_IID_DVCS_RESPONSE> // "DVCS"
{
    static const FnxDVCSResponseOps kOps;
    DvcsResponse resp;
};

// A null or empty text gives a status with no statusString.
DvcsStatus statusOf(int32_t status, const uint16_t* text)
{
    DvcsStatus s;
    s.status = status;
    if (text != nullptr && text[0] != 0) {
        s.text = wideArg(text);
    }
    return s;
}

} // namespace

namespace dvcsresponseslots {

FNX_MODEL_SLOTS(DvcsResponseObject, model, resp)

// The certification information being filled; a notice gives way to it.
DvcsResponse& info(FnxDVCSResponse* p)
{
    DvcsResponse& r = model(p);
    r.notice.reset();
    r.hasInfo = true;
    return r;
}

int32_t Encode(FnxDVCSResponse* p, DataBlob* out)
{
    return guard([&] { return copyToBlock(model(p).encode(), out); });
}

int32_t Decode(FnxDVCSResponse* p, const DataBlob* in)
{
    return guard([&] {
        model(p) = DvcsResponse::decode(blobView(in));
        return FNX_OK;
    });
}

int32_t GetNotice(FnxDVCSResponse* p, int32_t* hasNotice, int32_t* status, uint16_t* text, int32_t* length)
{
    return guard([&] {
        need(hasNotice);
        const DvcsResponse& r = model(p);
        // A freshly created object, with neither branch filled, is reported as a state error.
        if (!r.notice && !r.hasInfo) {
            return FNX_E_STATE;
        }
        *hasNotice = r.notice ? 1 : 0;
        if (!r.notice) {
            return FNX_OK;
        }
        if (r.notice->status < INT32_MIN || r.notice->status > INT32_MAX) {
            return FNX_E_FORMAT;
        }
        if (status) {
            *status = static_cast<int32_t>(r.notice->status);
        }
        if (text) {
            return copyWide(r.notice->text.value_or(std::u16string()), text, length);
        }
        return FNX_OK;
    });
}

int32_t SetNotice(FnxDVCSResponse* p, int32_t status, const uint16_t* text)
{
    return guard([&] {
        DvcsResponse& r = model(p);
        // Setting a notice discards all certification fields, the reverse of what info() does.
        r = DvcsResponse{};
        r.notice = statusOf(status, text);
        return FNX_OK;
    });
}

int32_t GetInfo(FnxDVCSResponse* p,
                int32_t* service,
                uint8_t serial[20],
                SYSTEMTIME* responseTime,
                char* policy,
                int32_t policySize,
                char* digestAlgorithm,
                int32_t algorithmSize,
                DataBlob* digest)
{
    return guard([&] {
        const DvcsResponse& r = model(p);
        if (!r.hasInfo) {
            // Holding only a notice gives FNX_NOT_PRESENT; holding nothing gives FNX_E_STATE.
            return r.notice ? FNX_NOT_PRESENT : FNX_E_STATE;
        }
        if (service) {
            if (r.requestInfo.service < INT32_MIN || r.requestInfo.service > INT32_MAX) {
                return FNX_E_FORMAT;
            }
            *service = static_cast<int32_t>(r.requestInfo.service);
        }
        if (serial) {
            putSerial(r.serial, serial);
        }
        if (responseTime) {
            timeToRecord(r.responseTime, responseTime);
        }
        if (policy) {
            // An absent policy is copied out as an empty string.
            const int32_t rc = copyText(r.policy.value_or(std::string()), policy, policySize);
            if (rc != FNX_OK) {
                return rc;
            }
        }
        if (digestAlgorithm) {
            const int32_t rc = copyText(r.digestAlgorithm, digestAlgorithm, algorithmSize);
            if (rc != FNX_OK) {
                return rc;
            }
        }
        return digest ? copyToBlock(r.digest, digest) : FNX_OK;
    });
}

int32_t SetInfo(FnxDVCSResponse* p,
                int32_t service,
                const uint8_t serial[20],
                const SYSTEMTIME* responseTime,
                const char* policy,
                const char* digestAlgorithm,
                const DataBlob* digest)
{
    return guard([&] {
        // Every argument is checked before info(p) is reached, so a refused identifier or time
        // leaves the model, including any notice, unchanged.
        need(serial);
        need(digestAlgorithm);
        const ByteView d = blobView(digest);
        if (service < 1 || service > 4) {
            return FNX_E_ARGUMENT;
        }
        der::encodeOidContent(digestAlgorithm); // refuses a malformed identifier
        const der::Time t = timeFromRecord(responseTime);
        std::optional<std::string> policyOid;
        // A null or empty policy clears any policy already held, because policyOid stays nullopt.
        if (policy != nullptr && policy[0] != 0) {
            der::encodeOidContent(policy);
            policyOid = policy;
        }
        DvcsResponse& r = info(p);
        r.requestInfo.service = service;
        // The 20 caller bytes become INTEGER content; GetInfo turns them back with putSerial.
        r.serial = serialInteger(serial);
        r.responseTime = t;
        r.policy = policyOid;
        r.digestAlgorithm = digestAlgorithm;
        r.digest.assign(d.begin(), d.end());
        return FNX_OK;
    });
}

int32_t SetStatus(FnxDVCSResponse* p, int32_t status, const uint16_t* text)
{
    return guard([&] {
        const DvcsStatus s = statusOf(status, text);
        // Status is only meaningful for certification information, so this also replaces a notice.
        info(p).status = s;
        return FNX_OK;
    });
}

int32_t
SetRequestData(FnxDVCSResponse* p, const DataBlob* nonce, const SYSTEMTIME* requestTime, const uint16_t* requester)
{
    return guard([&] {
        std::optional<Bytes> n;
        // A null argument leaves that field as it was; an empty nonce blob is refused.
        if (nonce != nullptr) {
            const ByteView v = blobView(nonce);
            if (v.empty()) {
                return FNX_E_ARGUMENT;
            }
            n = Bytes(v.begin(), v.end());
        }
        std::optional<der::Time> t;
        if (requestTime != nullptr) {
            t = timeFromRecord(requestTime);
        }
        std::optional<Bytes> name;
        if (requester != nullptr) {
            name = Name::fromText(wideArg(requester)).encoded();
        }
        DvcsRequestInfo& ri = info(p).requestInfo;
        if (n) {
            // The nonce is a positive INTEGER: a zero octet in front of a set top bit.
            Bytes content = *n;
            // For example a nonce 80 01 is stored as 00 80 01, so it does not read as negative.
            if (content[0] & 0x80) {
                content.insert(content.begin(), 0);
            }
            ri.nonce = content;
        }
        if (t) {
            ri.requestTime = t;
            // The kept time-stamp token is dropped so the genTime just set is the only request
            // time.
            ri.requestTimeElement.clear();
        }
        if (name) {
            ri.requester = name;
            // encode() prefers requesterNames, so it has to be cleared for the new requester to be
            // written.
            ri.requesterNames.clear();
        }
        return FNX_OK;
    });
}

} // namespace dvcsresponseslots

namespace {

FNX_DEFINE_OPS(DvcsResponseObject, FNX_DVCS_RESPONSE_OPS, dvcsresponseslots);

} // namespace

FnxDVCSResponse* newDvcsResponseObject()
{
    return new DvcsResponseObject();
}

} // namespace fennix
