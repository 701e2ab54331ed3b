// The issuing operations of the facade: certificates from requests, renewal and re-issue, read back with the
// facade's certificate operations and by OpenSSL.
#include "outside/fennix/Der.h"
#include "outside/fennix/X509Certificate.h"
#include "tests/support/FacadeTestSupport.h"
#include "tests/support/TestPkiBuilder.h"

#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

using pki_test::Bytes;
namespace der = fennix::der;

// One password protects every key container the fixture builds, so open() and makeKeyRequest can
// use it for all of them.
const char kPassword[] = "issuing";

// Parses the DER with OpenSSL and renders it with X509_print into a memory BIO. A certificate that
// does not parse gives an empty string, which ReissueSetsConstraintsAndQualificationAsAsked checks
// with empty().
std::string printed(const Bytes& der)
{
    const unsigned char* p = der.data();
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (x == nullptr) {
        return {};
    }
    // The BIO's buffer is not NUL-terminated, so the string is built from the returned length,
    // before the BIO is freed.
    BIO* bio = BIO_new(BIO_s_mem());
    X509_print(bio, x);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<size_t>(length));
    BIO_free(bio);
    X509_free(x);
    return text;
}

// Checks only the signature against the issuer's public key, with no chain or validity-period
// check. If either certificate fails to parse, the result is false; X509_free accepts the null
// pointers that this leaves.
bool opensslVerifies(const Bytes& der, const Bytes& issuerDer)
{
    const unsigned char* p = der.data();
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    p = issuerDer.data();
    X509* issuer = d2i_X509(nullptr, &p, static_cast<long>(issuerDer.size()));
    const bool ok = x && issuer && X509_get0_pubkey(issuer) && X509_verify(x, X509_get0_pubkey(issuer)) == 1;
    X509_free(x);
    X509_free(issuer);
    return ok;
}

// Builds a double-NUL list: each OID ends in '\0' and one more '\0' ends the list. list({}) is
// therefore a single NUL, and {"1.2"} becomes "1.2\0\0". Passing c_str() works because the
// embedded NULs stay in the buffer.
std::string list(std::initializer_list<const char*> oids)
{
    std::string out;
    for (const char* oid : oids) {
        out += oid;
        out.push_back('\0');
    }
    out.push_back('\0');
    return out;
}

// What a test asks IssueCertificate for; the defaults make a plain user certificate.
struct Ask
{
    // A null issuer is passed through as is. ReissueSetsConstraintsAndQualificationAsAsked uses
    // this to have a certificate signed with its own request's key.
    FnxCertificate* issuer = nullptr;
    FnxPrivateKey* issuerKey = nullptr;
    // Only a pointer is kept, so the request must outlive every issue() call that uses this Ask.
    const Bytes* request = nullptr;
    // AnRsaRequestGoesThroughTheAuthoritysRsaPartner expects bytes 8 to 19 of these to reappear in
    // the issued serial.
    uint8_t serial[20] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x08, 4, 0, 0, 0, 7, 0, 0, 0, 9, 0, 0, 0};
    std::string subject = "CN=Test User, O=Test, C=UA";
    // The fields follow SYSTEMTIME order, so the third value is the day of the week, not the day
    // of the month.
    SYSTEMTIME notBefore{2025, 1, 3, 1, 0, 0, 0, 0};
    SYSTEMTIME notAfter{2035, 1, 1, 1, 0, 0, 0, 0};
    // Null unless a test points them at its own SYSTEMTIME values, which must live until the call.
    const SYSTEMTIME* keyStart = nullptr;
    const SYSTEMTIME* keyEnd = nullptr;
    const char* address = nullptr;
    const char* phone = nullptr;
    const char* dns = nullptr;
    const char* email = nullptr;
    // The role. In these tests, 4 is a user, 1 an authority (the only one with isCA set), and 2
    // with subtype 1 is time stamping.
    int32_t type = 4;
    int32_t subtype = 0;
    // An empty list rather than a null pointer, because issue() always passes eku.c_str().
    std::string eku = list({});
    const char* crl = nullptr;
    const char* delta = nullptr;
    const char* ocsp = nullptr;
    const char* caIssuers = nullptr;
    const char* tsp = nullptr;
    // Passed in order as seven separate arguments, and read back in the same order by
    // GetCertificateSubjectInfo.
    const char* codes[7] = {};
    const char* uri = nullptr;
    // With 0, qualification follows the issuer: a user under the suite's CA still gets the
    // qualified policy, as the first test checks.
    int32_t qualified = 0;
    int32_t hasLimit = 0;
    int32_t amount = 0;
    const char* currency = nullptr;
    int32_t dual = 0;
    int32_t agreement = 0;
    int32_t pathLength = 0;
};

// The PKI and both key requests are built once per suite and shared. Each test reopens the CA
// certificates and key, so that TearDown can release what each test opened.
class SFennixIssuingTest : public pki_test::FacadeFixture
{
protected:
    // The base suite setup must run first. The CRL points given here end up in the CA certificate,
    // and ReissueSetsConstraintsAndQualificationAsAsked relies on that. makeKeyRequest(false, ...)
    // makes the request stored in dstu, and makeKeyRequest(true, ...) the one stored in rsa.
    static void SetUpTestSuite()
    {
        FacadeFixture::SetUpTestSuite();
        test_pki::Description d;
        d.password = kPassword;
        d.crl = "http://ca.test/full.crl";
        d.delta = "http://ca.test/delta.crl";
        d.subjects.push_back({"user", "User", test_pki::Kind::Signing, "1234567890"});
        made = new test_pki::Pki(test_pki::build(d));
        dstu = new test_pki::KeyRequest(test_pki::makeKeyRequest(false, kPassword));
        rsa = new test_pki::KeyRequest(test_pki::makeKeyRequest(true, kPassword));
    }

