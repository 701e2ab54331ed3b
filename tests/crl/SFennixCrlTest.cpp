// The facade's revocation-list operations: building and signing, reading back, the CRL-signing rule, file
// names and the status texts.
#include "outside/fennix/Crl.h"
#include "outside/fennix/Signing.h"
#include "tests/support/FacadeTestSupport.h"

#include <cstring>

using namespace pki_test;

namespace {

// Suite fixture: two issuing identities shared by every test in the suite, and a per-test list of
// decoded revocation lists that is released after each test.
class CrlFacade : public FacadeFixture
{
protected:
    // Creates the identities once per suite, after the base fixture has set up pki. ca may sign
    // both certificates and revocation lists, while certOnly may sign only certificates, so the
    // pair separates the CRL-signing rule from whether a signature is valid.
    static void SetUpTestSuite()
    {
        FacadeFixture::SetUpTestSuite();
        ca = new DstuIdentity(pki->make("Revoking CA", kCertSign | kCrlSign));
        certOnly = new DstuIdentity(pki->make("Issuing-only CA", kCertSign));
    }

    // Deletes the identities in reverse order of creation and before the base teardown, because
    // they were made from the base fixture's pki.
    static void TearDownTestSuite()
    {
        delete certOnly;
        delete ca;
        FacadeFixture::TearDownTestSuite();
    }

    // Wraps der without copying it, so der must outlive the call. The result is recorded even when
    // decoding fails, which is why TearDown skips null entries. EXPECT rather than ASSERT lets the
    // caller go on and check the null itself.
    FnxCRL* decodeCrl(const Bytes& der)
    {
        DataBlob in{static_cast<int32_t>(der.size()), const_cast<uint8_t*>(der.data())};
        FnxCRL* crl = nullptr;
        EXPECT_EQ(s->ops->DecodeCRL(s, &in, &crl), 1);
        crls.push_back(crl);
        return crl;
    }

    // Releases every list that decodeCrl produced, then lets the base fixture tear down.
    void TearDown() override
    {
        for (FnxCRL* c : crls) {
            if (c) {
                c->ops->Release(c);
            }
        }
        FacadeFixture::TearDown();
    }

    // A list signed through the model alone, so that the facade's own rules are not in the way.
    static Bytes signedByModel(fennix::Crl crl, const DstuIdentity& issuer)
    {
        // crl is taken by value, so the caller's list is left unchanged and can be reused with
        // more extensions. The issuer is set before the to-be-signed part is encoded, because the
        // signature covers exactly those bytes.
        const auto alg = fennix::dstuSignatureAlgorithm();
        crl.setIssuer(issuer.subjectName);
        const Bytes tbs = crl.encodeToBeSigned(alg);
        // The issuer's private key signs the exact tbs bytes with the decoded curve parameters.
        // setSignature then stores that signature together with the algorithm used to encode tbs.
        const auto params = fennix::DstuParameters::decode(TestPki::curveParameters(), true);
        crl.setSignature(alg, tbs, pki_test::signTbs(tbs, params, issuer.privateKey));
        return crl.encoded();
    }

    // Owned by the suite: created with new in SetUpTestSuite and deleted in TearDownTestSuite.
    static DstuIdentity* ca;
    static DstuIdentity* certOnly;
    std::vector<FnxCRL*> crls;
};

DstuIdentity* CrlFacade::ca = nullptr;
DstuIdentity* CrlFacade::certOnly = nullptr;

// Fills SYSTEMTIME in field order: year, month, day of week, day, hour, minute, second,
// millisecond. Day of week is left 0 and the time is 10:00:00.000, so at(2025, 3, 8) is 8 March
// 2025 at 10:00.
SYSTEMTIME at(uint16_t year, uint16_t month, uint16_t day)
{
    return SYSTEMTIME{year, month, 0, day, 10, 0, 0, 0};
}

} // namespace

