#pragma once

// Shared plumbing of the library's entry points: the export attribute, the guard that keeps C++ exceptions inside
// the library, and the tagged state handles.

#include "ext/Quillix.h"
#include "qax/Boundary.h"

#include <cstdint>
#include <new>
#include <vector>

#define QX_API extern "C" __attribute__((visibility("default")))

// Every definition must match its declaration in the list.
#define QX_DECLARE_ENTRY_POINT(name, result, arguments) QX_API result name arguments;
QUILLIX_ENTRY_POINT_LIST(QX_DECLARE_ENTRY_POINT)
#undef QX_DECLARE_ENTRY_POINT

namespace quillix {

// Runs f; an exception becomes the failure value.
using qax::slotGuard;

// Every state starts with a tag, so a handle of another family (or a stale one) is refused instead of misread.
enum class Tag : uint32_t
{
    Gost28147 = 0x51584731,
    Gost34311 = 0x51584734,
    Sha = 0x51585348,
    Tdea = 0x51585444,
    Aes = 0x51584145,
    Rsa = 0x51585253,
    Dsa = 0x51584453,
    Ecdsa = 0x51584543,
    Generator = 0x51585247,
    Dead = 0xDEADDEAD,
};

struct Tagged
{
    explicit Tagged(Tag t)
        : tag(t)
    {}

    ~Tagged() { tag = Tag::Dead; }

    Tagged(const Tagged&) = default;
    Tagged& operator=(const Tagged&) = default;
    Tag tag;
};

template <typename State> State* stateOf(void* handle) noexcept
{
    auto* tagged = static_cast<Tagged*>(handle);
    if (!tagged || tagged->tag != State::kTag) {
        return nullptr;
    }
    return static_cast<State*>(tagged);
}

// A new state of a family as the handle the Acquire entry points return; null when it cannot be made.
template <typename State, typename... A> void* newState(A... arguments) noexcept
{
    return slotGuard<void*>(nullptr, [&] { return static_cast<void*>(static_cast<Tagged*>(new State(arguments...))); });
}

// The value of a kind whose data argument carries a 32-bit number itself rather than its address.
inline uint32_t valueOf(const void* data) noexcept
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
}

// The hash value a QuillixHashRecord carries (the hash kinds of DSA and ECDSA); false for a missing record, one
// without its bytes, or one longer than any hash the library signs.
inline bool hashFromRecord(const void* data, std::vector<uint8_t>& hash)
{
    const auto* record = static_cast<const QuillixHashRecord*>(data);
    if (!record || (!record->hash && record->length) || record->length > 1024) {
        return false;
    }
    hash.assign(record->hash, record->hash + record->length);
    return true;
}

} // namespace quillix
