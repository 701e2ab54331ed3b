// POP3 receiving against a real dovecot server on loopback (its own configuration in a temporary folder).
#include "MailTestServers.h"
#include "client/core/Core.h"
#include "client/core/mail/MailErrors.h"
#include "client/core/mail/MailReceiveImpl.h"
#include "client/core/mail/MailSendImpl.h"
#include "client/core/mail/Pop3Client.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <string>

namespace qax {
namespace {

using namespace mailtest;

// One password serves every user written to the users file and the scripted server's one user, and
// the tests check that it never shows up in a session log.
const QString kPassword = QStringLiteral("pop-Secret1");
// The mask is matched against the whole From header, so the stars around the address let it match
// headers that carry a display name. Letters 2 and 3 of kMailbox match it even with a mixed-case
// address, while letters 1 and 4 never do.
const QString kMask = QStringLiteral("*dpi@authority.test*");
// Maildir files belong to the user the server runs mail access as.
constexpr uid_t kMailUid = 8;
// Together with kMailUid this is the owner chownMail gives every mailbox folder and letter, and it
// matches first_valid_uid and the uid=mail/gid=mail userdb lines in the generated configuration.
constexpr gid_t kMailGid = 8;

// Each field is spliced into the letter's text byte for byte. An empty attachmentName selects the
// plain-text shape, and attachmentBase64 is pasted in already encoded.
struct Letter
{
    QByteArray from;
    QByteArray subject;
    QByteArray attachmentName;
    QByteArray attachmentBase64;
};

// Builds the letter with bare LF line ends, the form the maildir keeps it in. The multipart shape
// opens its text part with a line starting with '.', so every attached letter passes through POP3
// dot-stuffing on its way out.
QByteArray letterBytes(const Letter& letter)
{
    QByteArray text = "From: " + letter.from + "\nTo: org@example.test\nSubject: " + letter.subject
                      + "\nDate: Fri, 27 Sep 2013 10:15:30 +0300\nMIME-Version: 1.0\n";
    // With no attachment, the body "body of <subject>" keeps plain letters apart from each other.
    if (letter.attachmentName.isEmpty()) {
        return text + "Content-Type: text/plain; charset=utf-8\n\nbody of " + letter.subject + "\n";
    }
    // The boundary is "zz". The handler later reports the decoded size of attachmentBase64, which
    // is why the tests expect sizes that differ from the encoded text's length.
    return text + "Content-Type: multipart/mixed; boundary=\"zz\"\n\n--zz\nContent-Type: text/plain\n\n.dotted body\n"
           + "--zz\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n"
           + "Content-Disposition: attachment; filename=\"" + letter.attachmentName + "\"\n\n" + letter.attachmentBase64
           + "\n--zz--\n";
}

// One server serves the whole suite. Each test fills the mailbox of its own user, because
// fillMailbox fails when that mailbox already exists. Any new user must also be added to the users
// list in SetUpTestSuite.
class Pop3ServerTest : public ::testing::Test
{
protected:
    // The steps run in this order: temporary folder, PKI, folders, users file, listening sockets,
    // configuration, server start, then the wait for the greeting. The configuration refers to the
    // PKI files and the ports, so both must exist before it is written.
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir();
        ASSERT_TRUE(s_dir->isValid());
        // All server state lives under d, so deleting s_dir removes it.
        const QString d = s_dir->path();
        // The mail user must reach the mailboxes below the temporary folder.
        ::chmod(d.toLocal8Bit().constData(), 0755);
        // MakeTestPki fills error on failure, and the assertion prints it.
        QString error;
        // The PKI gets its own subfolder so its files do not mix with the server's run, state and
        // mail folders.
        QDir(d).mkpath(QStringLiteral("pki"));
        ASSERT_TRUE(MakeTestPki(d + QStringLiteral("/pki"), s_pki, error)) << error.toStdString();
        // run and state back base_dir and state_dir in the configuration, and mail holds one
        // maildir per user.
        for (const char* sub : {"run", "state", "mail"}) {
            QDir(d).mkpath(QString::fromLatin1(sub));
        }
        ::chmod((d + QStringLiteral("/mail")).toLocal8Bit().constData(), 0755);

        // Adding a test that uses a new user means adding its name here, or login fails.
        QByteArray users;
        for (const char* user : {"stls", "tls", "abort", "retr", "empty", "wrong", "check", "bare", "uidl", "digest"}) {
            users += QByteArray(user) + "@example.test:{PLAIN}" + kPassword.toUtf8() + "\n";
        }
        // The passdb args name this file as %1/users.
        writeFile(d + QStringLiteral("/users"), users);

        // The listening sockets are made here and handed to the server, which serves on them.
        std::vector<LoopbackPort> listeners;
        // Listener 0 becomes the plain pop3 listener (STARTTLS is reached through it), and
        // listener 1 becomes the pop3s listener, where TLS starts at once.
        listeners.emplace_back(LoopbackPort::Listening);
        listeners.emplace_back(LoopbackPort::Listening);
        // Port() is read only after both sockets proved valid.
        ASSERT_TRUE(listeners[0].Valid() && listeners[1].Valid());
        // Both ports are read out before the listeners are moved into Start, because after the
        // move the fixture no longer holds them.
        s_plainPort = listeners[0].Port();
        s_tlsPort = listeners[1].Port();
        // The first arg call fills %1 to %3 with the folder, certificate and key. Each later
        // integer arg replaces the lowest placeholder still left, so the plain port fills %4 and
        // the TLS port fills %5. disable_plaintext_auth = no is what lets the digest test log in
        // on the plain port without TLS.
        const QByteArray conf = QStringLiteral("protocols = pop3\n"
                                               "listen = 127.0.0.1\n"
                                               "base_dir = %1/run\n"
                                               "state_dir = %1/state\n"
                                               "log_path = %1/dovecot.log\n"
                                               "ssl = yes\n"
                                               "ssl_cert = <%2\n"
                                               "ssl_key = <%3\n"
                                               "disable_plaintext_auth = no\n"
                                               "auth_mechanisms = plain login\n"
                                               "auth_failure_delay = 0\n"
                                               "login_trusted_networks = 127.0.0.0/8\n"
                                               "first_valid_uid = 8\n"
                                               "mail_location = maildir:%1/mail/%u\n"
                                               "passdb {\n  driver = passwd-file\n"
                                               "  args = scheme=PLAIN username_format=%u %1/users\n}\n"
                                               "userdb {\n  driver = static\n"
                                               "  args = uid=mail gid=mail home=%1/mail/%u\n}\n"
                                               "service pop3-login {\n"
                                               "  inet_listener pop3 {\n    port = %4\n  }\n"
                                               "  inet_listener pop3s {\n    port = %5\n    ssl = yes\n  }\n"
                                               "  chroot =\n}\n"
                                               "service anvil {\n  chroot =\n}\n")
                                    .arg(d, s_pki.ServerCert, s_pki.ServerKey)
                                    .arg(s_plainPort)
                                    .arg(s_tlsPort)
                                    .toUtf8();
        // The file must be complete before the server starts, since the server reads it at launch
        // through -c.
        writeFile(d + QStringLiteral("/dovecot.conf"), conf);

