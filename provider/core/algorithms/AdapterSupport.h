#pragma once

// What the national adapter (CSP, over libQuillon.so) and the international adapter (CSPI, over libQuillix.so)
// do alike. Both libraries offer GOST 28147 and GOST 34.311 entry points of one form, under the same names and
// with the same state parameter kinds, so the steps over them are written once for either table of entry points.

#include "ext/Csp.h"
#include "ext/Cspi.h"
#include "ext/Quillix.h"
#include "ext/Quillon.h"
#include "ext/Quilmark.h"
#include "qax/Boundary.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace nostrel::adapter {

constexpr int32_t kGost28147Key = QUILLON_GOST28147_KEY;
constexpr int32_t kGost28147SBox = QUILLON_GOST28147_SBOX;
constexpr int32_t kGost34311SBox = QUILLON_GOST34311_SBOX;
constexpr int32_t kGost34311Hash = QUILLON_GOST34311_HASH;
static_assert(kGost28147Key == QX_G28_KEY && kGost28147SBox == QX_G28_SBOX);
static_assert(kGost34311SBox == QX_G34_SBOX && kGost34311Hash == QX_G34_HASH);
constexpr std::size_t kGostHashSize = CSP_HASH_SIZE;
constexpr std::size_t kGost28147KeySize = CSP_GOST28147_KEY_SIZE;
static_assert(static_cast<int>(CSP_E_OUTSIDE) == static_cast<int>(CSPI_E_OUTSIDE)
              && static_cast<int>(CSP_E_STATE) == static_cast<int>(CSPI_E_STATE)
              && static_cast<int>(CSP_OK) == static_cast<int>(CSPI_OK));
static_assert(CSPI_GOST_HASH_SIZE == kGostHashSize && CSPI_GOST28147_KEY_SIZE == kGost28147KeySize);

// The entry points of libQuilmark.so, which both adapters load beside their algorithm library.
struct QuilmarkEntryPoints
{
#define ADAPTER_QUILMARK_FIELD(result, name, parameters, arguments) QuilmarkFn_##name name;
    QUILMARK_ENTRY_POINT_LIST(ADAPTER_QUILMARK_FIELD)
#undef ADAPTER_QUILMARK_FIELD
};

// Clears memory that held keys or plain text in a way the compiler does not drop.
using qax::wipe;

// The current UTC time as a FILETIME: 100-nanosecond intervals since 1601-01-01, little-endian (8 bytes).
inline void fileTimeNow(uint8_t* out)
{
    constexpr uint64_t kEpochDifference = 116444736000000000ull; // 1601 to 1970 in 100 ns
    const auto since1970 =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const uint64_t value = kEpochDifference + static_cast<uint64_t>(since1970) / 100;
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Every slot of the C tables of the adapters and their parameter sets enters here: the object is checked
// (Foreign: the result for one that is not the owner's) and nothing raised inside the operation leaves it
// (Raised: the result then).
template <auto Method, int32_t Foreign, int32_t Raised> struct Slot;

template <typename Adapter, typename... A, int32_t (Adapter::*Method)(A...), int32_t Foreign, int32_t Raised>
struct Slot<Method, Foreign, Raised>
{
    using Object = std::remove_pointer_t<decltype(std::declval<Adapter&>().object())>;

    static int32_t call(Object* object, A... arguments) noexcept
    {
        Adapter* adapter = Adapter::fromObject(object);
        if (!adapter) {
            return Foreign;
        }
        return qax::slotGuard(Raised, [&] { return (adapter->*Method)(arguments...); });
    }
};

// Releases an outside state on every path.
class StateGuard
{
public:
    StateGuard(void* state, void (*release)(void*)) noexcept
        : state_(state)
        , release_(release)
    {}

    ~StateGuard()
    {
        if (state_) {
            release_(state_);
        }
    }

    StateGuard(const StateGuard&) = delete;
    StateGuard& operator=(const StateGuard&) = delete;

    void* get() const noexcept { return state_; }

    explicit operator bool() const noexcept { return state_ != nullptr; }

private:
    void* state_;
    void (*release_)(void*);
};

// The GOST 34.311 hash of data on a fresh state, under a substitution block and a starting value (zero when
// null); false when the library fails a step.
template <typename EntryPoints>
bool gostHash(const EntryPoints& library,
              void* state,
              const uint8_t* sbox,
              const uint8_t* startHash,
              const uint8_t* data,
              uint32_t length,
              uint8_t* hashOut)
{
    static const uint8_t zero[kGostHashSize] = {};
    return library.GOST34311SetStateParameters(state, sbox, kGost34311SBox)
           && library.GOST34311SetStateParameters(state, startHash ? startHash : zero, kGost34311Hash)
           && library.GOST34311HashData(data, length, state) && library.GOST34311FinalizeHash(nullptr, state)
           && library.GOST34311GetStateParameters(state, hashOut, kGost34311Hash);
}

// The GOST 28147 state of an encryption with a password (operations 6 and 7 of both tables), with the
// GOST 34.311 state that turns the password into the key.
template <typename EntryPoints> class PasswordCipher
{
public:
    explicit PasswordCipher(const EntryPoints& library)
        : library_(library)
        , cipher_(library.GOST28147AcquireState(), library.GOST28147ReleaseState)
        , hash_(library.GOST34311AcquireState(), library.GOST34311ReleaseState)
    {}

    void* get() const noexcept { return cipher_.get(); }

    // Keys the cipher by the GOST 34.311 hash of the password (under the same block and starting value) where
    // there is one, else by the given key. With neither the cipher stays unkeyed and the caller refuses the request.
    // 13 without the states, 15 when the library fails a step.
    int32_t key(const uint8_t* sbox, const uint8_t* startHash, const char* password, const uint8_t* givenKey) const
    {
        if (!cipher_ || !hash_) {
            return CSP_E_STATE;
        }
        uint8_t derived[kGost28147KeySize] = {};

        struct Wipe
        {
            uint8_t* p;

            ~Wipe() { wipe(p, kGost28147KeySize); }
        } wipeDerived{derived};

        if (password
            && !gostHash(library_,
                         hash_.get(),
                         sbox,
                         startHash,
                         reinterpret_cast<const uint8_t*>(password),
                         static_cast<uint32_t>(std::strlen(password)),
                         derived)) {
            return CSP_E_OUTSIDE;
        }
        if ((password || givenKey)
            && (!library_.GOST28147SetStateParameters(cipher_.get(), sbox, kGost28147SBox)
                || !library_.GOST28147SetStateParameters(
                    cipher_.get(), password ? derived : givenKey, kGost28147Key))) {
            return CSP_E_OUTSIDE;
        }
        return CSP_OK;
    }

private:
    const EntryPoints& library_;
    StateGuard cipher_;
    StateGuard hash_;
};

} // namespace nostrel::adapter
