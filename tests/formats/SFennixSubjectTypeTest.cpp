// Roles, their names and usages, and expiry.
#include "SFennixTestSupport.h"

#include <cstring>

using namespace formats_test;

namespace {

// Fixture helpers: make builds and decodes a certificate, typeOf reads its primary role, and is
// tests membership in a role.
class SFennixRoles : public FacadeTest
{
protected:
    // Creates an RSA certificate with the given common name and extension lines, then decodes its
    // DER form through the fixture's decode.
    FnxCertificate* make(const std::string& name, const std::vector<std::string>& extensions)
    {
        return decode(makeRsaCertificate(name, "/CN=" + name, extensions).der);
    }

    std::pair<int32_t, int32_t> typeOf(FnxCertificate* c)
    {
        // Both start at -1, so a success that left them unset would still show up as a mismatch.
        int32_t type = -1, subtype = -1;
        EXPECT_EQ(s->ops->GetCertificateSubjectType(s, c, &type, &subtype), 1);
        return {type, subtype};
    }

    bool is(int32_t type, int32_t subtype, FnxCertificate* c)
    {
        // Only a result of exactly 1 counts as a match.
        return s->ops->IsCertificateOfSubjectType(s, type, subtype, c) == 1;
    }
};

} // namespace

TEST_F(SFennixRoles, ClassifiesByConstraintsAndUsages)
{
    // basicConstraints CA:TRUE decides the primary type (1, 0), even though the certificate also
    // carries OCSP signing.
    FnxCertificate* caOcsp = make("ca-ocsp", {"basicConstraints=CA:TRUE", "extendedKeyUsage=OCSPSigning"});
    EXPECT_EQ(typeOf(caOcsp), std::make_pair(1, 0));
    // Checking a role also accepts roles that come from the certificate's usages, so the CA
    // certificate still matches (2, 3) through OCSP signing.
    EXPECT_TRUE(is(2, 3, caOcsp));
    EXPECT_TRUE(is(1, 0, caOcsp));

    FnxCertificate* tspOcsp = make("tsp-ocsp", {"extendedKeyUsage=timeStamping,OCSPSigning"});
    // With no CA flag, the time-stamping and OCSP usages give the server type (2, 0), and each
    // usage adds its own subtype match: 2 for time stamping, 3 for OCSP.
    EXPECT_EQ(typeOf(tspOcsp), std::make_pair(2, 0));
    EXPECT_TRUE(is(2, 0, tspOcsp));
    EXPECT_TRUE(is(2, 2, tspOcsp));
    EXPECT_TRUE(is(2, 3, tspOcsp));
    EXPECT_FALSE(is(4, 0, tspOcsp));
    EXPECT_FALSE(is(2, 5, tspOcsp));

    FnxCertificate* plain = make("plain", {"keyUsage=digitalSignature"});
    // A certificate with only a key usage and no extended usage is classed as (4, 0).
    EXPECT_EQ(typeOf(plain), std::make_pair(4, 0));
    EXPECT_TRUE(is(4, 0, plain));
    EXPECT_FALSE(is(1, 0, plain));

    FnxCertificate* dvcs = make("dvcs", {"extendedKeyUsage=1.3.6.1.5.5.7.3.10"});
    // The DVCS extended usage gives (2, 4) and rules out the user and registrar types.
    EXPECT_EQ(typeOf(dvcs), std::make_pair(2, 4));
    EXPECT_FALSE(is(4, 0, dvcs));
    EXPECT_FALSE(is(3, 0, dvcs));

    FnxCertificate* registrar = make("registrar", {"extendedKeyUsage=1.3.6.1.4.1.19398.1.1.8.2"});
    // The registrar identifier gives (3, 0).
    EXPECT_EQ(typeOf(registrar), std::make_pair(3, 0));
    EXPECT_TRUE(is(3, 0, registrar));
    EXPECT_FALSE(is(4, 0, registrar));

    // The extended check holds the linked certificates to the same role.
    EXPECT_EQ(s->ops->IsCertificateOfSubjectTypeEx(s, 4, 0, plain), 1);
    // Linking the DVCS certificate as the RSA certificate of the plain one makes the extended
    // check fail, because the linked certificate is not type 4. The plain check still looks only
    // at the certificate itself.
    ASSERT_EQ(plain->ops->SetRSACertificate(plain, dvcs), FNX_OK);
    EXPECT_EQ(s->ops->IsCertificateOfSubjectTypeEx(s, 4, 0, plain), 0);
    EXPECT_EQ(s->ops->IsCertificateOfSubjectType(s, 4, 0, plain), 1);
}

