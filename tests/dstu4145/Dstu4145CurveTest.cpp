// Keys, signatures, agreement and points on every recommended curve, and the checks that must refuse
// malformed domains, keys and signatures.
#include "outside/dstu4145/ModN.h"
#include "tests/dstu4145/Dstu4145TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace dstu4145::test {
namespace {

// Names one recommended curve by its basis and its index within that basis.
struct CurveId
{
    Basis basis;
    unsigned index;
};

// Lists every polynomial-basis curve, then every optimal-normal one; the list drives both the
// parameterized suite and FieldHelpers.
std::vector<CurveId> allCurves()
{
    std::vector<CurveId> ids;
    for (unsigned i = 0; i < standardCurveCount(Basis::Polynomial); ++i) {
        ids.push_back({Basis::Polynomial, i});
    }
    for (unsigned i = 0; i < standardCurveCount(Basis::OptimalNormal); ++i) {
        ids.push_back({Basis::OptimalNormal, i});
    }
    return ids;
}

// Each test gets its own curve and a generator seeded with the same constant, so every test on
// every curve draws a repeatable sequence.
class EveryCurve : public ::testing::TestWithParam<CurveId>
{
protected:
    void SetUp() override
    {
        curve = Curve::standard(GetParam().basis, GetParam().index);
        ASSERT_NE(curve, nullptr);
    }

    // Returns n - minus in the order's little-endian bytes, subtracting byte by byte and folding
    // the borrow into what is left of minus. With order bytes 05 01 (261) and minus 6: byte 0
    // gives 05 - 06 = FF with a borrow, so minus becomes 1; byte 1 gives 01 - 01 = 00, minus
    // becomes 0 and the loop stops, leaving FF 00, which is 255. minus must not exceed n.
    std::vector<std::uint8_t> order(std::uint64_t minus = 0) const
    {
        std::vector<std::uint8_t> n(curve->domain().order.begin(), curve->domain().order.end());
        for (std::size_t i = 0; minus != 0 && i < n.size(); ++i) {
            const unsigned v = n[i];
            const unsigned sub = static_cast<unsigned>(minus & 0xFF);
            n[i] = static_cast<std::uint8_t>(v - sub);
            minus = (minus >> 8) + (v < sub ? 1 : 0);
        }
        return n;
    }

