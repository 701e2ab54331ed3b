// ECDSA (FIPS 186) and ECDH over prime curves, on OpenSSL's EVP interface. Curves come as explicit numbers; a
// curve that equals one OpenSSL knows by name is used by that name.

#include "outside/quillix/Api.h"
#include "outside/quillix/Numbers.h"
#include "outside/quillix/Pkey.h"

#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/objects.h>

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quillix {
namespace {

// The range of curve sizes, in bits of p, that a record may state.
constexpr unsigned kMinBits = 192;
constexpr unsigned kMaxBits = CSPI_EC_MAX_BITS;

struct GroupDeleter
{
    void operator()(EC_GROUP* group) const noexcept { EC_GROUP_free(group); }
};

using Group = std::unique_ptr<EC_GROUP, GroupDeleter>;

struct PointDeleter
{
    // EC_POINT_clear_free wipes the coordinates before freeing, which matters for points derived
    // from a private key.
    void operator()(EC_POINT* point) const noexcept { EC_POINT_clear_free(point); }
};

using Point = std::unique_ptr<EC_POINT, PointDeleter>;

struct SigDeleter
{
    void operator()(ECDSA_SIG* sig) const noexcept { ECDSA_SIG_free(sig); }
};

// A curve ready for use: the group with its generator, and OpenSSL's name for it when it has one.
struct Curve
{
    // Owns the EC_GROUP with its generator, order and cofactor set.
    Group group;
    // NID_undef when OpenSSL has no name for the curve. makeKey then passes the curve as explicit
    // numbers.
    int nid = NID_undef;
    // The record's bit size, which sets the width of every number read or written for this curve.
    unsigned bits = 0;

    std::size_t words() const noexcept { return wordsFor(bits); }

    std::size_t bytes() const noexcept { return bytesFor(bits); }
};

// Reads count words and requires words count to field - 1 to be zero. p, a and b use
// CSPI_EC_PACKED_WORDS as their field, while the point and order use CSPI_EC_WORDS.
bool numberFrom(const uint32_t* words, std::size_t count, std::size_t field, Bn& out)
{
    if (!wordsClearAfter(words, count, field)) {
        return false;
    }
    out = bnFromWords(words, count);
    return out != nullptr;
}

// The bytes that define a curve: size, cofactor, p, a, b, the base point and the order.
std::string curveKey(const CSPIECDSAParameters& record)
{
    // Everything before reserved0 is taken, then gx and gy as one run of 2 * sizeof gx, so gy must
    // follow gx directly in the record. z and reserved0 are left out of the key.
    const auto* bytes = reinterpret_cast<const char*>(&record);
    std::string key(bytes, offsetof(CSPIECDSAParameters, reserved0));
    key.append(bytes + offsetof(CSPIECDSAParameters, gx), 2 * sizeof record.gx);
    key.append(bytes + offsetof(CSPIECDSAParameters, n), sizeof record.n);
    return key;
}

// Which curves were already recognised as one OpenSSL knows by name: finding that out costs more than a
// signature, and a process works with few curves.
class NamedCurveCache
{
public:
    // A linear search under the lock. nid is written only on a hit.
    bool find(const std::string& key, int& nid)
    {
        std::lock_guard lock(mutex_);
        for (const auto& [k, n] : entries_) {
            if (k == key) {
                nid = n;
                return true;
            }
        }
        return false;
    }

    // At 32 entries the oldest one is dropped before the new one is appended. If two threads miss
    // on the same curve at once, both add it, and find returns the first copy.
    void add(std::string key, int nid)
    {
        std::lock_guard lock(mutex_);
        if (entries_.size() >= kLimit) {
            entries_.erase(entries_.begin());
        }
        entries_.emplace_back(std::move(key), nid);
    }

private:
    static constexpr std::size_t kLimit = 32;
    std::mutex mutex_;
    std::vector<std::pair<std::string, int>> entries_;
};

// A function-local static is built on first use, and C++ makes that first construction happen only
// once across threads.
NamedCurveCache& namedCurves()
{
    static NamedCurveCache cache;
    return cache;
}

// The group of a curve over GF(p) has n·h points with |n·h - (p + 1)| <= 2·sqrt(p) (Hasse). A record whose order
// and cofactor break that bound names no curve at all; refusing it keeps a tiny or bogus order from sending key
// generation into an endless draw.
bool orderWithinHasse(const BIGNUM* p, const BIGNUM* n, const BIGNUM* h, BN_CTX* ctx)
{
    Bn count(BN_new()), trace(BN_new()), square(BN_new()), bound(BN_new());
    if (!count || !trace || !square || !bound || BN_is_zero(n) || BN_is_negative(n)
        || BN_mul(count.get(), n, h, ctx) != 1 || BN_sub(trace.get(), count.get(), p) != 1
        || BN_sub_word(trace.get(), 1) != 1 || BN_sqr(square.get(), trace.get(), ctx) != 1
        || BN_lshift(bound.get(), p, 2) != 1) {
        return false;
    }
    return BN_cmp(square.get(), bound.get()) <= 0;
}

// Turns a record into a usable curve. It checks the sizes, the cofactor, the stray words, p's
// exact bit length and oddness, and the Hasse bound. Then it builds the group by name if the cache
// knows the record, or from explicit numbers otherwise. check adds EC_GROUP_check either way.
bool curveFromRecord(const CSPIECDSAParameters& record, bool check, Curve& curve)
{
    if (record.bits < kMinBits || record.bits > kMaxBits || record.cofactor == 0) {
        return false;
    }
    std::size_t w = wordsFor(record.bits);
    Bn p, a, b, x, y, n, h(BN_new());
    if (!numberFrom(record.p, w, CSPI_EC_PACKED_WORDS, p) || !numberFrom(record.a, w, CSPI_EC_PACKED_WORDS, a)
        || !numberFrom(record.b, w, CSPI_EC_PACKED_WORDS, b) || !numberFrom(record.gx, w, CSPI_EC_WORDS, x)
        || !numberFrom(record.gy, w, CSPI_EC_WORDS, y) || !numberFrom(record.n, w, CSPI_EC_WORDS, n) || !h
        || !BN_set_word(h.get(), record.cofactor)) {
        return false;
    }
    // p must have exactly bits bits and be odd. A 256-bit record whose p has fewer bits is
    // refused. Primality is left to EC_GROUP_check when checking.
    if (static_cast<unsigned>(BN_num_bits(p.get())) != record.bits || !BN_is_odd(p.get())) {
        return false;
    }
    BnCtx ctx(BN_CTX_new());
    if (!ctx || !orderWithinHasse(p.get(), n.get(), h.get(), ctx.get())) {
        return false;
    }
    std::string key = curveKey(record);
    int known = NID_undef;
    // The key covers every defining byte, so a hit means the record holds exactly the named
    // curve's numbers. The costly named-curve search is then skipped.
    if (namedCurves().find(key, known) && known != NID_undef) {
        Group group(EC_GROUP_new_by_curve_name(known));
        if (!group || (check && EC_GROUP_check(group.get(), ctx.get()) != 1)) {
            return false;
        }
        curve.group = std::move(group);
        curve.nid = known;
        curve.bits = record.bits;
        return true;
    }
    Group group(EC_GROUP_new_curve_GFp(p.get(), a.get(), b.get(), ctx.get()));
    if (!group) {
        return false;
    }
    Point g(EC_POINT_new(group.get()));
    // Attaches the base point with order n and cofactor h. OpenSSL refuses the generator if it
    // cannot set these.
    if (!g || EC_POINT_set_affine_coordinates(group.get(), g.get(), x.get(), y.get(), ctx.get()) != 1
        || EC_GROUP_set_generator(group.get(), g.get(), n.get(), h.get()) != 1) {
        return false;
    }
    if (check && EC_GROUP_check(group.get(), ctx.get()) != 1) {
        return false;
    }
    // The call returns the curve's nid on a match, 0 when there is none and a negative value on
    // error. The last two both become NID_undef.
    curve.nid = EC_GROUP_check_named_curve(group.get(), 0, ctx.get());
    if (curve.nid <= 0) {
        curve.nid = NID_undef;
    }
    // Only a curve that OpenSSL recognised is remembered: its numbers are then the named curve's.
    if (curve.nid != NID_undef) {
        namedCurves().add(std::move(key), curve.nid);
    }
    curve.group = std::move(group);
    curve.bits = record.bits;
    return true;
}

// Writes the point as 0x04, then x, then y, at full field width: 65 bytes for a 256-bit curve. A
// shorter encoding, such as the point at infinity, fails the size test.
bool pointBytes(const Curve& curve, const EC_POINT* point, std::vector<uint8_t>& out)
{
    BnCtx ctx(BN_CTX_new());
    out.resize(2 * curve.bytes() + 1);
    return ctx
           && EC_POINT_point2oct(
                  curve.group.get(), point, POINT_CONVERSION_UNCOMPRESSED, out.data(), out.size(), ctx.get())
                  == out.size();
}

// Builds an OpenSSL EC key. A named curve is passed by name and any other by explicit field,
// coefficients, generator, order and cofactor. The public point is always required, and d, when
// given, makes it a key pair.
Pkey makeKey(const Curve& curve, const BIGNUM* d, const EC_POINT* q)
{
    ParamBld bld(OSSL_PARAM_BLD_new());
    if (!bld) {
        return nullptr;
    }
    std::vector<uint8_t> generator, pub;
    Bn p(BN_new()), a(BN_new()), b(BN_new());
    if (curve.nid != NID_undef) {
        // OBJ_nid2sn gives OpenSSL's short name for the curve, for example "prime256v1".
        if (OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, OBJ_nid2sn(curve.nid), 0) != 1) {
            return nullptr;
        }
    } else {
        BnCtx ctx(BN_CTX_new());
        if (!ctx || !p || !a || !b || EC_GROUP_get_curve(curve.group.get(), p.get(), a.get(), b.get(), ctx.get()) != 1
            || !pointBytes(curve, EC_GROUP_get0_generator(curve.group.get()), generator)
            || OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_EC_FIELD_TYPE, SN_X9_62_prime_field, 0) != 1
            || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_EC_P, p.get()) != 1
            || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_EC_A, a.get()) != 1
            || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_EC_B, b.get()) != 1
            || OSSL_PARAM_BLD_push_octet_string(
                   bld.get(), OSSL_PKEY_PARAM_EC_GENERATOR, generator.data(), generator.size())
                   != 1
            || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_EC_ORDER, EC_GROUP_get0_order(curve.group.get())) != 1
            || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_EC_COFACTOR, EC_GROUP_get0_cofactor(curve.group.get()))
                   != 1) {
            return nullptr;
        }
    }
    if (!pointBytes(curve, q, pub)
        || OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, pub.data(), pub.size()) != 1) {
        return nullptr;
    }
    if (d && OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, d) != 1) {
        return nullptr;
    }
    return pkeyFromBuilder("EC", bld.get(), d ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY);
}

