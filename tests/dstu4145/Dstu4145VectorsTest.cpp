// Known answers: the recommended curves byte for byte, the standard's worked signature at m = 163, a
// signature and a key agreement at m = 257 computed by independent implementations.
#include "tests/dstu4145/Dstu4145TestSupport.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace dstu4145::test {
namespace {

// One curve entry of the vector file with the basis of the array it came from.
struct CurveCase
{
    Basis basis;
    QJsonObject json;
};

// Polynomial-basis entries come first, then normal-basis ones; a missing file yields no cases.
std::vector<CurveCase> curveCases()
{
    const QJsonObject root = loadVectors("dstu4145_curves.json");
    std::vector<CurveCase> cases;
    for (const auto v : root["polynomial"].toArray()) {
        cases.push_back({Basis::Polynomial, v.toObject()});
    }
    for (const auto v : root["optimal_normal"].toArray()) {
        cases.push_back({Basis::OptimalNormal, v.toObject()});
    }
    return cases;
}

TEST(Dstu4145Vectors, StandardCurvesMatchTheVectors)
{
    const auto cases = curveCases();
    // Ten polynomial-basis and five normal-basis curves, matching the out-of-range indices 10 and
    // 5 checked at the end.
    ASSERT_EQ(cases.size(), 15u);
    for (const auto& c : cases) {
        const auto index = static_cast<unsigned>(c.json["index"].toInt());
        SCOPED_TRACE(str(c.json["oid"]));
        const StandardCurve* sc = standardCurve(c.basis, index);
        ASSERT_NE(sc, nullptr);
        EXPECT_EQ(toHex(sc->curveBlock), str(c.json["curve_block_hex"]));
        EXPECT_EQ(toHex(sc->paramBlock), str(c.json["param_block_hex"]));
        EXPECT_EQ(std::string(sc->name), str(c.json["name"]));
        EXPECT_EQ(std::string(sc->oid), str(c.json["oid"]));
        EXPECT_EQ(sc->m, static_cast<unsigned>(c.json["m"].toInt()));
        EXPECT_EQ(sc->orderBits, static_cast<unsigned>(c.json["order_bits"].toInt()));
        // Looking up the OID must return the same table entry, not an equal copy.
        EXPECT_EQ(findStandardCurve(sc->oid), sc);

        const auto curve = Curve::standard(c.basis, index);
        ASSERT_NE(curve, nullptr);
        EXPECT_EQ(curve->orderBits(), sc->orderBits);
        // Polynomial-basis cofactors come from the file; for the normal-basis curves it follows
        // from A: 4 when A is 0, otherwise 2.
        EXPECT_EQ(curve->cofactor(),
                  c.basis == Basis::Polynomial ? static_cast<unsigned>(c.json["cofactor"].toInt())
                                               : (c.json["A"].toInt() == 0 ? 4u : 2u));
        // B is compared as the hex of little-endian bytes of the file's big-endian number.
        EXPECT_EQ(toHex(curve->domain().b), toHex(leFromNumber(str(c.json["B"]))));
        const Point g = pointFromNumbers(str(c.json["G"]["x"]), str(c.json["G"]["y"]));
        EXPECT_EQ(curve->basePoint(), g);
        EXPECT_TRUE(curve->isOnCurve(g));
        Bytes compressed{};
        ASSERT_EQ(curve->compress(g, compressed), Status::Ok);
        EXPECT_EQ(toHex(compressed), toHex(leFromNumber(str(c.json["G_compressed"]))));

        std::array<std::uint8_t, kCurveBlockBytes> cb{};
        std::array<std::uint8_t, kParamBlockBytes> pb{};
        // Rebuilding both blocks from the parsed domain must reproduce the table's bytes exactly.
        curve->domain().toBlocks(cb, pb, curve->orderBits());
        EXPECT_EQ(cb, sc->curveBlock);
        EXPECT_EQ(pb, sc->paramBlock);
    }
    EXPECT_EQ(standardCurve(Basis::Polynomial, 10), nullptr);
    EXPECT_EQ(standardCurve(Basis::OptimalNormal, 5), nullptr);
    // A trailing dot or a leading space makes the OID unknown; the lookup matches the exact
    // string.
    EXPECT_EQ(findStandardCurve("1.2.804.2.1.1.1.1.3.1.2.2.4."), nullptr);
    EXPECT_EQ(findStandardCurve(" 1.2.804.2.1.1.1.1.3.1.2.2.4"), nullptr);
}

// The standard's example uses the m = 163 curve with a base point of its own.
TEST(Dstu4145Vectors, AnnexExampleSignature)
{
    const QJsonObject v = loadVectors("dstu4145_sign_and_agreement.json")["annex_B1"].toObject();
    ASSERT_FALSE(v.isEmpty());
    const auto recommended = Curve::standard(Basis::Polynomial, 0);
    // A copy of the recommended domain with only its base point replaced by the compressed example
    // point; Curve::create checks the result and reports through st.
    Domain domain = recommended->domain();
    const Point p = pointFromNumbers(str(v["P"]["x"]), str(v["P"]["y"]));
    ASSERT_EQ(recommended->compress(p, domain.basePoint), Status::Ok);
    Status st;
    const auto curve = Curve::create(domain, &st);
    ASSERT_EQ(st, Status::Ok);
    ASSERT_NE(curve, nullptr);

    // Scalars are read little-endian at the width of the order.
    const auto d = leFromNumber(str(v["d"]), curve->orderBytes());
    Bytes pub{};
    ASSERT_EQ(curve->publicKey(d, pub), Status::Ok);
    Point q;
    ASSERT_EQ(curve->decompress(pub, q), Status::Ok);
    EXPECT_EQ(q, pointFromNumbers(str(v["Q"]["x"]), str(v["Q"]["y"])));

    const auto hash = leFromNumber(str(v["H"]), 32);
    const auto e = leFromNumber(str(v["e"]), curve->orderBytes());
    std::vector<std::uint8_t> sig(curve->signatureBytes());
    ASSERT_EQ(curve->signWithNonce(hash, d, e, sig), Status::Ok);
    // The signature is r then s, each orderBytes long.
    const std::size_t half = curve->orderBytes();
    EXPECT_EQ(toHex(sig.data(), half), toHex(leFromNumber(str(v["r"]), half)));
    EXPECT_EQ(toHex(sig.data() + half, half), toHex(leFromNumber(str(v["s"]), half)));
    EXPECT_EQ(curve->verify(hash, pub, sig), Status::Ok);
}

TEST(Dstu4145Vectors, PeerSignatureAt257)
{
    const QJsonObject v = loadVectors("dstu4145_sign_and_agreement.json")["m257_peer"].toObject();
    ASSERT_FALSE(v.isEmpty());
    const auto curve = Curve::standard(Basis::Polynomial, 6);
    // The order of the m = 257 curve takes 32 bytes.
    const auto d = leFromNumber(str(v["d"]), 32);
    Bytes pub{};
    ASSERT_EQ(curve->publicKey(d, pub), Status::Ok);
    Point q;
    ASSERT_EQ(curve->decompress(pub, q), Status::Ok);
    EXPECT_EQ(q, pointFromNumbers(str(v["Q"]["x"]), str(v["Q"]["y"])));

    // The hash is already given as the bytes in the order the signer takes them, so it is read as
    // is.
    const auto hash = fromHex(str(v["h_as_hash_bytes_le"]));
    const auto e = leFromNumber(str(v["e"]), 32);
    std::vector<std::uint8_t> sig(curve->signatureBytes());
    // Two 32-byte halves.
    ASSERT_EQ(sig.size(), 64u);
    ASSERT_EQ(curve->signWithNonce(hash, d, e, sig), Status::Ok);
    // The whole signature must match the encoding used in certificates and CMS.
    EXPECT_EQ(toHex(sig), str(v["signature_octets_as_in_certificates_and_cms"]));
    EXPECT_EQ(curve->verify(hash, pub, sig), Status::Ok);
}

TEST(Dstu4145Vectors, CofactorAgreementAt257)
{
    const QJsonObject v = loadVectors("dstu4145_sign_and_agreement.json")["ecdh_ua_peer"].toObject();
    ASSERT_FALSE(v.isEmpty());
    const auto curve = Curve::standard(Basis::Polynomial, 6);
    // Each party computes the secret from its own private key and the other's public key; the two
    // results must match the published value and each other.
    const auto d1 = leFromNumber(str(v["d1"]), 32);
    const auto d2 = leFromNumber(str(v["d2"]), 32);
    Bytes q1{}, q2{};
    ASSERT_EQ(curve->publicKey(d1, q1), Status::Ok);
    ASSERT_EQ(curve->publicKey(d2, q2), Status::Ok);
    Point q2point;
    ASSERT_EQ(curve->decompress(q2, q2point), Status::Ok);
    EXPECT_EQ(q2point, pointFromNumbers(str(v["Q2"]["x"]), str(v["Q2"]["y"])));

    std::vector<std::uint8_t> z1(curve->fieldBytes()), z2(curve->fieldBytes());
    // The shared secret is fieldBytes long, 33 for m = 257.
    ASSERT_EQ(z1.size(), 33u);
    ASSERT_EQ(curve->sharedSecret(d1, q2, z1), Status::Ok);
    ASSERT_EQ(curve->sharedSecret(d2, q1, z2), Status::Ok);
    EXPECT_EQ(toHex(z1), str(v["ZZ"]));
    EXPECT_EQ(z1, z2);
}

} // namespace
} // namespace dstu4145::test
