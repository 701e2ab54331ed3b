#pragma once

// Helpers shared by the facade's CMS, key, time-stamp and owner-information operations.

#include "SFennix.h"
#include "SFennixOperations.h"

#include "ext/FennixCms.h"

#include <string>
#include <vector>

namespace nostrel::sfennix {

// One reference of a model object, released at the end of a scope unless taken.
template <typename T> class Ref
{
public:
    Ref() = default;

    explicit Ref(T* p)
        : p_(p)
    {}

    ~Ref() { reset(); }

    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;

    T* get() const { return p_; }

    T** out()
    {
        reset();
        return &p_;
    }

    T* operator->() const { return p_; }

    explicit operator bool() const { return p_ != nullptr; }

    T* take()
    {
        T* p = p_;
        p_ = nullptr;
        return p;
    }

    void reset()
    {
        if (p_) {
            p_->ops->Release(p_);
            p_ = nullptr;
        }
    }

private:
    T* p_ = nullptr;
};

// A new object of the model; fails the operation when it cannot be made.
template <typename T> T* create(SFennix& f, int32_t classId, int32_t iid)
{
    FnxInterface* model = f.fennix();
    void* made = nullptr;
    if (model == nullptr || model->ops->CreateObject(model, classId, iid, &made) != FNX_OK || made == nullptr) {
        fail();
    }
    return static_cast<T*>(made);
}

// A model block released at the end of a scope.
class Block
{
public:
    explicit Block(SFennix& f)
        : f_(f)
    {}

    ~Block();
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    DataBlob* operator&() { return &b_; }

    const DataBlob& blob() const { return b_; }

    // Hands the block over (it is not released).
    DataBlob take()
    {
        DataBlob out = b_;
        b_ = DataBlob{0, nullptr};
        return out;
    }

private:
    SFennix& f_;
    DataBlob b_{0, nullptr};
};

std::u16string toWide(SFennix& f, const char* text);
std::string toNarrow(SFennix& f, const std::u16string& wide);
void need(const void* p);
void check(int32_t modelResult);

int32_t keyTypeOf(FnxCertificate* cert);
// The RSA certificate of cert: itself for an RSA key, else its linked RSA certificate (failure when none).
FnxCertificate* rsaCertificateOf(FnxCertificate* cert);
// Issuer text (code page 1251) and serial of a certificate.
void issuerAndSerialOf(SFennix& f, FnxCertificate* cert, std::string& issuer, uint8_t serial[20]);
// Issuer text and serial of a signer (kind 1, or kind 2 through its single signing-certificate entry).
bool signerIdentifier(SFennix& f, FnxSigner* signer, std::string& issuer, uint8_t serial[20]);
// The first signer with exactly this identifier; null when a signer's identifier cannot be read first.
FnxSigner* findSigner(SFennix& f, FnxSignedData* sd, const std::string& issuer, const uint8_t serial[20]);
FnxSigner* findSignerOf(SFennix& f, FnxSignedData* sd, FnxCertificate* cert);
// The signer with the highest index.
FnxSigner* lastSigner(FnxSignedData* sd);
void nowUtc(SYSTEMTIME* out);

} // namespace nostrel::sfennix
