// The bug-report window offscreen; reports go to a real aiosmtpd (TLS from the connect) on loopback.
#include "client/core/Core.h"
#include "client/core/Error.h"
#include "client/core/data/Debug.h"
#include "client/core/data/EmailAccount.h"
#include "client/core/data/Profile.h"
#include "client/core/mail/MailBaseImpl.h"
#include "client/core/ui/BugReportForm.h"
#include "client/core/ui/LoadAnimation.h"
#include "tests/core/TempRoot.h"
#include "tests/mail/MailTestServers.h"
#include "tests/support/SizeInFont.h"
#include "tests/support/WidgetFit.h"

#include "platform/MessageBox.h"
#include "platform/Shell.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace qax {
namespace {

using namespace mailtest;

// These credentials are the ones the test SMTP server accepts for the built-in mailbox.
// kDevelopers is where every report must be addressed.
const QString kBuiltInLogin = QStringLiteral("reports@mailbox.test");
const QString kBuiltInPassword = QStringLiteral("k3y9m2pa");
const QString kDevelopers = QStringLiteral("developers@qax.test");

class FakeConfiguration final : public IConfiguration
{
public:
    QHash<QString, QString> Settings;

    QString GetParam(const QString&, const QString& Default) override { return Default; }

    QString GetSetting(const QString& Name) override { return Settings.value(Name); }

    void SetSetting(const QString& Name, const QString& Value) override { Settings[Name] = Value; }
};

// What became of each sender the window asked for.
struct SenderRecord
{
    QString Host;
    QString Port;
    QString Login;
    TSecureOptions Secure = SECURE_NONE;
    bool Checked = false;
    int CheckCode = -1;
    bool Sent = false;
};

// Passes every call to the real SMTP sender and notes what the window did with it.
class RecordingSend final : public IMailSend
{
public:
    // Appends this sender's record and keeps its index rather than a reference, because senders
    // created later grow the same vector and may move its elements.
    RecordingSend(IMailSendPtr real, std::vector<SenderRecord>& records)
        : m_real(std::move(real))
        , m_records(records)
        , m_index(records.size())
    {
        records.emplace_back();
    }

    // The comma operator forwards the value to the real sender, then notes it in this sender's
    // record.
    void SetHost(const QString& Value) override { m_real->SetHost(Value), rec().Host = Value; }

    QString GetHost() override { return m_real->GetHost(); }

    void SetPort(const QString& Value) override { m_real->SetPort(Value), rec().Port = Value; }

    QString GetPort() override { return m_real->GetPort(); }

    void SetUserLogin(const QString& Value) override { m_real->SetUserLogin(Value), rec().Login = Value; }

    QString GetUserLogin() override { return m_real->GetUserLogin(); }

    // The password is forwarded but deliberately not recorded.
    void SetPassword(const QString& Value) override { m_real->SetPassword(Value); }

    QString GetPassword() override { return m_real->GetPassword(); }

    void SetSecure(TSecureOptions Value) override { m_real->SetSecure(Value), rec().Secure = Value; }

    TSecureOptions GetSecure() override { return m_real->GetSecure(); }

    void SetTimeOut(uint16_t Value) override { m_real->SetTimeOut(Value); }

    uint16_t GetTimeOut() override { return m_real->GetTimeOut(); }

    void CheckConnection() override
    {
        m_real->CheckConnection();
        rec().Checked = true;
        // The real sender's error code after the check. 535 is SMTP's authentication failure, as
        // the wrong-password test expects.
        rec().CheckCode = m_real->GetErrorCode();
    }

    uint16_t GetErrorCode() override { return m_real->GetErrorCode(); }

    QString GetErrorText() override { return m_real->GetErrorText(); }

    QString GetSessionLog() override { return m_real->GetSessionLog(); }

    bool GetInProgress() override { return m_real->GetInProgress(); }

    void Terminate() override { m_real->Terminate(); }

    bool GetTerminatedByUser() override { return m_real->GetTerminatedByUser(); }

    void SendMail(const QString& MailTo,
                  const QString& MailFrom,
                  const QString& Body,
                  const QStringList& Attachments,
                  const QString& Subject) override
    {
        m_real->SendMail(MailTo, MailFrom, Body, Attachments, Subject);
        // The send counts as successful only when the real sender reports error code 0 afterwards.
        rec().Sent = m_real->GetErrorCode() == 0;
    }

private:
    SenderRecord& rec() { return m_records[m_index]; }

