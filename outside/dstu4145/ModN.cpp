/*
 * Implements fixed-width unsigned integers as ten little-endian 64-bit limbs, and arithmetic
 * modulo an odd modulus through Montgomery multiplication. The free nat functions handle
 * conversion, comparison, carries, truncation and shifts. ModN's constructor derives the
 * Montgomery constants once, and every later operation only reads them. Values pass in and out in
 * ordinary form: add and reduce never leave it, while mul, pow and probablyPrime enter Montgomery
 * form with toMont (a multiply by R^2), work there with montMul, and leave through fromMont or a
 * second multiply by R^2. Conditional subtractions use masks rather than branches.
 */
#include "outside/dstu4145/ModN.h"

#include <cstring>
#include <random>

namespace dstu4145::detail {

namespace {

__extension__ typedef unsigned __int128 U128;

// Returns all ones when the low bit of bit is 1 and zero otherwise; bit 1 gives 0 - 1 =
// 0xFFFFFFFFFFFFFFFF.
std::uint64_t maskIf(std::uint64_t bit)
{
    return std::uint64_t{0} - (bit & 1);
}

} // namespace

// Reads bytes least significant first, byte i landing in limb i/8 at shift 8*(i%8), so
// {0x01,0x02,0x03} gives limb 0 = 0x030201. Bytes past the 80 the array holds are accepted only
// when zero; otherwise the result is false and out is left partly filled.
bool natFromBytes(std::span<const std::uint8_t> in, Nat& out)
{
    out.fill(0);
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (i >= 8 * kNatLimbs) {
            if (in[i] != 0) {
                return false;
            }
            continue;
        }
        out[i / 8] |= std::uint64_t{in[i]} << (8 * (i % 8));
    }
    return true;
}

// Bytes past the 80 the value holds are written as zero, padding a wide buffer at its high end; a
// shorter buffer receives only the low bytes.
void natToBytes(const Nat& a, std::span<std::uint8_t> out)
{
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = i < 8 * kNatLimbs ? static_cast<std::uint8_t>(a[i / 8] >> (8 * (i % 8))) : 0;
    }
}

unsigned natBitLength(const Nat& a)
{
    for (int i = kNatLimbs - 1; i >= 0; --i) {
        if (a[i] != 0) {
            // Index of the top set bit plus one: a[1] = 1 with higher limbs zero gives 64 + 64 -
            // 63 = 65. The nonzero test keeps clzll away from zero, where it is undefined.
            return 64 * static_cast<unsigned>(i) + 64 - static_cast<unsigned>(__builtin_clzll(a[i]));
        }
    }
    return 0;
}

