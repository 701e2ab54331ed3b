/*
 * Holds the CSP adapter's lifetime, its loading of libQuillon.so and libQuilmark.so, and its
 * random-number operations. The constructor ties the C view to the operation table and to a
 * parameter set; Initialize loads both libraries once and runs their self-tests; SeedRandom builds
 * the pseudo-random generator that GenerateRandom draws from, and GetExternalRandom draws from a
 * caller's source checked by a statistical test. Operations that use one another call through the
 * table (table().X(object(), ...)), not directly. They share generator_, randomSource_, flags_ and
 * the entry-point tables q_ and m_.
 */
#include "provider/core/algorithms/Csp.h"

#include "provider/core/algorithms/AdapterSupport.h"
#include "provider/core/algorithms/CspParameters.h"

#include "platform/Library.h"

#include <cstring>
#include <string_view>

namespace nostrel {

namespace {

// fromObject accepts a view only while its Self holds this value, and the destructor zeroes it.
constexpr uint32_t kSelfMagic = 0x43535020; // "CSP "
// How many draws GetExternalRandom takes from the outside source before giving up with
// CSP_E_RANDOM_TEST.
constexpr int kRandomTestAttempts = 17;

// One slot per operation in CSP_OPERATION_LIST order; each maps the object back through fromObject
// and returns CSP_E_OUTSIDE both for a foreign object and for an exception.
const CSPOperations kOperations = {
#define CSP_TABLE_ENTRY(number, name, arguments) &adapter::Slot<&CSP::name, CSP_E_OUTSIDE, CSP_E_OUTSIDE>::call,
    CSP_OPERATION_LIST(CSP_TABLE_ENTRY)
#undef CSP_TABLE_ENTRY
};

using adapter::wipe;

// Its address lies inside this module, so moduleFolder can find the folder the module was loaded
// from.
void anchor() {}

} // namespace

const uint8_t CSP::kDefaultSBox[CSP_SBOX_SIZE] = {
    0x8a, 0x09, 0xcd, 0x46, 0x9e, 0x6b, 0x74, 0xb5, 0x2f, 0x31, 0x13, 0xfc, 0x57, 0xe0, 0xa8, 0xd2,
    0x3f, 0x86, 0xd5, 0x98, 0x6e, 0xbb, 0xfa, 0x04, 0x2c, 0x50, 0xc3, 0xa7, 0x42, 0xe9, 0x11, 0x7d,
    0x2f, 0x88, 0x9e, 0x79, 0x57, 0xf2, 0x00, 0xbd, 0xcc, 0x16, 0xd1, 0xe5, 0xab, 0x34, 0x63, 0x4a,
    0x13, 0x28, 0x3b, 0xe5, 0x66, 0xd4, 0xbe, 0x8a, 0xf2, 0xac, 0xc1, 0x57, 0x79, 0x9f, 0x0d, 0x40};

CSP::CSP(std::filesystem::path libraryFolder)
    : self_{{&kOperations}, kSelfMagic, this}
    , parameters_(std::make_unique<CSPParameters>())
    , folder_(std::move(libraryFolder))
{
    // Tells the parameter set, through its own table, which adapter it belongs to.
    parameters_->object()->ops->SetCSP(parameters_->object(), object());
}

CSP::~CSP()
{
    // The generator is released before the libraries because its release function lives in
    // libQuillon.so; the pointer check covers a library that was never loaded, since q_ is then
    // all null.
    try {
        if (generator_ && q_.DSTU4145PseudoRNGDeinitialize) {
            q_.DSTU4145PseudoRNGDeinitialize(generator_);
        }
        generator_ = nullptr;
        releaseLibraries();
    } catch (...) {}
    // Zeroed last, so a view still held elsewhere is refused by fromObject from here on.
    self_.magic = 0;
}

CSP* CSP::fromObject(CSPObject* object) noexcept
{
    // The cast holds because the CSPObject is the first member of Self.
    auto* self = reinterpret_cast<Self*>(object);
    return self && self->magic == kSelfMagic ? self->owner : nullptr;
}

void CSP::releaseLibraries() noexcept
{
    platform::unloadLibrary(quilmark_);
    platform::unloadLibrary(quillon_);
    quilmark_ = nullptr;
    quillon_ = nullptr;
    // Cleared so no pointer into an unloaded library remains.
    q_ = {};
    m_ = {};
}

bool CSP::loadNationalLibraries()
{
    // Failed loads release both libraries, so the two handles are either both set or both null.
    if (quillon_ && quilmark_) {
        return true;
    }
    const std::filesystem::path folder =
        folder_.empty() ? platform::moduleFolder(reinterpret_cast<const void*>(&anchor)) : folder_;
    if (folder.empty()) {
        return false;
    }
    quillon_ = platform::loadLibraryFrom(folder, "libQuillon.so");
    if (!quillon_) {
        return false;
    }
    bool complete = true;
// Binding stops at the first missing entry point, and the whole load is undone.
#define CSP_BIND_QUILLON(result, name, parameters, arguments)                                                          \
    if (complete) {                                                                                                    \
        q_.name = reinterpret_cast<QuillonFn_##name>(platform::librarySymbol(quillon_, #name));                        \
        complete = q_.name != nullptr;                                                                                 \
    }
    QUILLON_REQUIRED_ENTRY_POINT_LIST(CSP_BIND_QUILLON)
#undef CSP_BIND_QUILLON
    if (!complete) {
        releaseLibraries();
        return false;
    }
// These may be left null when the library lacks them.
#define CSP_BIND_QUILLON_OPTIONAL(result, name, parameters, arguments)                                                 \
    q_.name = reinterpret_cast<QuillonFn_##name>(platform::librarySymbol(quillon_, #name));
    QUILLON_OPTIONAL_ENTRY_POINT_LIST(CSP_BIND_QUILLON_OPTIONAL)
#undef CSP_BIND_QUILLON_OPTIONAL
    quilmark_ = platform::loadLibraryFrom(folder, "libQuilmark.so");
    if (!quilmark_) {
        releaseLibraries();
        return false;
    }
#define CSP_BIND_QUILMARK(result, name, parameters, arguments)                                                         \
    if (complete) {                                                                                                    \
        m_.name = reinterpret_cast<QuilmarkFn_##name>(platform::librarySymbol(quilmark_, #name));                      \
        complete = m_.name != nullptr;                                                                                 \
    }
    QUILMARK_ENTRY_POINT_LIST(CSP_BIND_QUILMARK)
#undef CSP_BIND_QUILMARK
    if (!complete) {
        releaseLibraries();
        return false;
    }
    return true;
}

int32_t CSP::Initialize()
{
    if (flags_ & kInitialised) {
        return CSP_OK;
    }
    if (!loadNationalLibraries()) {
        return CSP_E_LOAD;
    }
    // Every test must pass; on failure the flag stays unset and the libraries stay loaded, so a
    // later call reruns only the tests.
    if (!q_.GOST28147SelfTest() || !q_.GOST34311SelfTest() || !q_.DSTU4145PseudoRNGSelfTest() || !q_.DSTU4145SelfTest(1)
        || !q_.ECDHSelfTest(1) || !q_.ECDHUASelfTest(1)) {
        return CSP_E_SELF_TEST;
    }
    flags_ |= kInitialised;
    return CSP_OK;
}

int32_t CSP::SeedRandom(const uint8_t* sbox, const uint8_t* seed, const uint8_t* key)
{
    if (!isInitialised()) {
        return CSP_E_NOT_INITIALISED;
    }
    uint8_t block[CSP_SBOX_SIZE];
    std::memcpy(block, sbox ? sbox : kDefaultSBox, sizeof block);
    // With no outside source and the Quilmark TSCG generator disabled, there is nothing to draw
    // from.
    if (!randomSource_ && !m_.TSCGIsEnable()) {
        return CSP_E_GENERATOR;
    }
    auto random = [&](uint8_t* out, uint32_t length) -> int32_t {
        if (randomSource_) {
            return table().GetExternalRandom(object(), out, length);
        }
        return m_.TSCGGenerateSequence(out, length) ? CSP_OK : CSP_E_GENERATOR;
    };
    uint8_t a[CSP_SEED_SIZE];
    uint8_t k[CSP_GOST28147_KEY_SIZE];
    uint8_t b[CSP_SEED_SIZE];
    int32_t rc = CSP_OK;
    if (seed) {
        std::memcpy(a, seed, sizeof a);
    } else {
        rc = random(a, sizeof a);
    }
    if (rc == CSP_OK) {
        if (key) {
            std::memcpy(k, key, sizeof k);
        } else {
            rc = random(k, sizeof k);
        }
    }
    if (rc == CSP_OK) {
        rc = random(b, sizeof b);
    }
    if (rc == CSP_OK) {
        // b becomes fresh random bytes XOR the seed, so a given seed still yields a new generator
        // each time.
        for (std::size_t i = 0; i < sizeof b; ++i) {
            b[i] ^= a[i];
        }
        uint8_t time[8];
        adapter::fileTimeNow(time);
        // A reseed replaces the old generator first; if the new one fails, generator_ stays null
        // and GenerateRandom reports CSP_E_NOT_SEEDED.
        if (generator_) {
            q_.DSTU4145PseudoRNGDeinitialize(generator_);
            generator_ = nullptr;
        }
        generator_ = q_.DSTU4145PseudoRNGInitialize(b, time, k, block);
        rc = generator_ ? CSP_OK : CSP_E_STATE;
    }
    // Wiped on every path, failures included.
    wipe(a, sizeof a);
    wipe(k, sizeof k);
    wipe(b, sizeof b);
    return rc;
}

int32_t CSP::SetRandomSource(CSPRandomSource* source)
{
    if (!isInitialised()) {
        return CSP_E_NOT_INITIALISED;
    }
    if (!source) {
        randomSource_ = nullptr;
        flags_ &= ~kRandomSourceSet;
        return CSP_OK;
    }
    // A source already set is kept: a second non-null call returns CSP_OK without replacing it, so
    // pass null first to change it.
    if (!randomSource_) {
        randomSource_ = source;
        flags_ |= kRandomSourceSet;
    }
    return CSP_OK;
}

int32_t CSP::GenerateRandom(uint8_t* out, uint32_t length)
{
    if (!isInitialised()) {
        return CSP_E_NOT_INITIALISED;
    }
    if (!generator_) {
        return CSP_E_NOT_SEEDED;
    }
    q_.DSTU4145PseudoRNGGenerateSequence(out, length, generator_);
    return CSP_OK;
}

int32_t CSP::GetExternalRandom(uint8_t* out, uint32_t length)
{
    if (!isInitialised()) {
        return CSP_E_NOT_INITIALISED;
    }
    if (!randomSource_) {
        return CSP_E_NOT_SEEDED;
    }
    // The test takes the length in bits as a 32-bit number; longer buffers are tested on their first part.
    const uint32_t bits = length > 0x1fffffffu ? 0xfffffff8u : length * 8;
    for (int attempt = 0; attempt < kRandomTestAttempts; ++attempt) {
        if (!randomSource_->ops->Generate(randomSource_, out, length)) {
            return CSP_E_RANDOM_SOURCE;
        }
        // Fewer than 8 bytes are returned after one draw, untested.
        if (length < 8) {
            return CSP_OK;
        }
        void* statistic = nullptr;
        const int32_t passed = m_.BSTestSequence(&statistic, out, bits);
        if (statistic) {
            m_.BSReleaseStatistic(statistic);
        }
        if (passed) {
            return CSP_OK;
        }
    }
    return CSP_E_RANDOM_TEST;
}

int32_t CSP::GetRandom(uint8_t* out, uint32_t length)
{
    if (!isInitialised()) {
        return CSP_E_NOT_INITIALISED;
    }
    // Any failure of the outside source falls back to the seeded generator, which itself needs
    // SeedRandom to have succeeded.
    if (randomSource_ && table().GetExternalRandom(object(), out, length) == CSP_OK) {
        return CSP_OK;
    }
    return table().GenerateRandom(object(), out, length);
}

} // namespace nostrel
