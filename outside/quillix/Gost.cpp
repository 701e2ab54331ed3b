// GOST 28147-89, GOST 34.311-95 and the DSTU 4145-2002 pseudo-random generator, on the project's GOST code.

#include "outside/gost/Gost28147.h"
#include "outside/gost/Gost34311.h"
#include "outside/quillix/Api.h"
#include "outside/quillix/Numbers.h"

#include <openssl/crypto.h>

#include <cstring>
#include <memory>

namespace quillix {
namespace {

// Wraps a GOST 28147 block cipher, a GOST 34.311 hash and the DSTU 4145 generator behind a C-style
// API of opaque void* handles. Each exported function turns its handle back into a state struct
// through stateOf and runs its body inside slotGuard with a fallback of 0 or null. The flags in
// each state enforce the call order. The cipher needs a key before any mode, and a vector before
// the gamma and feedback modes. A MAC or digest can be read only after it has been computed. The
// gamma and feedback modes share one stream, so switching between them restarts from the vector.
struct Gost28147State : Tagged
{
    static constexpr Tag kTag = Tag::Gost28147;

    Gost28147State()
        : Tagged(kTag)
    {}

    // Wipes the key schedule and the stream before the memory is freed, so no key material stays
    // in released heap memory.
    ~Gost28147State()
    {
        cipher.wipeKey();
        OPENSSL_cleanse(&stream, sizeof stream);
    }

    Gost28147State(const Gost28147State&) = delete;
    Gost28147State& operator=(const Gost28147State&) = delete;

    gost::Gost28147 cipher;
    // One stream serves both gamma and feedback modes; counterStarted and feedbackStarted record
    // which mode last primed it, and each mode call clears the other's flag.
    gost::Gost28147Stream stream{};
    uint8_t iv[8]{};
    bool keySet = false;
    bool ivSet = false;
    bool counterStarted = false;
    bool feedbackStarted = false;
    // Holds the 32-bit result of the last GOST28147GetDataMAC call; macReady stays false until the
    // first such call, so GetStateParameters cannot return an uncomputed value.
    uint32_t mac = 0;
    bool macReady = false;
};

struct Gost34311State : Tagged
{
    static constexpr Tag kTag = Tag::Gost34311;

    Gost34311State()
        : Tagged(kTag)
    {}

    gost::Gost34311 hash;
    // Holds the 32-byte digest once finish has run; finished then blocks further updates and a
    // second finalization until SetStateParameters clears it.
    uint8_t value[32]{};
    bool finished = false;
};

// The generator of DSTU 4145-2002: I = E(D); each step x = E(I ^ s), s = E(x ^ I), with E GOST 28147 under the
// generator key in simple-substitution mode; every step yields the 8 bytes of x.
struct GeneratorState : Tagged
{
    static constexpr Tag kTag = Tag::Generator;

    GeneratorState()
        : Tagged(kTag)
    {}

    ~GeneratorState()
    {
        cipher.wipeKey();
        OPENSSL_cleanse(i, sizeof i);
        OPENSSL_cleanse(s, sizeof s);
        OPENSSL_cleanse(pending, sizeof pending);
    }

    GeneratorState(const GeneratorState&) = delete;
    GeneratorState& operator=(const GeneratorState&) = delete;

    // Computes one output block: pending = E(I ^ s), then the next s = E(pending ^ I), and makes
    // all 8 bytes of pending available.
    void step()
    {
        uint8_t block[8];
        for (int k = 0; k < 8; ++k) {
            block[k] = i[k] ^ s[k];
        }
        cipher.encryptBlock(block, pending);
        for (int k = 0; k < 8; ++k) {
            block[k] = pending[k] ^ i[k];
        }
        cipher.encryptBlock(block, s);
        OPENSSL_cleanse(block, sizeof block);
        available = 8;
    }

    // Serves bytes from what is left of pending before stepping again. For example, a request of 5
    // bytes copies pending[0..4] and leaves 3 available; a following request of 6 copies
    // pending[5..7], steps, then copies the new pending[0..2].
    void generate(uint8_t* out, std::size_t length)
    {
        while (length > 0) {
            if (available == 0) {
                step();
            }
            std::size_t take = std::min<std::size_t>(length, available);
            std::memcpy(out, pending + (8 - available), take);
            available -= take;
            out += take;
            length -= take;
        }
    }