        // The fixture owns the server through s_server until TearDownTestSuite deletes it.
        s_server = new ServerProcess();
        // The server's own output goes to dovecot.out, and it takes over the two listening
        // sockets, so nothing else binds the ports between choosing them and serving them.
        ASSERT_TRUE(s_server->Start({QStringLiteral("dovecot"),
                                     QStringLiteral("-F"),
                                     QStringLiteral("-c"),
                                     d + QStringLiteral("/dovecot.conf")},
                                    d + QStringLiteral("/dovecot.out"),
                                    std::move(listeners)));
        // Waiting for the "+OK " greeting on the plain port keeps tests from connecting too early.
        // On failure, both the server output and its log are printed.
        ASSERT_TRUE(s_server->WaitForGreeting(s_plainPort, "+OK "))
            << ReadText(d + QStringLiteral("/dovecot.out")).toStdString()
            << ReadText(d + QStringLiteral("/dovecot.log")).toStdString();
    }

    // The server is deleted before the folder, so its configuration, sockets and mailboxes stay in
    // place for as long as it runs.
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
        delete s_dir;
        s_dir = nullptr;
    }

    // Truncate makes a rewrite replace the old content rather than leave a longer tail behind. An
    // ASSERT inside this void helper ends only the helper, not the calling test.
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // Giving a file to another uid needs the privilege to do so, as when running as root. Without
    // it, the current test fails here and prints the path.
    static void chownMail(const QString& path)
    {
        ASSERT_EQ(::chown(path.toLocal8Bit().constData(), kMailUid, kMailGid), 0) << path.toStdString();
    }

    // A mailbox for `user` holding the letters in this order.
    static void fillMailbox(const char* user, const QList<Letter>& letters)
    {
        // The path has the shape <dir>/mail/<user>@example.test, which is what mail_location and
        // the userdb home expand %u to.
        const QString home = s_dir->path() + QStringLiteral("/mail/%1@example.test").arg(QString::fromLatin1(user));
        // Two tests sharing one user would see each other's deletions, so a second fill of the
        // same mailbox is refused.
        ASSERT_FALSE(QDir(home).exists()) << "each test uses a mailbox of its own";
        // The mail folder is given to the mail user again on every call. Only the first call
        // changes anything.
        chownMail(s_dir->path() + QStringLiteral("/mail"));
        QDir().mkpath(home);
        chownMail(home);
        // Letters are written straight into cur, the maildir folder for letters already delivered,
        // so the server lists them without a delivery step.
        for (const char* sub : {"cur", "new", "tmp"}) {
            QDir(home).mkpath(QString::fromLatin1(sub));
            chownMail(home + QLatin1Char('/') + QString::fromLatin1(sub));
        }
        // n starts at 1 for the first letter. With n = 1 the file name is
        // "1700000001.M1P1.qaxtest:2,", and each later letter gets a larger leading number.
        int n = 0;
        for (const Letter& letter : letters) {
            ++n;
            // Delivery times fix the order the server numbers the letters in.
            const QString path = home + QStringLiteral("/cur/%1.M%2P1.qaxtest:2,").arg(1700000000 + n).arg(n);
            // The trailing ":2," is a maildir info part with no flags set, so every letter starts
            // out unread.
            writeFile(path, letterBytes(letter));
            chownMail(path);
        }
    }

    // The login is padded with spaces on both sides. Every test built on this helper therefore
    // also needs the receiver to drop them before it logs in.
    std::shared_ptr<TMaiReceive> newReceiver(const char* user, TSecureOptions secure)
    {
        auto receive = std::dynamic_pointer_cast<TMaiReceive>(Core::NewMailReceive());
        EXPECT_TRUE(receive);
        receive->SetHost(QStringLiteral("127.0.0.1"));
        // Only SECURE_SSLTLS goes to the TLS port. STARTTLS starts on the plain port and upgrades
        // there.
        receive->SetPort(QString::number(secure == SECURE_SSLTLS ? s_tlsPort : s_plainPort));
        receive->SetUserLogin(QStringLiteral(" %1@example.test ").arg(QString::fromLatin1(user)));
        receive->SetPassword(kPassword);
        receive->SetSecure(secure);
        receive->SetTimeOut(20);
        // The suite's own CA verifies the server certificate. CheckConnectionVerifiesTheServer
        // swaps in a different CA to see verification fail.
        receive->SetCaFile(s_pki.CaCert);
        return receive;
    }

    // Splits the session log on CRLF and keeps only lines ending in " command" or starting with
    // "Message from". This lets tests compare the sequence of steps without the protocol traffic
    // between them.
    static QStringList commandLines(const QString& log)
    {
        QStringList lines;
        for (const QString& line : log.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
            if (line.endsWith(QLatin1String(" command")) || line.startsWith(QLatin1String("Message from"))) {
                lines.append(line);
            }
        }
        return lines;
    }

    // These statics are shared by every test of the suite. They are set in SetUpTestSuite and
    // cleared in TearDownTestSuite.
    static QTemporaryDir* s_dir;
    static ServerProcess* s_server;
    static TestPki s_pki;
    static int s_plainPort;
    static int s_tlsPort;
};

// These are out-of-class definitions for the static members. The ports stay 0 until SetUpTestSuite
// runs.
QTemporaryDir* Pop3ServerTest::s_dir = nullptr;
ServerProcess* Pop3ServerTest::s_server = nullptr;
TestPki Pop3ServerTest::s_pki;
int Pop3ServerTest::s_plainPort = 0;
int Pop3ServerTest::s_tlsPort = 0;