    // Frees the objects in reverse order of creation, before the base suite's teardown.
    static void TearDownTestSuite()
    {
        delete rsa;
        delete dstu;
        delete made;
        FacadeFixture::TearDownTestSuite();
    }

    // The CA is linked to its RSA partner before any test issues a certificate, so RSA requests
    // can be signed through that partner. The CA key goes through open(), so TearDown releases it.
    void SetUp() override
    {
        ca = certificate(made->caCertificate);
        caRsa = certificate(made->caRsaCertificate);
        ASSERT_TRUE(ca && caRsa);
        ASSERT_EQ(ca->ops->SetRSACertificate(ca, caRsa), FNX_OK);
        caKey = open(made->caKeyContainer);
        ASSERT_NE(caKey, nullptr);
    }

    // Releases each key opened through open(), then clears the list, so no key carries over into
    // the next test.
    void TearDown() override
    {
        for (FnxPrivateKey* k : keys) {
            k->ops->Release(k);
        }
        keys.clear();
        FacadeFixture::TearDown();
    }

    // Returns null for any result other than 1, and records only keys that opened, so TearDown
    // never releases a null.
    FnxPrivateKey* open(const Bytes& container)
    {
        DataBlob in{static_cast<int32_t>(container.size()), const_cast<uint8_t*>(container.data())};
        FnxPrivateKey* key = nullptr;
        if (s->ops->OpenPrivateKeyContainer(s, &in, kPassword, &key) != 1) {
            return nullptr;
        }
        keys.push_back(key);
        return key;
    }

    // By default the shared DSTU request is used. The Ask keeps only its address, so a request
    // passed in must outlive the issue.
    Ask user(const Bytes& request = dstu->request)
    {
        Ask a;
        a.issuer = ca;
        a.issuerKey = caKey;
        a.request = &request;
        return a;
    }

    // 1 and the certificate, or 0 and nothing.
    int32_t issue(const Ask& a, Bytes& out)
    {
        // Every Ask field is passed positionally, so this argument order must match
        // IssueCertificate's parameter list exactly.
        DataBlob request{static_cast<int32_t>(a.request->size()), const_cast<uint8_t*>(a.request->data())};
        DataBlob blob{0, nullptr};
        const int32_t rc = s->ops->IssueCertificate(s,
                                                    a.issuer,
                                                    a.issuerKey,
                                                    &request,
                                                    a.serial,
                                                    a.subject.c_str(),
                                                    &a.notBefore,
                                                    &a.notAfter,
                                                    a.keyStart,
                                                    a.keyEnd,
                                                    a.address,
                                                    a.phone,
                                                    a.dns,
                                                    a.email,
                                                    a.type,
                                                    a.subtype,
                                                    a.eku.c_str(),
                                                    a.crl,
                                                    a.delta,
                                                    a.ocsp,
                                                    a.caIssuers,
                                                    a.tsp,
                                                    a.codes[0],
                                                    a.codes[1],
                                                    a.codes[2],
                                                    a.codes[3],
                                                    a.codes[4],
                                                    a.codes[5],
                                                    a.codes[6],
                                                    a.uri,
                                                    a.qualified,
                                                    a.hasLimit,
                                                    a.amount,
                                                    a.currency,
                                                    a.dual,
                                                    a.agreement,
                                                    a.pathLength,
                                                    &blob);
        // On failure the facade must leave the output blob empty, and this is checked as an
        // expectation rather than assumed.
        if (rc == 1) {
            out = take(blob);
        } else {
            EXPECT_EQ(blob.data, nullptr);
        }
        return rc;
    }

    // A failure is recorded as a failed expectation, not an abort, and the Bytes it returns is
    // then empty.
    Bytes issued(const Ask& a)
    {
        Bytes out;
        EXPECT_EQ(issue(a, out), 1);
        return out;
    }

    // Asks for index 0, 1, 2 and so on until the call stops returning 1, so the vector keeps the
    // certificate's own order.
    std::vector<std::string> extendedUsages(FnxCertificate* cert)
    {
        std::vector<std::string> out;
        char oid[SFNX_OID_SIZE];
        for (int32_t i = 0; s->ops->GetCertificateExtKeyUsage(s, cert, i, oid) == 1; ++i) {
            out.emplace_back(oid);
        }
        return out;
    }

    // Walks the policies by index the same way as extendedUsages, and stops at the first match.
    bool hasPolicy(FnxCertificate* cert, const char* wanted)
    {
        char oid[SFNX_OID_SIZE];
        for (int32_t i = 0; s->ops->GetCertificatePolicy(s, cert, i, oid) == 1; ++i) {
            if (std::strcmp(oid, wanted) == 0) {
                return true;
            }
        }
        return false;
    }

    // In these tests, kind 0 is compared with the full CRL point and kind 1 with the delta. A
    // failed read gives an empty string.
    std::string crlPoint(FnxCertificate* cert, int32_t kind)
    {
        char url[SFNX_URL_SIZE] = {};
        return s->ops->GetCertificateCRLPoint(s, cert, kind, url) == 1 ? url : "";
    }

    // Raw pointers because they are created in SetUpTestSuite and deleted in TearDownTestSuite,
    // outside any single test.
    static test_pki::Pki* made;
    static test_pki::KeyRequest* dstu;
    static test_pki::KeyRequest* rsa;
    // Set anew in SetUp for each test.
    FnxCertificate* ca = nullptr;
    FnxCertificate* caRsa = nullptr;
    FnxPrivateKey* caKey = nullptr;
    std::vector<FnxPrivateKey*> keys;
};

test_pki::Pki* SFennixIssuingTest::made = nullptr;
test_pki::KeyRequest* SFennixIssuingTest::dstu = nullptr;
test_pki::KeyRequest* SFennixIssuingTest::rsa = nullptr;

