// The test PKI made by our own issuing code: every certificate verifies up to the authority, the list
// verifies, every key container opens and matches its certificates, and OpenSSL reads all of it.
#include "tests/support/TestPkiBuilder.h"

#include "tests/support/FacadeTestSupport.h"

#include "platform/Text.h"

#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using pki_test::Bytes;

// Every test in the suite shares this description. It has one authority with its password and
// addresses, one subject of each kind given as id, name and code, and sydorenko revoked, so the
// list has exactly one entry.
constexpr const char* kDescription = R"(# a PKI with every kind of subject
ca = Тестовий ЦСК
password = secret-1
days = 30
crl = http://ca.test/crl/full.crl
delta = http://ca.test/crl/delta.crl
ocsp = http://ca.test/ocsp
tsp = http://ca.test/tsp
signing = ivanenko | Іваненко Іван Іванович | 1234567890
agreement = petrenko | Петренко Петро | 2345678901
dual = sydorenko | Сидоренко Олена | 3456789012
rsa = kovalenko | Коваленко Марія | 4567890123
stamp = stamp | Печатка ТОВ "Тест" | 12345678
gateway = gateway | Шлюз ТОВ "Тест" | 87654321
revoked = sydorenko
)";

// The PKI is built once for the suite, after the base fixture's suite setup. It is freed before
// the base's teardown, and each test reads it through made.
class TestPkiBuilderTest : public pki_test::FacadeFixture
{
protected:
    static void SetUpTestSuite()
    {
        FacadeFixture::SetUpTestSuite();
        made = new test_pki::Pki(test_pki::build(test_pki::Description::parse(kDescription)));
    }

    static void TearDownTestSuite()
    {
        delete made;
        made = nullptr;
        FacadeFixture::TearDownTestSuite();
    }

    // Any result other than 1 returns null, so a wrong password shows as nullptr. A non-null key
    // belongs to the caller, who must Release it.
    FnxPrivateKey* open(const Bytes& container, const std::string& password)
    {
        DataBlob in{static_cast<int32_t>(container.size()), const_cast<uint8_t*>(container.data())};
        FnxPrivateKey* key = nullptr;
        if (s->ops->OpenPrivateKeyContainer(s, &in, password.c_str(), &key) != 1) {
            return nullptr;
        }
        return key;
    }

    // Asks for extended usages by index from 0 until the call stops returning 1, so a certificate
    // with none gives an empty vector.
    std::vector<std::string> extendedUsages(FnxCertificate* cert)
    {
        std::vector<std::string> out;
        char oid[SFNX_OID_SIZE];
        for (int32_t i = 0; s->ops->GetCertificateExtKeyUsage(s, cert, i, oid) == 1; ++i) {
            out.emplace_back(oid);
        }
        return out;
    }

    static test_pki::Pki* made;
};

test_pki::Pki* TestPkiBuilderTest::made = nullptr;

// OpenSSL reads the certificate and prints all of it.
std::string printed(const Bytes& der)
{
    // Returns an empty string when the DER does not parse. Otherwise it returns X509_print's text,
    // taken from a memory BIO, and frees the BIO and the certificate before returning.
    const unsigned char* p = der.data();
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (x == nullptr) {
        return {};
    }
    BIO* bio = BIO_new(BIO_s_mem());
    X509_print(bio, x);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<size_t>(length));
    BIO_free(bio);
    X509_free(x);
    return text;
}

bool opensslVerifies(const Bytes& der, const Bytes& issuerDer)
{
    // Both certificates are parsed, and either may fail and be null. X509_free accepts null, so
    // both are freed on every path. X509_get0_pubkey takes no reference of its own, so the key is
    // not freed separately.
    const unsigned char* p = der.data();
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    p = issuerDer.data();
    X509* issuer = d2i_X509(nullptr, &p, static_cast<long>(issuerDer.size()));
    bool ok = false;
    if (x && issuer) {
        EVP_PKEY* key = X509_get0_pubkey(issuer);
        ok = key != nullptr && X509_verify(x, key) == 1;
    }
    X509_free(x);
    X509_free(issuer);
    return ok;
}