// Q = dG.
Point publicOf(const Curve& curve, const BIGNUM* d)
{
    // Multiplies the group's generator by d. The result is null on allocation or arithmetic
    // failure.
    BnCtx ctx(BN_CTX_new());
    Point q(EC_POINT_new(curve.group.get()));
    if (!ctx || !q || EC_POINT_mul(curve.group.get(), q.get(), d, nullptr, nullptr, ctx.get()) != 1) {
        return nullptr;
    }
    return q;
}

bool scalarInRange(const Curve& curve, const BIGNUM* d)
{
    // Accepts only 0 < d < n, the range of private scalars.
    return !BN_is_zero(d) && !BN_is_negative(d) && BN_cmp(d, EC_GROUP_get0_order(curve.group.get())) < 0;
}

// An affine point of the curve, not the point at infinity; with cofactor 1 it is then of order n.
Point pointFrom(const Curve& curve, const uint32_t* x, const uint32_t* y)
{
    Bn bx, by;
    BnCtx ctx(BN_CTX_new());
    if (!ctx || !numberFrom(x, curve.words(), CSPI_EC_WORDS, bx) || !numberFrom(y, curve.words(), CSPI_EC_WORDS, by)) {
        return nullptr;
    }
    Point point(EC_POINT_new(curve.group.get()));
    if (!point || EC_POINT_set_affine_coordinates(curve.group.get(), point.get(), bx.get(), by.get(), ctx.get()) != 1
        || EC_POINT_is_on_curve(curve.group.get(), point.get(), ctx.get()) != 1
        || EC_POINT_is_at_infinity(curve.group.get(), point.get())) {
        return nullptr;
    }
    // With cofactor 1 every point on the curve already has order n. Otherwise n·P must be the
    // point at infinity, which puts P in the order-n subgroup.
    if (!BN_is_one(EC_GROUP_get0_cofactor(curve.group.get()))) {
        Point check(EC_POINT_new(curve.group.get()));
        if (!check
            || EC_POINT_mul(curve.group.get(),
                            check.get(),
                            nullptr,
                            point.get(),
                            EC_GROUP_get0_order(curve.group.get()),
                            ctx.get())
                   != 1
            || !EC_POINT_is_at_infinity(curve.group.get(), check.get())) {
            return nullptr;
        }
    }
    return point;
}

