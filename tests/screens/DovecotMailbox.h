// A dovecot POP3 server on a loopback port of its own with STARTTLS, for the receiving screens: its own
// configuration, users and Maildir homes in a temporary folder, letters delivered straight into a Maildir
// (owned by the mail user the server reads them as), and the count of letters a mailbox still holds.
#pragma once

#include "tests/mail/MailTestServers.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <utility>
#include <vector>

namespace qax::screens {

class DovecotMailbox
{
public:
    // Maildir files belong to the user the server reads mail as.
    static constexpr uid_t kMailUid = 8;
    static constexpr gid_t kMailGid = 8;

    // Starts the server for the given users (all with Password); false with the reason in Error.
    bool Start(const QStringList& Users, const QString& Password, QString& Error)
    {
        m_dir = std::make_unique<QTemporaryDir>();
        if (!m_dir->isValid()) {
            Error = QStringLiteral("no temporary folder");
            return false;
        }
        const QString d = m_dir->path();
        ::chmod(d.toLocal8Bit().constData(), 0755);
        QDir(d).mkpath(QStringLiteral("pki"));
        if (!mailtest::MakeTestPki(d + QStringLiteral("/pki"), m_pki, Error)) {
            return false;
        }
        for (const char* sub : {"run", "state", "mail"}) {
            QDir(d).mkpath(QString::fromLatin1(sub));
        }
        ::chmod((d + QStringLiteral("/mail")).toLocal8Bit().constData(), 0755);
        chownMail(d + QStringLiteral("/mail"));
        QByteArray users;
        for (const QString& user : Users) {
            users += (user + QStringLiteral(":{PLAIN}") + Password + QLatin1Char('\n')).toUtf8();
        }
        write(d + QStringLiteral("/users"), users);
        // The listening socket is made here and handed to the server, which serves on it.
        std::vector<mailtest::LoopbackPort> listeners;
        listeners.emplace_back(mailtest::LoopbackPort::Listening);
        if (!listeners[0].Valid()) {
            Error = QStringLiteral("no loopback port");
            return false;
        }
        m_port = listeners[0].Port();
        const QByteArray conf =
            QStringLiteral("protocols = pop3\nlisten = 127.0.0.1\nbase_dir = %1/run\n"
                           "state_dir = %1/state\nlog_path = %1/dovecot.log\nssl = yes\n"
                           "ssl_cert = <%2\nssl_key = <%3\n"
                           "disable_plaintext_auth = no\nauth_mechanisms = plain login\n"
                           "auth_failure_delay = 0\nfirst_valid_uid = 8\n"
                           "mail_location = maildir:%1/mail/%u\n"
                           "passdb {\n  driver = passwd-file\n"
                           "  args = scheme=PLAIN username_format=%u %1/users\n}\n"
                           "userdb {\n  driver = static\n  args = uid=mail gid=mail home=%1/mail/%u\n}\n"
                           "service pop3-login {\n  inet_listener pop3 {\n    port = %4\n  }\n"
                           "  inet_listener pop3s {\n    port = 0\n  }\n  chroot =\n}\n"
                           "service anvil {\n  chroot =\n}\n")
                .arg(d, m_pki.ServerCert, m_pki.ServerKey)
                .arg(m_port)
                .toUtf8();
        write(d + QStringLiteral("/dovecot.conf"), conf);
        m_server = std::make_unique<mailtest::ServerProcess>();
        if (!m_server->Start(
                {QStringLiteral("dovecot"), QStringLiteral("-F"), QStringLiteral("-c"), d + "/dovecot.conf"},
                d + QStringLiteral("/dovecot.out"),
                std::move(listeners))
            || !m_server->WaitForGreeting(m_port, "+OK ")) {
            Error = mailtest::ReadText(d + QStringLiteral("/dovecot.log"));
            return false;
        }
        return true;
    }

    void Stop()
    {
        m_server.reset();
        m_dir.reset();
    }

    int Port() const { return m_port; }

    QString CaFile() const { return m_pki.CaCert; }

    // The Maildir of the user, made when missing.
    QString Maildir(const QString& User) const
    {
        const QString home = m_dir->path() + QStringLiteral("/mail/") + User;
        if (!QDir(home).exists()) {
            QDir().mkpath(home);
            chownMail(home);
            for (const char* sub : {"cur", "new", "tmp"}) {
                QDir(home).mkpath(QString::fromLatin1(sub));
                chownMail(home + QLatin1Char('/') + QString::fromLatin1(sub));
            }
        }
        return home;
    }

    // Delivers one raw letter; Order fixes the order the server numbers the letters in.
    void Deliver(const QString& User, const QByteArray& Letter, int Order)
    {
        const QString path = Maildir(User) + QStringLiteral("/new/%1.M%2P1.qaxtest").arg(1700000000 + Order).arg(Order);
        write(path, Letter);
        chownMail(path);
    }

    // Letters the mailbox still holds.
    int Count(const QString& User) const
    {
        const QString home = Maildir(User);
        return static_cast<int>(QDir(home + QStringLiteral("/new")).entryList(QDir::Files).size()
                                + QDir(home + QStringLiteral("/cur")).entryList(QDir::Files).size());
    }

    static void chownMail(const QString& Path)
    {
        if (::chown(Path.toLocal8Bit().constData(), kMailUid, kMailGid) != 0) {
            // Without the right owner the server refuses the mailbox; the test sees the letters stay.
        }
    }

private:
    static void write(const QString& Path, const QByteArray& Bytes)
    {
        QFile file(Path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(Bytes);
        }
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<mailtest::ServerProcess> m_server;
    mailtest::TestPki m_pki;
    int m_port = 0;
};

// A letter from Sender with the attachments (name, bytes), base64-encoded.
inline QByteArray LetterWith(const QByteArray& Sender, const QList<QPair<QByteArray, QByteArray>>& Attachments)
{
    QByteArray text = "From: " + Sender + "\r\nTo: buh@loopback.test\r\nSubject: receipt\r\n"
                      + "Date: Wed, 09 Oct 2013 10:11:12 +0300\r\nMIME-Version: 1.0\r\n"
                      + "Content-Type: multipart/mixed; boundary=\"zz\"\r\n\r\n--zz\r\nContent-Type: text/plain\r\n\r\n"
                      + "receipts\r\n";
    for (const auto& a : Attachments) {
        text += "--zz\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
                "Content-Disposition: attachment; filename=\""
                + a.first + "\"\r\n\r\n" + a.second.toBase64() + "\r\n";
    }
    return text + "--zz--\r\n";
}

} // namespace qax::screens