    std::shared_ptr<const Curve> curve;
    TestRandom random{0x5EED};
};

// Names the instances pb0, pb1 and so on, and onb0 and so on, after basis and index.
std::string curveName(const ::testing::TestParamInfo<CurveId>& info)
{
    return std::string(info.param.basis == Basis::Polynomial ? "pb" : "onb") + std::to_string(info.param.index);
}

INSTANTIATE_TEST_SUITE_P(Dstu4145, EveryCurve, ::testing::ValuesIn(allCurves()), curveName);

TEST_P(EveryCurve, SignVerifyAndTamper)
{
    std::vector<std::uint8_t> priv(curve->orderBytes()), pub(curve->fieldBytes());
    ASSERT_EQ(curve->generateKey(random.source(), priv, pub), Status::Ok);
    EXPECT_EQ(curve->checkPrivateKey(priv), Status::Ok);
    EXPECT_EQ(curve->checkPublicKey(pub), Status::Ok);
    std::vector<std::uint8_t> again(pub.size());
    ASSERT_EQ(curve->publicKey(priv, again), Status::Ok);
    EXPECT_EQ(again, pub);

    std::vector<std::uint8_t> hash(32);
    for (auto& b : hash) {
        b = static_cast<std::uint8_t>(random.next());
    }
    std::vector<std::uint8_t> sig(curve->signatureBytes());
    ASSERT_EQ(curve->sign(hash, priv, random.source(), sig), Status::Ok);
    EXPECT_EQ(curve->verify(hash, pub, sig), Status::Ok);

    // Hash bits above m do not take part; every other change must fail.
    auto badHash = hash;
    // Bit 4 of byte 3 is hash bit 28, far below any m here, so this flip must be caught.
    badHash[3] ^= 0x10;
    EXPECT_EQ(curve->verify(badHash, pub, sig), Status::BadSignature);
    // The signature splits into two halves of orderBytes() each, one for r and one for s; the
    // flips hit both ends of the first half and the start and end region of the second.
    const std::size_t half = curve->orderBytes();
    for (std::size_t at : {std::size_t{0}, half - 1, half, sig.size() - 2}) {
        auto bad = sig;
        bad[at] ^= 0x01;
        EXPECT_EQ(curve->verify(hash, pub, bad), Status::BadSignature) << "byte " << at;
    }
    // A valid signature must not pass under a different valid key.
    std::vector<std::uint8_t> otherPriv(curve->orderBytes()), otherPub(curve->fieldBytes());
    ASSERT_EQ(curve->generateKey(random.source(), otherPriv, otherPub), Status::Ok);
    EXPECT_EQ(curve->verify(hash, otherPub, sig), Status::BadSignature);

    // r or s equal to 0 or n.
    const auto n = order();
    // Each half in turn is set to all zeros and to exactly n; both lie outside 1..n-1 and must be
    // refused.
    for (int which = 0; which < 2; ++which) {
        auto zero = sig;
        std::fill_n(zero.begin() + static_cast<std::ptrdiff_t>(which * half), half, std::uint8_t{0});
        EXPECT_EQ(curve->verify(hash, pub, zero), Status::BadSignature);
        auto big = sig;
        std::copy_n(n.begin(), half, big.begin() + static_cast<std::ptrdiff_t>(which * half));
        EXPECT_EQ(curve->verify(hash, pub, big), Status::BadSignature);
    }
    // Wrong lengths, one byte short or empty, are reported as BadSignature rather than as an
    // argument error.
    EXPECT_EQ(curve->verify(hash, pub, std::span(sig).first(sig.size() - 1)), Status::BadSignature);
    EXPECT_EQ(curve->verify(hash, pub, {}), Status::BadSignature);
}

TEST_P(EveryCurve, AgreementIsSymmetric)
{
    std::vector<std::uint8_t> a(curve->orderBytes()), qa(curve->fieldBytes());
    std::vector<std::uint8_t> b(curve->orderBytes()), qb(curve->fieldBytes());
    ASSERT_EQ(curve->generateKey(random.source(), a, qa), Status::Ok);
    ASSERT_EQ(curve->generateKey(random.source(), b, qb), Status::Ok);
    std::vector<std::uint8_t> za(curve->fieldBytes()), zb(curve->fieldBytes());
    // Each side combines its own private key with the other's public key; equal results show the
    // agreement is symmetric.
    ASSERT_EQ(curve->sharedSecret(a, qb, za), Status::Ok);
    ASSERT_EQ(curve->sharedSecret(b, qa, zb), Status::Ok);
    EXPECT_EQ(za, zb);
    // The shared point is x((h a) Qb) = x(-(h a b) G).
    const std::vector<std::uint8_t> zero(curve->fieldBytes(), 0);
    // The secret must not be all zeros, and the all-zero public key must be refused as a peer key.
    EXPECT_NE(za, zero);
    EXPECT_EQ(curve->sharedSecret(a, zero, za), Status::BadKey);
}

TEST_P(EveryCurve, CompressionRoundTripsAndScalarPathsAgree)
{
    const Point g = curve->basePoint();
    for (int i = 0; i < 4; ++i) {
        std::vector<std::uint8_t> k(curve->orderBytes());
        for (auto& b : k) {
            b = static_cast<std::uint8_t>(random.next());
        }
        // The last byte is the most significant, as in order(), and clearing its top two bits
        // keeps k from filling the whole byte array.
        k.back() &= 0x3F;
        Point viaBase, viaLadder, viaTwo;
        ASSERT_EQ(curve->multiplyBase(k, viaBase), Status::Ok);
        ASSERT_EQ(curve->multiply(k, g, viaLadder), Status::Ok);
        // With a zero second scalar multiplyTwo forms kG + 0G, so the base-point, ladder and
        // two-scalar paths must all give one point.
        ASSERT_EQ(curve->multiplyTwo(k, std::vector<std::uint8_t>{0}, g, viaTwo), Status::Ok);
        EXPECT_EQ(viaBase, viaLadder);
        EXPECT_EQ(viaBase, viaTwo);
        ASSERT_TRUE(curve->isOnCurve(viaBase));

        // Both a point and its negative (the other trace bit) come back from their compressed forms.
        Point neg = viaBase;
        // In characteristic 2 the negative of (x, y) is (x, x + y), and field addition is XOR, so
        // this forms -P byte by byte.
        for (std::size_t j = 0; j < kMaxBytes; ++j) {
            neg.y[j] ^= neg.x[j];
        }
        for (const Point& p : {viaBase, neg}) {
            Bytes c{};
            ASSERT_EQ(curve->compress(p, c), Status::Ok);
            Point back;
            ASSERT_EQ(curve->decompress(c, back), Status::Ok);
            EXPECT_EQ(back, p);
        }
    }
    // s G + r G = (s + r) G with small s and r, so the sum is easy to form.
    const std::uint64_t s = random.next() >> 2, r = random.next() >> 2;
    Bytes sb{}, rb{}, sum{};
    // The three scalars are written little-endian into the low 8 bytes of otherwise zero buffers.
    for (int i = 0; i < 8; ++i) {
        sb[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(s >> (8 * i));
        rb[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(r >> (8 * i));
        sum[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((s + r) >> (8 * i));
    }
    Point two, one;
    ASSERT_EQ(curve->multiplyTwo(sb, rb, g, two), Status::Ok);
    ASSERT_EQ(curve->multiplyBase(sum, one), Status::Ok);
    EXPECT_EQ(two, one);

    // n G = O, (n - 1) G = -G.
    Point p;
    // Both the ladder and the base-point path must reach the point at infinity for n and -G for
    // order(1), which is n - 1.
    ASSERT_EQ(curve->multiply(order(), g, p), Status::Ok);
    EXPECT_TRUE(p.infinity);
    ASSERT_EQ(curve->multiplyBase(order(), p), Status::Ok);
    EXPECT_TRUE(p.infinity);
    Point minusG = g;
    for (std::size_t j = 0; j < kMaxBytes; ++j) {
        minusG.y[j] ^= minusG.x[j];
    }
    ASSERT_EQ(curve->multiply(order(1), g, p), Status::Ok);
    EXPECT_EQ(p, minusG);
    ASSERT_EQ(curve->multiplyBase(order(1), p), Status::Ok);
    EXPECT_EQ(p, minusG);
}

TEST_P(EveryCurve, KeyRangesAndRandomFailures)
{
    std::vector<std::uint8_t> pub(curve->fieldBytes());
    const std::vector<std::uint8_t> zero(curve->orderBytes(), 0);
    // A private key must lie in 1..n-1: 0 and n are refused, both when checked and when a public
    // key is derived, while n - 1 passes.
    EXPECT_EQ(curve->checkPrivateKey(zero), Status::BadKey);
    EXPECT_EQ(curve->checkPrivateKey(order()), Status::BadKey);
    EXPECT_EQ(curve->publicKey(order(), pub), Status::BadKey);
    EXPECT_EQ(curve->checkPrivateKey(order(1)), Status::Ok);

    std::vector<std::uint8_t> priv(curve->orderBytes());
    // A source that reports failure, one that only ever yields zeros, and no source at all must
    // each make generateKey return RandomFailed; signing likewise needs a working source.
    const RandomSource failing = [](std::span<std::uint8_t>) { return false; };
    const RandomSource zeros = [](std::span<std::uint8_t> out) {
        std::fill(out.begin(), out.end(), std::uint8_t{0});
        return true;
    };
    EXPECT_EQ(curve->generateKey(failing, priv, pub), Status::RandomFailed);
    EXPECT_EQ(curve->generateKey(zeros, priv, pub), Status::RandomFailed);
    EXPECT_EQ(curve->generateKey(nullptr, priv, pub), Status::RandomFailed);
    ASSERT_EQ(curve->generateKey(random.source(), priv, pub), Status::Ok);
    std::vector<std::uint8_t> sig(curve->signatureBytes()), hash(32, 0x42);
    EXPECT_EQ(curve->sign(hash, priv, failing, sig), Status::RandomFailed);
    std::vector<std::uint8_t> shortSig(curve->signatureBytes() - 1);
    // An output buffer one byte short of signatureBytes() is an argument error.
    EXPECT_EQ(curve->sign(hash, priv, random.source(), shortSig), Status::BadArgument);

    // The point of order 2 (compressed 0) and values with bits at or above m are not public keys.
    EXPECT_EQ(curve->checkPublicKey(std::vector<std::uint8_t>(curve->fieldBytes(), 0)), Status::BadKey);
    Bytes tooWide{};
    // Sets bit m alone in its byte: for m = 163 that is byte 20, value 0x08. The low byte 0x11
    // keeps the value from being the all-zero key, so only its width makes it bad.
    tooWide[curve->m() / 8] = static_cast<std::uint8_t>(1u << (curve->m() % 8));
    tooWide[0] = 0x11;
    EXPECT_EQ(curve->checkPublicKey(tooWide), Status::BadKey);
    ASSERT_EQ(curve->sign(hash, priv, random.source(), sig), Status::Ok);
    // verify reports the bad key as BadKey rather than BadSignature, even alongside a valid
    // signature from another key.
    EXPECT_EQ(curve->verify(hash, tooWide, sig), Status::BadKey);
}

// Half of all x fail the trace condition; points of order 2n exist when the cofactor is 4. Keys that pass are
// kept checked, so each key is asked twice (the second time from the kept ones, except for keys that failed),
// also as an agreement peer, and once more one byte longer, which must not be taken for the kept key.
TEST(Dstu4145Curve, PublicKeyCheckRefusesPointsOutsideTheSubgroup)
{
    const auto curve = Curve::standard(Basis::Polynomial, 6);
    // The assertion makes points of wrong order possible; index 6 is the m = 257 curve by the list
    // of orders further down.
    ASSERT_EQ(curve->cofactor(), 4u);
    TestRandom random(7);
    std::vector<std::uint8_t> d(curve->orderBytes()), q(curve->fieldBytes());
    ASSERT_EQ(curve->generateKey(random.source(), d, q), Status::Ok);
    int notOnCurve = 0, wrongOrder = 0, good = 0;
    for (int i = 0; i < 64; ++i) {
        Bytes x{};
        for (std::size_t j = 0; j < curve->fieldBytes(); ++j) {
            x[j] = static_cast<std::uint8_t>(random.next());
        }
        // Only bit 0 of the last key byte is kept, which for m = 257 in 33 bytes is bit 256, the
        // top field bit; the byte past the key is set to 0x01 for the longer probe below.
        x[curve->fieldBytes() - 1] &= 0x01;
        x[curve->fieldBytes()] = 0x01;
        const std::span<const std::uint8_t> key = std::span(x).first(curve->fieldBytes());
        Status expected = Status::BadKey;
        Point p;
        // The expected outcome is found independently: a value that does not decompress is off the
        // curve, and a point P with nP at infinity lies in the subgroup and must be accepted;
        // anything else has the wrong order.
        if (curve->decompress(key, p) != Status::Ok) {
            ++notOnCurve;
        } else {
            Point np;
            ASSERT_EQ(curve->multiply(curve->domain().order, p, np), Status::Ok);
            expected = np.infinity ? Status::Ok : Status::BadKey;
            (np.infinity ? good : wrongOrder) += 1;
        }
        std::vector<std::uint8_t> z1(curve->fieldBytes()), z2(curve->fieldBytes());
        // Both asks use the same key and expected status, and the second secret must equal the
        // first, so a kept key gives what a fresh check gave.
        for (int ask = 0; ask < 2; ++ask) {
            EXPECT_EQ(curve->checkPublicKey(key), expected);
            EXPECT_EQ(curve->sharedSecret(d, key, ask == 0 ? z1 : z2), expected);
        }
        EXPECT_EQ(z1, z2);
        // The first fieldBytes bytes here are the key just asked about, so this one-byte-longer
        // span must not be matched against a kept key.
        EXPECT_EQ(curve->checkPublicKey(std::span(x).first(curve->fieldBytes() + 1)), Status::BadKey);
    }
    // With seed 7 the 64 draws are fixed, and each class must occur at least once.
    EXPECT_GT(notOnCurve, 0);
    EXPECT_GT(wrongOrder, 0);
    EXPECT_GT(good, 0);
}

TEST(Dstu4145Curve, DomainChecksRefuseBrokenParameters)
{
    const Domain good = Curve::standard(Basis::Polynomial, 0)->domain();
    const Domain goodOnb = Curve::standard(Basis::OptimalNormal, 0)->domain();

    struct Case
    {
        const char* fault;
        Domain domain;
    };

    std::vector<Case> cases;
    // Copies the base domain, applies one change and stores the result under its fault label.
    auto add = [&](const char* fault, const Domain& base, auto change) {
        Domain d = base;
        change(d);
        cases.push_back({fault, d});
    };
    add("B zero", good, [](Domain& d) { d.b.fill(0); });
    // For m = 163, bit 163 is bit 3 of byte 20, one place above the field.
    add("B wider than m", good, [](Domain& d) { d.b[20] |= 0x08; });
    add("A not 0 or 1", good, [](Domain& d) { d.a = 2; });
    add("A against the cofactor", good, [](Domain& d) { d.a = 0; });
    // 165 is 3 times 5 times 11.
    add("m not prime", good, [](Domain& d) { d.m = 165; });
    add("m too small", good, [](Domain& d) { d.m = 157; });
    add("k not below m", good, [](Domain& d) { d.k = 163; });
    add("exponents out of order", good, [](Domain& d) { std::swap(d.j, d.l); });
    add("reducible polynomial", good, [](Domain& d) { d.l = 2; });
    // order is little-endian: flipping bit 0 makes n even, flipping bit 1 keeps it odd but changes
    // its value, and zeroing bytes 19 upward leaves n below 2^152.
    add("order even", good, [](Domain& d) { d.order[0] ^= 1; });
    add("order composite", good, [](Domain& d) { d.order[0] ^= 2; });
    add("order small", good, [](Domain& d) { std::fill(d.order.begin() + 19, d.order.end(), std::uint8_t{0}); });
    add("cofactor wrong", good, [](Domain& d) { d.cofactor = 4; });
    // With cofactor 2 every other decompressible value is a point of order n, so hunt for the faults.
    const auto pb0 = Curve::standard(Basis::Polynomial, 0);
    const auto pb6 = Curve::standard(Basis::Polynomial, 6);
    Bytes offCurve = good.basePoint, otherOrder = pb6->domain().basePoint;
    // Flips one bit at a time, from bit 1, and stops at the first value that does not decompress
    // on pb0; that value serves as an off-curve base point.
    for (unsigned bit = 1; bit < 160; ++bit) {
        Point p;
        offCurve = good.basePoint;
        offCurve[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        if (pb0->decompress(offCurve, p) != Status::Ok) {
            break;
        }
    }
    // On pb6, whose cofactor is 4, looks for a one-bit change that decompresses to a point P with
    // nP not at infinity, giving a base point outside the order-n subgroup.
    for (unsigned bit = 1; bit < 250; ++bit) {
        Point p, np;
        otherOrder = pb6->domain().basePoint;
        otherOrder[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        if (pb6->decompress(otherOrder, p) == Status::Ok && pb6->multiply(pb6->domain().order, p, np) == Status::Ok
            && !np.infinity) {
            break;
        }
    }
    add("base point off the curve", good, [&](Domain& d) { d.basePoint = offCurve; });
    add("base point of order 2n", pb6->domain(), [&](Domain& d) { d.basePoint = otherOrder; });
    // The all-zero value is the compressed form of the point of order 2.
    add("base point of order 2", good, [](Domain& d) { d.basePoint.fill(0); });
    add("no type-II normal basis", goodOnb, [](Domain& d) { d.m = 163; });
    add("normal basis against the cofactor", goodOnb, [](Domain& d) { d.a = 1; });
    // Every broken domain must yield no curve and set the status to BadParameters.
    for (const auto& c : cases) {
        Status st = Status::Ok;
        EXPECT_EQ(Curve::create(c.domain, &st), nullptr) << c.fault;
        EXPECT_EQ(st, Status::BadParameters) << c.fault;
    }

    Domain d;
    const auto* sc = standardCurve(Basis::OptimalNormal, 4);
    // A domain parsed from the stored blocks names its basis and carries cofactor 0; ConcurrentUse
    // passes such a domain to Curve::create.
    ASSERT_EQ(Domain::fromBlocks(sc->curveBlock, sc->paramBlock, d), Status::Ok);
    EXPECT_EQ(d.basis, Basis::OptimalNormal);
    EXPECT_EQ(d.cofactor, 0u);
    std::array<std::uint8_t, kCurveBlockBytes> empty{};
    // An all-zero curve block is refused as bad parameters, while a block cut to 99 bytes is
    // refused as a wrong-size argument.
    EXPECT_EQ(Domain::fromBlocks(empty, sc->paramBlock, d), Status::BadParameters);
    EXPECT_EQ(Domain::fromBlocks(std::span(sc->curveBlock).first(99), sc->paramBlock, d), Status::BadArgument);
}

TEST(Dstu4145Curve, FieldHelpers)
{
    for (const auto& id : allCurves()) {
        const auto curve = Curve::standard(id.basis, id.index);
        SCOPED_TRACE(curve->m());
        TestRandom random(curve->m());
        Bytes w{};
        for (std::size_t j = 0; j < curve->fieldBytes(); ++j) {
            w[j] = static_cast<std::uint8_t>(random.next());
        }
        // Keeps only the bits of the top byte that lie below m: for m = 163, m % 8 = 3 and the
        // mask is 0x07, leaving bits 160 to 162.
        w[curve->fieldBytes() - 1] &= static_cast<std::uint8_t>((1u << (curve->m() % 8)) - 1);
        const int t = curve->trace(w);
        ASSERT_TRUE(t == 0 || t == 1);
        Bytes z{};
        // solveQuadratic must succeed exactly when the trace is 0, while halfTrace succeeds for
        // any element in range.
        EXPECT_EQ(curve->solveQuadratic(w, z), t == 0 ? Status::Ok : Status::BadArgument);
        EXPECT_EQ(curve->halfTrace(w, z), Status::Ok);
        // The unity has trace 1 for odd m; in the normal basis it is all ones.
        Bytes unity{};
        if (id.basis == Basis::Polynomial) {
            unity[0] = 1;
        } else {
            for (unsigned b = 0; b < curve->m(); ++b) {
                unity[b / 8] |= static_cast<std::uint8_t>(1u << (b % 8));
            }
        }
        EXPECT_EQ(curve->trace(unity), 1);
        Bytes wide{};
        // An element with bit m set is out of range, and trace reports that as -1.
        wide[curve->m() / 8] = static_cast<std::uint8_t>(1u << (curve->m() % 8));
        EXPECT_EQ(curve->trace(wide), -1);
    }
}

// A curve is shared between threads: signatures made at once on one curve object all verify, and
// building the same domain from several threads yields working curves.
TEST(Dstu4145Curve, ConcurrentUse)
{
    const auto* sc = standardCurve(Basis::Polynomial, 3);
    Domain d;
    // The domain is parsed once and then only read by the threads, each of which builds its own
    // curve from it.
    ASSERT_EQ(Domain::fromBlocks(sc->curveBlock, sc->paramBlock, d), Status::Ok);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread has its own seeded generator and hash, varied in byte 1 per round; failures
        // are counted in an atomic and checked after all joins.
        threads.emplace_back([&, t] {
            TestRandom random(static_cast<std::uint64_t>(t) + 1);
            const auto curve = Curve::create(d);
            if (!curve) {
                ++failures;
                return;
            }
            std::vector<std::uint8_t> priv(curve->orderBytes()), pub(curve->fieldBytes());
            std::vector<std::uint8_t> sig(curve->signatureBytes()), hash(32, static_cast<std::uint8_t>(t));
            for (int i = 0; i < 20; ++i) {
                hash[1] = static_cast<std::uint8_t>(i);
                if (curve->generateKey(random.source(), priv, pub) != Status::Ok
                    || curve->sign(hash, priv, random.source(), sig) != Status::Ok
                    || curve->verify(hash, pub, sig) != Status::Ok) {
                    ++failures;
                }
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(failures.load(), 0);
}

// Verification keeps recently used keys decoded: more keys than it keeps, used in turn from several threads on
// one shared curve, must each accept only their own signatures.
TEST(Dstu4145Curve, VerificationUnderManyKeysInTurn)
{
    const auto curve = Curve::standard(Basis::Polynomial, 6);
    ASSERT_TRUE(curve);
    TestRandom random(77);
    constexpr int kKeys = 12;
    std::vector<std::vector<std::uint8_t>> pubs, sigs;
    const std::vector<std::uint8_t> hash(32, 0x5c);
    // All twelve keys sign the same hash, so only the key tells the signatures apart.
    for (int i = 0; i < kKeys; ++i) {
        std::vector<std::uint8_t> priv(curve->orderBytes()), pub(curve->fieldBytes()), sig(curve->signatureBytes());
        ASSERT_EQ(curve->generateKey(random.source(), priv, pub), Status::Ok);
        ASSERT_EQ(curve->sign(hash, priv, random.source(), sig), Status::Ok);
        pubs.push_back(pub);
        sigs.push_back(sig);
    }
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                for (int i = 0; i < kKeys; ++i) {
                    // Thread t starts at key t, so the threads work through different keys at the
                    // same moment; each signature must verify under its own key and fail under the
                    // next one.
                    const auto k = static_cast<std::size_t>((i + t) % kKeys);
                    const auto other = (k + 1) % kKeys;
                    if (curve->verify(hash, pubs[k], sigs[k]) != Status::Ok
                        || curve->verify(hash, pubs[other], sigs[k]) != Status::BadSignature) {
                        ++failures;
                    }
                }
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(failures.load(), 0);
    // A key with its low bit flipped must not verify, and the next call shows the original key
    // still verifies afterwards.
    auto broken = pubs[0];
    broken[0] ^= 0x01;
    const Status st = curve->verify(hash, broken, sigs[0]);
    EXPECT_NE(st, Status::Ok);
    EXPECT_EQ(curve->verify(hash, pubs[0], sigs[0]), Status::Ok);
}

// A key moved off the subgroup by the point T of order 2: sG + r(Q + T) = sG + rQ exactly when r is even, so a
// signature under Q holds under Q + T for even r only. This runs the kept key's split tables on such a point.
TEST(Dstu4145Curve, VerificationUnderAKeyOutsideTheSubgroup)
{
    const auto curve = Curve::standard(Basis::Polynomial, 6);
    ASSERT_TRUE(curve);
    TestRandom random(91);
    std::vector<std::uint8_t> priv(curve->orderBytes()), pub(curve->fieldBytes());
    ASSERT_EQ(curve->generateKey(random.source(), priv, pub), Status::Ok);
    // Q = -dG = (n - d)G, so Q + T = (n - d)G + 1 T.
    detail::Nat n{}, d{}, negD{};
    ASSERT_TRUE(detail::natFromBytes(curve->domain().order, n));
    ASSERT_TRUE(detail::natFromBytes(priv, d));
    detail::natSub(negD, n, d);
    std::vector<std::uint8_t> negBytes(curve->orderBytes());
    detail::natToBytes(negD, negBytes);
    Point t, shifted;
    // The all-zero compressed value decompresses to T, and multiplyTwo then forms (n - d)G + 1 T,
    // the shifted key.
    ASSERT_EQ(curve->decompress(std::vector<std::uint8_t>(curve->fieldBytes(), 0), t), Status::Ok);
    ASSERT_EQ(curve->multiplyTwo(negBytes, std::vector<std::uint8_t>{1}, t, shifted), Status::Ok);
    std::vector<std::uint8_t> shiftedKey(curve->fieldBytes());
    ASSERT_EQ(curve->compress(shifted, shiftedKey), Status::Ok);
    // Being outside the subgroup, the shifted key fails the public-key check, yet verify still
    // runs on it below.
    EXPECT_EQ(curve->checkPublicKey(shiftedKey), Status::BadKey);
    int even = 0, odd = 0;
    std::vector<std::uint8_t> hash(32, 0x3d), sig(curve->signatureBytes());
    while (even < 3 || odd < 3) {
        hash[0]++;
        ASSERT_EQ(curve->sign(hash, priv, random.source(), sig), Status::Ok);
        ASSERT_EQ(curve->verify(hash, pub, sig), Status::Ok);
        // The low bit of sig[0] is read as the parity of r; the hash changes each round until at
        // least three even and three odd r have been seen.
        const bool rEven = (sig[0] & 1) == 0;
        EXPECT_EQ(curve->verify(hash, shiftedKey, sig), rEven ? Status::Ok : Status::BadSignature);
        (rEven ? even : odd)++;
    }
}

// Where the order sits just above a power of two, one bit fewer is drawn and every draw is used: all-ones random
// bytes then give a key; where it does not, all-ones values are at least n and every draw is refused.
TEST(Dstu4145Scalars, DrawOneBitFewerOnlyWhereTheOrderIsJustAboveAPowerOfTwo)
{
    struct Case
    {
        unsigned index;
        bool justAbove;
    };

    // Polynomial-basis orders: m = 163 (n = 2^162 + small), 167 (n = 2^166 - small), 257 (2^255 + small),
    // 431 (2^430 - small).
    const Case cases[] = {{0, true}, {1, false}, {6, true}, {9, false}};
    const RandomSource ones = [](std::span<std::uint8_t> out) {
        std::fill(out.begin(), out.end(), std::uint8_t{0xFF});
        return true;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const auto curve = Curve::standard(Basis::Polynomial, c.index);
        ASSERT_TRUE(curve);
        std::vector<std::uint8_t> priv(curve->orderBytes()), pub(curve->fieldBytes());
        const Status st = curve->generateKey(ones, priv, pub);
        if (!c.justAbove) {
            EXPECT_EQ(st, Status::RandomFailed);
            continue;
        }
        ASSERT_EQ(st, Status::Ok);
        // The key is 2^(L(n)-1) - 1: every bit below the order's top bit set, the top bit clear.
        const unsigned top = curve->orderBits() - 1;
        // Checks every bit of the little-endian key: set exactly when below the order's top bit.
        for (unsigned i = 0; i < priv.size() * 8; ++i) {
            const bool set = (priv[i / 8] >> (i % 8)) & 1u;
            ASSERT_EQ(set, i < top) << "bit " << i;
        }
    }
}

} // namespace
} // namespace dstu4145::test
