// SMTP sending against a real aiosmtpd server on loopback.
#include "MailTestServers.h"
#include "client/core/Core.h"
#include "client/core/mail/MailErrors.h"
#include "client/core/mail/MailSendImpl.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace qax {
namespace {

// Reports whether the system resolver knows the name at all. getaddrinfo allocates the result list
// only on success, and it is freed here so repeated probes leak nothing; the wrong-host test skips
// any name this rejects.
bool resolves(const char* host)
{
    addrinfo* found = nullptr;
    const bool ok = getaddrinfo(host, nullptr, nullptr, &found) == 0;
    if (found) {
        freeaddrinfo(found);
    }
    return ok;
}

using namespace mailtest;

// The account the server script accepts and the sender logs in with; startServer hands it to the
// server with kPassword, and expectNoCredentials searches the transcript for both.
const QString kUser = QStringLiteral("qax@example.test");
const QString kPassword = QStringLiteral("s3cret-Pa55");
const QString kRecipient = QStringLiteral("gateway@authority.test");
// Passed to the server through --refuse, so a RCPT for this address draws a 550 reply and no
// letter is written.
const QString kRefused = QStringLiteral("nobody@authority.test");

// Configuration whose GetParam returns the caller's default and whose SetSetting drops writes.
// GetSetting answers only the CA-file setting, giving every other name an empty string; one test
// installs it through Core::Creators so the sender takes its CA from here rather than from
// SetCaFile.
class FakeConfiguration final : public IConfiguration
{
public:
    explicit FakeConfiguration(QString caFile)
        : m_caFile(std::move(caFile))
    {}

    QString GetParam(const QString&, const QString& Default) override { return Default; }

    QString GetSetting(const QString& Name) override
    {
        return Name == QLatin1String(TMailBase::kCaFileSetting) ? m_caFile : QString();
    }

    void SetSetting(const QString&, const QString&) override {}

private:
    QString m_caFile;
};

class SmtpServerTest : public ::testing::Test
{
protected:
    // Builds the certificates and keys once for the whole suite. An ASSERT here ends only this
    // function, so s_pkiReady records the result and each SetUp checks it before running.
    static void SetUpTestSuite()
    {
        s_pkiDir = new QTemporaryDir();
        QString error;
        s_pkiReady = MakeTestPki(s_pkiDir->path(), s_pki, error);
        ASSERT_TRUE(s_pkiReady) << error.toStdString();
    }

    static void TearDownTestSuite()
    {
        // Deleting the QTemporaryDir removes the generated PKI with it.
        delete s_pkiDir;
        s_pkiDir = nullptr;
    }

    void SetUp() override
    {
        // Each test gets its own directory: expect holds the reference attachments the server
        // compares against, and out receives one JSON file per letter the server accepts.
        ASSERT_TRUE(s_pkiReady);
        ASSERT_TRUE(m_dir.isValid());
        QDir(m_dir.path()).mkpath(QStringLiteral("expect"));
        QDir(m_dir.path()).mkpath(QStringLiteral("out"));
        // Two attachments the server compares byte for byte: every byte value, and a Cyrillic name.
        QByteArray binary;
        // Byte i is (7i + i/256) mod 256, e.g. i = 256 gives (1792 + 1) & 0xFF = 1. Because 7 is
        // odd, each run of 256 bytes takes every value once.
        for (int i = 0; i < 70000; ++i) {
            binary.append(static_cast<char>((i * 7 + i / 256) & 0xFF));
        }
        m_first = writeAttachment(QStringLiteral("DPI_REPORT.xml.p7s"), binary);
        // A line starting with a dot and a line holding only a dot would end SMTP DATA early
        // unless the client dot-stuffs them, so the server's byte comparison catches missing
        // stuffing. The Cyrillic name tests non-ASCII file names.
        m_second = writeAttachment(QStringLiteral("звіт №1.txt"), QByteArray(".leading dot\r\n.\r\nend\r\n"));
    }

