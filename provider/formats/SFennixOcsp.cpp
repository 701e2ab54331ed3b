// OCSP: requests with a nonce for a certificate and its linked certificates, responses read and verified on
// the client side, built and signed on the responder side, and the status tables.
#include "SFennix.h"
#include "SFennixOperations.h"

#include "ext/FennixStatus.h"

#include <cstring>
#include <ctime>
#include <vector>

namespace nostrel::sfennix {

namespace {

// Converts text into the fixed-size UTF-16 buffer that the name-taking calls expect. A missing
// model, a null text or a conversion the model refuses goes to fail() and does not return an empty
// vector.
std::vector<uint16_t> wideOf(SFennix& f, const char* text)
{
    FnxInterface* model = f.fennix();
    if (model == nullptr || text == nullptr) {
        fail();
    }
    // The vector is always FNX_NAME_TEXT_UNITS units long. length goes in as that capacity, and
    // the vector keeps its full size whatever length comes back.
    std::vector<uint16_t> wide(static_cast<size_t>(FNX_NAME_TEXT_UNITS));
    int32_t length = FNX_NAME_TEXT_UNITS;
    if (model->ops->TextToWide(model, text, wide.data(), &length) != FNX_OK) {
        fail();
    }
    return wide;
}

// The CRL reason of a status pair, and whether the pair is one of the table's.
bool reasonOfPair(int32_t kind, int32_t reason, int32_t& crlReason)
{
    // Maps a (kind, reason) pair back to a CRL reason, undoing ReasonToStatusCodes for the pairs
    // that function produces. For example, (2, 6) gives 4 and (4, anything) gives 8. Kind 2 with
    // an unlisted reason still answers true and gives 0. Only an unknown kind answers false, and
    // it also writes 0.
    switch (kind) {
    case 2:
        switch (reason) {
        case 3:
            crlReason = 1;
            break;
        case 2:
            crlReason = 2;
            break;
        case 4:
            crlReason = 3;
            break;
        case 6:
            crlReason = 4;
            break;
        case 5:
            crlReason = 5;
            break;
        default:
            crlReason = 0;
            break;
        }
        return true;
    case 3:
        crlReason = 6;
        return true;
    case 4:
        crlReason = 8;
        return true;
    default:
        crlReason = 0;
        return false;
    }
}

// Fills a SYSTEMTIME from the current UTC clock. tm_year counts from 1900 and tm_mon from 0, so
// both are shifted. The third field is the day of week, and milliseconds stay 0.
void nowUtc(SYSTEMTIME& out)
{
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    gmtime_r(&now, &t);
    out = SYSTEMTIME{static_cast<uint16_t>(t.tm_year + 1900),
                     static_cast<uint16_t>(t.tm_mon + 1),
                     static_cast<uint16_t>(t.tm_wday),
                     static_cast<uint16_t>(t.tm_mday),
                     static_cast<uint16_t>(t.tm_hour),
                     static_cast<uint16_t>(t.tm_min),
                     static_cast<uint16_t>(t.tm_sec),
                     0};
}

} // namespace

// --- requests -------------------------------------------------------------------------------------------

int32_t FillOCSPRequest(SFennixObject* self,
                        FnxOCSPRequest* req,
                        FnxCertificate* cert,
                        const char* issuerText,
                        const uint8_t serial[20],
                        const uint8_t keyHash[32],
                        int32_t keyType)
{
    // Adds one CertID to req. With a certificate, the id is derived from it and keyType is
    // replaced by the certificate's own key type, so issuerText, serial and keyHash are ignored.
    // Without one, all three are required and keyType picks the hash: FNX_KEY_DSTU4145 uses
    // FNX_HASH_GOST34311 and FNX_KEY_RSA uses FNX_HASH_SHA1. Any other key type returns 0 before
    // anything is added.
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        modelObject(req);
        Ref<FnxCertID> id;
        id.reset(create<FnxCertID>(f, FNX_CLASS_CERT_ID, FNX_IID_CERT_ID));
        if (cert) {
            if (cert->ops->GetPublicKeyType(cert, &keyType) != FNX_OK) {
                return 0;
            }
            if (keyType != FNX_KEY_DSTU4145 && keyType != FNX_KEY_RSA) {
                return 0;
            }
            if (id.get()->ops->SetFromCertificate(id.get(), cert, 0) != FNX_OK) {
                return 0;
            }
        } else {
            if (keyType != FNX_KEY_DSTU4145 && keyType != FNX_KEY_RSA) {
                return 0;
            }
            if (issuerText == nullptr || serial == nullptr || keyHash == nullptr) {
                return 0;
            }
            const auto issuer = wideOf(f, issuerText);
            const int32_t kind = keyType == FNX_KEY_DSTU4145 ? FNX_HASH_GOST34311 : FNX_HASH_SHA1;
            if (id.get()->ops->SetValues(id.get(), kind, issuer.data(), serial, keyHash) != FNX_OK) {
                return 0;
            }
        }
        return req->ops->AddRequest(req, id.get()) == FNX_OK ? 1 : 0;
    });
}

