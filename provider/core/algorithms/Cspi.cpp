/*
 * Implements the CSPI adapter on top of two shared libraries loaded at run time. One library
 * supplies the GOST 28147, GOST 34.311, SHA, TDEA, AES and DSTU 4145 pseudo-random functions; the
 * other supplies the TSCG sequence generator and the BSTestSequence check. Initialize must succeed
 * before any other operation: it loads both libraries, from the given folder or from this module's
 * own, and fills the qx_ and qm_ function tables. Random bytes come from an external source whose
 * output passes the test, or else from a generator that SeedRandom must create, and every
 * key-generating operation draws them through GetRandom. Each cipher call acquires its own library
 * state, keys it, and runs over a Blocks view that pads partial blocks.
 */
#include "provider/core/algorithms/Cspi.h"

#include "provider/core/algorithms/AdapterSupport.h"
#include "provider/core/algorithms/CspiParameters.h"

#include <cstring>
#include <new>
#include <vector>

namespace nostrel {
namespace {

// fromObject accepts a pointer only when both its operation table and this value match; the
// destructor clears the value.
constexpr uint32_t kSelfMagic = 0x43535049; // "CSPI"
// GetExternalRandom draws at most this many times and keeps the first draw that passes the test.
constexpr uint32_t kExternalAttempts = 17;
constexpr const char* kQuillixFile = "libQuillix.so";
constexpr const char* kQuilmarkFile = "libQuilmark.so";

// Zero-filled memory wiped before release, for work buffers that hold plain text or keys.
class WorkBuffer
{
public:
    // The vector value-initialises its bytes, so padding starts at zero.
    explicit WorkBuffer(std::size_t size)
        : bytes_(size)
    {}

    // Wipes plain text or keys before the vector frees them.
    ~WorkBuffer() { adapter::wipe(bytes_.data(), bytes_.size()); }

    WorkBuffer(const WorkBuffer&) = delete;
    WorkBuffer& operator=(const WorkBuffer&) = delete;

    uint8_t* data() noexcept { return bytes_.data(); }

private:
    std::vector<uint8_t> bytes_;
};

// The data of a block-mode operation, taken in whole blocks. Data that end inside a block are worked on in a
// wiped copy, completed by zeros for encryption and by the tail that encryption handed out for decryption.
class Blocks
{
public:
    // padded is length rounded up to whole blocks: 20 bytes with 16-byte blocks gives 32 and a
    // 12-byte tail, while 32 stays 32. Callers check fits first, so the rounding cannot wrap.
    Blocks(uint8_t* data, uint32_t length, uint32_t blockSize)
        : data_(data)
        , length_(length)
        , padded_(length % blockSize ? (length / blockSize) * blockSize + blockSize : length)
        , blockSize_(blockSize)
    {}

    // False when the length rounded up to whole blocks no longer fits 32 bits (it would wrap to a short buffer).
    static bool fits(uint32_t length, uint32_t blockSize) noexcept
    {
        // Computed in 64 bits: with 8-byte blocks, lengths up to 0xfffffff8 pass and 0xfffffff9
        // fails, because 0xfffffff9 + 7 exceeds UINT32_MAX.
        return uint64_t{length} + blockSize - 1 <= UINT32_MAX;
    }

    // Without a work copy, the operation runs in place on the caller's data.
    uint8_t* get() const noexcept { return work_ ? work_->data() : data_; }

    uint32_t padded() const noexcept { return padded_; }

    // For encryption.
    void open()
    {
        // Partial data are copied so the copy's zeros pad them; whole-block data need no copy.
        if (padded_ != length_) {
            work_ = std::make_unique<WorkBuffer>(padded_);
            std::memcpy(work_->data(), data_, length_);
        }
    }

    // For decryption; false when the tail cannot be the one that encryption handed out (it does not fit the
    // last block).
    bool open(const uint8_t* tail, uint32_t tailLength)
    {
        if (padded_ != length_) {
            // The tail must fill exactly the padded gap: 20 bytes with 16-byte blocks needs
            // tailLength 12. For whole-block data, tail is ignored.
            if (tailLength != padded_ - length_ || !tail) {
                return false;
            }
            work_ = std::make_unique<WorkBuffer>(padded_);
            std::memcpy(work_->data(), data_, length_);
            std::memcpy(work_->data() + length_, tail, tailLength);
        }
        return true;
    }