bool pointTo(const Curve& curve, const EC_POINT* point, uint32_t* x, uint32_t* y)
{
    Bn bx(BN_new()), by(BN_new());
    BnCtx ctx(BN_CTX_new());
    // Each coordinate is written in the curve's word width into a CSPI_EC_WORDS array.
    return bx && by && ctx
           && EC_POINT_get_affine_coordinates(curve.group.get(), point, bx.get(), by.get(), ctx.get()) == 1
           && bnToWords(bx.get(), x, curve.words(), CSPI_EC_WORDS)
           && bnToWords(by.get(), y, curve.words(), CSPI_EC_WORDS);
}

bool samePoint(const Curve& curve, const EC_POINT* a, const EC_POINT* b)
{
    BnCtx ctx(BN_CTX_new());
    // EC_POINT_cmp returns 0 for equal, 1 for different and -1 on error, so only a real match
    // counts.
    return ctx && EC_POINT_cmp(curve.group.get(), a, b, ctx.get()) == 0;
}

// Clears all CSPI_EC_WORDS words and sets word count - 1 to 1. For an 8-word curve that is
// words[7], the lowest word of the number 1. The buffer must hold CSPI_EC_WORDS words whatever
// count is.
void setOne(uint32_t* words, std::size_t count)
{
    std::memset(words, 0, CSPI_EC_WORDS * sizeof(uint32_t));
    words[count - 1] = 1;
}

