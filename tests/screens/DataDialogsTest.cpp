// The backup, restore, database, input-folder and about dialogs offscreen, over the core's real backup
// and query layer, with the main window's follow-up after a restore and a change of database.
#include "client/core/Dialogs.h"
#include "client/core/data/DataVerify.h"
#include "client/core/data/Profile.h"
#include "client/ui/AboutForm.h"
#include "client/ui/BackupForm.h"
#include "client/ui/ClientParts.h"
#include "client/ui/Clock.h"
#include "client/ui/MainForm.h"
#include "client/ui/ProfileControl.h"
#include "client/ui/RestoreForm.h"
#include "client/ui/SelectDatabaseForm.h"
#include "client/ui/SelectInputFolderForm.h"
#include "tests/screens/ScreenDriver.h"
#include "tests/support/SizeInFont.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

namespace qax::screens {
namespace {

// A backup whose restore answers as scripted.
class ScriptedBackup final : public IBackup
{
public:
    // Both Backup and Restore return Result, and GetError returns Error, so a test can pick the
    // outcome the dialog reports without touching any file; it is installed through
    // Core::Creators().NewBackup.
    ScriptedBackup(bool Result, QString Error)
        : FResult(Result)
        , FError(std::move(Error))
    {}

    bool Backup(const QString&, const QString&, bool) override { return FResult; }

    bool Restore(const QString&) override { return FResult; }

    // Info is reset first so no field survives from an earlier use, then given three files and a
    // comment, so the restore form has facts to show for any file name, even one that does not
    // exist such as root + "any.backup".
    void GetBackupInfo(const QString&, TBackupInfo& Info) override
    {
        Info = TBackupInfo{};
        Info.FilesCount = 3;
        Info.Comment = QStringLiteral("копія");
    }

    // In the restore cases, true with an empty error gives the plain success box, true with a
    // non-empty error gives the partial-restore box listing it, and false gives the failure box
    // with it.
    QString GetError() override { return FError; }

private:
    bool FResult;
    QString FError;
};

class DataDialogsTest : public ScreenTest
{
protected:
    // The clock is fixed at 2013-09-30 12:00 so the proposed backup name is always
    // "Backup_2013_09_30.backup". VerifyData runs before the two profiles are added; those two are
    // what the database dialog later counts as 2 and what a restore brings back.
    void SetUp() override
    {
        ScreenTest::SetUp();
        SetClock([] { return QDateTime(QDate(2013, 9, 30), QTime(12, 0)); });
        VerifyData();
        for (const auto& [name, code] : {std::pair{"Альфа", "12345678"}, std::pair{"Бета", "87654321"}}) {
            TProfile profile;
            profile.name = QString::fromUtf8(name);
            profile.Code = QString::fromLatin1(code);
            ASSERT_TRUE(NewProfile(profile));
        }
    }

    // Each injected hook is emptied before the base tear-down. Several tests install lambdas that
    // capture their own locals by reference (answer, file, folder), and leaving one installed
    // would let a later test call into a destroyed frame.
    void TearDown() override
    {
        SetClock({});
        TFormBackup::SetFileChooser({});
        TFormDatabaseSelect::SetFileChooser({});
        SetFolderBrowser({});
        TMainFormParts::Current() = TMainFormParts{};
        ScreenTest::TearDown();
    }

