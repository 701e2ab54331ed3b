// The main window's update workflow with the real updater against an HTTPS server on loopback: the start-up
// check finds the description, the panel shows, "No" downloads nothing, "Yes" downloads, checks and starts
// the installer and closes the program; a damaged download is never started.
#include "client/core/update/UpdaterImpl.h"
#include "client/ui/MainForm.h"
#include "tests/mail/MailTestServers.h"
#include "tests/screens/ScreenDriver.h"

#include <QCryptographicHash>
#include <QLabel>

#include <chrono>
#include <thread>

namespace qax::screens {
namespace {

using namespace mailtest;

// The fixture runs one loopback HTTPS server for the whole suite and serves files from a single
// folder. Each test writes its own installer script and update description into that folder under
// names prefixed with the test's name, so no test reads another's files.
class MainFormUpdateNetTest : public ScreenTest
{
protected:
    static void SetUpTestSuite()
    {
        // This temporary directory holds the test PKI, the served folder and the server log for
        // the whole suite, and lives until TearDownTestSuite.
        s_dir = new QTemporaryDir();
        s_serve = s_dir->path() + QStringLiteral("/serve/");
        QDir().mkpath(s_serve);
        QString error;
        // An ASSERT failure in this void function only returns from it, which leaves s_server null
        // and s_port at zero.
        ASSERT_TRUE(MakeTestPki(s_dir->path(), s_pki, error)) << error.toStdString();
        s_server = new ServerProcess();
        const QString log = s_dir->path() + QStringLiteral("/https.log");
        // StartScripted returns the port the script listens on. The script serves s_serve over TLS
        // with the server certificate and key from the test PKI and writes its output to the log.
        s_port = s_server->StartScripted({QStringLiteral("/usr/bin/python3"),
                                          QStringLiteral(QAX_SOURCE_DIR "/tests/updater/http_server.py"),
                                          QStringLiteral("--dir"),
                                          s_serve,
                                          QStringLiteral("--cert"),
                                          s_pki.ServerCert,
                                          QStringLiteral("--key"),
                                          s_pki.ServerKey},
                                         log);
        // A port of zero or less means the server never came up, so the server log is attached to
        // the failure.
        ASSERT_GT(s_port, 0) << ReadText(log).toStdString();
    }

    static void TearDownTestSuite()
    {
        // The server is deleted while the folder it serves and logs into still exists. Both
        // pointers are then reset so nothing dangles after the suite.
        delete s_server;
        delete s_dir;
        s_server = nullptr;
        s_dir = nullptr;
    }

    void SetUp() override
    {
        ScreenTest::SetUp();
        unsetenv("http_proxy");
        unsetenv("https_proxy");
        // The real updater.
        Core::Creators().NewUpdater = {};
        // The hook counts requested exits instead of ending the test process, so each test can
        // check that the program asked to quit zero times or once.
        TUpdater::SetQuitHook([this] { ++quits; });
        // The installer below writes to a .tmp file and then renames it to record. The record
        // therefore appears only when complete, and WaitForRecord never reads half a list.
        record = root + QStringLiteral("installer-args.txt");
        // An installer that writes its arguments, one a line, and exits.
        installer = QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1.tmp'\n"
                                   "mv '%1.tmp' '%1'\n")
                        .arg(record)
                        .toUtf8();
        // The gtest test name keeps each test's served files apart on the shared server, for
        // example "NoAtTheStartUpQuestionDownloadsNothingAndKeepsThePanel-setup.sh".
        const QString prefix =
            QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()) + QLatin1Char('-');
        setup = prefix + QStringLiteral("setup.sh");
        // The description's hash is the MD5 of exactly these bytes. The damaged-download test only
        // needs to overwrite this one file to make the two disagree.
        WriteFile(s_serve + setup, installer);
        const QString description = prefix + QStringLiteral("update.xml");
        // The description offers revision 42 named 2.8 with a size written as text. The name, the
        // info text and the size reappear verbatim in the question the tests expect.
        WriteFile(s_serve + description,
                  QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<update><info revision=\"42\" "
                                 "name=\"2.8\" url=\"https://qax.example/\">Виправлення</info><file size=\"1 МБ\" "
                                 "hash=\"%1\" url=\"%2\"/></update>")
                      .arg(QString::fromLatin1(QCryptographicHash::hash(installer, QCryptographicHash::Md5).toHex()),
                           url(setup))
                      .toUtf8());
        // The installed program is set to revision 41, one below the description's 42, and
        // update_url points the start-up check at this test's description.
        WriteParams(QStringLiteral("<param name=\"software_version\">2.7.1</param>"
                                   "<param name=\"software_revision\">41</param>"
                                   "<param name=\"revision\">41</param>"
                                   "<param name=\"update_url\">%1</param>")
                        .arg(url(description)));
        // The test CA reaches the updater through the mail_ca_file setting. The tests rely on the
        // loopback server's certificate being checked against it.
        Core::Configuration()->SetSetting(QStringLiteral("mail_ca_file"), s_pki.CaCert);
    }

    void TearDown() override
    {
        // The hook captures this, so it is cleared before the fixture goes away.
        TUpdater::SetQuitHook(nullptr);
        ScreenTest::TearDown();
    }

    static QString url(const QString& Name) { return QStringLiteral("https://127.0.0.1:%1/%2").arg(s_port).arg(Name); }

    // The installer runs as a separate process, so the record may appear after the form returns.
    // This polls 250 times at 20 ms, about five seconds, then reads whatever is there, possibly
    // nothing.
    QByteArray WaitForRecord() const
    {
        for (int i = 0; i < 250 && !QFile::exists(record); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return ReadFile(record);
    }

    // The start-up question is built from the description's name, info text and size, joined by
    // CRLF pairs.
    const QString question = QStringLiteral(
        "Знайдено оновлення: \"2.8\".\r\n\r\nВиправлення\r\n\r\nРозмір оновлення: 1 МБ. Завантажити зараз?");

    QString record;
    QString setup;
    QByteArray installer;
    int quits = 0;

    // This state is shared by the whole suite and set once in SetUpTestSuite.
    inline static QTemporaryDir* s_dir = nullptr;
    inline static QString s_serve;
    inline static TestPki s_pki;
    inline static ServerProcess* s_server = nullptr;
    inline static int s_port = 0;
};