int32_t MakeOCSPRequest(SFennixObject* self,
                        FnxCertificate* cert,
                        const char* issuerText,
                        const uint8_t serial[20],
                        const uint8_t keyHash[32],
                        int32_t keyType,
                        const SYSTEMTIME* time,
                        uint8_t nonce[20],
                        DataBlob* out)
{
    // Builds and encodes a whole request in this order: one entry for cert (or for the issuer,
    // serial and key-hash values), one for each linked key-agreement or RSA certificate, a fresh
    // 20-byte nonce, and an optional time. The call returns 1 only when every step succeeds.
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        if (out == nullptr) {
            return 0;
        }
        Ref<FnxOCSPRequest> req;
        req.reset(create<FnxOCSPRequest>(f, FNX_CLASS_OCSP_REQUEST, FNX_IID_OCSP_REQUEST));
        if (!FillOCSPRequest(self, req.get(), cert, issuerText, serial, keyHash, keyType)) {
            return 0;
        }
        if (cert) {
            for (FnxCertificate* linked :
                 {cert->ops->GetKeyAgreementCertificate(cert), cert->ops->GetRSACertificate(cert)}) {
                // Linked certificates pass keyType 0 and no values. This works because the
                // certificate branch of FillOCSPRequest replaces keyType with the certificate's
                // own type.
                if (linked && !FillOCSPRequest(self, req.get(), linked, nullptr, nullptr, nullptr, 0)) {
                    return 0;
                }
            }
        }
        CSPObject* csp = f.csp();
        // The nonce comes from the CSP's random source. A missing CSP fails the whole request
        // rather than producing one without a nonce.
        uint8_t drawn[20] = {};
        if (csp == nullptr || csp->ops->GenerateRandom(csp, drawn, sizeof drawn) != CSP_OK) {
            return 0;
        }
        if (req.get()->ops->SetNonce(req.get(), drawn, sizeof drawn) != FNX_OK) {
            return 0;
        }
        // The caller's copy is written only after the nonce is set on the request, so on success
        // it holds exactly the bytes that were sent. GetOCSPResponseInfo later returns a 20-byte
        // nonce to compare against it.
        if (nonce) {
            std::memcpy(nonce, drawn, sizeof drawn);
        }
        // A null time leaves the request time unset. Encoding is the last step, so out is written
        // only for a fully built request.
        if (time && req.get()->ops->SetTime(req.get(), time) != FNX_OK) {
            return 0;
        }
        return req.get()->ops->Encode(req.get(), out) == FNX_OK ? 1 : 0;
    });
}

int32_t DecodeOCSPRequest(SFennixObject* self, const DataBlob* blob, FnxOCSPRequest** out)
{
    // Decodes blob into a new request object through decodeNew, using the request class and the
    // request Decode slot.
    return decodeNew(self, blob, out, FNX_CLASS_OCSP_REQUEST, FNX_IID_OCSP_REQUEST, &FnxOCSPRequestOps::Decode);
}

