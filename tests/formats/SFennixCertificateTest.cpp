// Certificate fields and signature checks through the facade.
#include "SFennixTestSupport.h"
#include "outside/fennix/Der.h"

#include <cstring>

using namespace formats_test;

namespace {

// Shares a CA with path length 3 and a leaf signed by it, both made once per suite; the facade
// calls below answer 1 on success and 0 on failure.
class SFennixCertificates : public FacadeTest
{
protected:
    static void SetUpTestSuite()
    {
        ca_ = new MadeCertificate(makeRsaCertificate("facade-ca",
                                                     "/CN=Facade CA",
                                                     {"basicConstraints=critical,CA:TRUE,pathlen:3",
                                                      "keyUsage=critical,keyCertSign,cRLSign",
                                                      "subjectKeyIdentifier=hash",
                                                      "authorityKeyIdentifier=keyid:always"}));
        // Signed by ca_, so ca_ must be made first; its two e-mail addresses and two distribution
        // points drive the last-of-a-kind and second-point checks.
        leaf_ = new MadeCertificate(makeRsaCertificate(
            "facade-leaf",
            "/CN=Leaf",
            {"keyUsage=digitalSignature,keyAgreement",
             "subjectAltName=email:first@example.org,email:second@example.org,DNS:a.example.org",
             "crlDistributionPoints=URI:http://crl.example.org/one.crl,URI:http://crl.example.org/two.crl"},
            ca_));
    }

    static void TearDownTestSuite()
    {
        delete ca_;
        delete leaf_;
    }

    static MadeCertificate* ca_;
    static MadeCertificate* leaf_;
};

MadeCertificate* SFennixCertificates::ca_ = nullptr;
MadeCertificate* SFennixCertificates::leaf_ = nullptr;

} // namespace