// Four letters in delivery order, so the server numbers them 1 to 4. The second letter carries an
// encoded-word display name and the third a quoted one, and only those two match kMask. Handlers
// flag the one with subject "delete".
const QList<Letter> kMailbox = {
    {"someone@else.test", "other one", "", ""},
    {"=?UTF-8?B?0JTQn9CG?= <DPI@Authority.test>", "delete", "receipt1.xml", "PFI+MTwvUj4="},
    {"\"Gateway\" <dpi@authority.test>", "keep", "receipt2.xml", "AAEC/w=="},
    {"spam@else.test", "other two", "", ""},
};

// Collects what the handlers see, in arrival order. Attachments are recorded as "name:size".
struct Seen
{
    QStringList subjects;
    QStringList attachments;
};

// The returned handler holds seen by reference, so seen must outlive every receive that uses the
// handler. deleteSubject is copied. With the default empty subject, no letter of kMailbox is
// flagged, since all of their subjects are non-empty.
TMessageReceiveEvent recordingHandler(Seen& seen, const QString& deleteSubject = QString())
{
    return [&seen, deleteSubject](const IMailMessagePtr& message, bool& remove) {
        // Each call must start with remove cleared, so a flag set for one letter cannot carry over
        // to the next.
        EXPECT_FALSE(remove);
        seen.subjects.append(message->GetSubject());
        const auto attachments = message->GetAttachments();
        for (int i = 0; i < attachments->Count(); ++i) {
            seen.attachments.append(attachments->GetItem(i)->GetFileName() + QLatin1Char(':')
                                    + QString::number(attachments->GetItem(i)->GetSize()));
        }
        // Setting remove to true is what later makes the receive send DELE for this letter.
        remove = message->GetSubject() == deleteSubject;
    };
}

// The same scenario runs once per secure mode, and the mode comes in through GetParam.
class Pop3SecureTest : public Pop3ServerTest, public ::testing::WithParamInterface<TSecureOptions>
{};

TEST_P(Pop3SecureTest, HandlerGetsTheAuthoritysLettersAndDeletesThoseItFlags)
{
    // Each mode gets its own user, because the first run deletes a letter and the second would
    // otherwise see a changed mailbox.
    const char* user = GetParam() == SECURE_SSLTLS ? "tls" : "stls";
    fillMailbox(user, kMailbox);

    const auto receive = newReceiver(user, GetParam());
    Seen seen;
    receive->SetOnMessage(recordingHandler(seen, QStringLiteral("delete")));
    // ReceiveMail returns true here. It returns false in the tests where no letter matches, which
    // still leave error code 0.
    ASSERT_TRUE(receive->ReceiveMail(kMask)) << receive->GetSessionLog().toStdString();
    EXPECT_EQ(receive->GetErrorCode(), 0) << receive->GetSessionLog().toStdString();
    EXPECT_FALSE(receive->GetInProgress());
    // Only letters matching the mask reach the handler, and they arrive in server order.
    EXPECT_EQ(seen.subjects, (QStringList{QStringLiteral("delete"), QStringLiteral("keep")}));
    EXPECT_EQ(seen.attachments, (QStringList{QStringLiteral("receipt1.xml:8"), QStringLiteral("receipt2.xml:4")}));

    const QString log = receive->GetSessionLog();
    // There are four TOPs, one per letter. Each matching letter is followed by a RETR, and only
    // the flagged one by a DELE. The not-found line comes once, after the last TOP, and QUIT ends
    // the session.
    EXPECT_EQ(commandLines(log),
              (QStringList{QStringLiteral("Open command"),
                           QStringLiteral("Stat command"),
                           QStringLiteral("List command"),
                           QStringLiteral("Uidl command"),
                           QStringLiteral("Top command"),
                           QStringLiteral("Top command"),
                           QStringLiteral("Retr command"),
                           QStringLiteral("Del command"),
                           QStringLiteral("Top command"),
                           QStringLiteral("Retr command"),
                           QStringLiteral("Top command"),
                           QStringLiteral("Message from *dpi@authority.test* not found."),
                           QStringLiteral("Quit command")}));
    // Nine stars stand in for an eleven-character password, so the log does not reveal its length.
    EXPECT_TRUE(log.contains(QStringLiteral("> PASS *********\r\n")));
    EXPECT_FALSE(log.contains(kPassword));
    // STLS is sent only in STARTTLS mode. In SSL/TLS mode the connection is encrypted before the
    // greeting.
    EXPECT_EQ(log.contains(QStringLiteral("> STLS")), GetParam() == SECURE_STARTTLS);
    EXPECT_TRUE(
        log.contains(QStringLiteral("(%1)").arg(GetParam() == SECURE_SSLTLS ? "SECURE_SSLTLS" : "SECURE_STARTTLS")));

    // The flagged letter is gone at the next visit, the other one stays.
    Seen next;
    // The new handler flags nothing, so this second visit changes nothing on the server.
    receive->SetOnMessage(recordingHandler(next));
    EXPECT_TRUE(receive->ReceiveMail(kMask));
    EXPECT_EQ(next.subjects, QStringList{QStringLiteral("keep")});
    // Three TOPs show that three letters remain, and also that the session log holds only the
    // latest session.
    EXPECT_EQ(receive->GetSessionLog().count(QStringLiteral("Top command")), 3);
}

// The suffixes SslTls and StartTls name the two instances in the test output.
INSTANTIATE_TEST_SUITE_P(Modes,
                         Pop3SecureTest,
                         ::testing::Values(SECURE_STARTTLS, SECURE_SSLTLS),
                         [](const auto& param) {
                             return std::string(param.param == SECURE_SSLTLS ? "SslTls" : "StartTls");
                         });

