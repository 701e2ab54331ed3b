// DSTU 4145-2002 elliptic-curve mathematics over GF(2^m): domain parameters, keys, signatures, point
// compression and cofactor key agreement, on curves in polynomial and optimal normal bases.
//
// Byte forms used throughout (the same as the 19-word little-endian fields of the curve, parameter and
// key blocks):
// - field elements, integers, private keys: little-endian bytes (byte 0 least significant). Inputs may
//   be longer than needed when the excess bytes are zero. Outputs are zero-padded to the span given.
//   A field element in an optimal-normal-basis curve is its stored coordinate vector: bit k of the
//   little-endian number is the coefficient of beta^(2^(m-1-k)); the unity is all ones.
// - public key: the point in its one-coordinate (compressed) form, a field element as above.
// - signature: r then s, each orderBytes() bytes little-endian (signatureBytes() in all).
// - hash: the hash value in memory order; read as a little-endian number and cut to its low m bits.
// - shared secret: the x coordinate of the shared point, big-endian, exactly fieldBytes() bytes.
//
// Every object here is immutable once built; a Curve may be used from several threads at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

namespace dstu4145 {

// Room for a field element or an integer in the blocks: 19 little-endian 32-bit words.
inline constexpr std::size_t kMaxBytes = 76;
inline constexpr std::size_t kCurveBlockBytes = 100;
inline constexpr std::size_t kParamBlockBytes = 156;
inline constexpr unsigned kMaxDegree = 571;

enum class Status
{
    Ok = 0,
    BadParameters, // domain parameters malformed or failing a check
    BadKey,        // private key out of range, or public key not a valid point of order n
    BadPoint,      // a point or compressed point that is not on the curve
    BadSignature,  // signature malformed or not valid for the hash and key
    BadArgument,   // a buffer too small, or an input longer than allowed
    RandomFailed,  // the random source failed or gave no usable value
};

enum class Basis
{
    Polynomial,
    OptimalNormal,
};

using Bytes = std::array<std::uint8_t, kMaxBytes>;

// A DSTU 4145 domain as the curve and parameter blocks hold it.
struct Domain
{
    Basis basis = Basis::Polynomial;
    unsigned m = 0;
    // Field polynomial x^m + x^k + x^j + x^l + 1; j = l = 0 for a trinomial. Unused for an optimal normal basis.
    unsigned k = 0, j = 0, l = 0;
    unsigned a = 0;        // 0 or 1
    Bytes b{};             // coefficient B
    unsigned cofactor = 0; // 0: derived from the field size and the order
    Bytes basePoint{};     // compressed base point
    Bytes order{};         // n

    // Reads a curve block (100 bytes) and a parameter block (156 bytes). The order-length field is not read.
    // An all-zero exponent triple means an optimal normal basis.
    static Status
    fromBlocks(std::span<const std::uint8_t> curveBlock, std::span<const std::uint8_t> paramBlock, Domain& out);
    // Writes the blocks back; orderBits is stored in the parameter block's last field.
    void toBlocks(std::span<std::uint8_t, kCurveBlockBytes> curveBlock,
                  std::span<std::uint8_t, kParamBlockBytes> paramBlock,
                  unsigned orderBits) const;
    bool operator==(const Domain&) const = default;
};

// The recommended curves: 10 in polynomial basis (indices 0..9), 5 in optimal normal basis (0..4).
struct StandardCurve
{
    Basis basis;
    unsigned index;
    unsigned m;
    unsigned orderBits;
    std::string_view name; // UTF-8
    std::string_view oid;  // dotted text
    std::array<std::uint8_t, kCurveBlockBytes> curveBlock;
    std::array<std::uint8_t, kParamBlockBytes> paramBlock;
};

unsigned standardCurveCount(Basis basis);
// Null when the index is out of range for the basis.
const StandardCurve* standardCurve(Basis basis, unsigned index);
// Null when no standard curve has exactly this OID.
const StandardCurve* findStandardCurve(std::string_view oid);

// Fills out with random bytes; returns false when the source fails.
using RandomSource = std::function<bool(std::span<std::uint8_t> out)>;

// An affine point; x and y are stored field elements. infinity set means the point at infinity.
struct Point
{
    bool infinity = true;
    Bytes x{};
    Bytes y{};
    bool operator==(const Point&) const = default;
};

class Curve
{
public:
    // Checks the domain (field degree prime, field polynomial irreducible or the normal basis of type II,
    // A in {0,1}, B nonzero, n prime and large enough, the cofactor within Hasse's bound, no small
    // embedding degree, base point on the curve with nP = O) and builds the curve with its precomputed
    // tables. Built curves are kept in a small process-wide cache, so asking again for the same domain
    // is cheap. Null with *status set on failure.
    static std::shared_ptr<const Curve> create(const Domain& domain, Status* status = nullptr);
    // One of the recommended curves (built once, never fails for a valid index); null for a bad index.
    static std::shared_ptr<const Curve> standard(Basis basis, unsigned index);