    IMailSendPtr m_real;
    std::vector<SenderRecord>& m_records;
    size_t m_index;
};

class BugReportTest : public test::TempRoot
{
protected:
    static void SetUpTestSuite()
    {
        // One PKI and one SMTP server serve every test in the suite. The server compares each
        // attachment with the file in expect/ and writes each letter it receives into out/ as
        // numbered JSON.
        s_dir = new QTemporaryDir();
        QString error;
        ASSERT_TRUE(MakeTestPki(s_dir->path(), s_pki, error)) << error.toStdString();
        QDir(s_dir->path()).mkpath(QStringLiteral("expect"));
        QDir(s_dir->path()).mkpath(QStringLiteral("out"));
        s_server = new ServerProcess();
        const QString log = s_dir->path() + QStringLiteral("/smtp.log");
        s_port = StartSmtpScript(*s_server,
                                 {QStringLiteral("tls"),
                                  s_pki.ServerCert,
                                  s_pki.ServerKey,
                                  kBuiltInLogin,
                                  kBuiltInPassword,
                                  s_dir->path() + QStringLiteral("/expect"),
                                  s_dir->path() + QStringLiteral("/out"),
                                  {}},
                                 log);
        // A port of 0 or less means the server didn't start. Its log is printed to show why.
        ASSERT_GT(s_port, 0) << ReadText(log).toStdString();
    }

    static void TearDownTestSuite()
    {
        delete s_server;
        delete s_dir;
        s_server = nullptr;
        s_dir = nullptr;
    }

    void SetUp() override
    {
        // TempRoot::SetUp runs first, so root and the fresh singletons exist before Log and
        // writeFile below use them.
        TempRoot::SetUp();
        ASSERT_TRUE(m_temp.isValid());
        m_oldTmp = qgetenv("TMPDIR");
        // Temporary files go to m_temp, so tempFiles() can show what the window leaves behind.
        setenv("TMPDIR", m_temp.path().toUtf8().constData(), 1);
        m_config = std::make_shared<FakeConfiguration>();
        auto& s = m_config->Settings;
        // Points the built-in mailbox at the loopback server, with the test CA so the TLS
        // connection can be verified.
        s[QLatin1String(TMailBase::kCaFileSetting)] = s_pki.CaCert;
        s[QLatin1String(TBugReportEndpoints::kEmailSetting)] = kDevelopers;
        s[QLatin1String(TBugReportEndpoints::kHostSetting)] = QStringLiteral("127.0.0.1");
        s[QLatin1String(TBugReportEndpoints::kPortSetting)] = QString::number(s_port);
        s[QLatin1String(TBugReportEndpoints::kLoginSetting)] = kBuiltInLogin;
        s[QLatin1String(TBugReportEndpoints::kPasswordSetting)] = kBuiltInPassword;
        auto config = m_config;
        // Every request for a configuration returns the same object, so the test's later edits to
        // Settings reach the window.
        Core::Creators().NewConfiguration = [config] { return config; };
        // Every sender the window creates is wrapped and gets a record in m_senders, in creation
        // order.
        Core::Creators().NewMailSend = [this] {
            return std::make_shared<RecordingSend>(factory::NewMailSend(), m_senders);
        };
        // Counts how many packs are built, so a test can tell reuse from rebuilding.
        Core::Creators().NewZipArchive = [this] {
            ++m_packs;
            return factory::NewZipArchive();
        };
        // Two files in the debug folder, one in a subfolder that stays out of the pack.
        Log(QStringLiteral("рядок журналу"), QStringLiteral("mail"));
        QDir().mkpath(root + QStringLiteral("debug/sub"));
        writeFile(root + QStringLiteral("debug/sub/deep.log"), "x");
        writeFile(root + QStringLiteral("debug/qaxClient.errors"), "journal");
    }

    void TearDown() override
    {
        // Unhooks the save chooser and the creators before TempRoot releases the singletons and
        // the root, so no later test inherits them.
        TBugReportForm::SetSaveFileChooser(nullptr);
        Core::Creators() = CoreCreators{};
        if (m_oldTmp.isNull()) {
            unsetenv("TMPDIR");
        } else {
            setenv("TMPDIR", m_oldTmp.constData(), 1);
        }
        TempRoot::TearDown();
    }