// Terminating from inside the handler stops the session at that letter. Its removal flag and the
// QUIT that would commit deletions are both dropped, so the next scan sees every letter again.
TEST_F(Pop3ServerTest, TerminateFromTheHandlerSendsNoQuitAndDeletesNothing)
{
    fillMailbox("abort", kMailbox);
    const auto receive = newReceiver("abort", SECURE_SSLTLS);
    int calls = 0;
    receive->SetOnMessage([&](const IMailMessagePtr&, bool& remove) {
        ++calls;
        remove = true;
        // The call comes from inside the handler, while the receive is still running on the same
        // receive object.
        receive->Terminate();
    });
    // The receive still returns true, because one matching letter was handled before the stop.
    EXPECT_TRUE(receive->ReceiveMail(kMask));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(receive->GetTerminatedByUser());
    EXPECT_TRUE(receive->GetErrorText().isEmpty());
    const QString log = receive->GetSessionLog();
    EXPECT_TRUE(log.contains(QStringLiteral("Terminated by user.")));
    EXPECT_FALSE(log.contains(QStringLiteral("Quit command")));
    EXPECT_FALSE(log.contains(QStringLiteral("Del command")));
    EXPECT_FALSE(log.contains(QStringLiteral("not found")));

    // A new scan starts afresh and finds both letters still there.
    Seen seen;
    receive->SetOnMessage(recordingHandler(seen));
    EXPECT_TRUE(receive->ReceiveMail(kMask));
    // A new ReceiveMail clears the terminated flag left by the previous run.
    EXPECT_FALSE(receive->GetTerminatedByUser());
    EXPECT_EQ(seen.subjects, (QStringList{QStringLiteral("delete"), QStringLiteral("keep")}));
}

// The stop lands while the letter is being downloaded, so no handler runs for it.
TEST_F(Pop3ServerTest, AbortDuringRetrCallsNoHandlerAndSendsNoQuit)
{
    fillMailbox("retr", kMailbox);
    const auto receive = newReceiver("retr", SECURE_STARTTLS);
    receive->SetEventHook([&] {
        // The hook runs repeatedly during the session. Checking GetTerminatedByUser makes
        // Terminate fire only once, at the first event after RETR was logged.
        if (receive->GetSessionLog().contains(QStringLiteral("Retr command")) && !receive->GetTerminatedByUser()) {
            receive->Terminate();
        }
    });
    bool called = false;
    receive->SetOnMessage([&](const IMailMessagePtr&, bool&) { called = true; });
    EXPECT_TRUE(receive->ReceiveMail(kMask));
    EXPECT_FALSE(called);
    EXPECT_TRUE(receive->GetTerminatedByUser());
    // Unlike a stop from the handler, a stop in the middle of a transfer leaves a non-zero error
    // code, though still no error text.
    EXPECT_NE(receive->GetErrorCode(), 0);
    EXPECT_TRUE(receive->GetErrorText().isEmpty());
    EXPECT_FALSE(receive->GetSessionLog().contains(QStringLiteral("Quit command")));
    EXPECT_FALSE(receive->GetSessionLog().contains(QStringLiteral("> QUIT")));
}

TEST_F(Pop3ServerTest, EmptyMailbox)
{
    // The mailbox is created with its cur, new and tmp folders but no letters.
    fillMailbox("empty", {});
    const auto receive = newReceiver("empty", SECURE_STARTTLS);
    bool called = false;
    receive->SetOnMessage([&](const IMailMessagePtr&, bool&) { called = true; });
    // STAT reports zero letters, so the session goes straight to QUIT without listing. ReceiveMail
    // returns false with no error.
    EXPECT_FALSE(receive->ReceiveMail(kMask));
    EXPECT_FALSE(called);
    EXPECT_EQ(receive->GetErrorCode(), 0);
    EXPECT_TRUE(receive->GetErrorText().isEmpty());
    EXPECT_EQ(
        commandLines(receive->GetSessionLog()),
        (QStringList{QStringLiteral("Open command"), QStringLiteral("Stat command"), QStringLiteral("Quit command")}));
}

// A failed login ends the session before STAT, and the wrong password must not appear in the log
// either.
TEST_F(Pop3ServerTest, WrongPassword)
{
    fillMailbox("wrong", kMailbox);
    const auto receive = newReceiver("wrong", SECURE_STARTTLS);
    const QString wrong = QStringLiteral("not-the-Password");
    receive->SetPassword(wrong);
    bool called = false;
    receive->SetOnMessage([&](const IMailMessagePtr&, bool&) { called = true; });
    EXPECT_FALSE(receive->ReceiveMail(kMask));
    EXPECT_FALSE(called);
    // The error text holds the server's reply in lower case, while the log keeps it as sent.
    EXPECT_EQ(receive->GetErrorCode(), mailerr::kPop3Err);
    EXPECT_EQ(receive->GetErrorText(),
              QStringLiteral("Помилка POP3 протоколу (500): -err [auth] authentication failed."));
    const QString log = receive->GetSessionLog();
    EXPECT_TRUE(log.contains(QStringLiteral("Error (500): -ERR [AUTH] Authentication failed.")));
    EXPECT_FALSE(log.contains(QStringLiteral("Stat command")));
    EXPECT_FALSE(log.contains(wrong));

    // The wrong password is still set, so a connection check fails the same way.
    receive->CheckConnection();
    EXPECT_EQ(receive->GetErrorCode(), mailerr::kPop3Err);
}

// A check only opens and quits in both modes. With a foreign CA it fails on the certificate before
// any credentials are sent, and in STARTTLS mode this happens after the upgrade.
TEST_F(Pop3ServerTest, CheckConnectionVerifiesTheServer)
{
    fillMailbox("check", {});
    for (const TSecureOptions secure : {SECURE_STARTTLS, SECURE_SSLTLS}) {
        SCOPED_TRACE(secure);
        const auto receive = newReceiver("check", secure);
        receive->CheckConnection();
        EXPECT_EQ(receive->GetErrorCode(), 0) << receive->GetSessionLog().toStdString();
        EXPECT_EQ(commandLines(receive->GetSessionLog()),
                  (QStringList{QStringLiteral("Open command"), QStringLiteral("Quit command")}));

        // OtherCaCert did not sign the server certificate, so verification must fail.
        receive->SetCaFile(s_pki.OtherCaCert);
        receive->CheckConnection();
        EXPECT_EQ(receive->GetErrorCode(), mailerr::kTls);
        EXPECT_TRUE(receive->GetErrorText().contains(QStringLiteral("certificate")))
            << receive->GetErrorText().toStdString();
        // The absence of USER proves the failure came before login.
        EXPECT_FALSE(receive->GetSessionLog().contains(QStringLiteral("> USER")));
    }
}

