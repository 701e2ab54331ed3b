// DSTU 4145 signatures of real certificates, checked through the national adapter.
#include "TestCertificates.h"
#include "outside/fennix/Der.h"
#include "outside/fennix/DstuCurves.h"
#include "outside/fennix/DstuParameters.h"
#include "outside/fennix/Library.h"
#include "provider/core/algorithms/Csp.h"
#include "provider/formats/SFennix.h"

#include "platform/Library.h"

#include <gtest/gtest.h>

#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <cstring>

using namespace formats_test;

namespace {

// Each test starts the CSP and registers it with the library singleton, which certificate
// verification then uses. TearDown clears the registration so that no later test sees this
// fixture's object.
class DstuSignatures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(csp.Initialize(), CSP_OK);
        fennix::Library::instance().setCsp(csp.object());
    }

    void TearDown() override { fennix::Library::instance().setCsp(nullptr); }

    // csp is a fixture member, so it outlives its registration with the library.
    nostrel::CSP csp{platform::programFolder()};
};

} // namespace

TEST_F(DstuSignatures, SelfSignedTestCertificateVerifies)
{
    const Bytes der = readFile(fixture("test-ca-self-signed.cer"));
    CertificateHolder c(der);
    // A null issuer means the certificate is checked against its own key.
    EXPECT_EQ(c.get()->ops->VerifySignature(c.get(), nullptr), FNX_OK);

    // One changed byte of the signed part (a letter of the locality) breaks it.
    Bytes tampered = der;
    const std::string marker = "Wakanda";
    // The search finds the first occurrence, and only that byte is changed.
    auto at = std::search(tampered.begin(), tampered.end(), marker.begin(), marker.end());
    ASSERT_NE(at, tampered.end());
    *at = 'V';
    CertificateHolder bad(tampered);
    EXPECT_EQ(bad.get()->ops->VerifySignature(bad.get(), nullptr), FNX_E_SIGNATURE);
}

TEST_F(DstuSignatures, BundleCertificatesVerifyWithTheirIssuer)
{
    const auto certs = bundleCertificates(readFile(fixture("test-ca-bundle.p7b")));
    ASSERT_FALSE(certs.empty());
    // Every certificate of the bundle verifies with some certificate of the bundle.
    for (const Bytes& der : certs) {
        CertificateHolder c(der);
        bool verified = false;
        for (const Bytes& issuerDer : certs) {
            CertificateHolder issuer(issuerDer);
            // Once a match is found, later issuers are not tried, though each one is still
            // decoded.
            verified = verified || c.get()->ops->VerifySignature(c.get(), issuer.get()) == FNX_OK;
        }
        EXPECT_TRUE(verified);
    }
}

