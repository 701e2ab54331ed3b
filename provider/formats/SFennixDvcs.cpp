// DVCS requests and responses (RFC 3029) carried in CMS signed data. What the positional values stand for is
// written down beside the model's codec (outside/fennix/Dvcs.h).
#include "SFennix.h"
#include "SFennixCmsSupport.h"
#include "SFennixOperations.h"

#include <cstring>
#include <string>
#include <vector>

namespace nostrel::sfennix {

namespace {

// The content types that signedMessage writes into the signed data and that contentOf requires,
// compared as exact dotted strings; a response handed to DecodeDVCSRequest, or a request handed to
// a response decoder, fails on this check.
constexpr const char* kDvcsRequestType = "1.2.840.113549.1.9.16.1.7";
constexpr const char* kDvcsResponseType = "1.2.840.113549.1.9.16.1.8";

// Wraps an encoded message in signed data of its content type, signed into out.
int32_t signedMessage(SFennixObject* self,
                      const char* contentType,
                      const DataBlob& encoded,
                      FnxPrivateKey* key,
                      FnxCertificate* cert,
                      DataBlob* out)
{
    Ref<FnxSignedData> sd;
    // The encoded message becomes the embedded content and every other optional argument is left
    // null or zero. A call that reports success but yields no object is still treated as failure,
    // so SignSignedDataToBlob never receives a null signed data.
    if (!MakeSignedData(self, contentType, &encoded, nullptr, 0, key, cert, sd.out()) || !sd) {
        return 0;
    }
    return SignSignedDataToBlob(self, sd.get(), key, cert, out);
}

// The embedded content of signed data of the given content type, in a block of the facade.
bool contentOf(FnxSignedData* sd, const char* contentType, Block& content)
{
    need(sd);
    int32_t embedded = 0;
    char type[SFNX_OID_SIZE];
    // All three conditions must hold before the content is copied into the caller's block: the
    // content is embedded (detached signed data yields false) and its type equals contentType
    // exactly.
    if (sd->ops->HasContent(sd, &embedded) != FNX_OK || !embedded
        || sd->ops->GetContentType(sd, type, sizeof type) != FNX_OK || std::strcmp(type, contentType) != 0) {
        return false;
    }
    return sd->ops->GetContent(sd, &content) == FNX_OK;
}

// Converts through toWide and appends a 0 unit, because callers pass .data() to model setters that
// read a zero-terminated string; "ok" becomes {'o','k',0}.
std::vector<uint16_t> wideText(SFennix& f, const char* text)
{
    const std::u16string wide = toWide(f, text);
    std::vector<uint16_t> out(wide.begin(), wide.end());
    out.push_back(0);
    return out;
}

// Shared by DecodeDVCSResponse and GetDVCSResponseInfo. It reports a missing or wrongly typed
// content through fail() and the decode status through check(), not through its result; the caller
// takes the reference released by take().
FnxDVCSResponse* decodeResponse(SFennix& f, FnxSignedData* sd)
{
    Block content(f);
    if (!contentOf(sd, kDvcsResponseType, content)) {
        fail();
    }
    Ref<FnxDVCSResponse> resp(create<FnxDVCSResponse>(f, FNX_CLASS_DVCS_RESPONSE, FNX_IID_DVCS_RESPONSE));
    check(resp->ops->Decode(resp.get(), &content));
    return resp.take();
}

int32_t signerOf(SFennixObject* self, FnxSignedData* sd, char* issuer, uint8_t* serial)
{
    // Only signed data with exactly one signer is accepted: zero or several signers yield 0 before
    // any identifier is read. The identifier of signer 0 is then written into issuer and serial,
    // and GetSignerIdentifier's result is returned as is.
    return guard([&]() -> int32_t {
        SFennix::from(self);
        need(sd);
        int32_t count = 0;
        if (sd->ops->GetSignerCount(sd, &count) != FNX_OK || count != 1) {
            return 0;
        }
        Ref<FnxSigner> signer;
        if (sd->ops->GetSigner(sd, 0, signer.out()) != FNX_OK || !signer) {
            return 0;
        }
        return GetSignerIdentifier(self, signer.get(), issuer, serial);
    });
}

int32_t decodeSigner(SFennixObject* self, const DataBlob* data, FnxSignedData** out)
{
    // Only the signed data object is asked for; every other output of DecodeSignedDataSigner is
    // passed as null. No content type is looked at here, so requests and responses share this
    // call, and contentOf checks the type later when the content is decoded.
    return DecodeSignedDataSigner(self, data, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, out);
}

} // namespace

// --- requests -------------------------------------------------------------------------------------------------

int32_t MakeDVCSRequest(
    SFennixObject* self, int32_t service, const DataBlob* data, FnxPrivateKey* key, FnxCertificate* cert, DataBlob* out)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        // Only data and out are checked here; key and cert pass unchecked to MakeSignedData and
        // the signing step.
        if (data == nullptr || out == nullptr) {
            return 0;
        }
        // The request model is filled from service and data, encoded into a facade block and then
        // wrapped and signed under the request content type.
        Ref<FnxDVCSRequest> req(create<FnxDVCSRequest>(f, FNX_CLASS_DVCS_REQUEST, FNX_IID_DVCS_REQUEST));
        Block encoded(f);
        if (req->ops->SetValues(req.get(), service, data) != FNX_OK
            || req->ops->Encode(req.get(), &encoded) != FNX_OK) {
            return 0;
        }
        return signedMessage(self, kDvcsRequestType, encoded.blob(), key, cert, out);
    });
}