int natCompare(const Nat& a, const Nat& b)
{
    for (int i = kNatLimbs - 1; i >= 0; --i) {
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    return 0;
}

bool natIsZero(const Nat& a)
{
    // ORs every limb instead of stopping at the first nonzero one, so the work does not depend on
    // the value.
    std::uint64_t acc = 0;
    for (auto w : a) {
        acc |= w;
    }
    return acc == 0;
}

std::uint64_t natSub(Nat& r, const Nat& a, const Nat& b)
{
    std::uint64_t borrow = 0;
    for (int i = 0; i < kNatLimbs; ++i) {
        // The 128-bit difference wraps when negative, leaving bit 64 set, and that bit becomes the
        // borrow for the next limb.
        const U128 d = U128{a[i]} - b[i] - borrow;
        r[i] = static_cast<std::uint64_t>(d);
        borrow = static_cast<std::uint64_t>(d >> 64) & 1;
    }
    return borrow;
}

std::uint64_t natAdd(Nat& r, const Nat& a, const Nat& b)
{
    std::uint64_t carry = 0;
    for (int i = 0; i < kNatLimbs; ++i) {
        const U128 s = U128{a[i]} + b[i] + carry;
        r[i] = static_cast<std::uint64_t>(s);
        carry = static_cast<std::uint64_t>(s >> 64);
    }
    return carry;
}

Nat natMul(const Nat& a, const Nat& b)
{
    Nat r{};
    for (int i = 0; i < kNatLimbs; ++i) {
        std::uint64_t carry = 0;
        // Only products landing below limb 10 are kept, so the result is a*b modulo 2^640 and
        // carries out of the top are dropped.
        for (int j = 0; i + j < kNatLimbs; ++j) {
            const U128 t = U128{a[i]} * b[j] + r[i + j] + carry;
            r[i + j] = static_cast<std::uint64_t>(t);
            carry = static_cast<std::uint64_t>(t >> 64);
        }
    }
    return r;
}

Nat natMulSmall(const Nat& a, std::uint64_t b)
{
    Nat r{};
    std::uint64_t carry = 0;
    for (int i = 0; i < kNatLimbs; ++i) {
        const U128 t = U128{a[i]} * b + carry;
        r[i] = static_cast<std::uint64_t>(t);
        carry = static_cast<std::uint64_t>(t >> 64);
    }
    return r;
}

void natTruncate(Nat& a, unsigned bits)
{
    for (unsigned i = 0; i < kNatLimbs; ++i) {
        if (64 * i >= bits) {
            a[i] = 0;
        } else if (64 * (i + 1) > bits) {
            // Masks the limb holding the cut; bits = 70 keeps limb 0, leaves 6 bits of limb 1 and
            // clears limbs 2 to 9.
            a[i] &= (std::uint64_t{1} << (bits - 64 * i)) - 1;
        }
    }
}

void natShiftDown(Nat& a, unsigned bits)
{
    const unsigned q = bits / 64, r = bits % 64;
    for (unsigned i = 0; i < kNatLimbs; ++i) {
        const std::uint64_t lo = i + q < kNatLimbs ? a[i + q] : 0;
        const std::uint64_t hi = i + q + 1 < kNatLimbs ? a[i + q + 1] : 0;
        // A whole-limb shift takes its own branch because shifting hi left by 64 would be
        // undefined.
        a[i] = r == 0 ? lo : (lo >> r) | (hi << (64 - r));
    }
}

Nat natPowerOfTwo(unsigned e)
{
    Nat r{};
    // Exponents of 640 or more give zero.
    if (e < 64 * kNatLimbs) {
        r[e / 64] = std::uint64_t{1} << (e % 64);
    }
    return r;
}

ModN::ModN(const Nat& n)
    : n_(n)
{
    bits_ = natBitLength(n);
    // Number of limbs the modulus actually uses (257 bits gives 5); R and montMul depend on this
    // count, not on the full width.
    limbs_ = static_cast<int>((bits_ + 63) / 64);
    // -n^-1 mod 2^64 by Newton's iteration; each step doubles the correct low bits.
    std::uint64_t inv = 1;
    for (int i = 0; i < 7; ++i) {
        inv *= 2 - n[0] * inv;
    }
    n0inv_ = std::uint64_t{0} - inv;
    // R^2 mod n with R = 2^(64 * limbs), by doubling.
    Nat r{};
    r[0] = 1;
    // Starts from 1 and doubles 128*limbs times, subtracting n whenever the doubled value is not
    // below it; r stays below n, so 2r stays below 2n and one subtraction restores the bound.
    for (int i = 0; i < 2 * 64 * limbs_; ++i) {
        std::uint64_t top = 0;
        for (int j = 0; j < kNatLimbs; ++j) {
            const std::uint64_t w = r[j];
            r[j] = (w << 1) | top;
            top = w >> 63;
        }
        Nat d;
        const std::uint64_t borrow = natSub(d, r, n_);
        if (borrow == 0) {
            r = d;
        }
    }
    r2_ = r;
}

void ModN::condSubtract(Nat& t, std::uint64_t top) const
{
    Nat d;
    const std::uint64_t borrow = natSub(d, t, n_);
    // Subtract when t >= n, i.e. there is an extra top word or no borrow.
    const std::uint64_t keep = maskIf(borrow & (top == 0 ? 1u : 0u));
    for (int i = 0; i < kNatLimbs; ++i) {
        t[i] = (t[i] & keep) | (d[i] & ~keep);
    }
}

Nat ModN::montMul(const Nat& a, const Nat& b) const
{
    const int L = limbs_;
    // Two spare words hold the carries above the L limbs between outer steps.
    std::uint64_t t[kNatLimbs + 2] = {};
    // Each outer step adds a * b[i], then adds m * n with m chosen from n0inv_ so the low word
    // becomes zero, and shifts down one word; after L steps t is a*b/R, below 2n for inputs below
    // n.
    for (int i = 0; i < L; ++i) {
        std::uint64_t c = 0;
        for (int j = 0; j < L; ++j) {
            const U128 s = U128{a[j]} * b[i] + t[j] + c;
            t[j] = static_cast<std::uint64_t>(s);
            c = static_cast<std::uint64_t>(s >> 64);
        }
        U128 s = U128{t[L]} + c;
        t[L] = static_cast<std::uint64_t>(s);
        t[L + 1] = static_cast<std::uint64_t>(s >> 64);
        const std::uint64_t m = t[0] * n0inv_;
        s = U128{m} * n_[0] + t[0];
        c = static_cast<std::uint64_t>(s >> 64);
        for (int j = 1; j < L; ++j) {
            s = U128{m} * n_[j] + t[j] + c;
            t[j - 1] = static_cast<std::uint64_t>(s);
            c = static_cast<std::uint64_t>(s >> 64);
        }
        s = U128{t[L]} + c;
        t[L - 1] = static_cast<std::uint64_t>(s);
        t[L] = t[L + 1] + static_cast<std::uint64_t>(s >> 64);
    }
    Nat r{};
    for (int i = 0; i < L; ++i) {
        r[i] = t[i];
    }
    // t[L] is the word above the L limbs; passing it tells condSubtract the value may exceed n
    // even when the limbs alone do not.
    condSubtract(r, t[L]);
    return r;
}

Nat ModN::fromMont(const Nat& a) const
{
    Nat one{};
    one[0] = 1;
    // A Montgomery multiply by 1 divides by R, turning a*R back into a.
    return montMul(a, one);
}

Nat ModN::add(const Nat& a, const Nat& b) const
{
    Nat r;
    const std::uint64_t carry = natAdd(r, a, b);
    // Inputs below n sum to below 2n, so the carry out of the top limb plus one conditional
    // subtraction completes the reduction.
    condSubtract(r, carry);
    return r;
}

Nat ModN::mul(const Nat& a, const Nat& b) const
{
    // (a b / R) * R^2 / R = a b.
    return montMul(montMul(a, b), r2_);
}

Nat ModN::reduce(const Nat& a) const
{
    Nat r{};
    // Shifts the value in from its top bit: r = 2r + bit, then one conditional subtraction, which
    // suffices because r < n gives 2r + 1 < 2n. The loop always runs 640 times.
    for (int i = 64 * kNatLimbs - 1; i >= 0; --i) {
        std::uint64_t top = 0;
        std::uint64_t in = (a[static_cast<unsigned>(i) / 64] >> (static_cast<unsigned>(i) % 64)) & 1;
        for (int j = 0; j < kNatLimbs; ++j) {
            const std::uint64_t w = r[j];
            r[j] = (w << 1) | in;
            in = w >> 63;
        }
        // The bit shifted out of the top limb, counted as part of the value when comparing with n.
        top = in;
        condSubtract(r, top);
    }
    return r;
}

Nat ModN::pow(const Nat& base, const Nat& e) const
{
    Nat one{};
    one[0] = 1;
    // Square-and-multiply from the top exponent bit down, in Montgomery form, branching on the
    // exponent bits; a zero exponent returns 1.
    Nat acc = toMont(one);
    const Nat b = toMont(reduce(base));
    for (int i = static_cast<int>(natBitLength(e)) - 1; i >= 0; --i) {
        acc = montMul(acc, acc);
        if (natBit(e, static_cast<unsigned>(i))) {
            acc = montMul(acc, b);
        }
    }
    return fromMont(acc);
}

bool ModN::probablyPrime(int rounds) const
{
    // Rejects 0, 1 and every even value, 2 included.
    if (bits_ < 2 || (n_[0] & 1) == 0) {
        return false;
    }
    Nat one{};
    one[0] = 1;
    Nat nm1;
    natSub(nm1, n_, one);
    unsigned s = 0;
    // Writes n - 1 as 2^s * d with d odd; n = 13 gives n - 1 = 12, s = 2, d = 3. The loop ends
    // because n - 1 is nonzero here.
    while (!natBit(nm1, s)) {
        ++s;
    }
    Nat d{};
    for (unsigned i = s; i < 64 * kNatLimbs; ++i) {
        if (natBit(nm1, i)) {
            d[(i - s) / 64] |= std::uint64_t{1} << ((i - s) % 64);
        }
    }
    static constexpr std::uint64_t kSmallPrimes[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
    std::uint64_t seed = 0x9E3779B97F4A7C15ull;
    try {
        std::random_device rd;
        seed ^= (std::uint64_t{rd()} << 32) | rd();
    } catch (...) {
        // Without a device the further bases are still varied by the modulus itself.
        seed ^= n_[0];
    }
    std::mt19937_64 gen(seed);
    // Montgomery forms of 1 and n - 1, so results can be compared without converting back.
    const Nat mont1 = toMont(one);
    const Nat montNm1 = toMont(nm1);
    for (int round = 0; round < rounds; ++round) {
        Nat a{};
        // The first twelve rounds use the fixed prime bases; later rounds draw a random value over
        // the used limbs and reduce it below n.
        if (round < static_cast<int>(std::size(kSmallPrimes))) {
            a[0] = kSmallPrimes[round];
        } else {
            for (int i = 0; i < limbs_; ++i) {
                a[i] = gen();
            }
            a = reduce(a);
        }
        // Bases outside 2 .. n - 2 are skipped, so for small n a fixed base can drop out: n = 5
        // skips 5 itself.
        if (natBitLength(a) < 2 || natCompare(a, nm1) >= 0) {
            continue;
        }
        // pow returns ordinary form, so its result is converted before the comparisons and
        // squarings below.
        Nat x = toMont(pow(a, d));
        // a^d equal to 1 or n - 1 is consistent with a prime n, so this base passes.
        if (x == mont1 || x == montNm1) {
            continue;
        }
        bool witness = true;
        // Squares up to s - 1 times looking for n - 1; never meeting it proves n composite.
        for (unsigned i = 1; i < s; ++i) {
            x = montMul(x, x);
            if (x == montNm1) {
                witness = false;
                break;
            }
        }
        if (witness) {
            return false;
        }
    }
    return true;
}

} // namespace dstu4145::detail