// Fills every optional field, then reads each one back through the facade, looks for each
// extension's name in OpenSSL's printed text, and checks the extension order by OID.
TEST_F(SFennixIssuingTest, ACertificateCarriesEveryFieldItWasGiven)
{
    Ask a = user();
    const SYSTEMTIME keyStart{2025, 2, 6, 1, 0, 0, 0, 0}, keyEnd{2027, 2, 1, 1, 0, 0, 0, 0};
    a.keyStart = &keyStart;
    a.keyEnd = &keyEnd;
    a.address = "Kyiv, Khreshchatyk 1";
    a.phone = "+380441234567";
    a.dns = "user.test";
    a.email = "user@test.ua";
    a.eku = list({"1.2.804.2.1.1.1.3.9", "1.3.6.1.5.5.7.3.4", "1.3.6.1.5.5.7.3.1"});
    a.crl = "http://issuing.test/full.crl";
    a.delta = "http://issuing.test/delta.crl";
    a.ocsp = "http://issuing.test/ocsp";
    a.caIssuers = "http://issuing.test/ca.p7b";
    a.tsp = "http://issuing.test/tsp";
    // Kept as a local array so the values read back can be compared with it after copying.
    const char* codes[7] = {"12345678", "1234567890", "NBU1", "SPFM1", "ORG1", "UNIT1", "USER1"};
    std::copy(std::begin(codes), std::end(codes), a.codes);
    a.uri = "http://user.test/";
    a.hasLimit = 1;
    a.amount = 1000;
    a.currency = "UAH";
    const Bytes der = issued(a);
    FnxCertificate* cert = certificate(der);
    ASSERT_NE(cert, nullptr);

    EXPECT_EQ(s->ops->VerifyCertificateSignature(s, cert, ca), 1);
    // Null buffers in the call below skip the fields this test does not read.
    char subject[SFNX_NAME_TEXT_SIZE] = {}, address[SFNX_ADDRESS_SIZE] = {}, phone[SFNX_PHONE_SIZE] = {},
         dns[SFNX_DNS_SIZE] = {}, email[SFNX_EMAIL_SIZE] = {}, uri[SFNX_URL_SIZE] = {};
    char got[7][SFNX_CODE_SIZE] = {};
    ASSERT_EQ(s->ops->GetCertificateSubjectInfo(s,
                                                cert,
                                                subject,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                address,
                                                phone,
                                                dns,
                                                email,
                                                got[0],
                                                got[1],
                                                got[2],
                                                got[3],
                                                got[4],
                                                got[5],
                                                got[6],
                                                uri),
              1);
    EXPECT_NE(std::string(subject).find("CN=Test User"), std::string::npos) << subject;
    EXPECT_STREQ(address, a.address);
    EXPECT_STREQ(phone, a.phone);
    EXPECT_STREQ(dns, a.dns);
    EXPECT_STREQ(email, a.email);
    EXPECT_STREQ(uri, a.uri);
    for (int i = 0; i < 7; ++i) {
        EXPECT_STREQ(got[i], codes[i]);
    }
    SYSTEMTIME nb{}, na{}, ks{}, ke{};
    ASSERT_EQ(cert->ops->GetValidity(cert, &nb, &na), FNX_OK);
    EXPECT_EQ(nb.wYear, 2025);
    EXPECT_EQ(na.wYear, 2035);
    ASSERT_EQ(cert->ops->GetPrivateKeyUsagePeriod(cert, &ks, &ke), FNX_OK);
    EXPECT_EQ(ks.wMonth, 2);
    EXPECT_EQ(ke.wYear, 2027);
    int32_t usage = 0;
    EXPECT_EQ(s->ops->GetCertificateKeyUsage(s, cert, &usage), 1);
    // The value for a plain signing user, with dual and agreement both 0; compare the cases in
    // KeyUsagesFollowTheRoleAndTheKey.
    EXPECT_EQ(usage, 0x03);
    // A DSTU 4145 key never gets the TLS usages.
    EXPECT_EQ(extendedUsages(cert), (std::vector<std::string>{"1.2.804.2.1.1.1.3.9", "1.3.6.1.5.5.7.3.4"}));
    EXPECT_TRUE(hasPolicy(cert, "1.2.804.2.1.1.1.2.2")); // qualified, as its issuer
    int32_t compliance = 0, hasLimit = 0, limit = 0;
    char currency[SFNX_CURRENCY_SIZE] = {};
    ASSERT_EQ(s->ops->GetCertificateQCStatements(s, cert, &compliance, &hasLimit, &limit, currency), 1);
    EXPECT_EQ(compliance, 1);
    EXPECT_EQ(hasLimit, 1);
    EXPECT_EQ(limit, 1000);
    EXPECT_STREQ(currency, "UAH");
    int32_t isCA = -1, path = -1;
    ASSERT_EQ(s->ops->GetCertificateBasicConstraints(s, cert, &isCA, &path), 1);
    EXPECT_EQ(isCA, 0);
    // The crl and delta given here take the place of the CA's own points from SetUpTestSuite.
    EXPECT_EQ(crlPoint(cert, 0), a.crl);
    EXPECT_EQ(crlPoint(cert, 1), a.delta);
    char ocsp[SFNX_URL_SIZE] = {}, caIssuers[SFNX_URL_SIZE] = {}, tsp[SFNX_URL_SIZE] = {};
    ASSERT_EQ(s->ops->GetCertificateAccessPoints(s, cert, ocsp, caIssuers, tsp), 1);
    EXPECT_STREQ(ocsp, a.ocsp);
    EXPECT_STREQ(caIssuers, a.caIssuers);
    EXPECT_STREQ(tsp, a.tsp);

    // OpenSSL must parse the certificate and name each extension. When a name is missing, the
    // whole text is printed to help find out why.
    const std::string text = printed(der);
    for (const char* part : {"Subject Key Identifier",
                             "Authority Key Identifier",
                             "Private Key Usage Period",
                             "Key Usage: critical",
                             "Extended Key Usage",
                             "Certificate Policies",
                             "Basic Constraints: critical",
                             "qcStatements",
                             "Subject Alternative Name",
                             "CRL Distribution Points",
                             "Freshest CRL",
                             "Authority Information Access",
                             "Subject Information Access",
                             "Subject Directory Attributes"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
    // The extensions in the order they were set.
    const auto decoded = fennix::X509Certificate::decode(der);
    std::vector<std::string> order;
    for (const auto& e : decoded.extensions()) {
        order.push_back(e.oid);
    }
    EXPECT_EQ(order,
              (std::vector<std::string>{"2.5.29.14",
                                        "2.5.29.35",
                                        "2.5.29.16",
                                        "2.5.29.37",
                                        "2.5.29.15",
                                        "2.5.29.32",
                                        "2.5.29.19",
                                        "1.3.6.1.5.5.7.1.3",
                                        "2.5.29.17",
                                        "2.5.29.31",
                                        "2.5.29.46",
                                        "1.3.6.1.5.5.7.1.1",
                                        "1.3.6.1.5.5.7.1.11",
                                        "2.5.29.9"}));
}

// Each case changes only the role and the key flags on the default user request. The expected key
// usage and extended usages follow from these, and only type 1 comes out as a CA.
TEST_F(SFennixIssuingTest, KeyUsagesFollowTheRoleAndTheKey)
{
    struct Case
    {
        const char* what;
        int32_t type, subtype, dual, agreement;
        std::string eku;
        int32_t usage;
        std::vector<std::string> ekus;
    };

    const Case cases[] = {
        {"an agreement key gets no extended usage, not even the stamp's",
         4,
         0,
         0,
         1,
         list({"1.2.804.2.1.1.1.3.9", "1.3.6.1.5.5.7.3.4"}),
         0x10,
         {}},
        {"dual use", 4, 0, 1, 0, list({}), 0x13, {}},
        {"time stamping adds its usage", 2, 1, 0, 0, list({"1.3.6.1.5.5.7.3.8"}), 0x03, {"1.3.6.1.5.5.7.3.8"}},
        {"a certification authority", 1, 0, 0, 0, list({}), 0x60, {}},
    };
    // SCOPED_TRACE tags any failure in the loop with the case's description.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ask a = user();
        a.type = c.type;
        a.subtype = c.subtype;
        a.dual = c.dual;
        a.agreement = c.agreement;
        a.eku = c.eku;
        FnxCertificate* cert = certificate(issued(a));
        ASSERT_NE(cert, nullptr);
        int32_t usage = 0;
        EXPECT_EQ(s->ops->GetCertificateKeyUsage(s, cert, &usage), 1);
        EXPECT_EQ(usage, c.usage);
        EXPECT_EQ(extendedUsages(cert), c.ekus);
        int32_t isCA = -1, path = -1;
        EXPECT_EQ(s->ops->GetCertificateBasicConstraints(s, cert, &isCA, &path), 1);
        // isCA must be 1 for type 1 and 0 for every other role.
        EXPECT_EQ(isCA, c.type == 1 ? 1 : 0);
    }
}

// The RSA request must be signed with the RSA partner rather than the DSTU CA, and both the facade
// and OpenSSL must accept the signature.
TEST_F(SFennixIssuingTest, AnRsaRequestGoesThroughTheAuthoritysRsaPartner)
{
    Ask a = user(rsa->request);
    a.eku = list({"1.3.6.1.5.5.7.3.2", "1.3.6.1.5.5.7.3.4"});
    const Bytes der = issued(a);
    FnxCertificate* cert = certificate(der);
    ASSERT_NE(cert, nullptr);
    EXPECT_EQ(s->ops->VerifyCertificateSignature(s, cert, caRsa), 1);
    EXPECT_TRUE(opensslVerifies(der, made->caRsaCertificate));
    // An RSA key takes every usage asked for.
    EXPECT_EQ(extendedUsages(cert), (std::vector<std::string>{"1.3.6.1.5.5.7.3.2", "1.3.6.1.5.5.7.3.4"}));

    // The issued serial must start with the first eight bytes of the partner's key id, and end
    // with the last twelve bytes of the serial asked for.
    uint8_t serial[20] = {}, partnerId[32] = {};
    ASSERT_EQ(cert->ops->GetSerial(cert, serial), FNX_OK);
    FnxKeyId* id = nullptr;
    ASSERT_EQ(caRsa->ops->GetKeyIdObject(caRsa, &id), FNX_OK);
    ASSERT_EQ(id->ops->GetValue(id, partnerId), FNX_OK);
    id->ops->Release(id);
    // The top bit is cleared before comparing, matching a serial whose first byte is below 0x80,
    // which keeps it a positive DER INTEGER.
    partnerId[0] &= 0x7F;
    EXPECT_EQ(0, std::memcmp(serial, partnerId, 8));
    EXPECT_EQ(0, std::memcmp(serial + 8, a.serial + 8, 12));
}

// Expects two refusals: first with a user certificate as issuer, then with a request that is not a
// certification request.
TEST_F(SFennixIssuingTest, AnIssuerWithoutCertificateSigningIssuesNothing)
{
    Ask a = user();
    a.issuer = certificate(made->subject("user").certificate);
    Bytes out;
    EXPECT_EQ(issue(a, out), 0);
    a = user();
    a.request = nullptr;
    const Bytes junk = {0x30, 0x03, 0x02, 0x01, 0x00};
    a.request = &junk;
    EXPECT_EQ(issue(a, out), 0);
}

TEST_F(SFennixIssuingTest, CrlPointsComeFromTheIssuerWhenNoneAreGiven)
{
    // A subordinate authority with its own points, then a user under it with none.
    test_pki::KeyRequest sub = test_pki::makeKeyRequest(false, kPassword);
    // sub outlives both issue calls, as it must, because each Ask holds only a pointer to its
    // request.
    Ask a = user(sub.request);
    // Type 1 makes the certificate an authority, so it can issue the user certificate below.
    a.type = 1;
    a.crl = "http://sub.test/full.crl";
    a.delta = "http://sub.test/delta.crl";
    FnxCertificate* subCa = certificate(issued(a));
    ASSERT_NE(subCa, nullptr);
    Ask b = user();
    b.issuer = subCa;
    // Opened through open(), so TearDown releases the subordinate's key too.
    b.issuerKey = open(sub.keyContainer);
    FnxCertificate* cert = certificate(issued(b));
    ASSERT_NE(cert, nullptr);
    EXPECT_EQ(s->ops->VerifyCertificateSignature(s, cert, subCa), 1);
    // The user asked for no points, so the subordinate's own points are used, not the root's
    // points from SetUpTestSuite.
    EXPECT_EQ(crlPoint(cert, 0), "http://sub.test/full.crl");
    EXPECT_EQ(crlPoint(cert, 1), "http://sub.test/delta.crl");
}

// A request for the DSTU 4145 key of a test identity, with extensions of its own.
Bytes requestWith(const pki_test::DstuIdentity& id, const std::vector<fennix::Extension>& extensions, bool broken)
{
    const auto params = fennix::DstuParameters::decode(pki_test::TestPki::curveParameters(), true);
    // The public key is the first (degree + 7) / 8 bytes of the identity's key, so a field degree
    // of 257 would give 33 octets. It is wrapped in an OCTET STRING inside the BIT STRING.
    const size_t octets = static_cast<size_t>((params.fieldDegree() + 7) / 8);
    const Bytes key = der::octetString(fennix::ByteView(id.publicKey.data(), octets));
    // The SubjectPublicKeyInfo takes fennix::oids::kDstu4145Le as the algorithm, with the test
    // curve's parameters as its parameters.
    const Bytes spki =
        der::sequence({der::sequence({der::oid(fennix::oids::kDstu4145Le), pki_test::TestPki::curveParameters()}),
                       der::bitString(key)});
    const Bytes subject =
        der::sequence({der::set({der::sequence({der::oid("2.5.4.3"), der::utf8String(u"Requester")})})});
    // The extensions travel in the PKCS #9 extension-request attribute, as a set holding the
    // encoded extension list.
    const Bytes attribute =
        der::sequence({der::oid("1.2.840.113549.1.9.14"), der::set({fennix::encodeExtensions(extensions)})});
    // The signed part consists of version 0, the subject, the key and the attribute under a
    // constructed [0] tag.
    const Bytes info = der::sequence({der::integer(0), subject, spki, der::encode(der::Context, true, 0, attribute)});
    Bytes signature = pki_test::signTbs(info, params, id.privateKey);
    // Flipping the last signature bit keeps the structure valid but makes the signature wrong, so
    // only the signature check can refuse the request.
    if (broken) {
        signature.back() ^= 0x01;
    }
    // The signature algorithm repeats the same OID, with no parameters.
    return der::sequence({info, der::sequence({der::oid(fennix::oids::kDstu4145Le)}), der::bitString(signature)});
}

TEST_F(SFennixIssuingTest, IssuingFromTheRequestChecksItAndKeepsItsExtensions)
{
    const pki_test::DstuIdentity requester = pki->make("Requester", 0x03);
    // Builds an AccessDescription: the method OID followed by a primitive [6] tag, the
    // uniformResourceIdentifier choice of GeneralName.
    auto uri = [](const char* method, const std::string& url) {
        return der::sequence({der::oid(method), der::encode(der::Context, false, 6, Bytes(url.begin(), url.end()))});
    };
    // Three extensions: an unknown one that must survive, a Subject Information Access with an old
    // TSP point and a repository, and a critical key usage that the role's own usage should
    // replace.
    const std::vector<fennix::Extension> extensions = {
        {"1.2.3.4.5", false, der::octetString(Bytes{1, 2, 3})},
        {"1.3.6.1.5.5.7.1.11",
         false,
         der::sequence(
             {uri("1.3.6.1.5.5.7.48.3", "http://old.test/tsp"), uri("1.3.6.1.5.5.7.48.5", "http://repo.test/")})},
        {"2.5.29.15", true, der::bitString(Bytes{0x80}, 7)}};
    // IssueCertificateEx takes the subject from the request itself, not from a subject string.
    // Between calls, only the request and tsp change.
    auto issueEx = [&](const Bytes& request, const char* tsp, Bytes& out) {
        DataBlob in{static_cast<int32_t>(request.size()), const_cast<uint8_t*>(request.data())};
        const uint8_t serial[20] = {1, 2, 3, 4, 5, 6, 7, 8, 4};
        const SYSTEMTIME nb{2025, 1, 3, 1, 0, 0, 0, 0}, na{2030, 1, 2, 1, 0, 0, 0, 0};
        const std::string eku = list({"1.3.6.1.5.5.7.3.4"});
        DataBlob blob{0, nullptr};
        const int32_t rc = s->ops->IssueCertificateEx(s,
                                                      ca,
                                                      caKey,
                                                      &in,
                                                      serial,
                                                      &nb,
                                                      &na,
                                                      nullptr,
                                                      nullptr,
                                                      4,
                                                      0,
                                                      eku.c_str(),
                                                      nullptr,
                                                      nullptr,
                                                      nullptr,
                                                      nullptr,
                                                      tsp,
                                                      0,
                                                      0,
                                                      0,
                                                      nullptr,
                                                      0,
                                                      0,
                                                      0,
                                                      &blob);
        if (rc == 1) {
            out = take(blob);
        }
        return rc;
    };
    Bytes der;
    // The broken request must be refused first. der stays untouched, because out is assigned only
    // when the call returns 1.
    EXPECT_EQ(issueEx(requestWith(requester, extensions, true), "http://new.test/tsp", der), 0);
    ASSERT_EQ(issueEx(requestWith(requester, extensions, false), "http://new.test/tsp", der), 1);
    FnxCertificate* cert = certificate(der);
    ASSERT_NE(cert, nullptr);
    EXPECT_EQ(s->ops->VerifyCertificateSignature(s, cert, ca), 1);
    const auto decoded = fennix::X509Certificate::decode(der);
    EXPECT_NE(decoded.subject().text().find(u"Requester"), std::u16string::npos);
    const fennix::Extension* own = decoded.findExtension("1.2.3.4.5");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->value, extensions[0].value);
    // With kind 1, the repository from the request is kept, while the TSP entry is replaced by the
    // tsp argument. The old URL must be gone from the whole printed certificate.
    EXPECT_EQ(decoded.accessPoint(1, "1.3.6.1.5.5.7.48.5"), u"http://repo.test/");
    EXPECT_EQ(decoded.accessPoint(1, "1.3.6.1.5.5.7.48.3"), u"http://new.test/tsp");
    EXPECT_EQ(printed(der).find("old.test"), std::string::npos);
    // The usage the role asks for is set over the request's.
    EXPECT_EQ(decoded.keyUsage(), 0x03);
    // Only the usage asked for in the issue call remains.
    EXPECT_EQ(extendedUsages(cert), (std::vector<std::string>{"1.3.6.1.5.5.7.3.4"}));
}

