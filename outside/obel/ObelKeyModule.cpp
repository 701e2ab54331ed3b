/*
 * Implements a DSTU 4145 key module that keeps its key pair in a file in the device folder and
 * exposes it to the adapter as a CSPKeyModule whose operations table points here. Each operation
 * builds a fresh State around the quillon library and loads the domain parameters into it. It then
 * generates, signs, verifies or hashes. Generation writes the pair with storeKey, and the other
 * operations read it back with loadKey. Private key buffers are wiped through WipeOnExit or
 * qax::wipe.
 */
#include "outside/obel/ObelKeyModule.h"

#include "outside/quillon/Quillon.h"

#include "qax/Boundary.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace obel {
namespace {

constexpr std::size_t kKeySize = CSP_PUBLIC_KEY_SIZE; // 76 bytes for both halves
// Offset of a 32-bit little-endian field in the parameter block: on a probe it holds the operation
// being asked about, and after generation the library's parameter 20 is written there.
constexpr std::size_t kOrderLengthOffset = 152;
constexpr std::size_t kDegreeOffset = offsetof(CSPCurveBlock, m);
constexpr std::size_t kMarkerOffset = offsetof(CSPVerificationBlock, marker);

// base must stay the first member, because self turns a CSPKeyModule pointer back into its Module
// by reinterpret_cast; only pointers made by createKeyModule may be passed in.
struct Module
{
    CSPKeyModule base;
    std::filesystem::path folder;
};

Module& self(CSPKeyModule* m)
{
    return *reinterpret_cast<Module*>(m);
}

std::filesystem::path keyFile(const Module& m)
{
    return m.folder / "module-key.dat";
}

// The stored pair: private key, then public key.
bool loadKey(const Module& m, uint8_t privateKey[kKeySize], uint8_t publicKey[kKeySize])
{
    std::ifstream in(keyFile(m), std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    // A missing file reads as zero bytes, and any length other than one private plus one public
    // key is rejected; either way the buffer is wiped.
    if (bytes.size() != 2 * kKeySize) {
        qax::wipe(bytes.data(), bytes.size());
        return false;
    }
    std::memcpy(privateKey, bytes.data(), kKeySize);
    std::memcpy(publicKey, bytes.data() + kKeySize, kKeySize);
    qax::wipe(bytes.data(), bytes.size());
    return true;
}

bool storeKey(const Module& m, const uint8_t privateKey[kKeySize], const uint8_t publicKey[kKeySize])
{
    uint8_t pair[2 * kKeySize];
    qax::WipeOnExit wipePair(pair);
    std::memcpy(pair, privateKey, kKeySize);
    std::memcpy(pair + kKeySize, publicKey, kKeySize);
    const std::string target = keyFile(m).string();
    std::string tmpl = target + ".XXXXXX";
    // The pair goes to a unique temporary file beside the target, restricted to its owner, and is
    // renamed over the target only after a full write and close, so a failed store leaves any
    // earlier pair in place.
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool ok = ::fchmod(fd, 0600) == 0 && ::write(fd, pair, sizeof pair) == static_cast<ssize_t>(sizeof pair);
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(tmpl.c_str(), target.c_str()) != 0) {
        ::unlink(tmpl.c_str());
        return false;
    }
    return true;
}

uint32_t orderLengthField(const uint8_t* params)
{
    return qax::loadLe32(params + kOrderLengthOffset);
}

// A curve block whose degree field is zero is the adapter's probe rather than real domain
// parameters.
bool isProbe(const uint8_t* curve)
{
    return qax::loadLe32(curve + kDegreeOffset) == 0;
}

// The operations this module carries out.
bool supports(uint32_t operation)
{
    // Must agree with kOperations: these are the slots that do work, and all the others return 0.
    return operation <= 2 || operation == 5 || operation == 6 || operation == 8;
}

// Owns one library state and, once seed succeeds, one generator; the destructor releases both, so
// copying is disabled.
class State
{
public:
    State()
        : state_(quillon::DSTU4145AcquireState(0, 0))
    {}

