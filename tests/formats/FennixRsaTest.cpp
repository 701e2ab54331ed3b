// RSA certificates: made by the openssl tool and decoded by the model; made with the model's encoders and
// decoded by OpenSSL; signatures checked through the international adapter.
#include "TestAdapters.h"
#include "TestCertificates.h"
#include "outside/fennix/Der.h"
#include "outside/fennix/Library.h"
#include "outside/fennix/Objects.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>

using namespace formats_test;
namespace der = fennix::der;

namespace {

// Makes one CA and one leaf signed by it for the whole suite and installs the OpenSSL-backed
// adapter before each test; the leaf's subject and extensions are chosen to produce the exact
// values the field test expects.
class RsaCertificates : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ca_ = new MadeCertificate(makeRsaCertificate("rsa-ca",
                                                     "/CN=Test CA/O=Tests",
                                                     {"basicConstraints=critical,CA:TRUE,pathlen:1",
                                                      "keyUsage=critical,keyCertSign,cRLSign",
                                                      "subjectKeyIdentifier=hash"}));
        // Made after ca_ because ca_ is passed as its signer; its key usages, its two extended key
        // usages and its serialNumber attribute are all read back below.
        leaf_ = new MadeCertificate(makeRsaCertificate(
            "rsa-leaf",
            "/CN=Тестовий користувач/O=Організація/serialNumber=1234567890/C=UA",
            {"keyUsage=digitalSignature,nonRepudiation,keyAgreement",
             "extendedKeyUsage=1.3.6.1.5.5.7.3.9,1.3.6.1.5.5.7.3.8",
             "subjectAltName=email:first@example.org,email:second@example.org,DNS:host.example.org",
             "crlDistributionPoints=URI:http://crl.example.org/full.crl,URI:http://crl.example.org/second.crl",
             "authorityInfoAccess=OCSP;URI:http://ocsp.example.org/,caIssuers;URI:http://ca.example.org/ca.cer",
             "certificatePolicies=1.2.804.2.1.1.1.2.2"},
            ca_));
    }

    // Clearing the adapter keeps it from reaching suites that run later in the same process.
    static void TearDownTestSuite()
    {
        delete ca_;
        delete leaf_;
        fennix::Library::instance().setCspi(nullptr);
    }

    // Reinstalled for each test because one test clears it midway.
    void SetUp() override { fennix::Library::instance().setCspi(opensslCspi()); }

    static MadeCertificate* ca_;
    static MadeCertificate* leaf_;
};

MadeCertificate* RsaCertificates::ca_ = nullptr;
MadeCertificate* RsaCertificates::leaf_ = nullptr;

} // namespace

TEST_F(RsaCertificates, FieldsOfAnOpensslCertificate)
{
    CertificateHolder leaf(leaf_->der);
    FnxCertificate* c = leaf.get();
    uint8_t serial[20];
    // The serial comes back right-aligned in 20 bytes: this leaf's five-byte serial puts 01 at
    // byte 15 and 05 at byte 19, so bytes 0 to 14 are zero.
    ASSERT_EQ(c->ops->GetSerial(c, serial), FNX_OK);
    EXPECT_EQ(std::count(serial, serial + 15, 0), 15);
    EXPECT_EQ(serial[15], 0x01);
    EXPECT_EQ(serial[19], 0x05);
    uint16_t text[FNX_NAME_TEXT_UNITS];
    int32_t length = FNX_NAME_TEXT_UNITS;
    ASSERT_EQ(c->ops->GetSubject(c, text, &length), FNX_OK);
    // Attributes come out in the order they are encoded, joined by a comma and a space, with
    // serialNumber written as SERIALNUMBER.
    EXPECT_EQ(utf8(wide(text)), "CN=Тестовий користувач, O=Організація, SERIALNUMBER=1234567890, C=UA");
    int32_t type = 0, usage = 0, count = 0;
    ASSERT_EQ(c->ops->GetPublicKeyType(c, &type), FNX_OK);
    EXPECT_EQ(type, FNX_KEY_RSA);
    ASSERT_EQ(c->ops->GetKeyUsage(c, &usage), FNX_OK);
    // Each X.509 key usage bit n becomes 1 << n: digitalSignature 0x01, nonRepudiation 0x02,
    // keyAgreement 0x10, which together give 0x13.
    EXPECT_EQ(usage, 0x13);
    ASSERT_EQ(c->ops->GetExtKeyUsageCount(c, &count), FNX_OK);
    EXPECT_EQ(count, 2);
    uint8_t key[1200];
    int32_t bits = 0;
    // The buffer starts with the 2048-bit modulus, least significant byte first, so its top byte
    // sits at index 255.
    ASSERT_EQ(c->ops->GetRSAPublicKey(c, key, &bits), FNX_OK);
    EXPECT_EQ(bits, 2048);
    EXPECT_EQ(key[600], 0x01); // exponent 65537, least significant byte first
    EXPECT_EQ(key[601], 0x00);
    EXPECT_EQ(key[602], 0x01);
    EXPECT_NE(key[255] & 0x80, 0); // the modulus's top bit
}

