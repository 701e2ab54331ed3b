// RSA, DSA, ECDSA, DH and ECDH through the adapter, with OpenSSL verifying what we sign and signing what we
// verify, and the conversions between records and byte strings.

#include "tests/international/CspiFixture.h"
#include "tests/international/OpensslOracle.h"

#include <openssl/evp.h>

#include <cstring>

using namespace cspitest;

namespace {

// Maps hash bits to an OpenSSL digest: 160 and 256 pick SHA-1 and SHA-256, and any other value
// picks SHA-512.
const EVP_MD* mdFor(uint32_t bits)
{
    switch (bits) {
    case 160:
        return EVP_sha1();
    case 256:
        return EVP_sha256();
    default:
        return EVP_sha512();
    }
}

// The buffer starts at the largest digest size and is cut to the length EVP_Digest reports, for
// example 32 bytes for 256 bits.
std::vector<uint8_t> hashOf(uint32_t bits, const std::string& text)
{
    std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
    unsigned length = 0;
    EVP_Digest(text.data(), text.size(), out.data(), &length, mdFor(bits), nullptr);
    out.resize(length);
    return out;
}

// Indexed by the adapter's standard-curve number, so entry i must name the OpenSSL curve for what
// GetECDSAStandard returns at i; the ECDSA test passes the same index to both.
const char* const kCurveNames[CSPI_ECDSA_STANDARD_COUNT] = {"prime192v1",
                                                            "brainpoolP192r1",
                                                            "secp224r1",
                                                            "brainpoolP224r1",
                                                            "prime256v1",
                                                            "brainpoolP256r1",
                                                            "brainpoolP320r1",
                                                            "secp384r1",
                                                            "brainpoolP384r1",
                                                            "brainpoolP512r1",
                                                            "secp521r1"};

} // namespace

class CspiRsaTest : public CspiTest, public testing::WithParamInterface<uint32_t>
{};