namespace {

namespace der = fennix::der;

// A self-signed DSTU 4145 certificate built with the model's encoders and signed through the adapter
// (test only): curve 6 (m = 257) of the standard, little-endian form, default substitution table.
Bytes buildDstuCertificate(CSPObject* csp, Bytes* publicKeyOut = nullptr)
{
    // The helper returns a value, so EXPECT is used here instead of ASSERT.
    const fennix::DstuCurve* curve = fennix::findDstuCurve("1.2.804.2.1.1.1.1.3.1.1.2.6");
    EXPECT_NE(curve, nullptr);
    std::array<uint8_t, 100> curveBlock{};
    std::array<uint8_t, 156> params{};
    std::memcpy(curveBlock.data(), curve->curve, 100);
    std::memcpy(params.data(), curve->params, 156);
    std::array<uint8_t, 76> privateKey{}, publicKey{};
    // Key generation fills 76-byte private and public buffers.
    EXPECT_EQ(csp->ops->DSTU4145GenerateKey(csp, curveBlock.data(), params.data(), privateKey.data(), publicKey.data()),
              CSP_OK);
    // 257 bits round up to (257 + 7) / 8 = 264 / 8 = 33 bytes.
    const size_t fieldBytes = (257 + 7) / 8;
    // Only the first 33 bytes of the public buffer form the encoded point.
    const Bytes point(publicKey.begin(), publicKey.begin() + fieldBytes);
    if (publicKeyOut) {
        *publicKeyOut = point;
    }
    const Bytes algorithm = der::sequence({der::oid("1.2.804.2.1.1.1.1.3.1.1")});
    const Bytes keyAlgorithm =
        der::sequence({der::oid("1.2.804.2.1.1.1.1.3.1.1"), der::sequence({der::oid(curve->oid)})});
    // The point is an OCTET STRING wrapped inside the BIT STRING.
    const Bytes spki = der::sequence({keyAlgorithm, der::bitString(der::octetString(point))});
    // Each attribute gets its own one-element SET, giving one attribute per relative name.
    const auto attribute = [](const char* oid, const Bytes& value) {
        return der::set({der::sequence({der::oid(oid), value})});
    };
    const Bytes name = der::sequence({attribute("2.5.4.10", der::utf8String(u"Тестовий ЦСК")),
                                      attribute("2.5.4.3", der::utf8String(u"Тестовий ЦСК, корінь")),
                                      attribute("2.5.4.5", der::printableString("UA-00000000")),
                                      attribute("2.5.4.6", der::printableString("UA"))});
    // The same 32 bytes serve as both subject and authority key identifier, as they should for a
    // self-signed certificate.
    const Bytes keyId(32, 0x5A);
    // OpenSSL reads this usage byte back below as digital signature, certificate signing and CRL
    // signing.
    const uint8_t usage[] = {0x86};
    const auto extension = [](const char* oid, const Bytes& value) {
        return der::sequence({der::oid(oid), der::boolean(true), der::octetString(value)});
    };
    // The extensions go inside explicit tag [3], and each one is marked critical.
    const Bytes extensions = der::explicitTag(
        3,
        der::sequence({extension("2.5.29.19", der::sequence({der::boolean(true)})),
                       extension("2.5.29.15", der::bitString(usage, 1)),
                       extension("2.5.29.14", der::octetString(keyId)),
                       extension("2.5.29.35", der::sequence({der::encode(der::Context, false, 0, keyId)}))}));
    const uint8_t serial[] = {0x11, 0x22, 0x33};
    // Explicit [0] version 2 marks a v3 certificate.
    const Bytes tbs = der::sequence(
        {der::explicitTag(0, der::integer(2)),
         der::unsignedInteger(serial),
         algorithm,
         name,
         der::sequence({der::x509Time({2024, 1, 1, 0, 0, 0, 0}), der::x509Time({2049, 12, 31, 23, 59, 59, 0})}),
         name,
         spki,
         extensions});
    uint8_t hash[32];
    // The hash covers exactly the TBS bytes that are signed, using the default substitution table.
    EXPECT_EQ(csp->ops->GOST34311Hash(
                  csp, tbs.data(), static_cast<uint32_t>(tbs.size()), fennix::defaultSbox().data(), nullptr, hash),
              CSP_OK);
    std::array<uint8_t, 152> signature{};
    EXPECT_EQ(csp->ops->DSTU4145Sign(csp, hash, curveBlock.data(), params.data(), privateKey.data(), signature.data()),
              CSP_OK);
    // The signer writes two 76-byte halves. The first 32 bytes of each are joined into the 64-byte
    // value that is encoded.
    Bytes rs(64);
    std::memcpy(rs.data(), signature.data(), 32);
    std::memcpy(rs.data() + 32, signature.data() + 76, 32);
    return der::sequence({tbs, algorithm, der::bitString(der::octetString(rs))});
}

} // namespace

