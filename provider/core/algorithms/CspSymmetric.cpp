// GOST 28147 and GOST 34.311 operations of the national adapter.

#include "provider/core/algorithms/AdapterSupport.h"
#include "provider/core/algorithms/Csp.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace nostrel {

namespace {

// Size of the caller-visible gamma context: gammaBegin copies this many bytes of the library's
// cipher state into its own block, and gammaEnd wipes this many bytes before freeing it.
constexpr uint32_t kGammaContextSize = CSP_GAMMA_CONTEXT_SIZE;

using adapter::StateGuard;
using adapter::wipe;

// A work buffer for data that is not a whole number of blocks; wiped and freed on every path.
class WorkBuffer
{
public:
    // calloc leaves the padding bytes at zero, so encryption pads a short last block with zeros;
    // on allocation failure get() returns null and callers return CSP_E_STATE.
    explicit WorkBuffer(std::size_t size) noexcept
        : data_(static_cast<uint8_t*>(std::calloc(size, 1)))
        , size_(size)
    {}

    // Wipes before freeing because the buffer holds plain text; the unique_ptr in each caller runs
    // this on every return, early or late.
    ~WorkBuffer()
    {
        if (data_) {
            wipe(data_, size_);
            std::free(data_);
        }
    }

    WorkBuffer(const WorkBuffer&) = delete;
    WorkBuffer& operator=(const WorkBuffer&) = delete;

    uint8_t* get() const noexcept { return data_; }

private:
    uint8_t* data_;
    std::size_t size_;
};

// Used as the starting hash when GOST34311HashBegin is given none.
const uint8_t kZeroHash[CSP_HASH_SIZE] = {};

} // namespace

// Computes the MAC over the plain data, then encrypts in simple-substitution mode with the same
// keyed state. A length that is not a multiple of 8 is rounded up, e.g. 13 to 16: the cipher runs
// on a zero-padded copy, the first 13 bytes go back into data, and the 3 bytes past them come out
// through tailOut, which must hold 8 bytes and which decryption needs back.
int32_t CSP::GOST28147EncryptWithPassword(uint8_t* data,
                                          uint32_t length,
                                          const uint8_t* sbox,
                                          const uint8_t* startHash,
                                          uint8_t* macOut,
                                          uint8_t* tailOut,
                                          uint32_t* tailLengthOut,
                                          const char* password,
                                          const uint8_t* key)
{
    if (!isInitialised()) {
        return CSP_E_NOT_INITIALISED;
    }
    // The cipher is keyed from sbox, startHash and the password or key first; a keying error
    // returns before any length check.
    const adapter::PasswordCipher cipher(q_);
    if (int32_t result = cipher.key(sbox, startHash, password, key); result != CSP_OK) {
        return result;
    }
    // For example, 0xfffffff9 would round to 0x100000000, which is 0 in 32 bits.
    if (length > 0xfffffff8u) {
        return CSP_E_BAD_ARGUMENT; // rounded up to whole blocks it would wrap to a short buffer
    }
    // Rounds up to whole 8-byte blocks: 13 gives 16, 16 stays 16, 0 stays 0.
    const uint32_t padded = length % 8 ? (length / 8) * 8 + 8 : length;
    std::unique_ptr<WorkBuffer> work;
    uint8_t* buffer = data;
    // Whole-block data are encrypted in place; otherwise the work is done on a padded copy.
    if (padded != length) {
        work = std::make_unique<WorkBuffer>(padded);
        if (!work->get()) {
            return CSP_E_STATE;
        }
        std::memcpy(work->get(), data, length);
        buffer = work->get();
    }
    if (!password && !key) {
        return CSP_E_BAD_ARGUMENT;
    }
    uint8_t mac[CSP_GOST28147_MAC_SIZE];
    // The MAC covers only the stated length, not the padding, and is taken before encryption, so
    // it is computed over the plain text; the encryption call takes a block count, hence padded /
    // 8.
    if (!q_.GOST28147GetDataMAC(buffer, length, cipher.get())
        || !q_.GOST28147GetStateParameters(cipher.get(), mac, QUILLON_GOST28147_MAC)
        || !q_.GOST28147EncryptDataSSMode(buffer, padded / 8, cipher.get())) {
        return CSP_E_OUTSIDE;
    }
    // macOut is optional; the MAC is copied out only after all three steps succeed.
    if (macOut) {
        std::memcpy(macOut, mac, sizeof mac);
    }
    if (padded != length) {
        std::memcpy(data, buffer, length);
        if (tailOut) {
            // Zeroing all 8 bytes first leaves the bytes past the tail's length defined.
            std::memset(tailOut, 0, 8);
            std::memcpy(tailOut, buffer + length, padded - length);
        }
        if (tailLengthOut) {
            *tailLengthOut = padded - length;
        }
    } else if (tailLengthOut) {
        *tailLengthOut = 0;
    }
    return CSP_OK;
}

