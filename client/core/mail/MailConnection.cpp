/*
 * Gives mail clients a socket that behaves like a blocking one but is built on a non-blocking
 * POSIX socket and OpenSSL. Every wait goes through waitFor, which polls in short ticks, runs the
 * event hook on each tick and checks the abort flag, the operation's deadline and the minimum-rate
 * tracker m_rate. Connect resolves the host, tries each address and can handshake at once;
 * StartTls upgrades a plain connection. WriteAll sends bytes, while ReadLine takes lines from
 * m_in, which fill tops up. Each failure stores a code and message through fail or failSocket and
 * returns false.
 */
#include "client/core/mail/MailConnection.h"

#include "client/core/mail/MailErrors.h"
#include "client/core/mail/MailTools.h"
#include "client/core/mail/SecureBytes.h"

#include "platform/SocketError.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

namespace qax {

namespace {

// No poll sleeps longer than kTick, so the hook and the abort flag are looked at about every 25
// ms; kPumpInterval paces the hook during writes that never wait.
constexpr std::chrono::milliseconds kTick{25};
constexpr std::chrono::milliseconds kPumpInterval{25};

// OpenSSL writes to the socket with write(), which raises SIGPIPE when the server has gone. The signal is
// held back while OpenSSL runs and a pending one is swallowed, so the failure comes back as an error.
class SigPipeBlock
{
public:
    SigPipeBlock()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        // Blocks SIGPIPE for this thread only and keeps the old mask to restore.
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old);
        sigset_t pending;
        sigpending(&pending);
        // Remembers whether a SIGPIPE was pending already, so the destructor consumes only one
        // that arose inside the block.
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
    }

    SigPipeBlock(const SigPipeBlock&) = delete;
    SigPipeBlock& operator=(const SigPipeBlock&) = delete;

    ~SigPipeBlock()
    {
        if (!m_wasPending) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                const timespec zero{0, 0};
                // With a zero timeout this takes the pending SIGPIPE without waiting, so it is not
                // delivered when the old mask returns.
                sigtimedwait(&m_pipe, nullptr, &zero);
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }

private:
    sigset_t m_pipe{};
    sigset_t m_old{};
    bool m_wasPending = false;
};

// Decides whether the certificate is checked against an IP address or a host name.
bool isIpAddress(const QByteArray& host)
{
    in6_addr v6{};
    in_addr v4{};
    return inet_pton(AF_INET, host.constData(), &v4) == 1 || inet_pton(AF_INET6, host.constData(), &v6) == 1;
}

QString openSslErrorText()
{
    QString text;
    unsigned long code = 0;
    // Drains the whole OpenSSL error queue, joining the entries with "; "; the text is empty when
    // the queue held none.
    while ((code = ERR_get_error()) != 0) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.isEmpty()) {
            text += QStringLiteral("; ");
        }
        text += QString::fromLatin1(buffer);
    }
    return text;
}

} // namespace

MailConnection::MailConnection(EventHook hook)
    : m_hook(std::move(hook))
{}

MailConnection::~MailConnection()
{
    release();
}