    // The result back into the data.
    void close() const
    {
        // Only the first length bytes go back; the padding stays in the copy, which is wiped.
        if (padded_ != length_) {
            std::memcpy(data_, work_->data(), length_);
        }
    }

    // After encryption: the result back into the data, and what it gave past the data as the tail (one block,
    // zero-filled after the tail's length).
    void close(uint8_t* tailOut, uint32_t* tailLengthOut) const
    {
        close();
        if (padded_ != length_) {
            // tailOut must hold one block; the bytes past the tail are zeroed.
            std::memset(tailOut, 0, blockSize_);
            std::memcpy(tailOut, work_->data() + length_, padded_ - length_);
            *tailLengthOut = padded_ - length_;
        } else {
            *tailLengthOut = 0;
        }
    }

private:
    uint8_t* data_;
    uint32_t length_;
    uint32_t padded_;
    uint32_t blockSize_;
    std::unique_ptr<WorkBuffer> work_;
};

using adapter::StateGuard;

// One entry for each operation in CSPI_OPERATION_LIST, in list order. Each entry is a Slot
// instantiation for the member of that name, given CSPI_E_BAD_ARGUMENT and CSPI_E_OUTSIDE as its
// error codes.
const CSPIOperations kOperations = {
#define CSPI_TABLE_ENTRY(number, name, arguments)                                                                      \
    &adapter::Slot<&CSPI::name, CSPI_E_BAD_ARGUMENT, CSPI_E_OUTSIDE>::call,
    CSPI_OPERATION_LIST(CSPI_TABLE_ENTRY)
#undef CSPI_TABLE_ENTRY
};

} // namespace

// DSTU 4145-2002 default table, packed: byte i of group j holds entry i of row 2j (low) and row 2j+1 (high).
const uint8_t CSPI::kDefaultSBox[CSPI_SBOX_SIZE] = {
    0x8A, 0x09, 0xCD, 0x46, 0x9E, 0x6B, 0x74, 0xB5, 0x2F, 0x31, 0x13, 0xFC, 0x57, 0xE0, 0xA8, 0xD2,
    0x3F, 0x86, 0xD5, 0x98, 0x6E, 0xBB, 0xFA, 0x04, 0x2C, 0x50, 0xC3, 0xA7, 0x42, 0xE9, 0x11, 0x7D,
    0x2F, 0x88, 0x9E, 0x79, 0x57, 0xF2, 0x00, 0xBD, 0xCC, 0x16, 0xD1, 0xE5, 0xAB, 0x34, 0x63, 0x4A,
    0x13, 0x28, 0x3B, 0xE5, 0x66, 0xD4, 0xBE, 0x8A, 0xF2, 0xAC, 0xC1, 0x57, 0x79, 0x9F, 0x0D, 0x40};

// The object carries kOperations and the magic value so fromObject can find this instance; the
// parameter object is told its owner straight away through its own table.
CSPI::CSPI(std::filesystem::path libraryFolder)
    : self_{{&kOperations}, kSelfMagic, this}
    , parameters_(std::make_unique<CSPIParameters>())
    , folder_(std::move(libraryFolder))
{
    parameters_->object()->ops->SetCSPI(parameters_->object(), object());
}

CSPI::~CSPI()
{
    // The generator is released while the library functions are still loaded; releaseLibraries
    // clears qx_, so this step must come first.
    if (generator_ && qx_.DSTU4145PseudoRNGDeinitialize) {
        qx_.DSTU4145PseudoRNGDeinitialize(generator_);
    }
    generator_ = nullptr;
    // The parameter object is unlinked before the libraries are unloaded.
    parameters_->object()->ops->SetCSPI(parameters_->object(), nullptr);
    releaseLibraries();
    self_.magic = 0;
}

CSPI* CSPI::fromObject(CSPIObject* object) noexcept
{
    // The C object is the first member of Self, so the pointer is cast back and checked against
    // both the table and the magic value before owner is returned.
    auto* self = reinterpret_cast<Self*>(object);
    if (!self || self->object.ops != &kOperations || self->magic != kSelfMagic) {
        return nullptr;
    }
    return self->owner;
}

bool CSPI::loadInternationalLibraries()
{
    if (quillix_.isLoaded() && quilmark_.isLoaded()) {
        return true;
    }
    // When no folder was given, the address of this static locates the folder of the module that
    // contains this code.
    static const int anchor = 0;
    std::filesystem::path folder =
        folder_.empty() ? platform::moduleFolder(reinterpret_cast<const void*>(&anchor)) : folder_;
    // Loads the first library, then all its entry points, then the second library and its entry
    // points; any failure unloads both and clears the tables, so no partial set remains.
    quillix_ = platform::Library::loadFrom(folder, kQuillixFile);
    if (!quillix_.isLoaded()) {
        releaseLibraries();
        return false;
    }
    bool complete = true;
#define CSPI_TAKE_QUILLIX(name, result, arguments)                                                                     \
    qx_.name = quillix_.function<result(*) arguments>(#name);                                                          \
    complete = complete && qx_.name != nullptr;
    // Each listed entry point is looked up by name; complete turns false at the first missing one,
    // but the remaining lookups still run.
    QUILLIX_ENTRY_POINT_LIST(CSPI_TAKE_QUILLIX)
#undef CSPI_TAKE_QUILLIX
    if (!complete) {
        releaseLibraries();
        return false;
    }
    quilmark_ = platform::Library::loadFrom(folder, kQuilmarkFile);
    if (!quilmark_.isLoaded()) {
        releaseLibraries();
        return false;
    }
#define CSPI_TAKE_QUILMARK(result, name, parameters, arguments)                                                        \
    qm_.name = quilmark_.function<QuilmarkFn_##name>(#name);                                                           \
    complete = complete && qm_.name != nullptr;
    QUILMARK_ENTRY_POINT_LIST(CSPI_TAKE_QUILMARK)
#undef CSPI_TAKE_QUILMARK
    if (!complete) {
        releaseLibraries();
        return false;
    }
    return true;
}

void CSPI::releaseLibraries() noexcept
{
    // The tables are cleared before unloading, so no pointer into an unloaded library remains in
    // qx_ or qm_.
    qx_ = {};
    qm_ = {};
    quillix_.unload();
    quilmark_.unload();
}

int32_t CSPI::Initialize()
{
    // Repeat calls return CSPI_OK without reloading.
    if (isInitialised()) {
        return CSPI_OK;
    }
    if (!loadInternationalLibraries()) {
        return CSPI_E_LOAD;
    }
    // Set only after both libraries have loaded completely.
    flags_ |= kInitialised;
    return CSPI_OK;
}

// Builds the pseudo-random generator from four inputs: the sbox (the default when null), b, a time
// value t and a 32-byte key k. a is the caller's 8-byte seed or random bytes, k is the caller's
// key or random bytes, and b is fresh random bytes XORed with a. Random bytes come from the
// external source when one is set; otherwise they come from TSCG, which must then be enabled.
int32_t CSPI::SeedRandom(const uint8_t* sbox, const uint8_t* seed, const uint8_t* key)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    uint8_t block[CSPI_SBOX_SIZE];
    std::memcpy(block, sbox ? sbox : kDefaultSBox, sizeof block);
    bool external = flags_ & kRandomSourceSet;
    if (!external && !qm_.TSCGIsEnable()) {
        return CSPI_E_GENERATOR;
    }
    uint8_t a[8], k[32], b[8], t[8];
    int32_t failure = CSPI_OK;
    // After the first failure the remaining fills do nothing, so the first error code is the one
    // kept.
    auto fill = [&](uint8_t* out, uint32_t length) {
        if (failure != CSPI_OK) {
            return;
        }
        if (external) {
            failure = table().GetExternalRandom(object(), out, length);
        } else if (!qm_.TSCGGenerateSequence(out, length)) {
            failure = CSPI_E_GENERATOR;
        }
    };
    if (seed) {
        std::memcpy(a, seed, 8);
    } else {
        fill(a, 8);
    }
    if (key) {
        std::memcpy(k, key, 32);
    } else {
        fill(k, 32);
    }
    fill(b, 8);
    if (failure != CSPI_OK) {
        adapter::wipe(k, sizeof k);
        return failure;
    }
    for (int i = 0; i < 8; ++i) {
        b[i] ^= a[i];
    }
    adapter::fileTimeNow(t);
    // Any earlier generator is released before the new one is made; if initialisation then fails,
    // generator_ stays null and GenerateRandom reports CSPI_E_NOT_SEEDED.
    if (generator_) {
        qx_.DSTU4145PseudoRNGDeinitialize(generator_);
        generator_ = nullptr;
    }
    generator_ = qx_.DSTU4145PseudoRNGInitialize(b, t, k, block);
    // The key and the mixed seed are wiped whether or not initialisation succeeded.
    adapter::wipe(k, sizeof k);
    adapter::wipe(b, sizeof b);
    return generator_ ? CSPI_OK : CSPI_E_STATE;
}

int32_t CSPI::SetRandomSource(CSPIRandomSource* source)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    // Null removes the source and clears the flag.
    if (!source) {
        randomSource_ = nullptr;
        flags_ &= ~kRandomSourceSet;
        return CSPI_OK;
    }
    // A second non-null source while one is set is ignored and CSPI_OK is returned; the first
    // source stays in use until it is cleared with null.
    if (flags_ & kRandomSourceSet) {
        return CSPI_OK;
    }
    randomSource_ = source;
    flags_ |= kRandomSourceSet;
    return CSPI_OK;
}

