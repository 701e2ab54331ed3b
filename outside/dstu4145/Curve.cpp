// Domain checks, the choice of field width, and the cache of built curves.
#include "outside/dstu4145/CurveBuild.h"
#include "outside/dstu4145/Dstu4145.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace dstu4145 {

using namespace detail;

namespace {

// The smallest field degree m that buildChecked accepts.
constexpr unsigned kMinDegree = 161;
// checkOrder rejects the order n when 2^(m i) = 1 mod n for any i from 1 to this bound.
constexpr unsigned kMovBound = 32;
// Rounds handed to ModN::probablyPrime when testing the order.
constexpr int kPrimalityRounds = 40;
// Most domains kept in the curve cache; when it is full, the oldest entry is dropped first.
constexpr std::size_t kCacheSize = 16;

// Little-endian 32-bit read at byte offset at; the caller must make sure at + 3 is inside the
// span.
std::uint32_t readU32(std::span<const std::uint8_t> b, std::size_t at)
{
    return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) | (std::uint32_t{b[at + 2]} << 16)
           | (std::uint32_t{b[at + 3]} << 24);
}

void writeU32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// Trial division up to sqrt(v); 0 and 1 are not prime.
bool isSmallPrime(unsigned v)
{
    if (v < 2) {
        return false;
    }
    for (unsigned d = 2; d * d <= v; ++d) {
        if (v % d == 0) {
            return false;
        }
    }
    return true;
}

// 2m + 1 prime and {+-2^i mod 2m+1} covering 1..2m: the normal basis of type II exists.
bool hasTypeTwoBasis(unsigned m)
{
    // A type II normal basis needs p = 2m + 1 to be prime.
    const unsigned p = 2 * m + 1;
    if (!isSmallPrime(p)) {
        return false;
    }
    // Each 2^i mod p is folded to its representative t in 1..m (v or p - v), so m steps with no
    // repeat mean that the values plus or minus 2^i cover 1..2m. For example, m = 3 and p = 7 give
    // v = 1, 2, 4, then t = 1, 2, 3, so the result is true.
    std::vector<bool> seen(m + 1, false);
    unsigned v = 1;
    for (unsigned i = 0; i < m; ++i) {
        const unsigned t = v <= m ? v : p - v;
        if (seen[t]) {
            return false;
        }
        seen[t] = true;
        // v stays in 1..p-1 because p is an odd prime and v starts at 1.
        v = (2 * v) % p;
    }
    return true;
}

// Trinomial x^m + x^k + 1 when j = l = 0; otherwise a pentanomial, which needs m > k > j > l > 0.
bool polynomialShapeOk(const Domain& d)
{
    if (d.k == 0 || d.k >= d.m) {
        return false;
    }
    if (d.j == 0 && d.l == 0) {
        return true;
    }
    return d.k > d.j && d.j > d.l && d.l > 0;
}