int32_t GetOCSPRequestInfo(SFennixObject* self,
                           FnxOCSPRequest* req,
                           int32_t* hasNonce,
                           DataBlob* nonce,
                           int32_t* signatureValid,
                           FnxCertificate* signer,
                           int32_t* count)
{
    // Each output is filled only when its pointers are given: count alone, hasNonce together with
    // nonce, and signatureValid together with signer. The first failing read returns 0, and
    // outputs already written keep their values.
    return guard([&]() -> int32_t {
        SFennix::from(self);
        modelObject(req);
        if (count && req->ops->GetRequestCount(req, count) != FNX_OK) {
            return 0;
        }
        if (hasNonce && nonce) {
            const int32_t rc = req->ops->GetNonce(req, nonce);
            // An absent nonce is a normal answer and reports 0. Any code other than
            // FNX_NOT_PRESENT or FNX_OK fails the call.
            if (rc == FNX_NOT_PRESENT) {
                *hasNonce = 0;
            } else if (rc == FNX_OK) {
                *hasNonce = 1;
            } else {
                return 0;
            }
        }
        if (signatureValid && signer) {
            if (req->ops->VerifySignature(req, signer, signatureValid) != FNX_OK) {
                return 0;
            }
        }
        return 1;
    });
}

int32_t GetOCSPRequestEntry(SFennixObject* self,
                            FnxOCSPRequest* req,
                            int32_t index,
                            int32_t* hashKind,
                            uint8_t nameHashDSTU[32],
                            uint8_t nameHash[20],
                            uint8_t keyHash[32],
                            uint8_t serial[20],
                            FnxCertID** out)
{
    // Reads entry index and places its name hash in the buffer matching its kind: a
    // FNX_HASH_GOST34311 hash goes to nameHashDSTU as 32 bytes, and a FNX_HASH_SHA1 hash goes to
    // nameHash as 20 bytes. keyHash and serial are filled directly by GetValues.
    return guard([&]() -> int32_t {
        SFennix::from(self);
        modelObject(req);
        // Cleared first, so every failing path leaves the caller with no object.
        if (out) {
            *out = nullptr;
        }
        Ref<FnxCertID> id;
        if (req->ops->GetRequest(req, index, id.out()) != FNX_OK || id.get() == nullptr) {
            return 0;
        }
        int32_t kind = 0;
        uint8_t hash[32] = {};
        int32_t hashLength = 0;
        if (id.get()->ops->GetValues(id.get(), &kind, hash, &hashLength, keyHash, serial) != FNX_OK) {
            return 0;
        }
        if (hashKind) {
            *hashKind = kind;
        }
        // If the caller gave a buffer for the other hash kind, the outcome depends on hashKind.
        // With hashKind given, the caller can tell which buffer was filled, so the untouched
        // buffer is accepted. Without it the call fails; for example, a SHA-1 entry with
        // nameHashDSTU and no hashKind returns 0.
        if (nameHashDSTU) {
            if (kind != FNX_HASH_GOST34311) {
                if (!hashKind) {
                    return 0;
                }
            } else {
                std::memcpy(nameHashDSTU, hash, 32);
            }
        }
        if (nameHash) {
            if (kind != FNX_HASH_SHA1) {
                if (!hashKind) {
                    return 0;
                }
            } else {
                std::memcpy(nameHash, hash, 20);
            }
        }
        // On success the CertID reference moves to the caller.
        if (out) {
            *out = id.take();
        }
        return 1;
    });
}

// --- responses, client side ------------------------------------------------------------------------------

int32_t DecodeOCSPResponse(SFennixObject* self, const DataBlob* blob, FnxOCSPResponse** out)
{
    return decodeNew(self, blob, out, FNX_CLASS_OCSP_RESPONSE, FNX_IID_OCSP_RESPONSE, &FnxOCSPResponseOps::Decode);
}

int32_t VerifyOCSPResponse(SFennixObject* self, FnxCertificate* responder, FnxOCSPResponse* resp)
{
    // Accepts a response only when these checks pass in order: the responder certificate allows
    // signing, its key type is DSTU4145 or RSA, and the response's signature key type equals it.
    // Only then is the signature itself checked, and any mismatch returns 0 without verifying.
    return guard([&]() -> int32_t {
        SFennix::from(self);
        certificate(responder);
        modelObject(resp);
        if (!hasUsage(responder, kUsageSignature)) {
            return 0;
        }
        int32_t keyType = 0;
        if (responder->ops->GetPublicKeyType(responder, &keyType) != FNX_OK
            || (keyType != FNX_KEY_DSTU4145 && keyType != FNX_KEY_RSA)) {
            return 0;
        }
        int32_t signatureType = 0;
        if (resp->ops->GetSignatureKeyType(resp, &signatureType) != FNX_OK || signatureType != keyType) {
            return 0;
        }
        return resp->ops->VerifySignature(resp, responder) == FNX_OK ? 1 : 0;
    });
}