    // A profile, with an account on the test server when a password is given.
    void useProfile(const QString& accountPassword)
    {
        // A null password means a profile with no account. Any other value adds an SSL/TLS account
        // on the test server with that password.
        TProfile profile;
        profile.name = QStringLiteral("Тест");
        if (!accountPassword.isNull()) {
            TEmailAccount account;
            account.Email = QStringLiteral("org@example.test");
            account.SMTPHost = QStringLiteral("127.0.0.1");
            account.SMTPPort = QString::number(s_port);
            account.SMTPSecure = SECURE_SSLTLS;
            account.SMTPUser = kBuiltInLogin;
            account.SMTPPassword = accountPassword;
            ASSERT_TRUE(InsertAccount(account));
            profile.DefaultAccountId = account.Id;
        }
        ASSERT_TRUE(NewProfile(profile));
        // Makes this profile the current one. A later call switches to the newer profile.
        m_config->Settings[QStringLiteral("profile_current")] = QString::number(profile.Id);
    }

    // Counts the JSON letters the server has written so far.
    static int lettersReceived() { return QDir(s_dir->path() + QStringLiteral("/out")).entryList({"*.json"}).size(); }

    static QJsonObject letter(int n)
    {
        const QString path = s_dir->path() + QStringLiteral("/out/%1.json").arg(n);
        // Waits up to 250 × 20 ms = 5 s for the letter's file to appear.
        for (int i = 0; i < 250 && !QFile::exists(path); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return QJsonDocument::fromJson(readFile(path)).object();
    }

    QStringList tempFiles() const { return QDir(m_temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }

    // Runs ShowBugReport with `inside` called once the window is up.
    bool runModal(const QString& message, bool notError, std::function<void(TBugReportForm*)> inside)
    {
        // A zero-delay timer fires once ShowBugReport's modal loop processes events, so the window
        // can be found as the active modal widget.
        QTimer::singleShot(0, [inside] {
            auto* form = dynamic_cast<TBugReportForm*>(QApplication::activeModalWidget());
            if (form == nullptr) {
                ADD_FAILURE() << "no modal bug-report window";
                return;
            }
            inside(form);
        });
        return ShowBugReport(message, notError);
    }

    inline static QTemporaryDir* s_dir = nullptr;
    inline static TestPki s_pki;
    inline static ServerProcess* s_server = nullptr;
    inline static int s_port = 0;

    QTemporaryDir m_temp;
    QByteArray m_oldTmp;
    std::shared_ptr<FakeConfiguration> m_config;
    std::vector<SenderRecord> m_senders;
    int m_packs = 0;
};

TEST_F(BugReportTest, BuiltInMailboxWithoutAccountUncheckedAndASendCloses)
{
    // The first round runs with no profile and the second with a profile that has no account. Both
    // must use the built-in mailbox.
    for (const bool withProfile : {false, true}) {
        SCOPED_TRACE(withProfile ? "profile without account" : "no profile");
        if (withProfile) {
            useProfile(QString());
        }
        // Cleared each round, so index 0 is always this round's sender.
        m_senders.clear();
        const int before = lettersReceived();
        bool blockedDuringSend = false;
        bool stayedOpen = false;
        // The pack saved first is the very pack that is sent: the server compares the attachment with it.
        TBugReportForm::SetSaveFileChooser(
            [](QWidget*, const QString&) { return s_dir->path() + QStringLiteral("/expect/debug.zip"); });
        const bool sent = runModal(QStringLiteral("Access violation"), false, [&](TBugReportForm* form) {
            form->ActionSave->trigger();
            // Fires while the letter is on its way: closing is refused then.
            QTimer::singleShot(0, form, [&, form] {
                blockedDuringSend = form->GetBlocked();
                form->close();
                form->ActionClose->trigger();
                stayedOpen = form->isVisible();
            });
            form->ActionSend->trigger();
        });
        EXPECT_TRUE(sent);
        EXPECT_TRUE(blockedDuringSend);
        EXPECT_TRUE(stayedOpen);
        // A single sender that was never checked: without an account, the built-in mailbox is used
        // directly.
        ASSERT_EQ(m_senders.size(), 1u);
        EXPECT_FALSE(m_senders[0].Checked);
        EXPECT_EQ(m_senders[0].Host, QStringLiteral("127.0.0.1"));
        EXPECT_EQ(m_senders[0].Login, kBuiltInLogin);
        EXPECT_EQ(m_senders[0].Secure, SECURE_SSLTLS);
        EXPECT_TRUE(m_senders[0].Sent);

        ASSERT_EQ(lettersReceived(), before + 1);
        const QJsonObject mail = letter(before + 1);
        EXPECT_EQ(mail.value("rcpt_tos").toArray().at(0).toString(), kDevelopers);
        EXPECT_EQ(mail.value("mail_from").toString(), kBuiltInLogin);
        EXPECT_EQ(mail.value("subject").toString(), TBugReportForm::ReportSubject());
        EXPECT_TRUE(mail.value("body").toString().startsWith(QStringLiteral("Access violation")));
        EXPECT_TRUE(mail.value("attachments").toObject().contains(QStringLiteral("debug.zip")));
        // match is the server's verdict on the attachment against expect/debug.zip, the pack
        // ActionSave wrote.
        EXPECT_TRUE(mail.value("match").toBool());
        // The temporary pack made for sending is removed once the letter goes out.
        EXPECT_TRUE(tempFiles().isEmpty());
    }
    // Each window builds its pack once and uses it for both the save and the send.
    EXPECT_EQ(m_packs, 2); // one per window
    // Only the debug folder's own files are packed, each under its file name.
    IZipArchivePtr pack = factory::NewZipArchive();
    pack->LoadFromFile(s_dir->path() + QStringLiteral("/expect/debug.zip"));
    QStringList names;
    for (auto items = pack->GetItems()->GetEnumerator(); items->MoveNext();) {
        names << items->GetCurrent()->GetName();
    }
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("mail.log"), QStringLiteral("qaxClient.errors")}));
    // The journal, written as "journal", comes back from the pack with a CR LF ending.
    EXPECT_EQ(pack->ItemText(QStringLiteral("qaxClient.errors")), QStringLiteral("journal\r\n"));
}