TEST_F(RsaCertificates, SignatureVerifiesAndTamperingIsCaught)
{
    CertificateHolder ca(ca_->der);
    CertificateHolder leaf(leaf_->der);
    // A null issuer checks against the certificate's own key, which holds for the self-signed CA;
    // the leaf checked against its own key fails with FNX_E_SIGNATURE.
    EXPECT_EQ(leaf.get()->ops->VerifySignature(leaf.get(), ca.get()), FNX_OK);
    EXPECT_EQ(ca.get()->ops->VerifySignature(ca.get(), nullptr), FNX_OK);
    EXPECT_EQ(leaf.get()->ops->VerifySignature(leaf.get(), leaf.get()), FNX_E_SIGNATURE);

    // A changed byte inside the signed part (a letter of the subject name) breaks the signature.
    Bytes tampered = leaf_->der;
    const std::string marker = "1234567890";
    // The first occurrence is the serialNumber value in the leaf's subject, inside the signed
    // part, so the certificate still decodes while its signature no longer matches.
    auto at = std::search(tampered.begin(), tampered.end(), marker.begin(), marker.end());
    ASSERT_NE(at, tampered.end());
    *at = '9';
    CertificateHolder bad(tampered);
    EXPECT_EQ(bad.get()->ops->VerifySignature(bad.get(), ca.get()), FNX_E_SIGNATURE);

    fennix::Library::instance().setCspi(nullptr);
    // Without an adapter no check can run, and the result says so instead of reporting a bad
    // signature; SetUp installs it again for the next test.
    EXPECT_EQ(leaf.get()->ops->VerifySignature(leaf.get(), ca.get()), FNX_E_NO_ADAPTER);
}

TEST_F(RsaCertificates, Sha1SignatureVerifies)
{
    // Self-signed, since no issuer is given, with SHA-1 as the digest; it is checked against its
    // own key.
    const MadeCertificate old = makeRsaCertificate("rsa-sha1", "/CN=Old", {"keyUsage=keyCertSign"}, nullptr, "sha1");
    CertificateHolder c(old.der);
    EXPECT_EQ(c.get()->ops->VerifySignature(c.get(), nullptr), FNX_OK);
}