// Without stars, the mask must equal the whole header. Every header here carries more than the
// bare address, so all four letters are only read with TOP and none is retrieved.
TEST_F(Pop3ServerTest, MaskMatchesTheWholeFromHeader)
{
    fillMailbox("bare", kMailbox);
    const auto receive = newReceiver("bare", SECURE_SSLTLS);
    bool called = false;
    receive->SetOnMessage([&](const IMailMessagePtr&, bool&) { called = true; });
    // The headers carry display names, so the bare address matches none of them.
    EXPECT_FALSE(receive->ReceiveMail(QStringLiteral("dpi@authority.test")));
    EXPECT_FALSE(called);
    EXPECT_TRUE(receive->GetSessionLog().contains(QStringLiteral("Message from dpi@authority.test not found.")));
    // There is one TOP per letter on the server, four in all.
    EXPECT_EQ(receive->GetSessionLog().count(QStringLiteral("Top command")), 4);
}

// The first visit records each matching letter's id, size and digest. The second visit tells the
// receive, through the known-message callback, that the "delete" letter is already held, so it is
// deleted with DELE alone.
TEST_F(Pop3ServerTest, ALetterTheCallerKnowsByItsIdIsDeletedWithoutBeingDownloaded)
{
    fillMailbox("uidl", kMailbox);
    const auto receive = newReceiver("uidl", SECURE_STARTTLS);
    QMap<QString, QString> uidOf;
    QMap<QString, int64_t> sizeOf;
    QMap<QString, QByteArray> digestOf;
    receive->SetOnMessage([&](const IMailMessagePtr& message, bool&) {
        // GetMessageUid, GetMessageSize and GetMessageDigest are read inside the handler, where
        // they describe the letter being handed over.
        uidOf.insert(message->GetSubject(), receive->GetMessageUid());
        sizeOf.insert(receive->GetMessageUid(), receive->GetMessageSize());
        digestOf.insert(receive->GetMessageUid(), receive->GetMessageDigest());
    });
    ASSERT_TRUE(receive->ReceiveMail(kMask)) << receive->GetSessionLog().toStdString();
    QStringList onServer;
    // The server's ids cover all four letters, including the two the mask never matched.
    ASSERT_TRUE(receive->GetServerUids(onServer));
    EXPECT_EQ(onServer.size(), 4);
    ASSERT_EQ(uidOf.size(), 2);
    EXPECT_NE(uidOf.value(QStringLiteral("delete")), uidOf.value(QStringLiteral("keep")));
    for (const QString& uid : uidOf) {
        EXPECT_TRUE(onServer.contains(uid)) << uid.toStdString();
    }

    // The caller holds the first letter already: it goes without RETR and without reaching the handler.
    QStringList asked;
    // Asked with the size the server gave the letter and its header's digest, as the handler was told them.
    receive->SetOnKnownMessage([&](const TLetterOnServer& letter) {
        asked << letter.Uid;
        EXPECT_GT(letter.Size, 0);
        EXPECT_EQ(letter.Size, sizeOf.value(letter.Uid));
        // A header digest is 32 bytes long.
        EXPECT_EQ(letter.Digest.size(), 32);
        EXPECT_EQ(letter.Digest, digestOf.value(letter.Uid));
        // Nothing marks these letters: the digest is the full one.
        EXPECT_EQ(letter.FullDigest, letter.Digest);
        EXPECT_EQ(letter.MarkedSize, 0);
        // Only the "delete" letter is claimed as already held. "keep" is downloaded again.
        return letter.Uid == uidOf.value(QStringLiteral("delete")) ? TKnownMessage::Received : TKnownMessage::New;
    });
    Seen seen;
    receive->SetOnMessage(recordingHandler(seen));
    // The "keep" letter reaches the handler, and the "delete" letter is deleted without being
    // downloaded.
    EXPECT_TRUE(receive->ReceiveMail(kMask));
    EXPECT_EQ(asked, (QStringList{uidOf.value(QStringLiteral("delete")), uidOf.value(QStringLiteral("keep"))}));
    EXPECT_EQ(seen.subjects, QStringList{QStringLiteral("keep")});
    // One RETR, for "keep", and one DELE, for "delete", prove the known letter skipped the
    // download.
    EXPECT_EQ(receive->GetSessionLog().count(QStringLiteral("Retr command")), 1);
    EXPECT_EQ(receive->GetSessionLog().count(QStringLiteral("Del command")), 1);
    // The server answered QUIT: the deletion is confirmed.
    EXPECT_EQ(receive->GetDeletedUids(), QStringList{uidOf.value(QStringLiteral("delete"))});

    // A third visit shows the server's view after the deletion was committed by QUIT.
    EXPECT_TRUE(receive->ReceiveMail(kMask));
    ASSERT_TRUE(receive->GetServerUids(onServer));
    // Four letters less the one deleted leaves three ids.
    EXPECT_EQ(onServer.size(), 3);
    EXPECT_FALSE(onServer.contains(uidOf.value(QStringLiteral("delete"))));
}

// The header block read by TOP and by RETR gives one digest, whatever line ends the server keeps the letter
// with (this one keeps bare LF); other letters give others.
TEST_F(Pop3ServerTest, TopAndRetrGiveALetterOneHeaderDigest)
{
    // Pop3Client is driven directly here, with no mask, handler or TLS.
    fillMailbox("digest", kMailbox);
    Pop3Client client([] {});
    Pop3Client::Settings settings;
    settings.Host = QStringLiteral("127.0.0.1");
    settings.Port = QString::number(s_plainPort);
    settings.Username = "digest@example.test";
    settings.Password = kPassword.toUtf8();
    settings.TimeoutSeconds = 20;
    // Configure must come before Open, since Open connects with these settings.
    client.Configure(settings);
    // The server's letter numbers run from 1 to 4 in the order fillMailbox wrote them.
    ASSERT_TRUE(client.Open()) << client.ErrorMessage().toStdString();
    QSet<QByteArray> digests;
    for (int n = 1; n <= kMailbox.size(); ++n) {
        // Top(n, 0) fetches the header block only. Its digest is then compared with the one RETR
        // gives for the same letter.
        ASSERT_TRUE(client.Top(n, 0)) << client.ErrorMessage().toStdString();
        const QByteArray top = client.HeaderDigest();
        ASSERT_TRUE(client.Retr(n)) << client.ErrorMessage().toStdString();
        EXPECT_EQ(client.HeaderDigest(), top);
        EXPECT_EQ(top.size(), 32);
        digests.insert(top);
    }
    // Four different digests show that different letters never share one.
    EXPECT_EQ(digests.size(), kMailbox.size());
    EXPECT_TRUE(client.Quit());
}

