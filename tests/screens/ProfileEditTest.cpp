// The profile editor: defaults of a new profile, the code rules, the key roles and their staging, the
// catalogs, the mail accounts, the close question, screenshots of the four tabs.
#include "client/core/data/DataVerify.h"
#include "client/core/data/EmailAccount.h"
#include "client/core/data/Profile.h"
#include "client/ui/ProfileEditForm.h"
#include "tests/screens/ScreenDriver.h"

#include "platform/Registry.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTabWidget>

#include <memory>

namespace qax::screens {
namespace {

// These folder names are indexed by TKeyMedia::DevIndex in the ReadKey stub, so their order is the
// device index.
const char* const kRoleFolders[] = {"Бухгалтер", "Директор", "Печатка"};

class ProfileEditTest : public ScreenTest
{
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        VerifyData();
        // fill puts the three output catalogs under this folder as out/0, out/1 and out/2.
        catalogs = root + QStringLiteral("out/");
        // A key file holds "STAMP" or "SIGN"; it opens with the password "good". The provider reads it from
        // the folder registered for the medium's device.
        crypto->ReadKey = [](const TKeyMedia& Media, TCertOwnerInfo& Info) {
            // The stub looks up the folder registered for the medium's device under
            // HKEY_CURRENT_USER and reads Key-6.dat from it.
            platform::RegistryKey key;
            const std::string path =
                std::string("Software\\Velmora\\Key Medias\\File System\\Folders\\") + kRoleFolders[Media.DevIndex];
            if (!key.open(platform::HKEY_CURRENT_USER, path)) {
                return false;
            }
            const QString folder = QString::fromStdString(key.readString("Path").value_or(std::string()));
            const QByteArray content = ReadFile(folder + QStringLiteral("/Key-6.dat"));
            // An empty read, or any password but "good", counts as a failed open.
            if (content.isEmpty() || Media.szPassword != "good") {
                return false;
            }
            // Only contents starting with "STAMP" report a stamp, so "STAMP old" is a stamp and
            // "SIGN new" is a signing key.
            Info.Stamp = content.startsWith("STAMP");
            return true;
        };
    }

    // Each call makes a new folder, chosen-1, chosen-2 and so on, so keys picked for different
    // roles never overwrite each other. The file name matches the one the stub reads.
    QString keyFile(const char* content)
    {
        const QString path = root + QStringLiteral("chosen-%1/Key-6.dat").arg(++files);
        QDir().mkpath(QFileInfo(path).path());
        WriteFile(path, content);
        return path;
    }

    // A form filled so that it passes the checks (keys aside).
    void fill(TProfileEditForm& form, const QString& code = QStringLiteral("12345678"))
    {
        form.EditOrganization->setText(QStringLiteral("ТОВ Альфа"));
        form.EditEDRPO->setText(code);
        for (int i = 0; i < 3; ++i) {
            form.EditCatalogOut[i]->setText(catalogs + QString::number(i));
        }
    }

    // LoadProfile's result is ignored here, so a failed load returns a default-built profile.
    static TProfile stored(int32_t id)
    {
        TProfile profile;
        LoadProfile(id, profile);
        return profile;
    }

    QString catalogs;
    int files = 0;
};

TEST_F(ProfileEditTest, NewProfileDefaultsFollowTheMailAccounts)
{
    {
        TProfileEditForm form;
        form.SetProfileId(0);
        EXPECT_TRUE(form.CheckBoxUseStampSign->isChecked());
        EXPECT_FALSE(form.CheckBoxUseAccountantSign->isChecked());
        EXPECT_TRUE(form.RadioButtonSaveToFile->isChecked());
        // Tab 3 is the mail tab, which stays hidden while no mail account exists.
        EXPECT_FALSE(form.PageControl->isTabVisible(3));
        EXPECT_EQ(form.EditCatalogOut[0]->text(), TProfileEditForm::DefaultCatalog(1));
    }
    TEmailAccount account;
    account.POPUser = QStringLiteral("buh@") + kLoopbackDomain;
    // Once an account exists, a new profile defaults to sending by mail and lists that account
    // marked as the main one.
    ASSERT_TRUE(InsertAccount(account));
    TProfileEditForm form;
    form.SetProfileId(0);
    EXPECT_TRUE(form.RadioButtonSendViaEmail->isChecked());
    EXPECT_TRUE(form.PageControl->isTabVisible(3));
    EXPECT_EQ(form.ListViewAccounts->item(0)->text(), account.POPUser + QStringLiteral(" (основний)"));
}

TEST_F(ProfileEditTest, CodeRules)
{
    const QString wrong = QStringLiteral("Необхідно ввести код ЄДРПО / ДРФО (від 8 до 10 символів) або серію та номер "
                                         "паспорту у форматі AA000000.");

    const struct
    {
        const char* code;
        bool accepted;
    } cases[] = {{"12345678", true},
                 {"123456789", true},
                 {"1234567890", true},
                 {"АБ123456", true},
                 {"1-123456", true},
                 {"1234567", false},
                 {"АБ12345", false},
                 {"АБВ12345", false},
                 {"АБ12 456", false},
                 {" 12345678 ", true}};

    // Each case gets a fresh form and an emptied box list, so BoxTexts holds only that case's
    // messages. The cases show that surrounding spaces are accepted while an inner space is
    // refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        boxes->clear();
        TProfileEditForm form;
        form.SetProfileId(0);
        fill(form, QString::fromUtf8(c.code));
        EXPECT_EQ(form.ValidateProfile(), c.accepted);
        EXPECT_EQ(BoxTexts(), c.accepted ? QStringList() : QStringList{wrong});
    }
    boxes->clear();
    TProfileEditForm form;
    form.SetProfileId(0);
    fill(form);
    // A name of spaces only is refused like an empty one.
    form.EditOrganization->setText(QStringLiteral("  "));
    EXPECT_FALSE(form.ValidateProfile());
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("Вкажіть назву організації.")});
}