// Generates a key pair with the adapter and checks that signatures and PKCS1 and OAEP encryption
// pass between it and OpenSSL in both directions.
TEST_P(CspiRsaTest, SignaturesAndEncryptionInteroperateWithOpenssl)
{
    CSPIRSAParameters params{};
    // The parameter table reports success as 1, while the adapter operations are compared with
    // CSPI_OK.
    ASSERT_EQ(pops().GetRSAStandard(parameters(), GetParam(), &params), 1);
    ASSERT_EQ(ops().RSACheckParameters(self(), &params), CSPI_OK);
    auto privateKey = std::make_unique<CSPIRSAPrivateKey>();
    auto publicKey = std::make_unique<CSPIRSAPublicKey>();
    ASSERT_EQ(ops().RSAGenerateKey(self(), &params, privateKey.get(), publicKey.get()), CSPI_OK);
    EXPECT_EQ(ops().RSACheckPrivateKey(self(), &params, privateKey.get(), publicKey.get()), CSPI_OK);
    // A null public key is accepted, so the private key is also checked on its own.
    EXPECT_EQ(ops().RSACheckPrivateKey(self(), &params, privateKey.get(), nullptr), CSPI_OK);

    // Ours verified by OpenSSL.
    auto hash = hashOf(params.hashBits, "report");
    // The signature fills exactly keyBits/8 bytes, for example 256 for a 2048-bit key.
    std::vector<uint8_t> signature(params.keyBits / 8);
    ASSERT_EQ(ops().RSASign(self(), hash.data(), &params, privateKey.get(), signature.data()), CSPI_OK);
    oracle::Pkey theirs = oracle::rsaPublic(params, *publicKey);
    EXPECT_TRUE(oracle::verify(theirs.get(), mdFor(params.hashBits), hash, signature));
    EXPECT_EQ(ops().RSAVerify(self(), hash.data(), &params, publicKey.get(), signature.data()), CSPI_OK);
    // Flipping one bit of the signature must turn the result into CSPI_E_SIGNATURE rather than any
    // other error.
    signature[10] ^= 1;
    EXPECT_EQ(ops().RSAVerify(self(), hash.data(), &params, publicKey.get(), signature.data()), CSPI_E_SIGNATURE);

    // OpenSSL's verified by ours; a foreign public key does not match our private key.
    oracle::Pkey openssl = oracle::rsaGenerate(params.keyBits);
    auto otherPrivate = std::make_unique<CSPIRSAPrivateKey>();
    auto otherPublic = std::make_unique<CSPIRSAPublicKey>();
    // Converts OpenSSL's key into the adapter's records so that our verify and key checks can use
    // it.
    oracle::rsaToRecords(openssl.get(), params.keyBits, *otherPrivate, *otherPublic);
    auto theirSignature = oracle::sign(openssl.get(), mdFor(params.hashBits), hash);
    EXPECT_EQ(ops().RSAVerify(self(), hash.data(), &params, otherPublic.get(), theirSignature.data()), CSPI_OK);
    // A public key that does not belong to the private key is reported as CSPI_E_PARAMETERS.
    EXPECT_EQ(ops().RSACheckPrivateKey(self(), &params, privateKey.get(), otherPublic.get()), CSPI_E_PARAMETERS);

    // Encryption both ways; decryption leaves the shorter plain text and its length.
    const std::vector<uint8_t> secret = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::vector<uint8_t> cipher(params.keyBits / 8);
    ASSERT_EQ(ops().RSAEncrypt(self(), secret.data(), 16, &params, otherPublic.get(), cipher.data()), CSPI_OK);
    EXPECT_EQ(oracle::rsaDecrypt(openssl.get(), cipher), secret);
    auto incoming = oracle::rsaEncrypt(theirs.get(), secret);
    uint32_t length = static_cast<uint32_t>(incoming.size());
    // Decryption works in place: length goes in as the cipher size and comes back as the plain
    // text length, 16 here, with the rest of the buffer zeroed, as the next checks show.
    ASSERT_EQ(ops().RSADecrypt(self(), incoming.data(), &length, &params, privateKey.get(), CSPI_RSA_PKCS1), CSPI_OK);
    ASSERT_EQ(length, secret.size());
    EXPECT_TRUE(std::equal(secret.begin(), secret.end(), incoming.begin()));
    EXPECT_TRUE(std::all_of(incoming.begin() + 16, incoming.end(), [](uint8_t b) { return b == 0; }));

    // OAEP on request; an unknown option or a message too long for the key is refused.
    auto oaep = oracle::rsaEncrypt(theirs.get(), secret, true);
    length = static_cast<uint32_t>(oaep.size());
    ASSERT_EQ(ops().RSADecrypt(self(), oaep.data(), &length, &params, privateKey.get(), CSPI_RSA_OAEP), CSPI_OK);
    EXPECT_EQ(std::vector<uint8_t>(oaep.begin(), oaep.begin() + length), secret);
    auto again = oracle::rsaEncrypt(theirs.get(), secret);
    length = static_cast<uint32_t>(again.size());
    // Option 7 is neither CSPI_RSA_PKCS1 nor CSPI_RSA_OAEP, and it is refused with CSPI_E_OUTSIDE.
    EXPECT_EQ(ops().RSADecrypt(self(), again.data(), &length, &params, privateKey.get(), 7), CSPI_E_OUTSIDE);
    // A message as long as the modulus leaves no room for padding, so encryption must fail with
    // CSPI_E_SIGNATURE.
    std::vector<uint8_t> tooLong(params.keyBits / 8);
    EXPECT_EQ(
        ops().RSAEncrypt(
            self(), tooLong.data(), static_cast<uint32_t>(tooLong.size()), &params, otherPublic.get(), cipher.data()),
        CSPI_E_SIGNATURE);
}

// Runs the test for RSA standards 0 and 1 of the parameter table.
INSTANTIATE_TEST_SUITE_P(Sizes, CspiRsaTest, testing::Values(0u, 1u));

TEST_F(CspiTest, RsaRejectsBadParameters)
{
    CSPIRSAParameters params{1024, 100};
    EXPECT_EQ(ops().RSACheckParameters(self(), &params), CSPI_E_PARAMETERS);
    params = {256, 160};
    EXPECT_EQ(ops().RSACheckParameters(self(), &params), CSPI_E_PARAMETERS);
}