void MailConnection::release()
{
    // The SSL object is freed before its context. Each handle is set back to its empty value, so
    // release can run again, as Connect and the destructor do.
    if (m_ssl != nullptr) {
        SSL_free(m_ssl);
        m_ssl = nullptr;
    }
    if (m_ctx != nullptr) {
        SSL_CTX_free(m_ctx);
        m_ctx = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_in.clear();
}

bool MailConnection::fail(uint16_t code, const QString& message)
{
    m_errorCode = code;
    m_errorMessage = message;
    return false;
}

bool MailConnection::failSocket(int winsockCode)
{
    // A zero code becomes WSABASEERR, so a failure is never recorded as code 0.
    const auto code = static_cast<uint16_t>(winsockCode != 0 ? winsockCode : platform::WSABASEERR);
    return fail(code, QStringLiteral("%1 (#%2)").arg(SocketErrorDesc(code)).arg(code));
}

void MailConnection::pump()
{
    if (m_hook) {
        m_hook();
    }
}

MailConnection::Clock::time_point MailConnection::deadline() const
{
    // A time-out of zero or less means waits never expire on their own.
    if (m_timeoutSeconds <= 0) {
        return Clock::time_point::max();
    }
    return Clock::now() + std::chrono::seconds(m_timeoutSeconds);
}

// Under TLS the rate counts the bytes taken off the socket, a record's part as it comes: a peer that keeps a
// steady pace in records of up to 16 KiB would otherwise look idle until each is whole.
void MailConnection::countTlsBytes()
{
    const uint64_t read = BIO_number_read(SSL_get_rbio(m_ssl));
    // BIO_number_read is a running total, so only the growth since the last call is passed on.
    // handshake resets the mark for each new SSL object.
    transferred(static_cast<qsizetype>(read - m_tlsBytesCounted));
    m_tlsBytesCounted = read;
}

// Waits until the socket is ready for `events`, calling the hook every tick. False on abort, time-out (of
// this wait, or of the session's minimum rates) or a broken socket, with the error recorded.
bool MailConnection::waitFor(short events, Clock::time_point until)
{
    auto mark = Clock::now();
    for (;;) {
        pump();
        if (m_aborted) {
            return failSocket(platform::WSAECONNABORTED);
        }
        const auto now = Clock::now();
        // The rate tracker is told how long this tick waited; a false answer from it is reported
        // the same way as the deadline passing.
        if (now >= until || !m_rate.Waited(now - mark)) {
            return failSocket(platform::WSAETIMEDOUT);
        }
        mark = now;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
        // The poll sleeps for the time left or one tick, whichever is smaller, and at least 1 ms.
        // For example, 7 ms left gives 7, 3 s left gives 25, and 0.4 ms left gives 1 instead of 0.
        const int wait = static_cast<int>(std::min(left, std::chrono::milliseconds(kTick)).count());
        pollfd pfd{m_fd, events, 0};
        const int ready = ::poll(&pfd, 1, std::max(wait, 1));
        if (ready < 0) {
            // A signal interrupting poll is not a failure; the loop simply runs again.
            if (errno == EINTR) {
                continue;
            }
            return failSocket(platform::lastSocketError());
        }
        // Error or hang-up conditions also end the wait, and the next socket call then reports
        // them.
        if (ready > 0) {
            return true;
        }
    }
}

bool MailConnection::Connect(const QString& host, const QString& port, bool tlsFromConnect)
{
    // Clears everything left from an earlier connection, including an abort and an end of stream,
    // and starts the rate tracker afresh.
    release();
    m_aborted = false;
    m_eof = false;
    m_errorCode = 0;
    m_errorMessage.clear();
    m_host = host;
    m_rate.Start(kMinRate, m_answerFloor, m_rateWindow);

    const QByteArray hostBytes = host.toUtf8();
    const QByteArray portBytes = port.toUtf8();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    // getaddrinfo blocks without the hook, so the hook runs once first and an abort already
    // requested stops here.
    pump();
    if (m_aborted) {
        return failSocket(platform::WSAECONNABORTED);
    }
    const int resolved = ::getaddrinfo(hostBytes.constData(), portBytes.constData(), &hints, &found);
    if (resolved != 0) {
        // errno is passed along because some getaddrinfo failures put their cause there.
        return failSocket(platform::socketErrorFromAddrInfo(resolved, errno));
    }

    // Starts as "refused" so an address list that yields no socket still reports an error.
    int lastError = platform::WSAECONNREFUSED;
    // One deadline covers all the addresses tried.
    const auto until = deadline();
    for (addrinfo* address = found; address != nullptr; address = address->ai_next) {
        const int fd =
            ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol);
        if (fd < 0) {
            lastError = platform::lastSocketError();
            continue;
        }
        m_fd = fd;
        // An immediate success ends the search at this address.
        if (::connect(fd, address->ai_addr, address->ai_addrlen) == 0) {
            break;
        }
        if (errno != EINPROGRESS) {
            lastError = platform::lastSocketError();
            ::close(fd);
            m_fd = -1;
            continue;
        }
        // An abort or time-out during this wait ends the whole Connect, not just this address.
        if (!waitFor(POLLOUT, until)) {
            ::freeaddrinfo(found);
            release();
            return false;
        }
        int soError = 0;
        socklen_t length = sizeof soError;
        // SO_ERROR tells whether the non-blocking connect succeeded; otherwise the socket is
        // closed and the next address is tried.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length) == 0 && soError == 0) {
            break;
        }
        lastError = platform::socketErrorFromErrno(soError != 0 ? soError : errno);
        ::close(fd);
        m_fd = -1;
    }
    ::freeaddrinfo(found);
    if (m_fd < 0) {
        return failSocket(lastError);
    }
    const int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // For implicit TLS the handshake follows straight away with the name given here.
    if (tlsFromConnect) {
        return handshake(host);
    }
    return true;
}