TEST_F(ProfileEditTest, KeysInTheWrongRoleAreRefused)
{
    const struct
    {
        const char* name;
        int role;
        const char* content;
        QString message;
    } cases[] = {
        {"stamp as accountant",
         TProfileEditForm::RoleBuh,
         "STAMP",
         QStringLiteral("Замість ключа бухгалтера обрано цифрову печатку.")},
        {"stamp as director",
         TProfileEditForm::RoleDir,
         "STAMP",
         QStringLiteral("Замість ключа директора обрано цифрову печатку.")},
        {"signing key as stamp",
         TProfileEditForm::RoleStamp,
         "SIGN",
         QStringLiteral("Замість ключа цифрової печатки обрано ключ підпису.")},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes->clear();
        TProfileEditForm form;
        form.SetProfileId(0);
        fill(form);
        // The accountant signature is switched on so the accountant role is checked as well.
        form.CheckBoxUseAccountantSign->click();
        form.ChooseKeyFile(c.role, keyFile(c.content));
        form.EditKeyPass[c.role]->setText(QStringLiteral("good"));
        EXPECT_FALSE(form.ValidateProfile());
        EXPECT_EQ(BoxTexts(), QStringList{c.message});
        // A refused key sends the form back to the keys tab, index 1.
        EXPECT_EQ(form.PageControl->currentIndex(), 1);
        // A refused key must leave no staging folder for the code 12345678 behind.
        EXPECT_FALSE(QFileInfo::exists(GetDataDir() + QStringLiteral("keys/staging-12345678")));
    }
}

TEST_F(ProfileEditTest, WrongPasswordThenCancelLeavesTheKeyFilesAsTheyWere)
{
    int32_t id = 0;
    {
        TProfileEditForm form;
        form.SetProfileId(0);
        fill(form);
        // The first form stores a director key and a stamp, each with the good password. Result 1
        // means the dialog was accepted.
        form.ChooseKeyFile(TProfileEditForm::RoleDir, keyFile("SIGN old"));
        form.EditKeyPass[TProfileEditForm::RoleDir]->setText(QStringLiteral("good"));
        form.ChooseKeyFile(TProfileEditForm::RoleStamp, keyFile("STAMP old"));
        form.EditKeyPass[TProfileEditForm::RoleStamp]->setText(QStringLiteral("good"));
        form.ButtonOKClick();
        ASSERT_EQ(form.result(), 1) << BoxTexts().join('|').toStdString();
        id = form.ProfileId();
    }
    const TProfile profile = stored(id);
    EXPECT_EQ(profile.KeyDirPassword, QStringLiteral("good"));
    EXPECT_EQ(ReadFile(GetKeyDirFile(profile)), QByteArray("SIGN old"));

    TProfileEditForm form;
    form.SetProfileId(id);
    // A stored key is shown only as a placeholder, not as its path.
    EXPECT_EQ(form.EditKey[TProfileEditForm::RoleDir]->text(), QStringLiteral("[Встановлено]"));
    form.ChooseKeyFile(TProfileEditForm::RoleDir, keyFile("SIGN new"));
    // With a bad password, OK fails and the form stays on the keys tab.
    form.EditKeyPass[TProfileEditForm::RoleDir]->setText(QStringLiteral("bad"));
    form.ButtonOKClick();
    EXPECT_NE(form.result(), 1);
    EXPECT_EQ(form.PageControl->currentIndex(), 1);
    boxes->pushAnswer(platform::IDNO); // "save the changes?" No
    // After "No" the edit is dropped: both key files and the stored password are unchanged.
    form.reject();
    EXPECT_EQ(ReadFile(GetKeyDirFile(profile)), QByteArray("SIGN old"));
    EXPECT_EQ(ReadFile(GetKeyStampFile(profile)), QByteArray("STAMP old"));
    EXPECT_EQ(stored(id).KeyDirPassword, QStringLiteral("good"));

    // Unchecking the stamp forgets the stamp and accountant keys: their files go at OK.
    TProfileEditForm again;
    again.SetProfileId(id);
    // Unchecking the stamp also unchecks the accountant signature and disables the separate-sign
    // option.
    again.CheckBoxUseStampSign->click();
    EXPECT_FALSE(again.CheckBoxUseAccountantSign->isChecked());
    EXPECT_FALSE(again.CheckBoxSeparateSign->isEnabled());
    again.ButtonOKClick();
    ASSERT_EQ(again.result(), 1) << BoxTexts().join('|').toStdString();
    EXPECT_FALSE(QFileInfo::exists(GetKeyStampFile(profile)));
    EXPECT_EQ(ReadFile(GetKeyDirFile(profile)), QByteArray("SIGN old"));
    // With only the director key left, the profile is stored with a single signature.
    EXPECT_EQ(stored(id).SignType, stSignOne);
}