int32_t GetOCSPResponseStatus(SFennixObject* self,
                              FnxOCSPResponse* resp,
                              int32_t* byName,
                              char* responderName,
                              uint8_t responderKeyId[32],
                              int32_t* keyType)
{
    // The responder identity is read only when byName, responderName and responderKeyId are all
    // given, because which one gets written depends on the response. Kind 1 gives a name text,
    // kind 2 gives a 32-byte key id, and any other kind fails.
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        modelObject(resp);
        if (byName && responderName && responderKeyId) {
            int32_t kind = 0;
            std::vector<uint16_t> wide(static_cast<size_t>(FNX_NAME_TEXT_UNITS));
            int32_t length = FNX_NAME_TEXT_UNITS;
            uint8_t keyId[32] = {};
            if (resp->ops->GetResponder(resp, &kind, wide.data(), &length, keyId) != FNX_OK) {
                return 0;
            }
            if (kind == 1) {
                // The name is cut at the length the response returned and written through
                // putIdentity as narrow text into responderName, which is treated as 1025 bytes
                // long.
                putIdentity(f, std::u16string(wide.begin(), wide.begin() + length), responderName, 1025);
                *byName = 1;
            } else if (kind == 2) {
                std::memcpy(responderKeyId, keyId, 32);
                *byName = 0;
            } else {
                return 0;
            }
        }
        if (keyType && resp->ops->GetSignatureKeyType(resp, keyType) != FNX_OK) {
            return 0;
        }
        return 1;
    });
}

int32_t GetOCSPResponseInfo(SFennixObject* self,
                            FnxOCSPResponse* resp,
                            int32_t* status,
                            int32_t* hasNonce,
                            uint8_t nonce[20],
                            int32_t* hasFurther,
                            int32_t askFurther,
                            int32_t* count)
{
    // The response status is always read, even with a null status pointer, because the nonce step
    // depends on it.
    return guard([&]() -> int32_t {
        SFennix::from(self);
        modelObject(resp);
        int32_t code = 0;
        if (resp->ops->GetStatus(resp, &code) != FNX_OK) {
            return 0;
        }
        if (status) {
            *status = code;
        }
        if (hasNonce && nonce) {
            *hasNonce = 0;
            DataBlob value{0, nullptr};
            // A nonce is looked for only in a status-0 response, so other statuses leave hasNonce
            // at 0.
            if (code == 0 && resp->ops->GetNonce(resp, &value) == FNX_OK) {
                // Only a nonce of the size this system sends can match one it sent.
                if (value.length == 20) {
                    std::memcpy(nonce, value.data, 20);
                    *hasNonce = 1;
                }
                // The blob from GetNonce is released whatever its size, including one rejected for
                // not being 20 bytes.
                FreeBlob(self, &value);
            }
        }
        // Asking about further responses always yields 0.
        if (hasFurther && askFurther) {
            *hasFurther = 0;
        }
        if (count && resp->ops->GetSingleResponseCount(resp, count) != FNX_OK) {
            return 0;
        }
        return 1;
    });
}

void ReasonToStatusCodes(SFennixObject* self, int32_t reason, int32_t* statusKind, int32_t* statusReason)
{
    // Splits a CRL reason into a status kind and a sub-reason. Reasons 1 to 5 become kind 2 with
    // sub-reasons 3, 2, 4, 6 and 5. Reason 6 becomes kind 3 and reason 8 becomes kind 4, both with
    // sub-reason 1. Anything else, including -1, becomes (2, 1). For example, reason 4 gives (2,
    // 6), and reasonOfPair maps that back to 4.
    guard([&] {
        SFennix::from(self);
        int32_t kind = 2;
        int32_t sub = 1;
        switch (reason) {
        case 1:
            sub = 3;
            break;
        case 2:
            sub = 2;
            break;
        case 3:
            sub = 4;
            break;
        case 4:
            sub = 6;
            break;
        case 5:
            sub = 5;
            break;
        case 6:
            kind = 3;
            break;
        case 8:
            kind = 4;
            break;
        default:
            break;
        }
        // Each output is optional; a null pointer just skips that value.
        if (statusKind) {
            *statusKind = kind;
        }
        if (statusReason) {
            *statusReason = sub;
        }
    });
}

