// The status-change-request object behind its C table.
#include "CmsCrypto.h"
#include "Library.h"
#include "ObjectFrame.h"
#include "Objects.h"
#include "RecordValues.h"
#include "RequestObjects.h"
#include "Signing.h"
#include "StatusChangeRequest.h"
#include "StatusSupport.h"

namespace fennix {

using namespace status;

namespace {

// The handle object for a status-change request. req holds all request state that the slots read
// and write.
struct StatusChangeObject
    : ObjectFrame<StatusChangeObject, FnxStatusChange, 0x53434851, FNX_IID_STATUS_CHANGE> // "SCHQ"
{
    static const FnxStatusChangeOps kOps;
    StatusChangeRequest req;
};

int32_t
putIssuerAndSerial(const std::optional<IssuerAndSerial>& id, uint16_t* issuer, int32_t* length, uint8_t serial[20])
{
    // serial is required even when the id is absent, and it is written only after the issuer copy
    // succeeds.
    need(serial);
    if (!id) {
        return FNX_NOT_PRESENT;
    }
    const int32_t rc = copyWide(nameText(id->issuer), issuer, length);
    if (rc != FNX_OK) {
        return rc;
    }
    putSerial(id->serial, serial);
    return FNX_OK;
}

} // namespace

namespace statuschangeslots {

// Provides the model(p) accessor used below to reach the object's req.
FNX_MODEL_SLOTS(StatusChangeObject, model, req)

int32_t Encode(FnxStatusChange* p, DataBlob* out)
{
    return guard([&] { return copySigned(model(p), out); });
}

int32_t Decode(FnxStatusChange* p, const DataBlob* in)
{
    return guard([&] {
        // Decoding replaces the whole request.
        model(p) = StatusChangeRequest::decode(blobView(in));
        return FNX_OK;
    });
}

int32_t GetTarget(FnxStatusChange* p, uint16_t* issuer, int32_t* length, uint8_t serial[20])
{
    return guard([&] { return putIssuerAndSerial(model(p).target(), issuer, length, serial); });
}

int32_t SetTarget(FnxStatusChange* p, const uint16_t* issuer, const uint8_t serial[20])
{
    return guard([&] {
        need(serial);
        // The issuer text is parsed into a Name and stored encoded, and serialInteger turns the
        // 20-byte serial into its integer bytes.
        model(p).setTarget({Name::fromText(wideArg(issuer)).encoded(), serialInteger(serial)});
        return FNX_OK;
    });
}

int32_t GetOwner(FnxStatusChange* p, uint16_t* name, int32_t* length, uint8_t keyId[32])
{
    return guard([&] {
        const auto& owner = model(p).owner();
        if (!owner) {
            return FNX_NOT_PRESENT;
        }
        // keyId is filled before the name copy, so it is written even when copyWide reports a
        // buffer problem.
        putKeyId(owner->keyId, keyId);
        return copyWide(nameText(owner->name), name, length);
    });
}

int32_t SetOwner(FnxStatusChange* p, const uint16_t* name, const uint8_t keyId[32])
{
    return guard([&] {
        need(keyId);
        model(p).setOwner({Name::fromText(wideArg(name)).encoded(), Bytes(keyId, keyId + 32)});
        return FNX_OK;
    });
}

int32_t GetChange(FnxStatusChange* p, int32_t* changeType, int32_t* reason)
{
    return guard([&] {
        const StatusChangeRequest& r = model(p);
        if (!r.hasChange()) {
            return FNX_NOT_PRESENT;
        }
        // Stored values are 64-bit, and ones outside int32 range are reported as a format error
        // instead of being truncated.
        if (r.changeType() < INT32_MIN || r.changeType() > INT32_MAX || r.reason() < INT32_MIN
            || r.reason() > INT32_MAX) {
            return FNX_E_FORMAT;
        }
        // Either output may be null to skip it.
        if (changeType) {
            *changeType = static_cast<int32_t>(r.changeType());
        }
        if (reason) {
            *reason = static_cast<int32_t>(r.reason());
        }
        return FNX_OK;
    });
}

int32_t SetChange(FnxStatusChange* p, int32_t changeType, int32_t reason)
{
    return guard([&] {
        model(p).setChange(changeType, reason);
        return FNX_OK;
    });
}

int32_t GetRequester(FnxStatusChange* p, uint16_t* issuer, int32_t* length, uint8_t serial[20])
{
    return guard([&] { return putIssuerAndSerial(model(p).requester(), issuer, length, serial); });
}

int32_t SetRequester(FnxStatusChange* p, FnxCertificate* signer)
{
    return guard([&] {
        const X509Certificate& c = certModel(signer);
        // The requester is taken from the certificate's issuer and serial.
        model(p).setRequester({c.issuer().encoded(), c.serial()});
        return FNX_OK;
    });
}

int32_t Sign(FnxStatusChange* p, FnxPrivateKey* key)
{
    return guard([&] {
        // signModel is given FNX_KEY_DSTU4145 as the key type.
        signModel(model(p), key, FNX_KEY_DSTU4145);
        return FNX_OK;
    });
}

int32_t VerifySignature(FnxStatusChange* p, FnxCertificate* signer)
{
    return guard([&] {
        const StatusChangeRequest& r = model(p);
        // A request that was never signed, or was changed by a setter since, gives FNX_E_STATE.
        if (!r.isSigned()) {
            return FNX_E_STATE;
        }
        // Only DSTU 4145 signatures are checked, so a decoded request signed otherwise gives
        // FNX_E_UNSUPPORTED.
        if (keyTypeOfAlgorithm(r.signatureAlgorithm().oid) != FNX_KEY_DSTU4145) {
            return FNX_E_UNSUPPORTED;
        }
        return verifyModel(r, signer);
    });
}

} // namespace statuschangeslots

namespace {

FNX_DEFINE_OPS(StatusChangeObject, FNX_STATUS_CHANGE_OPS, statuschangeslots);

} // namespace

FnxStatusChange* newStatusChangeObject()
{
    // The new request has no target, owner, change or requester yet.
    return new StatusChangeObject();
}

} // namespace fennix