TEST_F(SFennixRoles, NamesIndexesAndUsageLists)
{
    // Each row gives a role, its index and its three text forms: identifier, display name and the
    // lower-case display name.
    const struct
    {
        int32_t type, subtype, index;
        const char *identifier, *display, *lower;
    } rows[] = {
        {1, 7, 1, "CA", "ЦСК", "ЦСК"},
        {2, 0, 16, "CAServer", "Сервер ЦСК", "сервер ЦСК"},
        {2, 1, 2, "CACMPServer", "CMP-сервер", "CMP-сервер"},
        {2, 3, 4, "CAOCSPServer", "OCSP-сервер", "OCSP-сервер"},
        {2, 4, 16, "CADVCSServer", "DVCS-сервер", "DVCS-сервер"},
        {2, 9, 16, "C", "Невизначений", "невизначений"},
        {3, 2, 5, "RAAdministrator", "Віддалений адміністратор реєстрації", "віддалений адміністратор реєстрації"},
        {4, 0, 6, "EU", "Користувач ЦСК", "користувач ЦСК"},
        {9, 0, 16, "C", "Невизначений", "невизначений"},
    };

    for (const auto& r : rows) {
        SCOPED_TRACE(r.identifier);
        char out[SFNX_DISPLAY_SIZE];
        // Roles with no index of their own, such as (2, 0), (2, 4) and unknown ones, share index
        // 16, and unknown ones also share the "C" identifier and the undefined name.
        EXPECT_EQ(s->ops->SubjectTypeToIndex(s, r.type, r.subtype), r.index);
        // A 1 in the last argument selects the identifier form, and a 1 in the one before it
        // selects the lower-case display form. In that form the leading abbreviation ЦСК keeps its
        // capitals.
        s->ops->SubjectTypeToText(s, r.type, r.subtype, out, 0, 1);
        EXPECT_STREQ(out, r.identifier);
        s->ops->SubjectTypeToText(s, r.type, r.subtype, out, 0, 0);
        EXPECT_EQ(std::string(out), cp1251(r.display));
        s->ops->SubjectTypeToText(s, r.type, r.subtype, out, 1, 0);
        EXPECT_EQ(std::string(out), cp1251(r.lower));
    }

    char list[SFNX_EKU_LIST_SIZE];
    ASSERT_EQ(s->ops->SubjectTypeToExtKeyUsage(s, 1, 0, list), 1);
    // The list is a series of null-separated identifiers. The octal escape "\000" is written out
    // in full because an escape stops after three octal digits, which keeps the '1' that follows
    // from joining it.
    const char expected[] = "1.3.6.1.5.5.7.3.8\0001.3.6.1.5.5.7.3.9\0001.3.6.1.5.5.7.3.10\000"
                            "1.3.6.1.4.1.19398.1.1.8.1\000";
    // Using sizeof includes the literal's own closing null, so the test also checks the empty
    // entry that ends the list.
    EXPECT_EQ(std::memcmp(list, expected, sizeof expected), 0);
    ASSERT_EQ(s->ops->SubjectTypeToExtKeyUsage(s, 2, 3, list), 1);
    EXPECT_EQ(std::memcmp(list, "1.3.6.1.5.5.7.3.9\0", 19), 0);
    // Roles with no extended usages, such as (3, 0) and an unknown server subtype, return 0.
    EXPECT_EQ(s->ops->SubjectTypeToExtKeyUsage(s, 3, 0, list), 0);
    EXPECT_EQ(s->ops->SubjectTypeToExtKeyUsage(s, 2, 5, list), 0);
}