int32_t DecodeDVCSRequestSigner(SFennixObject* self, const DataBlob* data, FnxSignedData** out)
{
    return decodeSigner(self, data, out);
}

int32_t GetDVCSRequestSigner(SFennixObject* self, FnxSignedData* sd, char* issuer, uint8_t* serial)
{
    return signerOf(self, sd, issuer, serial);
}

// Request and response verification both go to VerifySignedDataByKeyType unchanged; no
// content-type check is made in this function.
int32_t VerifyDVCSRequestSigner(SFennixObject* self, FnxCertificate* cert, FnxSignedData* sd)
{
    return VerifySignedDataByKeyType(self, cert, sd);
}

int32_t
DecodeDVCSRequest(SFennixObject* self, FnxSignedData* sd, DataBlob* dataOut, int32_t* serviceOut, FnxDVCSRequest** out)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        // out is cleared first so that every failing path below leaves it null.
        if (out) {
            *out = nullptr;
        }
        Block content(f);
        if (!contentOf(sd, kDvcsRequestType, content)) {
            return 0;
        }
        Ref<FnxDVCSRequest> req(create<FnxDVCSRequest>(f, FNX_CLASS_DVCS_REQUEST, FNX_IID_DVCS_REQUEST));
        if (req->ops->Decode(req.get(), &content) != FNX_OK) {
            return 0;
        }
        Block message(f);
        int32_t service = 0;
        // The message is requested only when dataOut is given. No output is written until the
        // content check, decode and read have all succeeded, so a failure leaves serviceOut and
        // dataOut as they were.
        if (req->ops->GetValues(req.get(), &service, dataOut ? &message : nullptr) != FNX_OK) {
            return 0;
        }
        if (serviceOut) {
            *serviceOut = service;
        }
        if (dataOut) {
            *dataOut = message.take();
        }
        if (out) {
            *out = req.take();
        }
        return 1;
    });
}

// --- responses ------------------------------------------------------------------------------------------------

int32_t MakeDVCSResponse(SFennixObject* self,
                         int32_t status,
                         const char* statusText,
                         FnxPrivateKey* key,
                         FnxCertificate* cert,
                         DataBlob* out)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        if (out == nullptr) {
            return 0;
        }
        // Builds a response that carries only a notice, encoded and signed in one call.
        // FillDVCSResponse instead creates a response with service information, which
        // SetDVCSResponseStatus and SetDVCSResponseData can extend before SignDVCSResponse encodes
        // and signs it.
        Ref<FnxDVCSResponse> resp(create<FnxDVCSResponse>(f, FNX_CLASS_DVCS_RESPONSE, FNX_IID_DVCS_RESPONSE));
        // A null statusText becomes {0}, an empty zero-terminated text, so SetNotice always
        // receives a valid pointer.
        const std::vector<uint16_t> text = statusText ? wideText(f, statusText) : std::vector<uint16_t>{0};
        Block encoded(f);
        if (resp->ops->SetNotice(resp.get(), status, text.data()) != FNX_OK
            || resp->ops->Encode(resp.get(), &encoded) != FNX_OK) {
            return 0;
        }
        return signedMessage(self, kDvcsResponseType, encoded.blob(), key, cert, out);
    });
}

int32_t FillDVCSResponse(SFennixObject* self,
                         int32_t service,
                         const uint8_t* serial,
                         const SYSTEMTIME* responseTime,
                         const char* policy,
                         const char* digestAlgorithm,
                         const DataBlob* digest,
                         FnxDVCSResponse** out)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        if (out == nullptr) {
            return 0;
        }
        *out = nullptr;
        // The response is handed to the caller unsigned and only after SetInfo succeeds.
        // SignDVCSResponse later encodes whatever SetInfo, SetStatus and SetRequestData have put
        // into it.
        Ref<FnxDVCSResponse> resp(create<FnxDVCSResponse>(f, FNX_CLASS_DVCS_RESPONSE, FNX_IID_DVCS_RESPONSE));
        if (resp->ops->SetInfo(resp.get(), service, serial, responseTime, policy, digestAlgorithm, digest) != FNX_OK) {
            return 0;
        }
        *out = resp.take();
        return 1;
    });
}

