// "Перевірити" of the mail-account editor against a real dovecot (POP3) and aiosmtpd (SMTP) on loopback,
// and against a listener that never answers.
#include "client/core/data/Debug.h"
#include "client/ui/MailAccountEditForm.h"
#include "tests/mail/MailTestServers.h"
#include "tests/screens/ScreenDriver.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qax::screens {
namespace {

using namespace mailtest;

// The one mailbox both servers accept: the same name goes into dovecot's users file, the form's
// e-mail field and the SASL PLAIN message searched for in the log.
const QString kUser = QStringLiteral("buh@") + kLoopbackDomain;
const QString kPassword = QStringLiteral("Mail-Secret7");

class MailAccountCheckTest : public ScreenTest
{
protected:
    // Runs once for the whole suite, so every test talks to the same dovecot and SMTP script. Both
    // servers keep their configuration, logs and mail under one temporary folder, which outlives
    // them until TearDownTestSuite.
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir();
        ASSERT_TRUE(s_dir->isValid());
        const QString d = s_dir->path();
        ::chmod(d.toLocal8Bit().constData(), 0755);
        QString error;
        QDir(d).mkpath(QStringLiteral("pki"));
        ASSERT_TRUE(MakeTestPki(d + QStringLiteral("/pki"), s_pki, error)) << error.toStdString();
        for (const char* sub : {"run", "state", "mail", "expect", "out"}) {
            QDir(d).mkpath(QString::fromLatin1(sub));
        }
        ::chmod((d + QStringLiteral("/mail")).toLocal8Bit().constData(), 0777);
        // One passwd-file line, "user:{PLAIN}password", which the passdb below reads with
        // scheme=PLAIN.
        WriteFile(d + QStringLiteral("/users"), (kUser + QStringLiteral(":{PLAIN}") + kPassword + "\n").toUtf8());
        // The listening socket is made here and handed to the server, which serves on it.
        std::vector<LoopbackPort> listeners;
        // The POP port is taken before dovecot starts, so it is known when the configuration that
        // names it is written.
        listeners.emplace_back(LoopbackPort::Listening);
        ASSERT_TRUE(listeners[0].Valid());
        s_popPort = listeners[0].Port();
        // POP3 only, plain text over loopback without TLS. auth_failure_delay = 0 makes a wrong
        // password fail at once rather than after dovecot's usual pause.
        const QByteArray conf =
            QStringLiteral("protocols = pop3\nlisten = 127.0.0.1\nbase_dir = %1/run\n"
                           "state_dir = %1/state\nlog_path = %1/dovecot.log\nssl = no\n"
                           "disable_plaintext_auth = no\nauth_mechanisms = plain login\n"
                           "auth_failure_delay = 0\nfirst_valid_uid = 8\n"
                           "mail_location = maildir:%1/mail/%u\n"
                           "passdb {\n  driver = passwd-file\n"
                           "  args = scheme=PLAIN username_format=%u %1/users\n}\n"
                           "userdb {\n  driver = static\n  args = uid=mail gid=mail home=%1/mail/%u\n}\n"
                           "service pop3-login {\n  inet_listener pop3 {\n    port = %2\n  }\n"
                           "  inet_listener pop3s {\n    port = 0\n  }\n  chroot =\n}\n"
                           "service anvil {\n  chroot =\n}\n")
                .arg(d)
                .arg(s_popPort)
                .toUtf8();
        WriteFile(d + QStringLiteral("/dovecot.conf"), conf);
        s_pop = new ServerProcess();
        ASSERT_TRUE(s_pop->Start({QStringLiteral("dovecot"),
                                  QStringLiteral("-F"),
                                  QStringLiteral("-c"),
                                  d + QStringLiteral("/dovecot.conf")},
                                 d + QStringLiteral("/dovecot.out"),
                                 std::move(listeners)));
        // Dovecot counts as ready only once it sends the POP greeting "+OK " on the port. If it
        // never does, its log goes into the failure message.
        ASSERT_TRUE(s_pop->WaitForGreeting(s_popPort, "+OK "))
            << ReadText(d + QStringLiteral("/dovecot.log")).toStdString();

        s_smtp = new ServerProcess();
        // The SMTP script reuses the test PKI's server certificate and key and accepts the same
        // user and password. Its port comes back as the result, and a value of 0 or less means it
        // did not start.
        s_smtpPort = StartSmtpScript(*s_smtp,
                                     {QStringLiteral("plain"),
                                      s_pki.ServerCert,
                                      s_pki.ServerKey,
                                      kUser,
                                      kPassword,
                                      d + QStringLiteral("/expect"),
                                      d + QStringLiteral("/out"),
                                      {}},
                                     d + QStringLiteral("/smtp.log"));
        ASSERT_GT(s_smtpPort, 0) << ReadText(d + QStringLiteral("/smtp.log")).toStdString();
    }

    // The servers are deleted before the folder they write into.
    static void TearDownTestSuite()
    {
        delete s_smtp;
        s_smtp = nullptr;
        delete s_pop;
        s_pop = nullptr;
        delete s_dir;
        s_dir = nullptr;
    }

    void SetUp() override
    {
        ScreenTest::SetUp();
        // Each test points the client at the loopback servers. LogLevel 2 writes every connection
        // transcript, not only failed ones.
        WriteMailServers(QStringLiteral("127.0.0.1"), QString::number(s_popPort), QString::number(s_smtpPort));
        LogLevel = 2;
    }

    void TearDown() override
    {
        // Puts the log level back to 1 for the tests that follow.
        LogLevel = 1;
        ScreenTest::TearDown();
    }

