// Settings, transcript, error texts and the checks made before any connection.
#include "client/core/Core.h"
#include "client/core/mail/MailBaseImpl.h"
#include "client/core/mail/MailReceiveImpl.h"
#include "client/core/mail/MailSendImpl.h"
#include "client/core/mail/MailTools.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qax {
namespace {

// Makes protected TMailBase members reachable from the tests, without adding anything of its own.
class TranscriptProbe : public TMailBase
{
public:
    using TMailBase::AddSessionLine;
    using TMailBase::FErrorCode;
    using TMailBase::GetSocketErrorText;
    using TMailBase::SessionLog;
    using TMailBase::TerminateSession;
};

TEST(MailTransport, TranscriptMasksCredentials)
{
    TranscriptProbe probe;

    // Each pair is a line as passed and as it must be stored. Text before the marker is dropped,
    // and so is anything after the password. Masking matches only upper-case PASS. AUTH PLAIN's
    // argument is masked, while AUTH LOGIN, USER and server replies stay as they are.
    const struct
    {
        const char* shown;
        const char* stored;
    } cases[] = {
        {"> PASS secret1", "> PASS *********"},
        {"12:00 > PASS secret1 more", "> PASS *********"},
        {"> pass secret1", "> pass secret1"},
        {"> AUTH PLAIN AHVzZXIAc2VjcmV0", "> AUTH PLAIN *********"},
        {"> AUTH LOGIN", "> AUTH LOGIN"},
        {"> USER qax@example.test", "> USER qax@example.test"},
        {"< 235 2.7.0 Authentication successful", "< 235 2.7.0 Authentication successful"},
    };

    // The log is the stored lines in order, each ended by CRLF.
    QString expected;
    for (const auto& c : cases) {
        probe.AddSessionLine(QString::fromUtf8(c.shown));
        expected += QString::fromUtf8(c.stored) + QStringLiteral("\r\n");
    }
    EXPECT_EQ(probe.SessionLog(), expected);
}

TEST(MailTransport, TranscriptIsBounded)
{
    TranscriptProbe probe;
    // A 5000-character line is cut to kMaxSessionLine characters, and " [...]" is appended. The
    // six characters of "< 250-" count toward the limit, hence the kMaxSessionLine - 6 fill.
    probe.AddSessionLine(QStringLiteral("< 250-") + QString(5000, QLatin1Char('x')));
    const QString log = probe.SessionLog();
    EXPECT_EQ(log,
              QStringLiteral("< 250-") + QString(TMailBase::kMaxSessionLine - 6, QLatin1Char('x'))
                  + QStringLiteral(" [...]\r\n"));

    // The oldest lines go first, and the log says that some went.
    for (int i = 0; i < 2000; ++i) {
        // 2000 lines of more than 500 characters each, roughly a million in total, far past
        // kMaxSession.
        probe.AddSessionLine(QStringLiteral("< 250-line %1 ").arg(i) + QString(500, QLatin1Char('z')));
    }
    const QString full = probe.SessionLog();
    // The whole log may exceed kMaxSession by at most 16 characters.
    EXPECT_LE(full.size(), TMailBase::kMaxSession + 16);
    EXPECT_TRUE(full.startsWith(QStringLiteral("[...]\r\n")));
    EXPECT_TRUE(full.contains(QStringLiteral("< 250-line 1999 ")));
    EXPECT_FALSE(full.contains(QStringLiteral("< 250-line 0 ")));
}

TEST(MailTransport, SocketErrorTexts)
{
    // Some codes have fixed Ukrainian texts, and 10004 and 11004 share one. Any other code gets a
    // generic form with the number and SocketErrorDesc's English description, as 12345 shows.
    const struct
    {
        uint16_t code;
        const char* text;
    } cases[] = {
        {10060, "Помилка сокету (10060): Connection timed out."},
        {10061, "Помилка сокету (10061): Connection refused."},
        {10004, "Проблема з DNS-сервером або відсутнє з'єднання з Internet."},
        {11004, "Проблема з DNS-сервером або відсутнє з'єднання з Internet."},
        {10101, "Сервер обірвав з'єднання."},
        {11001, "Сервер не знайдено. Перевірте написання імені / IP адреси."},
        {12345, "Помилка сокету (12345): Unknown socket error."},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(TMailBase::SocketErrorText(c.code), QString::fromUtf8(c.text));
    }
    // Only the trailing space of this description is pinned.
    EXPECT_EQ(SocketErrorDesc(10036).back(), QLatin1Char(' '));
    EXPECT_EQ(SocketErrorDesc(11002),
              QStringLiteral("Nonauthoritative host not found. This error may suggest that the name service itself "
                             "is not functioning."));
    EXPECT_EQ(SocketErrorDesc(10000), QStringLiteral("Unknown socket error."));

    // TerminateSession clears what GetSocketErrorText reports and replaces the whole log with one
    // line.
    TranscriptProbe probe;
    probe.FErrorCode = 10060;
    EXPECT_FALSE(probe.GetSocketErrorText().isEmpty());
    probe.TerminateSession();
    EXPECT_TRUE(probe.GetSocketErrorText().isEmpty());
    EXPECT_EQ(probe.SessionLog(), QStringLiteral("Terminated by user.\r\n"));
}

TEST(MailTransport, SslTypeNames)
{
    // Codes 0 to 2 give the names of the secure constants; any other code gives an empty string.
    EXPECT_EQ(SslTypeName(0), QStringLiteral("SECURE_NONE"));
    EXPECT_EQ(SslTypeName(1), QStringLiteral("SECURE_SSLTLS"));
    EXPECT_EQ(SslTypeName(2), QStringLiteral("SECURE_STARTTLS"));
    EXPECT_EQ(SslTypeName(3), QString());
}

TEST(MailTransport, SmtpErrorTexts)
{
    // 451, 530 and 535 have texts of their own. Other codes, including 0, show the number and the
    // server's message. A socket-range code such as 10061 uses the socket text and ignores the
    // message.
    const struct
    {
        uint16_t code;
        const char* message;
        const char* text;
    } cases[] = {
        {451, "451 later", "Сервер тимчасово заблокував доступ. Спробуйте пізніше."},
        {530, "530 no", "Доступ заборонено."},
        {535, "535 bad", "Помилка аутентифікації, неправильне ім'я або пароль."},
        {550, "550 5.1.1 No such user", "Помилка SMTP протоколу (550): 550 5.1.1 No such user"},
        {0, "", "Помилка SMTP протоколу (0): "},
        {10061, "refused", "Помилка сокету (10061): Connection refused."},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(TMailSend::ErrorTextOf(c.code, QString::fromUtf8(c.message)), QString::fromUtf8(c.text));
    }
}

TEST(MailTransport, Pop3ErrorTexts)
{
    // The text is chosen by matching the lower-case server message. "-err [auth] authentication
    // failed." matches none of the patterns and falls back to the generic form.
    const struct
    {
        uint16_t code;
        const char* message;
        const char* text;
    } cases[] = {
        {500, "-err mailbox unknown", "На сервері відсутня дана поштова скринька."},
        {500, "-err unable to lock maildrop", "Поштова скринька заблокована. Спробуйте пізніше."},
        {500, "-err unable to lock mailbox", "Поштова скринька заблокована. Спробуйте пізніше."},
        {500, "-err invalid login", "Помилка аутентифікації, неправильне ім'я або пароль."},
        {500, "-err invalid password", "Помилка аутентифікації, неправильне ім'я або пароль."},
        {500, "-err no such message", "Повідомлення не знайдене на сервері."},
        {500, "-err [auth] authentication failed.", "Помилка POP3 протоколу (500): -err [auth] authentication failed."},
        {10061, "connection refused", "Помилка сокету (10061): Connection refused."},
        // The server's words decide even for socket codes.
        {10054, "invalid login", "Помилка аутентифікації, неправильне ім'я або пароль."},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(TMaiReceive::ErrorTextOf(c.code, QString::fromUtf8(c.message)), QString::fromUtf8(c.text));
    }
}

TEST(MailTransport, SettingsReadBack)
{
    const IMailSendPtr send = Core::NewMailSend();
    // The default timeout is 30. The largest 16-bit value, 65535, reads back unchanged.
    EXPECT_EQ(send->GetTimeOut(), 30);
    send->SetTimeOut(65535);
    EXPECT_EQ(send->GetTimeOut(), 65535);
    // Setters keep what they get; trimming waits for an operation.
    send->SetHost(QStringLiteral("  smtp.example.test "));
    EXPECT_EQ(send->GetHost(), QStringLiteral("  smtp.example.test "));
    send->SetSecure(SECURE_STARTTLS);
    EXPECT_EQ(send->GetSecure(), SECURE_STARTTLS);
    EXPECT_FALSE(send->GetInProgress());
    EXPECT_FALSE(send->GetTerminatedByUser());

    // After Terminate, SendMail fails with a nonzero code but an empty error text, in line with
    // TerminateSession clearing the text.
    send->Terminate();
    EXPECT_TRUE(send->GetTerminatedByUser());
    send->SendMail(QString(), QString(), QString(), {}, QString());
    EXPECT_NE(send->GetErrorCode(), 0);
    EXPECT_TRUE(send->GetErrorText().isEmpty());
}

// Everything here fails before a connection is tried.
TEST(MailTransport, SendPreparationFailures)
{
    // A real one-byte file and a path that does not exist, for the attachment cases.
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("a.bin"));
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    const QString missing = dir.filePath(QStringLiteral("missing.bin"));