// Reverses GOST28147EncryptWithPassword: it decrypts whole blocks, recomputes the MAC over the
// first length bytes of the result, and compares it with mac. For 13 bytes and a 3-byte tail, the
// 16-byte block is rebuilt from data and tail before decryption.
int32_t CSP::GOST28147DecryptWithPassword(uint8_t* data,
                                          uint32_t length,
                                          const uint8_t* sbox,
                                          const uint8_t* startHash,
                                          const uint8_t* mac,
                                          const uint8_t* tail,
                                          uint32_t tailLength,
                                          const char* password,
                                          const uint8_t* key)
{
    if (!isInitialised()) {
        return CSP_E_NOT_INITIALISED;
    }
    const adapter::PasswordCipher cipher(q_);
    if (int32_t result = cipher.key(sbox, startHash, password, key); result != CSP_OK) {
        return result;
    }
    if (length > 0xfffffff8u) {
        return CSP_E_BAD_ARGUMENT; // rounded up to whole blocks it would wrap to a short buffer
    }
    const uint32_t padded = length % 8 ? (length / 8) * 8 + 8 : length;
    std::unique_ptr<WorkBuffer> work;
    uint8_t* buffer = data;
    if (padded != length) {
        work = std::make_unique<WorkBuffer>(padded);
        if (!work->get()) {
            return CSP_E_STATE;
        }
        std::memcpy(work->get(), data, length);
        // The tail never runs past the padded block, whatever length the caller states.
        if (tail) {
            // When tail is null, the bytes past length keep the zero fill from calloc.
            std::memcpy(work->get() + length, tail, std::min(tailLength, padded - length));
        }
        buffer = work->get();
    }
    if (!password && !key) {
        return CSP_E_BAD_ARGUMENT;
    }
    uint32_t computed = 0;
    // Decrypts first, then takes the MAC of the recovered plain text over its stated length, which
    // mirrors the order used by encryption.
    if (!q_.GOST28147DecryptDataSSMode(buffer, padded / 8, cipher.get())
        || !q_.GOST28147GetDataMAC(buffer, length, cipher.get())
        || !q_.GOST28147GetStateParameters(cipher.get(), &computed, QUILLON_GOST28147_MAC)) {
        return CSP_E_OUTSIDE;
    }
    // Only the first 4 bytes of mac are compared, read as one 32-bit value; a null mac counts as a
    // mismatch.
    uint32_t given = 0;
    if (mac) {
        std::memcpy(&given, mac, sizeof given);
    }
    // Whole-block data were decrypted in place and stay decrypted even when this check fails;
    // padded data reach the caller only after it passes.
    if (!mac || computed != given) {
        return CSP_E_MISMATCH;
    }
    if (padded != length) {
        std::memcpy(data, buffer, length);
    }
    return CSP_OK;
}

int32_t CSP::GOST34311Hash(
    const uint8_t* data, uint32_t length, const uint8_t* sbox, const uint8_t* startHash, uint8_t* hashOut)
{
    if (!isInitialised()) {
        return CSP_E_NOT_INITIALISED;
    }
    // The guard releases the hash state on every return.
    StateGuard hash(q_.GOST34311AcquireState(), q_.GOST34311ReleaseState);
    if (!hash) {
        return CSP_E_STATE;
    }
    return adapter::gostHash(q_, hash.get(), sbox, startHash, data, length, hashOut) ? CSP_OK : CSP_E_OUTSIDE;
}