bool MailConnection::StartTls()
{
    if (!IsConnected()) {
        return failSocket(m_aborted ? platform::WSAECONNABORTED : platform::WSAENOTCONN);
    }
    if (m_ssl != nullptr) {
        return fail(mailerr::kProtocol, QStringLiteral("TLS is already active."));
    }
    // Bytes the server sent before the handshake would be plaintext injected into the secure session.
    if (!m_in.isEmpty()) {
        return fail(mailerr::kProtocol, QStringLiteral("Unexpected data from the server before the TLS handshake."));
    }
    // Uses the host given to Connect, so the certificate is checked against the name that was
    // dialled.
    return handshake(m_host);
}

bool MailConnection::handshake(const QString& host)
{
    // Clears the error queue so openSslErrorText reports only this handshake's errors.
    ERR_clear_error();
    m_ctx = SSL_CTX_new(TLS_client_method());
    if (m_ctx == nullptr) {
        return fail(mailerr::kTls, QStringLiteral("TLS: %1").arg(openSslErrorText()));
    }
    // The peer must present a certificate that chains to the system's CA store or to the extra
    // file loaded next.
    SSL_CTX_set_verify(m_ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_default_verify_paths(m_ctx);
    if (!m_caFile.isEmpty()) {
        const QByteArray caFile = m_caFile.toLocal8Bit();
        if (SSL_CTX_load_verify_locations(m_ctx, caFile.constData(), nullptr) != 1) {
            return fail(
                mailerr::kTls,
                QStringLiteral("TLS: the CA certificate file %1 cannot be read: %2").arg(m_caFile, openSslErrorText()));
        }
    }
    m_ssl = SSL_new(m_ctx);
    // The new SSL object's read BIO counts from zero, so the TLS byte mark starts there too.
    m_tlsBytesCounted = 0;
    if (m_ssl == nullptr || SSL_set_fd(m_ssl, m_fd) != 1) {
        return fail(mailerr::kTls, QStringLiteral("TLS: %1").arg(openSslErrorText()));
    }
    const QByteArray name = host.toUtf8();
    // An IP literal is matched against the certificate's IP entries. A name is sent as SNI and set
    // as the host the certificate must name.
    if (isIpAddress(name)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl), name.constData());
    } else {
        SSL_ctrl(m_ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(name.constData()));
        SSL_set1_host(m_ssl, name.constData());
    }

    const auto until = deadline();
    for (;;) {
        int result = 0;
        int error = 0;
        {
            // SIGPIPE is held back only while OpenSSL itself runs.
            SigPipeBlock block;
            ERR_clear_error();
            result = SSL_connect(m_ssl);
            error = result == 1 ? SSL_ERROR_NONE : SSL_get_error(m_ssl, result);
        }
        // Bytes are counted after every step, also the ones that wait, so a slow but steady
        // handshake keeps the rate alive.
        countTlsBytes();
        if (result == 1) {
            return true;
        }
        // OpenSSL says which direction it needs; the loop waits for it and retries the same call.
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            if (!waitFor(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, until)) {
                return false;
            }
            continue;
        }
        // A rejected certificate is reported in its own terms before any generic TLS error.
        const long verify = SSL_get_verify_result(m_ssl);
        if (verify != X509_V_OK) {
            return fail(mailerr::kTls,
                        QStringLiteral("TLS: the server's certificate is not accepted for %1: %2")
                            .arg(host, QString::fromLatin1(X509_verify_cert_error_string(verify))));
        }
        const QString details = openSslErrorText();
        // A syscall error with no OpenSSL detail is a socket failure; when errno is 0 as well, the
        // peer simply closed.
        if (error == SSL_ERROR_SYSCALL && details.isEmpty()) {
            return failSocket(errno != 0 ? platform::lastSocketError() : platform::WSAEDISCON);
        }
        return fail(mailerr::kTls,
                    QStringLiteral("TLS handshake with %1 failed: %2")
                        .arg(host, details.isEmpty() ? QStringLiteral("connection closed") : details));
    }
}