// The scripted POP3 server with Options, its log in Folder; gives its port, 0 when it did not start.
int startScripted(ServerProcess& Server, const QStringList& Options, const QString& Folder)
{
    const QStringList argv = {QStringLiteral("/usr/bin/python3"),
                              QStringLiteral(QAX_SOURCE_DIR "/tests/mail/pop3_script.py")};
    return Server.StartScripted(argv + Options, Folder + QStringLiteral("/server.log"));
}

// A receive from the scripted server at port, in plain text, as its one user.
std::shared_ptr<TMaiReceive> scriptedReceiver(int port)
{
    auto receive = std::dynamic_pointer_cast<TMaiReceive>(Core::NewMailReceive());
    EXPECT_TRUE(receive);
    receive->SetHost(QStringLiteral("127.0.0.1"));
    receive->SetPort(QString::number(port));
    receive->SetSecure(SECURE_NONE);
    receive->SetUserLogin(QStringLiteral("user"));
    receive->SetPassword(kPassword);
    return receive;
}

// A server giving two letters one id tells neither apart: both are downloaded and handed over as without ids.
TEST(Pop3UniqueIds, AnIdGivenToMoreThanOneLetterNamesNone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString mailDir = dir.path() + QStringLiteral("/mail");
    QDir().mkpath(mailDir);
    for (int i = 1; i <= 2; ++i) {
        QFile letter(mailDir + QStringLiteral("/%1.eml").arg(i));
        ASSERT_TRUE(letter.open(QIODevice::WriteOnly));
        // kMailbox.at(1) and at(2) are the "delete" and "keep" letters, written as 1.eml and
        // 2.eml.
        letter.write(letterBytes(kMailbox.at(i)));
    }
    ServerProcess server;
    const int port =
        startScripted(server, {QStringLiteral("--mail-dir"), mailDir, QStringLiteral("--same-uidl")}, dir.path());
    ASSERT_GT(port, 0);
    const auto receive = scriptedReceiver(port);
    ASSERT_TRUE(receive);
    bool asked = false;
    receive->SetOnKnownMessage([&](const TLetterOnServer&) {
        asked = true;
        return TKnownMessage::Received;
    });
    Seen seen;
    receive->SetOnMessage(recordingHandler(seen));
    EXPECT_TRUE(receive->ReceiveMail(kMask)) << receive->GetSessionLog().toStdString();
    EXPECT_FALSE(asked);
    EXPECT_EQ(seen.subjects, (QStringList{QStringLiteral("delete"), QStringLiteral("keep")}));
    QStringList onServer;
    EXPECT_TRUE(receive->GetServerUids(onServer));
    EXPECT_TRUE(onServer.isEmpty());
}