TEST_F(SFennixCertificates, GatewaySubjectInfo)
{
    FnxCertificate* c = decode(readFile(fixture("tax-authority-gateway-2016.cer")));
    ASSERT_NE(c, nullptr);
    char subject[SFNX_NAME_TEXT_SIZE], address[SFNX_ADDRESS_SIZE], phone[SFNX_PHONE_SIZE], dns[SFNX_DNS_SIZE],
        email[SFNX_EMAIL_SIZE], uri[SFNX_URL_SIZE];
    // Seven code buffers, one for each code argument of GetCertificateSubjectInfo.
    char codes[7][SFNX_CODE_SIZE];
    // Every code slot starts as 'x' bytes, so an empty string read back proves the call wrote each
    // of the seven, not only the one it found.
    std::memset(codes, 'x', sizeof codes);
    uint8_t keyId[32];
    // Starts at 7, so reading back 0 proves the call wrote it; the argument after it is passed as
    // null.
    int32_t reserved = 7;
    ASSERT_EQ(s->ops->GetCertificateSubjectInfo(s,
                                                c,
                                                subject,
                                                keyId,
                                                &reserved,
                                                nullptr,
                                                address,
                                                phone,
                                                dns,
                                                email,
                                                codes[0],
                                                codes[1],
                                                codes[2],
                                                codes[3],
                                                codes[4],
                                                codes[5],
                                                codes[6],
                                                uri),
              1);
    // Texts come back in code page 1251, hence the cp1251 conversion of the expected value.
    EXPECT_EQ(std::string(subject),
              cp1251("O=Державна фіскальна служба України, CN=Державна фіскальна служба України.  ОТРИМАНО, "
                     "SERIALNUMBER=2122385, C=UA, L=Київ"));
    EXPECT_EQ(keyId[0], 0x92);
    EXPECT_EQ(reserved, 0);
    EXPECT_EQ(std::string(address), cp1251("04655, м. Київ, пл. Львівська, 8"));
    EXPECT_STREQ(phone, "");
    EXPECT_STREQ(email, "");
    EXPECT_STREQ(codes[0], "39292197");
    // Only the first code is present in this certificate; the other six must come back empty
    // instead of keeping the 'x' bytes.
    for (int i = 1; i < 7; ++i) {
        EXPECT_STREQ(codes[i], "") << i;
    }

    char issuer[SFNX_NAME_TEXT_SIZE];
    uint8_t serial[20], aki[32];
    // Serial and authority key identifier come back in fixed buffers; the issuer text is searched
    // for one part instead of being compared whole.
    ASSERT_EQ(s->ops->GetCertificateIssuerAndSerial(s, c, issuer, serial, aki), 1);
    EXPECT_EQ(serial[0], 0x33);
    EXPECT_EQ(aki[0], 0x33);
    EXPECT_NE(std::string(issuer).find(cp1251("Акредитований центр")), std::string::npos);

    SYSTEMTIME from{}, to{}, keyFrom{}, keyTo{};
    int32_t hasPeriod = -1;
    // hasPeriod 1 says the certificate carries a separate key period, and its end year then lands
    // in keyTo.
    ASSERT_EQ(s->ops->GetCertificateValidity(s, c, &from, &to, &hasPeriod, &keyFrom, &keyTo), 1);
    EXPECT_EQ(hasPeriod, 1);
    EXPECT_EQ(keyTo.wYear, 2018);

    int32_t usage = 0;
    ASSERT_EQ(s->ops->GetCertificateKeyUsage(s, c, &usage), 1);
    // 0x03 is digitalSignature | nonRepudiation under the 1 << n mapping. CertificateHasKeyUsage
    // needs every bit asked for: 0x13 shares 0x03 but fails because 0x10 is missing.
    EXPECT_EQ(usage, 0x03);
    EXPECT_EQ(s->ops->CertificateHasKeyUsage(s, 0x03, c), 1);
    EXPECT_EQ(s->ops->CertificateHasKeyUsage(s, 0x13, c), 0);

    char oid[SFNX_OID_SIZE];
    // Indexes start at 0; one past the last extended key usage answers 0.
    EXPECT_EQ(s->ops->GetCertificateExtKeyUsage(s, c, 0, oid), 1);
    EXPECT_STREQ(oid, "1.2.804.2.1.1.1.3.9");
    EXPECT_EQ(s->ops->GetCertificateExtKeyUsage(s, c, 1, oid), 0);
    EXPECT_EQ(s->ops->GetCertificatePolicy(s, c, 0, oid), 1);
    int32_t isCA = -1, pathLength = -1;
    ASSERT_EQ(s->ops->GetCertificateBasicConstraints(s, c, &isCA, &pathLength), 1);
    EXPECT_EQ(isCA, 0);
    EXPECT_EQ(pathLength, 0);

    char url[SFNX_URL_SIZE];
    // With this certificate, index 1 gives the delta list's address; index 2 answers 0 and leaves
    // an empty string behind.
    ASSERT_EQ(s->ops->GetCertificateCRLPoint(s, c, 1, url), 1);
    EXPECT_STREQ(url, "http://acskidd.gov.ua/download/crls/ACSKIDDDFS-Delta.crl");
    EXPECT_EQ(s->ops->GetCertificateCRLPoint(s, c, 2, url), 0);
    EXPECT_STREQ(url, "");

    int32_t compliance = 0, limited = 0, limit = 0;
    char currency[SFNX_CURRENCY_SIZE];
    // The limit comes back as a plain number, with the currency code as text.
    ASSERT_EQ(s->ops->GetCertificateQCStatements(s, c, &compliance, &limited, &limit, currency), 1);
    EXPECT_EQ(limit, 1000000);
    EXPECT_STREQ(currency, "UAH");

    char ocsp[SFNX_URL_SIZE], issuers[SFNX_URL_SIZE], tsp[SFNX_URL_SIZE];
    // All three service addresses are present in this certificate.
    ASSERT_EQ(s->ops->GetCertificateAccessPoints(s, c, ocsp, issuers, tsp), 1);
    EXPECT_STREQ(ocsp, "http://acskidd.gov.ua/services/ocsp/");
    EXPECT_STREQ(issuers, "http://acskidd.gov.ua/download/certificates/allacskidd.p7b");
    EXPECT_STREQ(tsp, "http://acskidd.gov.ua/services/tsp/");

    uint8_t curve[100], params[156], sbox[64], key[76];
    int32_t indicator = -1, bits = 0;
    // A null curve OID and index are allowed; indicator 0 here contrasts with 1 for the
    // named-curve certificate below.
    EXPECT_EQ(s->ops->GetCertificateDSTUParameters(s, c, curve, params, &indicator, nullptr, nullptr, sbox), 1);
    EXPECT_EQ(indicator, 0);
    EXPECT_EQ(curve[80], 0x01); // m = 257, little-endian
    EXPECT_EQ(curve[81], 0x01);
    // 257 bits, matching m = 257 above.
    EXPECT_EQ(s->ops->GetCertificateDSTUPublicKey(s, c, key, &bits), 1);
    EXPECT_EQ(bits, 257);
    uint8_t rsa[1200];
    // Asking a DSTU certificate for an RSA key answers 0.
    EXPECT_EQ(s->ops->GetCertificateRSAPublicKey(s, c, rsa, &bits), 0);
}