// One ECDSA/ECDH session. A curve comes either as a whole record or as a curve part plus a
// base-point part. The keys are kept consistent, and signing needs a private key, a hash and the
// generator pointer.
struct EcState : Tagged
{
    static constexpr Tag kTag = Tag::Ecdsa;

    explicit EcState(bool check)
        : Tagged(kTag)
        , checking(check)
    {}

    // Wipes the stored curve part when the state is destroyed.
    ~EcState() { OPENSSL_cleanse(&pendingCurve, sizeof pendingCurve); }

    EcState(const EcState&) = delete;
    EcState& operator=(const EcState&) = delete;

    bool checking;
    // Copied only after curveFromRecord accepts it, so it always matches curve.
    CSPIECDSAParameters record{};
    Curve curve;
    bool paramsSet = false;
    // The two halves of a curve, kept until both have arrived. After that, each new half rebuilds
    // the record.
    QuillixECCurve pendingCurve{};
    bool curvePending = false;
    QuillixECBasePoint pendingBase{};
    bool basePending = false;
    // d and q are each checked against the other when set, so a state never holds a mismatched
    // pair.
    Bn d;
    Point q;
    void* generator = nullptr;
    // Filled by ECDSASignHash or by the R and S kinds. Only their word width is checked before
    // verification.
    Bn r, s;
    std::vector<uint8_t> hash;
    bool hashSet = false;
};

// Kinds 27 and 4 together describe a curve; the record is built from them.
bool buildRecord(EcState& state)
{
    // Unlike QX_EC_PARAMETERS, a rebuilt curve leaves d and q as they are.
    const QuillixECCurve& c = state.pendingCurve;
    const QuillixECBasePoint& g = state.pendingBase;
    if (c.bits < kMinBits || c.bits > kMaxBits) {
        return false;
    }
    std::size_t w = wordsFor(c.bits);
    CSPIECDSAParameters record{};
    record.bits = c.bits;
    record.cofactor = c.cofactor;
    if (!wordsClearAfter(c.p, w, CSPI_EC_WORDS) || !wordsClearAfter(c.a, w, CSPI_EC_WORDS)
        || !wordsClearAfter(c.b, w, CSPI_EC_WORDS)) {
        return false;
    }
    // Only the curve's w words are copied. The rest of p, a and b stay zero from record{}.
    std::memcpy(record.p, c.p, w * 4);
    std::memcpy(record.a, c.a, w * 4);
    std::memcpy(record.b, c.b, w * 4);
    // The point and order are copied whole, so curveFromRecord's check of their high words catches
    // stray bits beyond the curve size.
    std::memcpy(record.gx, g.x, sizeof record.gx);
    std::memcpy(record.gy, g.y, sizeof record.gy);
    std::memcpy(record.n, g.n, sizeof record.n);
    // z = 1 marks the base point as affine.
    setOne(record.z, w);
    Curve curve;
    // On failure the state keeps its previous curve. Only the pending halves have changed.
    if (!curveFromRecord(record, state.checking, curve)) {
        return false;
    }
    state.record = record;
    state.curve = std::move(curve);
    state.paramsSet = true;
    return true;
}

bool setPrivate(EcState& state, const uint32_t* words)
{
    Bn d;
    if (!state.paramsSet || !numberFrom(words, state.curve.words(), CSPI_EC_WORDS, d)
        || !scalarInRange(state.curve, d.get())) {
        return false;
    }
    // If a public key is present, d must reproduce it as dG. Otherwise the private key is refused.
    if (state.q) {
        Point expected = publicOf(state.curve, d.get());
        if (!expected || !samePoint(state.curve, expected.get(), state.q.get())) {
            return false;
        }
    }
    state.d = std::move(d);
    return true;
}

bool setPublic(EcState& state, const uint32_t* x, const uint32_t* y)
{
    if (!state.paramsSet) {
        return false;
    }
    Point q = pointFrom(state.curve, x, y);
    if (!q) {
        return false;
    }
    // If a private key is present, the new point must equal dG.
    if (state.d) {
        Point expected = publicOf(state.curve, state.d.get());
        if (!expected || !samePoint(state.curve, expected.get(), q.get())) {
            return false;
        }
    }
    state.q = std::move(q);
    return true;
}

bool setScalar(EcState& state, const uint32_t* words, Bn& out)
{
    // Only the word width is checked here. Whether r and s are in range is left to verification.
    return state.paramsSet && numberFrom(words, state.curve.words(), CSPI_EC_WORDS, out);
}

