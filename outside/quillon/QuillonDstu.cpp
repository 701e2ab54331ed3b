/*
 * Implements the DSTU 4145 entry points: signing and verification work on a heap state handle,
 * while the field helpers and key agreement build a curve from the two raw blocks on every call. A
 * handle is used in order: acquire it, set the curve and parameter blocks (which build the curve),
 * then keys, generator, hash and signature, then generate, sign or verify, read results back, and
 * release it. Public keys that pass their check go into one process-wide cache shared by all
 * handles. Key agreement takes the x coordinate of the shared point as ZZ and hashes ZZ, a fixed
 * counter and an info string with GOST 34.311.
 */
#include "outside/dstu4145/Dstu4145.h"
#include "outside/gost/Gost34311.h"
#include "outside/quillon/Quillon.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace quillon {

namespace {

using dstu4145::Curve;
using dstu4145::Status;

// Every key and coordinate buffer below has this fixed size; the curve decides how many of its
// leading bytes are used.
constexpr std::size_t kElement = 76;
// Stamped into each live state and cleared by its destructor, so dstuState rejects a released or
// foreign pointer instead of using it.
constexpr uint32_t kDstuMagic = 0x44535455;

// Everything one handle holds; each have* flag says whether the matching buffer holds a value that
// may be used.
struct DstuState
{
    uint32_t magic = kDstuMagic;
    int32_t mode = 0;
    bool haveCurveBlock = false;
    bool haveParamBlock = false;
    uint8_t curveBlock[100] = {};
    uint8_t paramBlock[156] = {};
    // Built by buildCurve only once both blocks are set; null until then or when the blocks do not
    // form a valid domain.
    std::shared_ptr<const Curve> curve;
    // Stored as the caller gave it and never checked here; generatorFill reports false later if it
    // is not a generator.
    void* generator = nullptr;
    bool havePrivate = false;
    bool havePublic = false;
    bool haveSignature = false;
    bool haveHash = false;
    uint8_t privateKey[kElement] = {};
    uint8_t publicKey[kElement] = {};
    // r in the first kElement bytes and s in the second, each zero-padded past the order's byte
    // length.
    uint8_t signature[2 * kElement] = {};
    uint8_t hash[32] = {};

    // Only the private key is wiped; zeroing magic makes dstuState reject the pointer if it is
    // passed in again.
    ~DstuState()
    {
        wipe(privateKey, sizeof privateKey);
        magic = 0;
    }
};

// Null for a null pointer or a block without the live magic, so every entry point treats such a
// handle as a failure.
DstuState* dstuState(void* state) noexcept
{
    auto* s = static_cast<DstuState*>(state);
    return s && s->magic == kDstuMagic ? s : nullptr;
}

// Builds a fresh curve from a 100-byte curve block and a 156-byte parameter block; null on a null
// block or when the domain does not parse.
std::shared_ptr<const Curve> curveFromBlocks(const uint8_t* curveBlock, const uint8_t* paramBlock)
{
    if (!curveBlock || !paramBlock) {
        return nullptr;
    }
    dstu4145::Domain domain;
    if (dstu4145::Domain::fromBlocks(
            std::span<const uint8_t>(curveBlock, 100), std::span<const uint8_t>(paramBlock, 156), domain)
        != Status::Ok) {
        return nullptr;
    }
    return Curve::create(domain);
}

// Dropping the curve and both key flags on every block change means keys checked against an old
// curve are never used with a new one; the key bytes stay but are unreadable until set again.
// Signature and hash flags are kept.
bool buildCurve(DstuState& s)
{
    s.curve.reset();
    s.havePrivate = s.havePublic = false;
    if (!s.haveCurveBlock || !s.haveParamBlock) {
        return true; // built once both blocks are there
    }
    s.curve = curveFromBlocks(s.curveBlock, s.paramBlock);
    return s.curve != nullptr;
}

// Public keys that passed their check, per curve: a verifier usually sets the same key on state after state,
// and checking it again (a square root in the field, and for the full check a multiplication by the order)
// would cost as much as a good part of the verification. Public keys are not secret.
class ValidatedKeys
{
public:
    // full: the key has order n (checkPublicKey); otherwise it only decompresses to a point other than O.
    bool check(const std::shared_ptr<const Curve>& curve, std::span<const uint8_t> key, bool full)
    {
        {
            // Entries match by curve pointer identity, not by curve contents. A fully checked
            // entry satisfies a light request, but a light entry does not satisfy a full one.
            std::lock_guard lock(mutex_);
            for (const Entry& e : entries_) {
                if (e.curve == curve && (e.full || !full) && std::equal(key.begin(), key.end(), e.key.begin())) {
                    return true;
                }
            }
        }
        // The lock is not held during the check, so two threads may check the same key at once and
        // both store it; a duplicate only uses a slot.
        bool ok = false;
        if (full) {
            ok = curve->checkPublicKey(key) == Status::Ok;
        } else {
            dstu4145::Point p;
            ok = curve->decompress(key, p) == Status::Ok && !p.infinity;
        }
        if (ok) {
            std::lock_guard lock(mutex_);
            // Round-robin replacement: the ninth stored key takes slot 0 again. The stored
            // shared_ptr keeps that curve alive until its slot is reused.
            Entry& e = entries_[next_++ % entries_.size()];
            e.curve = curve;
            e.full = full;
            std::copy(key.begin(), key.end(), e.key.begin());
        }
        return ok;
    }

private:
    struct Entry
    {
        std::shared_ptr<const Curve> curve;
        bool full = false;
        std::array<uint8_t, kElement> key{};
    };