    // The cases show the order of checks. A blank host with no port reports the port (3), not the
    // host. A missing attachment (6) is reported even with no host or port, whichever position it
    // holds. CR LF in the recipient gives 7.
    const struct
    {
        const char* name;
        const char* host;
        const char* port;
        QString to;
        QStringList attachments;
        uint16_t code;
        QString lastLine;
    } cases[] = {
        {"no host", "", "25", "a@b", {}, 2, QStringLiteral("Error Host not specified.")},
        {"no host, no port", " ", "", "a@b", {}, 3, QStringLiteral("Error Port not specified.")},
        {"missing first attachment",
         "",
         "",
         "a@b",
         {missing, existing},
         6,
         QStringLiteral("Error Attached file not found on ") + missing},
        {"missing later attachment",
         "127.0.0.1",
         "1",
         "a@b",
         {existing, missing},
         6,
         QStringLiteral("Error Attached file not found on ") + missing},
        {"line break in recipient",
         "127.0.0.1",
         "1",
         "a@b\r\nRCPT TO:<c@d>",
         {},
         7,
         QStringLiteral("Error The recipient address contains control characters.")},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const IMailSendPtr send = Core::NewMailSend();
        send->SetHost(QString::fromUtf8(c.host));
        send->SetPort(QString::fromUtf8(c.port));
        send->SendMail(c.to, QStringLiteral("me@example.test"), QString(), c.attachments, QString());
        EXPECT_EQ(send->GetErrorCode(), c.code);
        // Only the last non-empty log line is compared, because it names the check that failed.
        const QStringList lines = send->GetSessionLog().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.last(), c.lastLine);
        EXPECT_FALSE(send->GetInProgress());
    }

    const IMailSendPtr send = Core::NewMailSend();
    send->SetPort(QStringLiteral("25"));
    send->SendMail(QStringLiteral("a@b"), QStringLiteral("me@example.test"), QString(), {}, QString());
    EXPECT_EQ(send->GetErrorText(), QStringLiteral("Помилка SMTP протоколу (2): Host not specified."));
    // The header line is logged before any check, with the empty host shown as ":25".
    EXPECT_EQ(send->GetSessionLog().split(QStringLiteral("\r\n")).first(),
              QStringLiteral("Host: :25, Login: , Timeout: 30"));
}