TEST_F(CrlFacade, MadeListReadsBackAndVerifiesOnlyWithACrlSigner)
{
    uint8_t number[20];
    // Serial numbers are 20-byte buffers; the number 7 lands in the last byte, which GetCRLInfo
    // later reads back as n[19].
    s->ops->NumberToSerial(s, 7, number);
    const SYSTEMTIME thisUpdate = at(2025, 3, 1);
    const SYSTEMTIME nextUpdate = at(2025, 3, 8);
    FnxCRL* made = nullptr;
    ASSERT_EQ(s->ops->MakeCRL(s, &thisUpdate, &nextUpdate, number, &made), 1);
    crls.push_back(made);
    uint8_t serial[20];
    s->ops->NumberToSerial(s, 0x1234, serial);
    const SYSTEMTIME revoked = at(2025, 2, 1);
    const SYSTEMTIME invalid = at(2025, 1, 30);
    // The first entry has reason 1 and an invalidity date, while the second, with reason 6, passes
    // nullptr for it. The entry flags checked below differ only by that date.
    ASSERT_EQ(s->ops->AddRevokedCertificate(s, made, serial, &revoked, 1, &invalid), 1);
    s->ops->NumberToSerial(s, 0x99, serial);
    ASSERT_EQ(s->ops->AddRevokedCertificate(s, made, serial, &revoked, 6, nullptr), 1);
    ASSERT_EQ(s->ops->AddCRLExtensions(s, made, "http://ca.test/delta.crl", 1, nullptr), 1);

    TestPrivateKey key(ca, nullptr);
    DataBlob out{0, nullptr};
    // The issuer must be allowed to sign revocation lists.
    EXPECT_EQ(s->ops->SignCRL(s, made, key.get(), certificate(*certOnly), 1, &out), 0);
    EXPECT_EQ(s->ops->SignCRL(s, made, key.get(), certificate(*ca), 2, &out), 0); // no linked RSA certificate
    ASSERT_EQ(s->ops->SignCRL(s, made, key.get(), certificate(*ca), 1, &out), 1);
    const Bytes der = take(out);

    FnxCRL* crl = decodeCrl(der);
    ASSERT_NE(crl, nullptr);
    char issuer[SFNX_NAME_TEXT_SIZE];
    SYSTEMTIME t1{}, t2{};
    uint8_t aki[32], n[20];
    int32_t flags = -1;
    ASSERT_EQ(s->ops->GetCRLInfo(s, crl, issuer, &t1, &t2, aki, n, &flags), 1);
    EXPECT_STREQ(issuer, "O=Test PKI, CN=Revoking CA");
    EXPECT_EQ(flags, 0x07);
    EXPECT_EQ(t2.wDay, 8);
    // The authority key identifier read back matches all 32 bytes of the signing certificate's
    // subject key identifier.
    EXPECT_EQ(0, std::memcmp(aki, ca->subjectKeyId.data(), 32));
    EXPECT_EQ(n[19], 7);

    // Expected values in insertion order: the entry added with an invalidity date reports flags
    // 0x03, and the one added without it reports 0x01.
    struct Entry
    {
        int32_t reason;
        int32_t flags;
    } expected[] = {{1, 0x03}, {6, 0x01}};

    for (int32_t i = 0; i < 2; ++i) {
        int32_t reason = -1, entryFlags = -1;
        SYSTEMTIME when{}, invalidity{};
        ASSERT_EQ(s->ops->GetRevokedCertificate(s, crl, i, serial, &when, &reason, &invalidity, &entryFlags), 1);
        EXPECT_EQ(reason, expected[i].reason);
        EXPECT_EQ(entryFlags, expected[i].flags);
    }
    int32_t entryFlags = 0;
    // Index 2 is past the two entries, so the call reports 0; null outputs are accepted there.
    EXPECT_EQ(s->ops->GetRevokedCertificate(s, crl, 2, serial, nullptr, nullptr, nullptr, &entryFlags), 0);

    int32_t present = 0;
    char url[SFNX_URL_SIZE];
    ASSERT_EQ(s->ops->GetCRLDeltaPoint(s, crl, &present, url), 1);
    EXPECT_EQ(present, 1);
    EXPECT_STREQ(url, "http://ca.test/delta.crl");

    EXPECT_EQ(s->ops->VerifyCRLSignature(s, crl, certificate(*ca)), 1);
    // A changed byte of the signed part (the next-update day) no longer verifies.
    Bytes tampered = der;
    const std::string next = "250308";
    // The next-update time is encoded as text starting with YYMMDD, so "250308" is 8 March 2025.
    // pos[5] turns its last digit into '9', giving the 9th, which lies inside the signed part.
    auto pos = std::search(tampered.begin(), tampered.end(), next.begin(), next.end());
    ASSERT_NE(pos, tampered.end());
    pos[5] = '9';
    // The altered bytes still decode; only the signature check fails.
    EXPECT_EQ(s->ops->VerifyCRLSignature(s, decodeCrl(tampered), certificate(*ca)), 0);
}