int32_t setParameter(EcState& state, const void* data, int32_t kind)
{
    // Every kind needs data, so a null pointer can never clear the generator.
    if (!data) {
        return 0;
    }
    switch (kind) {
    case QX_EC_PARAMETERS: {
        CSPIECDSAParameters record;
        std::memcpy(&record, data, sizeof record);
        Curve curve;
        if (!curveFromRecord(record, state.checking, curve)) {
            return 0;
        }
        state.record = record;
        state.curve = std::move(curve);
        state.paramsSet = true;
        // Keys belong to the curve they were checked on, so a new curve drops both of them.
        state.d.reset();
        state.q.reset();
        return 1;
    }
    case QX_EC_CURVE:
        std::memcpy(&state.pendingCurve, data, sizeof state.pendingCurve);
        state.curvePending = true;
        // A first half alone is accepted. Once both halves are present, the result is whether the
        // record they make is accepted. For example, a curve and then a base point give 1 and then
        // buildRecord's result.
        return !state.basePending || buildRecord(state) ? 1 : 0;
    case QX_EC_BASE_POINT:
        std::memcpy(&state.pendingBase, data, sizeof state.pendingBase);
        state.basePending = true;
        return !state.curvePending || buildRecord(state) ? 1 : 0;
    case QX_EC_PRIVATE_KEY:
        return setPrivate(state, static_cast<const CSPIECDSAPrivateKey*>(data)->words) ? 1 : 0;
    case QX_EC_PRIVATE_WORDS:
        return setPrivate(state, static_cast<const uint32_t*>(data)) ? 1 : 0;
    case QX_EC_PUBLIC_KEY: {
        const auto* key = static_cast<const CSPIECDSAPublicKey*>(data);
        return setPublic(state, key->x, key->y) ? 1 : 0;
    }
    case QX_EC_POINT: {
        // Only affine points (third coordinate 1) are taken.
        const auto* words = static_cast<const uint32_t*>(data);
        // data holds x, y and z one after another, each CSPI_EC_WORDS long. z is compared across
        // all its words against 1 at the curve's width.
        uint32_t one[CSPI_EC_WORDS];
        if (!state.paramsSet) {
            return 0;
        }
        setOne(one, state.curve.words());
        if (std::memcmp(words + 2 * CSPI_EC_WORDS, one, sizeof one) != 0) {
            return 0;
        }
        return setPublic(state, words, words + CSPI_EC_WORDS) ? 1 : 0;
    }
    case QX_EC_GENERATOR:
        state.generator = const_cast<void*>(data);
        return 1;
    case QX_EC_R:
        return setScalar(state, static_cast<const CSPIECDSAScalar*>(data)->words, state.r) ? 1 : 0;
    case QX_EC_S:
        return setScalar(state, static_cast<const CSPIECDSAScalar*>(data)->words, state.s) ? 1 : 0;
    case QX_EC_R_WORDS:
        return setScalar(state, static_cast<const uint32_t*>(data), state.r) ? 1 : 0;
    case QX_EC_S_WORDS:
        return setScalar(state, static_cast<const uint32_t*>(data), state.s) ? 1 : 0;
    case QX_EC_HASH:
        if (!hashFromRecord(data, state.hash)) {
            return 0;
        }
        state.hashSet = true;
        return 1;
    case QX_EC_HASH_LENGTH:
        // Unlike the DSA state, the length is not stored. It is only compared with the hash
        // already set.
        return state.hashSet && valueOf(data) == state.hash.size() ? 1 : 0;
    case QX_EC_RANDOM_K: {
        uint32_t value;
        // Reads four bytes from data. Only the value 1 is accepted, and nothing is stored.
        std::memcpy(&value, data, sizeof value);
        return value == 1 ? 1 : 0;
    }
    default:
        return 0;
    }
}

// Fails when the number is absent, which is how reading an unset key or signature reports 0.
bool scalarOut(const EcState& state, const BIGNUM* value, uint32_t* words)
{
    return value && bnToWords(value, words, state.curve.words(), CSPI_EC_WORDS);
}