    QString checkLog() const
    {
        return QString::fromUtf8(ReadFile(GetDebugDir() + QStringLiteral("connection_test.log")));
    }

    // The password in clear, in base64 and inside the SASL PLAIN message must never reach the log.
    void expectNoPassword(const QString& password) const
    {
        // The password could reach the log in three shapes, and each one is checked.
        const QString log = checkLog();
        EXPECT_FALSE(log.contains(password));
        EXPECT_FALSE(log.contains(QString::fromLatin1(password.toUtf8().toBase64())));
        // SASL PLAIN sends NUL, user, NUL, password in base64. For "pw" that is the bytes
        // "\0buh@…\0pw" encoded together, so searching for the base64 of the password alone would
        // miss it.
        const QByteArray plain = QByteArray(1, '\0') + kUser.toUtf8() + QByteArray(1, '\0') + password.toUtf8();
        EXPECT_FALSE(log.contains(QString::fromLatin1(plain.toBase64())));
    }

    static QTemporaryDir* s_dir;
    static TestPki s_pki;
    static ServerProcess* s_pop;
    static ServerProcess* s_smtp;
    static int s_popPort;
    static int s_smtpPort;
};

QTemporaryDir* MailAccountCheckTest::s_dir = nullptr;
TestPki MailAccountCheckTest::s_pki;
ServerProcess* MailAccountCheckTest::s_pop = nullptr;
ServerProcess* MailAccountCheckTest::s_smtp = nullptr;
int MailAccountCheckTest::s_popPort = 0;
int MailAccountCheckTest::s_smtpPort = 0;

TEST_F(MailAccountCheckTest, CorrectSettingsPassBothChecks)
{
    TMailAccountEditForm form;
    form.EditEmail->setText(kUser);
    form.EditPassword->setText(kPassword);
    form.ButtonCheck->click();
    // Both the POP and SMTP checks must pass for this single success box to appear.
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("Перевірка пройшла успішно.")});
    EXPECT_FALSE(form.GUIBlocked());
    EXPECT_TRUE(form.ButtonOK->isEnabled());
    EXPECT_FALSE(checkLog().isEmpty()); // verbose level: every transcript
    expectNoPassword(kPassword);
}

TEST_F(MailAccountCheckTest, WrongPasswordGivesThePopBox)
{
    // At level 1 only failed transcripts are logged, so the log is empty unless the failure is
    // written.
    LogLevel = 1;
    TMailAccountEditForm form;
    form.EditEmail->setText(kUser);
    form.EditPassword->setText(QStringLiteral("Wrong-Pass9"));
    form.ButtonCheck->click();
    ASSERT_EQ(BoxTexts().size(), 1);
    // The POP check fails first. Its box begins with this prefix and two CRLFs, followed by the
    // server's detail.
    EXPECT_TRUE(BoxTexts().first().startsWith(QStringLiteral("Помилка при перевірці POP налаштувань: \r\n\r\n")))
        << BoxTexts().first().toStdString();
    EXPECT_TRUE(form.Detailed());
    EXPECT_FALSE(checkLog().isEmpty()); // the failed transcript
    expectNoPassword(QStringLiteral("Wrong-Pass9"));
}

TEST_F(MailAccountCheckTest, CancelAgainstASilentServerShowsNoBoxAndTheDialogCannotCloseMeanwhile)
{
    // Listens on loopback and never accepts: the kernel completes the connection, nothing answers.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(silent, 0);
    // sin_port stays 0, so bind lets the kernel pick a free port, and getsockname then reads that
    // port back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(silent, 4), 0);
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const QString port = QString::number(ntohs(address.sin_port));
    TMailAccountEditForm form;
    form.show();
    form.EditEmail->setText(QStringLiteral("buh@silent.test"));
    form.EditPassword->setText(kPassword);
    form.EditPOPUser->setText(QStringLiteral("buh"));
    form.EditPOPHost->setText(QStringLiteral("127.0.0.1"));
    // POP and SMTP both point at the silent listener, so whichever check runs first hangs on it.
    form.EditPOPPort->setEditText(port);
    form.EditSMTPHost->setText(QStringLiteral("127.0.0.1"));
    form.EditSMTPPort->setEditText(port);
    bool blockedDuring = false;
    // Starts true, so the test fails unless the timer actually fired and close() returned false.
    bool closedDuring = true;
    // Once the check is under way (the window blocked), the window is asked to close and the check is cancelled.
    QTimer during;
    during.setInterval(10);
    // The timer can only fire while ButtonCheck->click() is still running, that is, while the
    // check spins the event loop. Ticks before the form is blocked are ignored.
    QObject::connect(&during, &QTimer::timeout, &form, [&] {
        if (!form.GUIBlocked()) {
            return;
        }
        during.stop();
        blockedDuring = !form.ButtonOK->isEnabled() && !form.ButtonCancel->isEnabled();
        // close() returns false when the window refuses to close. CancelCheck() is called
        // afterwards, so the refusal is seen while the check is still running.
        closedDuring = form.close();
        form.CancelCheck();
    });
    during.start();
    form.ButtonCheck->click();
    // A timer still running means it never saw the form blocked, so the check ended too soon for
    // the test to mean anything.
    EXPECT_FALSE(during.isActive()) << "the check ended before it was seen under way";
    EXPECT_TRUE(blockedDuring);
    EXPECT_FALSE(closedDuring);
    EXPECT_TRUE(form.isVisible());
    // A cancelled check must not report an error box.
    EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join('|').toStdString();
    EXPECT_FALSE(form.GUIBlocked());
    ::close(silent);
}

} // namespace
} // namespace qax::screens
