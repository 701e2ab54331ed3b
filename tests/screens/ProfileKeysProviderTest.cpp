// The profile editor's key rows read through the real provider beside the test: key containers and
// certificates made at test time by the test-PKI builder, the certificates in the provider's store, the
// chosen files staged and read through the file-system key medium.
#include "client/core/data/Profile.h"
#include "client/ui/ProfileEditForm.h"
#include "tests/screens/ProviderScreenTest.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTabWidget>

#include <memory>

namespace qax::screens {
namespace {

const QString kPassword = QStringLiteral("Key-Pass7");

class ProfileKeysProviderTest : public ProviderScreenTest
{
protected:
    // One PKI for the suite: making keys is the slow part.
    static void SetUpTestSuite()
    {
        test_pki::Description d;
        d.password = kPassword.toStdString();
        d.subjects = {{"director", "Директор Тест", test_pki::Kind::Signing, "12345678"},
                      {"other-director", "Інший Директор", test_pki::Kind::Signing, "12345678"},
                      {"stamp", "Печатка Тест", test_pki::Kind::Stamp, "12345678"}};
        s_pki = std::make_unique<test_pki::Pki>(test_pki::build(d));
    }

    static void TearDownTestSuite() { s_pki.reset(); }

    void SetUp() override
    {
        ProviderScreenTest::SetUp();
        UseProviderWithStore(*s_pki);
    }

    static QByteArray Container(const char* Id) { return ToQBytes(s_pki->subject(Id).keyContainer); }

    // The subject's key container as a file chosen in a folder of its own.
    QString Chosen(const char* Id)
    {
        const QString path = root + QStringLiteral("chosen-%1/Key-6.dat").arg(++m_files);
        QDir().mkpath(QFileInfo(path).path());
        WriteFile(path, Container(Id));
        return path;
    }

    void Fill(TProfileEditForm& Form)
    {
        Form.EditOrganization->setText(QStringLiteral("ТОВ Тест"));
        Form.EditEDRPO->setText(QStringLiteral("12345678"));
        for (int i = 0; i < 3; ++i) {
            Form.EditCatalogOut[i]->setText(root + QStringLiteral("out/") + QString::number(i));
        }
    }

    void Choose(TProfileEditForm& Form, int Role, const char* Id, const QString& Password)
    {
        Form.ChooseKeyFile(Role, Chosen(Id));
        Form.EditKeyPass[Role]->setText(Password);
    }

    static TProfile Stored(int32_t Id)
    {
        TProfile profile;
        LoadProfile(Id, profile);
        return profile;
    }

    static std::unique_ptr<test_pki::Pki> s_pki;

private:
    int m_files = 0;
};

std::unique_ptr<test_pki::Pki> ProfileKeysProviderTest::s_pki;

TEST_F(ProfileKeysProviderTest, KeysOfTheRightRoleAreAcceptedAndOfTheWrongRoleRefused)
{
    const struct
    {
        const char* name;
        int role;
        const char* key;
        QString message;
    } refused[] = {
        {"stamp as accountant",
         TProfileEditForm::RoleBuh,
         "stamp",
         QStringLiteral("Замість ключа бухгалтера обрано цифрову печатку.")},
        {"stamp as director",
         TProfileEditForm::RoleDir,
         "stamp",
         QStringLiteral("Замість ключа директора обрано цифрову печатку.")},
        {"signing key as stamp",
         TProfileEditForm::RoleStamp,
         "director",
         QStringLiteral("Замість ключа цифрової печатки обрано ключ підпису.")},
    };

    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        boxes->clear();
        TProfileEditForm form;
        form.SetProfileId(0);
        Fill(form);
        form.CheckBoxUseAccountantSign->click();
        Choose(form, c.role, c.key, kPassword);
        EXPECT_FALSE(form.ValidateProfile());
        EXPECT_EQ(BoxTexts(), QStringList{c.message});
        EXPECT_EQ(form.PageControl->currentIndex(), 1);
        EXPECT_FALSE(QFileInfo::exists(GetDataDir() + QStringLiteral("keys/staging-12345678")));
    }