int32_t getParameter(EcState& state, void* out, int32_t kind)
{
    if (!out || !state.paramsSet) {
        return 0;
    }
    switch (kind) {
    case QX_EC_PARAMETERS:
        std::memcpy(out, &state.record, sizeof state.record);
        return 1;
    case QX_EC_PRIVATE_KEY: {
        auto* key = static_cast<CSPIECDSAPrivateKey*>(out);
        // The whole key is zeroed first, so words past the curve width come out clear.
        std::memset(key, 0, sizeof *key);
        return scalarOut(state, state.d.get(), key->words) ? 1 : 0;
    }
    case QX_EC_PRIVATE_WORDS:
        // This kind writes only the curve's width of words and clears nothing else.
        return scalarOut(state, state.d.get(), static_cast<uint32_t*>(out)) ? 1 : 0;
    case QX_EC_PUBLIC_KEY: {
        auto* key = static_cast<CSPIECDSAPublicKey*>(out);
        return state.q && pointTo(state.curve, state.q.get(), key->x, key->y) ? 1 : 0;
    }
    case QX_EC_POINT: {
        auto* words = static_cast<uint32_t*>(out);
        if (!state.q || !pointTo(state.curve, state.q.get(), words, words + CSPI_EC_WORDS)) {
            return 0;
        }
        // Writes z = 1, since the point is returned in affine form.
        setOne(words + 2 * CSPI_EC_WORDS, state.curve.words());
        return 1;
    }
    case QX_EC_SIGNATURE: {
        auto* sig = static_cast<CSPIECDSASignature*>(out);
        std::memset(sig, 0, sizeof *sig);
        return scalarOut(state, state.r.get(), sig->r.words) && scalarOut(state, state.s.get(), sig->s.words) ? 1 : 0;
    }
    case QX_EC_RS_WORDS: {
        auto* words = static_cast<uint32_t*>(out);
        // r goes in the first CSPI_EC_WORDS words and s directly after them.
        return scalarOut(state, state.r.get(), words) && scalarOut(state, state.s.get(), words + CSPI_EC_WORDS) ? 1 : 0;
    }
    default:
        return 0;
    }
}

} // namespace
} // namespace quillix

using namespace quillix;

QX_API void* ECDSAAcquireState(int32_t checking, int32_t /*reserved*/)
{
    // The second argument is ignored.
    return newState<EcState>(checking != 0);
}

QX_API void ECDSAReleaseState(void* state)
{
    delete stateOf<EcState>(state);
}

QX_API int32_t ECDSASetStateParameters(void* handle, const void* data, int32_t kind)
{
    return slotGuard(0, [&] {
        auto* state = stateOf<EcState>(handle);
        return state ? setParameter(*state, data, kind) : 0;
    });
}

QX_API int32_t ECDSAGetStateParameters(void* handle, void* out, int32_t kind)
{
    return slotGuard(0, [&] {
        auto* state = stateOf<EcState>(handle);
        return state ? getParameter(*state, out, kind) : 0;
    });
}

QX_API int32_t ECDSAGenerateParameters(void* handle, int32_t what)
{
    return slotGuard(0, [&] {
        auto* state = stateOf<EcState>(handle);
        if (!state || !state->paramsSet || !state->generator) {
            return 0;
        }
        // Draws d from [1, n - 1], retrying on zero. It drops q, which must then be made again
        // with QX_EC_GENERATE_PUBLIC.
        if (what == QX_EC_GENERATE_PRIVATE) {
            Bn d(BN_new());
            if (!d) {
                return 0;
            }
            do {
                if (!BN_priv_rand_range(d.get(), EC_GROUP_get0_order(state->curve.group.get()))) {
                    return 0;
                }
            } while (BN_is_zero(d.get()));
            state->d = std::move(d);
            state->q.reset();
            return 1;
        }
        // Making the public key needs a private key, so calling it first reports 0.
        if (what == QX_EC_GENERATE_PUBLIC && state->d) {
            state->q = publicOf(state->curve, state->d.get());
            return state->q ? 1 : 0;
        }
        return 0;
    });
}

QX_API int32_t ECDSASignHash(void* handle)
{
    return slotGuard(0, [&] {
        auto* state = stateOf<EcState>(handle);
        if (!state || !state->d || !state->hashSet || !state->generator) {
            return 0;
        }
        // Unlike the DSA state there is no prepare step. The public point is recomputed from d
        // because makeKey always needs it.
        Point q = publicOf(state->curve, state->d.get());
        Pkey key = q ? makeKey(state->curve, state->d.get(), q.get()) : nullptr;
        PkeyCtx ctx(key ? EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr) : nullptr);
        if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1) {
            return 0;
        }
        // The EVP size bounds the DER signature, and the 16 spare bytes are slack. length comes
        // back holding the size actually written.
        std::vector<uint8_t> der(static_cast<std::size_t>(EVP_PKEY_get_size(key.get())) + 16);
        std::size_t length = der.size();
        if (EVP_PKEY_sign(ctx.get(), der.data(), &length, state->hash.data(), state->hash.size()) != 1) {
            return 0;
        }
        const unsigned char* cursor = der.data();
        std::unique_ptr<ECDSA_SIG, SigDeleter> sig(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(length)));
        if (!sig) {
            return 0;
        }
        // The numbers are duplicated because the ECDSA_SIG frees its own when it goes out of
        // scope.
        state->r.reset(BN_dup(ECDSA_SIG_get0_r(sig.get())));
        state->s.reset(BN_dup(ECDSA_SIG_get0_s(sig.get())));
        return state->r && state->s ? 1 : 0;
    });
}

