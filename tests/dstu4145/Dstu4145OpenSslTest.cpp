// Our scalar multiplication against OpenSSL's binary-field curves on random scalars, for the ten
// polynomial-basis curves. OpenSSL is linked into this test only.
#include "tests/dstu4145/Dstu4145TestSupport.h"

#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/ec.h>

#include <memory>

namespace dstu4145::test {
namespace {

// Deleter that lets std::unique_ptr free BIGNUMs on every return path.
struct BnFree
{
    void operator()(BIGNUM* b) const { BN_free(b); }
};

using Bn = std::unique_ptr<BIGNUM, BnFree>;

// Reads little-endian bytes into a new BIGNUM, owned by the returned pointer.
Bn bnFromLe(std::span<const std::uint8_t> le)
{
    return Bn(BN_lebin2bn(le.data(), static_cast<int>(le.size()), nullptr));
}

// Builds an OpenSSL binary-field group from a curve's domain and base point and computes reference
// multiples on it; it owns its context and group, hence no copying.
class Oracle
{
public:
    explicit Oracle(const Curve& curve)
        : ctx_(BN_CTX_new())
    {
        const Domain& d = curve.domain();
        Bn p(BN_new()), a(BN_new());
        // The reduction polynomial has bits m, k, j, l and 0 set; for a trinomial j and l are 0,
        // so bit 0 is set again and f stays x^m + x^k + 1.
        for (unsigned e : {d.m, d.k, d.j, d.l, 0u}) {
            BN_set_bit(p.get(), static_cast<int>(e));
        }
        // The coefficient a is set from a single machine word.
        BN_set_word(a.get(), d.a);
        const Bn b = bnFromLe(d.b);
        // A null group from a failed creation is what valid() reports.
        group_ = EC_GROUP_new_curve_GF2m(p.get(), a.get(), b.get(), ctx_);
        EC_POINT* g = toOpenSsl(curve.basePoint());
        const Bn n = bnFromLe(d.order);
        Bn h(BN_new());
        // The cofactor comes from the curve so OpenSSL knows the full group order n * h.
        BN_set_word(h.get(), curve.cofactor());
        EC_GROUP_set_generator(group_, g, n.get(), h.get());
        EC_POINT_free(g);
    }

    ~Oracle()
    {
        EC_GROUP_free(group_);
        BN_CTX_free(ctx_);
    }

    Oracle(const Oracle&) = delete;
    Oracle& operator=(const Oracle&) = delete;

    bool valid() const { return group_ != nullptr; }

    // s G + k q (s or q may be absent).
    Point mul(const std::vector<std::uint8_t>* s, const Point* q, const std::vector<std::uint8_t>* k) const
    {
        // EC_POINT_mul computes s * G + k * q; a null scalar or point leaves that term out.
        EC_POINT* r = EC_POINT_new(group_);
        EC_POINT* qp = q != nullptr ? toOpenSsl(*q) : nullptr;
        const Bn sb = s != nullptr ? bnFromLe(*s) : nullptr;
        const Bn kb = k != nullptr ? bnFromLe(*k) : nullptr;
        EC_POINT_mul(group_, r, sb.get(), qp, kb.get(), ctx_);
        Point out;
        // For the point at infinity out is returned as default-constructed; otherwise its affine
        // coordinates are copied.
        if (EC_POINT_is_at_infinity(group_, r) == 0) {
            Bn x(BN_new()), y(BN_new());
            EC_POINT_get_affine_coordinates(group_, r, x.get(), y.get(), ctx_);
            out.infinity = false;
            // BN_bn2lebinpad writes little-endian and pads to the full array width, the coordinate
            // layout of Point.
            BN_bn2lebinpad(x.get(), out.x.data(), static_cast<int>(out.x.size()));
            BN_bn2lebinpad(y.get(), out.y.data(), static_cast<int>(out.y.size()));
        }
        // EC_POINT_free does nothing on null, so the absent q needs no check.
        EC_POINT_free(qp);
        EC_POINT_free(r);
        return out;
    }

private:
    // Converts a library point through its little-endian affine coordinates.
    EC_POINT* toOpenSsl(const Point& p) const
    {
        EC_POINT* r = EC_POINT_new(group_);
        const Bn x = bnFromLe(p.x), y = bnFromLe(p.y);
        EC_POINT_set_affine_coordinates(group_, r, x.get(), y.get(), ctx_);
        return r;
    }

