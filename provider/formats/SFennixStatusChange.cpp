// Status-change requests: asking the authority to revoke, block or renew a certificate.
#include "SFennix.h"
#include "SFennixCmsSupport.h"
#include "SFennixOperations.h"

#include <cstring>
#include <string>
#include <vector>

namespace nostrel::sfennix {

namespace {

// Converts the text to UTF-16 units and appends a 0 unit. The setters below receive only a
// pointer, so the terminator marks where the text ends.
std::vector<uint16_t> wideText(SFennix& f, const char* text)
{
    const std::u16string wide = toWide(f, text);
    std::vector<uint16_t> out(wide.begin(), wide.end());
    out.push_back(0);
    return out;
}

FnxStatusChange* statusChange(FnxStatusChange* r)
{
    return modelObject(r);
}

// An issuer name and serial of the request (getter: the model's slot); absent gives an empty name.
template <typename Getter> void readIdentity(SFennix& f, Getter getter, char* issuer, uint8_t serial[20])
{
    // length goes in as the buffer's capacity in units and comes back as the number of units the
    // getter filled. That count bounds the copy into the string passed to putIdentity.
    std::vector<uint16_t> text(FNX_NAME_TEXT_UNITS);
    int32_t length = FNX_NAME_TEXT_UNITS;
    const int32_t rc = getter(text.data(), &length, serial);
    // serial is not written in this case, so the caller's buffer keeps whatever it held.
    if (rc == FNX_NOT_PRESENT) {
        issuer[0] = 0;
        return;
    }
    // Any status other than success or absence leaves through fail() rather than through a return
    // value.
    if (rc != FNX_OK) {
        fail();
    }
    putIdentity(f, std::u16string(text.begin(), text.begin() + length), issuer, SFNX_NAME_TEXT_SIZE);
}

} // namespace

int32_t MakeStatusChangeRequest(SFennixObject* self,
                                FnxCertificate* target,
                                FnxCertificate* signer,
                                FnxPrivateKey* signerKey,
                                const char* ownerName,
                                const uint8_t* ownerKeyId,
                                const char* issuerName,
                                const uint8_t* serial,
                                int32_t changeType,
                                int32_t reason,
                                DataBlob* out)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        // A missing output, signer or signer key ends with 0 before any request object is created.
        if (out == nullptr || signer == nullptr || signerKey == nullptr) {
            return 0;
        }
        Ref<FnxStatusChange> req(create<FnxStatusChange>(f, FNX_CLASS_STATUS_CHANGE, FNX_IID_STATUS_CHANGE));
        // An explicit issuer name and serial take precedence over target. If only one of the two
        // is given, the code falls back to target.
        if (issuerName != nullptr && serial != nullptr) {
            // The vector returned by wideText lives until the end of the full expression, so its
            // data pointer stays valid for the whole SetTarget call.
            check(req->ops->SetTarget(req.get(), wideText(f, issuerName).data(), serial));
        } else if (target != nullptr) {
            char issuer[SFNX_NAME_TEXT_SIZE];
            uint8_t targetSerial[FNX_SERIAL_SIZE];
            // Only the issuer and serial are read from the target; the trailing output is not
            // requested.
            if (!GetCertificateIssuerAndSerial(self, target, issuer, targetSerial, nullptr)) {
                return 0;
            }
            check(req->ops->SetTarget(req.get(), wideText(f, issuer).data(), targetSerial));
        } else {
            // With neither an explicit issuer and serial nor a target, no certificate can be
            // named, so the result is 0.
            return 0;
        }
        check(req->ops->SetChange(req.get(), changeType, reason));
        // The owner is optional. An explicit name with key ID comes first, then the target's
        // subject and key ID; if neither is available, the request carries no owner.
        if (ownerName != nullptr && ownerKeyId != nullptr) {
            check(req->ops->SetOwner(req.get(), wideText(f, ownerName).data(), ownerKeyId));
        } else if (target != nullptr) {
            char subject[SFNX_NAME_TEXT_SIZE];
            uint8_t keyId[FNX_KEY_ID_SIZE];
            // Only the subject name and the key identifier are requested; every other output is
            // passed as null.
            if (!GetCertificateSubjectInfo(self,
                                           target,
                                           subject,
                                           keyId,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr)) {
                return 0;
            }
            check(req->ops->SetOwner(req.get(), wideText(f, subject).data(), keyId));
        }
        // The signer must carry the signature key usage. This is checked after the target, change
        // and owner are set, but before the requester and signature are added.
        if (!CertificateHasKeyUsage(self, kUsageSignature, signer)) {
            return 0;
        }
        check(req->ops->SetRequester(req.get(), signer));
        check(req->ops->Sign(req.get(), signerKey));
        // Sign runs only after every setter has been applied. The encode status FNX_OK maps to 1,
        // and any other status maps to 0.
        return req->ops->Encode(req.get(), out) == FNX_OK ? 1 : 0;
    });
}