    ~State()
    {
        if (state_ != nullptr) {
            quillon::DSTU4145ReleaseState(state_);
        }
        if (generator_ != nullptr) {
            quillon::DSTU4145PseudoRNGDeinitialize(generator_);
        }
    }

    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // Loads the curve block as parameter 2 and the parameter block as parameter 3. It fails at
    // once when no state was acquired, and seed does not check this itself, so callers run domain
    // first.
    bool domain(const uint8_t* curve, const uint8_t* params)
    {
        return state_ != nullptr && quillon::DSTU4145SetStateParameters(state_, curve, 2)
               && quillon::DSTU4145SetStateParameters(state_, params, 3);
    }

    // A generator seeded from the system's random source.
    bool seed()
    {
        uint8_t material[48];
        qax::WipeOnExit wipeMaterial(material);
        // Anything short of the full 48 bytes counts as failure, so no generator is ever built
        // from partial material.
        if (::getrandom(material, sizeof material, 0) != static_cast<ssize_t>(sizeof material)) {
            return false;
        }
        // The generator is built from the material at offsets 0, 8 and 16 and is installed in the
        // state as parameter 8.
        generator_ = quillon::DSTU4145PseudoRNGInitialize(material, material + 8, material + 16, nullptr);
        return generator_ != nullptr && quillon::DSTU4145SetStateParameters(state_, generator_, 8);
    }