// Both the authority certificate and its RSA partner must verify themselves. The authority's
// container key must match the RSA certificate, and it must match the main certificate once
// SetRSACertificate has linked the two.
TEST_F(TestPkiBuilderTest, TheAuthorityIsQualifiedSelfSignedAndLinkedToItsRsaPartner)
{
    FnxCertificate* ca = certificate(made->caCertificate);
    FnxCertificate* rsa = certificate(made->caRsaCertificate);
    ASSERT_TRUE(ca && rsa);
    EXPECT_EQ(s->ops->VerifySelfSignedCertificate(s, ca), 1);
    EXPECT_EQ(s->ops->VerifySelfSignedCertificate(s, rsa), 1);
    int32_t type = 0, subtype = -1;
    EXPECT_EQ(s->ops->GetCertificateSubjectType(s, ca, &type, &subtype), 1);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(s->ops->CertificateHasKeyUsage(s, 0x60, ca), 1);
    int32_t compliance = 0;
    EXPECT_EQ(s->ops->GetCertificateQCStatements(s, ca, &compliance, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(compliance, 1);
    int32_t keyType = 0;
    EXPECT_EQ(s->ops->GetPublicKeyType(s, rsa, &keyType), 1);
    EXPECT_EQ(keyType, FNX_KEY_RSA);
    // OpenSSL is asked only about the RSA certificate, checked against itself.
    EXPECT_TRUE(opensslVerifies(made->caRsaCertificate, made->caRsaCertificate));

    // The authority's container opens with the description's password; the key is released at the
    // end.
    FnxPrivateKey* key = open(made->caKeyContainer, "secret-1");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(s->ops->CertificateMatchesKey(s, rsa, key), 1);
    ASSERT_EQ(ca->ops->SetRSACertificate(ca, rsa), FNX_OK);
    EXPECT_EQ(s->ops->CertificateMatchesKey(s, ca, key), 1);
    key->ops->Release(key);
}

// For each subject, the test checks its signature against the issuer its key type selects. It then
// checks its key usage, its stamp usage and its code against the table, and that OpenSSL prints it
// with key usage and the full list's address. It verifies and links any agreement certificate, and
// checks that the container opens with the right password only.
TEST_F(TestPkiBuilderTest, EverySubjectVerifiesOpensAndCarriesItsRole)
{
    FnxCertificate* ca = certificate(made->caCertificate);
    FnxCertificate* caRsa = certificate(made->caRsaCertificate);

    struct Expected
    {
        const char* id;
        int32_t usage;
        int32_t agreementUsage; // 0: no agreement certificate
        bool stampUsage;
        const char* code;
    };

    // Rows with agreementUsage 0 must have no agreement certificate. Only the stamp and gateway
    // rows expect the extended usage checked below. The codes must match the description's third
    // field.
    const Expected table[] = {{"ivanenko", 0x03, 0, false, "1234567890"},
                              {"petrenko", 0x03, 0x10, false, "2345678901"},
                              {"sydorenko", 0x13, 0, false, "3456789012"},
                              {"kovalenko", 0x13, 0, false, "4567890123"},
                              {"stamp", 0x03, 0x10, true, "12345678"},
                              {"gateway", 0x03, 0x10, true, "87654321"}};
    for (const Expected& e : table) {
        SCOPED_TRACE(e.id);
        const test_pki::Subject& subject = made->subject(e.id);
        FnxCertificate* cert = certificate(subject.certificate);
        ASSERT_NE(cert, nullptr);
        int32_t keyType = 0;
        ASSERT_EQ(s->ops->GetPublicKeyType(s, cert, &keyType), 1);
        // RSA-keyed subjects are verified against the authority's RSA certificate and all others
        // against the main one.
        FnxCertificate* issuer = keyType == FNX_KEY_RSA ? caRsa : ca;
        EXPECT_EQ(s->ops->VerifyCertificateSignature(s, cert, issuer), 1);
        int32_t usage = 0;
        EXPECT_EQ(s->ops->GetCertificateKeyUsage(s, cert, &usage), 1);
        EXPECT_EQ(usage, e.usage);
        const auto usages = extendedUsages(cert);
        EXPECT_EQ(std::find(usages.begin(), usages.end(), "1.2.804.2.1.1.1.3.9") != usages.end(), e.stampUsage);
        char code[SFNX_CODE_SIZE] = {};
        // Only the code is asked for, and every other output pointer is null.
        EXPECT_EQ(s->ops->GetCertificateSubjectInfo(s,
                                                    cert,
                                                    nullptr,
                                                    nullptr,
                                                    nullptr,
                                                    nullptr,
                                                    nullptr,
                                                    nullptr,
                                                    nullptr,
                                                    nullptr,
                                                    code,
                                                    nullptr,
                                                    nullptr,
                                                    nullptr,
                                                    nullptr,
                                                    nullptr,
                                                    nullptr,
                                                    nullptr),
                  1);
        EXPECT_STREQ(code, e.code);
        const std::string text = printed(subject.certificate);
        EXPECT_NE(text.find("X509v3 Key Usage"), std::string::npos);
        EXPECT_NE(text.find("ca.test/crl/full.crl"), std::string::npos);
        // OpenSSL verifies only RSA subjects, whose issuer is the RSA certificate that OpenSSL
        // already accepted above.
        if (keyType == FNX_KEY_RSA) {
            EXPECT_TRUE(opensslVerifies(subject.certificate, made->caRsaCertificate));
        }

        if (e.agreementUsage != 0) {
            FnxCertificate* agreement = certificate(subject.agreementCertificate);
            ASSERT_NE(agreement, nullptr);
            // Agreement certificates are verified against the main authority certificate, whatever
            // the subject's own key type.
            EXPECT_EQ(s->ops->VerifyCertificateSignature(s, agreement, ca), 1);
            EXPECT_EQ(s->ops->GetCertificateKeyUsage(s, agreement, &usage), 1);
            EXPECT_EQ(usage, e.agreementUsage);
            EXPECT_TRUE(extendedUsages(agreement).empty());
            // The agreement certificate is linked to the signing one before the key is matched
            // against the signing certificate.
            ASSERT_EQ(cert->ops->SetKeyAgreementCertificate(cert, agreement), FNX_OK);
        } else {
            EXPECT_TRUE(subject.agreementCertificate.empty());
        }
        FnxPrivateKey* key = open(subject.keyContainer, "secret-1");
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(s->ops->CertificateMatchesKey(s, cert, key), 1);
        key->ops->Release(key);
        // A wrong password gives no key, so there is nothing to release.
        EXPECT_EQ(open(subject.keyContainer, "wrong"), nullptr);
    }
}

// The list must verify against the authority and hold exactly one entry, found by the revoked
// subject's serial number.
TEST_F(TestPkiBuilderTest, TheListVerifiesAndNamesTheRevokedSubject)
{
    FnxCertificate* ca = certificate(made->caCertificate);
    DataBlob in{static_cast<int32_t>(made->crl.size()), made->crl.data()};
    FnxCRL* crl = nullptr;
    ASSERT_EQ(s->ops->DecodeCRL(s, &in, &crl), 1);
    EXPECT_EQ(s->ops->VerifyCRLSignature(s, crl, ca), 1);
    int32_t count = 0;
    EXPECT_EQ(crl->ops->GetEntryCount(crl, &count), FNX_OK);
    EXPECT_EQ(count, 1);
    // A 20-byte buffer, zeroed, that GetSerial fills for FindEntry.
    uint8_t serial[20] = {};
    FnxCertificate* revoked = certificate(made->subject("sydorenko").certificate);
    ASSERT_EQ(revoked->ops->GetSerial(revoked, serial), FNX_OK);
    EXPECT_EQ(crl->ops->FindEntry(crl, serial, nullptr, nullptr, nullptr, nullptr), FNX_OK);
    crl->ops->Release(crl);
}

// Each text must be rejected with a runtime_error whose message contains the fragment. Examples
// are a line number for a malformed setting (two fields instead of three, an id with "../", a days
// value that is not a number), or the kind of mistake for an unknown key, an id used twice, a
// revoked id never described or a line that is not key = value.
TEST(TestPkiDescriptionTest, MistakesNameTheirLine)
{
    const std::pair<const char*, const char*> cases[] = {{"signing = a | A", "line 1"},
                                                         {"ca = X\nstamp = ../x | Name | 1", "line 2"},
                                                         {"days = many", "line 1"},
                                                         {"unknown = a | b | c", "unknown setting"},
                                                         {"dual = a | A | 1\nrsa = a | B | 2", "repeated id"},
                                                         {"revoked = nobody", "not described"},
                                                         {"just text", "key = value"}};
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        try {
            test_pki::Description::parse(text);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
        }
    }
}

// Runs the built program through the shell on a description in its own folder. It checks the files
// the program writes and that a signing-only subject gets no agreement file. It also checks that a
// description that cannot be read exits nonzero.
TEST(TestPkiProgramTest, WritesTheFolderItsDescriptionAsksFor)
{
    namespace fs = std::filesystem;
    // The process id in the folder name keeps concurrent runs apart; the folder is emptied first
    // in case an earlier run left it behind.
    const fs::path dir = fs::temp_directory_path() / ("make_test_pki_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    {
        std::ofstream d(dir / "pki.txt");
        d << "ca = Program CA\nsigning = user | User | 1234567890\n";
    }
    const std::string command =
        std::string(MAKE_TEST_PKI) + " '" + (dir / "pki.txt").string() + "' '" + (dir / "out").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (const char* file :
         {"ca/ca.cer", "ca/ca-rsa.cer", "ca/ca.crl", "ca/Key-6.dat", "user/user.cer", "user/Key-6.dat"}) {
        EXPECT_TRUE(fs::is_regular_file(dir / "out" / file)) << file;
    }
    EXPECT_FALSE(fs::exists(dir / "out" / "user" / "user-agreement.cer"));
    // The program returns 1 when it cannot read the description, so std::system reports nonzero.
    EXPECT_NE(std::system((std::string(MAKE_TEST_PKI) + " /nonexistent/pki.txt '" + dir.string() + "/x'").c_str()), 0);
    fs::remove_all(dir);
}

} // namespace