    std::mutex mutex_;
    std::array<Entry, 8> entries_{};
    std::size_t next_ = 0;
};

// A function-local static, so the cache is built on first use and shared by every handle in the
// process.
ValidatedKeys& validatedKeys()
{
    static ValidatedKeys keys;
    return keys;
}

// Captures the handle by value, so the generator must outlive the sign or key-generation call that
// uses this source.
dstu4145::RandomSource randomFrom(void* generator)
{
    return [generator](std::span<uint8_t> out) { return generatorFill(generator, out); };
}

// ZZ || 00000001 || info hashed with the given table and starting value.
void deriveKey(std::span<const uint8_t> zz,
               std::span<const uint8_t> info,
               const uint8_t* sbox,
               const uint8_t* startHash,
               uint8_t* secretOut)
{
    // A null sbox selects the default table; startHash is passed through unchanged and may be
    // null, as agreementSecret passes.
    gost::Gost34311 h(sbox ? gost::SBox::fromPacked(sbox) : gost::SBox::dstuDefault(), startHash);
    // Only counter 1 is hashed, so the output is one hash block and no further blocks are chained.
    static const uint8_t kCounter[4] = {0, 0, 0, 1};
    h.update(zz.data(), zz.size());
    h.update(kCounter, sizeof kCounter);
    h.update(info.data(), info.size());
    h.finish(secretOut);
}

// ZZ: x of the cofactor shared point, big-endian, ceil(m/8) bytes.
bool sharedPoint(const uint8_t* curveBlock,
                 const uint8_t* paramBlock,
                 const uint8_t* privateKey,
                 const uint8_t* peerPublicKey,
                 uint8_t* zz,
                 std::size_t& zzLength)
{
    // zz must hold kElement bytes because the curve writes a full element there; only the first
    // fieldBytes of it are ZZ.
    auto curve = curveFromBlocks(curveBlock, paramBlock);
    if (!curve || !privateKey || !peerPublicKey) {
        return false;
    }
    zzLength = curve->fieldBytes();
    return curve->sharedSecret(std::span<const uint8_t>(privateKey, kElement),
                               std::span<const uint8_t>(peerPublicKey, kElement),
                               std::span<uint8_t>(zz, kElement))
           == Status::Ok;
}

// Short or long DER length form. For example, 200 gives 0x81 0xC8 and returns 2, and 300 gives
// 0x82 0x01 0x2C and returns 3. The three-byte form holds only 16 bits, and the callers here stay
// far below that.
std::size_t derLength(std::size_t length, uint8_t* out)
{
    if (length < 0x80) {
        out[0] = static_cast<uint8_t>(length);
        return 1;
    }
    if (length < 0x100) {
        out[0] = 0x81;
        out[1] = static_cast<uint8_t>(length);
        return 2;
    }
    out[0] = 0x82;
    out[1] = static_cast<uint8_t>(length >> 8);
    out[2] = static_cast<uint8_t>(length);
    return 3;
}

} // namespace