// The order n: prime, n > 2^160, n > 4 sqrt(2^m); the cofactor h with h n inside Hasse's interval
// and h = 0 mod 4 exactly when A = 0; 2^(m i) != 1 mod n for small i (no cheap pairing).
Status checkOrder(const Domain& d, Nat& n, unsigned& cofactor)
{
    if (!natFromBytes(d.order, n)) {
        return Status::BadParameters;
    }
    const unsigned bits = natBitLength(n);
    // n must be odd, have more than 160 bits, have at least (m+1)/2 + 3 bits (about n > 4
    // sqrt(2^m)) and at most m + 1 bits. For m = 163 that is 161 to 164 bits.
    if ((n[0] & 1) == 0 || bits <= 160 || bits < (d.m + 1) / 2 + 3 || bits > d.m + 1) {
        return Status::BadParameters;
    }
    const ModN ord(n);
    if (!ord.probablyPrime(kPrimalityRounds)) {
        return Status::BadParameters;
    }
    // q = floor(2^m / n) by long division.
    Nat rem{}, q{};
    // Bit-serial long division of 2^m: each step shifts rem left, brings in bit i of 2^m (only bit
    // m is set), and subtracts n when it fits, setting bit i of q.
    for (int i = static_cast<int>(d.m); i >= 0; --i) {
        std::uint64_t in = static_cast<unsigned>(i) == d.m ? 1 : 0;
        for (int w = 0; w < kNatLimbs; ++w) {
            const std::uint64_t v = rem[w];
            rem[w] = (v << 1) | in;
            in = v >> 63;
        }
        Nat diff;
        if (natSub(diff, rem, n) == 0) {
            rem = diff;
            q[static_cast<unsigned>(i) / 64] |= std::uint64_t{1} << (static_cast<unsigned>(i) % 64);
        }
    }
    // The cofactor must fit in 31 bits.
    if (natBitLength(q) > 31) {
        return Status::BadParameters;
    }
    // size = 2^m + 1, and bound = 2^(m+2) = (2 * 2^(m/2))^2, so the test below is Hasse's
    // inequality squared.
    Nat size = natPowerOfTwo(d.m);
    size[0] |= 1;
    const Nat bound = natPowerOfTwo(d.m + 2);
    unsigned found = 0;
    // Only h = q and h = q + 1 are tried, and the first that passes wins; h = 0 (when n > 2^m) is
    // skipped.
    for (std::uint64_t h = q[0]; h <= q[0] + 1; ++h) {
        if (h == 0) {
            continue;
        }
        const Nat hn = natMulSmall(n, h);
        Nat t;
        if (natSub(t, size, hn) != 0) {
            natSub(t, hn, size);
        }
        if (natCompare(natMul(t, t), bound) <= 0) {
            found = static_cast<unsigned>(h);
            break;
        }
    }
    // Rejected when no cofactor fits, when a nonzero declared cofactor differs from the one found,
    // or when 4 | h does not match A = 0.
    if (found == 0 || (d.cofactor != 0 && d.cofactor != found) || ((found % 4 == 0) != (d.a == 0))) {
        return Status::BadParameters;
    }
    Nat two{};
    two[0] = 2;
    Nat me{};
    me[0] = d.m;
    // acc runs through t, t^2, ..., t^32 with t = 2^m mod n; any of them equal to 1 rejects the
    // domain.
    const Nat t = ord.pow(two, me);
    Nat acc = t;
    Nat one{};
    one[0] = 1;
    for (unsigned i = 1; i <= kMovBound; ++i) {
        if (acc == one) {
            return Status::BadParameters;
        }
        acc = ord.mul(acc, t);
    }
    cofactor = found;
    return Status::Ok;
}

std::shared_ptr<const Curve> buildChecked(const Domain& d, Status& st)
{
    // Preset so that every early return reports BadParameters.
    st = Status::BadParameters;
    if (d.m < kMinDegree || d.m > kMaxDegree || !isSmallPrime(d.m) || d.a > 1) {
        return nullptr;
    }
    // A polynomial basis needs a valid trinomial or pentanomial shape; a normal basis needs a type
    // II basis for m.
    if (d.basis == Basis::Polynomial ? !polynomialShapeOk(d) : !hasTypeTwoBasis(d.m)) {
        return nullptr;
    }
    Nat n{};
    unsigned h = 0;
    st = checkOrder(d, n, h);
    if (st != Status::Ok) {
        return nullptr;
    }
    if (d.basis == Basis::Polynomial) {
        // The limb count is ceil(m/64); m >= 161 gives at least 3, and the default covers every
        // larger count.
        switch ((d.m + 63) / 64) {
        case 3:
            return buildPolynomial<3>(d, n, h, st);
        case 4:
            return buildPolynomial<4>(d, n, h, st);
        case 5:
            return buildPolynomial<5>(d, n, h, st);
        case 6:
            return buildPolynomial<6>(d, n, h, st);
        case 7:
            return buildPolynomial<7>(d, n, h, st);
        case 8:
            return buildPolynomial<8>(d, n, h, st);
        default:
            return buildPolynomial<9>(d, n, h, st);
        }
    }
    // The normal field is sized from the 2m + 1 bits, with the limb count rounded up to an even
    // number. For m = 163: 327 bits is 6 limbs, (6 + 1) / 2 = 3, so buildNormal<6> is used.
    switch (((2 * d.m + 1 + 63) / 64 + 1) / 2) {
    case 3:
        return buildNormal<6>(d, n, h, st);
    case 4:
        return buildNormal<8>(d, n, h, st);
    case 5:
        return buildNormal<10>(d, n, h, st);
    case 6:
        return buildNormal<12>(d, n, h, st);
    case 7:
        return buildNormal<14>(d, n, h, st);
    case 8:
        return buildNormal<16>(d, n, h, st);
    default:
        return buildNormal<18>(d, n, h, st);
    }
}

// The mutex guards entries, which are kept in insertion order so that the front is the oldest.
struct Cache
{
    std::mutex mutex;
    std::vector<std::pair<Domain, std::shared_ptr<const Curve>>> entries;
};

Cache& cache()
{
    static Cache c;
    return c;
}

} // namespace