TEST_F(DstuSignatures, CertificatesBuiltHereVerifyAndOpensslReadsThem)
{
    // A fixed seed and key make key generation and signing repeatable.
    const auto seed = std::vector<uint8_t>(8, 3);
    const auto key = std::vector<uint8_t>(32, 9);
    ASSERT_EQ(csp.object()->ops->SeedRandom(csp.object(), nullptr, seed.data(), key.data()), CSP_OK);
    Bytes point;
    const Bytes built = buildDstuCertificate(csp.object(), &point);

    CertificateHolder c(built);
    EXPECT_EQ(c.get()->ops->VerifySignature(c.get(), nullptr), FNX_OK);
    uint8_t ours[76];
    int32_t bits = 0;
    ASSERT_EQ(c.get()->ops->GetDSTUPublicKey(c.get(), ours, &bits, nullptr), FNX_OK);
    // The key read back equals the 33 bytes the generator produced.
    EXPECT_EQ(Bytes(ours, ours + point.size()), point);

    // Through the facade: a self-signed CA certificate with certificate-signing usage.
    FnxInterface* model = fennix::Library::instance().interface();
    nostrel::SFennix facade(csp.object(), nullptr, model);
    SFennixObject* s = &facade;
    // The facade reports 1 or 0 rather than FNX codes.
    EXPECT_EQ(s->ops->VerifySelfSignedCertificate(s, c.get()), 1);
    int32_t type = 0, subtype = -1;
    ASSERT_EQ(s->ops->GetCertificateSubjectType(s, c.get(), &type, &subtype), 1);
    EXPECT_EQ(type, 1);

    Bytes tampered = built;
    const std::string marker = "UA-00000000";
    auto at = std::search(tampered.begin(), tampered.end(), marker.begin(), marker.end());
    ASSERT_NE(at, tampered.end());
    // Changes one character of the serial-number attribute, so the signed bytes differ and the
    // signature must fail.
    at[3] = '1';
    CertificateHolder bad(tampered);
    EXPECT_EQ(bad.get()->ops->VerifySignature(bad.get(), nullptr), FNX_E_SIGNATURE);
    EXPECT_EQ(s->ops->VerifySelfSignedCertificate(s, bad.get()), 0);

    // OpenSSL (test oracle) reads the encoding and finds the same fields.
    const unsigned char* p = built.data();
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(built.size()));
    ASSERT_NE(x, nullptr);
    // d2i_X509 moves p forward; reaching the end shows that the encoding has no trailing bytes.
    EXPECT_EQ(p, built.data() + built.size());
    // The serial bytes 11 22 33 read back as the integer 0x112233.
    EXPECT_EQ(ASN1_INTEGER_get(X509_get0_serialNumber(x)), 0x112233);
    char cn[128] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(x), NID_commonName, cn, sizeof cn);
    EXPECT_STREQ(cn, "Тестовий ЦСК, корінь");
    EXPECT_EQ(X509_check_ca(x), 1);
    EXPECT_EQ(X509_get_key_usage(x), static_cast<uint32_t>(KU_DIGITAL_SIGNATURE | KU_KEY_CERT_SIGN | KU_CRL_SIGN));
    char algorithm[64] = {};
    OBJ_obj2txt(algorithm, sizeof algorithm, X509_get0_tbs_sigalg(x)->algorithm, 1);
    EXPECT_STREQ(algorithm, "1.2.804.2.1.1.1.1.3.1.1");
    X509_free(x);
}

TEST_F(DstuSignatures, KeyIdentifierIsTheHashOfTheEncodedKey)
{
    CertificateHolder c(readFile(fixture("tax-authority-gateway-2016.cer")));
    uint8_t key[76];
    int32_t bits = 0;
    ASSERT_EQ(c.get()->ops->GetDSTUPublicKey(c.get(), key, &bits, nullptr), FNX_OK);
    FnxInterface* model = fennix::Library::instance().interface();
    uint8_t id[32];
    // The identifier is made from the first (bits + 7) / 8 = 33 bytes of the key.
    ASSERT_EQ(model->ops->MakeDSTUKeyIdentifier(model, key, (bits + 7) / 8, nullptr, id), FNX_OK);
    FnxKeyId* ski = nullptr;
    ASSERT_EQ(c.get()->ops->GetKeyIdObject(c.get(), &ski), FNX_OK);
    uint8_t carried[32];
    ski->ops->GetValue(ski, carried);
    ski->ops->Release(ski);
    EXPECT_EQ(std::memcmp(id, carried, 32), 0);
    // 77 bytes is more than the 76-byte key buffer.
    EXPECT_EQ(model->ops->MakeDSTUKeyIdentifier(model, key, 77, nullptr, id), FNX_E_ARGUMENT);
}

// The issuer-name hash of OCSP is taken over the name as certificates of the national PKI encode it.
TEST_F(DstuSignatures, NameHashMatchesTheEncodedIssuer)
{
    CertificateHolder c(readFile(fixture("tax-authority-gateway-2016.cer")));
    uint16_t issuer[FNX_NAME_TEXT_UNITS];
    int32_t length = FNX_NAME_TEXT_UNITS;
    ASSERT_EQ(c.get()->ops->GetIssuer(c.get(), issuer, &length), FNX_OK);
    FnxInterface* model = fennix::Library::instance().interface();
    uint8_t ours[32];
    // This hash is computed from the issuer's text form alone.
    ASSERT_EQ(model->ops->HashNameDSTU(model, issuer, ours), FNX_OK);
    DataBlob encoded{0, nullptr};
    // The certificate's own issuer encoding is hashed directly for comparison, then freed through
    // the model.
    ASSERT_EQ(c.get()->ops->GetIssuerEncoded(c.get(), &encoded), FNX_OK);
    uint8_t expected[32];
    ASSERT_EQ(csp.object()->ops->GOST34311Hash(csp.object(),
                                               encoded.data,
                                               static_cast<uint32_t>(encoded.length),
                                               fennix::defaultSbox().data(),
                                               nullptr,
                                               expected),
              CSP_OK);
    model->ops->FreeBuffer(model, &encoded);
    // Equal hashes show that rebuilding the name from text gives the same bytes the certificate
    // carries.
    EXPECT_EQ(std::memcmp(ours, expected, 32), 0);
}
