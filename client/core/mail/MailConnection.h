// One connection to a mail server: plain TCP, TLS from the connect, or TLS started later on request.
//
// Every wait (connect, handshake, read, write) polls the non-blocking socket in short ticks and calls the
// caller's event hook in between, so a window stays alive and a cancel button can call Abort() from the
// hook; the pending call then returns failure at once. Besides the bound on each wait, the connection keeps a
// minimum transfer rate over the time it spends waiting (SessionRate), so a server that dribbles bytes just often
// enough to satisfy every single wait still cannot hold a session open for as long as it likes; a protocol
// client may mark its answers, which are then held together to a higher floor of its own. The server's
// certificate chain and host name are always verified (system store plus an optional extra CA file).
#pragma once

#include "client/core/mail/SessionRate.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace qax {

// How a protocol client secures its connection: not at all, TLS from the connect, or TLS started on request.
enum class MailTlsMode
{
    None,
    Implicit,
    Explicit,
};

class MailConnection
{
public:
    using EventHook = std::function<void()>;

    // Longest line a server may send unless the caller asks for less; a longer one ends the session as a
    // protocol error.
    static constexpr qsizetype kMaxLine = 1024 * 1024;

    explicit MailConnection(EventHook hook);
    MailConnection(const MailConnection&) = delete;
    MailConnection& operator=(const MailConnection&) = delete;
    ~MailConnection();

    // The slowest transfer a session may keep up: once kRateWindow of waiting for the server has gone by, a
    // session that brought fewer than kMinRate bytes a second of all its waiting, less a grace of half a window
    // (30 s), ends as a time-out. Bytes and waiting add up from the connect on; no command starts them over.
    static constexpr qsizetype kMinRate = 16;
    static constexpr std::chrono::milliseconds kRateWindow{60000};

    // Seconds one wait may last; 0 waits without limit (Abort still works).
    void SetTimeout(int seconds) { m_timeoutSeconds = seconds; }

    // The waiting after which the minimum rates are judged, twice the grace they allow; zero or less turns the
    // check off. Takes effect at the next Connect.
    void SetRateWindow(std::chrono::milliseconds window) { m_rateWindow = window; }

    // The floor the answers marked by BeginAnswer and EndAnswer are held to, all of a session's together; zero (the
    // default): no floor beyond kMinRate. Takes effect at the next Connect.
    void SetAnswerFloor(qsizetype bytesPerSecond) { m_answerFloor = bytesPerSecond; }

    // What is sent, received and waited for from here to EndAnswer is one answer (SessionRate).
    void BeginAnswer() { m_rate.BeginAnswer(); }

    void EndAnswer() { m_rate.EndAnswer(); }

    // PEM file of further trusted CA certificates; empty: the system store only.
    void SetCaFile(const QString& path) { m_caFile = path; }

    bool Connect(const QString& host, const QString& port, bool tlsFromConnect);
    bool StartTls();
    bool WriteAll(const QByteArray& data);
    // One command line: CR LF is added, and the copy that carried it (credentials too) is wiped.
    bool WriteLine(const QByteArray& text);
    // One line without its CR LF; a line longer than maxLine bytes fails as a protocol error (LineTooLong).
    bool ReadLine(QByteArray& line, qsizetype maxLine = kMaxLine);

    // Closes the connection at once; allowed from inside the event hook. Nothing more is sent.
    void Abort();
    // Orderly close after the session's last command.
    void Close();

    bool IsConnected() const { return m_fd >= 0 && !m_aborted && !m_eof; }

    bool IsAborted() const { return m_aborted; }

    bool IsTls() const { return m_ssl != nullptr; }

    // Last failure: a WinSock-numbered code (socket, time-out, disconnect, abort) or a code of MailErrors.h.
    uint16_t ErrorCode() const { return m_errorCode; }

    QString ErrorMessage() const { return m_errorMessage; }

    // The last ReadLine failed because the line ran past its bound.
    bool LineTooLong() const { return m_lineTooLong; }

private:
    using Clock = std::chrono::steady_clock;

    bool fail(uint16_t code, const QString& message);
    bool failSocket(int winsockCode);
    bool waitFor(short events, Clock::time_point deadline);
    Clock::time_point deadline() const;
    void pump();
    bool handshake(const QString& host);
    bool fill();
    void release();

    void transferred(qsizetype bytes) { m_rate.Count(bytes); }

    void countTlsBytes();

    EventHook m_hook;
    int m_timeoutSeconds = 30;
    std::chrono::milliseconds m_rateWindow = kRateWindow;
    qsizetype m_answerFloor = 0;
    SessionRate m_rate;
    QString m_caFile;
    int m_fd = -1;
    SSL_CTX* m_ctx = nullptr;
    SSL* m_ssl = nullptr;
    uint64_t m_tlsBytesCounted = 0;
    QString m_host;
    QByteArray m_in;
    bool m_aborted = false;
    bool m_eof = false;
    bool m_lineTooLong = false;
    uint16_t m_errorCode = 0;
    QString m_errorMessage;
};

} // namespace qax