TEST_F(SFennixCertificates, NamedCurveParameters)
{
    FnxCertificate* c = decode(readFile(fixture("test-ca-self-signed.cer")));
    uint8_t curve[100], params[156], sbox[64];
    int32_t indicator = 0, index = -1;
    char curveOid[SFNX_OID_SIZE];
    // Indicator 1 comes with the curve's OID and index filled in.
    ASSERT_EQ(s->ops->GetCertificateDSTUParameters(s, c, curve, params, &indicator, curveOid, &index, sbox), 1);
    EXPECT_EQ(indicator, 1);
    EXPECT_STREQ(curveOid, "1.2.804.2.1.1.1.1.3.1.1.2.6");
    EXPECT_EQ(index, 6);
    // No basic constraints: the getter fails, the subject type reads it as "not a CA".
    int32_t isCA = 0;
    // The path length pointer may be null.
    EXPECT_EQ(s->ops->GetCertificateBasicConstraints(s, c, &isCA, nullptr), 0);
}

TEST_F(SFennixCertificates, AlternativeNamesAndDistributionPoints)
{
    FnxCertificate* c = decode(leaf_->der);
    char email[SFNX_EMAIL_SIZE], dns[SFNX_DNS_SIZE];
    // Outputs passed as null are not filled; only dns and email are asked for here.
    ASSERT_EQ(s->ops->GetCertificateSubjectInfo(s,
                                                c,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                dns,
                                                email,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr),
              1);
    EXPECT_STREQ(email, "second@example.org"); // the last of a kind
    EXPECT_STREQ(dns, "a.example.org");
    char url[SFNX_URL_SIZE];
    ASSERT_EQ(s->ops->GetCertificateCRLPoint(s, c, 0, url), 1);
    EXPECT_STREQ(url, "http://crl.example.org/one.crl");
    ASSERT_EQ(s->ops->GetCertificateCRLPoint(s, c, 1, url), 1); // no freshest-CRL: the second point
    EXPECT_STREQ(url, "http://crl.example.org/two.crl");
    // A certificate without key identifiers: asking for one fails.
    FnxCertificate* bare = decode(
        makeRsaCertificate("no-ids", "/CN=No Ids", {"keyUsage=digitalSignature", "subjectKeyIdentifier=none"}).der);
    uint8_t keyId[32];
    EXPECT_EQ(s->ops->GetCertificateSubjectInfo(s,
                                                bare,
                                                nullptr,
                                                keyId,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr),
              0);
    // Issuer and serial are written even when the missing authority key identifier fails the call.
    char issuer[SFNX_NAME_TEXT_SIZE] = "x";
    uint8_t serial[20] = {}, aki[32];
    EXPECT_EQ(s->ops->GetCertificateIssuerAndSerial(s, bare, issuer, serial, aki), 0);
    // Made without an issuer, the certificate names itself as its own issuer.
    EXPECT_STREQ(issuer, "CN=No Ids");
    EXPECT_NE(std::count(serial, serial + 20, 0), 20);
    // The leaf carries an authority key identifier, so the same call succeeds; its serial's last
    // byte is 05.
    ASSERT_EQ(s->ops->GetCertificateIssuerAndSerial(s, c, issuer, serial, aki), 1);
    EXPECT_STREQ(issuer, "CN=Facade CA");
    EXPECT_EQ(serial[19], 0x05);
    // A certificate with one distribution point has no delta point.
    FnxCertificate* ca = decode(ca_->der);
    // Index 1 on the CA answers 0 and clears the buffer.
    EXPECT_EQ(s->ops->GetCertificateCRLPoint(s, ca, 1, url), 0);
    EXPECT_STREQ(url, "");
    // The CA's basic constraints come back as a CA with path length 3, as set in SetUpTestSuite.
    int32_t isCA = 0, pathLength = 0;
    ASSERT_EQ(s->ops->GetCertificateBasicConstraints(s, ca, &isCA, &pathLength), 1);
    EXPECT_EQ(isCA, 1);
    EXPECT_EQ(pathLength, 3);
    int32_t limited = 0;
    // The CA has no QC statements, so even a request for the limited flag alone answers 0.
    EXPECT_EQ(s->ops->GetCertificateQCStatements(s, ca, nullptr, &limited, nullptr, nullptr), 0);
}