/*
 * SharedInfo ::= SEQUENCE {
 *     keyInfo     AlgorithmIdentifier,            -- 1.2.804.2.1.1.1.1.1.1.5 (GOST 28147 key wrap), NULL
 *     entityUInfo [0] EXPLICIT OCTET STRING OPTIONAL, -- the UKM
 *     suppPubInfo [2] EXPLICIT OCTET STRING }     -- key length in bits, 4 bytes big-endian
 */
void buildSharedInfo(
    const uint8_t* ukm, uint32_t ukmLength, std::span<uint8_t>& out, uint8_t* buffer, std::size_t capacity)
{
    // With an 8-byte UKM the [0] part is a0 0a 04 08 plus the UKM, 12 bytes; the body is 17 + 12 +
    // 8 = 37 bytes, the header 30 25, 39 bytes in all.
    static const uint8_t kKeyInfo[] = {
        0x30, 0x0f, 0x06, 0x0b, 0x2a, 0x86, 0x24, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x05, 0x05, 0x00};
    static const uint8_t kSuppPubInfo[] = {0xa2, 0x06, 0x04, 0x04, 0x00, 0x00, 0x01, 0x00};
    // The body is assembled here first because the outer SEQUENCE length, and so the header size,
    // is known only once it is complete.
    uint8_t body[1024];
    std::size_t n = 0;
    std::memcpy(body, kKeyInfo, sizeof kKeyInfo);
    n += sizeof kKeyInfo;
    // Without a UKM the optional [0] field is left out entirely rather than encoded empty.
    if (ukm && ukmLength) {
        uint8_t inner[4];
        const std::size_t innerLen = derLength(ukmLength, inner);
        body[n++] = 0xa0;
        n += derLength(1 + innerLen + ukmLength, body + n);
        body[n++] = 0x04;
        std::memcpy(body + n, inner, innerLen);
        n += innerLen;
        std::memcpy(body + n, ukm, ukmLength);
        n += ukmLength;
    }
    std::memcpy(body + n, kSuppPubInfo, sizeof kSuppPubInfo);
    n += sizeof kSuppPubInfo;
    uint8_t head[4];
    head[0] = 0x30;
    const std::size_t headLen = 1 + derLength(n, head + 1);
    // When the result would not fit, out is set empty and buffer is left untouched; callers test
    // for empty to detect this.
    if (headLen + n > capacity) {
        out = {};
        return;
    }
    std::memcpy(buffer, head, headLen);
    std::memcpy(buffer + headLen, body, n);
    out = std::span<uint8_t>(buffer, headLen + n);
}

void* DSTU4145AcquireState(int32_t mode, int32_t /*reserved*/)
{
    // nothrow new returns null on allocation failure, and that null is what the caller receives as
    // the handle.
    auto* s = new (std::nothrow) DstuState();
    if (s) {
        s->mode = mode;
    }
    return s;
}

void DSTU4145ReleaseState(void* state)
{
    delete dstuState(state);
}