    gost::Gost28147 cipher;
    // i is fixed at initialization as the encryption of the time block; s starts as the seed and
    // changes with every step.
    uint8_t i[8]{};
    uint8_t s[8]{};
    uint8_t pending[8]{};
    std::size_t available = 0;
};

} // namespace
} // namespace quillix

using namespace quillix;

// ---- generator ---------------------------------------------------------------------------------------------------

QX_API void*
DSTU4145PseudoRNGInitialize(const uint8_t* seed, const uint8_t* time, const uint8_t* key, const uint8_t* sbox)
{
    // Seed, time and key are required; sbox is optional, and without it the cipher keeps its own
    // default table.
    return slotGuard<void*>(nullptr, [&]() -> void* {
        if (!seed || !time || !key) {
            return nullptr;
        }
        auto state = std::make_unique<GeneratorState>();
        if (sbox) {
            state->cipher.setPackedSBox(sbox);
        }
        state->cipher.setKey(key);
        // Computes I = E(D), using the time block as D, under the key just set.
        state->cipher.encryptBlock(time, state->i);
        std::memcpy(state->s, seed, 8);
        // The handle is returned as a Tagged pointer, so stateOf receives the base it later
        // checks.
        return static_cast<Tagged*>(state.release());
    });
}

QX_API void DSTU4145PseudoRNGDeinitialize(void* generator)
{
    delete stateOf<GeneratorState>(generator);
}

QX_API int32_t DSTU4145PseudoRNGGenerateSequence(uint8_t* out, uint32_t length, void* generator)
{
    return slotGuard(0, [&] {
        auto* state = stateOf<GeneratorState>(generator);
        // A null output is accepted only when nothing is requested.
        if (!state || (!out && length)) {
            return 0;
        }
        state->generate(out, length);
        return 1;
    });
}

QX_API int32_t DSTU4145PseudoRNGGenerateSequenceInBits(uint8_t* out, uint32_t bits, void* generator)
{
    return slotGuard(0, [&] {
        auto* state = stateOf<GeneratorState>(generator);
        if (!state || (!out && bits)) {
            return 0;
        }
        // Rounds up to whole bytes and masks the last one. For 13 bits it produces 2 bytes, then
        // keeps the low 5 bits of out[1] with mask (1 << 5) - 1 = 0x1F. The 3 discarded bits still
        // use up generator output.
        state->generate(out, (bits + 7) / 8);
        if (bits % 8) {
            out[bits / 8] &= static_cast<uint8_t>((1u << (bits % 8)) - 1);
        }
        return 1;
    });
}