int32_t CSPI::GetExternalRandom(uint8_t* out, uint32_t length)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    if (!(flags_ & kRandomSourceSet) || !randomSource_) {
        return CSPI_E_NOT_SEEDED;
    }
    // Each attempt overwrites out; after 17 failed tests, out still holds the last draw, but the
    // call returns CSPI_E_RANDOM_TEST.
    for (uint32_t attempt = 0; attempt < kExternalAttempts; ++attempt) {
        if (!randomSource_->ops->Generate(randomSource_, out, length)) {
            return CSPI_E_RANDOM_SOURCE;
        }
        // Fewer than 8 bytes are returned without testing.
        if (length < 8) {
            return CSPI_OK;
        }
        void* statistic = nullptr;
        // The test takes the length in bits as a 32-bit number; longer buffers are tested on their first part.
        const uint32_t bits = length > 0x1fffffffu ? 0xfffffff8u : length * 8;
        // For a length of 0x20000000, length * 8 would wrap to 0, so 0xfffffff8 bits are tested
        // instead: the first 0x1fffffff bytes.
        int32_t passed = qm_.BSTestSequence(&statistic, out, bits);
        // The statistic is released whatever the test's outcome.
        if (statistic) {
            qm_.BSReleaseStatistic(statistic);
        }
        if (passed) {
            return CSPI_OK;
        }
    }
    return CSPI_E_RANDOM_TEST;
}