TEST_F(MainFormUpdateNetTest, NoAtTheStartUpQuestionDownloadsNothingAndKeepsThePanel)
{
    TqaxMainForm form;
    // The answer is queued before TimerTimer because the question is asked inside that call.
    boxes->pushAnswer(platform::IDNO);
    // Calling the timer handler directly runs the start-up check at once, with no wait for the
    // timer.
    form.TimerTimer();
    EXPECT_EQ(BoxTexts(), QStringList{question});
    EXPECT_TRUE(form.PanelUpdateInfo->isVisibleTo(&form));
    EXPECT_EQ(form.LabelUpdateCaption->text(), QStringLiteral("Доступне оновлення: \"2.8\""));
    EXPECT_TRUE(form.TimerBlinkUpdate->isActive());
    // "No" must leave nothing in the data directory's update folder under the installer's name.
    EXPECT_FALSE(QFileInfo::exists(GetDataDir() + QStringLiteral("update/") + setup));
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(form.ActionRestore->isEnabled());
}

TEST_F(MainFormUpdateNetTest, YesDownloadsChecksAndStartsTheInstallerThenCloses)
{
    TqaxMainForm form;
    boxes->pushAnswer(platform::IDYES);
    form.TimerTimer();
    // After "Yes", a second box says the program must close to apply the update.
    EXPECT_EQ(BoxTexts(),
              QStringList({question, QStringLiteral("Для застосування оновлення необхідно закрити програму.")}));
    // The download is stored in the data directory's update folder under the served name, byte for
    // byte.
    EXPECT_EQ(ReadFile(GetDataDir() + QStringLiteral("update/") + setup), installer);
    EXPECT_EQ(quits, 1);
    // The expected record lists the installer arguments one per line, in the order the script
    // prints them. They include the install directory root and a log path under root's debug
    // folder.
    const QByteArray expected =
        "/SILENT\n/DIR=" + root.toUtf8() + "\n/NOCANCEL\n/LOG=" + root.toUtf8() + "debug/update_install.log\n/SP-\n";
    EXPECT_EQ(WaitForRecord(), expected);
    EXPECT_TRUE(form.ActionRestore->isEnabled());
}

TEST_F(MainFormUpdateNetTest, AnInstallerDamagedOnTheWayIsNeverStarted)
{
    // The server now hands out other bytes than the description's digest names.
    WriteFile(s_serve + setup, installer + "# changed\n");
    TqaxMainForm form;
    boxes->pushAnswer(platform::IDYES);
    form.TimerTimer();
    EXPECT_EQ(BoxTexts(),
              QStringList({question, QStringLiteral("Для застосування оновлення необхідно закрити програму.")}));
    // The updater logs the installer's start before it spawns it: a log without that line is an installer never
    // started, which no wait for the installer's record could tell.
    const QString log = QString::fromUtf8(ReadFile(GetDebugDir() + QStringLiteral("updater.log")));
    EXPECT_TRUE(log.contains(QStringLiteral("неправильний хеш файлу"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("запуск інсталяції оновлення"))) << log.toStdString();
    // The missing record is checked at once; the log lines above already show the installer was
    // never spawned.
    EXPECT_FALSE(QFile::exists(record));
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(form.ActionRestore->isEnabled());
}

} // namespace
} // namespace qax::screens
