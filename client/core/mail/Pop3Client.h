// A small synchronous POP3 client (RFC 1939) with STLS (RFC 2595) and USER / PASS login.
//
// An explicit state machine like the SMTP client: each status line goes to onStatus(), which checks it
// against the current state and moves on through setState() alone. TOP and RETR deliver the message's
// lines (dot-unstuffed) through the message events. LIST hands back the letters' sizes, UIDL (optional in
// RFC 1939) their unique ids; a server that answers either with -ERR has none to give. A multi-line answer that
// is abandoned half-way (too large, a line too long, too slow) leaves the rest of it on the way: the client then
// drops the connection, since no later reply could be told from it.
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
        List,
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

    // The most of a letter read, as sent, whatever size the server announces for it or when it announces none: a
    // receipt letter is tens of KB, so this leaves a margin of a thousand times, and a letter that does not end,
    // or one under a size no receipt letter has, holds no more than this in memory. A letter past it is cut
    // (PastBound), as one that cannot be read whole.
    static constexpr qsizetype kMaxMessage = 32LL * 1024 * 1024;
    // A LIST or UIDL listing larger than this (some 200,000 letters of the longest ids), or of more lines than
    // kMaxListingEntries, is refused the same way. The entry bound keeps a listing of short lines from costing
    // far more memory than its bytes.
    static constexpr qsizetype kMaxListing = 16LL * 1024 * 1024;
    static constexpr qsizetype kMaxListingEntries = 100000;
    // The slowest honest link. The answers to LIST, UIDL, TOP, RETR and DELE, each from its command to its end,
    // are held to it together over the session (SessionRate): once their waiting adds up to a rate window (a
    // minute), they must have brought this many bytes a second of it, less a grace of half a window (30 s) and
    // the first second of each answer, or the session ends as a time-out. A link that averages the floor in
    // bursts up to 30 s apart is never cut; a peer far below it is cut after a minute of waiting, however it
    // spreads its bytes over its answers.
    static constexpr qsizetype kMinAnswerRate = 1024;

    // Sizes announced by LIST are not always exact (some servers estimate them, count bare line ends, or add
    // header lines on the way out), so a message may run past its announced size by half of it and
    // kSizeSlack bytes before it is cut.
    static constexpr qint64 kSizeSlack = 16 * 1024;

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
    // The number of letters and the size of the whole mailbox.
    bool Stat(int& count, qint64& size);
    // The size of every letter by number, as the server announces it. A number the listing gives twice is left
    // out. A -ERR answer fails with the POP3 error code and leaves the session usable; any other failure ends
    // the session (Connected() is false afterwards).
    bool List(QMap<int, qint64>& sizes);
    // The unique id of every letter by number. An id the listing gives to more than one letter is left out
    // (it would not tell them apart). Fails as List does.
    bool Uidl(QMap<int, QByteArray>& ids);
    // TOP and RETR of a letter whose size the server announced (0: none): an answer that runs past
    // AnswerLimit(announced), or has a line longer than kMaxMessageLine, is cut and ends the session with a
    // protocol error (PastBound).
    bool Top(int number, int lines, qint64 announced = 0);
    bool Retr(int number, qint64 announced = 0);
    bool Dele(int number);
    bool Quit();
    void Abort();

    bool Connected() const { return m_connection.IsConnected(); }

    State CurrentState() const { return m_state; }

    // The From header of the message being received, folding removed, as it came.
    QByteArray HeaderFrom() const { return m_headerFrom; }

    // The SHA-256 of the header block (up to the blank line) of the message last received by TOP or RETR,
    // one for both however the server keeps line ends; empty when the answer ended before the header block did.
    // It leaves out the fields a server adds to a letter once it was read (IsServerMark), so that a letter keeps
    // its digest when the server marks it; FullHeaderDigest takes every line, as the digest did before, and
    // MarkedSize is what those fields add to the message, counted as sent (CR LF line ends).
    QByteArray HeaderDigest() const { return m_headerDigest; }

    QByteArray FullHeaderDigest() const { return m_fullHeaderDigest; }

    qint64 MarkedSize() const { return m_markedSize; }

    uint16_t ErrorCode() const { return m_errorCode; }

    // The last command's multi-line answer ran past one of its bounds (its size, for TOP and RETR AnswerLimit of
    // the size announced, or its longest line) and was cut: for TOP and RETR, the letter cannot be read whole.
    bool PastBound() const { return m_pastBound; }

    QString ErrorMessage() const { return m_errorMessage; }

    // "+OK text" / "-ERR text": false for anything else.
    static bool ParseStatus(const QByteArray& line, bool& ok, QByteArray& text);
    // The message count and mailbox size of a STAT answer's text ("2 320").
    static bool ParseStat(const QByteArray& text, int& count, qint64& size);

    // One line of a UIDL listing: "<number> <id>", the id 1 to 70 printable characters.
    static bool ParseUidlLine(const QByteArray& line, int& number, QByteArray& id);
    // One line of a LIST listing (a scan listing, RFC 1939 section 5): "<number> <size>", anything after a
    // further blank ignored.
    static bool ParseListLine(const QByteArray& line, int& number, qint64& size);
    // The most a TOP or RETR answer may hold, counted as the message with bare line ends, when the server
    // announced `announced` bytes; kMaxMessage when it announced nothing.
    static qint64 AnswerLimit(qint64 announced);
    // What a server may give as a letter's id (RFC 1939, section 7): 1 to 70 characters from 0x21 to 0x7E.
    static bool IsUniqueId(const QByteArray& id);
    // Whether a header line (not a continuation) starts one of the fields that servers keeping mail in mbox files
    // add to a letter, or rewrite, once a client has seen it: Status, X-Status, X-Keywords, X-UID, X-IMAP,
    // X-IMAPbase, Content-Length and X-UIDL.
    static bool IsServerMark(const QByteArray& line);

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
    bool readListing(const QString& what, const std::function<void(const QByteArray&)>& take);
    bool readSizeListing();
    bool readUidlListing();
    void setState(State next);
    bool failWith(uint16_t code, const QString& message);
    bool abandonAnswer();
    // Sends a listing command (LIST, UIDL) and hands what its answer filled into `read` over to `out`.
    template <class T> bool takeListing(State state, const QByteArray& verb, QMap<int, T>& read, QMap<int, T>& out);

    MailConnection m_connection;
    Settings m_settings;
    State m_state = State::Closed;
    QByteArray m_statText;
    QMap<int, qint64> m_sizes;
    QMap<int, QByteArray> m_uids;
    qint64 m_announced = 0;
    QByteArray m_headerFrom;
    QByteArray m_headerDigest;
    QByteArray m_fullHeaderDigest;
    qint64 m_markedSize = 0;
    uint16_t m_errorCode = 0;
    QString m_errorMessage;
    bool m_pastBound = false;
};

} // namespace qax