QX_API int32_t ECDSAVerifySignature(void* handle)
{
    return slotGuard(0, [&] {
        auto* state = stateOf<EcState>(handle);
        if (!state || !state->q || !state->hashSet || !state->r || !state->s) {
            return 0;
        }
        std::unique_ptr<ECDSA_SIG, SigDeleter> sig(ECDSA_SIG_new());
        // Copies are handed to ECDSA_SIG_set0, which takes ownership on success, so the state
        // keeps its own r and s.
        Bn r(BN_dup(state->r.get())), s(BN_dup(state->s.get()));
        if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r.get(), s.get()) != 1) {
            return 0;
        }
        r.release();
        s.release();
        unsigned char* der = nullptr;
        int derLength = i2d_ECDSA_SIG(sig.get(), &der);
        if (derLength <= 0) {
            return 0;
        }
        std::unique_ptr<unsigned char, void (*)(unsigned char*)> derOwner(der,
                                                                          [](unsigned char* p) { OPENSSL_free(p); });
        Pkey key = makeKey(state->curve, nullptr, state->q.get());
        PkeyCtx ctx(key ? EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr) : nullptr);
        if (!ctx || EVP_PKEY_verify_init(ctx.get()) != 1) {
            return 0;
        }
        // A mismatch (0) and an error (negative) both come back as 0.
        return EVP_PKEY_verify(
                   ctx.get(), der, static_cast<std::size_t>(derLength), state->hash.data(), state->hash.size())
                       == 1
                   ? 1
                   : 0;
    });
}

namespace {

// The record of one of OpenSSL's named prime curves.
bool namedCurveRecord(int nid, CSPIECDSAParameters& record)
{
    Group group(EC_GROUP_new_by_curve_name(nid));
    Bn p(BN_new()), a(BN_new()), b(BN_new()), x(BN_new()), y(BN_new());
    BnCtx ctx(BN_CTX_new());
    if (!group || !p || !a || !b || !x || !y || !ctx
        || EC_GROUP_get_curve(group.get(), p.get(), a.get(), b.get(), ctx.get()) != 1
        || EC_POINT_get_affine_coordinates(
               group.get(), EC_GROUP_get0_generator(group.get()), x.get(), y.get(), ctx.get())
               != 1) {
        return false;
    }
    record = {};
    // The degree is p's bit length, for example 521 for secp521r1.
    record.bits = static_cast<uint16_t>(EC_GROUP_get_degree(group.get()));
    // The cofactor is written as 1, which is true for every curve the self tests use.
    record.cofactor = 1;
    std::size_t w = wordsFor(record.bits);
    setOne(record.z, w);
    return bnToWords(p.get(), record.p, w, CSPI_EC_PACKED_WORDS)
           && bnToWords(a.get(), record.a, w, CSPI_EC_PACKED_WORDS)
           && bnToWords(b.get(), record.b, w, CSPI_EC_PACKED_WORDS) && bnToWords(x.get(), record.gx, w, CSPI_EC_WORDS)
           && bnToWords(y.get(), record.gy, w, CSPI_EC_WORDS)
           && bnToWords(EC_GROUP_get0_order(group.get()), record.n, w, CSPI_EC_WORDS);
}

// A fresh key on the curve signs a hash that then verifies, and a changed hash does not.
bool signVerifyOn(int nid)
{
    CSPIECDSAParameters record;
    if (!namedCurveRecord(nid, record)) {
        return false;
    }
    // Acquired with checking, so the curve also goes through EC_GROUP_check.
    void* state = ECDSAAcquireState(1, 0);
    int generator = 0;
    // A 32-byte hash. For the smaller curves, ECDSA itself truncates it to the order's bit length.
    uint8_t hash[32] = {1, 2, 3, 4};
    QuillixHashRecord h{hash, sizeof hash};
    bool ok = state && ECDSASetStateParameters(state, &record, QX_EC_PARAMETERS)
              && ECDSASetStateParameters(state, &generator, QX_EC_GENERATOR)
              && ECDSAGenerateParameters(state, QX_EC_GENERATE_PRIVATE)
              && ECDSAGenerateParameters(state, QX_EC_GENERATE_PUBLIC) && ECDSASetStateParameters(state, &h, QX_EC_HASH)
              && ECDSASignHash(state) && ECDSAVerifySignature(state);
    // h still points at this array, so setting QX_EC_HASH again copies the changed bytes, and
    // verification must then fail.
    hash[0] ^= 1;
    ok = ok && ECDSASetStateParameters(state, &h, QX_EC_HASH) && !ECDSAVerifySignature(state);
    ECDSAReleaseState(state);
    return ok;
}

} // namespace