TEST(MailTransport, ReceivePreparationFailures)
{
    // A blank user name counts as missing (4). With every field empty, the error reported is the
    // password's (5).
    const struct
    {
        const char* host;
        const char* port;
        const char* user;
        const char* password;
        uint16_t code;
        const char* text;
    } cases[] = {
        {"", "110", "u", "p", 2, "Помилка POP3 протоколу (2): host not specified."},
        {"h", "", "u", "p", 3, "Помилка POP3 протоколу (3): port not specified."},
        {"h", "110", " ", "p", 4, "Помилка POP3 протоколу (4): username not specified."},
        {"h", "110", "u", "", 5, "Помилка POP3 протоколу (5): password not specified."},
        {"", "", "", "", 5, "Помилка POP3 протоколу (5): password not specified."},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const IMailReceivePtr receive = Core::NewMailReceive();
        receive->SetHost(QString::fromUtf8(c.host));
        receive->SetPort(QString::fromUtf8(c.port));
        receive->SetUserLogin(QString::fromUtf8(c.user));
        receive->SetPassword(QString::fromUtf8(c.password));
        EXPECT_FALSE(receive->ReceiveMail(QStringLiteral("*")));
        EXPECT_EQ(receive->GetErrorCode(), c.code);
        EXPECT_EQ(receive->GetErrorText(), QString::fromUtf8(c.text));
        // Each failure still logs the header line but never reaches the open command.
        EXPECT_TRUE(receive->GetSessionLog().startsWith(QStringLiteral("Host: ")));
        EXPECT_FALSE(receive->GetSessionLog().contains(QStringLiteral("Open command")));
    }
}

} // namespace
} // namespace qax
