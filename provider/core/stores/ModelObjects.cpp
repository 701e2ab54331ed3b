/*
 * Helpers that read a bundle through the facade's object model. signedDataOf makes a ContentInfo
 * object, decodes the caller's bytes into it, checks that the content type is signed data, and
 * hands out the content as a signed-data object. bundleCertificate then takes certificates from
 * that signed data one index at a time. blobUsable checks a block before any of this is tried.
 * References taken along the way are wrapped in Held, so they are released on every return path.
 */
#include "ModelObjects.h"

#include <cstring>

namespace nostrel::stores {

namespace {

// Compared with the decoded content type; any other type gives 5.
constexpr const char* kSignedDataType = "1.2.840.113549.1.7.2";

} // namespace

int32_t signedDataOf(SFennixObject* facade, const uint8_t* data, size_t length, FnxSignedData*& out)
{
    // out is cleared first, so it is null on every failure path.
    out = nullptr;
    FnxInterface* model = facade->ops->GetFennix(facade);
    void* made = nullptr;
    if (model == nullptr
        || model->ops->CreateObject(model, FNX_CLASS_CONTENT_INFO, FNX_IID_CONTENT_INFO, &made) != FNX_OK
        || made == nullptr) {
        return 3;
    }
    // The ContentInfo is released when the function returns, on success as well as on failure.
    Held<FnxContentInfo> info(static_cast<FnxContentInfo*>(made));
    // The blob points at the caller's bytes. The const_cast is there only because DataBlob's data
    // field is not const.
    const DataBlob in{static_cast<int32_t>(length), const_cast<uint8_t*>(data)};
    if (info.p->ops->Decode(info.p, &in) != FNX_OK) {
        return 4;
    }
    char type[SFNX_OID_SIZE] = {};
    if (info.p->ops->GetContentType(info.p, type, sizeof type) != FNX_OK || std::strcmp(type, kSignedDataType) != 0) {
        return 5;
    }
    void* content = nullptr;
    if (info.p->ops->GetContentAs(info.p, FNX_CLASS_SIGNED_DATA, FNX_IID_SIGNED_DATA, &content) != FNX_OK
        || content == nullptr) {
        return 5;
    }
    out = static_cast<FnxSignedData*>(content);
    return 0;
}

FnxCertificate* bundleCertificate(FnxSignedData* sd, int32_t index)
{
    // The reference to raw is released on return. Only the view obtained through QueryInterface
    // goes to the caller.
    FnxCertificate* raw = nullptr;
    if (sd->ops->GetCertificate(sd, index, &raw) != FNX_OK || raw == nullptr) {
        return nullptr;
    }
    Held<FnxCertificate> held(raw);
    void* view = nullptr;
    if (raw->ops->QueryInterface(raw, FNX_IID_CERTIFICATE, &view) != FNX_OK || view == nullptr) {
        return nullptr;
    }
    return static_cast<FnxCertificate*>(view);
}

bool blobUsable(const DataBlob* blob)
{
    // False for a null blob, a length of zero or below, or null data.
    return blob != nullptr && blob->length > 0 && blob->data != nullptr;
}

} // namespace nostrel::stores