    // One context serves every call on this oracle.
    BN_CTX* ctx_;
    EC_GROUP* group_ = nullptr;
};

class PolynomialCurve : public ::testing::TestWithParam<unsigned>
{};

// Runs the test once for each polynomial-basis index 0 to 9.
INSTANTIATE_TEST_SUITE_P(Dstu4145, PolynomialCurve, ::testing::Range(0u, 10u));

TEST_P(PolynomialCurve, ScalarMultiplicationMatchesOpenSsl)
{
    const auto curve = Curve::standard(Basis::Polynomial, GetParam());
    const Oracle oracle(*curve);
    ASSERT_TRUE(oracle.valid());
    // A different seed for each curve.
    TestRandom random(GetParam() + 100);
    auto scalar = [&](std::size_t bytes) {
        std::vector<std::uint8_t> k(bytes);
        for (auto& b : k) {
            b = static_cast<std::uint8_t>(random.next());
        }
        return k;
    };
    const Point g = curve->basePoint();
    for (int i = 0; i < 6; ++i) {
        // Scalars a little longer than n are reduced by nobody but the group law.
        const auto k = scalar(curve->orderBytes() + (i % 2));
        const Point expected = oracle.mul(&k, nullptr, nullptr);
        Point viaBase, viaLadder;
        // The same scalar goes through the base-point path and through multiply on G; both must
        // give OpenSSL's s * G.
        ASSERT_EQ(curve->multiplyBase(k, viaBase), Status::Ok);
        ASSERT_EQ(curve->multiply(k, g, viaLadder), Status::Ok);
        EXPECT_EQ(viaBase, expected);
        EXPECT_EQ(viaLadder, expected);

        // j and a fresh random multiple q of G feed the general multiply and the two-scalar form j
        // * G + k * q.
        const auto j = scalar(curve->orderBytes());
        Point q;
        ASSERT_EQ(curve->multiplyBase(scalar(curve->orderBytes()), q), Status::Ok);
        Point kq, two;
        ASSERT_EQ(curve->multiply(k, q, kq), Status::Ok);
        EXPECT_EQ(kq, oracle.mul(nullptr, &q, &k));
        ASSERT_EQ(curve->multiplyTwo(j, k, q, two), Status::Ok);
        EXPECT_EQ(two, oracle.mul(&j, &q, &k));
    }
}

// Points outside the subgroup of order n (the cofactor-4 curve): the ladder and the NAF path still
// follow the group law.
TEST(Dstu4145OpenSsl, PointsOfOtherOrders)
{
    const auto curve = Curve::standard(Basis::Polynomial, 6);
    const Oracle oracle(*curve);
    TestRandom random(99);
    int tried = 0;
    // Draws x values until six decompress, so the loop runs as long as candidates keep failing.
    while (tried < 6) {
        Bytes x{};
        for (std::size_t j = 0; j < curve->fieldBytes(); ++j) {
            x[j] = static_cast<std::uint8_t>(random.next());
        }
        // Only the lowest bit of the top byte is kept, keeping x within the field's width.
        x[curve->fieldBytes() - 1] &= 0x01;
        Point p;
        if (curve->decompress(x, p) != Status::Ok) {
            continue;
        }
        ++tried;
        // A 33-byte scalar, not reduced to the subgroup order.
        std::vector<std::uint8_t> k(33);
        for (auto& b : k) {
            b = static_cast<std::uint8_t>(random.next());
        }
        Point viaLadder, viaTwo;
        ASSERT_EQ(curve->multiply(k, p, viaLadder), Status::Ok);
        // With a zero base-point scalar, multiplyTwo computes just k * p through its NAF path.
        ASSERT_EQ(curve->multiplyTwo(std::vector<std::uint8_t>{0}, k, p, viaTwo), Status::Ok);
        const Point expected = oracle.mul(nullptr, &p, &k);
        EXPECT_EQ(viaLadder, expected);
        EXPECT_EQ(viaTwo, expected);
    }
    // The point of order 2.
    Point t;
    ASSERT_EQ(curve->decompress(Bytes{}, t), Status::Ok);
    const std::vector<std::uint8_t> three{3}, four{4};
    Point r;
    // Since 2T is the point at infinity, 3T equals T and 4T is the point at infinity again.
    ASSERT_EQ(curve->multiply(three, t, r), Status::Ok);
    EXPECT_EQ(r, oracle.mul(nullptr, &t, &three));
    ASSERT_EQ(curve->multiply(four, t, r), Status::Ok);
    EXPECT_TRUE(r.infinity);
}

} // namespace
} // namespace dstu4145::test