TEST_F(ProfileEditTest, DefaultCatalogGainsTheCodeOnTheKeysTab)
{
    TProfileEditForm form;
    form.SetProfileId(0);
    // The default catalog gains the code when the keys tab is shown, while a catalog the user set
    // stays as it was.
    form.EditEDRPO->setText(QStringLiteral("АБ123456"));
    form.EditCatalogOut[1]->setText(QStringLiteral("/own/folder"));
    form.PageControl->setCurrentIndex(1);
    EXPECT_EQ(form.EditCatalogOut[0]->text(), TProfileEditForm::DefaultCatalog(1) + QStringLiteral("АБ123456"));
    EXPECT_EQ(form.EditCatalogOut[1]->text(), QStringLiteral("/own/folder"));
    EXPECT_TRUE(TProfileEditForm::DefaultCatalog(1).startsWith(QDir::homePath()));
}

// The shipped defaults lie below the user's documents folder, under whatever name the desktop's user folders give it.
TEST_F(ProfileEditTest, ShippedCatalogsLieInTheDocumentsFolder)
{
    // The shipped params.xml replaces the test one. Singletons are then released so that the
    // configuration under test comes from the copied file.
    QFile::remove(GetConfigDir() + QStringLiteral("params.xml"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QAX_SOURCE_DIR "/config/params.xml"),
                            GetConfigDir() + QStringLiteral("params.xml")));
    Core::ReleaseSingletons();
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    // A shared_ptr holding null with a custom deleter acts as a scope guard. The deleter still
    // runs at scope exit, including on an ASSERT failure, and restores or unsets XDG_CONFIG_HOME.
    const std::shared_ptr<void> restoreConfig(nullptr, [oldConfig](void*) {
        if (oldConfig.isNull()) {
            qunsetenv("XDG_CONFIG_HOME");
        } else {
            qputenv("XDG_CONFIG_HOME", oldConfig);
        }
    });
    const QString config = root + QStringLiteral("xdg-config");
    QDir().mkpath(config);
    // The desktop's user-dirs.dirs is now read from this test folder, so each case controls the
    // name of the documents folder.
    qputenv("XDG_CONFIG_HOME", config.toUtf8());

    const struct
    {
        const char* userDirs; // user-dirs.dirs; none when null
        QString documents;
    } cases[] = {
        {nullptr, QDir::homePath() + QStringLiteral("/Documents")},
        {"XDG_DOCUMENTS_DIR=\"$HOME/Документи\"\n", QDir::homePath() + QStringLiteral("/Документи")},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.documents.toStdString());
        // The file is removed on each pass so the previous case's file cannot linger.
        QFile::remove(config + QStringLiteral("/user-dirs.dirs"));
        if (c.userDirs != nullptr) {
            WriteFile(config + QStringLiteral("/user-dirs.dirs"), c.userDirs);
        }
        // Catalogs 1, 2 and 3 end in quvra, dpi and dks below the documents folder's qax/out.
        EXPECT_EQ(TProfileEditForm::DefaultCatalog(1), c.documents + QStringLiteral("/qax/out/quvra/"));
        EXPECT_EQ(TProfileEditForm::DefaultCatalog(2), c.documents + QStringLiteral("/qax/out/dpi/"));
        EXPECT_EQ(TProfileEditForm::DefaultCatalog(3), c.documents + QStringLiteral("/qax/out/dks/"));
    }
}