QX_API int32_t DSTU4145PseudoRNGSelfTest()
{
    return slotGuard(0, [] {
        // Two generators from the same inputs give the same sequence, and the sequence is not constant.
        const uint8_t seed[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        const uint8_t time[8] = {8, 7, 6, 5, 4, 3, 2, 1};
        uint8_t key[32];
        for (int k = 0; k < 32; ++k) {
            key[k] = static_cast<uint8_t>(k * 7 + 1);
        }
        void* a = DSTU4145PseudoRNGInitialize(seed, time, key, nullptr);
        void* b = DSTU4145PseudoRNGInitialize(seed, time, key, nullptr);
        uint8_t x[24]{}, y[24]{};
        // Comparing x with x + 8 checks that the first two output blocks differ.
        bool ok = a && b && DSTU4145PseudoRNGGenerateSequence(x, 24, a) && DSTU4145PseudoRNGGenerateSequence(y, 24, b)
                  && std::memcmp(x, y, 24) == 0 && std::memcmp(x, x + 8, 8) != 0;
        DSTU4145PseudoRNGDeinitialize(a);
        DSTU4145PseudoRNGDeinitialize(b);
        return ok ? 1 : 0;
    });
}

// ---- GOST 28147 --------------------------------------------------------------------------------------------------

QX_API void* GOST28147AcquireState()
{
    return newState<Gost28147State>();
}

QX_API void GOST28147ReleaseState(void* state)
{
    delete stateOf<Gost28147State>(state);
}

QX_API int32_t GOST28147SetStateParameters(void* handle, const void* data, int32_t kind)
{
    return slotGuard(0, [&] {
        auto* state = stateOf<Gost28147State>(handle);
        if (!state || (!data && kind != QX_G28_SYNC)) {
            return 0;
        }
        const auto* bytes = static_cast<const uint8_t*>(data);
        switch (kind) {
        case QX_G28_KEY:
            state->cipher.setKey(bytes);
            state->keySet = true;
            break;
        case QX_G28_SBOX:
            state->cipher.setPackedSBox(bytes);
            break;
        case QX_G28_IV:
            std::memcpy(state->iv, bytes, 8);
            state->ivSet = true;
            // A new vector clears both mode flags, so the next gamma or feedback call starts again
            // from it.
            state->counterStarted = state->feedbackStarted = false;
            break;
        case QX_G28_SYNC: {
            // Moves the gamma to the block whose number is given, from the vector set last.
            if (!data || !state->ivSet || !state->keySet) {
                return 0;
            }
            uint32_t block;
            // The block number is read from 4 bytes in host byte order.
            std::memcpy(&block, data, sizeof block);
            state->cipher.counterSeek(state->stream, state->iv, block);
            state->counterStarted = true;
            break;
        }
        default:
            return 0;
        }
        return 1;
    });
}

QX_API int32_t GOST28147GetStateParameters(void* handle, void* out, int32_t kind)
{
    return slotGuard(0, [&] {
        auto* state = stateOf<Gost28147State>(handle);
        // Only the MAC kind can be read, and only after GetDataMAC has succeeded on this state.
        if (!state || !out || kind != QX_G28_MAC || !state->macReady) {
            return 0;
        }
        // Copies the 32-bit MAC in host byte order.
        std::memcpy(out, &state->mac, 4);
        return 1;
    });
}

QX_API int32_t GOST28147EncryptDataSSMode(uint8_t* data, uint32_t blocks, void* handle)
{
    return slotGuard(0, [&] {
        auto* state = stateOf<Gost28147State>(handle);
        if (!state || !state->keySet || (!data && blocks)) {
            return 0;
        }
        // Works in place, and blocks is a count of whole cipher blocks, not bytes.
        state->cipher.encryptEcb(data, blocks);
        return 1;
    });
}

QX_API int32_t GOST28147DecryptDataSSMode(uint8_t* data, uint32_t blocks, void* handle)
{
    return slotGuard(0, [&] {
        auto* state = stateOf<Gost28147State>(handle);
        if (!state || !state->keySet || (!data && blocks)) {
            return 0;
        }
        state->cipher.decryptEcb(data, blocks);
        return 1;
    });
}

QX_API int32_t GOST28147EncryptDataGMode(uint8_t* data, uint32_t length, void* handle)
{
    return slotGuard(0, [&] {
        auto* state = stateOf<Gost28147State>(handle);
        if (!state || !state->keySet || !state->ivSet || (!data && length)) {
            return 0;
        }
        // The counter starts from the vector on the first call after a new vector or after
        // feedback mode. Later calls continue the same gamma, so a message may be split across
        // calls.
        if (!state->counterStarted) {
            state->cipher.counterStart(state->stream, state->iv);
            state->counterStarted = true;
            state->feedbackStarted = false;
        }
        state->cipher.counterApply(state->stream, data, length);
        return 1;
    });
}

namespace {
int32_t feedback(void* handle, uint8_t* data, uint32_t length, bool encrypt)
{
    auto* state = stateOf<Gost28147State>(handle);
    if (!state || !state->keySet || !state->ivSet || (!data && length)) {
        return 0;
    }
    if (!state->feedbackStarted) {
        // The feedback start reads only the vector; switching here from gamma mode restarts the
        // feedback from the vector.
        gost::Gost28147::cfbStart(state->stream, state->iv);
        state->feedbackStarted = true;
        state->counterStarted = false;
    }
    if (encrypt) {
        state->cipher.cfbEncrypt(state->stream, data, length);
    } else {
        state->cipher.cfbDecrypt(state->stream, data, length);
    }
    return 1;
}
} // namespace

QX_API int32_t GOST28147EncryptDataGOFBMode(uint8_t* data, uint32_t length, void* handle)
{
    return slotGuard(0, [&] { return feedback(handle, data, length, true); });
}

QX_API int32_t GOST28147DecryptDataGOFBMode(uint8_t* data, uint32_t length, void* handle)
{
    return slotGuard(0, [&] { return feedback(handle, data, length, false); });
}

QX_API int32_t GOST28147GetDataMAC(const uint8_t* data, uint32_t length, void* handle)
{
    return slotGuard(0, [&] {
        auto* state = stateOf<Gost28147State>(handle);
        if (!state || !state->keySet || (!data && length)) {
            return 0;
        }
        // Each call computes the MAC over its whole buffer and overwrites the previous result, so
        // a MAC cannot be built up across several calls.
        state->mac = state->cipher.mac(data, length);
        state->macReady = true;
        return 1;
    });
}

QX_API int32_t GOST28147SelfTest()
{
    return slotGuard(0, [] {
        // Encrypting and decrypting a block restores it; the cipher text differs from the plain text.
        gost::Gost28147 cipher;
        uint8_t key[32];
        for (int k = 0; k < 32; ++k) {
            // The key bytes are 0xA5 xor their index, giving a fixed, non-constant test key.
            key[k] = static_cast<uint8_t>(0xA5 ^ k);
        }
        cipher.setKey(key);
        const uint8_t plain[8] = {0, 1, 2, 3, 4, 5, 6, 7};
        uint8_t block[8], back[8];
        cipher.encryptBlock(plain, block);
        cipher.decryptBlock(block, back);
        // The test passes only if decryption restores the plain text and the encrypted block
        // differs from it.
        return (std::memcmp(plain, back, 8) == 0 && std::memcmp(plain, block, 8) != 0) ? 1 : 0;
    });
}

// ---- GOST 34.311 -------------------------------------------------------------------------------------------------

QX_API void* GOST34311AcquireState()
{
    return newState<Gost34311State>();
}

QX_API void GOST34311ReleaseState(void* state)
{
    delete stateOf<Gost34311State>(state);
}

QX_API int32_t GOST34311SetStateParameters(void* handle, const void* data, int32_t kind)
{
    return slotGuard(0, [&] {
        auto* state = stateOf<Gost34311State>(handle);
        if (!state || !data) {
            return 0;
        }
        if (kind == QX_G34_SBOX) {
            // The sbox arrives in packed form and is unpacked before it is set.
            state->hash.setSBox(gost::SBox::fromPacked(static_cast<const uint8_t*>(data)));
        } else if (kind == QX_G34_HASH) {
            // The hash kind restarts the hash with the given bytes as its starting value.
            state->hash.reset(static_cast<const uint8_t*>(data));
        } else {
            return 0;
        }
        // Both accepted kinds clear finished, so HashData and FinalizeHash work again afterwards.
        state->finished = false;
        return 1;
    });
}

QX_API int32_t GOST34311GetStateParameters(void* handle, void* out, int32_t kind)
{
    return slotGuard(0, [&] {
        auto* state = stateOf<Gost34311State>(handle);
        // The digest is readable only after FinalizeHash, and it stays readable until a parameter
        // change clears finished.
        if (!state || !out || kind != QX_G34_HASH || !state->finished) {
            return 0;
        }
        std::memcpy(out, state->value, 32);
        return 1;
    });
}

QX_API int32_t GOST34311HashData(const uint8_t* data, uint32_t length, void* handle)
{
    return slotGuard(0, [&] {
        auto* state = stateOf<Gost34311State>(handle);
        // Once the hash is finished, further data is rejected until SetStateParameters resets the
        // state.
        if (!state || state->finished || (!data && length)) {
            return 0;
        }
        state->hash.update(data, length);
        return 1;
    });
}

QX_API int32_t GOST34311FinalizeHash(const uint8_t* /*unused*/, void* handle)
{
    return slotGuard(0, [&] {
        auto* state = stateOf<Gost34311State>(handle);
        if (!state || state->finished) {
            return 0;
        }
        // The digest is stored in the state rather than written to a caller buffer;
        // GetStateParameters copies it out.
        state->hash.finish(state->value);
        state->finished = true;
        return 1;
    });
}

QX_API int32_t GOST34311SelfTest()
{
    return slotGuard(0, [] {
        // One pass and a pass in pieces agree.
        const char text[] = "This is message, length=32 bytes";
        uint8_t a[32], b[32];
        // The 32 here is the text length without its terminator. The one-shot pass names the
        // default table explicitly, while h uses the one it is built with, so the test also needs
        // those two tables to match.
        gost::Gost34311::hash(gost::SBox::dstuDefault(), reinterpret_cast<const uint8_t*>(text), 32, a);
        gost::Gost34311 h;
        h.update(reinterpret_cast<const uint8_t*>(text), 10);
        // The split at 10 and 22 bytes crosses no 32-byte boundary until the end, exercising
        // buffered partial input.
        h.update(reinterpret_cast<const uint8_t*>(text) + 10, 22);
        h.finish(b);
        return std::memcmp(a, b, 32) == 0 ? 1 : 0;
    });
}