// Opens a streaming hash: the state, keyed with sbox and the starting hash, is handed to the
// caller through context and must reach GOST34311HashEnd, which releases it.
int32_t CSP::GOST34311HashBegin(const uint8_t* sbox, const uint8_t* startHash, void** context)
{
    if (!isInitialised()) {
        return CSP_E_NOT_INITIALISED;
    }
    if (!context) {
        return CSP_E_BAD_ARGUMENT;
    }
    *context = q_.GOST34311AcquireState();
    if (!*context) {
        return CSP_E_STATE;
    }
    // On failure the state is released and context is nulled, so the caller holds nothing to
    // release.
    if (!q_.GOST34311SetStateParameters(*context, sbox, QUILLON_GOST34311_SBOX)
        || !q_.GOST34311SetStateParameters(*context, startHash ? startHash : kZeroHash, QUILLON_GOST34311_HASH)) {
        q_.GOST34311ReleaseState(*context);
        *context = nullptr;
        return CSP_E_OUTSIDE;
    }
    return CSP_OK;
}

int32_t CSP::GOST34311HashUpdate(const uint8_t* data, uint32_t length, void** context)
{
    if (!isInitialised()) {
        return CSP_E_NOT_INITIALISED;
    }
    if (!context || !*context) {
        return CSP_E_OUTSIDE;
    }
    // A failed update releases the state and nulls context, so a later HashEnd returns
    // CSP_E_OUTSIDE instead of touching a released state.
    if (!q_.GOST34311HashData(data, length, *context)) {
        q_.GOST34311ReleaseState(*context);
        *context = nullptr;
        return CSP_E_OUTSIDE;
    }
    return CSP_OK;
}

int32_t CSP::GOST34311HashEnd(uint8_t* hashOut, void** context)
{
    if (!isInitialised()) {
        return CSP_E_NOT_INITIALISED;
    }
    if (!context || !*context) {
        return CSP_E_OUTSIDE;
    }
    // Finalises with no extra data and reads the hash, then releases the state whether or not
    // either step succeeded.
    const bool ok = q_.GOST34311FinalizeHash(nullptr, *context)
                    && q_.GOST34311GetStateParameters(*context, hashOut, QUILLON_GOST34311_HASH);
    q_.GOST34311ReleaseState(*context);
    *context = nullptr;
    return ok ? CSP_OK : CSP_E_OUTSIDE;
}

// Has no initialisation check of its own: the call through the operation table reaches
// GOST34311Hash, which makes that check. All CSP_HASH_SIZE bytes are compared.
int32_t CSP::GOST34311VerifyHash(
    const uint8_t* data, uint32_t length, const uint8_t* sbox, const uint8_t* startHash, const uint8_t* expected)
{
    uint8_t hash[CSP_HASH_SIZE];
    const int32_t rc = table().GOST34311Hash(object(), data, length, sbox, startHash, hash);
    if (rc != CSP_OK) {
        return rc;
    }
    return std::memcmp(hash, expected, sizeof hash) == 0 ? CSP_OK : CSP_E_MISMATCH;
}

// Shared one-shot path for gamma and GOFB: a fresh state is keyed with sbox, key and IV, apply
// runs once over length bytes, and the guard releases the state.
int32_t CSP::cryptOnce(uint8_t* data,
                       uint32_t length,
                       const uint8_t* sbox,
                       const uint8_t* key,
                       const uint8_t* iv,
                       QuillonFn_GOST28147EncryptDataGMode apply)
{
    StateGuard cipher(q_.GOST28147AcquireState(), q_.GOST28147ReleaseState);
    if (!cipher) {
        return CSP_E_STATE;
    }
    if (!q_.GOST28147SetStateParameters(cipher.get(), sbox, QUILLON_GOST28147_SBOX)
        || !q_.GOST28147SetStateParameters(cipher.get(), key, QUILLON_GOST28147_KEY)
        || !q_.GOST28147SetStateParameters(cipher.get(), iv, QUILLON_GOST28147_IV)
        || !apply(data, length, cipher.get())) {
        return CSP_E_OUTSIDE;
    }
    return CSP_OK;
}

