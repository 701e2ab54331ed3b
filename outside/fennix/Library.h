#pragma once

// Process-wide state of the object model: the algorithm adapters it computes through, its interface
// object, and the guard every C slot runs its body under.

#include "Der.h"

#include "ext/Csp.h"
#include "ext/Cspi.h"
#include "ext/Fennix.h"
#include "qax/Boundary.h"

#include <atomic>
#include <new>
#include <optional>
#include <string>

namespace fennix {

// A failure with the model's result code.
class ResultError : public std::exception
{
public:
    explicit ResultError(int32_t code)
        : code_(code)
    {}

    int32_t code() const { return code_; }

    const char* what() const noexcept override { return "object model failure"; }

private:
    int32_t code_;
};

[[noreturn]] inline void failWith(int32_t code)
{
    throw ResultError(code);
}

// A pointer argument a slot cannot do without.
template <typename T> void need(T* p)
{
    if (p == nullptr) {
        failWith(FNX_E_ARGUMENT);
    }
}

// The bytes of a caller's blob; a negative length, or data missing behind a length, is an argument error.
ByteView blobView(const DataBlob* in);

class Library
{
public:
    static Library& instance();

    void setCsp(CSPObject* csp) { csp_.store(csp); }

    void setCspi(CSPIObject* cspi) { cspi_.store(cspi); }

    CSPObject* csp() const { return csp_.load(); }

    CSPIObject* cspi() const { return cspi_.load(); }

    FnxInterface* interface();

private:
    std::atomic<CSPObject*> csp_{nullptr};
    std::atomic<CSPIObject*> cspi_{nullptr};
};

// Runs body and maps every exception to a result code; no exception leaves a slot.
template <typename F> int32_t guard(F&& body) noexcept
{
    return qax::slotGuard(int32_t{FNX_E_FAIL}, [&]() -> int32_t {
        try {
            return body();
        } catch (const ResultError& e) {
            return e.code();
        } catch (const FormatError&) {
            return FNX_E_FORMAT;
        } catch (const std::bad_alloc&) {
            return FNX_E_MEMORY;
        }
    });
}

// Blocks handed out by the model: a hidden header keeps the size so that release can wipe them.
int32_t allocateBlock(DataBlob* out, int64_t size);
int32_t freeBlock(DataBlob* block);
// A new block holding a copy of bytes.
int32_t copyToBlock(ByteView bytes, DataBlob* out);
// The same for a value that may be absent: FNX_NOT_PRESENT without it.
int32_t copyPresent(const std::optional<Bytes>& bytes, DataBlob* out);
// A new block holding a gathered encoding, written once.
int32_t gatherToBlock(const der::Gather& gathered, DataBlob* out);

// Copies into the caller's buffers; a value that does not fit fails with FNX_E_BUFFER.
int32_t copyWide(const std::u16string& text, uint16_t* out, int32_t* length);
int32_t copyText(const std::string& text, char* out, int32_t size);

// Wipes memory in a way the compiler keeps.
using qax::wipe;

} // namespace fennix
