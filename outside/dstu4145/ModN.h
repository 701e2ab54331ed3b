// Fixed-width unsigned integers and arithmetic modulo an odd number (the order of a base point), in
// Montgomery form. Widths are up to 640 bits; the modulus takes at most 9 limbs.
#pragma once

#include "qax/Boundary.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace dstu4145::detail {

inline constexpr int kNatLimbs = 10;
using Nat = std::array<std::uint64_t, kNatLimbs>;

// Little-endian bytes; false when a nonzero byte does not fit.
bool natFromBytes(std::span<const std::uint8_t> in, Nat& out);
// Little-endian, out.size() bytes (the value must fit).
void natToBytes(const Nat& a, std::span<std::uint8_t> out);
unsigned natBitLength(const Nat& a);
int natCompare(const Nat& a, const Nat& b);
bool natIsZero(const Nat& a);

inline bool natBit(const Nat& a, unsigned i)
{
    return i < 64 * kNatLimbs && ((a[i / 64] >> (i % 64)) & 1) != 0;
}

// r = a - b, returns the borrow.
std::uint64_t natSub(Nat& r, const Nat& a, const Nat& b);
// r = a + b, returns the carry.
std::uint64_t natAdd(Nat& r, const Nat& a, const Nat& b);
// r = a * b truncated to the width.
Nat natMul(const Nat& a, const Nat& b);
Nat natMulSmall(const Nat& a, std::uint64_t b);
// Keeps bits 0 .. bits-1.
void natTruncate(Nat& a, unsigned bits);
// a >>= bits.
void natShiftDown(Nat& a, unsigned bits);
Nat natPowerOfTwo(unsigned e);

class ModN
{
public:
    ModN() = default;
    // n odd, at least 3, at most 9 limbs.
    explicit ModN(const Nat& n);

    const Nat& modulus() const { return n_; }

    unsigned bits() const { return bits_; }

    // Inputs below n. Constant time in the values.
    Nat add(const Nat& a, const Nat& b) const;
    Nat mul(const Nat& a, const Nat& b) const;
    // Any value of the full width, reduced bit by bit in constant time.
    Nat reduce(const Nat& a) const;
    // Public base and exponent.
    Nat pow(const Nat& base, const Nat& e) const;
    // Miller-Rabin with the first small primes and further random bases.
    bool probablyPrime(int rounds) const;

private:
    Nat montMul(const Nat& a, const Nat& b) const;

    Nat toMont(const Nat& a) const { return montMul(a, r2_); }

    Nat fromMont(const Nat& a) const;
    void condSubtract(Nat& t, std::uint64_t top) const;

    Nat n_{};
    Nat r2_{};
    std::uint64_t n0inv_ = 0;
    int limbs_ = 0;
    unsigned bits_ = 0;
};

} // namespace dstu4145::detail