QX_API int32_t ECDSASelfTest(int32_t /*mode*/)
{
    // Runs one sign-and-verify round on the 256-bit prime curve.
    return slotGuard(0, [] { return signVerifyOn(NID_X9_62_prime256v1) ? 1 : 0; });
}

QX_API int32_t ECDSATestOnStandartParameters()
{
    return slotGuard(0, [] {
        // Runs the sign-and-verify round on each listed curve and stops at the first failure.
        for (int nid : {NID_X9_62_prime192v1,
                        NID_secp224r1,
                        NID_X9_62_prime256v1,
                        NID_secp384r1,
                        NID_secp521r1,
                        NID_brainpoolP256r1}) {
            if (!signVerifyOn(nid)) {
                return 0;
            }
        }
        return 1;
    });
}

// ---- ECDH --------------------------------------------------------------------------------------------------------

QX_API int32_t ECDHCalculateSharedSecret(const CSPIECDSAParameters* params,
                                         const uint32_t* order,
                                         const CSPIECDSAPrivateKey* privateKey,
                                         const CSPIECDSAPublicKey* peerPublicKey,
                                         uint8_t* secretOut)
{
    return slotGuard(0, [&] {
        Curve curve;
        // The curve is built without EC_GROUP_check. The separate order argument must match the
        // record's n byte for byte.
        if (!params || !order || !privateKey || !peerPublicKey || !secretOut || !curveFromRecord(*params, false, curve)
            || std::memcmp(order, params->n, sizeof params->n) != 0) {
            return 0;
        }
        Bn d;
        if (!numberFrom(privateKey->words, curve.words(), CSPI_EC_WORDS, d) || !scalarInRange(curve, d.get())) {
            return 0;
        }
        // pointFrom refuses a peer point off the curve, at infinity or outside the order-n
        // subgroup. The null key that results then fails the check below.
        Point peerPoint = pointFrom(curve, peerPublicKey->x, peerPublicKey->y);
        Point own = publicOf(curve, d.get());
        Pkey ownKey = own ? makeKey(curve, d.get(), own.get()) : nullptr;
        Pkey peerKey = peerPoint ? makeKey(curve, nullptr, peerPoint.get()) : nullptr;
        PkeyCtx ctx(ownKey ? EVP_PKEY_CTX_new_from_pkey(nullptr, ownKey.get(), nullptr) : nullptr);
        if (!peerKey || !ctx || EVP_PKEY_derive_init(ctx.get()) != 1
            || EVP_PKEY_derive_set_peer(ctx.get(), peerKey.get()) != 1) {
            return 0;
        }
        // ECDH yields the shared point's x-coordinate at full field width, for example 32 bytes on
        // a 256-bit curve. A result of any other length is refused.
        SecureBytes secret(curve.bytes());
        std::size_t length = secret.size();
        if (EVP_PKEY_derive(ctx.get(), secret.data(), &length) != 1 || length != secret.size()) {
            return 0;
        }
        std::memcpy(secretOut, secret.data(), length);
        return 1;
    });
}

QX_API int32_t ECDHSelfTest(int32_t /*mode*/)
{
    return slotGuard(0, [] {
        // Two fresh keys agree on one secret from either side.
        CSPIECDSAParameters record;
        if (!namedCurveRecord(NID_X9_62_prime256v1, record)) {
            return 0;
        }
        CSPIECDSAPrivateKey d[2]{};
        CSPIECDSAPublicKey q[2]{};
        int generator = 0;
        for (int i = 0; i < 2; ++i) {
            // Acquired without checking, since the record comes from OpenSSL's own named curve.
            void* state = ECDSAAcquireState(0, 0);
            bool ok = state && ECDSASetStateParameters(state, &record, QX_EC_PARAMETERS)
                      && ECDSASetStateParameters(state, &generator, QX_EC_GENERATOR)
                      && ECDSAGenerateParameters(state, QX_EC_GENERATE_PRIVATE)
                      && ECDSAGenerateParameters(state, QX_EC_GENERATE_PUBLIC)
                      && ECDSAGetStateParameters(state, &d[i], QX_EC_PRIVATE_KEY)
                      && ECDSAGetStateParameters(state, &q[i], QX_EC_PUBLIC_KEY);
            ECDSAReleaseState(state);
            if (!ok) {
                return 0;
            }
        }
        // 32 bytes each, the field width of the 256-bit curve used here.
        uint8_t one[32], two[32];
        bool ok = ECDHCalculateSharedSecret(&record, record.n, &d[0], &q[1], one)
                  && ECDHCalculateSharedSecret(&record, record.n, &d[1], &q[0], two) && std::memcmp(one, two, 32) == 0;
        // Both private keys are wiped before returning, whatever the outcome.
        OPENSSL_cleanse(d, sizeof d);
        return ok ? 1 : 0;
    });
}