    void TearDown() override
    {
        // Restoring default creators and releasing the singletons keeps a FakeConfiguration
        // installed by one test from reaching the next.
        m_server.Stop();
        Core::Creators() = CoreCreators{};
        Core::ReleaseSingletons();
    }

    QString writeAttachment(const QString& name, const QByteArray& bytes)
    {
        // Files go into expect, where the server reads the reference bytes. A failed open is only
        // an EXPECT, so the test goes on and fails later at the comparison.
        const QString path = m_dir.path() + QStringLiteral("/expect/") + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Modes are plain, starttls and tls; wrongName swaps in the certificate issued for another
    // host. A port of 0 or below stops the test and prints the server's log.
    void startServer(const char* mode, bool wrongName = false)
    {
        const QString log = m_dir.path() + QStringLiteral("/server.log");
        m_port = StartSmtpScript(m_server,
                                 {QString::fromLatin1(mode),
                                  wrongName ? s_pki.WrongNameCert : s_pki.ServerCert,
                                  wrongName ? s_pki.WrongNameKey : s_pki.ServerKey,
                                  kUser,
                                  kPassword,
                                  m_dir.path() + QStringLiteral("/expect"),
                                  m_dir.path() + QStringLiteral("/out"),
                                  {QStringLiteral("--refuse"), kRefused}},
                                 log);
        ASSERT_GT(m_port, 0) << ReadText(log).toStdString();
    }

    std::shared_ptr<TMailSend> newSender(TSecureOptions secure, const QString& password = kPassword)
    {
        auto send = std::dynamic_pointer_cast<TMailSend>(Core::NewMailSend());
        EXPECT_TRUE(send);
        send->SetHost(QStringLiteral(" 127.0.0.1 "));
        send->SetPort(QString::number(m_port));
        send->SetUserLogin(kUser);
        send->SetPassword(password);
        send->SetSecure(secure);
        // The timeout of 20 reappears in the transcript header the delivery test checks.
        send->SetTimeOut(20);
        send->SetCaFile(s_pki.CaCert);
        return send;
    }

    QJsonObject delivered(int n)
    {
        const QString path = m_dir.path() + QStringLiteral("/out/%1.json").arg(n);
        // Polls up to 500 times at 20 ms, about 10 s, because the server writes the file after the
        // session ends. On timeout it still reads and parses, so the caller's field checks fail.
        for (int i = 0; i < 500 && !QFile::exists(path); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return QJsonDocument::fromJson(ReadText(path).toUtf8()).object();
    }

    int deliveredCount() const
    {
        // Tests that expect a refusal or an abort check this count.
        return static_cast<int>(
            QDir(m_dir.path() + QStringLiteral("/out")).entryList({QStringLiteral("*.json")}, QDir::Files).size());
    }

    // Neither the password nor any encoding of the credentials that went on the wire is in the transcript.
    static void expectNoCredentials(const QString& log, const QString& password = kPassword)
    {
        // The PLAIN authentication form, NUL, login, NUL, password; its base64 is what an AUTH
        // PLAIN line would carry. The login and password are also checked as separate base64
        // strings.
        const QByteArray plain = QByteArray(1, '\0') + kUser.toUtf8() + QByteArray(1, '\0') + password.toUtf8();
        EXPECT_FALSE(log.contains(password)) << log.toStdString();
        EXPECT_FALSE(log.contains(QString::fromLatin1(plain.toBase64()))) << log.toStdString();
        EXPECT_FALSE(log.contains(QString::fromLatin1(password.toUtf8().toBase64()))) << log.toStdString();
        EXPECT_FALSE(log.contains(QString::fromLatin1(kUser.toUtf8().toBase64()))) << log.toStdString();
    }

    void sendLetter(TMailSend& send, const QString& subject = QStringLiteral("Звіт за вересень"))
    {
        // The body has a dot right after a CRLF, another case for dot-stuffing, and both prepared
        // attachments go along.
        send.SendMail(kRecipient, kUser, QStringLiteral("Текст листа\r\n.крапка"), {m_first, m_second}, subject);
    }

    // Shared by every test in the suite: set once in SetUpTestSuite and read through startServer
    // and newSender.
    static QTemporaryDir* s_pkiDir;
    static TestPki s_pki;
    static bool s_pkiReady;

    QTemporaryDir m_dir;
    ServerProcess m_server;
    int m_port = 0;
    QString m_first;
    QString m_second;
};

QTemporaryDir* SmtpServerTest::s_pkiDir = nullptr;
TestPki SmtpServerTest::s_pki;
bool SmtpServerTest::s_pkiReady = false;

// One run of the delivery test: the server's mode and the client security option that must match
// it.
struct DeliveryCase
{
    const char* mode;
    TSecureOptions secure;
};

class SmtpDeliveryTest : public SmtpServerTest, public ::testing::WithParamInterface<DeliveryCase>
{};

TEST_P(SmtpDeliveryTest, DeliversLetterWithTwoAttachments)
{
    startServer(GetParam().mode);
    const auto send = newSender(GetParam().secure);
    sendLetter(*send);
    const QString log = send->GetSessionLog();
    ASSERT_EQ(send->GetErrorCode(), 0) << send->GetErrorText().toStdString() << "\n" << log.toStdString();
    EXPECT_FALSE(send->GetInProgress());

    // The server's verdict for the first letter: match is true only when both attachments equal
    // the files in expect.
    const QJsonObject letter = delivered(1);
    EXPECT_TRUE(letter.value(QStringLiteral("match")).toBool()) << log.toStdString();
    EXPECT_EQ(letter.value(QStringLiteral("attachments")).toObject().keys(),
              (QStringList{QStringLiteral("DPI_REPORT.xml.p7s"), QStringLiteral("звіт №1.txt")}));
    EXPECT_TRUE(letter.value(QStringLiteral("auth")).toBool());
    EXPECT_EQ(letter.value(QStringLiteral("subject")).toString(), QStringLiteral("Звіт за вересень"));
    EXPECT_EQ(letter.value(QStringLiteral("x_mailer")).toString(), QStringLiteral("Qax Client"));
    EXPECT_EQ(letter.value(QStringLiteral("mail_from")).toString(), kUser);
    EXPECT_EQ(letter.value(QStringLiteral("rcpt_tos")).toVariant().toStringList(), QStringList{kRecipient});
    EXPECT_TRUE(letter.value(QStringLiteral("body")).toString().startsWith(QStringLiteral("Текст листа\r\n.крапка")));

    // The transcript opens with one header line of host, port, login and timeout.
    EXPECT_TRUE(
        log.startsWith(QStringLiteral("Host: 127.0.0.1:%1, Login: %2, Timeout: 20\r\n").arg(m_port).arg(kUser)));
    EXPECT_TRUE(log.contains(QStringLiteral("> EHLO default")));
    EXPECT_TRUE(log.contains(QStringLiteral("> QUIT")));
    // Only starttls issues STARTTLS; in tls mode the connection is encrypted from the first byte.
    EXPECT_EQ(log.contains(QStringLiteral("> STARTTLS")), GetParam().secure == SECURE_STARTTLS);
    expectNoCredentials(log);
    // Commands and replies only: the letter itself never enters the transcript.
    EXPECT_FALSE(log.contains(QStringLiteral("Текст листа"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Content-Type"), Qt::CaseInsensitive)) << log.toStdString();
}

// The last argument names each instance after its mode, e.g.
// Modes/SmtpDeliveryTest.DeliversLetterWithTwoAttachments/starttls.
INSTANTIATE_TEST_SUITE_P(Modes,
                         SmtpDeliveryTest,
                         ::testing::Values(DeliveryCase{"plain", SECURE_NONE},
                                           DeliveryCase{"starttls", SECURE_STARTTLS},
                                           DeliveryCase{"tls", SECURE_SSLTLS}),
                         [](const auto& param) { return std::string(param.param.mode); });

TEST_F(SmtpServerTest, ExtraCaFileComesFromTheSettings)
{
    startServer("starttls");
    // No SetCaFile follows, so the test CA can reach the sender only through this configuration's
    // CA-file setting.
    Core::Creators().NewConfiguration = [] { return std::make_shared<FakeConfiguration>(s_pki.CaCert); };
    const IMailSendPtr send = Core::NewMailSend();
    send->SetHost(QStringLiteral("127.0.0.1"));
    send->SetPort(QString::number(m_port));
    send->SetUserLogin(kUser);
    send->SetPassword(kPassword);
    send->SetSecure(SECURE_STARTTLS);
    send->CheckConnection();
    EXPECT_EQ(send->GetErrorCode(), 0) << send->GetSessionLog().toStdString();
    expectNoCredentials(send->GetSessionLog());
}

TEST_F(SmtpServerTest, WrongPasswordGivesTheServersCode)
{
    startServer("starttls");
    const QString wrong = QStringLiteral("wrong-Pa55");
    // Both paths, a connection check and a full send, must stop at AUTH with the server's 535,
    // still close with QUIT, and keep the wrong password out of the log.
    for (const bool check : {true, false}) {
        SCOPED_TRACE(check ? "check" : "send");
        const auto send = newSender(SECURE_STARTTLS, wrong);
        if (check) {
            send->CheckConnection();
        } else {
            sendLetter(*send);
        }
        EXPECT_EQ(send->GetErrorCode(), 535) << send->GetSessionLog().toStdString();
        EXPECT_EQ(send->GetErrorText(), QStringLiteral("Помилка аутентифікації, неправильне ім'я або пароль."));
        EXPECT_TRUE(send->GetSessionLog().contains(QStringLiteral("> QUIT")));
        expectNoCredentials(send->GetSessionLog(), wrong);
    }
    // Neither attempt delivered anything.
    EXPECT_EQ(deliveredCount(), 0);
}

TEST_F(SmtpServerTest, RefusedRecipientGivesItsCode)
{
    startServer("plain");
    const auto send = newSender(SECURE_NONE);
    // Empty body and subject with one attachment; RCPT fails, so the letter never reaches the
    // server's output.
    send->SendMail(kRefused, kUser, QString(), {m_first}, QString());
    EXPECT_EQ(send->GetErrorCode(), 550);
    EXPECT_EQ(send->GetErrorText(), QStringLiteral("Помилка SMTP протоколу (550): 550 5.1.1 Mailbox unavailable"));
    EXPECT_TRUE(send->GetSessionLog().contains(QStringLiteral("Error: 550 5.1.1 Mailbox unavailable")));
    EXPECT_EQ(deliveredCount(), 0);
}

TEST_F(SmtpServerTest, ClosedPortGivesTheSocketError)
{
    // A loopback port that refuses connections. The sender reports the refusal as 10061 with a
    // socket-error text.
    const LoopbackPort closed(LoopbackPort::Refusing);
    ASSERT_TRUE(closed.Valid());
    m_port = closed.Port();
    const auto send = newSender(SECURE_NONE);
    sendLetter(*send);
    EXPECT_EQ(send->GetErrorCode(), 10061);
    EXPECT_EQ(send->GetErrorText(), QStringLiteral("Помилка сокету (10061): Connection refused."));
    // No QUIT, since no SMTP session ever opened.
    EXPECT_FALSE(send->GetSessionLog().contains(QStringLiteral("> QUIT")));
}

TEST_F(SmtpServerTest, CertificateFromAnotherCaIsRefused)
{
    for (const char* mode : {"tls", "starttls"}) {
        SCOPED_TRACE(mode);
        // Each mode restarts the server, which is stopped at the loop's end, so m_port is new on
        // every pass.
        startServer(mode);
        const auto send = newSender(QByteArray(mode) == "tls" ? SECURE_SSLTLS : SECURE_STARTTLS);
        // Trusting a different CA must fail the handshake before AUTH, so no credentials leave the
        // client.
        send->SetCaFile(s_pki.OtherCaCert);
        sendLetter(*send);
        EXPECT_EQ(send->GetErrorCode(), mailerr::kTls);
        EXPECT_TRUE(send->GetErrorText().contains(QStringLiteral("certificate"))) << send->GetErrorText().toStdString();
        EXPECT_FALSE(send->GetSessionLog().contains(QStringLiteral("AUTH")));
        expectNoCredentials(send->GetSessionLog());
        m_server.Stop();
    }
    EXPECT_EQ(deliveredCount(), 0);
}

TEST_F(SmtpServerTest, CertificateForAnotherHostIsRefused)
{
    // The server presents a certificate issued for another name; both the IP address and the name
    // localhost must fail host verification with a mismatch message.
    startServer("tls", true);
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        if (!resolves(host)) {
            continue; // a bare container may have no hosts file; the address case still runs
        }
        const auto send = newSender(SECURE_SSLTLS);
        send->SetHost(QString::fromLatin1(host));
        send->CheckConnection();
        EXPECT_EQ(send->GetErrorCode(), mailerr::kTls);
        EXPECT_TRUE(send->GetErrorText().contains(QStringLiteral("mismatch"))) << send->GetErrorText().toStdString();
        expectNoCredentials(send->GetSessionLog());
    }
}

TEST_F(SmtpServerTest, TerminateDuringData)
{
    startServer("plain");
    const auto send = newSender(SECURE_NONE);
    int hookCalls = 0;
    // The hook runs on the sender's events while it works. Once DATA appears in the transcript it
    // terminates the send mid-letter, and only once, because GetTerminatedByUser then turns true.
    send->SetEventHook([&] {
        ++hookCalls;
        if (send->GetSessionLog().contains(QStringLiteral("> DATA\r\n")) && !send->GetTerminatedByUser()) {
            EXPECT_TRUE(send->GetInProgress());
            send->Terminate();
        }
    });
    sendLetter(*send);
    EXPECT_GT(hookCalls, 0);
    EXPECT_TRUE(send->GetTerminatedByUser());
    // A user abort leaves a nonzero code but no error text, and the transcript records the abort
    // without a QUIT.
    EXPECT_NE(send->GetErrorCode(), 0);
    EXPECT_TRUE(send->GetErrorText().isEmpty());
    EXPECT_FALSE(send->GetInProgress());
    const QString log = send->GetSessionLog();
    EXPECT_TRUE(log.contains(QStringLiteral("Terminated by user.\r\n")));
    EXPECT_FALSE(log.contains(QStringLiteral("> QUIT")));
    // The abort stays with the object.
    send->SetEventHook({});
    // A later CheckConnection on the same object stays aborted, still with no error text.
    send->CheckConnection();
    EXPECT_TRUE(send->GetTerminatedByUser());
    EXPECT_TRUE(send->GetErrorText().isEmpty());

    // Nothing of the aborted letter arrived: the next one is the server's first.
    const auto next = newSender(SECURE_NONE);
    // A new sender's letter must be out/1.json and the only file, which shows the server kept
    // nothing of the aborted one.
    sendLetter(*next, QStringLiteral("second"));
    ASSERT_EQ(next->GetErrorCode(), 0) << next->GetSessionLog().toStdString();
    EXPECT_EQ(delivered(1).value(QStringLiteral("subject")).toString(), QStringLiteral("second"));
    EXPECT_EQ(deliveredCount(), 1);
}

TEST_F(SmtpServerTest, LetterWithoutPasswordOrAttachments)
{
    startServer("plain");
    // With an empty password the sender skips AUTH, and the server records the letter as
    // unauthenticated.
    const auto send = newSender(SECURE_NONE, QString());
    send->SendMail(kRecipient, kUser, QString(), {}, QString());
    ASSERT_EQ(send->GetErrorCode(), 0) << send->GetSessionLog().toStdString();
    EXPECT_FALSE(send->GetSessionLog().contains(QStringLiteral("> AUTH")));
    const QJsonObject letter = delivered(1);
    EXPECT_FALSE(letter.value(QStringLiteral("auth")).toBool());
    EXPECT_TRUE(letter.value(QStringLiteral("attachments")).toObject().isEmpty());
}

TEST_F(SmtpServerTest, StartTlsThatTheServerDoesNotOfferFails)
{
    startServer("plain");
    const auto send = newSender(SECURE_STARTTLS);
    sendLetter(*send);
    // Requesting STARTTLS from a plain server must end with a 4xx or 5xx code before AUTH or MAIL
    // FROM is sent.
    EXPECT_GE(send->GetErrorCode(), 400);
    EXPECT_LT(send->GetErrorCode(), 600);
    EXPECT_FALSE(send->GetSessionLog().contains(QStringLiteral("> AUTH")));
    EXPECT_FALSE(send->GetSessionLog().contains(QStringLiteral("> MAIL FROM")));
    EXPECT_EQ(deliveredCount(), 0);
}

TEST_F(SmtpServerTest, SilentServerTimesOut)
{
    // A listening socket that never answers: the kernel accepts the connection, nobody speaks.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // Port 0 on loopback lets bind choose a free port, which getsockname then reads back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The kernel completes connections into the backlog without any accept, so the client connects
    // and then hears nothing.
    ASSERT_EQ(::listen(fd, 1), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    m_port = ntohs(address.sin_port);

    const auto send = newSender(SECURE_NONE);
    // A one-second timeout ends the wait quickly; the expected result is 10060 with a timed-out
    // text.
    send->SetTimeOut(1);
    int hookCalls = 0;
    // Counts events delivered during the wait; more than 10 in one second shows the client kept
    // calling back while blocked.
    send->SetEventHook([&] { ++hookCalls; });
    send->CheckConnection();
    ::close(fd);
    EXPECT_EQ(send->GetErrorCode(), 10060);
    EXPECT_EQ(send->GetErrorText(), QStringLiteral("Помилка сокету (10060): Connection timed out."));
    // The caller's events kept flowing while the client waited.
    EXPECT_GT(hookCalls, 10);
}

// A server that answers the greeting with 999 continuation lines of 1 MiB each: the client gives up after
// its reply bound with a protocol error, holding neither the reply nor its lines in the transcript.
TEST_F(SmtpServerTest, EndlessReplyEndsTheSessionAsProtocolError)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    m_port = ntohs(address.sin_port);

    // 999 lines of nearly 1 MiB test the length of a single line; 999 lines of 1006 bytes, about 1
    // MB in all, test the number of lines.
    struct
    {
        const char* name;
        QByteArray line;
    } const cases[] = {
        {"long lines", "220-" + QByteArray(1024 * 1024 - 8, 'x') + "\r\n"},
        {"many short lines", "220-" + QByteArray(1000, 'y') + "\r\n"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::thread server([fd, &c] {
            const int peer = ::accept(fd, nullptr, nullptr);
            if (peer < 0) {
                return;
            }
            // SO_SNDTIMEO lets send give up after 5 s once the client stops reading, and
            // MSG_NOSIGNAL keeps a closed client from raising SIGPIPE, so the thread always ends.
            const timeval patience{5, 0};
            ::setsockopt(peer, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
            for (int i = 0; i < 999; ++i) {
                if (::send(peer, c.line.constData(), static_cast<size_t>(c.line.size()), MSG_NOSIGNAL) < 0) {
                    break;
                }
            }
            ::send(peer, "220 ready\r\n", 11, MSG_NOSIGNAL);
            ::close(peer);
        });
        const auto send = newSender(SECURE_NONE);
        send->CheckConnection();
        // Joining before the checks makes sure the thread is done with fd before the next case or
        // the close.
        server.join();
        EXPECT_EQ(send->GetErrorCode(), mailerr::kProtocol) << send->GetErrorText().toStdString();
        // The transcript stays within the session bound plus 4096, so the oversized reply was
        // never logged whole.
        EXPECT_LT(send->GetSessionLog().size(), TMailBase::kMaxSession + 4096);
    }
    ::close(fd);
}

} // namespace
} // namespace qax