int32_t DSTU4145SetStateParameters(void* state, const void* data, int32_t kind)
{
    DstuState* s = dstuState(state);
    if (!s) {
        return 0;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    switch (kind) {
    // Each block copy is followed by a curve rebuild; with only one block set the call still
    // returns 1, and it returns 0 only when both are set and do not form a curve.
    case QUILLON_DSTU_CURVE:
        if (!bytes) {
            return 0;
        }
        std::memcpy(s->curveBlock, bytes, sizeof s->curveBlock);
        s->haveCurveBlock = true;
        return buildCurve(*s) ? 1 : 0;
    case QUILLON_DSTU_PARAMETERS:
        if (!bytes) {
            return 0;
        }
        std::memcpy(s->paramBlock, bytes, sizeof s->paramBlock);
        s->haveParamBlock = true;
        return buildCurve(*s) ? 1 : 0;
    case QUILLON_DSTU_PRIVATE_KEY:
        // The private key is checked against the current curve, so the curve and parameter blocks
        // must be set first.
        if (!bytes || !s->curve || s->curve->checkPrivateKey(std::span<const uint8_t>(bytes, kElement)) != Status::Ok) {
            return 0;
        }
        std::memcpy(s->privateKey, bytes, kElement);
        s->havePrivate = true;
        return 1;
    case QUILLON_DSTU_PUBLIC_KEY: {
        if (!bytes || !s->curve) {
            return 0;
        }
        // Mode 1 asks for the full order check; any other mode only requires the key to decompress
        // to a finite point.
        if (!validatedKeys().check(s->curve, std::span<const uint8_t>(bytes, kElement), s->mode == 1)) {
            return 0;
        }
        std::memcpy(s->publicKey, bytes, kElement);
        s->havePublic = true;
        return 1;
    }
    // A null data pointer is accepted here and clears the generator, which makes key generation
    // and signing fail.
    case QUILLON_DSTU_GENERATOR:
        s->generator = const_cast<void*>(data);
        return 1;
    case QUILLON_DSTU_SIGNATURE:
        if (!bytes) {
            return 0;
        }
        std::memcpy(s->signature, bytes, sizeof s->signature);
        s->haveSignature = true;
        return 1;
    case QUILLON_DSTU_HASH:
        if (!bytes) {
            return 0;
        }
        std::memcpy(s->hash, bytes, sizeof s->hash);
        s->haveHash = true;
        return 1;
    default:
        return 0;
    }
}

int32_t DSTU4145GetStateParameters(void* state, void* out, int32_t kind)
{
    DstuState* s = dstuState(state);
    if (!s || !out) {
        return 0;
    }
    switch (kind) {
    case QUILLON_DSTU_PRIVATE_KEY:
        if (!s->havePrivate) {
            return 0;
        }
        std::memcpy(out, s->privateKey, kElement);
        return 1;
    case QUILLON_DSTU_PUBLIC_KEY:
        if (!s->havePublic) {
            return 0;
        }
        std::memcpy(out, s->publicKey, kElement);
        return 1;
    case QUILLON_DSTU_SIGNATURE:
        if (!s->haveSignature) {
            return 0;
        }
        std::memcpy(out, s->signature, sizeof s->signature);
        return 1;
    case QUILLON_DSTU_ORDER_LENGTH: {
        if (!s->curve) {
            return 0;
        }
        // Written as a 4-byte uint32 in the host's byte order.
        const uint32_t bits = s->curve->orderBits();
        std::memcpy(out, &bits, 4);
        return 1;
    }
    default:
        return 0;
    }
}

int32_t DSTU4145GenerateParameters(void* state, int32_t what)
{
    DstuState* s = dstuState(state);
    if (!s || !s->curve) {
        return 0;
    }
    // The new pair is produced into locals, so a failed generation leaves the state's keys and
    // flags unchanged.
    if (what == QUILLON_DSTU_KEY_PAIR) {
        if (!s->generator) {
            return 0;
        }
        uint8_t d[kElement] = {};
        uint8_t q[kElement] = {};
        if (s->curve->generateKey(randomFrom(s->generator), d, q) != Status::Ok) {
            wipe(d, sizeof d);
            return 0;
        }
        std::memcpy(s->privateKey, d, kElement);
        std::memcpy(s->publicKey, q, kElement);
        wipe(d, sizeof d);
        s->havePrivate = s->havePublic = true;
        return 1;
    }
    // Needs a private key already set or generated; the public key is recomputed from it and
    // replaces any earlier one.
    if (what == QUILLON_DSTU_PUBLIC_FROM_PRIVATE) {
        uint8_t q[kElement] = {};
        if (!s->havePrivate || s->curve->publicKey(s->privateKey, q) != Status::Ok) {
            return 0;
        }
        std::memcpy(s->publicKey, q, kElement);
        s->havePublic = true;
        return 1;
    }
    return 0;
}

int32_t DSTU4145SignHash(void* state)
{
    DstuState* s = dstuState(state);
    if (!s || !s->curve || !s->havePrivate || !s->haveHash || !s->generator) {
        return 0;
    }
    // The curve signs into r||s of 2 * half bytes, which is then spread into two kElement slots.
    // With half 32, r goes to bytes 0 to 31 and s to bytes 76 to 107.
    const std::size_t half = s->curve->orderBytes();
    uint8_t sig[2 * kElement] = {};
    if (s->curve->sign(s->hash, s->privateKey, randomFrom(s->generator), std::span<uint8_t>(sig, 2 * half))
        != Status::Ok) {
        return 0;
    }
    // Clearing first zeroes any padding left by an earlier, longer signature, which the verifier's
    // padding check requires.
    std::memset(s->signature, 0, sizeof s->signature);
    std::memcpy(s->signature, sig, half);
    std::memcpy(s->signature + kElement, sig + half, half);
    s->haveSignature = true;
    return 1;
}

int32_t DSTU4145VerifySignature(void* state)
{
    DstuState* s = dstuState(state);
    if (!s || !s->curve || !s->havePublic || !s->haveHash || !s->haveSignature) {
        return 0;
    }
    const std::size_t half = s->curve->orderBytes();
    // r and s longer than the order cannot be valid.
    const auto beyond = [&](const uint8_t* v) {
        return std::any_of(v + half, v + kElement, [](uint8_t b) { return b; });
    };
    if (beyond(s->signature) || beyond(s->signature + kElement)) {
        return 0;
    }
    // Rebuilds the compact r||s form the curve expects from the padded slots, the reverse of the
    // layout in DSTU4145SignHash.
    uint8_t sig[2 * kElement];
    std::memcpy(sig, s->signature, half);
    std::memcpy(sig + half, s->signature + kElement, half);
    return s->curve->verify(s->hash, s->publicKey, std::span<const uint8_t>(sig, 2 * half)) == Status::Ok ? 1 : 0;
}

// Returns -1 for a null or invalid input, otherwise the curve's trace of the element.
int32_t DSTU4145Trace(const uint8_t* curve, const uint8_t* params, const uint8_t* element)
{
    auto c = curveFromBlocks(curve, params);
    if (!c || !element) {
        return -1;
    }
    return c->trace(std::span<const uint8_t>(element, kElement));
}

int32_t DSTU4145HalfTrace(const uint8_t* curve, const uint8_t* params, const uint8_t* element, uint8_t* out)
{
    auto c = curveFromBlocks(curve, params);
    if (!c || !element || !out) {
        return 0;
    }
    return c->halfTrace(std::span<const uint8_t>(element, kElement), std::span<uint8_t>(out, kElement)) == Status::Ok;
}

int32_t DSTU4145SolveQuadEqual(const uint8_t* curve, const uint8_t* params, const uint8_t* element, uint8_t* out)
{
    auto c = curveFromBlocks(curve, params);
    if (!c || !element || !out) {
        return 0;
    }
    return c->solveQuadratic(std::span<const uint8_t>(element, kElement), std::span<uint8_t>(out, kElement))
           == Status::Ok;
}

// The 8 UKM bytes, when given, are the whole info string, with no SharedInfo encoding; ZZ is wiped
// after hashing.
int32_t ECDHCalculateSharedKey(const uint8_t* curve,
                               const uint8_t* params,
                               const uint8_t* privateKey,
                               const uint8_t* peerPublicKey,
                               const uint8_t* ukm,
                               const uint8_t* sbox,
                               const uint8_t* startHash,
                               uint8_t* secretOut)
{
    uint8_t zz[kElement] = {};
    std::size_t zzLength = 0;
    if (!secretOut || !sharedPoint(curve, params, privateKey, peerPublicKey, zz, zzLength)) {
        return 0;
    }
    deriveKey(std::span<const uint8_t>(zz, zzLength),
              ukm ? std::span<const uint8_t>(ukm, 8) : std::span<const uint8_t>(),
              sbox,
              startHash,
              secretOut);
    wipe(zz, sizeof zz);
    return 1;
}

namespace {

// ECDHUACalculateSharedKey and its shortened form: 1 written, 0 failure, -1 when the shortened form was asked
// for and ZZ starts with no zero byte.
int32_t agreementSecret(const uint8_t* curve,
                        const uint8_t* params,
                        const uint8_t* privateKey,
                        const uint8_t* peerPublicKey,
                        const uint8_t* kdfSBox,
                        const uint8_t* ukm,
                        uint32_t ukmLength,
                        const uint8_t* sharedInfo,
                        uint32_t sharedInfoLength,
                        bool shortened,
                        uint8_t* secretOut)
{
    // At most 512 UKM bytes: with the largest UKM the built SharedInfo is 4 + 17 + 520 + 8 = 549
    // bytes, inside the 600-byte buffer below.
    if (!secretOut || (!ukm && ukmLength) || ukmLength > 512) {
        return 0;
    }
    uint8_t built[600];
    std::span<uint8_t> builtInfo;
    std::span<const uint8_t> info;
    // A SharedInfo from the caller is used as given, and the UKM then plays no part in the
    // derivation.
    if (sharedInfo) {
        info = std::span<const uint8_t>(sharedInfo, sharedInfoLength);
    } else {
        buildSharedInfo(ukm, ukmLength, builtInfo, built, sizeof built);
        if (builtInfo.empty()) {
            return 0;
        }
        info = builtInfo;
    }
    uint8_t zz[kElement] = {};
    std::size_t zzLength = 0;
    if (!sharedPoint(curve, params, privateKey, peerPublicKey, zz, zzLength)) {
        return 0;
    }
    // Wipes ZZ on every return from here on, including the -1 return.
    qax::WipeOnExit wipeZz(zz, sizeof zz);
    std::size_t skip = 0;
    // The shortened form drops the leading zero bytes of ZZ. An all-zero ZZ leaves an empty ZZ,
    // which is still hashed.
    if (shortened) {
        while (skip < zzLength && zz[skip] == 0) {
            ++skip;
        }
        if (skip == 0) {
            return -1;
        }
    }
    // No start value is passed here, unlike ECDHCalculateSharedKey.
    deriveKey(std::span<const uint8_t>(zz + skip, zzLength - skip), info, kdfSBox, nullptr, secretOut);
    return 1;
}

} // namespace

// Full-length ZZ; returns only 1 or 0.
int32_t ECDHUACalculateSharedKey(const uint8_t* curve,
                                 const uint8_t* params,
                                 const uint8_t* privateKey,
                                 const uint8_t* peerPublicKey,
                                 const uint8_t* kdfSBox,
                                 const uint8_t* ukm,
                                 uint32_t ukmLength,
                                 const uint8_t* sharedInfo,
                                 uint32_t sharedInfoLength,
                                 uint8_t* secretOut)
{
    return agreementSecret(curve,
                           params,
                           privateKey,
                           peerPublicKey,
                           kdfSBox,
                           ukm,
                           ukmLength,
                           sharedInfo,
                           sharedInfoLength,
                           false,
                           secretOut);
}

// Returns -1 when ZZ starts with a nonzero byte, so a caller can tell that case from failure and
// use the full form instead.
int32_t ECDHUACalculateShortenedSharedKey(const uint8_t* curve,
                                          const uint8_t* params,
                                          const uint8_t* privateKey,
                                          const uint8_t* peerPublicKey,
                                          const uint8_t* kdfSBox,
                                          const uint8_t* ukm,
                                          uint32_t ukmLength,
                                          const uint8_t* sharedInfo,
                                          uint32_t sharedInfoLength,
                                          uint8_t* secretOut)
{
    return agreementSecret(curve,
                           params,
                           privateKey,
                           peerPublicKey,
                           kdfSBox,
                           ukm,
                           ukmLength,
                           sharedInfo,
                           sharedInfoLength,
                           true,
                           secretOut);
}

} // namespace quillon