TEST_F(CrlFacade, SignerWithoutCrlSigningNeverVerifies)
{
    fennix::Crl list;
    list.setTimes(fennix::makeTime(2025, 3, 1, 0, 0, 0), std::nullopt);
    FnxCRL* crl = decodeCrl(signedByModel(list, *certOnly));
    // The list was signed by certOnly's own key, so only the certificate's usage differs from a
    // list that is accepted.
    FnxCertificate* signer = certificate(*certOnly);
    // The signature itself is sound; the signer's usage is what refuses it.
    EXPECT_EQ(crl->ops->VerifySignature(crl, signer), FNX_OK);
    EXPECT_EQ(s->ops->VerifyCRLSignature(s, crl, signer), 0);
    // A null certificate is refused with 0 as well.
    EXPECT_EQ(s->ops->VerifyCRLSignature(s, crl, nullptr), 0);
}

TEST_F(CrlFacade, BareListGivesFarFutureAndZeroIdentifiers)
{
    fennix::Crl list;
    list.setTimes(fennix::makeTime(2025, 3, 1, 0, 0, 0), std::nullopt);
    FnxCRL* crl = decodeCrl(signedByModel(list, *ca));
    SYSTEMTIME next{};
    uint8_t aki[32], number[20];
    // Both buffers are filled with 0xEE, so the all-zero checks below show that the facade wrote
    // zeros rather than leaving the buffers alone.
    std::memset(aki, 0xEE, 32);
    std::memset(number, 0xEE, 20);
    int32_t flags = -1;
    // Null issuer and this-update outputs are accepted.
    ASSERT_EQ(s->ops->GetCRLInfo(s, crl, nullptr, nullptr, &next, aki, number, &flags), 1);
    EXPECT_EQ(flags, 0);
    // A list without a next-update time reports the far-future date named in the test title.
    EXPECT_EQ(next.wYear, 30827);
    EXPECT_EQ(next.wMonth, 1);
    EXPECT_EQ(next.wDayOfWeek, 1);
    EXPECT_EQ(std::count(aki, aki + 32, 0), 32);
    EXPECT_EQ(std::count(number, number + 20, 0), 20);
    int32_t present = -1, isDelta = -1;
    EXPECT_EQ(s->ops->GetCRLDeltaPoint(s, crl, &present, nullptr), 1);
    EXPECT_EQ(present, 0);
    // number is reused here as the output for the base number.
    EXPECT_EQ(s->ops->GetCRLDeltaIndicator(s, crl, &isDelta, number), 1);
    EXPECT_EQ(isDelta, 0);
}

