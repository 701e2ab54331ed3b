/*
 * Implements the GOST 28147 and GOST 34311 entry points over opaque heap states, plus key wrapping
 * that keeps no state. A cipher state holds the key, the IV, one stream shared by whichever of
 * counter or feedback mode is running, the last MAC, and a flags word whose high half marks the
 * handle as valid. gostState and hashState reject any pointer without the right marker before any
 * field is touched. Setting a key, table or IV clears both running flags, so the next counter or
 * feedback call restarts its stream from the stored IV. The hash state keeps its starting value so
 * that a new table or value can restart it, and once finished it accepts no data until restarted.
 */
#include "outside/gost/Gost28147.h"
#include "outside/gost/Gost34311.h"
#include "outside/quillon/Quillon.h"

#include <cstring>
#include <new>
#include <type_traits>

namespace quillon {

namespace {

// The low half holds the state bits below, and the high half must equal kGostMagic, so a handle
// passes gostState only if flags & ~kFlagMask matches it. Counter and feedback running are kept
// exclusive: starting one clears the other, because both advance the same stream field.
enum : uint32_t
{
    kHasKey = 1,
    kHasIv = 2,
    kCounterRunning = 4,
    kFeedbackRunning = 8,
    kFlagMask = 0xffff,
    kGostMagic = 0x47280000, // high half of the flags word
};

// Exactly QUILLON_GOST28147_STATE_SIZE bytes and no pointers: the adapter copies states byte for byte.
struct Gost28147State
{
    gost::Gost28147 cipher;
    uint8_t iv[8];
    gost::Gost28147Stream stream;
    uint32_t mac;
    uint32_t flags;
};

// Checked at compile time so that the header's size constant and this layout agree; if they
// differ, the build stops.
static_assert(sizeof(Gost28147State) == QUILLON_GOST28147_STATE_SIZE);
static_assert(std::is_trivially_copyable_v<Gost28147State>);

// Returns the typed state, or null for a null pointer or for flags whose high half is not the
// marker. Every cipher entry point then returns 0, or does nothing.
Gost28147State* gostState(void* state) noexcept
{
    auto* s = static_cast<Gost28147State*>(state);
    if (!s || (s->flags & ~kFlagMask) != kGostMagic) {
        return nullptr;
    }
    return s;
}

constexpr uint32_t kHashMagic = 0x34311000;

// start keeps the starting value so that GOST34311SetStateParameters can restart the hash; result
// holds the digest once finished is set.
struct Gost34311State
{
    uint32_t magic = kHashMagic;
    gost::Gost34311 hash;
    uint8_t start[32] = {};
    uint8_t result[32] = {};
    bool finished = false;
};

Gost34311State* hashState(void* state) noexcept
{
    auto* s = static_cast<Gost34311State*>(state);
    return s && s->magic == kHashMagic ? s : nullptr;
}

} // namespace

// The marker is set only after the IV, stream and MAC are zeroed. Neither the key flag nor the IV
// flag is set, so the mode calls fail until GOST28147SetStateParameters supplies them.
void* GOST28147AcquireState()
{
    auto* s = new (std::nothrow) Gost28147State();
    if (s) {
        std::memset(s->iv, 0, sizeof s->iv);
        std::memset(&s->stream, 0, sizeof s->stream);
        s->mac = 0;
        s->flags = kGostMagic;
    }
    return s;
}

// Invalid or null handles are ignored; otherwise the whole state, key included, is passed to wipe
// before it is freed.
void GOST28147ReleaseState(void* state)
{
    if (auto* s = gostState(state)) {
        wipe(s, sizeof *s);
        delete s;
    }
}

// Returns 1 when the parameter is applied. Returns 0 for a bad handle, a null pointer where data
// is needed, an unknown kind, or a block seek before both key and IV are set. A null S-box selects
// the default table instead of failing.
int32_t GOST28147SetStateParameters(void* state, const void* data, int32_t kind)
{
    auto* s = gostState(state);
    if (!s) {
        return 0;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    switch (kind) {
    case QUILLON_GOST28147_KEY:
        if (!bytes) {
            return 0;
        }
        s->cipher.setKey(bytes);
        // A new key invalidates any running stream, so both running flags drop and the next stream
        // call restarts from the IV.
        s->flags = (s->flags | kHasKey) & ~(kCounterRunning | kFeedbackRunning);
        return 1;
    case QUILLON_GOST28147_SBOX:
        s->cipher.setSBox(bytes ? gost::SBox::fromPacked(bytes) : gost::SBox::dstuDefault());
        s->flags &= ~(kCounterRunning | kFeedbackRunning);
        return 1;
    case QUILLON_GOST28147_IV:
        if (!bytes) {
            return 0;
        }
        std::memcpy(s->iv, bytes, 8);
        s->flags = (s->flags | kHasIv) & ~(kCounterRunning | kFeedbackRunning);
        return 1;
    case QUILLON_GOST28147_BLOCK: {
        // Seeking needs both key and IV. data is read as a native-endian 32-bit block number, and
        // counterSeek positions the stream there. The running flag then stops
        // GOST28147EncryptDataGMode from restarting the stream from the IV.
        if (!bytes || (s->flags & (kHasKey | kHasIv)) != (kHasKey | kHasIv)) {
            return 0;
        }
        uint32_t block;
        std::memcpy(&block, bytes, 4);
        s->cipher.counterSeek(s->stream, s->iv, block);
        s->flags = (s->flags | kCounterRunning) & ~kFeedbackRunning;
        return 1;
    }
    default:
        return 0;
    }
}

// Copies 8 bytes for the IV, or the 4-byte MAC in native byte order. The MAC is whatever the last
// GOST28147GetDataMAC stored, and 0 before any call.
int32_t GOST28147GetStateParameters(void* state, void* out, int32_t kind)
{
    auto* s = gostState(state);
    if (!s || !out) {
        return 0;
    }
    switch (kind) {
    case QUILLON_GOST28147_IV:
        std::memcpy(out, s->iv, 8);
        return 1;
    case QUILLON_GOST28147_MAC:
        std::memcpy(out, &s->mac, 4);
        return 1;
    default:
        return 0;
    }
}

// Simple substitution mode works in place on whole blocks and needs only the key. blocks counts
// blocks, not bytes, and null data is accepted only with zero blocks.
int32_t GOST28147EncryptDataSSMode(uint8_t* data, uint32_t blocks, void* state)
{
    auto* s = gostState(state);
    if (!s || !(s->flags & kHasKey) || (!data && blocks)) {
        return 0;
    }
    s->cipher.encryptEcb(data, blocks);
    return 1;
}

int32_t GOST28147DecryptDataSSMode(uint8_t* data, uint32_t blocks, void* state)
{
    auto* s = gostState(state);
    if (!s || !(s->flags & kHasKey) || (!data && blocks)) {
        return 0;
    }
    s->cipher.decryptEcb(data, blocks);
    return 1;
}

int32_t GOST28147EncryptDataGMode(uint8_t* data, uint32_t length, void* state)
{
    auto* s = gostState(state);
    if (!s || (s->flags & (kHasKey | kHasIv)) != (kHasKey | kHasIv) || (!data && length)) {
        return 0;
    }
    // The first counter call after a key, table or IV change, or after feedback use, starts the
    // stream from the IV. Later calls continue it, so one message may be split across several
    // calls.
    if (!(s->flags & kCounterRunning)) {
        s->cipher.counterStart(s->stream, s->iv);
        s->flags = (s->flags | kCounterRunning) & ~kFeedbackRunning;
    }
    s->cipher.counterApply(s->stream, data, length);
    return 1;
}

namespace {

// Shared by both feedback entry points. The stream starts from the IV on first use and, while the
// flag stays set, continues across calls in either direction.
int32_t feedback(uint8_t* data, uint32_t length, void* state, bool encrypt)
{
    auto* s = gostState(state);
    if (!s || (s->flags & (kHasKey | kHasIv)) != (kHasKey | kHasIv) || (!data && length)) {
        return 0;
    }
    if (!(s->flags & kFeedbackRunning)) {
        gost::Gost28147::cfbStart(s->stream, s->iv);
        s->flags = (s->flags | kFeedbackRunning) & ~kCounterRunning;
    }
    if (encrypt) {
        s->cipher.cfbEncrypt(s->stream, data, length);
    } else {
        s->cipher.cfbDecrypt(s->stream, data, length);
    }
    return 1;
}

} // namespace

int32_t GOST28147EncryptDataGOFBMode(uint8_t* data, uint32_t length, void* state)
{
    return feedback(data, length, state, true);
}

int32_t GOST28147DecryptDataGOFBMode(uint8_t* data, uint32_t length, void* state)
{
    return feedback(data, length, state, false);
}

// The MAC is kept in the state, not returned; read it through GOST28147GetStateParameters with the
// MAC kind.
int32_t GOST28147GetDataMAC(const uint8_t* data, uint32_t length, void* state)
{
    auto* s = gostState(state);
    if (!s || !(s->flags & kHasKey) || (!data && length)) {
        return 0;
    }
    s->mac = s->cipher.mac(data, length);
    return 1;
}

void* GOST34311AcquireState()
{
    return new (std::nothrow) Gost34311State();
}

void GOST34311ReleaseState(void* state)
{
    if (auto* s = hashState(state)) {
        s->magic = 0;
        delete s;
    }
}

// A null table selects the default, and a null starting value means all zeros. Either kind then
// restarts the hash from start and clears finished. An unknown kind returns 0 and leaves the hash
// as it was.
int32_t GOST34311SetStateParameters(void* state, const void* data, int32_t kind)
{
    auto* s = hashState(state);
    if (!s) {
        return 0;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    switch (kind) {
    case QUILLON_GOST34311_SBOX:
        s->hash.setSBox(bytes ? gost::SBox::fromPacked(bytes) : gost::SBox::dstuDefault());
        break;
    case QUILLON_GOST34311_HASH:
        if (bytes) {
            std::memcpy(s->start, bytes, 32);
        } else {
            std::memset(s->start, 0, 32);
        }
        break;
    default:
        return 0;
    }
    // A new table or starting value starts the hash over.
    s->hash.reset(s->start);
    s->finished = false;
    return 1;
}

int32_t GOST34311GetStateParameters(void* state, void* out, int32_t kind)
{
    auto* s = hashState(state);
    // Only the HASH kind is readable, and only after finalizing; it returns the digest, not the
    // starting value set under the same kind.
    if (!s || !out || kind != QUILLON_GOST34311_HASH || !s->finished) {
        return 0;
    }
    std::memcpy(out, s->result, 32);
    return 1;
}

// Data after finishing is refused until GOST34311SetStateParameters restarts the hash.
int32_t GOST34311HashData(const uint8_t* data, uint32_t length, void* state)
{
    auto* s = hashState(state);
    if (!s || s->finished || (!data && length)) {
        return 0;
    }
    s->hash.update(data, length);
    return 1;
}

// hashOut may be null; the digest stays in the state either way and can be read later. A second
// finish fails until the hash is restarted.
int32_t GOST34311FinalizeHash(uint8_t* hashOut, void* state)
{
    auto* s = hashState(state);
    if (!s || s->finished) {
        return 0;
    }
    s->hash.finish(s->result);
    s->finished = true;
    if (hashOut) {
        std::memcpy(hashOut, s->result, 32);
    }
    return 1;
}

// Uses the given IV or, when it is null, 8 bytes from the generator. If the IV is null and the
// generator handle is invalid, nothing is written and 0 is returned. A null table selects the
// default, and the temporary cipher's key is wiped before returning.
int32_t GOST28147WrapSharedKey(const uint8_t* kek,
                               const uint8_t* contentKey,
                               const uint8_t* sbox,
                               const uint8_t* iv,
                               void* generator,
                               uint8_t* wrappedOut)
{
    if (!kek || !contentKey || !wrappedOut) {
        return 0;
    }
    uint8_t vector[8];
    if (iv) {
        std::memcpy(vector, iv, 8);
    } else if (!generatorFill(generator, vector)) {
        return 0;
    }
    gost::Gost28147 cipher(sbox ? gost::SBox::fromPacked(sbox) : gost::SBox::dstuDefault());
    cipher.setKey(kek);
    cipher.wrapKey(contentKey, vector, wrappedOut);
    cipher.wipeKey();
    return 1;
}

// Returns 0 for null inputs or when unwrapKey rejects the wrapped key. The key is wiped whether or
// not unwrapping succeeds.
int32_t
GOST28147UnwrapSharedKey(const uint8_t* kek, const uint8_t* wrappedKey, const uint8_t* sbox, uint8_t* contentKeyOut)
{
    if (!kek || !wrappedKey || !contentKeyOut) {
        return 0;
    }
    gost::Gost28147 cipher(sbox ? gost::SBox::fromPacked(sbox) : gost::SBox::dstuDefault());
    cipher.setKey(kek);
    const bool ok = cipher.unwrapKey(wrappedKey, contentKeyOut);
    cipher.wipeKey();
    return ok ? 1 : 0;
}

} // namespace quillon