bool MailConnection::WriteLine(const QByteArray& text)
{
    QByteArray line = text + "\r\n";
    const bool written = WriteAll(line);
    // The copy with CR LF may hold credentials, so it is wiped once sent.
    WipeBytes(line);
    return written;
}

bool MailConnection::WriteAll(const QByteArray& data)
{
    if (!IsConnected()) {
        return failSocket(m_aborted ? platform::WSAECONNABORTED : platform::WSAENOTCONN);
    }
    qsizetype offset = 0;
    // The deadline restarts after every write that made progress, so the time-out limits idle
    // time, not the length of an upload.
    auto until = deadline();
    auto lastPump = Clock::now();
    while (offset < data.size()) {
        // Long uploads keep the window alive even when the socket never makes us wait.
        if (Clock::now() - lastPump >= kPumpInterval) {
            pump();
            lastPump = Clock::now();
        }
        if (m_aborted) {
            return failSocket(platform::WSAECONNABORTED);
        }
        const char* chunk = data.constData() + offset;
        const size_t length = static_cast<size_t>(data.size() - offset);
        if (m_ssl != nullptr) {
            size_t written = 0;
            int result = 0;
            int error = 0;
            {
                SigPipeBlock block;
                ERR_clear_error();
                result = SSL_write_ex(m_ssl, chunk, length, &written);
                error = result == 1 ? SSL_ERROR_NONE : SSL_get_error(m_ssl, result);
            }
            if (result == 1) {
                offset += static_cast<qsizetype>(written);
                transferred(static_cast<qsizetype>(written));
                until = deadline();
                continue;
            }
            // A TLS write can also need to read first, so both directions are handled.
            if (error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ) {
                if (!waitFor(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, until)) {
                    return false;
                }
                continue;
            }
            if (error == SSL_ERROR_SYSCALL) {
                // A syscall error with errno 0 is taken as the peer resetting the connection.
                return failSocket(errno != 0 ? platform::lastSocketError() : platform::WSAECONNRESET);
            }
            return fail(mailerr::kTls, QStringLiteral("TLS: %1").arg(openSslErrorText()));
        }
        // MSG_NOSIGNAL keeps plain sends from raising SIGPIPE, so they need no SigPipeBlock.
        const ssize_t sent = ::send(m_fd, chunk, length, MSG_NOSIGNAL);
        if (sent >= 0) {
            offset += sent;
            transferred(sent);
            until = deadline();
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!waitFor(POLLOUT, until)) {
                return false;
            }
            continue;
        }
        return failSocket(platform::lastSocketError());
    }
    return true;
}