int32_t SetDVCSResponseStatus(SFennixObject* self, FnxDVCSResponse* response, int32_t status, const char* statusText)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        modelObject(response);
        const std::vector<uint16_t> text = statusText ? wideText(f, statusText) : std::vector<uint16_t>{0};
        return response->ops->SetStatus(response, status, text.data()) == FNX_OK ? 1 : 0;
    });
}

int32_t SetDVCSResponseData(SFennixObject* self,
                            FnxDVCSResponse* response,
                            const DataBlob* nonce,
                            const SYSTEMTIME* requestTime,
                            const char* requester)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        modelObject(response);
        // Unlike the status text, a null requester is passed on as a null pointer rather than an
        // empty string; name stays empty and is read only when requester was given.
        std::vector<uint16_t> name;
        if (requester) {
            name = wideText(f, requester);
        }
        return response->ops->SetRequestData(response, nonce, requestTime, requester ? name.data() : nullptr) == FNX_OK
                   ? 1
                   : 0;
    });
}

int32_t SignDVCSResponse(
    SFennixObject* self, FnxDVCSResponse* response, FnxPrivateKey* key, FnxCertificate* cert, DataBlob* out)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        modelObject(response);
        if (out == nullptr) {
            return 0;
        }
        // The response is encoded in its current state, so every setter must have been called
        // before this; the result is signed under the response content type.
        Block encoded(f);
        if (response->ops->Encode(response, &encoded) != FNX_OK) {
            return 0;
        }
        return signedMessage(self, kDvcsResponseType, encoded.blob(), key, cert, out);
    });
}

int32_t DecodeDVCSResponseSigner(SFennixObject* self, const DataBlob* data, FnxSignedData** out)
{
    return decodeSigner(self, data, out);
}

int32_t GetDVCSResponseSigner(SFennixObject* self, FnxSignedData* sd, char* issuer, uint8_t* serial)
{
    return signerOf(self, sd, issuer, serial);
}

int32_t VerifyDVCSResponseSigner(SFennixObject* self, FnxCertificate* cert, FnxSignedData* sd)
{
    return VerifySignedDataByKeyType(self, cert, sd);
}

int32_t
DecodeDVCSResponse(SFennixObject* self, FnxSignedData* sd, int32_t* hasNotice, int32_t* statusOut, char* statusTextOut)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        Ref<FnxDVCSResponse> resp(decodeResponse(f, sd));
        int32_t notice = 0;
        int32_t status = 0;
        // length goes into GetNotice as the capacity of text in UTF-16 units. It comes back as the
        // count used to build the string passed to putDisplay.
        std::vector<uint16_t> text(FNX_NAME_TEXT_UNITS);
        int32_t length = FNX_NAME_TEXT_UNITS;
        if (resp->ops->GetNotice(resp.get(), &notice, &status, text.data(), &length) != FNX_OK) {
            return 0;
        }
        // hasNotice is written on every success, but statusOut and statusTextOut only when the
        // response holds a notice; without one the call still returns 1 and leaves them untouched.
        if (hasNotice) {
            *hasNotice = notice;
        }
        if (notice) {
            if (statusOut) {
                *statusOut = status;
            }
            if (statusTextOut) {
                // The UTF-16 text is converted for display into statusTextOut, bounded by
                // SFNX_NAME_TEXT_SIZE bytes.
                putDisplay(f, std::u16string(text.begin(), text.begin() + length), statusTextOut, SFNX_NAME_TEXT_SIZE);
            }
        }
        return 1;
    });
}

int32_t GetDVCSResponseInfo(SFennixObject* self,
                            FnxSignedData* sd,
                            int32_t* service,
                            uint8_t* serial,
                            SYSTEMTIME* responseTime,
                            char* policy,
                            char* digestAlgorithm,
                            DataBlob* digest,
                            FnxDVCSResponse** out)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        // out is cleared first so that failures leave it null.
        if (out) {
            *out = nullptr;
        }
        Ref<FnxDVCSResponse> resp(decodeResponse(f, sd));
        // The message imprint only when both of its outputs are given.
        const bool imprint = digestAlgorithm != nullptr && digest != nullptr;
        Block d(f);
        // Policy and digest algorithm are written with a bound of SFNX_OID_SIZE, so the caller's
        // buffers must be at least that large. service, serial and responseTime go to the model as
        // given, null or not.
        if (resp->ops->GetInfo(resp.get(),
                               service,
                               serial,
                               responseTime,
                               policy,
                               SFNX_OID_SIZE,
                               imprint ? digestAlgorithm : nullptr,
                               SFNX_OID_SIZE,
                               imprint ? &d : nullptr)
            != FNX_OK) {
            return 0;
        }
        // The digest is handed over only after GetInfo succeeded; on failure digest is left as it
        // was.
        if (imprint) {
            *digest = d.take();
        }
        if (out) {
            *out = resp.take();
        }
        return 1;
    });
}

} // namespace nostrel::sfennix
