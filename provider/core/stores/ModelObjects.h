#pragma once

// Small helpers over the object model for the stores: a held reference, the signed data of a bundle and its
// certificates.

#include "ext/FennixCms.h"
#include "nostrel/SFennix.h"

#include <cstddef>
#include <cstdint>

namespace nostrel::stores {

// One reference of a model object, released when the scope ends.
template <typename T> struct Held
{
    T* p = nullptr;
    Held() = default;

    explicit Held(T* q)
        : p(q)
    {}

    ~Held()
    {
        if (p) {
            p->ops->Release(p);
        }
    }

    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
};

// The signed data of an encoded ContentInfo. 3 when no object can be made, 4 when the block does not decode
// (undecodable), 5 when it is no signed data or its content cannot be taken, 0 with the object.
int32_t signedDataOf(SFennixObject* facade, const uint8_t* data, size_t length, FnxSignedData*& out);

// The index-th certificate of signed data as a certificate view (a new reference), or null.
FnxCertificate* bundleCertificate(FnxSignedData* sd, int32_t index);

// A block with bytes in it.
bool blobUsable(const DataBlob* blob);

} // namespace nostrel::stores