int32_t CSPI::GenerateRandom(uint8_t* out, uint32_t length)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    // Only SeedRandom creates the generator.
    if (!generator_) {
        return CSPI_E_NOT_SEEDED;
    }
    qx_.DSTU4145PseudoRNGGenerateSequence(out, length, generator_);
    return CSPI_OK;
}

int32_t CSPI::GetRandom(uint8_t* out, uint32_t length)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    // The external source is tried first. On any failure, including a failed test, the seeded
    // generator supplies the bytes; without a generator the result is CSPI_E_NOT_SEEDED.
    if (flags_ & kRandomSourceSet) {
        if (table().GetExternalRandom(object(), out, length) == CSPI_OK) {
            return CSPI_OK;
        }
    }
    return table().GenerateRandom(object(), out, length);
}

bool CSPI::randomBytes(uint8_t* out, uint32_t length)
{
    // Routed through the operation table, so the external-source and generator fallback of
    // GetRandom applies.
    return table().GetRandom(object(), out, length) == CSPI_OK;
}

bool CSPI::randomTdeaKey(uint8_t* keyOut, uint8_t* ivOut)
{
    // Three 8-byte draws give two key parts and the IV. Copying the first part to bytes 16 to 23
    // gives a 24-byte key whose third part equals the first, so keyOut must hold 24 bytes.
    if (!randomBytes(keyOut, 8) || !randomBytes(keyOut + 8, 8) || !randomBytes(ivOut, 8)) {
        return false;
    }
    std::memcpy(keyOut + 16, keyOut, 8);
    return true;
}

// ---- GOST 28147 and GOST 34.311 ----------------------------------------------------------------------------------