int32_t DecodeStatusChangeRequest(SFennixObject* self, const DataBlob* data, FnxStatusChange** out)
{
    // Delegates to decodeNew with the status-change class and interface IDs and the Decode
    // operation, which fills *out.
    return decodeNew(self, data, out, FNX_CLASS_STATUS_CHANGE, FNX_IID_STATUS_CHANGE, &FnxStatusChangeOps::Decode);
}

int32_t GetStatusChangeRequestInfo(SFennixObject* self,
                                   FnxStatusChange* req,
                                   char* ownerName,
                                   uint8_t* ownerKeyId,
                                   char* issuerName,
                                   uint8_t* serial,
                                   int32_t* changeType,
                                   int32_t* reason,
                                   char* requesterIssuer,
                                   uint8_t* requesterSerial)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        statusChange(req);
        // Each output is filled only when both pointers of its pair are non-null. Unlike the owner
        // and requester, a target that cannot be read ends the call with 0.
        if (issuerName && serial) {
            std::vector<uint16_t> text(FNX_NAME_TEXT_UNITS);
            int32_t length = FNX_NAME_TEXT_UNITS;
            if (req->ops->GetTarget(req, text.data(), &length, serial) != FNX_OK) {
                return 0;
            }
            putIdentity(f, std::u16string(text.begin(), text.begin() + length), issuerName, SFNX_NAME_TEXT_SIZE);
        }
        if (ownerName && ownerKeyId) {
            // The owner getter writes the key ID straight into ownerKeyId. The lambda therefore
            // ignores its serial slot, and nullptr is passed for it.
            readIdentity(
                f,
                [&](uint16_t* t, int32_t* l, uint8_t*) { return req->ops->GetOwner(req, t, l, ownerKeyId); },
                ownerName,
                nullptr);
        }
        // GetChange is called once per requested output, with the other pointer null, so either
        // value can be asked for alone.
        if (changeType && req->ops->GetChange(req, changeType, nullptr) != FNX_OK) {
            return 0;
        }
        if (reason && req->ops->GetChange(req, nullptr, reason) != FNX_OK) {
            return 0;
        }
        if (requesterIssuer && requesterSerial) {
            readIdentity(
                f,
                [&](uint16_t* t, int32_t* l, uint8_t* s) { return req->ops->GetRequester(req, t, l, s); },
                requesterIssuer,
                requesterSerial);
        }
        // Returns 1 even when the owner or requester is absent; their names then come back empty.
        return 1;
    });
}

int32_t VerifyStatusChangeRequest(SFennixObject* self, FnxStatusChange* req, FnxCertificate* cert)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        statusChange(req);
        certificate(cert);
        // cert must carry the signature key usage, otherwise the result is 0 without checking the
        // signature.
        if (!CertificateHasKeyUsage(self, kUsageSignature, cert)) {
            return 0;
        }
        return req->ops->VerifySignature(req, cert) == FNX_OK ? 1 : 0;
    });
}

} // namespace nostrel::sfennix
