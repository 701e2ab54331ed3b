// The curve y^2 + xy = x^3 + Ax^2 + B over one field representation, and the DSTU 4145 operations on it.
// Points are kept in Lopez-Dahab projective coordinates (x = X/Z, y = Y/Z^2). Secret scalars go through
// a fixed-base comb with a table scanned in full (signing, key generation) or a Montgomery ladder
// (key agreement); public double-scalar products use interleaved width-w NAF, and verification under a kept key
// cuts both scalars into parts that share the doublings of one part.
#pragma once

#include "outside/dstu4145/BinaryField.h"
#include "outside/dstu4145/Dstu4145.h"
#include "outside/dstu4145/ModN.h"
#include "outside/dstu4145/TableScan.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace dstu4145::detail {

template <class F> class CurveEngine final : public Curve
{
public:
    using E = typename F::Elem;
    static constexpr int L = F::kLimbs;

    // Builds the curve once the field-independent checks have passed: checks B and the base point
    // (on the curve, order n), then fills the tables.
    static std::shared_ptr<const Curve>
    build(const Domain& domain, const F& field, const Nat& order, unsigned cofactor, Status& status)
    {
        std::shared_ptr<CurveEngine> c(new CurveEngine(domain, field, order, cofactor));
        status = c->setUp();
        if (status != Status::Ok) {
            return nullptr;
        }
        return c;
    }

    const Domain& domain() const override { return domain_; }

    unsigned m() const override { return m_; }

    unsigned orderBits() const override { return ord_.bits(); }

    unsigned cofactor() const override { return cofactor_; }

    std::size_t fieldBytes() const override { return (m_ + 7) / 8; }

    std::size_t orderBytes() const override { return (ord_.bits() + 7) / 8; }

    std::size_t signatureBytes() const override { return 2 * orderBytes(); }

    Status generateKey(const RandomSource& random,
                       std::span<std::uint8_t> privateKeyOut,
                       std::span<std::uint8_t> publicKeyOut) const override
    {
        if (privateKeyOut.size() < orderBytes() || publicKeyOut.size() < fieldBytes()) {
            return Status::BadArgument;
        }
        Nat d{};
        Status st = drawScalar(random, d);
        if (st == Status::Ok) {
            st = publicFromNat(d, publicKeyOut);
        }
        if (st == Status::Ok) {
            natToBytes(d, privateKeyOut);
        }
        qax::wipe(d.data(), sizeof(d));
        return st;
    }

    Status publicKey(std::span<const std::uint8_t> privateKey, std::span<std::uint8_t> publicKeyOut) const override
    {
        if (publicKeyOut.size() < fieldBytes()) {
            return Status::BadArgument;
        }
        Nat d{};
        Status st = parsePrivate(privateKey, d);
        if (st == Status::Ok) {
            st = publicFromNat(d, publicKeyOut);
        }
        qax::wipe(d.data(), sizeof(d));
        return st;
    }

    Status checkPrivateKey(std::span<const std::uint8_t> privateKey) const override
    {
        Nat d{};
        const Status st = parsePrivate(privateKey, d);
        qax::wipe(d.data(), sizeof(d));
        return st;
    }

    Status checkPublicKey(std::span<const std::uint8_t> publicKey) const override
    {
        Aff q;
        return peerPoint(publicKey, q) ? Status::Ok : Status::BadKey;
    }

    Status sign(std::span<const std::uint8_t> hash,
                std::span<const std::uint8_t> privateKey,
                const RandomSource& random,
                std::span<std::uint8_t> signatureOut) const override
    {
        if (signatureOut.size() < signatureBytes()) {
            return Status::BadArgument;
        }
        Nat d{};
        Status st = parsePrivate(privateKey, d);
        if (st != Status::Ok) {
            return st;
        }
        const E h = hashToElem(hash);
        st = Status::RandomFailed;
        // A zero x(eP), r or s needs a fresh nonce; with a sound source this practically never repeats.
        for (int attempt = 0; attempt < 64; ++attempt) {
            Nat e{};
            st = drawScalar(random, e);
            if (st != Status::Ok) {
                break;
            }
            const bool done = signCore(h, d, e, signatureOut);
            qax::wipe(e.data(), sizeof(e));
            if (done) {
                st = Status::Ok;
                break;
            }
            st = Status::RandomFailed;
        }
        qax::wipe(d.data(), sizeof(d));
        return st;
    }

    Status signWithNonce(std::span<const std::uint8_t> hash,
                         std::span<const std::uint8_t> privateKey,
                         std::span<const std::uint8_t> nonce,
                         std::span<std::uint8_t> signatureOut) const override
    {
        if (signatureOut.size() < signatureBytes()) {
            return Status::BadArgument;
        }
        Nat d{}, e{};
        Status st = parsePrivate(privateKey, d);
        if (st == Status::Ok && parsePrivate(nonce, e) != Status::Ok) {
            st = Status::BadArgument;
        }
        if (st == Status::Ok && !signCore(hashToElem(hash), d, e, signatureOut)) {
            st = Status::BadArgument;
        }
        qax::wipe(d.data(), sizeof(d));
        qax::wipe(e.data(), sizeof(e));
        return st;
    }

    Status verify(std::span<const std::uint8_t> hash,
                  std::span<const std::uint8_t> publicKey,
                  std::span<const std::uint8_t> signature) const override
    {
        if (signature.empty() || signature.size() % 2 != 0 || signature.size() > 2 * kMaxBytes) {
            return Status::BadSignature;
        }
        const std::size_t half = signature.size() / 2;
        Nat r{}, s{};
        if (!natFromBytes(signature.first(half), r) || !natFromBytes(signature.subspan(half), s)) {
            return Status::BadSignature;
        }
        if (!inRange(r) || !inRange(s)) {
            return Status::BadSignature;
        }
        const std::shared_ptr<const VerifyKey> key = verifyKey(publicKey);
        if (!key) {
            return Status::BadKey;
        }
        const Ld sum = key->split ? mulSplit(s, r, *key) : mulTwo(s, r, key->q, key->table[0], key->count);
        if (isZero(sum.Z)) {
            return Status::BadSignature;
        }
        const Aff ra = toAffine(sum);
        const Nat r2 = elemToNat(mul(hashToElem(hash), ra.x), ord_.bits() - 1);
        return r2 == r ? Status::Ok : Status::BadSignature;
    }

    Status sharedSecret(std::span<const std::uint8_t> privateKey,
                        std::span<const std::uint8_t> peerPublicKey,
                        std::span<std::uint8_t> out) const override
    {
        if (out.size() < fieldBytes()) {
            return Status::BadArgument;
        }
        Nat d{};
        Status st = parsePrivate(privateKey, d);
        if (st != Status::Ok) {
            return st;
        }
        Aff q;
        if (!peerPoint(peerPublicKey, q)) {
            qax::wipe(d.data(), sizeof(d));
            return Status::BadKey;
        }
        Nat k = natMulSmall(d, cofactor_);
        E X1, Z1, X2, Z2;
        ladder(k, ord_.bits() + 32 - static_cast<unsigned>(__builtin_clz(cofactor_)), q.x, X1, Z1, X2, Z2);
        qax::wipe(d.data(), sizeof(d));
        qax::wipe(k.data(), sizeof(k));
        if (isZero(Z1)) {
            return Status::BadKey;
        }
        const E x = mul(X1, inv(Z1));
        Bytes le{};
        field_.toStored(x, le);
        const std::size_t n = fieldBytes();
        for (std::size_t i = 0; i < n; ++i) {
            out[i] = le[n - 1 - i];
        }
        qax::wipe(le.data(), le.size());
        qax::wipe(X1.data(), sizeof(X1));
        qax::wipe(Z1.data(), sizeof(Z1));
        qax::wipe(X2.data(), sizeof(X2));
        qax::wipe(Z2.data(), sizeof(Z2));
        return Status::Ok;
    }

    Point basePoint() const override { return toPoint(g_); }

    bool isOnCurve(const Point& p) const override
    {
        Aff a;
        return !p.infinity && toInternal(p, a);
    }

    Status compress(const Point& p, std::span<std::uint8_t> out) const override
    {
        if (out.size() < fieldBytes()) {
            return Status::BadArgument;
        }
        Aff a;
        if (p.infinity || !toInternal(p, a)) {
            return Status::BadPoint;
        }
        compressE(a, out);
        return Status::Ok;
    }

    Status decompress(std::span<const std::uint8_t> compressed, Point& out) const override
    {
        Aff a;
        const Status st = decompressE(compressed, a);
        if (st == Status::Ok) {
            out = toPoint(a);
        }
        return st;
    }

    Status multiply(std::span<const std::uint8_t> k, const Point& p, Point& out) const override
    {
        Nat kn{};
        if (!natFromBytes(k, kn)) {
            return Status::BadArgument;
        }
        if (p.infinity) {
            out = Point{};
            return Status::Ok;
        }
        Aff a;
        if (!toInternal(p, a)) {
            return Status::BadPoint;
        }
        if (isZero(a.x)) {
            // The point of order 2.
            out = (kn[0] & 1) != 0 ? p : Point{};
            return Status::Ok;
        }
        E X1, Z1, X2, Z2;
        ladder(kn, std::max(natBitLength(kn), ord_.bits() + 2), a.x, X1, Z1, X2, Z2);
        qax::wipe(kn.data(), sizeof(kn));
        if (isZero(Z1)) {
            out = Point{};
            return Status::Ok;
        }
        if (isZero(Z2)) {
            out = toPoint(negate(a));
            return Status::Ok;
        }
        out = toPoint(recoverY(a, X1, Z1, X2, Z2));
        return Status::Ok;
    }

    Status multiplyBase(std::span<const std::uint8_t> k, Point& out) const override
    {
        Nat kn{};
        if (!natFromBytes(k, kn)) {
            return Status::BadArgument;
        }
        Nat kr = ord_.reduce(kn);
        const Ld r = combMul(kr);
        qax::wipe(kn.data(), sizeof(kn));
        qax::wipe(kr.data(), sizeof(kr));
        out = isZero(r.Z) ? Point{} : toPoint(toAffine(r));
        return Status::Ok;
    }

    Status multiplyTwo(std::span<const std::uint8_t> s,
                       std::span<const std::uint8_t> r,
                       const Point& q,
                       Point& out) const override
    {
        Nat sn{}, rn{};
        if (!natFromBytes(s, sn) || !natFromBytes(r, rn)) {
            return Status::BadArgument;
        }
        Ld sum;
        if (q.infinity) {
            sum = mulTwo(sn, Nat{}, g_);
        } else {
            Aff a;
            if (!toInternal(q, a)) {
                return Status::BadPoint;
            }
            sum = mulTwo(sn, rn, a);
        }
        out = isZero(sum.Z) ? Point{} : toPoint(toAffine(sum));
        return Status::Ok;
    }

    int trace(std::span<const std::uint8_t> w) const override
    {
        E a;
        if (!field_.fromStored(w, a)) {
            return -1;
        }
        return field_.trace(a);
    }

    Status halfTrace(std::span<const std::uint8_t> w, std::span<std::uint8_t> out) const override
    {
        E a;
        if (out.size() < fieldBytes() || !field_.fromStored(w, a)) {
            return Status::BadArgument;
        }
        field_.toStored(halfTraceE(a), out);
        return Status::Ok;
    }

    Status solveQuadratic(std::span<const std::uint8_t> w, std::span<std::uint8_t> out) const override
    {
        E a;
        if (out.size() < fieldBytes() || !field_.fromStored(w, a) || field_.trace(a) != 0) {
            return Status::BadArgument;
        }
        field_.toStored(halfTraceE(a), out);
        return Status::Ok;
    }

private:
    struct Aff
    {
        E x{}, y{};
    };

    struct Ld
    {
        E X{}, Y{}, Z{};
    };

    // Four comb tables of 2^6 entries: a quarter of the doublings of one table for the same additions.
    static constexpr unsigned kCombTeeth = 6;
    static constexpr unsigned kCombTables = 4;
    static constexpr unsigned kBaseWindow = 7;
    static constexpr unsigned kPointWindow = 5;
    // A kept verification key's tables are built once, so they take a wider window.
    static constexpr unsigned kKeyWindow = 6;
    // Verification cuts its scalars into this many parts (see setUp).
    static constexpr unsigned kSplit = 4;

    CurveEngine(const Domain& domain, const F& field, const Nat& order, unsigned cofactor)
        : domain_(domain)
        , field_(field)
        , ord_(order)
        , cofactor_(cofactor)
        , m_(domain.m)
        , aOne_(domain.a != 0)
        , one_(field.one())
    {}

    Status setUp()
    {
        if (!field_.fromStored(domain_.b, b_) || isZero(b_)) {
            return Status::BadParameters;
        }
        if (decompressE(domain_.basePoint, g_) != Status::Ok || !hasOrderN(g_)) {
            return Status::BadParameters;
        }
        drawBits_ = scalarDrawBits();
        // Comb: column j of the scalar picks T[v] = sum of 2^(i d) G over the set bits i of v.
        // Table t holds the sums over the teeth t T .. t T + T - 1, T = kCombTeeth.
        combSpacing_ = (ord_.bits() + kCombTables * kCombTeeth - 1) / (kCombTables * kCombTeeth);
        std::vector<Aff> teeth(kCombTables * kCombTeeth);
        Ld t{g_.x, g_.y, one_};
        for (unsigned i = 0; i < teeth.size(); ++i) {
            if (i > 0) {
                for (unsigned s = 0; s < combSpacing_; ++s) {
                    t = dbl(t);
                }
            }
            teeth[i] = toAffine(t);
        }
        constexpr std::size_t kEntries = std::size_t{1} << kCombTeeth;
        comb_.assign(kCombTables * kEntries, g_);
        for (unsigned table = 0; table < kCombTables; ++table) {
            Aff* entries = comb_.data() + table * kEntries;
            for (unsigned v = 1; v < kEntries; ++v) {
                const unsigned top = 31 - static_cast<unsigned>(__builtin_clz(v));
                const unsigned rest = v & ~(1u << top);
                if (rest == 0) {
                    entries[v] = teeth[table * kCombTeeth + top];
                } else if (!affAdd(entries[rest], teeth[table * kCombTeeth + top], entries[v])) {
                    return Status::BadParameters;
                }
            }
        }
        odd_.assign(std::size_t{1} << (kBaseWindow - 2), g_);
        if (oddMultiples(g_, odd_.data(), odd_.size()) != odd_.size()) {
            return Status::BadParameters;
        }
        // Verification cuts each scalar into kSplit parts of splitBits_ bits; part i runs with 2^(i splitBits_) G
        // and the same multiple of the key, all over the doublings of one part.
        splitBits_ = (ord_.bits() + kSplit - 1) / kSplit;
        oddParts_.assign(kSplit * odd_.size(), g_);
        std::copy(odd_.begin(), odd_.end(), oddParts_.begin());
        Ld gi{g_.x, g_.y, one_};
        for (unsigned part = 1; part < kSplit; ++part) {
            for (unsigned i = 0; i < splitBits_; ++i) {
                gi = dbl(gi);
            }
            if (isZero(gi.Z)
                || oddMultiples(toAffine(gi), oddParts_.data() + part * odd_.size(), odd_.size()) != odd_.size()) {
                return Status::BadParameters;
            }
        }
        return Status::Ok;
    }

    // Field helpers.
    static void add(E& r, const E& a, const E& b)
    {
        for (int i = 0; i < L; ++i) {
            r[i] = a[i] ^ b[i];
        }
    }

    static E plus(const E& a, const E& b)
    {
        E r;
        add(r, a, b);
        return r;
    }

    static bool isZero(const E& a)
    {
        std::uint64_t acc = 0;
        for (int i = 0; i < L; ++i) {
            acc |= a[i];
        }
        return acc == 0;
    }

    static void cmov(E& r, const E& a, std::uint64_t mask)
    {
        for (int i = 0; i < L; ++i) {
            r[i] = (r[i] & ~mask) | (a[i] & mask);
        }
    }

    static void cswap(E& a, E& b, std::uint64_t mask)
    {
        for (int i = 0; i < L; ++i) {
            const std::uint64_t t = (a[i] ^ b[i]) & mask;
            a[i] ^= t;
            b[i] ^= t;
        }
    }

    E mul(const E& a, const E& b) const
    {
        E r;
        field_.mul(r, a, b);
        return r;
    }

    E sqr(const E& a) const
    {
        E r;
        field_.sqr(r, a);
        return r;
    }

    E sqrn(E a, unsigned n) const
    {
        for (unsigned i = 0; i < n; ++i) {
            field_.sqr(a, a);
        }
        return a;
    }

    // a^(2^m - 2) by Itoh and Tsujii's chain: beta_k = a^(2^k - 1).
    E inv(const E& a) const
    {
        const unsigned e = m_ - 1;
        E beta = a;
        unsigned k = 1;
        for (int i = 30 - __builtin_clz(e); i >= 0; --i) {
            beta = mul(sqrn(beta, k), beta);
            k *= 2;
            if (((e >> i) & 1) != 0) {
                beta = mul(sqr(beta), a);
                k += 1;
            }
        }
        return sqr(beta);
    }

    E sqrtE(const E& a) const { return sqrn(a, m_ - 1); }

    // For odd m: H(w) = sum of w^(4^i), i = 0 .. (m-1)/2, solves z^2 + z = w when Tr(w) = 0.
    E halfTraceE(const E& a) const
    {
        E s = a, t = a;
        for (unsigned i = 0; i < (m_ - 1) / 2; ++i) {
            t = sqr(sqr(t));
            add(s, s, t);
        }
        return s;
    }

    // Points.
    Ld infinity() const
    {
        Ld r{};
        r.X = one_;
        return r;
    }

    Aff negate(const Aff& p) const { return Aff{p.x, plus(p.x, p.y)}; }

    bool onCurve(const Aff& p) const
    {
        const E x2 = sqr(p.x);
        E lhs = plus(sqr(p.y), mul(p.x, p.y));
        E rhs = plus(mul(x2, p.x), b_);
        if (aOne_) {
            add(rhs, rhs, x2);
        }
        return lhs == rhs;
    }

    Aff toAffine(const Ld& p) const
    {
        const E zi = inv(p.Z);
        return Aff{mul(p.X, zi), mul(p.Y, sqr(zi))};
    }

    bool affDouble(const Aff& p, Aff& r) const
    {
        if (isZero(p.x)) {
            return false;
        }
        const E lam = plus(p.x, mul(p.y, inv(p.x)));
        E x3 = plus(sqr(lam), lam);
        if (aOne_) {
            add(x3, x3, one_);
        }
        r.y = plus(sqr(p.x), mul(plus(lam, one_), x3));
        r.x = x3;
        return true;
    }

    // False when the sum is the point at infinity.
    bool affAdd(const Aff& p, const Aff& q, Aff& r) const
    {
        if (p.x == q.x) {
            if (p.y == q.y) {
                return affDouble(p, r);
            }
            return false;
        }
        const E sx = plus(p.x, q.x);
        const E lam = mul(plus(p.y, q.y), inv(sx));
        E x3 = plus(plus(sqr(lam), lam), sx);
        if (aOne_) {
            add(x3, x3, one_);
        }
        r.y = plus(plus(mul(lam, plus(p.x, x3)), x3), p.y);
        r.x = x3;
        return true;
    }

    // Lopez-Dahab doubling: Z3 = X^2 Z^2, X3 = X^4 + B Z^4, Y3 = B Z^4 Z3 + X3 (A Z3 + Y^2 + B Z^4).
    Ld dbl(const Ld& p) const
    {
        Ld r;
        const E x2 = sqr(p.X);
        const E z2 = sqr(p.Z);
        r.Z = mul(x2, z2);
        const E bz4 = mul(b_, sqr(z2));
        r.X = plus(sqr(x2), bz4);
        E t = plus(sqr(p.Y), bz4);
        if (aOne_) {
            add(t, t, r.Z);
        }
        r.Y = plus(mul(bz4, r.Z), mul(r.X, t));
        return r;
    }

    // Mixed addition P + q (q affine). Returns 0 for a regular sum, 1 when P = q (the caller doubles),
    // 2 when P = -q (the sum is infinity). P at infinity is not detected here: the result is then junk
    // with Z = 0, and callers select around it.
    int addRaw(const Ld& p, const Aff& q, Ld& r) const
    {
        E t1 = mul(p.Z, q.x);
        E t2 = sqr(p.Z);
        E x3 = plus(p.X, t1);
        t1 = mul(p.Z, x3);
        E t3 = mul(t2, q.y);
        E y3 = plus(p.Y, t3);
        int kind = 0;
        if (isZero(x3)) {
            kind = isZero(y3) ? 1 : 2;
        }
        const E z3 = sqr(t1);
        t3 = mul(t1, y3);
        if (aOne_) {
            add(t1, t1, t2);
        }
        t2 = sqr(x3);
        x3 = mul(t2, t1);
        t2 = sqr(y3);
        add(x3, x3, t2);
        add(x3, x3, t3);
        t2 = mul(q.x, z3);
        add(t2, t2, x3);
        t1 = sqr(z3);
        add(t3, t3, z3);
        y3 = mul(t3, t2);
        t2 = plus(q.x, q.y);
        t3 = mul(t1, t2);
        add(y3, y3, t3);
        r = Ld{x3, y3, z3};
        return kind;
    }

    Ld addFull(const Ld& p, const Aff& q) const
    {
        if (isZero(p.Z)) {
            return Ld{q.x, q.y, one_};
        }
        Ld r;
        const int kind = addRaw(p, q, r);
        if (kind == 1) {
            return dbl(Ld{q.x, q.y, one_});
        }
        if (kind == 2) {
            return infinity();
        }
        return r;
    }

    static void cmovLd(Ld& r, const Ld& a, std::uint64_t mask)
    {
        cmov(r.X, a.X, mask);
        cmov(r.Y, a.Y, mask);
        cmov(r.Z, a.Z, mask);
    }

    // k G for k < 2^(tables * teeth * spacing), with every entry of a table read on every step.
    Ld combMul(const Nat& k) const
    {
        constexpr std::size_t kEntries = std::size_t{1} << kCombTeeth;
        Ld r = infinity();
        std::uint64_t infMask = ~std::uint64_t{0};
        for (int j = static_cast<int>(combSpacing_) - 1; j >= 0; --j) {
            r = dbl(r);
            for (unsigned table = 0; table < kCombTables; ++table) {
                unsigned v = 0;
                for (unsigned i = 0; i < kCombTeeth; ++i) {
                    const unsigned bit = (table * kCombTeeth + i) * combSpacing_ + static_cast<unsigned>(j);
                    v |= static_cast<unsigned>(natBit(k, bit)) << i;
                }
                Aff t;
                static_assert(sizeof(Aff) == 2 * L * sizeof(std::uint64_t) && std::is_standard_layout_v<Aff>);
                scanTable(reinterpret_cast<std::uint64_t*>(&t),
                          reinterpret_cast<const std::uint64_t*>(comb_.data() + table * kEntries),
                          kEntries,
                          2 * L,
                          v);
                const std::uint64_t nonzero = std::uint64_t{0} - static_cast<std::uint64_t>(v != 0);
                Ld s;
                const int kind = addRaw(r, t, s);
                if (kind != 0 && (nonzero & ~infMask) != 0) {
                    // The running sum met the table entry or its negative; far too rare to hide.
                    if (kind == 1) {
                        r = dbl(Ld{t.x, t.y, one_});
                    } else {
                        r = infinity();
                        infMask = ~std::uint64_t{0};
                    }
                    continue;
                }
                cmovLd(s, Ld{t.x, t.y, one_}, infMask);
                cmovLd(r, s, nonzero);
                infMask &= ~nonzero;
            }
        }
        return r;
    }

    static constexpr int kMaxDigits = 64 * kNatLimbs + 1;
    using Digits = std::array<std::int8_t, kMaxDigits>;

    // Width-w NAF digits, least significant first; returns their count.
    static int wnaf(Nat k, unsigned w, Digits& out)
    {
        const int full = 1 << w, half = 1 << (w - 1);
        int n = 0;
        while (!natIsZero(k) && n < kMaxDigits) {
            int d = 0;
            if ((k[0] & 1) != 0) {
                d = static_cast<int>(k[0] & static_cast<std::uint64_t>(full - 1));
                if (d >= half) {
                    d -= full;
                }
                Nat dn{};
                if (d > 0) {
                    dn[0] = static_cast<std::uint64_t>(d);
                    natSub(k, k, dn);
                } else {
                    dn[0] = static_cast<std::uint64_t>(-d);
                    natAdd(k, k, dn);
                }
            }
            out[static_cast<std::size_t>(n++)] = static_cast<std::int8_t>(d);
            for (int i = 0; i < kNatLimbs; ++i) {
                k[i] = (k[i] >> 1) | (i + 1 < kNatLimbs ? k[i + 1] << 63 : 0);
            }
        }
        return n;
    }

    // Affine forms of projective points with one inversion (Montgomery's trick); every Z nonzero.
    void toAffineBatch(const Ld* in, Aff* out, std::size_t n) const
    {
        E prefix[1u << kBaseWindow];
        prefix[0] = in[0].Z;
        for (std::size_t i = 1; i < n; ++i) {
            prefix[i] = mul(prefix[i - 1], in[i].Z);
        }
        E acc = inv(prefix[n - 1]);
        for (std::size_t i = n; i-- > 0;) {
            const E zi = i > 0 ? mul(acc, prefix[i - 1]) : acc;
            if (i > 0) {
                acc = mul(acc, in[i].Z);
            }
            out[i] = Aff{mul(in[i].X, zi), mul(in[i].Y, sqr(zi))};
        }
    }

    // table[i] = (2i + 1) p for i < count; returns how many exist before a multiple hits infinity
    // (only for points of tiny order).
    std::size_t oddMultiples(const Aff& p, Aff* table, std::size_t count) const
    {
        table[0] = p;
        Aff twice;
        if (count == 1 || !affDouble(p, twice)) {
            return 1;
        }
        Ld proj[1u << kBaseWindow];
        Ld cur{p.x, p.y, one_};
        for (std::size_t i = 1; i < count; ++i) {
            cur = addFull(cur, twice);
            if (isZero(cur.Z)) {
                count = i;
                break;
            }
            proj[i] = cur;
        }
        if (count > 1) {
            toAffineBatch(proj + 1, table + 1, count - 1);
        }
        return count;
    }

    // A verification key kept decoded with the odd multiples of q and of each 2^(i splitBits_) q, so that
    // verifying under it again skips all of them. split is false for a key whose multiples meet infinity (a point
    // of small order, which no valid signature uses); such a key takes the plain path with table[0].
    struct VerifyKey
    {
        std::vector<std::uint8_t> encoded;
        Aff q;
        Aff table[kSplit][1u << (kKeyWindow - 2)];
        std::size_t count = 0;
        bool split = false;
    };

    static constexpr std::size_t kVerifyKeys = 8;

    // A peer's agreement key kept decoded once it has been checked (on the curve, of order n), so that agreeing
    // with the same peer again skips the decoding and the order check, a ladder as long as the agreement's own.
    // The slots live in the engine: keeping a key allocates nothing.
    struct PeerKey
    {
        Bytes encoded{};
        std::size_t length = 0; // 0: an empty slot
        Aff q;
    };

    // The checked point of these bytes, kept or checked now; false when they are not a key of order n.
    bool peerPoint(std::span<const std::uint8_t> publicKey, Aff& q) const
    {
        const bool keepable = !publicKey.empty() && publicKey.size() <= kMaxBytes;
        if (keepable) {
            const std::lock_guard lock(peerKeysMutex_);
            for (const PeerKey& k : peerKeys_) {
                if (std::ranges::equal(std::span(k.encoded).first(k.length), publicKey)) {
                    q = k.q;
                    return true;
                }
            }
        }
        if (decompressE(publicKey, q) != Status::Ok || !hasOrderN(q)) {
            return false;
        }
        if (keepable) {
            const std::lock_guard lock(peerKeysMutex_);
            PeerKey& slot = peerKeys_[peerKeysNext_];
            std::ranges::copy(publicKey, slot.encoded.begin());
            slot.length = publicKey.size();
            slot.q = q;
            peerKeysNext_ = (peerKeysNext_ + 1) % peerKeys_.size();
        }
        return true;
    }

    // The decoded key for these bytes, from the cache or decoded now; null when they do not decode.
    std::shared_ptr<const VerifyKey> verifyKey(std::span<const std::uint8_t> publicKey) const
    {
        {
            const std::lock_guard lock(verifyKeysMutex_);
            for (const auto& k : verifyKeys_) {
                if (k && std::ranges::equal(k->encoded, publicKey)) {
                    return k;
                }
            }
        }
        auto k = std::make_shared<VerifyKey>();
        if (decompressE(publicKey, k->q) != Status::Ok) {
            return nullptr;
        }
        constexpr std::size_t kCount = std::size_t{1} << (kKeyWindow - 2);
        k->count = oddMultiples(k->q, k->table[0], kCount);
        k->split = k->count == kCount;
        Ld qi{k->q.x, k->q.y, one_};
        for (unsigned part = 1; part < kSplit && k->split; ++part) {
            for (unsigned i = 0; i < splitBits_ && !isZero(qi.Z); ++i) {
                qi = dbl(qi);
            }
            k->split = !isZero(qi.Z) && oddMultiples(toAffine(qi), k->table[part], kCount) == kCount;
        }
        k->encoded.assign(publicKey.begin(), publicKey.end());
        const std::lock_guard lock(verifyKeysMutex_);
        verifyKeys_[verifyKeysNext_] = k;
        verifyKeysNext_ = (verifyKeysNext_ + 1) % kVerifyKeys;
        return k;
    }

    // s G + r q, public scalars.
    Ld mulTwo(const Nat& s, const Nat& r, const Aff& q) const
    {
        Aff qt[1u << (kPointWindow - 2)];
        const std::size_t qn = natIsZero(r) ? 0 : oddMultiples(q, qt, std::size(qt));
        return mulTwo(s, r, q, qt, qn);
    }

    // The same with the first qn odd multiples of q already in qt.
    Ld mulTwo(const Nat& s, const Nat& r, const Aff& q, const Aff* qt, std::size_t qn) const
    {
        Digits ds, dr;
        const int ls = wnaf(s, kBaseWindow, ds);
        const int lr = wnaf(r, kPointWindow, dr);
        Ld acc = infinity();
        for (int i = std::max(ls, lr) - 1; i >= 0; --i) {
            if (!isZero(acc.Z)) {
                acc = dbl(acc);
            }
            if (i < ls && ds[static_cast<std::size_t>(i)] != 0) {
                const int d = ds[static_cast<std::size_t>(i)];
                const Aff& t = odd_[static_cast<std::size_t>(std::abs(d) / 2)];
                acc = addFull(acc, d > 0 ? t : negate(t));
            }
            if (i < lr && dr[static_cast<std::size_t>(i)] != 0) {
                const int d = dr[static_cast<std::size_t>(i)];
                const std::size_t idx = static_cast<std::size_t>(std::abs(d) / 2);
                if (idx >= qn) {
                    // q of tiny order: its table stopped early; add the multiple step by step.
                    Ld t = infinity();
                    for (int c = 0; c < std::abs(d); ++c) {
                        t = addFull(t, q);
                    }
                    if (!isZero(t.Z)) {
                        const Aff ta = toAffine(t);
                        acc = addFull(acc, d > 0 ? ta : negate(ta));
                    }
                    continue;
                }
                acc = addFull(acc, d > 0 ? qt[idx] : negate(qt[idx]));
            }
        }
        return acc;
    }

    // s G + r q for a split key: the digits of every part of both scalars interleaved over the doublings of one.
    Ld mulSplit(const Nat& s, const Nat& r, const VerifyKey& key) const
    {
        struct Stream
        {
            Digits digits;
            int length;
            const Aff* table;
        };

        Stream streams[2 * kSplit];
        Nat rest[2] = {s, r};
        for (unsigned part = 0; part < kSplit; ++part) {
            for (unsigned which = 0; which < 2; ++which) {
                Nat low = rest[which];
                natTruncate(low, splitBits_);
                natShiftDown(rest[which], splitBits_);
                Stream& st = streams[2 * part + which];
                st.table = which == 0 ? oddParts_.data() + part * odd_.size() : key.table[part];
                st.length = wnaf(low, which == 0 ? kBaseWindow : kKeyWindow, st.digits);
            }
        }
        int length = 0;
        for (const Stream& st : streams) {
            length = std::max(length, st.length);
        }
        Ld acc = infinity();
        for (int i = length - 1; i >= 0; --i) {
            if (!isZero(acc.Z)) {
                acc = dbl(acc);
            }
            for (const Stream& st : streams) {
                if (i < st.length && st.digits[static_cast<std::size_t>(i)] != 0) {
                    const int d = st.digits[static_cast<std::size_t>(i)];
                    const Aff& t = st.table[static_cast<std::size_t>(std::abs(d) / 2)];
                    acc = addFull(acc, d > 0 ? t : negate(t));
                }
            }
        }
        return acc;
    }

    // Montgomery ladder on x only: (X1 : Z1) = k P, (X2 : Z2) = (k + 1) P, over a fixed number of bits.
    void ladder(const Nat& k, unsigned bits, const E& x, E& X1, E& Z1, E& X2, E& Z2) const
    {
        X1 = one_;
        Z1 = E{};
        X2 = x;
        Z2 = one_;
        std::uint64_t swapped = 0;
        for (int i = static_cast<int>(bits) - 1; i >= 0; --i) {
            const std::uint64_t bit =
                std::uint64_t{0} - static_cast<std::uint64_t>(natBit(k, static_cast<unsigned>(i)));
            cswap(X1, X2, bit ^ swapped);
            cswap(Z1, Z2, bit ^ swapped);
            swapped = bit;
            // (X2 : Z2) += (X1 : Z1), their difference being P.
            const E t1 = mul(X1, Z2);
            const E t2 = mul(X2, Z1);
            Z2 = sqr(plus(t1, t2));
            X2 = plus(mul(x, Z2), mul(t1, t2));
            // (X1 : Z1) doubled.
            const E x2 = sqr(X1);
            const E z2 = sqr(Z1);
            Z1 = mul(x2, z2);
            X1 = plus(sqr(x2), mul(b_, sqr(z2)));
        }
        cswap(X1, X2, swapped);
        cswap(Z1, Z2, swapped);
    }

    // y of k P from the ladder's pair (both Z nonzero, x(P) nonzero).
    Aff recoverY(const Aff& p, const E& X1, const E& Z1, const E& X2, const E& Z2) const
    {
        const E x3 = mul(X1, inv(Z1));
        const E a1 = plus(X1, mul(p.x, Z1));
        const E a2 = plus(X2, mul(p.x, Z2));
        const E z12 = mul(Z1, Z2);
        E t = plus(mul(a1, a2), mul(plus(sqr(p.x), p.y), z12));
        t = mul(mul(plus(p.x, x3), t), inv(mul(p.x, z12)));
        return Aff{x3, plus(t, p.y)};
    }

    bool hasOrderN(const Aff& p) const
    {
        if (isZero(p.x)) {
            return false;
        }
        E X1, Z1, X2, Z2;
        ladder(ord_.modulus(), ord_.bits(), p.x, X1, Z1, X2, Z2);
        return isZero(Z1);
    }

    // Conversions.
    bool toInternal(const Point& p, Aff& a) const
    {
        return field_.fromStored(p.x, a.x) && field_.fromStored(p.y, a.y) && onCurve(a);
    }

    Point toPoint(const Aff& a) const
    {
        Point p;
        p.infinity = false;
        field_.toStored(a.x, p.x);
        field_.toStored(a.y, p.y);
        return p;
    }

    void compressE(const Aff& a, std::span<std::uint8_t> out) const
    {
        std::fill(out.begin(), out.end(), std::uint8_t{0});
        if (isZero(a.x)) {
            return;
        }
        const int t = field_.trace(mul(a.y, inv(a.x)));
        field_.toStored(a.x, out);
        out[0] = static_cast<std::uint8_t>((out[0] & 0xFE) | t);
    }

    // The one-coordinate form: x with its lowest stored bit replaced by Tr(y/x). Points of odd order
    // have Tr(x) = Tr(A), which gives the lost bit back.
    Status decompressE(std::span<const std::uint8_t> in, Aff& out) const
    {
        E x;
        if (!field_.fromStored(in, x)) {
            return Status::BadPoint;
        }
        if (isZero(x)) {
            out = Aff{x, sqrtE(b_)};
            return Status::Ok;
        }
        const int k = in.empty() ? 0 : (in[0] & 1);
        if (field_.trace(x) != (aOne_ ? 1 : 0)) {
            add(x, x, field_.storedOne());
        }
        if (isZero(x)) {
            return Status::BadPoint;
        }
        E w = plus(x, mul(b_, inv(sqr(x))));
        if (aOne_) {
            add(w, w, one_);
        }
        if (field_.trace(w) != 0) {
            return Status::BadPoint;
        }
        E z = halfTraceE(w);
        if (field_.trace(z) != k) {
            add(z, z, one_);
        }
        out = Aff{x, mul(z, x)};
        return Status::Ok;
    }

    // The hash as a little-endian number cut to its low m bits; zero becomes the unity.
    E hashToElem(std::span<const std::uint8_t> hash) const
    {
        Bytes buf{};
        std::copy_n(hash.begin(), std::min(hash.size(), buf.size()), buf.begin());
        for (unsigned bit = m_; bit < 8 * buf.size(); ++bit) {
            buf[bit / 8] &= static_cast<std::uint8_t>(~(1u << (bit % 8)));
        }
        E h;
        field_.fromStored(buf, h);
        return isZero(h) ? one_ : h;
    }

    Nat elemToNat(const E& a, unsigned bits) const
    {
        Bytes buf{};
        field_.toStored(a, buf);
        Nat r{};
        natFromBytes(buf, r);
        natTruncate(r, bits);
        return r;
    }

    // 0 < a < n, without an early exit on the first differing limb (a may be a private key).
    bool inRange(const Nat& a) const
    {
        Nat t;
        const std::uint64_t below = natSub(t, a, ord_.modulus());
        return (below & static_cast<std::uint64_t>(!natIsZero(a))) != 0;
    }

    Status parsePrivate(std::span<const std::uint8_t> in, Nat& d) const
    {
        if (!natFromBytes(in, d) || !inRange(d)) {
            return Status::BadKey;
        }
        return Status::Ok;
    }

    // Where n exceeds 2^(L(n)-1) by less than 2^(L(n)-65), as for most standard orders, values of L(n)-1 random
    // bits are uniform on [1, n-1] but for a statistical distance below 2^-64, and about half as many draws are
    // needed; elsewhere all L(n) bits are drawn and values outside [1, n-1] are drawn again.
    unsigned scalarDrawBits() const
    {
        const unsigned top = ord_.bits() - 1;
        const Nat& n = ord_.modulus();
        for (unsigned i = top - 64; i < top; ++i) {
            if ((n[i / 64] >> (i % 64)) & 1u) {
                return ord_.bits();
            }
        }
        return top;
    }

    // A uniform value in [1, n-1] by rejection from random bits.
    Status drawScalar(const RandomSource& random, Nat& out) const
    {
        if (!random) {
            return Status::RandomFailed;
        }
        Bytes buf{};
        for (int attempt = 0; attempt < 128; ++attempt) {
            if (!random(std::span<std::uint8_t>(buf.data(), orderBytes()))) {
                qax::wipe(buf.data(), buf.size());
                return Status::RandomFailed;
            }
            natFromBytes(buf, out);
            natTruncate(out, drawBits_);
            if (inRange(out)) {
                qax::wipe(buf.data(), buf.size());
                return Status::Ok;
            }
        }
        qax::wipe(buf.data(), buf.size());
        return Status::RandomFailed;
    }

    Status publicFromNat(const Nat& d, std::span<std::uint8_t> out) const
    {
        const Ld q = combMul(d);
        if (isZero(q.Z)) {
            return Status::BadKey;
        }
        compressE(negate(toAffine(q)), out);
        return Status::Ok;
    }

    // R = eG, Fe = x(R), y = h Fe, r = y cut to L(n) - 1 bits, s = e + d r mod n. False when one is zero.
    bool signCore(const E& h, const Nat& d, const Nat& e, std::span<std::uint8_t> out) const
    {
        const Ld rp = combMul(e);
        if (isZero(rp.Z)) {
            return false;
        }
        const Aff ra = toAffine(rp);
        if (isZero(ra.x)) {
            return false;
        }
        const Nat r = elemToNat(mul(h, ra.x), ord_.bits() - 1);
        if (natIsZero(r)) {
            return false;
        }
        const Nat s = ord_.add(e, ord_.mul(d, r));
        if (natIsZero(s)) {
            return false;
        }
        const std::size_t half = orderBytes();
        std::fill(out.begin(), out.end(), std::uint8_t{0});
        natToBytes(r, out.first(half));
        natToBytes(s, out.subspan(half, half));
        return true;
    }

    Domain domain_;
    F field_;
    ModN ord_;
    unsigned cofactor_;
    unsigned m_;
    bool aOne_;
    E one_;
    E b_{};
    Aff g_;
    unsigned drawBits_ = 0;
    unsigned combSpacing_ = 0;
    std::vector<Aff> comb_;
    std::vector<Aff> odd_;
    unsigned splitBits_ = 0;
    std::vector<Aff> oddParts_;
    mutable std::mutex verifyKeysMutex_;
    mutable std::array<std::shared_ptr<const VerifyKey>, kVerifyKeys> verifyKeys_;
    mutable std::size_t verifyKeysNext_ = 0;
    mutable std::mutex peerKeysMutex_;
    mutable std::array<PeerKey, kVerifyKeys> peerKeys_;
    mutable std::size_t peerKeysNext_ = 0;
};

} // namespace dstu4145::detail