TEST_F(CrlFacade, DeltaIndicatorAndFileNames)
{
    fennix::Crl list;
    list.setTimes(fennix::makeTime(2025, 3, 1, 0, 0, 0), std::nullopt);
    // bare is signed before any extension is set. Because signedByModel copies the list, the
    // extensions added next go only into delta.
    const Bytes bare = signedByModel(list, *ca);
    // The key identifier is the six bytes 0A 1B 2C 3D 4E 5F; the file name uses the first four of
    // them as hex, "0A1B2C3D".
    list.setExtension({fennix::oids::kAuthorityKeyId,
                       false,
                       fennix::encodeAuthorityKeyId(fennix::Bytes{0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F})});
    list.setExtension({fennix::oids::kDeltaCrlIndicator, true, fennix::der::integer(5)});
    const Bytes delta = signedByModel(list, *ca);

    char name[32];
    DataBlob in{static_cast<int32_t>(bare.size()), const_cast<uint8_t*>(bare.data())};
    // A list without an authority key identifier yields no file name.
    EXPECT_EQ(s->ops->MakeCRLFileName(s, &in, 1, name), 0);
    in = DataBlob{static_cast<int32_t>(delta.size()), const_cast<uint8_t*>(delta.data())};
    // The third argument alone chooses "Full" (1) or "Delta" (0): the same delta-marked list gets
    // both names.
    ASSERT_EQ(s->ops->MakeCRLFileName(s, &in, 1, name), 1);
    EXPECT_STREQ(name, "CA-0A1B2C3D-Full.crl");
    ASSERT_EQ(s->ops->MakeCRLFileName(s, &in, 0, name), 1);
    EXPECT_STREQ(name, "CA-0A1B2C3D-Delta.crl");

    int32_t isDelta = 0;
    uint8_t base[20] = {};
    ASSERT_EQ(s->ops->GetCRLDeltaIndicator(s, decodeCrl(delta), &isDelta, base), 1);
    EXPECT_EQ(isDelta, 1);
    // Delta indicator 5 comes back as a 20-byte number with 5 in the last byte.
    EXPECT_EQ(base[19], 5);
}

TEST(CrlTexts, StatusAndReasonTables)
{
    // The facade is built with null pointers; the calls below work only on text tables and
    // numbers.
    nostrel::SFennix facade{nullptr, nullptr, nullptr};
    SFennixObject* s = &facade;

    struct Case
    {
        int32_t status, reason;
        const char* statusText;
        const char* reasonText;
    } cases[] = {
        {1, 3, "", ""},
        {2, 2, "Скасування", "Компрометація ос. ключа ЦСК"},
        {2, 3, "Скасування", "Компрометація ос. ключа"},
        {2, 6, "Скасування", "Формування нового"},
        {2, 9, "Скасування", "Не визначена"},
        {3, 0, "Блокування", "Відсутня"},
        {4, 0, "Поновлення", "Відсутня"},
        {7, 0, "Невизначений", "Відсутня"},
    };

    for (const Case& c : cases) {
        // Both buffers start as "x", so an empty expected text shows that the facade wrote a
        // terminator.
        char state[28] = "x", why[28] = "x";
        s->ops->CertificateStatusToText(s, c.status, c.reason, state, why);
        // Expected texts are written in UTF-8 and passed through cp1251 before the comparison.
        EXPECT_EQ(std::string(state), cp1251(c.statusText)) << c.status << "/" << c.reason;
        EXPECT_EQ(std::string(why), cp1251(c.reasonText)) << c.status << "/" << c.reason;
    }
    char text[88];
    s->ops->RequestStatusToText(s, 0, text);
    EXPECT_EQ(std::string(text), cp1251("Невизначений"));
    s->ops->RequestStatusToText(s, 10, text);
    EXPECT_EQ(std::string(text),
              cp1251("Сертифікат, який зазначений у запиті, не дійсний або його статус не може бути змінений"));
    s->ops->RequestStatusToText(s, 14, text);
    EXPECT_EQ(std::string(text), cp1251("Результат формування сертифіката не знайдено"));

    uint8_t serial[20];
    // 16909060 is 0x01020304. It is written big-endian into the last four bytes, so bytes 16..19
    // are 01 02 03 04 and the first 16 bytes are zero.
    s->ops->NumberToSerial(s, 16909060, serial);
    EXPECT_EQ(std::count(serial, serial + 16, 0), 16);
    EXPECT_EQ(serial[16], 1);
    EXPECT_EQ(serial[19], 4);
    // NoOperation takes a null argument and returns 1.
    EXPECT_EQ(s->ops->NoOperation(s, nullptr), 1);
}
