// A small synchronous SMTP client (RFC 5321) with STARTTLS (RFC 3207) and AUTH PLAIN / LOGIN (RFC 4954).
//
// The client is an explicit state machine: every reply is handed to onReply(), which looks at the current
// state, sends the next command and moves to the next state through setState() alone. Open(), Mail() and
// Quit() each run the machine until it rests in Ready or Closed, or fails.
#pragma once

#include "client/core/mail/MailConnection.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>

namespace qax {

// One reply of an SMTP server: its code and the text of its lines.
struct SmtpReply
{
    int Code = 0;
    QByteArrayList Lines;
};

// What EHLO told about the server.
struct SmtpExtensions
{
    bool StartTls = false;
    bool Auth = false;
    QByteArrayList AuthMechanisms;
};

class SmtpClient
{
public:
    enum class State
    {
        Closed,
        Greeting,
        Ehlo,
        Helo,
        StartTls,
        EhloAfterTls,
        AuthPlain,
        AuthPlainResponse,
        AuthLoginUser,
        AuthLoginPassword,
        AuthLoginDone,
        Ready,
        MailFrom,
        RcptTo,
        Data,
        DataBody,
        Quit,
    };

    using TlsMode = MailTlsMode;

    struct Settings
    {
        QString Host;
        QString Port;
        QString Username;
        QByteArray Password; // UTF-8; wiped by the client's owner
        bool Authenticate = false;
        TlsMode Tls = TlsMode::None;
        int TimeoutSeconds = 30;
        std::chrono::milliseconds RateWindow = MailConnection::kRateWindow;
        QString SignOn = QStringLiteral("default");
        QString CaFile;
    };

    // Most bytes one reply may hold over all its lines (RFC 5321 allows 512 a line; EHLO lists are short).
    // A longer reply ends the session as a protocol error.
    static constexpr qsizetype kMaxReply = 64 * 1024;

    // Every command sent and every reply line received, credentials already masked; never the letter.
    std::function<void(const QString&)> OnDisplay;

    explicit SmtpClient(MailConnection::EventHook hook);
    SmtpClient(const SmtpClient&) = delete;
    SmtpClient& operator=(const SmtpClient&) = delete;
    ~SmtpClient();

    // The password is copied; the copy is wiped when the client goes.
    void Configure(const Settings& settings)
    {
        m_settings = settings;
        m_settings.Password.detach();
    }

    // Connects, reads the greeting, greets with EHLO (HELO when EHLO is refused), starts TLS when asked and
    // authenticates when asked.
    bool Open();
    // MAIL FROM, RCPT TO and DATA with the letter (CR LF lines; dot-stuffed here).
    bool Mail(const QByteArray& from, const QByteArray& to, const QByteArray& letter);
    // QUIT; the connection is closed afterwards whatever the reply.
    bool Quit();
    // Drops the connection at once without a further command (allowed from the event hook).
    void Abort();

    bool Connected() const { return m_connection.IsConnected(); }

    State CurrentState() const { return m_state; }

    // The code of the failure (a reply code, a WinSock code or a code of MailErrors.h) and its text.
    uint16_t ErrorCode() const { return m_errorCode; }

    QString ErrorMessage() const { return m_errorMessage; }

    // "250-text" / "250 text" / "250": false for anything else. More is true for a continuation line.
    static bool ParseReplyLine(const QByteArray& line, int& code, bool& more, QByteArray& text);
    // Keywords of an EHLO reply (all lines but the first, which names the server).
    static SmtpExtensions ParseEhlo(const SmtpReply& reply);
    // Data as it goes after DATA: lines starting with '.' doubled, CR LF at the end, then ".".
    static QByteArray DotStuff(const QByteArray& letter);

private:
    bool run(State rest);
    bool readReply(SmtpReply& reply);
    bool onReply(const SmtpReply& reply);
    void setState(State next);
    bool send(const QByteArray& command, const QString& shown = QString());
    bool replyFailed(const SmtpReply& reply);
    bool failWith(uint16_t code, const QString& message);
    bool startAuth();

    MailConnection m_connection;
    Settings m_settings;
    State m_state = State::Closed;
    SmtpExtensions m_extensions;
    QByteArray m_from;
    QByteArray m_to;
    QByteArray m_letter;
    uint16_t m_errorCode = 0;
    QString m_errorMessage;
};

} // namespace qax