namespace {

// A certificate built with the model's own encoders and signed with OpenSSL (test only).
Bytes buildCertificate(EVP_PKEY* key)
{
    // i2d_PUBKEY allocates the SubjectPublicKeyInfo encoding, which is copied out before that
    // buffer is freed.
    unsigned char* spki = nullptr;
    const int spkiLength = i2d_PUBKEY(key, &spki);
    const Bytes publicKeyInfo(spki, spki + spkiLength);
    OPENSSL_free(spki);

    // sha256WithRSAEncryption with NULL parameters; the same bytes go into the to-be-signed part
    // and the outer certificate, and the two must match.
    const Bytes sha256Rsa = der::sequence({der::oid("1.2.840.113549.1.1.11"), der::null()});
    const auto attribute = [](const char* oid, const Bytes& value) {
        return der::set({der::sequence({der::oid(oid), value})});
    };
    // Country, organization and common name, in that order; the comma inside the common name is
    // what the model escapes when it renders the subject.
    const Bytes name = der::sequence({attribute("2.5.4.6", der::printableString("UA")),
                                      attribute("2.5.4.10", der::utf8String(u"Організація")),
                                      attribute("2.5.4.3", der::utf8String(u"Київ, тест"))});
    // 2024 encodes as UTCTime and 2050 as GeneralizedTime, the year X.509 switches forms, which
    // the check of notAfter's type confirms.
    const Bytes validity =
        der::sequence({der::x509Time({2024, 3, 31, 1, 0, 0, 0}), der::x509Time({2050, 1, 1, 0, 0, 0, 0})});
    // A positive 0x9ABCDE; in the model's 20-byte serial record its magnitude fills bytes 17 to
    // 19.
    const uint8_t serial[] = {0x00, 0x9A, 0xBC, 0xDE};
    const uint8_t keyUsageBits[] = {0x86}; // digitalSignature, certSign, cRLSign
    // DER leaves out a FALSE critical flag because FALSE is the default, so the flag is written
    // only for critical extensions.
    const auto extension = [](const char* oid, bool critical, const Bytes& value) {
        return critical ? der::sequence({der::oid(oid), der::boolean(true), der::octetString(value)})
                        : der::sequence({der::oid(oid), der::octetString(value)});
    };
    const std::string email = "user@example.org";
    const Bytes san = der::sequence({der::encode(
        der::Context, false, 1, fennix::ByteView(reinterpret_cast<const uint8_t*>(email.data()), email.size()))});
    // Extensions sit under [3] EXPLICIT: basic constraints as a CA with path length 2, a critical
    // key usage and a non-critical alternative name.
    const Bytes extensions = der::explicitTag(
        3,
        der::sequence({extension("2.5.29.19", true, der::sequence({der::boolean(true), der::integer(2)})),
                       extension("2.5.29.15", true, der::bitString(keyUsageBits, 1)),
                       extension("2.5.29.17", false, san)}));
    // Version [0] EXPLICIT 2 marks v3; issuer and subject are the same name, so the certificate
    // verifies against the key that signs it.
    const Bytes tbs = der::sequence({der::explicitTag(0, der::integer(2)),
                                     der::unsignedInteger(serial),
                                     sha256Rsa,
                                     name,
                                     validity,
                                     name,
                                     publicKeyInfo,
                                     extensions});
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    size_t sigLength = 0;
    EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key);
    // The first call, with no buffer, gives the largest signature length; the second one signs,
    // and the resize keeps the length it actually wrote.
    EVP_DigestSign(ctx, nullptr, &sigLength, tbs.data(), tbs.size());
    Bytes signature(sigLength);
    EVP_DigestSign(ctx, signature.data(), &sigLength, tbs.data(), tbs.size());
    EVP_MD_CTX_free(ctx);
    signature.resize(sigLength);
    return der::sequence({tbs, sha256Rsa, der::bitString(signature)});
}

} // namespace