class CspiDsaTest : public CspiTest, public testing::WithParamInterface<uint32_t>
{};

// Signs and verifies with a standard DSA group in both directions with OpenSSL, checks key
// matching, and computes a Diffie-Hellman secret in the same group.
TEST_P(CspiDsaTest, SignaturesInteroperateWithOpenssl)
{
    auto params = std::make_unique<CSPIDSAParameters>();
    uint32_t hashBits = 0;
    // Besides the group, the table returns the hash size to use with it; the group-check test
    // passes nullptr for that output, and the call is accepted.
    ASSERT_EQ(pops().GetDSAStandard(parameters(), GetParam(), params.get(), &hashBits), 1);
    ASSERT_EQ(ops().DSACheckParameters(self(), params.get()), CSPI_OK);
    auto x = std::make_unique<CSPIDSAPrivateKey>();
    auto y = std::make_unique<CSPIDSAPublicKey>();
    ASSERT_EQ(ops().DSAGenerateKey(self(), params.get(), x.get(), y.get()), CSPI_OK);
    EXPECT_EQ(ops().DSACheckPrivateKey(self(), params.get(), x.get(), y.get()), CSPI_OK);

    auto hash = hashOf(hashBits, "report");
    auto signature = std::make_unique<CSPIDSASignature>();
    ASSERT_EQ(
        ops().DSASign(self(), hash.data(), static_cast<uint32_t>(hash.size()), params.get(), x.get(), signature.get()),
        CSPI_OK);
    // r and s are qWords 32-bit words each; for N = 256 that is 32 bytes and 8 words. They are
    // written side by side, and rsToDer wraps them as the DER form OpenSSL verifies.
    std::size_t qBytes = params->N / 8, qWords = params->N / 32;
    std::vector<uint8_t> rs(2 * qBytes);
    CSPI_BytesFromWords(signature->r, qWords, rs.data(), qBytes);
    CSPI_BytesFromWords(signature->s, qWords, rs.data() + qBytes, qBytes);
    oracle::Pkey theirs = oracle::dsaKey(*params, nullptr, *y);
    // A null digest makes OpenSSL verify the already-computed hash as it is.
    EXPECT_TRUE(oracle::verify(theirs.get(), nullptr, hash, oracle::rsToDer(rs)));
    EXPECT_EQ(ops().DSAVerify(
                  self(), hash.data(), static_cast<uint32_t>(hash.size()), params.get(), y.get(), signature.get()),
              CSPI_OK);
    // The hash is altered for one failing check and restored at once, because OpenSSL signs this
    // same hash next.
    hash[0] ^= 1;
    EXPECT_EQ(ops().DSAVerify(
                  self(), hash.data(), static_cast<uint32_t>(hash.size()), params.get(), y.get(), signature.get()),
              CSPI_E_SIGNATURE);
    hash[0] ^= 1;

    oracle::Pkey openssl = oracle::dsaGenerate(*params);
    auto otherX = std::make_unique<CSPIDSAPrivateKey>();
    auto otherY = std::make_unique<CSPIDSAPublicKey>();
    oracle::dsaToRecords(openssl.get(), *params, *otherX, *otherY);
    // derToRs pads each of r and s to qBytes so that they split cleanly into the word arrays.
    auto theirRs = oracle::derToRs(oracle::sign(openssl.get(), nullptr, hash), qBytes);
    auto theirSignature = std::make_unique<CSPIDSASignature>();
    CSPI_WordsFromBytes(theirRs.data(), qBytes, theirSignature->r, qWords);
    CSPI_WordsFromBytes(theirRs.data() + qBytes, qBytes, theirSignature->s, qWords);
    EXPECT_EQ(
        ops().DSAVerify(
            self(), hash.data(), static_cast<uint32_t>(hash.size()), params.get(), otherY.get(), theirSignature.get()),
        CSPI_OK);
    EXPECT_EQ(ops().DSACheckPrivateKey(self(), params.get(), x.get(), otherY.get()), CSPI_E_PARAMETERS);

    // Diffie-Hellman in the same group agrees both ways and with OpenSSL.
    std::vector<uint8_t> ours(params->L / 8), back(params->L / 8);
    ASSERT_EQ(ops().DHSharedSecret(self(), params.get(), x.get(), otherY.get(), ours.data()), CSPI_OK);
    ASSERT_EQ(ops().DHSharedSecret(self(), params.get(), otherX.get(), y.get(), back.data()), CSPI_OK);
    EXPECT_EQ(ours, back);
    // The oracle raises OpenSSL's public value to our private exponent mod p, which must give the
    // same bytes.
    EXPECT_EQ(oracle::modExp(otherY->y, x->x, *params), ours);
}