int32_t CSPI::GOST28147EncryptWithPassword(uint8_t* data,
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
        return CSPI_E_NOT_INITIALISED;
    }
    // A null sbox selects kDefaultSBox, as in the hash operations.
    const uint8_t* block = sbox ? sbox : kDefaultSBox;
    const adapter::PasswordCipher cipher(qx_);
    if (int32_t result = cipher.key(block, startHash, password, key); result != CSPI_OK) {
        return result;
    }
    if (!Blocks::fits(length, 8)) {
        return CSPI_E_BAD_ARGUMENT;
    }
    // For lengths that are not a multiple of 8, the MAC and the encryption run on a zero-padded
    // copy, and the bytes past length come back through tailOut.
    Blocks blocks(data, length, 8);
    blocks.open();
    if (!password && !key) {
        return CSPI_E_BAD_ARGUMENT;
    }
    // Takes the MAC over the plain text's stated length first, then encrypts padded / 8 blocks in
    // simple-substitution mode with the same keyed state; the GOST calls take a block count.
    if (!qx_.GOST28147GetDataMAC(blocks.get(), length, cipher.get())
        || !qx_.GOST28147GetStateParameters(cipher.get(), macOut, QX_G28_MAC)
        || !qx_.GOST28147EncryptDataSSMode(blocks.get(), blocks.padded() / 8, cipher.get())) {
        return CSPI_E_OUTSIDE;
    }
    // Blocks::close writes both outputs unconditionally, so tailOut must hold 8 bytes and
    // tailLengthOut must be non-null.
    blocks.close(tailOut, tailLengthOut);
    return CSPI_OK;
}

int32_t CSPI::GOST28147DecryptWithPassword(uint8_t* data,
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
        return CSPI_E_NOT_INITIALISED;
    }
    const uint8_t* block = sbox ? sbox : kDefaultSBox;
    const adapter::PasswordCipher cipher(qx_);
    if (int32_t result = cipher.key(block, startHash, password, key); result != CSPI_OK) {
        return result;
    }
    if (!Blocks::fits(length, 8)) {
        return CSPI_E_BAD_ARGUMENT;
    }
    Blocks blocks(data, length, 8);
    // A tail whose length is not the padded gap, or a missing tail for partial data, is refused
    // before any decryption.
    if (!blocks.open(tail, tailLength)) {
        return CSPI_E_BAD_ARGUMENT;
    }
    if (!password && !key) {
        return CSPI_E_BAD_ARGUMENT;
    }
    uint8_t computed[CSPI_GOST28147_MAC_SIZE];
    if (!qx_.GOST28147DecryptDataSSMode(blocks.get(), blocks.padded() / 8, cipher.get())
        || !qx_.GOST28147GetDataMAC(blocks.get(), length, cipher.get())
        || !qx_.GOST28147GetStateParameters(cipher.get(), computed, QX_G28_MAC)) {
        return CSPI_E_OUTSIDE;
    }
    // All CSPI_GOST28147_MAC_SIZE bytes are compared. Whole-block data have already been decrypted
    // in place at this point, even when the MAC differs; partial data reach the caller only
    // through close.
    if (std::memcmp(computed, mac, sizeof computed) != 0) {
        return CSPI_E_MISMATCH;
    }
    blocks.close();
    return CSPI_OK;
}

int32_t CSPI::GOST34311Hash(
    const uint8_t* data, uint32_t length, const uint8_t* sbox, const uint8_t* startHash, uint8_t* hashOut)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    StateGuard hash(qx_.GOST34311AcquireState(), qx_.GOST34311ReleaseState);
    if (!hash) {
        return CSPI_E_STATE;
    }
    return adapter::gostHash(qx_, hash.get(), sbox ? sbox : kDefaultSBox, startHash, data, length, hashOut)
               ? CSPI_OK
               : CSPI_E_OUTSIDE;
}

int32_t CSPI::GOST34311VerifyHash(
    const uint8_t* data, uint32_t length, const uint8_t* sbox, const uint8_t* startHash, const uint8_t* expected)
{
    uint8_t computed[CSPI_GOST_HASH_SIZE];
    int32_t result = table().GOST34311Hash(object(), data, length, sbox, startHash, computed);
    if (result != CSPI_OK) {
        return result;
    }
    return std::memcmp(computed, expected, sizeof computed) == 0 ? CSPI_OK : CSPI_E_MISMATCH;
}

// There is no initialisation check here; the flag follows whether module is null.
int32_t CSPI::SetKeyModule(CSPIKeyModule* module)
{
    keyModule_ = module;
    if (module) {
        flags_ |= kKeyModuleSet;
    } else {
        flags_ &= ~kKeyModuleSet;
    }
    return CSPI_OK;
}