    void* get() const { return state_; }

private:
    void* state_ = nullptr;
    void* generator_ = nullptr;
};

int32_t generate(CSPKeyModule* m, const uint8_t* curve, uint8_t* params, uint8_t* publicKeyOut)
{
    return qax::slotGuard<int32_t>(0, [&]() -> int32_t {
        // For a probe, answer 1 only when the operation number at kOrderLengthOffset is one this
        // module carries out; nothing is generated.
        if (isProbe(curve)) {
            return supports(orderLengthField(params)) ? 1 : 0;
        }
        State s;
        uint8_t privateKey[kKeySize] = {};
        qax::WipeOnExit wipeKey(privateKey);
        uint8_t publicKey[kKeySize] = {};
        // Reads back the private key (5) and the public key (6), writes parameter 20 into params,
        // then stores the pair; any failed step returns 0 before the public key is copied out.
        if (!s.domain(curve, params) || !s.seed() || !quillon::DSTU4145GenerateParameters(s.get(), 3)
            || !quillon::DSTU4145GetStateParameters(s.get(), privateKey, 5)
            || !quillon::DSTU4145GetStateParameters(s.get(), publicKey, 6)
            || !quillon::DSTU4145GetStateParameters(s.get(), params + kOrderLengthOffset, 20)
            || !storeKey(self(m), privateKey, publicKey)) {
            return 0;
        }
        if (publicKeyOut != nullptr) {
            std::memcpy(publicKeyOut, publicKey, kKeySize);
        }
        return 1;
    });
}

int32_t sign(CSPKeyModule* m, const uint8_t* block, uint8_t* params, const uint8_t* hash, uint8_t* signature)
{
    return qax::slotGuard<int32_t>(0, [&]() -> int32_t {
        State s;
        // A marker of all ones turns the call into verification against the public key carried in
        // the block, instead of signing with the stored key.
        if (qax::loadLe32(block + kMarkerOffset) == 0xffffffffu) {
            // A verification block: the curve's first part, the marker, then the public key.
            uint8_t curve[CSP_CURVE_BLOCK_SIZE] = {};
            std::memcpy(curve, block, kMarkerOffset);
            // The cofactor the marker stands in for stays 0: the library then works it out itself.
            return s.domain(curve, params)
                           && quillon::DSTU4145SetStateParameters(
                               s.get(), block + offsetof(CSPVerificationBlock, publicKey), 6)
                           && quillon::DSTU4145SetStateParameters(s.get(), signature, 9)
                           && quillon::DSTU4145SetStateParameters(s.get(), hash, 12)
                           && quillon::DSTU4145VerifySignature(s.get())
                       ? 1
                       : 0;
        }
        uint8_t privateKey[kKeySize] = {};
        qax::WipeOnExit wipeKey(privateKey);
        uint8_t publicKey[kKeySize] = {};
        // The signing order is: stored key, domain, private key as 5, seed, hash as 12, sign, then
        // the signature is read back as 9 into the caller's buffer.
        return loadKey(self(m), privateKey, publicKey) && s.domain(block, params)
                       && quillon::DSTU4145SetStateParameters(s.get(), privateKey, 5) && s.seed()
                       && quillon::DSTU4145SetStateParameters(s.get(), hash, 12) && quillon::DSTU4145SignHash(s.get())
                       && quillon::DSTU4145GetStateParameters(s.get(), signature, 9)
                   ? 1
                   : 0;
    });
}

int32_t check(CSPKeyModule* m, const uint8_t*, uint8_t*, const uint8_t* publicKey)
{
    return qax::slotGuard<int32_t>(0, [&]() -> int32_t {
        uint8_t privateKey[kKeySize] = {};
        qax::WipeOnExit wipeKey(privateKey);
        uint8_t stored[kKeySize] = {};
        if (!loadKey(self(m), privateKey, stored)) {
            return 0;
        }
        // Curve and parameters are ignored; with no public key given, success means only that a
        // stored pair could be read.
        return publicKey == nullptr || std::memcmp(publicKey, stored, kKeySize) == 0 ? 1 : 0;
    });
}

int32_t hashKey(CSPKeyModule* m, uint8_t* hashOut)
{
    return qax::slotGuard<int32_t>(0, [&]() -> int32_t {
        uint8_t privateKey[kKeySize] = {};
        qax::WipeOnExit wipeKey(privateKey);
        uint8_t publicKey[kKeySize] = {};
        if (hashOut == nullptr || !loadKey(self(m), privateKey, publicKey)) {
            return 0;
        }
        void* h = quillon::GOST34311AcquireState();
        if (h == nullptr) {
            return 0;
        }
        // Hashes the private key bytes with a GOST 34.311 library state, which is released whether
        // or not hashing succeeded.
        const bool ok =
            quillon::GOST34311HashData(privateKey, kKeySize, h) && quillon::GOST34311FinalizeHash(hashOut, h);
        quillon::GOST34311ReleaseState(h);
        return ok ? 1 : 0;
    });
}

// Slot order follows the operation numbers: generate fills 0 and 1, sign 2, check 5 and 6, and
// hashKey 8, while the lambdas refuse 3, 4, 7, 9 and 10 by returning 0.
const CSPKeyModuleOperations kOperations = {
    generate,
    generate,
    sign,
    [](CSPKeyModule*, const uint8_t*, uint8_t*, const uint8_t*, uint8_t*, uint8_t*, uint32_t, uint8_t*) -> int32_t {
        return 0;
    },
    [](CSPKeyModule*, const uint8_t*, uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, uint32_t, const uint8_t*)
        -> int32_t { return 0; },
    check,
    check,
    [](CSPKeyModule*, void*, void*, void*, void*) -> int32_t { return 0; },
    hashKey,
    [](CSPKeyModule*,
       const uint8_t*,
       uint8_t*,
       const uint8_t*,
       const uint8_t*,
       const uint8_t*,
       uint32_t,
       const uint8_t*,
       const uint8_t*,
       const uint8_t*,
       uint8_t*) -> int32_t { return 0; },
    [](CSPKeyModule*,
       const uint8_t*,
       uint8_t*,
       const uint8_t*,
       const uint8_t*,
       const uint8_t*,
       uint32_t,
       const uint8_t*,
       const uint8_t*,
       const uint8_t*,
       uint8_t*) -> int32_t { return 0; },
};

} // namespace

CSPKeyModule* createKeyModule(const std::filesystem::path& folder)
{
    // The caller receives base and must hand it back to deleteKeyModule, which deletes the whole
    // Module.
    auto* m = new Module{{&kOperations}, folder};
    return &m->base;
}

void deleteKeyModule(CSPKeyModule* module)
{
    delete &self(module);
}

} // namespace obel