// A server that keeps mail in mbox files writes Status, X-Status, X-Keywords and X-UID lines into a letter once it
// was read: the letter keeps its header digest, its full digest (the digest of every line, as records written
// before hold it) changes, and what the lines add to its size is told.
TEST(Pop3HeaderDigest, FieldsThatMarkALetterReadLeaveItsDigest)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString mailDir = dir.path() + QStringLiteral("/mail");
    QDir().mkpath(mailDir);
    QFile file(mailDir + QStringLiteral("/1.eml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(letterBytes(kMailbox.at(1)));
    file.close();
    ServerProcess server;
    const int port =
        startScripted(server, {QStringLiteral("--mail-dir"), mailDir, QStringLiteral("--mark-read")}, dir.path());
    ASSERT_GT(port, 0);
    Pop3Client client([] {});
    Pop3Client::Settings settings;
    settings.Host = QStringLiteral("127.0.0.1");
    settings.Port = QString::number(port);
    settings.Username = "user";
    settings.Password = kPassword.toUtf8();
    client.Configure(settings);
    ASSERT_TRUE(client.Open()) << client.ErrorMessage().toStdString();
    QMap<int, qint64> before;
    // The size before reading is taken from LIST, so the growth can be measured against it.
    ASSERT_TRUE(client.List(before));
    ASSERT_TRUE(client.Top(1, 0));
    const QByteArray digest = client.HeaderDigest();
    EXPECT_EQ(digest.size(), 32);
    // Before any marks exist, the full digest equals the header digest and MarkedSize is 0.
    EXPECT_EQ(client.FullHeaderDigest(), digest);
    EXPECT_EQ(client.MarkedSize(), 0);
    // Read, and marked so.
    ASSERT_TRUE(client.Retr(1));
    // The letter's file now holds the Status line, which proves the marks were written before the
    // size is compared.
    ASSERT_TRUE(ReadText(mailDir + QStringLiteral("/1.eml")).contains(QStringLiteral("\nStatus: RO\n")));
    QMap<int, qint64> after;
    ASSERT_TRUE(client.List(after));
    for (const bool top : {true, false}) {
        SCOPED_TRACE(top ? "TOP" : "RETR");
        ASSERT_TRUE(top ? client.Top(1, 0) : client.Retr(1));
        EXPECT_EQ(client.HeaderDigest(), digest);
        EXPECT_EQ(client.FullHeaderDigest().size(), 32);
        EXPECT_NE(client.FullHeaderDigest(), digest);
        // For example, if LIST gave size S before reading and S + k after, MarkedSize must be k on
        // both the TOP and the RETR pass.
        EXPECT_EQ(client.MarkedSize(), after.value(1) - before.value(1));
    }
    EXPECT_GT(after.value(1), before.value(1));
    EXPECT_TRUE(client.Quit());
}

// The letters kMailbox[1] and kMailbox[2] as 1.eml and 2.eml, served by the scripted server with Options.
class ScriptedMailbox
{
public:
    bool Start(const QStringList& Options)
    {
        // An invalid temporary folder leaves m_port at 0, so Receiver would point at port 0.
        if (!m_dir.isValid()) {
            return false;
        }
        QDir().mkpath(MailDir());
        for (int i = 1; i <= 2; ++i) {
            QFile letter(MailDir() + QStringLiteral("/%1.eml").arg(i));
            // A failed open or write fails Start before any server is run.
            if (!letter.open(QIODevice::WriteOnly) || letter.write(letterBytes(kMailbox.at(i))) < 0) {
                return false;
            }
        }
        // The option list always begins with the mail folder, and the caller's options follow it.
        m_port = startScripted(m_server, QStringList{QStringLiteral("--mail-dir"), MailDir()} + Options, m_dir.path());
        return m_port > 0;
    }

    QString MailDir() const { return m_dir.path() + QStringLiteral("/mail"); }

    // This is valid only after Start returned true, since it uses the port Start set.
    std::shared_ptr<TMaiReceive> Receiver() const { return scriptedReceiver(m_port); }

private:
    QTemporaryDir m_dir;
    ServerProcess m_server;
    int m_port = 0;
};

// option picks whether LIST or UIDL is spoiled and kind picks how. line is text the log must hold,
// and opens is how many sessions the receive needs: 1 when the listing is refused, 2 when it
// cannot be read to its end.
struct SpoiltListing
{
    const char* option;
    const char* kind;
    const char* line;
    int opens;
};

// This printer gives gtest a short form of the parameter, the option and kind, for its output.
void PrintTo(const SpoiltListing& listing, std::ostream* out)
{
    *out << listing.option << ' ' << listing.kind;
}

class Pop3UnusableListings : public ::testing::TestWithParam<SpoiltListing>
{};

// A listing the server spoils costs the receive that listing only: a refused one is done without in the same
// session; one that cannot be read to its end leaves the rest of it on the way, so a new session goes on
// without it. Either way every letter is handed over and the session that goes on ends whole.
TEST_P(Pop3UnusableListings, TheReceiveGoesOnWithoutTheListing)
{
    // Each instance starts its own server with its own two letters.
    const SpoiltListing& c = GetParam();
    ScriptedMailbox mailbox;
    ASSERT_TRUE(mailbox.Start({QString::fromLatin1(c.option), QString::fromLatin1(c.kind)}));
    const auto receive = mailbox.Receiver();
    receive->SetTimeOut(20);
    // A stalled or slow listing ends once the answers' waiting comes to a rate window: shortened to 8 s, several
    // times any delay a loaded machine puts on the answers that come in time. The other listings keep the whole
    // window and end by their bounds alone.
    const QByteArray kind(c.kind);
    // Only the stall and slow kinds depend on the rate window. Shortening it for them keeps the
    // test at seconds rather than minutes.
    if (kind == "stall" || kind == "slow") {
        receive->SetRateWindow(std::chrono::milliseconds(8000));
    }
    // A receive that would run on is ended here, as a failure.
    QElapsedTimer clock;
    clock.start();
    // The elapsed time is checked at each event. Past 60 s the receive is stopped, and the
    // error-code check then fails the test.
    receive->SetEventHook([&clock, &receive] {
        if (clock.elapsed() > 60000) {
            receive->Terminate();
        }
    });
    bool asked = false;
    // Returning Received would skip downloads, but no spoiled listing lets a letter be recognised,
    // so it is never called.
    receive->SetOnKnownMessage([&](const TLetterOnServer&) {
        asked = true;
        return TKnownMessage::Received;
    });
    Seen seen;
    // The "delete" letter is flagged, so 1.eml must be gone at the end in every case.
    receive->SetOnMessage(recordingHandler(seen, QStringLiteral("delete")));
    EXPECT_TRUE(receive->ReceiveMail(kMask));
    const QString log = receive->GetSessionLog();
    EXPECT_EQ(receive->GetErrorCode(), 0) << log.toStdString();
    EXPECT_EQ(seen.subjects, (QStringList{QStringLiteral("delete"), QStringLiteral("keep")}));
    EXPECT_TRUE(log.contains(QString::fromLatin1(c.line))) << log.toStdString();
    // The count of Open lines tells a refused listing, with 1 session, from an unreadable one,
    // with 2.
    EXPECT_EQ(log.count(QStringLiteral("Open command")), c.opens);
    // Without sizes or without ids no letter can be known.
    EXPECT_FALSE(asked);
    // Only a spoiled LIST leaves the UIDL ids usable. Only then are ids reported, and 1.eml is
    // confirmed as deleted under its id.
    const bool withIds = QByteArray(c.option) == "--bad-list";
    QStringList onServer;
    EXPECT_EQ(receive->GetServerUids(onServer), withIds);
    EXPECT_EQ(receive->GetDeletedUids(), withIds ? QStringList{QStringLiteral("1.eml")} : QStringList());
    // Only the file of the kept letter remains in every case, so the deletion reached the server
    // even when no id confirmed it.
    EXPECT_EQ(QDir(mailbox.MailDir()).entryList(QDir::Files), QStringList{QStringLiteral("2.eml")});
}

// Each case lists the option, the kind, the log text to find and the expected number of sessions.
INSTANTIATE_TEST_SUITE_P(
    Spoilt,
    Pop3UnusableListings,
    ::testing::Values(
        SpoiltListing{"--bad-list", "err", "List answer not used (500): -ERR not offered", 1},
        SpoiltListing{
            "--bad-list", "lines", "List answer not used (8): The LIST listing has more than 100000 lines.", 2},
        SpoiltListing{"--bad-list", "stall", "List answer not used (10060)", 2},
        SpoiltListing{"--bad-list", "slow", "List answer not used (10060)", 2},
        SpoiltListing{"--bad-uidl", "err", "Uidl answer not used (500): -ERR not offered", 1},
        SpoiltListing{
            "--bad-uidl", "bytes", "Uidl answer not used (8): The UIDL listing is larger than 16777216 bytes.", 2},
        SpoiltListing{
            "--bad-uidl", "long-line", "Uidl answer not used (8): The server sent a line longer than 65536 bytes.", 2},
        SpoiltListing{"--bad-uidl", "status", "Uidl answer not used (8): Malformed server reply", 2},
        SpoiltListing{"--bad-uidl", "stall", "Uidl answer not used (10060)", 2},
        SpoiltListing{"--bad-uidl", "slow", "Uidl answer not used (10060)", 2}),
    [](const auto& param) {
        // Adding 6 skips the "--bad-" prefix. "--bad-uidl" with "long-line" gives
        // "uidl_long-line", and the replace turns it into "uidl_long_line", since test names may
        // not hold '-'.
        std::string name = std::string(param.param.option + 6) + '_' + param.param.kind;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// Every reply arrives within the per-wait time-out, one byte a second; the session still ends, as a time-out, once
// a rate window of waiting went by below the minimum rate. The window is shortened so the test takes seconds; the
// server is slow on purpose, so a loaded machine only makes it slower. There is no per-wait time-out, so only the
// rate can end the session as one, and a session that would run on is cancelled instead.
TEST(MailSessionBound, AServerDribblingOneByteASecondEndsTheSessionAsATimeOut)
{
    // Each case pairs a protocol with the greeting the dribbling server sends for it.
    struct Case
    {
        const char* protocol;
        const char* greeting;
    };

    // The same server script serves both protocols; only the greeting it dribbles changes.
    for (const Case& c : {Case{"POP3", "+OK slow server ready\r\n"}, Case{"SMTP", "220 slow server ready\r\n"}}) {
        SCOPED_TRACE(c.protocol);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ServerProcess server;
        const int port =
            startScripted(server, {QStringLiteral("--dribble"), QString::fromLatin1(c.greeting)}, dir.path());
        ASSERT_GT(port, 0);

        // The window is shortened to 2 s here so that each case takes seconds.
        const auto window = std::chrono::milliseconds(2000);
        QElapsedTimer clock;
        std::shared_ptr<IMailTransport> transport;
        if (QByteArray(c.protocol) == "POP3") {
            auto receive = std::dynamic_pointer_cast<TMaiReceive>(Core::NewMailReceive());
            ASSERT_TRUE(receive);
            // An empty CA file is set explicitly on each transport, since no TLS is used.
            receive->SetCaFile(QString());
            receive->SetRateWindow(window);
            receive->SetEventHook([&clock, &receive] {
                if (clock.elapsed() > 60000) {
                    receive->Terminate();
                }
            });
            transport = receive;
            // Only the receive logs in, so only it is given credentials.
            transport->SetUserLogin(QStringLiteral("user"));
            transport->SetPassword(kPassword);
        } else {
            auto send = std::dynamic_pointer_cast<TMailSend>(Core::NewMailSend());
            ASSERT_TRUE(send);
            send->SetCaFile(QString());
            send->SetRateWindow(window);
            send->SetEventHook([&clock, &send] {
                if (clock.elapsed() > 60000) {
                    send->Terminate();
                }
            });
            transport = send;
        }
        transport->SetHost(QStringLiteral("127.0.0.1"));
        transport->SetPort(QString::number(port));
        transport->SetSecure(SECURE_NONE);
        // A time-out of 0 leaves no per-wait limit, so only the rate window can end the session as
        // a time-out.
        transport->SetTimeOut(0);
        // The clock starts after setup, so it measures only the session.
        clock.start();
        // The transport is cast back to pick the call. A receive gives a non-null IMailReceive,
        // and anything else here is the send.
        if (auto receive = std::dynamic_pointer_cast<IMailReceive>(transport)) {
            EXPECT_FALSE(receive->ReceiveMail(kMask));
        } else {
            std::dynamic_pointer_cast<IMailSend>(transport)->SendMail(
                QStringLiteral("dpi@authority.test"), QStringLiteral("org@example.test"), QString(), {}, QString());
        }
        // Both protocols report the same time-out code and text.
        EXPECT_EQ(transport->GetErrorCode(), 10060);
        EXPECT_EQ(transport->GetErrorText(), QStringLiteral("Помилка сокету (10060): Connection timed out."));
        // Measured in time spent waiting, which the session's time holds.
        EXPECT_GE(clock.elapsed(), window.count());
    }
}

// Over TLS bytes come in records that are read only whole: a letter sent in one record of some 15 KB over a link
// half again as fast as the answer floor takes longer than a rate window to come in, and still comes whole, since
// the floor counts the bytes as they come off the socket. The window is shortened to 8 s, several times any delay
// a loaded machine puts on the link.
TEST(MailSessionBound, ALetterAboveTheFloorInOneLargeTlsRecordComesWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TestPki pki;
    QString error;
    ASSERT_TRUE(MakeTestPki(dir.path(), pki, error)) << error.toStdString();
    const QString mailDir = dir.path() + QStringLiteral("/mail");
    QDir().mkpath(mailDir);
    QFile letter(mailDir + QStringLiteral("/1.eml"));
    ASSERT_TRUE(letter.open(QIODevice::WriteOnly));
    // 11000 bytes encode to 4 × 3667 = 14668 base64 characters, the "some 15 KB" sent in one
    // record.
    letter.write(letterBytes({"dpi@authority.test", "delete", "receipt1.xml", QByteArray(11000, 'r').toBase64()}));
    letter.close();
    ServerProcess server;
    const int port = startScripted(server,
                                   {QStringLiteral("--mail-dir"),
                                    mailDir,
                                    QStringLiteral("--tls-cert"),
                                    pki.ServerCert,
                                    QStringLiteral("--tls-key"),
                                    pki.ServerKey,
                                    QStringLiteral("--raw-rate"),
                                    QString::number(Pop3Client::kMinAnswerRate * 3 / 2)},
                                   dir.path());
    ASSERT_GT(port, 0);

    const auto receive = scriptedReceiver(port);
    ASSERT_TRUE(receive);
    receive->SetSecure(SECURE_SSLTLS);
    receive->SetCaFile(pki.CaCert);
    // An 8 s window leaves room for a loaded machine while staying shorter than the letter's
    // transfer time.
    const auto window = std::chrono::milliseconds(8000);
    receive->SetRateWindow(window);
    QElapsedTimer clock;
    clock.start();
    // A receive that would run on is ended here, as a failure.
    receive->SetEventHook([&clock, &receive] {
        // The 90 s limit is above the 60 s used elsewhere, since the paced letter itself takes
        // longer than one window.
        if (clock.elapsed() > 90000) {
            receive->Terminate();
        }
    });
    Seen seen;
    receive->SetOnMessage(recordingHandler(seen, QStringLiteral("delete")));
    EXPECT_TRUE(receive->ReceiveMail(kMask));
    EXPECT_EQ(receive->GetErrorCode(), 0) << receive->GetSessionLog().toStdString();
    // The handler reports the decoded size, 11000, which proves the letter arrived whole.
    EXPECT_EQ(seen.attachments, QStringList{QStringLiteral("receipt1.xml:11000")});
    // The elapsed time shows the transfer really did outlast one window without being cut off.
    EXPECT_GE(clock.elapsed(), window.count());
    // The letter is flagged "delete", so the server removing its file proves the session ended
    // with QUIT accepted.
    EXPECT_FALSE(QFileInfo::exists(letter.fileName()));
}

} // namespace
} // namespace qax