// ---- SHA ---------------------------------------------------------------------------------------------------------

int32_t CSPI::SHAHash(const uint8_t* data, uint32_t length, uint32_t selector, uint8_t* hashOut)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    StateGuard sha(qx_.SHAAcquireState(), qx_.SHAReleaseState);
    if (!sha) {
        return CSPI_E_STATE;
    }
    // The selector is set on the state before any data, which fixes the variant for this hash.
    if (!qx_.SHASetStateParameters(sha.get(), &selector, QX_SHA_SELECTOR) || !qx_.SHAHashData(data, length, sha.get())
        || !qx_.SHAFinalizeHash(sha.get()) || !qx_.SHAGetStateParameters(sha.get(), hashOut, QX_SHA_HASH)) {
        return CSPI_E_OUTSIDE;
    }
    return CSPI_OK;
}

// Streaming form: the state goes to the caller through context and is released by SHAHashEnd, or
// by SHAHashUpdate when an update fails.
int32_t CSPI::SHAHashBegin(uint32_t selector, void** context)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    if (!context) {
        return CSPI_E_BAD_ARGUMENT;
    }
    *context = qx_.SHAAcquireState();
    if (!*context) {
        return CSPI_E_STATE;
    }
    if (!qx_.SHASetStateParameters(*context, &selector, QX_SHA_SELECTOR)) {
        qx_.SHAReleaseState(*context);
        *context = nullptr;
        return CSPI_E_OUTSIDE;
    }
    return CSPI_OK;
}

int32_t CSPI::SHAHashUpdate(const uint8_t* data, uint32_t length, void** context)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    if (!context || !*context) {
        return CSPI_E_BAD_ARGUMENT;
    }
    if (!qx_.SHAHashData(data, length, *context)) {
        qx_.SHAReleaseState(*context);
        *context = nullptr;
        return CSPI_E_OUTSIDE;
    }
    return CSPI_OK;
}

int32_t CSPI::SHAHashEnd(uint8_t* hashOut, void** context)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    if (!context || !*context) {
        return CSPI_E_BAD_ARGUMENT;
    }
    // The state is released and context nulled even when finalising or reading fails.
    bool ok = qx_.SHAFinalizeHash(*context) && qx_.SHAGetStateParameters(*context, hashOut, QX_SHA_HASH);
    qx_.SHAReleaseState(*context);
    *context = nullptr;
    return ok ? CSPI_OK : CSPI_E_OUTSIDE;
}

// ---- TDEA --------------------------------------------------------------------------------------------------------

int32_t CSPI::TDEAEncryptCBC(
    uint8_t* data, uint32_t length, uint8_t* keyOut, uint8_t* ivOut, uint8_t* tailOut, uint32_t* tailLengthOut)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    // A fresh key and IV are generated and written out first, even if encryption later fails.
    if (!randomTdeaKey(keyOut, ivOut)) {
        return CSPI_E_GENERATOR;
    }
    StateGuard tdea(qx_.TDEAAcquireState(), qx_.TDEAReleaseState);
    if (!tdea) {
        return CSPI_E_STATE;
    }
    if (!Blocks::fits(length, CSPI_TDEA_BLOCK_SIZE)) {
        return CSPI_E_BAD_ARGUMENT;
    }
    Blocks blocks(data, length, CSPI_TDEA_BLOCK_SIZE);
    blocks.open();
    if (!qx_.TDEASetStateParameters(tdea.get(), keyOut, QX_TDEA_KEY)
        || !qx_.TDEASetStateParameters(tdea.get(), ivOut, QX_TDEA_IV)
        || !qx_.TDEAEncryptDataCBCMode(blocks.get(), blocks.padded(), tdea.get())) {
        return CSPI_E_OUTSIDE;
    }
    blocks.close(tailOut, tailLengthOut);
    return CSPI_OK;
}

