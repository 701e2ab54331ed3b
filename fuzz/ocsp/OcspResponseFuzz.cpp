// The OCSP response decoder and the response object's readers on arbitrary bytes.
#include "outside/fennix/Objects.h"
#include "outside/fennix/StatusObjects.h"

#include <cstddef>
#include <cstdint>

// Creates a response object through the factory, decodes the input into it, calls each reader,
// walks the single responses and certificates, re-encodes, and then releases the object.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    void* created = nullptr;
    // A factory failure leaves nothing to release, so the input is skipped.
    if (fennix::createObject(FNX_CLASS_OCSP_RESPONSE, FNX_IID_OCSP_RESPONSE, &created) != FNX_OK) {
        return 0;
    }
    auto* r = static_cast<FnxOCSPResponse*>(created);
    // The blob points straight at the fuzzer's bytes, with no copy.
    const DataBlob in{static_cast<int32_t>(size), const_cast<uint8_t*>(data)};
    if (r->ops->Decode(r, &in) == FNX_OK) {
        // length starts at the capacity of name and is passed to GetResponder by pointer.
        int32_t status = 0, kind = 0, count = 0, length = FNX_NAME_TEXT_UNITS;
        uint16_t name[FNX_NAME_TEXT_UNITS];
        uint8_t keyId[32], serial[20];
        SYSTEMTIME t{};
        r->ops->GetStatus(r, &status);
        r->ops->GetResponder(r, &kind, name, &length, keyId);
        r->ops->GetProducedAt(r, &t);
        r->ops->GetSignatureKeyType(r, &kind);
        DataBlob nonce{0, nullptr};
        // The nonce is freed only when GetNonce succeeds; on failure the blob stays empty.
        if (r->ops->GetNonce(r, &nonce) == FNX_OK) {
            fennix::freeBlock(&nonce);
        }
        if (r->ops->GetSingleResponseCount(r, &count) == FNX_OK) {
            // The loops stop at 64 single responses and 8 certificates whatever count says, which
            // bounds the work for a large count.
            for (int32_t i = 0; i < count && i < 64; ++i) {
                int32_t reason = 0;
                FnxCertID* id = nullptr;
                FnxSingleResponse* single = nullptr;
                // Both the single response and its certificate ID are released, but only when the
                // call succeeds.
                if (r->ops->GetSingleResponse(r, i, &status, &t, &reason, &id, nullptr, nullptr, &single) == FNX_OK) {
                    single->ops->GetSerial(single, serial);
                    single->ops->Release(single);
                    id->ops->Release(id);
                }
            }
        }
        if (r->ops->GetCertificateCount(r, &count) == FNX_OK) {
            for (int32_t i = 0; i < count && i < 8; ++i) {
                FnxCertificate* cert = nullptr;
                if (r->ops->GetCertificate(r, i, &cert) == FNX_OK) {
                    cert->ops->Release(cert);
                }
            }
        }
        DataBlob out{0, nullptr};
        // The encoding is freed with the library's freeBlock, as the nonce is.
        if (r->ops->Encode(r, &out) == FNX_OK) {
            fennix::freeBlock(&out);
        }
    }
    // Runs whether or not Decode succeeded.
    r->ops->Release(r);
    return 0;
}