Status
Domain::fromBlocks(std::span<const std::uint8_t> curveBlock, std::span<const std::uint8_t> paramBlock, Domain& out)
{
    // The size checks come before every fixed-offset read below.
    if (curveBlock.size() < kCurveBlockBytes || paramBlock.size() < kParamBlockBytes) {
        return Status::BadArgument;
    }
    Domain d;
    d.a = readU32(curveBlock, 0);
    std::copy_n(curveBlock.begin() + 4, kMaxBytes, d.b.begin());
    d.m = readU32(curveBlock, 80);
    d.k = readU32(curveBlock, 84);
    d.j = readU32(curveBlock, 88);
    d.l = readU32(curveBlock, 92);
    d.cofactor = readU32(curveBlock, 96);
    // The basis is inferred: all of k, j and l zero means an optimal normal basis.
    d.basis = (d.k == 0 && d.j == 0 && d.l == 0) ? Basis::OptimalNormal : Basis::Polynomial;
    std::copy_n(paramBlock.begin(), kMaxBytes, d.basePoint.begin());
    std::copy_n(paramBlock.begin() + kMaxBytes, kMaxBytes, d.order.begin());
    // Only m = 0 is rejected here; buildChecked does the remaining checks.
    if (d.m == 0) {
        return Status::BadParameters;
    }
    out = d;
    return Status::Ok;
}

void Domain::toBlocks(std::span<std::uint8_t, kCurveBlockBytes> curveBlock,
                      std::span<std::uint8_t, kParamBlockBytes> paramBlock,
                      unsigned orderBits) const
{
    // Zero fill leaves k, j and l as zero for a normal basis, which matches how fromBlocks infers
    // the basis.
    std::fill(curveBlock.begin(), curveBlock.end(), std::uint8_t{0});
    std::fill(paramBlock.begin(), paramBlock.end(), std::uint8_t{0});
    writeU32(curveBlock, 0, a);
    std::copy(b.begin(), b.end(), curveBlock.begin() + 4);
    writeU32(curveBlock, 80, m);
    if (basis == Basis::Polynomial) {
        writeU32(curveBlock, 84, k);
        writeU32(curveBlock, 88, j);
        writeU32(curveBlock, 92, l);
    }
    writeU32(curveBlock, 96, cofactor);
    std::copy(basePoint.begin(), basePoint.end(), paramBlock.begin());
    std::copy(order.begin(), order.end(), paramBlock.begin() + kMaxBytes);
    // orderBits is written at offset 152, and fromBlocks does not read it back.
    writeU32(paramBlock, 152, orderBits);
}

std::shared_ptr<const Curve> Curve::create(const Domain& domain, Status* status)
{
    Cache& c = cache();
    {
        // The lock covers only the lookup and the insert. Building runs unlocked, so callers that
        // miss at the same time each build, and each appends its own entry.
        std::lock_guard lock(c.mutex);
        for (const auto& [d, curve] : c.entries) {
            if (d == domain) {
                if (status != nullptr) {
                    *status = Status::Ok;
                }
                return curve;
            }
        }
    }
    Status st = Status::BadParameters;
    std::shared_ptr<const Curve> curve;
    try {
        curve = buildChecked(domain, st);
    } catch (const std::bad_alloc&) {
        st = Status::BadArgument;
        curve = nullptr;
    }
    if (status != nullptr) {
        *status = curve ? Status::Ok : st;
    }
    // Only successful builds are cached.
    if (curve) {
        std::lock_guard lock(c.mutex);
        if (c.entries.size() >= kCacheSize) {
            c.entries.erase(c.entries.begin());
        }
        c.entries.emplace_back(domain, curve);
    }
    return curve;
}

std::shared_ptr<const Curve> Curve::standard(Basis basis, unsigned index)
{
    // Slot layout: polynomial curves start at 0 and normal curves at 10.
    static std::once_flag once[15];
    static std::shared_ptr<const Curve> curves[15];
    const StandardCurve* sc = standardCurve(basis, index);
    if (sc == nullptr) {
        return nullptr;
    }
    const unsigned slot = (basis == Basis::Polynomial ? 0u : 10u) + index;
    // Each slot is built once. If the blocks fail to parse or the build fails, the slot stays null
    // and is not retried.
    std::call_once(once[slot], [&] {
        Domain d;
        if (Domain::fromBlocks(sc->curveBlock, sc->paramBlock, d) == Status::Ok) {
            curves[slot] = create(d);
        }
    });
    return curves[slot];
}

} // namespace dstu4145