int32_t CSPI::TDEADecryptCBC(
    uint8_t* data, uint32_t length, const uint8_t* key, const uint8_t* iv, const uint8_t* tail, uint32_t tailLength)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    StateGuard tdea(qx_.TDEAAcquireState(), qx_.TDEAReleaseState);
    if (!tdea) {
        return CSPI_E_STATE;
    }
    if (!Blocks::fits(length, CSPI_TDEA_BLOCK_SIZE)) {
        return CSPI_E_BAD_ARGUMENT;
    }
    Blocks blocks(data, length, CSPI_TDEA_BLOCK_SIZE);
    if (!blocks.open(tail, tailLength)) {
        return CSPI_E_BAD_ARGUMENT;
    }
    if (!qx_.TDEASetStateParameters(tdea.get(), key, QX_TDEA_KEY)
        || !qx_.TDEASetStateParameters(tdea.get(), iv, QX_TDEA_IV)
        || !qx_.TDEADecryptDataCBCMode(blocks.get(), blocks.padded(), tdea.get())) {
        return CSPI_E_OUTSIDE;
    }
    blocks.close();
    return CSPI_OK;
}

int32_t CSPI::TDEAMAC(const uint8_t* data, uint32_t length, uint8_t* keyOut, uint8_t* ivOut, uint8_t* macOut)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    // The key and IV are new on each call; the caller keeps them to check the MAC with
    // TDEAVerifyMAC.
    if (!randomTdeaKey(keyOut, ivOut)) {
        return CSPI_E_GENERATOR;
    }
    StateGuard tdea(qx_.TDEAAcquireState(), qx_.TDEAReleaseState);
    if (!tdea) {
        return CSPI_E_STATE;
    }
    if (!qx_.TDEASetStateParameters(tdea.get(), keyOut, QX_TDEA_KEY)
        || !qx_.TDEAGetDataMAC(data, ivOut, length, tdea.get(), macOut)) {
        return CSPI_E_OUTSIDE;
    }
    return CSPI_OK;
}

int32_t
CSPI::TDEAVerifyMAC(const uint8_t* data, uint32_t length, const uint8_t* key, const uint8_t* iv, const uint8_t* mac)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    StateGuard tdea(qx_.TDEAAcquireState(), qx_.TDEAReleaseState);
    if (!tdea) {
        return CSPI_E_STATE;
    }
    uint8_t computed[CSPI_TDEA_BLOCK_SIZE];
    if (!qx_.TDEASetStateParameters(tdea.get(), key, QX_TDEA_KEY)
        || !qx_.TDEAGetDataMAC(data, iv, length, tdea.get(), computed)) {
        return CSPI_E_OUTSIDE;
    }
    // Compares one full TDEA block.
    return std::memcmp(computed, mac, sizeof computed) == 0 ? CSPI_OK : CSPI_E_MISMATCH;
}

// ---- AES ---------------------------------------------------------------------------------------------------------

namespace {
bool aesKeyBits(uint32_t bits)
{
    // Only the three AES key sizes are accepted; any other value is refused before random bytes
    // are drawn.
    return bits == 128 || bits == 192 || bits == 256;
}
} // namespace

int32_t CSPI::AESEncryptCBC(uint8_t* data,
                            uint32_t length,
                            uint8_t* keyOut,
                            uint32_t keyBits,
                            uint8_t* ivOut,
                            uint8_t* tailOut,
                            uint32_t* tailLengthOut)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    if (!aesKeyBits(keyBits)) {
        return CSPI_E_BAD_ARGUMENT;
    }
    // Draws keyBits / 8 key bytes, e.g. 32 for 256 bits, and one 16-byte IV.
    if (!randomBytes(keyOut, keyBits / 8) || !randomBytes(ivOut, CSPI_AES_BLOCK_SIZE)) {
        return CSPI_E_GENERATOR;
    }
    StateGuard aes(qx_.AESAcquireState(), qx_.AESReleaseState);
    if (!aes) {
        return CSPI_E_STATE;
    }
    if (!Blocks::fits(length, CSPI_AES_BLOCK_SIZE)) {
        return CSPI_E_BAD_ARGUMENT;
    }
    Blocks blocks(data, length, CSPI_AES_BLOCK_SIZE);
    blocks.open();
    // The key size in bits doubles as the parameter selector when the key is set.
    if (!qx_.AESSetStateParameters(aes.get(), keyOut, static_cast<int32_t>(keyBits))
        || !qx_.AESSetStateParameters(aes.get(), ivOut, QX_AES_IV)
        || !qx_.AESEncryptDataCBCMode(blocks.get(), blocks.padded(), aes.get())) {
        return CSPI_E_OUTSIDE;
    }
    blocks.close(tailOut, tailLengthOut);
    return CSPI_OK;
}