// Renews the certificate with a new key request. With keep = 1 the old end dates must stay; with
// keep = 0 the old period lengths must stay, ten years of validity and one year of key use. In
// both cases the new periods start in the current year.
TEST_F(SFennixIssuingTest, RenewalKeepsTheEndsOrTheLengthsOfBothPeriods)
{
    Ask a = user();
    const SYSTEMTIME keyStart{2025, 1, 3, 1, 0, 0, 0, 0}, keyEnd{2026, 1, 4, 1, 0, 0, 0, 0};
    a.keyStart = &keyStart;
    a.keyEnd = &keyEnd;
    a.eku = list({"1.3.6.1.5.5.7.3.4"});
    a.codes[0] = "12345678";
    const Bytes oldDer = issued(a);
    FnxCertificate* old = certificate(oldDer);
    ASSERT_NE(old, nullptr);
    const test_pki::KeyRequest next = test_pki::makeKeyRequest(false, kPassword);
    DataBlob request{static_cast<int32_t>(next.request.size()), const_cast<uint8_t*>(next.request.data())};
    // Both renewals start from the same old certificate and the same new request.
    for (int32_t keep : {1, 0}) {
        SCOPED_TRACE(keep);
        DataBlob blob{0, nullptr};
        ASSERT_EQ(s->ops->RenewCertificate(s, ca, caKey, &request, old, 3, 0x01, keep, &blob), 1);
        const Bytes der = take(blob);
        FnxCertificate* cert = certificate(der);
        ASSERT_NE(cert, nullptr);
        EXPECT_EQ(s->ops->VerifyCertificateSignature(s, cert, ca), 1);
        const auto renewed = fennix::X509Certificate::decode(der);
        SYSTEMTIME nb{}, na{}, ks{}, ke{};
        ASSERT_EQ(cert->ops->GetValidity(cert, &nb, &na), FNX_OK);
        ASSERT_EQ(cert->ops->GetPrivateKeyUsagePeriod(cert, &ks, &ke), FNX_OK);
        // The start years are compared with the current year in UTC, taken from gmtime_r.
        const std::time_t t = std::time(nullptr);
        std::tm tm{};
        gmtime_r(&t, &tm);
        EXPECT_EQ(nb.wYear, tm.tm_year + 1900);
        EXPECT_EQ(ks.wYear, tm.tm_year + 1900);
        if (keep) {
            EXPECT_EQ(na.wYear, 2035);
            EXPECT_EQ(ke.wYear, 2026);
            EXPECT_EQ(ke.wMonth, 1);
        } else {
            // Only years are compared, so the ten-year validity shows as a difference of 10 and
            // the key period as 1.
            EXPECT_EQ(na.wYear - nb.wYear, 10);
            EXPECT_EQ(ke.wYear - ks.wYear, 1);
        }
        EXPECT_EQ(extendedUsages(cert), (std::vector<std::string>{"1.3.6.1.5.5.7.3.4"}));
        char code[SFNX_CODE_SIZE] = {};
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
        // The code and the encoded subject must carry over unchanged from the old certificate.
        EXPECT_STREQ(code, "12345678");
        EXPECT_EQ(renewed.subject().encoded(), fennix::X509Certificate::decode(oldDer).subject().encoded());
    }
}