    // The director's signing key and the stamp in their own rows: saved, and the profile's key files are the
    // chosen containers.
    boxes->clear();
    TProfileEditForm form;
    form.SetProfileId(0);
    Fill(form);
    Choose(form, TProfileEditForm::RoleDir, "director", kPassword);
    Choose(form, TProfileEditForm::RoleStamp, "stamp", kPassword);
    form.ButtonOKClick();
    ASSERT_EQ(form.result(), 1) << BoxTexts().join('|').toStdString();
    EXPECT_EQ(BoxTexts(), QStringList());
    const TProfile profile = Stored(form.ProfileId());
    EXPECT_EQ(ReadFile(GetKeyDirFile(profile)), Container("director"));
    EXPECT_EQ(ReadFile(GetKeyStampFile(profile)), Container("stamp"));
    EXPECT_FALSE(QFileInfo::exists(GetDataDir() + QStringLiteral("keys/staging-12345678")));

    // The key media point at the profile's own folders: the provider reads the stored keys there.
    TKeyMedia media;
    GetKeyStampMedia(profile, media);
    TCertOwnerInfo info;
    ASSERT_TRUE(Core::CryptoManager()->ReadPrivateKey(media, info));
    EXPECT_TRUE(info.Stamp);
    GetKeyDirMedia(profile, media);
    ASSERT_TRUE(Core::CryptoManager()->ReadPrivateKey(media, info));
    EXPECT_FALSE(info.Stamp);
}

TEST_F(ProfileKeysProviderTest, AWrongPasswordThenCancelLeavesTheOldKeyFilesByteForByte)
{
    int32_t id = 0;
    {
        TProfileEditForm form;
        form.SetProfileId(0);
        Fill(form);
        Choose(form, TProfileEditForm::RoleDir, "director", kPassword);
        Choose(form, TProfileEditForm::RoleStamp, "stamp", kPassword);
        form.ButtonOKClick();
        ASSERT_EQ(form.result(), 1) << BoxTexts().join('|').toStdString();
        id = form.ProfileId();
    }
    const TProfile profile = Stored(id);
    const QByteArray oldDir = ReadFile(GetKeyDirFile(profile));
    const QByteArray oldStamp = ReadFile(GetKeyStampFile(profile));
    ASSERT_EQ(oldDir, Container("director"));

    boxes->clear();
    TProfileEditForm form;
    form.SetProfileId(id);
    Choose(form, TProfileEditForm::RoleDir, "other-director", QStringLiteral("wrong-password"));
    form.ButtonOKClick();
    EXPECT_NE(form.result(), 1);
    EXPECT_EQ(form.PageControl->currentIndex(), 1);
    // The provider's own text for a wrong password.
    ASSERT_EQ(BoxTexts().size(), 1);
    EXPECT_TRUE(BoxTexts()[0].startsWith(QStringLiteral("Виникла помилка при зчитуванні особистого ключа.")));
    EXPECT_TRUE(BoxTexts()[0].contains(QStringLiteral("невірний пароль")));
    boxes->pushAnswer(platform::IDNO); // "save the changes?" No
    form.reject();

    EXPECT_EQ(ReadFile(GetKeyDirFile(profile)), oldDir);
    EXPECT_EQ(ReadFile(GetKeyStampFile(profile)), oldStamp);
    EXPECT_EQ(Stored(id).KeyDirPassword, kPassword);
    EXPECT_FALSE(QFileInfo::exists(GetDataDir() + QStringLiteral("keys/staging-12345678")));
    // The media are registered at the profile's folders again: the old key still reads.
    TKeyMedia media;
    GetKeyDirMedia(Stored(id), media);
    TCertOwnerInfo info;
    EXPECT_TRUE(Core::CryptoManager()->ReadPrivateKey(media, info));
    EXPECT_FALSE(info.Stamp);
}

} // namespace
} // namespace qax::screens
