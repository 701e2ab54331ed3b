// The client's start-up run in-process: the start-up window's steps, the crypto start failure, the
// hand-over to the main window.
#include "client/ui/Startup.h"

#include "client/core/data/Debug.h"
#include "client/ui/MainForm.h"
#include "tests/core/PrivateModes.h"
#include "tests/screens/ScreenDriver.h"

#include <QLabel>

namespace qax::screens {
namespace {

class StartupTest : public ScreenTest
{
protected:
    // Runs the client once with RunEventLoop off, so RunClient returns once start-up is done and
    // gives back its exit code. When given, the out-parameters receive the start-up window's
    // version label text and whether the main window was visible when it was handed over; null
    // pointers are skipped.
    int run(bool* mainShown = nullptr, QString* version = nullptr)
    {
        TStartupOptions options;
        options.RunEventLoop = false;
        options.OnPreloader = [version](TPreloaderForm& form) {
            if (version) {
                *version = form.LabelVersion->text();
            }
        };
        options.OnMainWindow = [mainShown](TqaxMainForm& form) {
            if (mainShown) {
                *mainShown = form.isVisible();
            }
        };
        return RunClient(options);
    }

    // Counts journal entries as the occurrences of "<Exception " in the errors file, so two
    // exceptions logged in one entry would not be told apart from two entries.
    int journalEntries() const
    {
        return QString::fromUtf8(ReadFile(ErrorsFileName())).count(QStringLiteral("<Exception "));
    }
};

// The flag proves that the preloader callback ran at all; without it, a start-up that never shows
// the window would pass with no screenshot taken.
TEST_F(StartupTest, StartupWindowScreenshot)
{
    TStartupOptions options;
    options.RunEventLoop = false;
    bool drawn = false;
    options.OnPreloader = [&drawn](TPreloaderForm& form) {
        Screenshot(&form, QStringLiteral("startup-window"));
        drawn = true;
    };
    RunClient(options);
    EXPECT_TRUE(drawn);
}

// With no settings.reg in the data directory, the start must end with exit code 0, a visible main
// window, one crypto manager made, no call made on it, and no message box.
TEST_F(StartupTest, WithoutSettingsFileCreatesTheManagerOnceAndImportsNothing)
{
    bool shown = false;
    QString version;
    EXPECT_EQ(run(&shown, &version), 0);
    EXPECT_TRUE(shown);
    EXPECT_EQ(version, QStringLiteral("Версія 2.7.1"));
    EXPECT_EQ(cryptoCreated, 1);
    EXPECT_TRUE(crypto->Calls.isEmpty()) << crypto->Calls.join(',').toStdString();
    EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join('|').toStdString();
    // Everything a first start makes is the user's alone ("config" holds the shipped files the test wrote).
    for (const char* made : {"data", "debug", "registry"}) {
        // Each directory a first start creates must report an empty list from OpenToOthers.
        EXPECT_EQ(test::OpenToOthers(root + QLatin1String(made)), QStringList());
    }
}

// The replacement factory still bumps the shared counter. The count it keeps equals 1 only if the
// manager was made once, so both ImportSettings calls, each with the same path, went to that one
// manager.
TEST_F(StartupTest, SettingsFileIsImportedTwiceAfterTheProviderIsLoaded)
{
    const QString settings = GetDataDir() + QStringLiteral("settings.reg");
    WriteFile(settings, "Windows Registry Editor Version 5.00\r\n");
    int createdAtFirstImport = -1;
    Core::Creators().NewCryptoManager = [this, &createdAtFirstImport] {
        ++cryptoCreated;
        createdAtFirstImport = cryptoCreated;
        return crypto;
    };
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(createdAtFirstImport, 1);
    EXPECT_EQ(crypto->Calls, QStringList({"ImportSettings " + settings, "ImportSettings " + settings}));
}

TEST_F(StartupTest, DataCheckErrorIsShownOnceAndTheMainWindowStillOpens)
{
    // A program revision below the database's: the check refuses the database.
    WriteParams(QStringLiteral("<param name=\"software_revision\">1</param>"));
    bool shown = false;
    QString version;
    EXPECT_EQ(run(&shown, &version), 0);
    EXPECT_TRUE(shown);
    // With the refused database the version label shows only its prefix, with nothing after it.
    EXPECT_EQ(version, QStringLiteral("Версія "));
    ASSERT_EQ(BoxTexts().size(), 1);
    EXPECT_EQ(
        BoxTexts().first(),
        QStringLiteral("Помилка перевірки цілісності даних: Базу даних було створено в новішій версії програми."));
}

// The factory throws as the crypto library fails to load. The run must return 1, never show a main
// window, show the error text in exactly one box and write exactly one journal entry.
TEST_F(StartupTest, MissingProviderEndsWithOneBoxOneJournalEntryAndExitCodeOne)
{
    Core::Creators().NewCryptoManager = []() -> ICryptoManagerPtr {
        throw Error(QStringLiteral("Can not load crypto library."));
    };
    bool shown = false;
    EXPECT_EQ(run(&shown), 1);
    EXPECT_FALSE(shown);
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("Can not load crypto library.")});
    EXPECT_EQ(journalEntries(), 1);
    // No main form may be left among the top-level widgets after the failed start.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        EXPECT_EQ(dynamic_cast<TqaxMainForm*>(widget), nullptr);
    }
}

// Two starts in one process: the second must also return 0, so the first must leave behind nothing
// that stops the second.
TEST_F(StartupTest, SecondInstanceStartsLikeTheFirst)
{
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(run(), 0);
}

} // namespace
} // namespace qax::screens
