// The enveloped-data decoder (ContentInfo and bare) and the envelope object's readers on arbitrary bytes.
#include "outside/fennix/Objects.h"
#include "outside/fennix/StatusObjects.h"

#include <cstddef>
#include <cstdint>

namespace {

// Every reader of a decoded envelope is called and its status ignored. The loops stop at 16
// groups, 16 recipients per group and 8 certificates, so a large count claimed by the input cannot
// make a run long.
void read(FnxEnvelopedData* e)
{
    char oid[260];
    e->ops->GetContentType(e, oid, sizeof oid);
    int32_t groups = 0, dynamic = 0;
    e->ops->IsDynamic(e, &dynamic);
    if (e->ops->GetGroupCount(e, &groups) == FNX_OK) {
        for (int32_t g = 0; g < groups && g < 16; ++g) {
            int32_t kind = 0, length = FNX_NAME_TEXT_UNITS, keyLength = 0, count = 0;
            uint16_t name[FNX_NAME_TEXT_UNITS];
            uint8_t serial[20], keyId[32], key[76];
            // One set of fixed buffers is reused for every originator and recipient; the values
            // written are never checked.
            e->ops->GetOriginator(e, g, &kind, name, &length, serial, keyId, key, &keyLength);
            if (e->ops->GetRecipientCount(e, g, &count) == FNX_OK) {
                for (int32_t i = 0; i < count && i < 16; ++i) {
                    // The length is set back to the name buffer's capacity before each call,
                    // because the call may change it.
                    length = FNX_NAME_TEXT_UNITS;
                    e->ops->GetRecipient(e, g, i, &kind, name, &length, serial, keyId);
                }
            }
        }
    }
    int32_t certs = 0;
    if (e->ops->GetCertificateCount(e, &certs) == FNX_OK) {
        for (int32_t i = 0; i < certs && i < 8; ++i) {
            FnxCertificate* cert = nullptr;
            // Each certificate handed out is released at once. The encoded blob below is freed
            // only when encoding reported success.
            if (e->ops->GetCertificate(e, i, &cert) == FNX_OK) {
                cert->ops->Release(cert);
            }
        }
    }
    DataBlob out{0, nullptr};
    if (e->ops->EncodeContentInfo(e, &out) == FNX_OK) {
        fennix::freeBlock(&out);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const DataBlob in{static_cast<int32_t>(size), const_cast<uint8_t*>(data)};
    // Two passes run on the same bytes: the first decodes a ContentInfo, the second bare enveloped
    // data. Each pass uses a fresh object, released at its end whether decoding succeeded or not.
    for (int bare = 0; bare < 2; ++bare) {
        void* created = nullptr;
        // If the object cannot be created, the run ends without trying the other form.
        if (fennix::createObject(FNX_CLASS_ENVELOPED_DATA, FNX_IID_ENVELOPED_DATA, &created) != FNX_OK) {
            return 0;
        }
        auto* e = static_cast<FnxEnvelopedData*>(created);
        if ((bare ? e->ops->Decode(e, &in) : e->ops->DecodeContentInfo(e, &in)) == FNX_OK) {
            read(e);
        }
        e->ops->Release(e);
    }
    return 0;
}