// Reads what the socket has into m_in, waiting when it has nothing. False on failure or end of stream.
bool MailConnection::fill()
{
    const auto until = deadline();
    // 16 KiB matches the largest TLS record payload.
    char buffer[16384];
    for (;;) {
        if (m_aborted) {
            return failSocket(platform::WSAECONNABORTED);
        }
        if (m_ssl != nullptr) {
            size_t got = 0;
            int result = 0;
            int error = 0;
            {
                SigPipeBlock block;
                ERR_clear_error();
                result = SSL_read_ex(m_ssl, buffer, sizeof buffer, &got);
                error = result == 1 ? SSL_ERROR_NONE : SSL_get_error(m_ssl, result);
            }
            countTlsBytes();
            if (result == 1) {
                // Returns after one successful read; ReadLine calls again until a whole line is
                // there.
                m_in.append(buffer, static_cast<qsizetype>(got));
                return true;
            }
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
                if (!waitFor(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, until)) {
                    return false;
                }
                continue;
            }
            // A clean TLS close, or an end of stream without an errno, marks the stream as ended,
            // so later reads fail at once.
            if (error == SSL_ERROR_ZERO_RETURN || (error == SSL_ERROR_SYSCALL && errno == 0)) {
                m_eof = true;
                return failSocket(platform::WSAEDISCON);
            }
            if (error == SSL_ERROR_SYSCALL) {
                return failSocket(platform::lastSocketError());
            }
            // Other TLS errors also mark the end, since the session cannot go on.
            m_eof = true;
            return fail(mailerr::kTls, QStringLiteral("TLS: %1").arg(openSslErrorText()));
        }
        const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (got > 0) {
            m_in.append(buffer, static_cast<qsizetype>(got));
            transferred(static_cast<qsizetype>(got));
            return true;
        }
        if (got == 0) {
            // recv returning 0 means the peer closed its side.
            m_eof = true;
            return failSocket(platform::WSAEDISCON);
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!waitFor(POLLIN, until)) {
                return false;
            }
            continue;
        }
        return failSocket(platform::lastSocketError());
    }
}

bool MailConnection::ReadLine(QByteArray& line, qsizetype maxLine)
{
    // m_lineTooLong lets callers tell an over-long line apart from other failures.
    const auto tooLong = [this, maxLine]() {
        m_lineTooLong = true;
        return fail(mailerr::kProtocol, QStringLiteral("The server sent a line longer than %1 bytes.").arg(maxLine));
    };
    line.clear();
    m_lineTooLong = false;
    if (m_fd < 0 || m_aborted) {
        return failSocket(m_aborted ? platform::WSAECONNABORTED : platform::WSAENOTCONN);
    }
    // The search resumes where the last one stopped, so each buffered byte is scanned only once.
    qsizetype scanned = 0;
    bool pumped = false;
    for (;;) {
        const qsizetype newline = m_in.indexOf('\n', scanned);
        if (newline >= 0) {
            qsizetype end = newline;
            // A CR before the LF is dropped; a bare LF also ends a line.
            if (end > 0 && m_in.at(end - 1) == '\r') {
                --end;
            }
            // The limit excludes the line end. For example, with maxLine 512 a 512-byte line plus
            // CR LF is accepted and a 513-byte one is refused.
            if (end > maxLine) {
                return tooLong();
            }
            line = m_in.left(end);
            m_in.remove(0, newline + 1);
            return true;
        }
        scanned = m_in.size();
        // Without an LF, more than maxLine + 1 bytes can no longer form a valid line (the + 1
        // leaves room for a CR). With maxLine 512, 513 buffered bytes keep reading and 514 fail.
        if (m_in.size() > maxLine + 1) {
            return tooLong();
        }
        // Every reply the caller waits for passes through the hook at least once.
        if (!pumped) {
            pump();
            pumped = true;
        }
        // After the end of stream, lines already in m_in are still returned; only when no whole
        // line is left does this fail.
        if (m_eof) {
            return failSocket(platform::WSAEDISCON);
        }
        if (!fill()) {
            return false;
        }
    }
}

void MailConnection::Abort()
{
    // Shutting the socket down makes a pending poll on it return; the descriptor stays open until
    // Close or release.
    m_aborted = true;
    if (m_fd >= 0) {
        ::shutdown(m_fd, SHUT_RDWR);
    }
}

void MailConnection::Close()
{
    // close_notify is sent only while the connection still works, not after an abort or the end of
    // the stream.
    if (m_ssl != nullptr && !m_aborted && !m_eof) {
        SigPipeBlock block;
        SSL_shutdown(m_ssl);
        ERR_clear_error();
    }
    if (m_fd >= 0) {
        ::shutdown(m_fd, SHUT_RDWR);
    }
    release();
}

} // namespace qax