    virtual ~Curve() = default;

    virtual const Domain& domain() const = 0;
    virtual unsigned m() const = 0;
    virtual unsigned orderBits() const = 0;
    virtual unsigned cofactor() const = 0;
    virtual std::size_t fieldBytes() const = 0;     // ceil(m / 8)
    virtual std::size_t orderBytes() const = 0;     // ceil(orderBits / 8)
    virtual std::size_t signatureBytes() const = 0; // 2 * orderBytes()

    // Keys. The private key d is in [1, n-1]; the public key is Q = -dP, compressed.
    virtual Status generateKey(const RandomSource& random,
                               std::span<std::uint8_t> privateKeyOut,
                               std::span<std::uint8_t> publicKeyOut) const = 0;
    virtual Status publicKey(std::span<const std::uint8_t> privateKey, std::span<std::uint8_t> publicKeyOut) const = 0;
    virtual Status checkPrivateKey(std::span<const std::uint8_t> privateKey) const = 0;
    // The compressed point decompresses onto the curve, is not O, and has order n.
    virtual Status checkPublicKey(std::span<const std::uint8_t> publicKey) const = 0;

    // Signing with the nonce drawn from random (retried while r or s come out zero).
    virtual Status sign(std::span<const std::uint8_t> hash,
                        std::span<const std::uint8_t> privateKey,
                        const RandomSource& random,
                        std::span<std::uint8_t> signatureOut) const = 0;
    // Signing with a given nonce e in [1, n-1] (known-answer tests); BadArgument when it yields r or s zero.
    virtual Status signWithNonce(std::span<const std::uint8_t> hash,
                                 std::span<const std::uint8_t> privateKey,
                                 std::span<const std::uint8_t> nonce,
                                 std::span<std::uint8_t> signatureOut) const = 0;
    // Ok for a valid signature, BadSignature otherwise, BadKey for a public key that is not a curve point.
    virtual Status verify(std::span<const std::uint8_t> hash,
                          std::span<const std::uint8_t> publicKey,
                          std::span<const std::uint8_t> signature) const = 0;

    // Cofactor key agreement: x((cofactor * d) * Q), big-endian, fieldBytes() bytes written to the front of out.
    // The peer key is checked first (BadKey); a result at infinity gives BadKey too.
    virtual Status sharedSecret(std::span<const std::uint8_t> privateKey,
                                std::span<const std::uint8_t> peerPublicKey,
                                std::span<std::uint8_t> out) const = 0;

    // Points.
    virtual Point basePoint() const = 0;
    virtual bool isOnCurve(const Point& p) const = 0;
    virtual Status compress(const Point& p, std::span<std::uint8_t> out) const = 0;
    virtual Status decompress(std::span<const std::uint8_t> compressed, Point& out) const = 0;
    // k * p for any k (little-endian, up to kMaxBytes); p must be on the curve.
    virtual Status multiply(std::span<const std::uint8_t> k, const Point& p, Point& out) const = 0;
    virtual Status multiplyBase(std::span<const std::uint8_t> k, Point& out) const = 0;
    // s * P + r * q (public scalars).
    virtual Status
    multiplyTwo(std::span<const std::uint8_t> s, std::span<const std::uint8_t> r, const Point& q, Point& out) const = 0;

    // Field helpers on stored elements: trace (0/1), half-trace, and a root z of z^2 + z = w
    // (BadArgument when Tr(w) = 1).
    virtual int trace(std::span<const std::uint8_t> w) const = 0;
    virtual Status halfTrace(std::span<const std::uint8_t> w, std::span<std::uint8_t> out) const = 0;
    virtual Status solveQuadratic(std::span<const std::uint8_t> w, std::span<std::uint8_t> out) const = 0;
};

// Carry-less multiplication kernel: Auto takes the fastest the processor has (512-bit products from six limbs
// up where it has them, the 128-bit instruction otherwise, else the portable code); the others force one path,
// falling back to a narrower one where the processor lacks it. All give the same results.
enum class Kernel
{
    Auto,
    Portable,
    Clmul,     // the 128-bit carry-less instruction
    WideClmul, // four products per 512-bit instruction
};
bool hardwareCarrylessAvailable();
bool kernelAvailable(Kernel kernel);
// Process-wide; meant for tests and benchmarks comparing the two paths.
void selectKernel(Kernel kernel);

} // namespace dstu4145