TEST_F(BugReportTest, AccountFailingItsCheckFallsBackToTheBuiltInMailbox)
{
    // A wrong password makes the account's check fail, and the window then falls back to a second
    // sender on the built-in mailbox.
    useProfile(QStringLiteral("wrong password"));
    const bool sent =
        runModal(QStringLiteral("feedback"), true, [](TBugReportForm* form) { form->ActionSend->trigger(); });
    EXPECT_TRUE(sent);
    ASSERT_EQ(m_senders.size(), 2u);
    EXPECT_TRUE(m_senders[0].Checked);
    EXPECT_EQ(m_senders[0].CheckCode, 535);
    EXPECT_FALSE(m_senders[0].Sent);
    EXPECT_FALSE(m_senders[1].Checked);
    EXPECT_EQ(m_senders[1].Login, kBuiltInLogin);
    EXPECT_TRUE(m_senders[1].Sent);

    // The account that passes its check carries the report itself.
    m_senders.clear();
    // A new profile whose account uses the password the server accepts. useProfile makes it
    // current.
    useProfile(kBuiltInPassword);
    EXPECT_TRUE(runModal(QStringLiteral("feedback"), true, [](TBugReportForm* form) { form->ActionSend->trigger(); }));
    ASSERT_EQ(m_senders.size(), 1u);
    EXPECT_TRUE(m_senders[0].Checked);
    EXPECT_EQ(m_senders[0].CheckCode, 0);
    EXPECT_TRUE(m_senders[0].Sent);
}