int32_t FindOCSPResponseCertificate(SFennixObject* self,
                                    FnxOCSPResponse* resp,
                                    FnxCertID* id,
                                    int32_t hashKind,
                                    const uint8_t nameHashDSTU[32],
                                    const uint8_t nameHash[20],
                                    const uint8_t serial[20],
                                    const char* subjectText,
                                    const uint8_t keyId[32],
                                    DataBlob* out)
{
    // Returns, encoded into out, the first certificate carried in the response that passes every
    // given filter. A null filter is not applied, so with no filters the first readable
    // certificate wins. Certificates that cannot be read, or whose filter reads fail, are skipped.
    // A return of 0 means no match or a failed encoding of the match.
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        modelObject(resp);
        if (out == nullptr) {
            return 0;
        }
        uint8_t idHash[32] = {};
        uint8_t idSerial[20] = {};
        // A given id overrides the caller's hashKind, name hashes and serial with its own values,
        // pointing them at local buffers. Its key hash is not used.
        if (id) {
            int32_t length = 0;
            if (id->ops->GetValues(id, &hashKind, idHash, &length, nullptr, idSerial) != FNX_OK) {
                return 0;
            }
            if (hashKind == FNX_HASH_GOST34311) {
                nameHashDSTU = idHash;
            } else if (hashKind == FNX_HASH_SHA1) {
                nameHash = idHash;
            }
            serial = idSerial;
        }
        int32_t count = 0;
        if (resp->ops->GetCertificateCount(resp, &count) != FNX_OK) {
            return 0;
        }
        for (int32_t i = 0; i < count; ++i) {
            Ref<FnxCertificate> cert;
            if (resp->ops->GetCertificate(resp, i, cert.out()) != FNX_OK || cert.get() == nullptr) {
                continue;
            }
            // A hash kind other than FNX_HASH_GOST34311 or FNX_HASH_SHA1 gives no name-hash
            // filter. For either kind, a CertID is built from the certificate with that hash so
            // the two name hashes are comparable, and length bytes of them are compared.
            const uint8_t* wanted = hashKind == FNX_HASH_GOST34311 ? nameHashDSTU
                                    : hashKind == FNX_HASH_SHA1    ? nameHash
                                                                   : nullptr;
            if (wanted) {
                Ref<FnxCertID> own;
                own.reset(create<FnxCertID>(f, FNX_CLASS_CERT_ID, FNX_IID_CERT_ID));
                uint8_t hash[32] = {};
                int32_t length = 0;
                if (own.get()->ops->SetFromCertificate(own.get(), cert.get(), hashKind) != FNX_OK
                    || own.get()->ops->GetValues(own.get(), nullptr, hash, &length, nullptr, nullptr) != FNX_OK
                    || std::memcmp(hash, wanted, static_cast<size_t>(length)) != 0) {
                    continue;
                }
            }
            if (serial) {
                uint8_t s[20];
                if (cert.get()->ops->GetSerial(cert.get(), s) != FNX_OK || std::memcmp(s, serial, 20) != 0) {
                    continue;
                }
            }
            if (subjectText) {
                std::u16string subject;
                // The subject is compared as the narrow text putIdentity produces, so subjectText
                // must be in that same form.
                char text[SFNX_NAME_TEXT_SIZE] = {};
                if (readWide(cert.get(), cert.get()->ops->GetSubject, subject) != FNX_OK) {
                    continue;
                }
                putIdentity(f, subject, text, SFNX_NAME_TEXT_SIZE);
                if (std::strcmp(text, subjectText) != 0) {
                    continue;
                }
            }
            if (keyId) {
                Ref<FnxKeyId> own;
                uint8_t value[32] = {};
                if (cert.get()->ops->GetKeyIdObject(cert.get(), own.out()) != FNX_OK || own.get() == nullptr
                    || own.get()->ops->GetValue(own.get(), value) != FNX_OK || std::memcmp(value, keyId, 32) != 0) {
                    continue;
                }
            }
            // Encoding the match ends the search either way: a failed encode returns 0 rather than
            // trying later certificates.
            return cert.get()->ops->Encode(cert.get(), out) == FNX_OK ? 1 : 0;
        }
        return 0;
    });
}