TEST_F(ProfileEditTest, CatalogsThatCannotBeFolderPathsAreRefused)
{
    WriteFile(root + QStringLiteral("plain-file"), "x");
    // The process id makes the relative name one that does not exist yet. The check after the loop
    // then shows that validation created nothing in the working directory.
    const QString relative = QStringLiteral("relative-catalog-%1/").arg(QCoreApplication::applicationPid());
    // A relative path, and a path under a plain file, must both be refused with a message naming
    // the catalog and a switch to the catalogs tab, index 2.
    for (const QString& catalog : {relative, root + QStringLiteral("plain-file/sub/")}) {
        SCOPED_TRACE(catalog.toStdString());
        boxes->clear();
        TProfileEditForm form;
        form.SetProfileId(0);
        fill(form);
        form.EditCatalogOut[1]->setText(catalog);
        EXPECT_FALSE(form.ValidateProfile());
        EXPECT_EQ(
            BoxTexts(),
            QStringList{QStringLiteral("Неможливо створити каталог %1. Перевірте правильність шляху.").arg(catalog)});
        EXPECT_EQ(form.PageControl->currentIndex(), 2);
    }
    EXPECT_FALSE(QFileInfo::exists(relative));
}

TEST_F(ProfileEditTest, DeletingTheDefaultAccountMakesTheFirstRemainingOneDefault)
{
    for (const char* user : {"a@x.test", "b@x.test", "c@x.test"}) {
        TEmailAccount account;
        account.POPUser = QString::fromLatin1(user);
        ASSERT_TRUE(InsertAccount(account));
    }
    TProfileEditForm form;
    form.SetProfileId(0);
    // b is made the main account and then deleted, which should pass the main mark to the first
    // remaining account, a.
    form.ListViewAccounts->setCurrentRow(1);
    form.ActionAccountSetDefaultExecute();
    EXPECT_EQ(form.ListViewAccounts->item(1)->text(), QStringLiteral("b@x.test (основний)"));
    form.ListViewAccounts->setCurrentRow(1);
    form.ActionAccountDelExecute();
    ASSERT_EQ(form.ListViewAccounts->count(), 2);
    EXPECT_EQ(form.ListViewAccounts->item(0)->text(), QStringLiteral("a@x.test (основний)"));
    EXPECT_EQ(form.ListViewAccounts->item(1)->text(), QStringLiteral("c@x.test"));
}

TEST_F(ProfileEditTest, YesToTheCloseQuestionWithAFailingCheckKeepsTheDialogOpen)
{
    ModalDriver driver;
    // The driver runs this handler on the window named ProfileEditForm while EditProfile shows it
    // modally.
    driver.Answer(QStringLiteral("ProfileEditForm"), [this](QWidget* window) {
        auto* form = static_cast<TProfileEditForm*>(window);
        form->EditEDRPO->setText(QStringLiteral("12345678"));
        // setText alone does not emit textEdited, so the signal is emitted by hand to mark the
        // form as changed by the user.
        form->EditOrganization->setText(QString());
        // textEdited is a user's edit only.
        form->EditOrganization->textEdited(QString());
        // "Yes" to the save question runs the checks. The empty name fails them, so the dialog
        // stays open and shows both boxes.
        boxes->pushAnswer(platform::IDYES);
        form->reject();
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(BoxTexts(),
                  QStringList({QStringLiteral("Профіль було змінено, зберегти зміни?"),
                               QStringLiteral("Вкажіть назву організації.")}));
        // "No" closes without saving.
        boxes->pushAnswer(platform::IDNO);
        form->reject();
    });
    int32_t id = 0;
    // A cancelled edit returns false and leaves id at 0. The handler ran exactly once.
    EXPECT_FALSE(EditProfile(id));
    EXPECT_EQ(id, 0);
    EXPECT_EQ(driver.Answered(), 1);
}

TEST_F(ProfileEditTest, Screenshots)
{
    TEmailAccount account;
    account.POPUser = QStringLiteral("buh@") + kLoopbackDomain;
    // An account is added so that the mail tab is visible for its screenshot.
    ASSERT_TRUE(InsertAccount(account));
    TProfileEditForm form;
    form.SetProfileId(0);
    fill(form);
    const char* const names[] = {
        "profile-editor-general", "profile-editor-keys", "profile-editor-catalogs", "profile-editor-email"};
    for (int tab = 0; tab < 4; ++tab) {
        form.PageControl->setCurrentIndex(tab);
        Screenshot(&form, QString::fromLatin1(names[tab]));
    }
}

} // namespace
} // namespace qax::screens