int32_t CSPI::AESDecryptCBC(uint8_t* data,
                            uint32_t length,
                            const uint8_t* key,
                            uint32_t keyBits,
                            const uint8_t* iv,
                            const uint8_t* tail,
                            uint32_t tailLength)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    if (!aesKeyBits(keyBits)) {
        return CSPI_E_BAD_ARGUMENT;
    }
    StateGuard aes(qx_.AESAcquireState(), qx_.AESReleaseState);
    if (!aes) {
        return CSPI_E_STATE;
    }
    if (!Blocks::fits(length, CSPI_AES_BLOCK_SIZE)) {
        return CSPI_E_BAD_ARGUMENT;
    }
    Blocks blocks(data, length, CSPI_AES_BLOCK_SIZE);
    if (!blocks.open(tail, tailLength)) {
        return CSPI_E_BAD_ARGUMENT;
    }
    if (!qx_.AESSetStateParameters(aes.get(), key, static_cast<int32_t>(keyBits))
        || !qx_.AESSetStateParameters(aes.get(), iv, QX_AES_IV)
        || !qx_.AESDecryptDataCBCMode(blocks.get(), blocks.padded(), aes.get())) {
        return CSPI_E_OUTSIDE;
    }
    blocks.close();
    return CSPI_OK;
}

int32_t CSPI::AESMAC(const uint8_t* data,
                     uint32_t length,
                     uint8_t* keyOut,
                     uint32_t keyBits,
                     uint8_t* ivOut,
                     uint32_t ivBits,
                     uint8_t* macOut)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    // The vector buffer holds one block: a longer vector would run past it.
    if (!aesKeyBits(keyBits) || ivBits > 128 || ivBits % 8) {
        return CSPI_E_BAD_ARGUMENT;
    }
    // An ivBits of 0 draws no IV and leaves ivOut untouched; otherwise ivBits / 8 bytes are drawn,
    // e.g. 8 bytes for 64 bits.
    if (!randomBytes(keyOut, keyBits / 8) || (ivBits && !randomBytes(ivOut, ivBits / 8))) {
        return CSPI_E_GENERATOR;
    }
    return aesMac(data, length, keyOut, keyBits, ivOut, ivBits, macOut);
}

int32_t CSPI::AESVerifyMAC(const uint8_t* data,
                           uint32_t length,
                           const uint8_t* key,
                           uint32_t keyBits,
                           const uint8_t* iv,
                           uint32_t ivBits,
                           const uint8_t* mac)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    if (!aesKeyBits(keyBits) || ivBits > 128 || ivBits % 8) {
        return CSPI_E_BAD_ARGUMENT;
    }
    uint8_t computed[CSPI_AES_BLOCK_SIZE];
    // Validated the same way as AESMAC and computed on the same aesMac path; the full 16-byte
    // result is compared.
    int32_t result = aesMac(data, length, key, keyBits, iv, ivBits, computed);
    if (result != CSPI_OK) {
        return result;
    }
    return std::memcmp(computed, mac, sizeof computed) == 0 ? CSPI_OK : CSPI_E_MISMATCH;
}

// Has no argument checks of its own: both callers have already bounded ivBits, so the copy into
// setting.iv fits. The setting is zero-initialised, so IV bytes past ivBits / 8 stay zero. The MAC
// is requested at 128 bits, one full block, so macOut must hold 16 bytes.
int32_t CSPI::aesMac(const uint8_t* data,
                     uint32_t length,
                     const uint8_t* key,
                     uint32_t keyBits,
                     const uint8_t* iv,
                     uint32_t ivBits,
                     uint8_t* macOut)
{
    StateGuard aes(qx_.AESAcquireState(), qx_.AESReleaseState);
    if (!aes) {
        return CSPI_E_STATE;
    }
    QuillixAESMACSetting setting{};
    std::memcpy(setting.iv, iv, ivBits / 8);
    setting.ivBits = ivBits;
    setting.mode = 1;
    if (!qx_.AESSetStateParameters(aes.get(), key, static_cast<int32_t>(keyBits))
        || !qx_.AESSetStateParameters(aes.get(), &setting, QX_AES_MAC_SETTING)
        || !qx_.AESGetDataMAC(data, length, macOut, 128, aes.get())) {
        return CSPI_E_OUTSIDE;
    }
    return CSPI_OK;
}

} // namespace nostrel