TEST_F(BugReportTest, FailedSendShowsTheAddressLogsWithoutSecretsAndReusesThePack)
{
    // The built-in password is wrong, so every send fails at login.
    m_config->Settings[QLatin1String(TBugReportEndpoints::kPasswordSetting)] = QStringLiteral("badpass1");
    TBugReportForm form(nullptr);
    form.SetMessage(QStringLiteral("Помилка"));
    form.show();
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        form.ActionSend->trigger();
        EXPECT_TRUE(form.isVisible());
        // After a failure the window stays open and its result is still Rejected.
        EXPECT_EQ(form.result(), QDialog::Rejected);
        EXPECT_FALSE(form.GetBlocked());
        EXPECT_TRUE(form.ActionSend->isEnabled());
        EXPECT_TRUE(form.LabelError->isVisible());
        EXPECT_TRUE(form.LabelEmail->isVisible());
        EXPECT_EQ(form.LabelEmail->text(), kDevelopers);
        EXPECT_FALSE(form.LabelProgress->isVisible());
        EXPECT_FALSE(form.LabelMessage->isVisible());
        EXPECT_TRUE(form.ImageError->isVisible());
        EXPECT_FALSE(form.Animate->isVisible());
        EXPECT_TRUE(tempFiles().isEmpty());
    }
    // Two send attempts built only one pack.
    EXPECT_EQ(m_packs, 1);
    const QByteArray log = readFile(root + QStringLiteral("debug/bugreport.log"));
    EXPECT_TRUE(log.contains("535"));
    // The password must not appear in the log in any form: plain, base64, or the SASL PLAIN string
    // (NUL, login, NUL, password) in base64.
    for (const QByteArray& secret : {QByteArray("badpass1"),
                                     QByteArray("badpass1").toBase64(),
                                     (QByteArray(1, '\0') + kBuiltInLogin.toUtf8() + '\0' + "badpass1").toBase64()}) {
        EXPECT_FALSE(log.contains(secret)) << secret.constData();
    }
    QDir(root).mkpath(QStringLiteral("screenshots"));
    form.grab().save(QStringLiteral("screenshots/bug-report-failed-send.png"));
    // Checks that the form's widgets fit in the failed-send layout.
    widget_fit::expectFits(&form, QStringLiteral("bug-report-failed-send"));
}

TEST_F(BugReportTest, UndeletableDebugZipGivesTheNextFreeName)
{
    // A non-empty folder cannot be deleted as a file, even by root.
    QDir(m_temp.path()).mkpath(QStringLiteral("debug.zip/inside"));
    const int before = lettersReceived();
    EXPECT_TRUE(runModal(QStringLiteral("x"), false, [](TBugReportForm* form) { form->ActionSend->trigger(); }));
    const QJsonObject mail = letter(before + 1);
    EXPECT_TRUE(mail.value("attachments").toObject().contains(QStringLiteral("debug(1).zip")));
    // The window removes its own debug(1).zip and leaves the folder as it found it.
    EXPECT_EQ(tempFiles(), QStringList{QStringLiteral("debug.zip")});
}

TEST_F(BugReportTest, ModesActionsAndButtons)
{
    TBugReportForm form(nullptr);
    // The form's size scales the design size 494 × 180 to the current font.
    EXPECT_EQ(form.size(), size_in_font::SizeInFont(&form, QSize(494, 180)));
    // ButtonSend carries the save caption and ButtonSave the send caption.
    EXPECT_EQ(form.ButtonSend->text(), QStringLiteral("Зберегти у файл..."));
    EXPECT_EQ(form.ButtonSave->text(), QStringLiteral("Відправити розробнику"));
    EXPECT_EQ(form.PanelButtons->height(), 41);
    EXPECT_EQ(form.PanelMessage->height(), 30);

    const struct
    {
        bool notError;
        const char* caption;
        const char* close;
    } cases[] = {{true, "Звіт про роботу програми", "Скасувати"}, {false, "Помилка", "OK"}};

    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        // The same form is switched between feedback and error modes without being rebuilt.
        form.SetNotError(c.notError);
        form.SetMessage(QStringLiteral("Текст"));
        form.show();
        EXPECT_EQ(form.windowTitle(), QString::fromUtf8(c.caption));
        EXPECT_EQ(form.ButtonOK->text(), QString::fromUtf8(c.close));
        EXPECT_EQ(form.Memo->isReadOnly(), !c.notError);
        EXPECT_EQ(form.ImageInfo->isVisible(), c.notError);
        EXPECT_EQ(form.LabelFeedbackCaption->isVisible(), c.notError);
        EXPECT_EQ(form.ImageError->isVisible(), !c.notError);
        QDir(root).mkpath(QStringLiteral("screenshots"));
        const QString name =
            QStringLiteral("bug-report-%1").arg(c.notError ? QStringLiteral("feedback") : QStringLiteral("error"));
        form.grab().save(QStringLiteral("screenshots/%1.png").arg(name));
        widget_fit::expectFits(&form, name);
    }
    // Blocking disables every action, the close button and the memo. Unblocking enables the
    // buttons again.
    form.SetBlocked(true);
    for (QAction* action : {form.ActionSave, form.ActionSend, form.ActionClose}) {
        EXPECT_FALSE(action->isEnabled());
    }
    EXPECT_FALSE(form.ButtonOK->isEnabled());
    EXPECT_FALSE(form.Memo->isEnabled());
    form.SetBlocked(false);
    EXPECT_TRUE(form.ButtonSave->isEnabled());

    // The close button ends the window with "not sent".
    EXPECT_FALSE(runModal(QStringLiteral("x"), true, [](TBugReportForm* modal) { modal->ButtonOK->click(); }));
}