// The IV is drawn only when the key draw succeeds; on failure the first error code is returned.
int32_t CSP::randomKeyAndVector(uint8_t* keyOut, uint8_t* ivOut)
{
    const int32_t rc = table().GetRandom(object(), keyOut, CSP_GOST28147_KEY_SIZE);
    return rc == CSP_OK ? table().GetRandom(object(), ivOut, CSP_GOST28147_IV_SIZE) : rc;
}

// The new key and IV are written to keyOut and ivOut before encryption, so the caller receives
// them even if encryption then fails.
int32_t
CSP::GOST28147EncryptGammaNewKey(uint8_t* data, uint32_t length, const uint8_t* sbox, uint8_t* keyOut, uint8_t* ivOut)
{
    if (!isInitialised()) {
        return CSP_E_NOT_INITIALISED;
    }
    const int32_t rc = randomKeyAndVector(keyOut, ivOut);
    return rc == CSP_OK ? cryptOnce(data, length, sbox, keyOut, ivOut, q_.GOST28147EncryptDataGMode) : rc;
}

int32_t
CSP::GOST28147CryptGamma(uint8_t* data, uint32_t length, const uint8_t* sbox, const uint8_t* key, const uint8_t* iv)
{
    if (!isInitialised()) {
        return CSP_E_NOT_INITIALISED;
    }
    return cryptOnce(data, length, sbox, key, iv, q_.GOST28147EncryptDataGMode);
}

// Keys a library state, copies its first kGammaContextSize bytes into a malloc'd block and
// releases the library state at once. That block is the context later updates run on and that
// gammaEnd frees. The public callers make the initialisation check.
int32_t CSP::gammaBegin(const uint8_t* sbox, const uint8_t* key, const uint8_t* iv, void** context)
{
    if (!context) {
        return CSP_E_BAD_ARGUMENT;
    }
    *context = q_.GOST28147AcquireState();
    if (!*context) {
        return CSP_E_STATE;
    }
    void* state = *context;
    if (!q_.GOST28147SetStateParameters(state, sbox, QUILLON_GOST28147_SBOX)
        || !q_.GOST28147SetStateParameters(state, key, QUILLON_GOST28147_KEY)
        || !q_.GOST28147SetStateParameters(state, iv, QUILLON_GOST28147_IV)) {
        q_.GOST28147ReleaseState(state);
        *context = nullptr;
        return CSP_E_OUTSIDE;
    }
    void* block = std::malloc(kGammaContextSize);
    if (!block) {
        q_.GOST28147ReleaseState(state);
        *context = nullptr;
        return CSP_E_STATE;
    }
    std::memcpy(block, state, kGammaContextSize);
    q_.GOST28147ReleaseState(state);
    *context = block;
    return CSP_OK;
}

// apply chooses the mode: gamma encryption, or GOFB encryption or decryption.
int32_t CSP::gammaUpdate(uint8_t* data, uint32_t length, void** context, QuillonFn_GOST28147EncryptDataGMode apply)
{
    if (!isInitialised()) {
        return CSP_E_NOT_INITIALISED;
    }
    if (!context || !*context || !apply(data, length, *context)) {
        return CSP_E_OUTSIDE;
    }
    return CSP_OK;
}

// A null context or null *context returns CSP_OK, so a second call after the first has nulled the
// context also succeeds.
int32_t CSP::gammaEnd(void** context)
{
    if (!isInitialised()) {
        return CSP_E_NOT_INITIALISED;
    }
    if (context && *context) {
        wipe(*context, kGammaContextSize);
        std::free(*context);
        *context = nullptr;
    }
    return CSP_OK;
}

// With generate nonzero, a fresh key and IV are written into key and iv and then used; otherwise
// the caller's values are used as given.
int32_t CSP::GOST28147GammaBegin(const uint8_t* sbox, uint8_t* key, uint8_t* iv, int32_t generate, void** context)
{
    if (!isInitialised()) {
        return CSP_E_NOT_INITIALISED;
    }
    if (generate) {
        if (const int32_t rc = randomKeyAndVector(key, iv); rc != CSP_OK) {
            return rc;
        }
    }
    return gammaBegin(sbox, key, iv, context);
}