    // A backup written through the dialog's real core, with Comment.
    QString MakeBackup(const QString& Name, const QString& Comment)
    {
        // EXPECT rather than ASSERT, so the path is returned even when the core fails and the
        // caller's own checks report the rest.
        const QString file = root + Name;
        EXPECT_TRUE(Core::NewBackup()->Backup(file, Comment, false));
        return file;
    }
};

TEST_F(DataDialogsTest, BackupProposesTheDatedNameAndAddsTheExtension)
{
    // The static proposal depends only on the fixed clock, so it can be checked before any form
    // exists.
    EXPECT_EQ(TFormBackup::ProposedFileName(), "Backup_2013_09_30.backup");
    QStringList proposed;
    QString answer = root + "copy";
    // The chooser records each proposal and answers a path without extension; the form must then
    // add ".backup", which is why the file checked below is root + "copy.backup".
    TFormBackup::SetFileChooser([&](QWidget*, const QString& Proposed) {
        proposed << Proposed;
        return answer;
    });
    TFormBackup form;
    EXPECT_TRUE(
        form.CheckBoxReportsTickets->text().startsWith("Всі відіслані звіти та прийняті й розшифровані квитанції ("));
    EXPECT_EQ(form.MemoComment->toPlainText(), "Введіть коментар");
    EXPECT_TRUE(form.MemoComment->font().italic());
    // While the italic placeholder text is shown, GetComment yields an empty string rather than
    // that text.
    EXPECT_EQ(form.GetComment(), QString());
    Screenshot(&form, "FormBackup");
    // Clicking the memo clears the placeholder. Once real text is typed, the italic font goes
    // away.
    form.MemoCommentClick();
    EXPECT_EQ(form.MemoComment->toPlainText(), QString());
    form.MemoComment->setPlainText("Квартальна копія");
    EXPECT_FALSE(form.MemoComment->font().italic());
    // The action runs the whole chain: the chooser, the real core backup, the success box, and
    // accept with result 1 and the GUI unblocked again.
    form.ActionBackup->trigger();
    EXPECT_EQ(proposed, QStringList{"Backup_2013_09_30.backup"});
    EXPECT_EQ(form.result(), 1);
    EXPECT_FALSE(form.GUIBlocked());
    EXPECT_EQ(BoxTexts(), QStringList{"Файл архівної копії успішно збережено."});
    ASSERT_TRUE(QFileInfo::exists(root + "copy.backup"));
    TBackupInfo info;
    Core::NewBackup()->GetBackupInfo(root + "copy.backup", info);
    EXPECT_EQ(info.Comment, "Квартальна копія");
}

TEST_F(DataDialogsTest, BackupAsksBeforeOverwritingAndStaysOpenOnFailure)
{
    WriteFile(root + "old.backup", "old");
    QString answer = root + "old.backup";
    TFormBackup::SetFileChooser([&](QWidget*, const QString&) { return answer; });
    TFormBackup form;
    // This queued answer is what the overwrite question returns. The file still reads "old"
    // afterwards and the dialog stays open, so this answer declines the overwrite.
    boxes->pushAnswer(7);
    form.ActionBackup->trigger();
    EXPECT_EQ(BoxTexts(), QStringList{"Файл old.backup вже існує. Перезаписати його?"});
    EXPECT_EQ(QString::fromStdString(boxes->last().caption), "Повідомлення оператору");
    EXPECT_EQ(ReadFile(root + "old.backup"), "old");
    EXPECT_NE(form.result(), 1);

    // A folder that does not exist: the core's error in the box, the dialog open for another try.
    boxes->clear();
    // The core cannot write into a missing folder. The box must hold the prefix plus a non-empty
    // error from the core, and both buttons stay enabled for another try.
    answer = root + "missing/dir/new.backup";
    form.ActionBackup->trigger();
    ASSERT_EQ(BoxTexts().size(), 1);
    EXPECT_TRUE(BoxTexts().first().startsWith("Помилка при створенні резервної копії: \r\n"));
    EXPECT_GT(BoxTexts().first().size(), QString("Помилка при створенні резервної копії: \r\n").size());
    EXPECT_NE(form.result(), 1);
    EXPECT_TRUE(form.ButtonBackup->isEnabled());
    EXPECT_TRUE(form.ButtonCancel->isEnabled());

    // Cancelled choice: nothing at all.
    boxes->clear();
    // An empty path from the chooser counts as cancelled: no question, no error, no box.
    answer.clear();
    form.ActionBackup->trigger();
    EXPECT_TRUE(BoxTexts().isEmpty());
}

TEST_F(DataDialogsTest, RestoreShowsTheFactsAndRefusesANewerRevision)
{
    const QString commented = MakeBackup("a.backup", "Перед оновленням");
    const QString plain = MakeBackup("b.backup", QString());
    // c.backup is written while the parameters claim revision 99, and the parameters are then set
    // back to revision 42, so that copy is newer than the running program.
    WriteParams("<param name=\"software_version\">2.8</param><param name=\"software_revision\">99</param>");
    const QString newer = MakeBackup("c.backup", QString());
    WriteParams("<param name=\"software_version\">2.7.1</param><param name=\"software_revision\">42</param>");

    TFormRestore form;
    form.SetFileName(commented);
    EXPECT_EQ(form.LabelFileName->text(), "Розташування файлу: " + commented);
    EXPECT_EQ(form.LabelReportsCaption->text(), "Звітів та квитанцій: 0");
    // The date label is compared with the real current date, not with the fixed clock from SetUp.
    EXPECT_EQ(form.LabelDateCaption->text(), "Дата створення копії: " + QDate::currentDate().toString("dd.MM.yyyy"));
    EXPECT_EQ(form.MemoComment->toPlainText(), "Перед оновленням");
    EXPECT_TRUE(form.MemoComment->isVisibleTo(&form));
    EXPECT_TRUE(form.ActionRestore->isEnabled());
    EXPECT_TRUE(form.LabelWarning->text().startsWith("Зверніть увагу!"));
    Screenshot(&form, "FormRestore");

    TFormRestore small;
    small.SetFileName(plain);
    // Without a comment, the memo and its label are hidden and the form shrinks to 190
    // font-relative units, less than the commented form.
    EXPECT_EQ(small.height(), size_in_font::HeightInFont(&small, 190));
    EXPECT_LT(small.height(), form.height());
    EXPECT_FALSE(small.MemoComment->isVisibleTo(&small));
    EXPECT_FALSE(small.LabelComment->isVisibleTo(&small));
    Screenshot(&small, "FormRestoreNoComment");

    TFormRestore refused;
    refused.SetFileName(newer);
    // A newer revision disables both the action and the button and replaces the warning text.
    EXPECT_FALSE(refused.ActionRestore->isEnabled());
    EXPECT_FALSE(refused.ButtonRestore->isEnabled());
    EXPECT_EQ(refused.LabelWarning->text(),
              "Резервна копія містить дані, версія яких вища за програмну. Оновіть програму для роботи з цими даними.");
    Screenshot(&refused, "FormRestoreNewer");
}

TEST_F(DataDialogsTest, RestoreEndsWithOneOfThreeBoxesAndResultOne)
{
    struct Case
    {
        bool result;
        QString error;
        QString box;
    };

    const Case cases[] = {
        {true, "", "Дані успішно відновлено з резервної копії."},
        {true, "звіт.xml", "Не всі дані відновлено з резервної копії: \r\n\r\nзвіт.xml"},
        {false, "архів пошкоджено", "Помилка при відновленні з резервної копії:\r\nархів пошкоджено"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box.toStdString());
        boxes->clear();
        // The lambda captures c by reference, which is valid for this iteration; each TFormRestore
        // created below gets a fresh ScriptedBackup scripted from c.
        Core::Creators().NewBackup = [&c] { return std::make_shared<ScriptedBackup>(c.result, c.error); };
        TFormRestore form;
        form.SetFileName(root + "any.backup");
        // Whatever the outcome, exactly the expected box appears, the form ends with result 1, and
        // the GUI is unblocked.
        form.ButtonRestore->click();
        EXPECT_EQ(BoxTexts(), QStringList{c.box});
        EXPECT_EQ(form.result(), 1);
        EXPECT_FALSE(form.GUIBlocked());
    }
}

TEST_F(DataDialogsTest, MainWindowChecksTheDataAndRebuildsTheChooserAfterARestore)
{
    // The backup holds only the two profiles made in SetUp.
    const QString file = MakeBackup("a.backup", "копія");
    InstallClientParts();
    TMainFormParts::Current().ChooseBackupFile = [&file](QWidget*, const QString&) { return file; };
    TqaxMainForm main;
    main.show();
    // A profile added after the backup goes with the restore; the chooser is rebuilt from the data.
    TProfile extra;
    extra.name = "Гамма";
    extra.Code = "11112222";
    ASSERT_TRUE(NewProfile(extra));
    // The chooser is rebuilt here so that it offers "Гамма" before the restore; the assert below
    // proves the later rebuild really drops it.
    main.CreateProfileControl();
    // The chooser is told by the profiles it offers: a new object may take the place in memory the old one left.
    const auto offered = [&main] {
        QStringList names;
        // Only checkable actions are profiles; any other entries in the popup menu are left out of
        // the comparison.
        for (QAction* item : main.ProfileControl()->PopupMenu->actions()) {
            if (item->isCheckable()) {
                names << item->text();
            }
        }
        return names;
    };
    ASSERT_TRUE(offered().contains("Гамма")) << offered().join('|').toStdString();
    ModalDriver driver;
    // The driver answers the modal whose name is "FormRestore" by clicking restore; Answered()
    // confirms it ran exactly once.
    driver.Answer("FormRestore", [](QWidget* Modal) { static_cast<TFormRestore*>(Modal)->ButtonRestore->click(); });
    TqaxMainForm::Execute(main.ActionRestore);
    EXPECT_EQ(driver.Answered(), 1);
    EXPECT_TRUE(BoxTexts().contains("Дані успішно відновлено з резервної копії."))
        << BoxTexts().join('|').toStdString();
    TProfiles profiles;
    ASSERT_TRUE(LoadProfiles(profiles));
    // Two, not three: "Гамма" was added after the backup, so the restore removes it, and the
    // chooser must match the restored names.
    EXPECT_EQ(profiles.size(), 2);
    QStringList restored;
    for (const TProfile& profile : profiles) {
        restored << profile.name;
    }
    restored.sort();
    QStringList shown = offered();
    shown.sort();
    EXPECT_EQ(shown, restored);
}

TEST_F(DataDialogsTest, DatabaseDialogCountsAndSwitchesFiles)
{
    const QString current = GetDatabasePath();
    QString answer;
    // The lambda reads answer at call time, so each block below changes the file it returns just
    // by assigning answer.
    TFormDatabaseSelect::SetFileChooser([&answer](QWidget*, const QString&) { return answer; });
    {
        TFormDatabaseSelect form;
        EXPECT_EQ(form.LabelProfiles->text(), "Профілів підприємств: 2");
        EXPECT_EQ(form.LabelTickets->text(), "Збережених квитанцій: 0");
        EXPECT_EQ(form.LabelCurrent->toolTip(), current);
        Screenshot(&form, "FormDatabaseSelect");
        // The same file again changes nothing.
        answer = current;
        form.ButtonChange->click();
        form.ButtonOK->click();
        // With the path unchanged, the test expects result 2 and the same database path; after a
        // real switch it expects 1.
        EXPECT_EQ(form.result(), 2);
        EXPECT_EQ(GetDatabasePath(), current);
    }
    {
        // A file that is not a database: its error, then the previous one again.
        WriteFile(root + "broken.sqlite", QByteArray(4096, 'x'));
        TFormDatabaseSelect form;
        answer = root + "broken.sqlite";
        form.ButtonChange->click();
        EXPECT_EQ(BoxTexts().size(), 1);
        EXPECT_EQ(form.DatabasePath(), current);
        EXPECT_EQ(form.LabelProfiles->text(), "Профілів підприємств: 2");
        form.ButtonOK->click();
        EXPECT_EQ(form.result(), 2);
    }
    {
        // A new file is created with the client's tables.
        TFormDatabaseSelect form;
        answer = root + "shared/new.sqlite";
        // The folder is made beforehand; the dialog is only given the file name, and it creates
        // the database with empty tables, so both counts read 0.
        QDir().mkpath(root + "shared");
        form.ButtonChange->click();
        EXPECT_EQ(form.LabelProfiles->text(), "Профілів підприємств: 0");
        EXPECT_EQ(form.LabelTickets->text(), "Збережених квитанцій: 0");
        form.ButtonOK->click();
        EXPECT_EQ(form.result(), 1);
        EXPECT_EQ(GetDatabasePath(), answer);
        // The switch is also persisted in the "database" setting, not only in the live path.
        EXPECT_EQ(Core::Configuration()->GetSetting("database"), answer);
    }
}

TEST_F(DataDialogsTest, MainWindowRebuildsTheChooserAfterAChangeOfDatabase)
{
    InstallClientParts();
    // The file does not exist yet. After the switch, the main window has no current profile
    // because the new database holds none.
    const QString fresh = root + "fresh.sqlite";
    TFormDatabaseSelect::SetFileChooser([&fresh](QWidget*, const QString&) { return fresh; });
    TqaxMainForm main;
    main.show();
    EXPECT_TRUE(main.HasProfile());
    ModalDriver driver;
    driver.Answer("FormDatabaseSelect", [](QWidget* Modal) {
        auto* form = static_cast<TFormDatabaseSelect*>(Modal);
        form->ButtonChange->click();
        form->ButtonOK->click();
    });
    TqaxMainForm::Execute(main.ActionDatabaseSelect);
    EXPECT_EQ(driver.Answered(), 1);
    EXPECT_EQ(GetDatabasePath(), fresh);
    EXPECT_FALSE(main.HasProfile());
}

TEST_F(DataDialogsTest, InputFolderDialogStoresItsThreeSettings)
{
    const IConfigurationPtr config = Core::Configuration();
    {
        TFormInputFolder form;
        EXPECT_FALSE(form.CheckBoxUse->isChecked());
        // With nothing stored, the path reads as unset, and every control that depends on the use
        // box is disabled.
        EXPECT_EQ(form.EditCurrent->text(), "<Не встановлено>");
        EXPECT_FALSE(form.EditCurrent->isEnabled());
        EXPECT_FALSE(form.ButtonChange->isEnabled());
        EXPECT_FALSE(form.CheckBoxDelete->isEnabled());
        form.ButtonOK->click();
        EXPECT_EQ(form.result(), 1);
        // Even an untouched form writes all three settings on OK: "0", an empty path and "0".
        EXPECT_EQ(config->GetSetting("folder_input_use"), "0");
        EXPECT_EQ(config->GetSetting("folder_input_path"), QString());
        EXPECT_EQ(config->GetSetting("folder_input_delete"), "0");
    }
    const QString folder = root + "input";
    // The browser hook answers through the Path reference and returns true for a chosen folder; it
    // also checks the caption the form passes.
    SetFolderBrowser([&folder](QString& Path, const QString& Caption, QWidget*) {
        EXPECT_EQ(Caption, "Директорія для вхідних звітів");
        Path = folder;
        return true;
    });
    {
        TFormInputFolder form;
        form.CheckBoxUse->click();
        EXPECT_TRUE(form.ButtonChange->isEnabled());
        // Delete stays disabled after use is ticked until a folder has actually been chosen.
        EXPECT_FALSE(form.CheckBoxDelete->isEnabled());
        form.ButtonChange->click();
        EXPECT_EQ(form.EditCurrent->toolTip(), folder);
        EXPECT_TRUE(form.CheckBoxDelete->isEnabled());
        form.CheckBoxDelete->click();
        Screenshot(&form, "FormInputFolder");
        form.ButtonOK->click();
        // Ticked boxes are stored as "-1", unticked ones as "0".
        EXPECT_EQ(config->GetSetting("folder_input_use"), "-1");
        EXPECT_EQ(config->GetSetting("folder_input_path"), folder);
        EXPECT_EQ(config->GetSetting("folder_input_delete"), "-1");
    }
    {
        // Closing discards a change.
        TFormInputFolder form;
        // A new form reads back the stored settings; clearing use disables delete at once, and
        // closing without OK writes nothing.
        EXPECT_TRUE(form.CheckBoxUse->isChecked() && form.CheckBoxDelete->isChecked());
        form.CheckBoxUse->click();
        EXPECT_FALSE(form.CheckBoxDelete->isEnabled());
        form.close();
        EXPECT_EQ(config->GetSetting("folder_input_use"), "-1");
    }
    // Only "-1", "1" and "True" read as true; "0", an empty string and "yes" read as false.
    for (const auto& [text, value] : {std::pair{"-1", true},
                                      std::pair{"1", true},
                                      std::pair{"True", true},
                                      std::pair{"0", false},
                                      std::pair{"", false},
                                      std::pair{"yes", false}}) {
        EXPECT_EQ(TFormInputFolder::SettingIsTrue(text), value) << text;
    }
}

TEST_F(DataDialogsTest, AboutDialogShowsTheUpdateState)
{
    struct Case
    {
        int revision;
        const char* shown;
        const char* screenshot;
    };

    // The updater's revision chooses the panel: -1 shows the error panel, 50 shows the update
    // offer, and 42 shows the up-to-date check.
    const Case cases[] = {{-1, "PanelError", "AboutFormError"},
                          {50, "PanelUpdateInfo", "AboutFormUpdate"},
                          {42, "PanelUpdateCheck", "AboutForm"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        // The fake updater's info is reset before each case so no field from the previous case
        // carries over.
        updater->Info = TUpdateInfo{};
        updater->Info.Revision = c.revision;
        updater->Info.Name = "Версія 2.8";
        updater->Info.Description = "Виправлення";
        TAboutForm form;
        EXPECT_EQ(form.LabelVersion->text(), "2.7.1");
        // Exactly one of the three panels is visible, the one named in the case.
        for (QWidget* panel : {form.PanelError, form.PanelUpdateInfo, form.PanelUpdateCheck}) {
            EXPECT_EQ(panel->isVisibleTo(&form), panel->objectName() == QLatin1String(c.shown))
                << panel->objectName().toStdString();
        }
        Screenshot(&form, c.screenshot);
        if (c.revision == 50) {
            EXPECT_EQ(form.LabelUpdateName->text(), "Версія 2.8");
            EXPECT_EQ(form.LabelInstall->toolTip(), "Виправлення");
            // Activating the install link accepts the dialog with result 1.
            emit form.LabelInstall->linkActivated("#");
            EXPECT_EQ(form.result(), 1);
        }
        if (c.revision == 42) {
            EXPECT_EQ(form.LabelUpdateNeed->text(), "Ви маєте найновішу версію програми");
            EXPECT_EQ(form.LabelUpdateNeed->palette().color(QPalette::WindowText), QColor(0, 128, 0));
            // The site link goes out through the shell hook, which records exactly one call.
            form.LabeLinkSiteClick();
            ASSERT_EQ(shell->calls().size(), 1u);
        }
    }
}

} // namespace
} // namespace qax::screens