TEST_F(SFennixIssuingTest, ReissueSetsConstraintsAndQualificationAsAsked)
{
    // An authority that is not qualified, so that qualification comes only from the caller.
    test_pki::KeyRequest plain = test_pki::makeKeyRequest(false, kPassword);
    Ask a = user(plain.request);
    // With no issuer certificate, plainCa is signed with the key from plain's own container, the
    // key the first two cases reissue with.
    a.issuer = nullptr;
    a.issuerKey = open(plain.keyContainer);
    a.type = 1;
    const Bytes plainCaDer = issued(a);
    FnxCertificate* plainCa = certificate(plainCaDer);
    ASSERT_NE(plainCa, nullptr);
    // A user certificate from the qualified CA; every case reissues it.
    const Bytes original = issued(user());

    struct Case
    {
        FnxCertificate* issuer;
        FnxPrivateKey* key;
        int32_t qualified, makeCA;
        bool expectQualified;
    };

    // Under plainCa, qualification comes only from the qualified flag. Under ca it comes from the
    // issuer even with the flag at 0. makeCA sets the basic constraint directly.
    const Case cases[] = {
        {plainCa, a.issuerKey, 0, 0, false}, {plainCa, a.issuerKey, 1, 1, true}, {ca, caKey, 0, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.qualified << c.makeCA << c.expectQualified);
        DataBlob in{static_cast<int32_t>(original.size()), const_cast<uint8_t*>(original.data())};
        const SYSTEMTIME nb{2026, 3, 0, 1, 0, 0, 0, 0}, na{2028, 3, 0, 1, 0, 0, 0, 0};
        const uint8_t serial[20] = {9, 9, 9};
        DataBlob blob{0, nullptr};
        ASSERT_EQ(s->ops->ReissueCertificate(
                      s, &in, c.key, c.issuer, &nb, &na, serial, c.qualified, nullptr, nullptr, c.makeCA, &blob),
                  1);
        const Bytes der = take(blob);
        FnxCertificate* cert = certificate(der);
        ASSERT_NE(cert, nullptr);
        EXPECT_EQ(s->ops->VerifyCertificateSignature(s, cert, c.issuer), 1);
        uint8_t got[20] = {};
        ASSERT_EQ(cert->ops->GetSerial(cert, got), FNX_OK);
        EXPECT_EQ(0, std::memcmp(got, serial, 20));
        SYSTEMTIME gotNb{}, gotNa{};
        ASSERT_EQ(cert->ops->GetValidity(cert, &gotNb, &gotNa), FNX_OK);
        EXPECT_EQ(gotNb.wYear, 2026);
        EXPECT_EQ(gotNa.wYear, 2028);
        EXPECT_EQ(hasPolicy(cert, "1.2.804.2.1.1.1.2.2"), c.expectQualified);
        int32_t compliance = 0;
        EXPECT_EQ(s->ops->GetCertificateQCStatements(s, cert, &compliance, nullptr, nullptr, nullptr) == 1
                      && compliance == 1,
                  c.expectQualified);
        int32_t isCA = -1, path = -1;
        ASSERT_EQ(s->ops->GetCertificateBasicConstraints(s, cert, &isCA, &path), 1);
        EXPECT_EQ(isCA, c.makeCA);
        // The issuer's points, as none were given.
        EXPECT_EQ(crlPoint(cert, 0), crlPoint(c.issuer, 0));
        EXPECT_FALSE(printed(der).empty());
    }
    // Reissuing under a user certificate, with null dates and serial, must be refused with 0.
    FnxCertificate* user = certificate(made->subject("user").certificate);
    DataBlob in{static_cast<int32_t>(original.size()), const_cast<uint8_t*>(original.data())};
    DataBlob blob{0, nullptr};
    EXPECT_EQ(s->ops->ReissueCertificate(s, &in, caKey, user, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, &blob),
              0);
}