// Runs the test for DSA groups 0, 1 and 2.
INSTANTIATE_TEST_SUITE_P(Groups, CspiDsaTest, testing::Values(0u, 1u, 2u));

TEST_F(CspiTest, DsaParametersMustFormAPrimeOrderSubgroup)
{
    auto params = std::make_unique<CSPIDSAParameters>();
    ASSERT_EQ(pops().GetDSAStandard(parameters(), 0, params.get(), nullptr), 1);
    params->g[31] ^= 2; // g no longer of order q
    EXPECT_EQ(ops().DSACheckParameters(self(), params.get()), CSPI_E_PARAMETERS);
}

class CspiEcdsaTest : public CspiTest, public testing::WithParamInterface<uint32_t>
{};

// Runs ECDSA and ECDH on one standard curve, exporting and importing byte strings to exchange keys
// and signatures with OpenSSL's named curve of the same index.
TEST_P(CspiEcdsaTest, SignaturesAndAgreementInteroperateWithOpenssl)
{
    uint32_t index = GetParam();
    const char* name = kCurveNames[index];
    uint32_t hashBits = 0;
    CSPIECDSAParameters params{};
    ASSERT_EQ(pops().GetECDSAStandard(parameters(), index, &params, &hashBits), 1);
    ASSERT_EQ(ops().ECDSACheckParameters(self(), &params), CSPI_OK);
    // Coordinate and scalar width in bytes, rounded up: 256 bits give 32 and 521 bits give 66.
    const std::size_t n = (params.bits + 7) / 8;

    CSPIECDSAPrivateKey d{};
    CSPIECDSAPublicKey q{};
    ASSERT_EQ(ops().ECDSAGenerateKey(self(), &params, &d, &q), CSPI_OK);
    EXPECT_EQ(ops().ECDSACheckPrivateKey(self(), &params, &d, &q), CSPI_OK);
    auto hash = hashOf(hashBits, "report");
    CSPIECDSASignature signature{};
    ASSERT_EQ(ops().ECDSASign(self(), hash.data(), static_cast<uint32_t>(hash.size()), &params, &d, &signature),
              CSPI_OK);
    EXPECT_EQ(ops().ECDSAVerify(self(), hash.data(), static_cast<uint32_t>(hash.size()), &params, &q, &signature),
              CSPI_OK);

    // Ours, exported to byte strings, verified by OpenSSL on its own named curve.
    uint32_t publicLength = 2 * CSPI_EC_MAX_NUMBER_BYTES + 1, rsLength = 0;
    std::vector<uint8_t> point(publicLength), rs(2 * CSPI_EC_MAX_NUMBER_BYTES);
    ASSERT_EQ(ops().ECDSAExportKey(self(), &params, nullptr, &q, nullptr, nullptr, point.data(), &publicLength),
              CSPI_OK);
    ASSERT_EQ(publicLength, 2 * n + 1);
    point.resize(publicLength);
    // rsLength is not preset; the export sets it to 2n, for r followed by s.
    ASSERT_EQ(ops().ECDSAExportSignature(self(), &params, signature, rs.data(), &rsLength), CSPI_OK);
    ASSERT_EQ(rsLength, 2 * n);
    rs.resize(rsLength);
    oracle::Pkey theirs = oracle::ecPublic(name, point);
    EXPECT_TRUE(oracle::verify(theirs.get(), nullptr, hash, oracle::rsToDer(rs)));

    // OpenSSL's, imported from byte strings, verified by ours; its private key unpacks to the same public key.
    oracle::Pkey openssl = oracle::ecGenerate(name);
    auto theirPoint = oracle::ecPublicPoint(openssl.get());
    // The private scalar is taken at n bytes so that it matches the length given to ECDSAUnpackKey
    // and the later export.
    auto theirScalar = oracle::ecPrivateScalar(openssl.get(), n);
    auto theirRs = oracle::derToRs(oracle::sign(openssl.get(), nullptr, hash), n);
    CSPIECDSAPrivateKey otherD{};
    CSPIECDSAPublicKey otherQ{};
    ASSERT_EQ(ops().ECDSAUnpackKey(self(),
                                   &params,
                                   theirScalar.data(),
                                   static_cast<uint32_t>(n),
                                   theirPoint.data(),
                                   static_cast<uint32_t>(theirPoint.size()),
                                   &otherD,
                                   &otherQ),
              CSPI_OK);
    EXPECT_EQ(ops().ECDSACheckPrivateKey(self(), &params, &otherD, &otherQ), CSPI_OK);
    // Our private key paired with OpenSSL's public key must be reported as a mismatch.
    EXPECT_EQ(ops().ECDSACheckPrivateKey(self(), &params, &d, &otherQ), CSPI_E_PARAMETERS);
    CSPIECDSASignature theirSignature{};
    ASSERT_EQ(ops().ECDSAImportSignature(
                  self(), &params, theirRs.data(), static_cast<uint32_t>(theirRs.size()), &theirSignature),
              CSPI_OK);
    EXPECT_EQ(
        ops().ECDSAVerify(self(), hash.data(), static_cast<uint32_t>(hash.size()), &params, &otherQ, &theirSignature),
        CSPI_OK);
    hash[0] ^= 1;
    EXPECT_EQ(
        ops().ECDSAVerify(self(), hash.data(), static_cast<uint32_t>(hash.size()), &params, &otherQ, &theirSignature),
        CSPI_E_SIGNATURE);

    // Export of the imported private key gives back OpenSSL's bytes.
    uint32_t privateLength = CSPI_EC_MAX_NUMBER_BYTES;
    std::vector<uint8_t> scalar(privateLength);
    ASSERT_EQ(ops().ECDSAExportKey(self(), &params, &otherD, nullptr, scalar.data(), &privateLength, nullptr, nullptr),
              CSPI_OK);
    scalar.resize(privateLength);
    EXPECT_EQ(scalar, theirScalar);

    // ECDH both ways, and equal to OpenSSL's own agreement.
    std::vector<uint8_t> ours(n), back(n);
    ASSERT_EQ(ops().ECDHSharedSecret(self(), &params, &d, &otherQ, ours.data()), CSPI_OK);
    ASSERT_EQ(ops().ECDHSharedSecret(self(), &params, &otherD, &q, back.data()), CSPI_OK);
    EXPECT_EQ(ours, back);
    // OpenSSL's private key with our public key must give the same secret, compared as n-byte
    // strings.
    EXPECT_EQ(oracle::derive(openssl.get(), theirs.get(), false), ours);
}