TEST_F(SFennixRoles, KeyUsageByRole)
{
    const struct
    {
        // Each row gives a role, a key type, the dual and agreement flags, the expected result,
        // and the usage value when the result is 1.
        int32_t type, subtype, keyType, dual, agreement, ok, usage;
    } rows[] = {
        {1, 0, 7, 0, 0, 1, 0x60},
        {2, 1, 1, 0, 0, 1, 0x01},
        {2, 1, 1, 0, 1, 1, 0x10},
        {2, 1, 1, 1, 0, 1, 0x11},
        {2, 1, 2, 0, 0, 1, 0x11},
        {2, 2, 1, 0, 0, 1, 0x03},
        {2, 3, 2, 0, 0, 1, 0x01},
        {2, 4, 1, 1, 0, 1, 0x01},
        {3, 0, 1, 0, 1, 1, 0x10},
        {3, 0, 2, 0, 0, 1, 0x11},
        {4, 0, 1, 0, 0, 1, 0x03},
        {4, 0, 1, 0, 1, 1, 0x10},
        {4, 0, 1, 1, 0, 1, 0x13},
        {4, 0, 2, 0, 0, 1, 0x13},
        {4, 0, 3, 0, 0, 0, 0},
        {2, 0, 1, 0, 0, 0, 0},
        {2, 5, 1, 0, 0, 0, 0},
        {5, 0, 1, 0, 0, 0, 0},
    };

    // For type 4 with key type 1, the agreement flag turns 0x03 into 0x10 and the dual flag gives
    // 0x13. Key type 2 also gives 0x13, and key type 3 fails.
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.type << "/" << r.subtype << " key " << r.keyType);
        int32_t usage = 0;
        EXPECT_EQ(s->ops->KeyUsageForSubjectType(s, r.type, r.subtype, r.keyType, r.dual, r.agreement, &usage), r.ok);
        // The usage is compared only when the call is expected to succeed.
        if (r.ok) {
            EXPECT_EQ(usage, r.usage);
        }
    }
}

TEST_F(SFennixRoles, KeyAgreementAndExpiry)
{
    FnxCertificate* signer = make("signer", {"keyUsage=digitalSignature"});
    FnxCertificate* agreeing = make("agreeing", {"keyUsage=keyAgreement"});
    // A certificate whose key usage is key agreement can agree with itself.
    EXPECT_EQ(s->ops->CanAgreeKeys(s, agreeing, agreeing), 1);
    EXPECT_EQ(s->ops->CanAgreeKeys(s, signer, agreeing), 0);
    // After the agreeing certificate is linked as the signer's key agreement certificate, the pair
    // is accepted.
    ASSERT_EQ(signer->ops->SetKeyAgreementCertificate(signer, agreeing), FNX_OK);
    EXPECT_EQ(s->ops->CanAgreeKeys(s, signer, agreeing), 1);

    int32_t expired = -1, keyExpired = -1;
    ASSERT_EQ(s->ops->IsCertificateExpired(s, agreeing, &expired), 1);
    EXPECT_EQ(expired, 0);
    ASSERT_EQ(s->ops->IsPrivateKeyExpired(s, agreeing, &keyExpired), 1);
    // A freshly made certificate counts as not expired.
    EXPECT_EQ(keyExpired, 0); // no private-key usage period
    SYSTEMTIME from{}, to{};
    ASSERT_EQ(agreeing->ops->GetValidity(agreeing, &from, &to), FNX_OK);
    // The start of the validity period is still inside it.
    ASSERT_EQ(s->ops->IsCertificateExpiredAt(s, agreeing, &from, &expired), 1);
    EXPECT_EQ(expired, 0);
    SYSTEMTIME before = from;
    // One year before the start counts as expired, so the check also flags a time before the
    // validity period begins.
    before.wYear = static_cast<uint16_t>(before.wYear - 1);
    ASSERT_EQ(s->ops->IsCertificateExpiredAt(s, agreeing, &before, &expired), 1);
    EXPECT_EQ(expired, 1);

    // The saved gateway certificate is past both its validity and its key's usage period, so both
    // flags come back as 1.
    FnxCertificate* gateway = decode(readFile(fixture("tax-authority-gateway-2016.cer")));
    ASSERT_EQ(s->ops->IsCertificateOrKeyExpired(s, gateway, &expired, &keyExpired), 1);
    EXPECT_EQ(expired, 1);
    EXPECT_EQ(keyExpired, 1);
}
