// A small synchronous POP3 client (RFC 1939) with STLS (RFC 2595) and USER / PASS login.
//
// An explicit state machine like the SMTP client: each status line goes to onStatus(), which checks it
// against the current state and moves on through setState() alone. TOP and RETR deliver the message's
// lines (dot-unstuffed) through the message events. UIDL (optional in RFC 1939) hands back the letters' unique
// ids; a server that answers it with -ERR has none.
#pragma once

#include "client/core/mail/MailConnection.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QMap>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>

namespace qax {

class Pop3Client
{
public:
    enum class State
    {
        Closed,
        Greeting,
        Stls,
        User,
        Pass,
        Ready,
        Stat,
        Uidl,
        Top,
        Retr,
        Dele,
        Quit,
    };

    using TlsMode = MailTlsMode;

    struct Settings
    {
        QString Host;
        QString Port;
        QByteArray Username; // narrow text as sent
        QByteArray Password; // narrow text as sent; wiped by the client's owner
        TlsMode Tls = TlsMode::None;
        int TimeoutSeconds = 30;
        std::chrono::milliseconds RateWindow = MailConnection::kRateWindow;
        QString CaFile;
    };

    // Longest status line (RFC 2449 allows 512 bytes) and longest message line a server may send; a longer
    // one ends the session as a protocol error.
    static constexpr qsizetype kMaxStatusLine = 64 * 1024;
    static constexpr qsizetype kMaxMessageLine = MailConnection::kMaxLine;

    // A message larger than this is refused rather than held in memory.
    static constexpr qsizetype kMaxMessage = 512LL * 1024 * 1024;
    // A UIDL listing larger than this (some 200,000 letters of the longest ids) is refused the same way.
    static constexpr qsizetype kMaxUidlListing = 16LL * 1024 * 1024;

    // Every command sent and every status line received, credentials masked; never the message lines.
    std::function<void(const QString&)> OnDisplay;
    std::function<void()> OnHeaderEnd;
    std::function<void()> OnMessageBegin;
    std::function<void(const QByteArray&)> OnMessageLine;
    std::function<void()> OnMessageEnd;

    explicit Pop3Client(MailConnection::EventHook hook);
    Pop3Client(const Pop3Client&) = delete;
    Pop3Client& operator=(const Pop3Client&) = delete;
    ~Pop3Client();

    // The password is copied; the copy is wiped when the client goes.
    void Configure(const Settings& settings)
    {
        m_settings = settings;
        m_settings.Password.detach();
    }

    // Connects, reads the greeting, starts TLS when asked, logs in with USER and PASS.
    bool Open();
    bool Stat(int& count);
    // The unique id of every letter by number. An id the listing gives to more than one letter is left out
    // (it would not tell them apart). A -ERR answer (no ids offered) fails with the POP3 error code and
    // leaves the session usable.
    bool Uidl(QMap<int, QByteArray>& ids);
    bool Top(int number, int lines);
    bool Retr(int number);
    bool Dele(int number);
    bool Quit();
    void Abort();

    bool Connected() const { return m_connection.IsConnected(); }

    State CurrentState() const { return m_state; }

    // The From header of the message being received, folding removed, as it came.
    QByteArray HeaderFrom() const { return m_headerFrom; }

    uint16_t ErrorCode() const { return m_errorCode; }

    QString ErrorMessage() const { return m_errorMessage; }

    // "+OK text" / "-ERR text": false for anything else.
    static bool ParseStatus(const QByteArray& line, bool& ok, QByteArray& text);
    // The message count and mailbox size of a STAT answer's text ("2 320").
    static bool ParseStat(const QByteArray& text, int& count, qint64& size);

    // One line of a UIDL listing: "<number> <id>", the id 1 to 70 printable characters.
    static bool ParseUidlLine(const QByteArray& line, int& number, QByteArray& id);
    // What a server may give as a letter's id (RFC 1939, section 7): 1 to 70 characters from 0x21 to 0x7E.
    static bool IsUniqueId(const QByteArray& id);

    // Feeds one line of a multi-line answer; false once the terminating "." arrived. Fills `content`
    // with the dot-unstuffed line.
    static bool UnstuffLine(const QByteArray& line, QByteArray& content);

private:
    bool command(State next, const QByteArray& text, const QString& shown = QString());
    bool readStatus();
    bool onStatus(bool ok, const QByteArray& line);
    bool readAnswerLine(
        qsizetype maxLine, qsizetype maxTotal, const QString& what, qsizetype& total, QByteArray& content, bool& more);
    bool readMessage();
    bool readUidlListing();
    void setState(State next);
    bool failWith(uint16_t code, const QString& message);

    MailConnection m_connection;
    Settings m_settings;
    State m_state = State::Closed;
    QByteArray m_statText;
    QMap<int, QByteArray> m_uids;
    QByteArray m_headerFrom;
    uint16_t m_errorCode = 0;
    QString m_errorMessage;
};

} // namespace qax
