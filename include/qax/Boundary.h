#pragma once

// What every library of the system does alike at a C boundary, header-only so that any library may include it
// without linking anything:
// - wipe(): clears memory that held a secret; the compiler cannot drop it.
// - WipeOnExit: wipes a buffer when its scope ends, on every path.
// - slotGuard(): runs the body of a C export or table slot; no C++ exception leaves it.
// - CheckedHandle: a magic value at the start of an object handed across a boundary, checked on use.
// - loadLe32()/storeLe32()/loadLe64()/storeLe64(): little-endian words at any alignment.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace qax {

// Clears length bytes at data. The clearing is followed by a compiler barrier that may read the whole buffer, so
// the compiler must keep it even for a buffer that is never read again, and it runs at memset's speed (large
// blocks are wiped on every release).
inline void wipe(void* data, std::size_t length) noexcept
{
    if (data == nullptr || length == 0) {
        return;
    }
    std::memset(data, 0, length);
    __asm__ __volatile__("" : : "r"(data) : "memory");
}

// Wipes an object of trivially copyable type in place.
template <typename T> inline void wipeObject(T& object) noexcept
{
    static_assert(std::is_trivially_copyable_v<T>, "only plain records can be wiped byte by byte");
    wipe(&object, sizeof object);
}

// Wipes a buffer when the scope ends.
class WipeOnExit
{
public:
    WipeOnExit(void* data, std::size_t length) noexcept
        : data_(data)
        , length_(length)
    {}

    template <typename T>
    explicit WipeOnExit(T& object) noexcept
        : WipeOnExit(&object, sizeof object)
    {
        static_assert(std::is_trivially_copyable_v<T>);
    }

    ~WipeOnExit() { wipe(data_, length_); }

    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    void* data_;
    std::size_t length_;
};

// Runs body and returns its result; when body throws, returns onThrow instead. Every C export and table slot
// runs its body under this guard (or a library's own guard built on it that maps its exceptions to codes).
template <typename R, typename F> R slotGuard(R onThrow, F&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        return onThrow;
    }
}

// The same for a body without a result.
template <typename F> void slotGuardVoid(F&& body) noexcept
{
    try {
        body();
    } catch (...) {}
}

// An object handed across a boundary starts with its table pointer (when it is a C object) and carries
// a magic value; live() says whether a pointer handed back is such an object that has not been destroyed.
template <uint32_t Magic> class CheckedHandle
{
public:
    static constexpr uint32_t kMagic = Magic;

    CheckedHandle() noexcept = default;
    CheckedHandle(const CheckedHandle&) noexcept = default;
    CheckedHandle& operator=(const CheckedHandle&) noexcept = default;

    ~CheckedHandle() { magic_ = 0; }

    bool live() const noexcept { return magic_ == Magic; }

    // Marks the object dead before its memory is released, so a stale handle is refused.
    void retire() noexcept { magic_ = 0; }

private:
    volatile uint32_t magic_ = Magic;
};

inline uint32_t loadLe32(const void* p) noexcept
{
    const auto* b = static_cast<const uint8_t*>(p);
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16
           | static_cast<uint32_t>(b[3]) << 24;
}

inline void storeLe32(void* p, uint32_t v) noexcept
{
    auto* b = static_cast<uint8_t*>(p);
    for (int i = 0; i < 4; ++i) {
        b[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

inline uint64_t loadLe64(const void* p) noexcept
{
    const auto* b = static_cast<const uint8_t*>(p);
    return static_cast<uint64_t>(loadLe32(b)) | static_cast<uint64_t>(loadLe32(b + 4)) << 32;
}

inline void storeLe64(void* p, uint64_t v) noexcept
{
    auto* b = static_cast<uint8_t*>(p);
    storeLe32(b, static_cast<uint32_t>(v));
    storeLe32(b + 4, static_cast<uint32_t>(v >> 32));
}

} // namespace qax