int32_t CSP::GOST28147GammaUpdate(uint8_t* data, uint32_t length, void** context)
{
    return gammaUpdate(data, length, context, q_.GOST28147EncryptDataGMode);
}

// Sets the state's block value to value before processing; the fourth argument is ignored.
int32_t CSP::GOST28147GammaUpdateSync(uint8_t* data, uint32_t length, uint32_t value, uint32_t, void** context)
{
    if (!isInitialised()) {
        return CSP_E_NOT_INITIALISED;
    }
    if (!context || !*context || !q_.GOST28147SetStateParameters(*context, &value, QUILLON_GOST28147_BLOCK)) {
        return CSP_E_OUTSIDE;
    }
    return gammaUpdate(data, length, context, q_.GOST28147EncryptDataGMode);
}

int32_t CSP::GOST28147GammaEnd(void** context)
{
    return gammaEnd(context);
}

int32_t CSP::GOST28147GammaBeginGiven(const uint8_t* sbox, const uint8_t* key, const uint8_t* iv, void** context)
{
    if (!isInitialised()) {
        return CSP_E_NOT_INITIALISED;
    }
    return gammaBegin(sbox, key, iv, context);
}

// Gamma mode XORs a keystream into the data, so decryption runs the same encrypt function as
// encryption.
int32_t CSP::GOST28147GammaDecryptUpdate(uint8_t* data, uint32_t length, void** context)
{
    return gammaUpdate(data, length, context, q_.GOST28147EncryptDataGMode);
}

int32_t
CSP::GOST28147GammaDecryptUpdateSync(uint8_t* data, uint32_t length, uint32_t value, uint32_t unused, void** context)
{
    return GOST28147GammaUpdateSync(data, length, value, unused, context);
}

int32_t CSP::GOST28147GammaDecryptEnd(void** context)
{
    return gammaEnd(context);
}

int32_t CSP::GOST28147EncryptGOFB(uint8_t* data, uint32_t length, const uint8_t* sbox, uint8_t* keyOut, uint8_t* ivOut)
{
    if (!isInitialised()) {
        return CSP_E_NOT_INITIALISED;
    }
    const int32_t rc = randomKeyAndVector(keyOut, ivOut);
    return rc == CSP_OK ? cryptOnce(data, length, sbox, keyOut, ivOut, q_.GOST28147EncryptDataGOFBMode) : rc;
}

int32_t
CSP::GOST28147DecryptGOFB(uint8_t* data, uint32_t length, const uint8_t* sbox, const uint8_t* key, const uint8_t* iv)
{
    if (!isInitialised()) {
        return CSP_E_NOT_INITIALISED;
    }
    return cryptOnce(data, length, sbox, key, iv, q_.GOST28147DecryptDataGOFBMode);
}

// Goes through the operation table to GOST28147GammaBegin, so key generation and context set-up
// are the gamma ones; only the update step differs between gamma and GOFB.
int32_t CSP::GOFBEncryptBegin(const uint8_t* sbox, uint8_t* key, uint8_t* iv, int32_t generate, void** context)
{
    return table().GOST28147GammaBegin(object(), sbox, key, iv, generate, context);
}

int32_t CSP::GOFBEncryptUpdate(uint8_t* data, uint32_t length, void** context)
{
    return gammaUpdate(data, length, context, q_.GOST28147EncryptDataGOFBMode);
}

// The context from GOFBEncryptBegin is the same kind of block, so the gamma end path wipes and
// frees it.
int32_t CSP::GOFBEncryptEnd(void** context)
{
    return table().GOST28147GammaEnd(object(), context);
}

int32_t CSP::GOFBDecryptBegin(const uint8_t* sbox, const uint8_t* key, const uint8_t* iv, void** context)
{
    return table().GOST28147GammaBeginGiven(object(), sbox, key, iv, context);
}

int32_t CSP::GOFBDecryptUpdate(uint8_t* data, uint32_t length, void** context)
{
    return gammaUpdate(data, length, context, q_.GOST28147DecryptDataGOFBMode);
}

int32_t CSP::GOFBDecryptEnd(void** context)
{
    return table().GOST28147GammaDecryptEnd(object(), context);
}

} // namespace nostrel