TEST_F(SFennixCertificates, ValidityWithoutKeyPeriod)
{
    FnxCertificate* c = decode(leaf_->der);
    SYSTEMTIME from{}, to{}, keyFrom{}, keyTo{};
    int32_t hasPeriod = -1;
    ASSERT_EQ(s->ops->GetCertificateValidity(s, c, &from, &to, &hasPeriod, &keyFrom, &keyTo), 1);
    // The leaf has no key period: the call still succeeds and reports 0.
    EXPECT_EQ(hasPeriod, 0);
    // Without hasKeyPeriod the period is not looked at at all.
    ASSERT_EQ(s->ops->GetCertificateValidity(s, c, &from, &to, nullptr, &keyFrom, &keyTo), 1);
}

TEST_F(SFennixCertificates, SignatureChecks)
{
    FnxCertificate* ca = decode(ca_->der);
    FnxCertificate* leaf = decode(leaf_->der);
    // A null issuer means the certificate's own key; VerifySelfSignedCertificate gives the same
    // answer for the CA.
    EXPECT_EQ(s->ops->VerifyCertificateSignature(s, leaf, ca), 1);
    EXPECT_EQ(s->ops->VerifyCertificateSignature(s, ca, nullptr), 1);
    EXPECT_EQ(s->ops->VerifySelfSignedCertificate(s, ca), 1);
    // The leaf's own key did not sign it, and it may not sign certificates anyway.
    EXPECT_EQ(s->ops->VerifyCertificateSignature(s, leaf, leaf), 0);
    EXPECT_EQ(s->ops->VerifySelfSignedCertificate(s, leaf), 0);

    // An RSA-signed certificate checked against a DSTU 4145 issuer uses the issuer's linked RSA certificate,
    // which must itself allow certificate signing.
    FnxCertificate* dstu = decode(readFile(fixture("test-ca-self-signed.cer")));
    // The DSTU issuer alone cannot check an RSA signature; once ca is linked as its RSA
    // certificate, the check goes through ca's key.
    EXPECT_EQ(s->ops->VerifyCertificateSignature(s, leaf, dstu), 0);
    ASSERT_EQ(dstu->ops->SetRSACertificate(dstu, ca), FNX_OK);
    EXPECT_EQ(s->ops->VerifyCertificateSignature(s, leaf, dstu), 1);
    FnxCertificate* other = decode(readFile(fixture("tax-authority-gateway-2016.cer")));
    ASSERT_EQ(other->ops->SetRSACertificate(other, leaf), FNX_OK);
    // Linking the leaf instead fails: it lacks keyCertSign, and its key did not sign it in any
    // case.
    EXPECT_EQ(s->ops->VerifyCertificateSignature(s, leaf, other), 0);

    // The self-signed DSTU 4145 test certificate has no certificate-signing usage, so the facade refuses to
    // take it as an issuer, whatever its signature.
    EXPECT_EQ(s->ops->VerifySelfSignedCertificate(s, dstu), 0);
}