TEST_F(RsaCertificates, OpensslReadsWhatTheEncodersMake)
{
    FILE* f = std::fopen(ca_->key.c_str(), "r");
    ASSERT_NE(f, nullptr);
    EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    ASSERT_NE(key, nullptr);
    const Bytes built = buildCertificate(key);

    const unsigned char* p = built.data();
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(built.size()));
    ASSERT_NE(x, nullptr);
    // d2i_X509 advances p past what it parsed, so this shows that no bytes trail the certificate.
    EXPECT_EQ(p, built.data() + built.size());
    EXPECT_EQ(X509_verify(x, key), 1);
    char cn[128] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(x), NID_commonName, cn, sizeof cn);
    EXPECT_STREQ(cn, "Київ, тест");
    EXPECT_EQ(ASN1_INTEGER_get(X509_get0_serialNumber(x)), 0x9ABCDE);
    EXPECT_EQ(X509_get_key_usage(x), static_cast<uint32_t>(KU_DIGITAL_SIGNATURE | KU_KEY_CERT_SIGN | KU_CRL_SIGN));
    EXPECT_EQ(X509_get_pathlen(x), 2);
    // Compared with the current time, -1 means notBefore already lies in the past.
    EXPECT_EQ(X509_cmp_time(X509_get0_notBefore(x), nullptr), -1);
    ASN1_TIME* expected = ASN1_TIME_set_string_X509(nullptr, "20500101000000Z") ? nullptr : nullptr;
    (void)expected;
    const ASN1_TIME* notAfter = X509_get0_notAfter(x);
    EXPECT_EQ(notAfter->type, V_ASN1_GENERALIZEDTIME);

    // And the model reads the same values back and verifies the signature.
    CertificateHolder ours(built);
    uint8_t serial[20];
    ASSERT_EQ(ours.get()->ops->GetSerial(ours.get(), serial), FNX_OK);
    EXPECT_EQ(serial[17], 0x9A);
    int32_t usage = 0;
    ASSERT_EQ(ours.get()->ops->GetKeyUsage(ours.get(), &usage), FNX_OK);
    // 0x86 in the bit string (digitalSignature, keyCertSign, cRLSign) maps by 1 << n to 0x01 |
    // 0x20 | 0x40 = 0x61.
    EXPECT_EQ(usage, 0x61);
    EXPECT_EQ(ours.get()->ops->VerifySignature(ours.get(), nullptr), FNX_OK);
    uint16_t text[FNX_NAME_TEXT_UNITS];
    int32_t length = FNX_NAME_TEXT_UNITS;
    ASSERT_EQ(ours.get()->ops->GetSubject(ours.get(), text, &length), FNX_OK);
    // Here too the order follows the encoding, with C first, and the comma inside the common name
    // is escaped with a backslash.
    EXPECT_EQ(utf8(wide(text)), "C=UA, O=Організація, CN=Київ\\, тест");
    X509_free(x);
    EVP_PKEY_free(key);
}

TEST_F(RsaCertificates, KeyIdentifierAndNameHashMatchOpenssl)
{
    CertificateHolder ca(ca_->der);
    FnxCertificate* c = ca.get();
    FnxInterface* model = fennix::Library::instance().interface();
    uint8_t key[1200];
    ASSERT_EQ(c->ops->GetRSAPublicKey(c, key, nullptr), FNX_OK);
    uint8_t id[20];
    // The identifier computed from the model's key layout must equal the one the openssl tool
    // wrote for subjectKeyIdentifier=hash; 20 bytes are compared.
    ASSERT_EQ(model->ops->MakeRSAKeyIdentifier(model, key, id), FNX_OK);
    FnxKeyId* ski = nullptr;
    ASSERT_EQ(c->ops->GetKeyIdObject(c, &ski), FNX_OK);
    uint8_t carried[32];
    ski->ops->GetValue(ski, carried);
    ski->ops->Release(ski);
    EXPECT_EQ(std::memcmp(id, carried, 20), 0);

    // The name hash is taken over the name as the certificate encodes it.
    uint16_t subject[FNX_NAME_TEXT_UNITS];
    int32_t length = FNX_NAME_TEXT_UNITS;
    ASSERT_EQ(c->ops->GetSubject(c, subject, &length), FNX_OK);
    uint8_t ours[32];
    // With 256 the result must equal SHA-256 over OpenSSL's DER encoding of the same subject name.
    ASSERT_EQ(model->ops->HashName(model, subject, 256, ours), FNX_OK);
    const unsigned char* p = ca_->der.data();
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(ca_->der.size()));
    ASSERT_NE(x, nullptr);
    unsigned char* encoded = nullptr;
    const int size = i2d_X509_NAME(X509_get_subject_name(x), &encoded);
    unsigned char expected[32];
    unsigned int hashLength = 0;
    EVP_Digest(encoded, static_cast<size_t>(size), expected, &hashLength, EVP_sha256(), nullptr);
    EXPECT_EQ(std::memcmp(ours, expected, 32), 0);
    OPENSSL_free(encoded);
    X509_free(x);
    // A hash size of 100 is refused with FNX_E_ARGUMENT.
    EXPECT_EQ(model->ops->HashName(model, subject, 100, ours), FNX_E_ARGUMENT);
}