// P-256 and a Brainpool curve of the same size, the odd-sized P-521, and a Brainpool curve that is not a
// multiple of 64 bits.
INSTANTIATE_TEST_SUITE_P(Curves, CspiEcdsaTest, testing::Values(4u, 5u, 10u, 6u));

TEST_F(CspiTest, EcdsaConversionsCheckSizesAndForms)
{
    // Indices 4 and 10 are prime256v1 and secp521r1 in kCurveNames.
    CSPIECDSAParameters p256 = curve(4), p521 = curve(10);
    uint32_t privateLength = 0, publicLength = 0;
    // With null output buffers the call only reports sizes: 32 and 65 for 256 bits, and for 521
    // bits (521+7)/8 = 66 and 2*66+1 = 133.
    ASSERT_EQ(ops().ECDSAExportKey(self(), &p256, nullptr, nullptr, nullptr, &privateLength, nullptr, &publicLength),
              CSPI_OK);
    EXPECT_EQ(privateLength, 32u);
    EXPECT_EQ(publicLength, 65u);
    ASSERT_EQ(ops().ECDSAExportKey(self(), &p521, nullptr, nullptr, nullptr, &privateLength, nullptr, &publicLength),
              CSPI_OK);
    EXPECT_EQ(privateLength, 66u);
    EXPECT_EQ(publicLength, 133u);

    CSPIECDSAPrivateKey d{};
    CSPIECDSAPublicKey q{};
    ASSERT_EQ(ops().ECDSAGenerateKey(self(), &p256, &d, &q), CSPI_OK);
    uint8_t bytes[133] = {};
    // One byte short of the 65 needed, so the call is refused with CSPI_E_BAD_ARGUMENT.
    publicLength = 64;
    EXPECT_EQ(ops().ECDSAExportKey(self(), &p256, nullptr, &q, nullptr, nullptr, bytes, &publicLength),
              CSPI_E_BAD_ARGUMENT);
    publicLength = 65;
    ASSERT_EQ(ops().ECDSAExportKey(self(), &p256, nullptr, &q, nullptr, nullptr, bytes, &publicLength), CSPI_OK);

    CSPIECDSAPublicKey unpacked{};
    bytes[0] = 0x02; // compressed form is not taken
    EXPECT_EQ(ops().ECDSAUnpackKey(self(), &p256, nullptr, 0, bytes, 65, nullptr, &unpacked), CSPI_E_BAD_ARGUMENT);
    bytes[0] = 0x04;
    // A length of 64 is refused even though the first byte is correct.
    EXPECT_EQ(ops().ECDSAUnpackKey(self(), &p256, nullptr, 0, bytes, 64, nullptr, &unpacked), CSPI_E_BAD_ARGUMENT);
    ASSERT_EQ(ops().ECDSAUnpackKey(self(), &p256, nullptr, 0, bytes, 65, nullptr, &unpacked), CSPI_OK);
    // The unpacked point must equal the generated public record byte for byte.
    EXPECT_EQ(std::memcmp(&unpacked, &q, sizeof q), 0);
    bytes[64] ^= 1; // off the curve
    EXPECT_EQ(ops().ECDSAUnpackKey(self(), &p256, nullptr, 0, bytes, 65, nullptr, &unpacked), CSPI_E_OUTSIDE);

    // No signature bytes: nothing to import, the record stays as it was.
    CSPIECDSASignature record;
    // Filled with 0xAB so that any write by the import would show in the first byte.
    std::memset(&record, 0xAB, sizeof record);
    EXPECT_EQ(ops().ECDSAImportSignature(self(), &p256, nullptr, 0, &record), CSPI_OK);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&record)[0], 0xAB);
    // 63 bytes is not the 64 that r and s need on this curve.
    EXPECT_EQ(ops().ECDSAImportSignature(self(), &p256, bytes, 63, &record), CSPI_E_BAD_ARGUMENT);

    // The length comes back even when the record is refused.
    CSPIECDSASignature bad{};
    bad.r.words[CSPI_EC_WORDS - 1] = 1; // a word beyond the curve's size
    uint32_t rsLength = 0;
    // The call fails, yet the needed length, 2 * 32 = 64, is still written.
    EXPECT_EQ(ops().ECDSAExportSignature(self(), &p256, bad, bytes, &rsLength), CSPI_E_OUTSIDE);
    EXPECT_EQ(rsLength, 64u);
}

TEST_F(CspiTest, EcdsaRefusesACurveThatIsNotOne)
{
    CSPIECDSAParameters params = curve(4);
    params.gy[7] ^= 1; // base point off the curve
    EXPECT_EQ(ops().ECDSACheckParameters(self(), &params), CSPI_E_PARAMETERS);
    params = curve(4);
    // A bits value that matches no curve is refused even though the points are those of a valid
    // curve.
    params.bits = 100;
    EXPECT_EQ(ops().ECDSACheckParameters(self(), &params), CSPI_E_PARAMETERS);
}