TEST_F(SFennixCertificates, BrokenInputFailsCleanly)
{
    const Bytes good = readFile(fixture("tax-authority-gateway-2016.cer"));
    // Only the first 100 bytes, so the outer structure promises more than is there.
    const Bytes cut(good.begin(), good.begin() + 100);
    // DataBlob pairs the byte count with the data pointer.
    DataBlob in{static_cast<int32_t>(cut.size()), const_cast<uint8_t*>(cut.data())};
    // A non-null value to start with, so the test can see that the failed decode reset the output
    // to nullptr.
    FnxCertificate* cert = reinterpret_cast<FnxCertificate*>(this);
    EXPECT_EQ(s->ops->DecodeCertificate(s, &in, &cert), 0);
    EXPECT_EQ(cert, nullptr);
    // A null blob or a null certificate answers 0.
    EXPECT_EQ(s->ops->DecodeCertificate(s, nullptr, &cert), 0);
    int32_t usage = 0;
    EXPECT_EQ(s->ops->GetCertificateKeyUsage(s, nullptr, &usage), 0);
}

namespace {

namespace der = fennix::der;

// Raw characters, without a terminator.
Bytes ascii(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// QCStatements with a QcEuLimitValue { currency, amount, exponent }.
Bytes limitStatement(const Bytes& currency, int64_t amount, int64_t exponent)
{
    // QCStatements holding QcCompliance with no details and a limit value whose amount is amount ×
    // 10^exponent.
    return extension(
        "1.3.6.1.5.5.7.1.3",
        der::sequence({der::sequence({der::oid("0.4.0.1862.1.1")}),
                       der::sequence({der::oid("0.4.0.1862.1.2"),
                                      der::sequence({currency, der::integer(amount), der::integer(exponent)})})}));
}

} // namespace

// The limit amount × 10^exponent must fit in int32 (−2147483648 to 2147483647): 25×10^3 = 25000,
// and 2147483×10^3 = 2147483000 still fits. 5×10^10 fails because 10^10 alone is out of range,
// 2147484×10^3 = 2147484000 goes over by 353, and −3×10^9 falls below the minimum. A currency
// given as the INTEGER 980 comes back as the text 980.
TEST_F(SFennixCertificates, QualifiedLimitArithmetic)
{
    struct Case
    {
        const char* name;
        Bytes currency;
        int64_t amount, exponent;
        int32_t result, limit;
        const char* code;
    };

    const Case cases[] = {
        {"plain", der::printableString("UAH"), 25, 3, 1, 25000, "UAH"},
        {"numeric currency", der::integer(980), 7, 0, 1, 7, "980"},
        {"largest that fits", der::printableString("EUR"), 2147483, 3, 1, 2147483000, "EUR"},
        {"overflow by the exponent", der::printableString("EUR"), 5, 10, 0, 0, ""},
        {"overflow at the last step", der::printableString("EUR"), 2147484, 3, 0, 0, ""},
        {"negative overflow", der::printableString("EUR"), -3, 9, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // craftCertificate wraps the statement in a certificate, and decode must accept every
        // case, because the overflow only shows when the limit is read.
        FnxCertificate* cert = decode(craftCertificate({limitStatement(c.currency, c.amount, c.exponent)}));
        ASSERT_NE(cert, nullptr);
        int32_t compliance = 0, limited = 0, limit = 0;
        char currency[SFNX_CURRENCY_SIZE] = {};
        EXPECT_EQ(s->ops->GetCertificateQCStatements(s, cert, &compliance, &limited, &limit, currency), c.result);
        // The compliance and limited flags are set even when the limit overflows and the call
        // answers 0.
        EXPECT_EQ(compliance, 1);
        EXPECT_EQ(limited, 1);
        // After a failure the limit and currency are not compared.
        if (c.result) {
            EXPECT_EQ(limit, c.limit);
            EXPECT_STREQ(currency, c.code);
        }
    }
}

// Identity values that do not fit their buffers fail the call; display texts are cut.
TEST_F(SFennixCertificates, FixedBuffersAreNeverOverrun)
{
    // An otherName: [0] constructed, holding the type OID and then the value as a UTF8String under
    // [0] EXPLICIT.
    const auto otherName = [](const char* oid, const std::u16string& value) {
        return der::encode(der::Context, true, 0, [&] {
            Bytes inner = der::oid(oid);
            const Bytes v = der::explicitTag(0, der::utf8String(value));
            inner.insert(inner.end(), v.begin(), v.end());
            return inner;
        }());
    };
    const std::u16string longAddress(200, u'Ж');
    // The first entry, 200 characters long, lands in the address and the second in the phone; both
    // are longer than their buffers.
    const Bytes san =
        der::sequence({otherName("1.3.6.1.4.1.19398.1.1.4.2", longAddress),
                       otherName("1.3.6.1.4.1.19398.1.1.4.1", u"+380 44 000 00 00 00 00 00 00 00 00 00 00 00")});
    FnxCertificate* cert = decode(craftCertificate({extension("2.5.29.17", san)}));
    ASSERT_NE(cert, nullptr);

    // Eight 0x7E bytes after the text buffer catch any write past its end.
    struct Guarded
    {
        char text[SFNX_ADDRESS_SIZE];
        char after[8];
    } address{}, phone{};

    std::memset(address.after, 0x7E, sizeof address.after);
    std::memset(phone.after, 0x7E, sizeof phone.after);
    ASSERT_EQ(s->ops->GetCertificateSubjectInfo(s,
                                                cert,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                address.text,
                                                phone.text,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr),
              1);
    // Display texts are cut to fill the buffer, one byte short for the terminator, and the call
    // still answers 1.
    EXPECT_EQ(std::strlen(address.text), SFNX_ADDRESS_SIZE - 1u);
    EXPECT_EQ(static_cast<unsigned char>(address.text[0]), 0xC6); // 'Ж' in code page 1251
    EXPECT_EQ(std::strlen(phone.text), SFNX_PHONE_SIZE - 1u);
    // Neither guard byte changed, so the cut text and its terminator stayed inside the buffer.
    EXPECT_EQ(address.after[0], 0x7E);
    EXPECT_EQ(phone.after[0], 0x7E);

    // An e-mail address longer than its buffer, a code longer than 11 characters, a subject longer than
    // 1027 characters: each fails the call instead of being cut.
    const std::string longMail = std::string(140, 'm') + "@example.org";
    const Bytes mailSan = der::sequence({der::encode(der::Context, false, 1, ascii(longMail))});
    FnxCertificate* mail = decode(craftCertificate({extension("2.5.29.17", mailSan)}));
    char email[SFNX_EMAIL_SIZE + 8];
    // The buffer plus 8 extra bytes is filled with 0x7E, so any write past SFNX_EMAIL_SIZE would
    // show.
    std::memset(email, 0x7E, sizeof email);
    EXPECT_EQ(s->ops->GetCertificateSubjectInfo(s,
                                                mail,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                email,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr),
              0);
    EXPECT_EQ(email[SFNX_EMAIL_SIZE], 0x7E);

    // Directory attributes: one Attribute with its value in a SET, here a 15-character code.
    const Bytes attributes = der::sequence(
        {der::sequence({der::oid("1.2.804.2.1.1.1.11.1.4.2.1"), der::set({der::printableString("123456789012345")})})});
    FnxCertificate* coded = decode(craftCertificate({extension("2.5.29.9", attributes)}));
    char edrpou[SFNX_CODE_SIZE + 8];
    std::memset(edrpou, 0x7E, sizeof edrpou);
    EXPECT_EQ(s->ops->GetCertificateSubjectInfo(s,
                                                coded,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                edrpou,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr),
              0);
    // The call answers 0 without writing past the code buffer.
    EXPECT_EQ(edrpou[SFNX_CODE_SIZE], 0x7E);

    // A single common name of 1100 characters makes the rendered name longer than the subject
    // buffer.
    const Bytes bigName =
        der::sequence({der::set({der::sequence({der::oid("2.5.4.3"), der::utf8String(std::u16string(1100, u'x'))})})});
    FnxCertificate* named = decode(craftCertificate({}, bigName));
    std::vector<char> subject(SFNX_NAME_TEXT_SIZE + 8, 0x7E);
    EXPECT_EQ(s->ops->GetCertificateSubjectInfo(s,
                                                named,
                                                subject.data(),
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr),
              0);
    EXPECT_EQ(subject[SFNX_NAME_TEXT_SIZE], 0x7E);
    char issuer[SFNX_NAME_TEXT_SIZE];
    // This certificate's issuer text is refused in the same way.
    EXPECT_EQ(s->ops->GetCertificateIssuerAndSerial(s, named, issuer, nullptr, nullptr), 0);
}
