#pragma once

// The provider's facade over the object model: one table of 261 operations (nostrel/SFennix.h). The
// operations live in SFennix*.cpp by theme; each runs its body under guard(), so no exception leaves a slot.

#include "ext/Csp.h"
#include "ext/Cspi.h"
#include "ext/Fennix.h"
#include "nostrel/SFennix.h"
#include "qax/Boundary.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

namespace nostrel {

class SFennix : public SFennixObject
{
public:
    // Borrows the adapters and the interface (which may be null: blocks then come from the C heap).
    SFennix(CSPObject* csp, CSPIObject* cspi, FnxInterface* fennix);
    ~SFennix();
    SFennix(const SFennix&) = delete;
    SFennix& operator=(const SFennix&) = delete;

    // The facade behind a table pointer; throws when it is not one.
    static SFennix& from(SFennixObject* object);

    CSPObject* csp() const { return csp_; }

    CSPIObject* cspi() const { return cspi_; }

    FnxInterface* fennix() const { return fennix_; }

    const uint8_t* startHash() const { return startHash_; }

private:
    static constexpr uint32_t kMagic = 0x53464E58; // "SFNX"
    CSPObject* csp_;
    CSPIObject* cspi_;
    FnxInterface* fennix_;
    uint8_t startHash_[32];
    uint32_t magic_ = kMagic;
};

// The table every facade object points to.
const SFennixOperations& sfennixOperations();

namespace sfennix {

// Body guards: 0 (or null, or nothing) when the body throws.
template <typename F> auto guard(F&& body) noexcept -> decltype(body())
{
    using Result = decltype(body());
    if constexpr (std::is_void_v<Result>) {
        qax::slotGuardVoid(std::forward<F>(body));
    } else {
        return qax::slotGuard(Result(), std::forward<F>(body));
    }
}

// Thrown inside bodies to end an operation with its failure result.
struct Failed
{};

[[noreturn]] inline void fail()
{
    throw Failed{};
}

// A model object handed in: null, or one without its table, fails the operation.
template <typename T> T* modelObject(T* p)
{
    if (p == nullptr || p->ops == nullptr) {
        fail();
    }
    return p;
}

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

    // Releases the reference held and holds p instead.
    void reset(T* p = nullptr)
    {
        if (p_) {
            p_->ops->Release(p_);
        }
        p_ = p;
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

// The decoding operations: a new object of the model read from blob by `slot` of its table. 1 and the object
// in *out, or 0 and *out null.
template <typename T, typename Slot>
int32_t decodeNew(SFennixObject* self, const DataBlob* blob, T** out, int32_t classId, int32_t iid, Slot slot)
{
    return guard([&]() -> int32_t {
        if (out == nullptr) {
            return 0;
        }
        *out = nullptr;
        SFennix& f = SFennix::from(self);
        if (blob == nullptr) {
            return 0;
        }
        Ref<T> made(create<T>(f, classId, iid));
        if ((made->ops->*slot)(made.get(), blob) != FNX_OK) {
            return 0;
        }
        *out = made.take();
        return 1;
    });
}

// Key-usage bits as the model reports them (bit i = X.509 KeyUsage bit i).
inline constexpr int32_t kUsageSignature = 0x01;
inline constexpr int32_t kUsageKeyAgreement = 0x10;
inline constexpr int32_t kUsageCertificateSigning = 0x20;
inline constexpr int32_t kUsageCrlSigning = 0x40;

// Whether the certificate's key usage holds all of bits (false when it cannot be read).
bool hasUsage(FnxCertificate* cert, int32_t bits);

// UTF-16 from the model into a caller's buffer of `size` bytes, in code page 1251.
// Identity values fail when they do not fit; display texts are cut.
void putIdentity(SFennix& f, const uint16_t* wide, char* out, int32_t size);
void putIdentity(SFennix& f, const std::u16string& wide, char* out, int32_t size);
void putDisplay(SFennix& f, const std::u16string& wide, char* out, int32_t size);
// Narrow text already in code page 1251.
void putNarrowIdentity(const std::string& text, char* out, int32_t size);
void putNarrowDisplay(const std::string& text, char* out, int32_t size);

// The outputs of a subject's alternative names, each where the caller asked for it.
struct AltNameOutputs
{
    char* address;
    char* phone;
    char* dns;
    char* email;
    char* uri;
};

// One alternative name into the output of its kind (a later one of the same kind overwrites it).
void putAltName(SFennix& f, int32_t kind, const std::u16string& value, const AltNameOutputs& out);

// The seven directory codes (EDRPOU, DRFO, NBU, SPFM, organisation, unit, user) into the outputs given, an
// absent one as an empty text; read(which, value) answers the model's result code. False when a read fails.
template <typename Read> bool putDirectoryCodes(SFennix& f, char* const (&codes)[7], Read read)
{
    for (int32_t which = 0; which < 7; ++which) {
        char* out = codes[which];
        if (out == nullptr) {
            continue;
        }
        std::u16string value;
        const int32_t rc = read(which, value);
        if (rc == FNX_NOT_PRESENT) {
            out[0] = 0;
        } else if (rc == FNX_OK) {
            putIdentity(f, value, out, SFNX_CODE_SIZE);
        } else {
            return false;
        }
    }
    return true;
}

// Model text getters into a string; the result code of the model.
using WideGetter = int32_t (*)(FnxCertificate*, uint16_t*, int32_t*);
int32_t readWide(FnxCertificate* cert, WideGetter getter, std::u16string& out);

// The certificate object must be a certificate of the model.
FnxCertificate* certificate(FnxCertificate* cert);

} // namespace sfennix

} // namespace nostrel