TEST_F(SFennixIssuingTest, ARequestRecordGivesItsSubjectAndCodesByBlockVersion)
{
    // A registration block of the third version with every field this test reads.
    std::vector<uint8_t> block(2194, 0);
    auto put = [&](size_t offset, const std::string& text) {
        std::memcpy(block.data() + offset, text.data(), text.size());
    };
    // The registration number takes the block's first four bytes. The other fields sit at fixed
    // offsets, and the version word at 1830 marks the 2194-byte block as version 3.
    const int32_t registration = 4321;
    std::memcpy(block.data(), &registration, 4);
    put(4, "Record User");
    put(69, "Kyiv");
    put(327, "Record Org");
    put(522, "Record street 1");
    put(758, "record@test.ua");
    put(1144, "12345678");
    put(1155, "1234567890");
    const uint32_t version = 3;
    std::memcpy(block.data() + 1830, &version, 4);
    put(1834, "ORG7");
    put(1867, "UNIT7");
    put(1900, "USER7");
    put(1937, "http://record.test/");
    const SYSTEMTIME nb{2025, 1, 3, 1, 0, 0, 0, 0}, na{2027, 1, 5, 1, 0, 0, 0, 0};
    const SYSTEMTIME ks{2025, 1, 3, 1, 0, 0, 0, 0}, ke{2026, 1, 4, 1, 0, 0, 0, 0};
    // Passed as data and full size, both NUL terminators included.
    const std::string eku = list({"1.3.6.1.5.5.7.3.4"});
    const DataBlob signing{static_cast<int32_t>(dstu->request.size()), const_cast<uint8_t*>(dstu->request.data())};
    const DataBlob rsaRequest{static_cast<int32_t>(rsa->request.size()), const_cast<uint8_t*>(rsa->request.data())};
    DataBlob recordBlob{0, nullptr};
    ASSERT_EQ(s->ops->MakeRequestRecord(s,
                                        block.data(),
                                        &nb,
                                        &na,
                                        &ks,
                                        &ke,
                                        eku.data(),
                                        static_cast<int32_t>(eku.size()),
                                        4,
                                        0,
                                        "http://record.test/full.crl",
                                        nullptr,
                                        "http://record.test/rsa.crl",
                                        nullptr,
                                        "http://record.test/ocsp",
                                        nullptr,
                                        &signing,
                                        nullptr,
                                        &rsaRequest,
                                        0,
                                        0,
                                        nullptr,
                                        &recordBlob),
              1);
    Bytes record = take(recordBlob);

    // n selects a request from the record: 0 is the signing request and 1 the RSA request, while 2
    // is refused below. The 5 comes back as serial part 3, and the default points fill in what the
    // record lacks.
    auto issueFrom = [&](const Bytes& r, int32_t n, Bytes& out) {
        DataBlob in{static_cast<int32_t>(r.size()), const_cast<uint8_t*>(r.data())};
        DataBlob blob{0, nullptr};
        const int32_t rc = s->ops->IssueCertificateFromRecord(s,
                                                              ca,
                                                              caKey,
                                                              &in,
                                                              n,
                                                              5,
                                                              "http://default.test/full.crl",
                                                              "http://default.test/delta.crl",
                                                              nullptr,
                                                              nullptr,
                                                              "http://default.test/tsp",
                                                              &blob);
        if (rc == 1) {
            out = take(blob);
        }
        return rc;
    };

    // The buffers are zero-initialised, so a field that is not written compares equal to "".
    struct Codes
    {
        char edrpou[SFNX_CODE_SIZE] = {}, org[SFNX_CODE_SIZE] = {}, unit[SFNX_CODE_SIZE] = {},
             user[SFNX_CODE_SIZE] = {};
        char uri[SFNX_URL_SIZE] = {}, subject[SFNX_NAME_TEXT_SIZE] = {}, email[SFNX_EMAIL_SIZE] = {};
    };

    // Null arguments skip the fields this test does not check.
    auto read = [&](FnxCertificate* cert, Codes& c) {
        return s->ops->GetCertificateSubjectInfo(s,
                                                 cert,
                                                 c.subject,
                                                 nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 c.email,
                                                 c.edrpou,
                                                 nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 c.org,
                                                 c.unit,
                                                 c.user,
                                                 c.uri);
    };

    Bytes der;
    ASSERT_EQ(issueFrom(record, 0, der), 1);
    FnxCertificate* cert = certificate(der);
    ASSERT_NE(cert, nullptr);
    EXPECT_EQ(s->ops->VerifyCertificateSignature(s, cert, ca), 1);
    Codes c;
    ASSERT_EQ(read(cert, c), 1);
    EXPECT_NE(std::string(c.subject).find("Record User"), std::string::npos) << c.subject;
    // The registration number from the block must also appear in the subject text.
    EXPECT_NE(std::string(c.subject).find("4321"), std::string::npos) << c.subject;
    EXPECT_STREQ(c.email, "record@test.ua");
    EXPECT_STREQ(c.edrpou, "12345678");
    EXPECT_STREQ(c.org, "ORG7");
    EXPECT_STREQ(c.unit, "UNIT7");
    EXPECT_STREQ(c.user, "USER7");
    EXPECT_STREQ(c.uri, "http://record.test/");
    int32_t usage = 0;
    EXPECT_EQ(s->ops->GetCertificateKeyUsage(s, cert, &usage), 1);
    EXPECT_EQ(usage, 0x13); // the signing key serves key agreement too: the record has no agreement request
    EXPECT_EQ(extendedUsages(cert), (std::vector<std::string>{"1.3.6.1.5.5.7.3.4"}));
    // The record's full CRL point takes precedence. The delta point and the TSP come from the
    // defaults passed to IssueCertificateFromRecord, while the OCSP point comes from the record.
    EXPECT_EQ(crlPoint(cert, 0), "http://record.test/full.crl");
    EXPECT_EQ(crlPoint(cert, 1), "http://default.test/delta.crl");
    char ocsp[SFNX_URL_SIZE] = {}, caIssuers[SFNX_URL_SIZE] = {}, tsp[SFNX_URL_SIZE] = {};
    ASSERT_EQ(s->ops->GetCertificateAccessPoints(s, cert, ocsp, caIssuers, tsp), 1);
    EXPECT_STREQ(ocsp, "http://record.test/ocsp");
    EXPECT_STREQ(tsp, "http://default.test/tsp");
    uint8_t serial[20] = {};
    ASSERT_EQ(cert->ops->GetSerial(cert, serial), FNX_OK);
    // Part 1 must be 4, part 2 the registration number written at the start of the block, and part
    // 3 the 5 passed to IssueCertificateFromRecord.
    EXPECT_EQ(s->ops->GetSerialPart1(s, serial), 4);
    EXPECT_EQ(s->ops->GetSerialPart2(s, serial), registration);
    EXPECT_EQ(s->ops->GetSerialPart3(s, serial), 5);

    // The RSA request goes through the authority's RSA partner.
    ASSERT_EQ(issueFrom(record, 1, der), 1);
    // The RSA certificate verifies against caRsa and takes the record's RSA CRL point, not the
    // full one.
    FnxCertificate* rsaCert = certificate(der);
    ASSERT_NE(rsaCert, nullptr);
    EXPECT_EQ(s->ops->VerifyCertificateSignature(s, rsaCert, caRsa), 1);
    EXPECT_EQ(crlPoint(rsaCert, 0), "http://record.test/rsa.crl");
    // Index 2 has no request in this record and is refused.
    EXPECT_EQ(issueFrom(record, 2, der), 0);

    // A block of the first version (1830 bytes) carries no organisation, unit and user codes, nor a URI.
    const uint32_t shorter = 1830;
    // Writes 1830 over the four bytes at offset 12 of the record. The expectations below rely on
    // this field being the block's length, from which the version is judged.
    std::memcpy(record.data() + 12, &shorter, 4);
    ASSERT_EQ(issueFrom(record, 0, der), 1);
    FnxCertificate* old = certificate(der);
    ASSERT_NE(old, nullptr);
    Codes v1;
    ASSERT_EQ(read(old, v1), 1);
    EXPECT_STREQ(v1.edrpou, "12345678");
    EXPECT_STREQ(v1.org, "");
    EXPECT_STREQ(v1.unit, "");
    EXPECT_STREQ(v1.user, "");
    EXPECT_STREQ(v1.uri, "");
}

} // namespace
