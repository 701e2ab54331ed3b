#pragma once

// The provider's facade over the object model: one table of 261 operations (nostrel/SFennix.h). The
// operations live in SFennix*.cpp by theme; each runs its body under guard(), so no exception leaves a slot.

#include "ext/Csp.h"
#include "ext/Cspi.h"
#include "ext/Fennix.h"
#include "nostrel/SFennix.h"

#include <cstdint>
#include <cstring>
#include <string>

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
    try {
        return body();
    } catch (...) {
        return decltype(body())();
    }
}

// Thrown inside bodies to end an operation with its failure result.
struct Failed
{};

[[noreturn]] inline void fail()
{
    throw Failed{};
}

// UTF-16 from the model into a caller's buffer of `size` bytes, in code page 1251.
// Identity values fail when they do not fit; display texts are cut.
void putIdentity(SFennix& f, const uint16_t* wide, char* out, int32_t size);
void putIdentity(SFennix& f, const std::u16string& wide, char* out, int32_t size);
void putDisplay(SFennix& f, const std::u16string& wide, char* out, int32_t size);
// Narrow text already in code page 1251.
void putNarrowIdentity(const std::string& text, char* out, int32_t size);
void putNarrowDisplay(const std::string& text, char* out, int32_t size);

// Model text getters into a string; the result code of the model.
using WideGetter = int32_t (*)(FnxCertificate*, uint16_t*, int32_t*);
int32_t readWide(FnxCertificate* cert, WideGetter getter, std::u16string& out);

// The certificate object must be a certificate of the model.
FnxCertificate* certificate(FnxCertificate* cert);

} // namespace sfennix

} // namespace nostrel