TEST_F(BugReportTest, SaveWritesThePackWhereTheUserChose)
{
    const QString target = m_temp.path() + QStringLiteral("/saved.zip");
    QString offered;
    // The chooser records the name the window offers and answers with the target path.
    TBugReportForm::SetSaveFileChooser([&](QWidget*, const QString& name) {
        offered = name;
        return target;
    });
    TBugReportForm form(nullptr);
    form.ButtonSend->click(); // the left button saves
    EXPECT_EQ(offered, QStringLiteral("debug.zip"));
    EXPECT_TRUE(QFile::exists(target));
    // An empty name from the chooser means the user cancelled, and nothing is written.
    TBugReportForm::SetSaveFileChooser([](QWidget*, const QString&) { return QString(); });
    QFile::remove(target);
    form.ActionSave->trigger();
    EXPECT_FALSE(QFile::exists(target));
    // Only one pack is built across the two save actions.
    EXPECT_EQ(m_packs, 1);
}

TEST_F(BugReportTest, MailtoLinkClipboardAndThanks)
{
    platform::ShellRecorder shell;
    TBugReportForm form(nullptr);
    form.SetMessage(QStringLiteral("a b"));
    form.show();
    // ActionDefaultSend and a click on the address label each hand the shell the same mailto link.
    // Each recorded call has two arguments, and the second is the link.
    form.ActionDefaultSend->trigger();
    QMouseEvent click(QEvent::MouseButtonRelease,
                      QPointF(1, 1),
                      form.LabelEmail->mapToGlobal(QPointF(1, 1)),
                      Qt::LeftButton,
                      Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(form.LabelEmail, &click);
    const auto calls = shell.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], calls[1]);
    ASSERT_EQ(calls[0].size(), 2u);
    const QString link = QString::fromStdString(calls[0][1]);
    const QString prefix = QStringLiteral("mailto:") + kDevelopers + QStringLiteral("?subject=");
    EXPECT_TRUE(link.startsWith(prefix)) << calls[0][1];
    EXPECT_TRUE(link.endsWith(QStringLiteral("&body=a%20b"))) << calls[0][1];
    const QString subject = link.mid(prefix.size(), link.indexOf(QLatin1String("&body=")) - prefix.size());
    // The subject is percent-encoded UTF-8, so it starts with the two-byte sequences of the
    // Cyrillic letters.
    EXPECT_TRUE(subject.startsWith(QStringLiteral("%D0%9F%D0%BE"))) << subject.toStdString(); // "По"
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromPercentEncoding(subject.toLatin1())), TBugReportForm::ReportSubject());
    // Both the subject and the body are percent-encoded, so & and = cannot split the query.
    EXPECT_EQ(TBugReportForm::MailtoLink(QStringLiteral("d@x"), QStringLiteral("R&D"), QStringLiteral("x=1&y")),
              QStringLiteral("mailto:d@x?subject=R%26D&body=x%3D1%26y"));

    form.ActionCopyEmail->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), kDevelopers);
    form.N1->trigger();
    EXPECT_EQ(form.N1->text(), QStringLiteral("Зкопіювати поштову адресу"));

    // The exception handler's path thanks the user once the report went out.
    platform::MessageBoxRecorder boxes;
    // ReportException opens the window modally, and this queued call sends the report from inside
    // its loop.
    QTimer::singleShot(0, [] {
        if (auto* modal = dynamic_cast<TBugReportForm*>(QApplication::activeModalWidget())) {
            modal->ActionSend->trigger();
        }
    });
    ReportException(Error(QStringLiteral("Несподівана помилка")));
    // Exactly one message box, the thanks, follows a successful send.
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.last().text, "Дякуємо за інформацію. Ваша проблема буде розглянута в найближчий час.");
}

} // namespace
} // namespace qax