int32_t GetOCSPCertStatus(SFennixObject* self,
                          FnxOCSPResponse* resp,
                          int32_t index,
                          int32_t* status,
                          DataBlob* cert,
                          SYSTEMTIME* revocationTime,
                          int32_t* statusKind,
                          int32_t* statusReason)
{
    // Reads single response index and reports it in the caller's terms. Only the unknown, revoked
    // and good states are reported; any other state returns 0.
    return guard([&]() -> int32_t {
        SFennix::from(self);
        modelObject(resp);
        int32_t state = 0;
        SYSTEMTIME when{};
        int32_t reason = -1;
        Ref<FnxCertID> id;
        if (resp->ops->GetSingleResponse(resp, index, &state, &when, &reason, id.out(), nullptr, nullptr, nullptr)
            != FNX_OK) {
            return 0;
        }
        switch (state) {
        // An unknown status writes 1 into status and returns without time, reason or certificate.
        case FNX_OCSP_UNKNOWN:
            if (status) {
                *status = 1;
            }
            return 1;
        // A revoked entry gives its time, and its reason is converted only when both code outputs
        // are given. Control then falls through, so the status and certificate are reported as for
        // a good entry.
        case FNX_OCSP_REVOKED:
            if (revocationTime) {
                *revocationTime = when;
            }
            if (statusKind && statusReason) {
                ReasonToStatusCodes(self, reason, statusKind, statusReason);
            }
            [[fallthrough]];
        case FNX_OCSP_GOOD:
            if (status) {
                *status = state;
            }
            if (cert) {
                *cert = DataBlob{0, nullptr};
                // Looks up the carried certificate that matches the entry's CertID. The result is
                // ignored, so when none matches, cert stays the empty blob set just above and the
                // call still returns 1.
                FindOCSPResponseCertificate(self, resp, id.get(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, cert);
            }
            return 1;
        default:
            return 0;
        }
    });
}

// --- responses, responder side -----------------------------------------------------------------------------

int32_t MakeOCSPResponse(SFennixObject* self,
                         FnxCertificate* responder,
                         int32_t responseStatus,
                         const DataBlob* nonce,
                         int32_t,
                         FnxOCSPResponse** out)
{
    // Creates an unsigned response with responseStatus. Only status 0 gets the responder name from
    // the certificate, the production time and the caller's nonce; any other status carries the
    // status alone. The final int32_t parameter is not read.
    return guard([&]() -> int32_t {
        if (out == nullptr) {
            return 0;
        }
        *out = nullptr;
        SFennix& f = SFennix::from(self);
        certificate(responder);
        if (!hasUsage(responder, kUsageSignature)) {
            return 0;
        }
        Ref<FnxOCSPResponse> resp;
        resp.reset(create<FnxOCSPResponse>(f, FNX_CLASS_OCSP_RESPONSE, FNX_IID_OCSP_RESPONSE));
        if (resp.get()->ops->SetStatus(resp.get(), responseStatus) != FNX_OK) {
            return 0;
        }
        if (responseStatus == 0) {
            // The production time is taken in UTC: a conversion from the machine's local clock by a fixed
            // zone rule would be wrong on a machine set to another zone.
            SYSTEMTIME now{};
            nowUtc(now);
            if (resp.get()->ops->SetResponderName(resp.get(), responder) != FNX_OK
                || resp.get()->ops->SetProducedAt(resp.get(), &now) != FNX_OK) {
                return 0;
            }
            // A null or empty nonce leaves the response without one. The bytes are copied as
            // given, with no 20-byte check.
            if (nonce && nonce->length > 0
                && resp.get()->ops->SetNonce(resp.get(), nonce->data, nonce->length) != FNX_OK) {
                return 0;
            }
        }
        *out = resp.take();
        return 1;
    });
}

int32_t AddOCSPResponseEntry(SFennixObject* self,
                             FnxOCSPResponse* resp,
                             FnxCertID* id,
                             int32_t status,
                             const DataBlob* cert,
                             const SYSTEMTIME* revocationTime,
                             int32_t statusKind,
                             int32_t statusReason)
{
    // Appends one single response, but only to a status-0 response; any other status refuses
    // entries. The entry status must be good, unknown or revoked.
    return guard([&]() -> int32_t {
        SFennix::from(self);
        modelObject(resp);
        modelObject(id);
        int32_t code = -1;
        if (resp->ops->GetStatus(resp, &code) != FNX_OK || code != 0) {
            return 0;
        }
        if (status != FNX_OCSP_GOOD && status != FNX_OCSP_UNKNOWN && status != FNX_OCSP_REVOKED) {
            return 0;
        }
        const SYSTEMTIME* when = nullptr;
        int32_t reason = -1;
        // A time and reason are passed only for a revoked entry that has a time and a pair
        // reasonOfPair accepts. For example, (2, 2) gives reason 2 with the time. An unknown kind
        // leaves when null, and because reasonOfPair writes 0 on refusal, the reason goes out as
        // 0. Non-revoked entries pass a null time and -1.
        if (status == FNX_OCSP_REVOKED && revocationTime) {
            if (reasonOfPair(statusKind, statusReason, reason)) {
                when = revocationTime;
            }
        }
        if (resp->ops->AddSingleResponse(resp, id, status, when, reason) != FNX_OK) {
            return 0;
        }
        // The certificate is decoded and added after the entry. If that step fails, the entry
        // already added stays in the response even though the call returns 0.
        if (cert) {
            Ref<FnxCertificate> decoded;
            if (!DecodeCertificate(self, cert, decoded.out())
                || resp->ops->AddCertificate(resp, decoded.get()) != FNX_OK) {
                return 0;
            }
        }
        return 1;
    });
}

int32_t
SignOCSPResponse(SFennixObject* self, FnxOCSPResponse* resp, FnxPrivateKey* key, int32_t preferredKind, DataBlob* out)
{
    // Signs only a status-0 response. Any other status is encoded unsigned, and key is not looked
    // at. The encoded bytes go to out either way.
    return guard([&]() -> int32_t {
        SFennix::from(self);
        modelObject(resp);
        if (out == nullptr) {
            return 0;
        }
        int32_t code = -1;
        if (resp->ops->GetStatus(resp, &code) != FNX_OK) {
            return 0;
        }
        if (code == 0) {
            modelObject(key);
            int32_t first = 0;
            int32_t second = 0;
            if (key->ops->GetKeyKinds(key, &first, &second) != FNX_OK) {
                return 0;
            }
            int32_t kind = first;
            // The key can hold two kinds. first is used unless it differs from preferredKind and
            // either second equals preferredKind or first is 0. For example, first RSA, second
            // DSTU4145 and preferred DSTU4145 gives DSTU4145; first 0 gives second whatever is
            // preferred.
            if (first != preferredKind && (second == preferredKind || first == 0)) {
                kind = second;
            }
            if (kind != FNX_KEY_DSTU4145 && kind != FNX_KEY_RSA) {
                return 0;
            }
            if (resp->ops->Sign(resp, key, kind) != FNX_OK) {
                return 0;
            }
        }
        return resp->ops->Encode(resp, out) == FNX_OK ? 1 : 0;
    });
}

// --- serial parts ---------------------------------------------------------------------------------------

namespace {

// Reads four serial bytes from offset as a little-endian 32-bit value, so bytes 01 02 03 04 give
// 0x04030201. A null serial gives 0.
int32_t serialPart(const uint8_t* serial, int offset)
{
    if (serial == nullptr) {
        return 0;
    }
    const uint32_t value = static_cast<uint32_t>(serial[offset]) | (static_cast<uint32_t>(serial[offset + 1]) << 8)
                           | (static_cast<uint32_t>(serial[offset + 2]) << 16)
                           | (static_cast<uint32_t>(serial[offset + 3]) << 24);
    return static_cast<int32_t>(value);
}

} // namespace

// The three parts cover bytes 8 to 19 of the 20-byte serial; bytes 0 to 7 are read by none of
// them.
int32_t GetSerialPart1(SFennixObject*, const uint8_t serial[20])
{
    return serialPart(serial, 8);
}

int32_t GetSerialPart2(SFennixObject*, const uint8_t serial[20])
{
    return serialPart(serial, 12);
}

int32_t GetSerialPart3(SFennixObject*, const uint8_t serial[20])
{
    return serialPart(serial, 16);
}

} // namespace nostrel::sfennix
