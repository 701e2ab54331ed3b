// The agreement form's first opening through the real provider beside the test: the taxpayer's fields come
// from the gateway certificate (one with the stamp usage) the provider's store holds for the profile's code,
// made at test time by the test-PKI builder with a postal address.
#include "client/core/data/Profile.h"
#include "client/ui/Contract1391001.h"
#include "tests/screens/ProviderScreenTest.h"

#include <QLineEdit>

#include <memory>

namespace qax::screens {
namespace {

QByteArray StreamBytes(const IStreamPtr& s)
{
    QByteArray all(static_cast<qsizetype>(s->GetSize()), '\0');
    s->SetPosition(0);
    s->Read(all.data(), static_cast<int32_t>(all.size()));
    return all;
}

class AgreementProviderTest : public ProviderScreenTest
{
protected:
    // One PKI for the suite: making keys is the slow part.
    static void SetUpTestSuite()
    {
        test_pki::Description d;
        d.subjects = {
            {"gateway", "Шлюз Тест. ОТРИМАНО", test_pki::Kind::Gateway, "39292197", "04655, м. Київ, пл. Львівська, 8"},
            {"stamp", "Печатка ТОВ Ромашка", test_pki::Kind::Stamp, "12345678", "м. Київ, вул. Хрещатик, 1"},
            {"director", "Коваль Олена", test_pki::Kind::Agreement, "87654321", "м. Львів, пл. Ринок, 1"}};
        s_pki = std::make_unique<test_pki::Pki>(test_pki::build(d));
    }

    static void TearDownTestSuite() { s_pki.reset(); }

    void SetUp() override
    {
        ProviderScreenTest::SetUp();
        UseProviderWithStore(*s_pki);
    }

    static std::unique_ptr<test_pki::Pki> s_pki;
};

std::unique_ptr<test_pki::Pki> AgreementProviderTest::s_pki;

TEST_F(AgreementProviderTest, TaxpayerFieldsComeFromTheGatewayCertificateOfTheProfilesCode)
{
    const struct
    {
        const char* name;
        QString code;
        const char* subject; // whose key-agreement certificate the provider hands out; nullptr: none
        QString address;
        QString organisation;
    } cases[] = {
        {"gateway", "39292197", "gateway", "04655, м. Київ, пл. Львівська, 8", "Тестова організація"},
        {"stamp", "12345678", "stamp", "м. Київ, вул. Хрещатик, 1", "Тестова організація"},
        // A person's certificates carry no gateway usage.
        {"person", "87654321", nullptr, "", ""},
        {"no certificate", "11112222", nullptr, "", ""},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IStreamPtr found;
        Core::CryptoManager()->FindGatewayCert(c.code, found);
        if (c.subject != nullptr) {
            ASSERT_TRUE(found) << Core::CryptoManager()->GetLastError().toStdString();
            EXPECT_EQ(StreamBytes(found), ToQBytes(s_pki->subject(c.subject).agreementCertificate));
        } else {
            EXPECT_FALSE(found);
        }
        for (const bool individual : {false, true}) {
            SCOPED_TRACE(individual ? "individual" : "legal entity");
            TProfile profile;
            profile.name = QStringLiteral("Платник %1 %2").arg(c.code).arg(individual);
            profile.Code = c.code;
            ASSERT_TRUE(NewProfile(profile));

            TFormReport1391001 form;
            form.SetIndividualPerson(individual);
            form.SetProfileId(profile.Id);
            form.show();
            EXPECT_EQ(form.EditHTIN->text(), c.code);
            EXPECT_EQ(form.EditHLOC->text(), c.address);
            EXPECT_EQ(form.EditHNAME->text(), c.organisation);
            // The certificates name no person: the provider's full name is then a single blank.
            EXPECT_EQ(form.EditHBOS->text(), c.subject != nullptr ? QStringLiteral(" ") : QString());
            EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join('\n').toStdString();
        }
    }
}

} // namespace
} // namespace qax::screens
