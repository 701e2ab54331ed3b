/*
 * Support for the network mail tests: it builds a throwaway PKI with the openssl command line and
 * runs server programs as child processes. Start forks and execs the program, sends its output to
 * a log, and can hand it listening sockets through LISTEN_FDS and LISTEN_PID. StartScripted and
 * WaitForGreeting then poll until the child is ready or has exited, reaping it in that case. Stop,
 * which the destructor also runs, ends the child with SIGTERM and then SIGKILL. m_pid is the one
 * shared state: -1 means no child is held, and every path that reaps the child sets it back to -1.
 */
#include "MailTestServers.h"

#include <QFile>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace qax::mailtest {

namespace {

// The shell discards all output, so only the exit status tells success, and the error names the
// command but carries none of openssl's messages. Any nonzero status from std::system counts as
// failure.
bool run(const QString& command, QString& error)
{
    const QByteArray line = (command + QStringLiteral(" >/dev/null 2>&1")).toLocal8Bit();
    const int status = std::system(line.constData());
    if (status != 0) {
        error = QStringLiteral("failed: ") + command;
        return false;
    }
    return true;
}

// A short write counts as failure, just as a failed open does.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    return file.write(content) == content.size();
}

} // namespace

bool MakeTestPki(const QString& dir, TestPki& pki, QString& error)
{
    // Every path in pki is filled before any file exists, so after a failure pki may name files
    // that were never made.
    pki.Dir = dir;
    pki.CaCert = dir + QStringLiteral("/ca.crt");
    pki.ServerCert = dir + QStringLiteral("/srv.crt");
    pki.ServerKey = dir + QStringLiteral("/srv.key");
    pki.OtherCaCert = dir + QStringLiteral("/other-ca.crt");
    pki.WrongNameCert = dir + QStringLiteral("/wrong.crt");
    pki.WrongNameKey = dir + QStringLiteral("/wrong.key");
    const QString ext = dir + QStringLiteral("/srv.ext");
    const QString wrongExt = dir + QStringLiteral("/wrong.ext");
    // This extension carries only a SAN for other.test. A client checking for localhost must
    // therefore reject the certificate, even though the test CA signed it.
    if (!writeFile(wrongExt, "basicConstraints=CA:FALSE\nsubjectAltName=DNS:other.test\n")) {
        error = QStringLiteral("cannot write ") + wrongExt;
        return false;
    }
    if (!writeFile(ext,
                   "basicConstraints=CA:FALSE\n"
                   "keyUsage=critical,digitalSignature,keyEncipherment\n"
                   "extendedKeyUsage=serverAuth\n"
                   "subjectAltName=DNS:localhost,IP:127.0.0.1\n")) {
        error = QStringLiteral("cannot write ") + ext;
        return false;
    }
    // Each key is a fresh P-256 key written without a passphrase (-nodes), so servers can load it
    // unattended.
    const QString ec = QStringLiteral("-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes");
    const QString caExt =
        QStringLiteral("-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
    // Order matters. Both CAs exist before either signing step, and each CSR before its x509 -req,
    // which uses ca.key. -CAcreateserial makes the serial file on the first signing, and the
    // second signing uses it. Certificates last two days.
    const QStringList commands = {
        QStringLiteral("openssl req -x509 %1 -keyout %2/ca.key -out %3 -days 2 -subj /CN=Qax-Test-CA %4")
            .arg(ec, dir, pki.CaCert, caExt),
        QStringLiteral("openssl req -x509 %1 -keyout %2/other-ca.key -out %3 -days 2 -subj /CN=Qax-Other-CA %4")
            .arg(ec, dir, pki.OtherCaCert, caExt),
        QStringLiteral("openssl req %1 -keyout %2 -out %3/srv.csr -subj /CN=localhost").arg(ec, pki.ServerKey, dir),
        QStringLiteral("openssl x509 -req -in %1/srv.csr -CA %2 -CAkey %1/ca.key -CAcreateserial -out %3 -days 2 "
                       "-extfile %4")
            .arg(dir, pki.CaCert, pki.ServerCert, ext),
        QStringLiteral("openssl req %1 -keyout %2 -out %3/wrong.csr -subj /CN=other.test")
            .arg(ec, pki.WrongNameKey, dir),
        QStringLiteral("openssl x509 -req -in %1/wrong.csr -CA %2 -CAkey %1/ca.key -CAcreateserial -out %3 -days 2 "
                       "-extfile %4")
            .arg(dir, pki.CaCert, pki.WrongNameCert, wrongExt),
    };
    // Stops at the first failing command; run has already set `error`.
    for (const QString& command : commands) {
        if (!run(command, error)) {
            return false;
        }
    }
    return true;
}

ServerProcess::~ServerProcess()
{
    Stop();
}

bool ServerProcess::Start(const QStringList& argv, const QString& logFile, std::vector<LoopbackPort> listeners)
{
    // storage owns the bytes that args points into. Both are built before fork, so the child can
    // exec without allocating.
    std::vector<QByteArray> storage;
    for (const QString& arg : argv) {
        storage.push_back(arg.toLocal8Bit());
    }
    std::vector<char*> args;
    for (QByteArray& arg : storage) {
        args.push_back(arg.data());
    }
    args.push_back(nullptr);
    const QByteArray log = logFile.toLocal8Bit();

    // The environment, with the listeners named for the program; the process id, known only in the child, is
    // written into the room left for it there, as nothing may be allocated between fork and exec.
    const int count = static_cast<int>(listeners.size());
    std::vector<QByteArray> environment;
    // Any LISTEN_* variables in this process's own environment are dropped, so the child sees only
    // the ones set below.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const QByteArray text(*entry);
        if (!text.startsWith("LISTEN_FDS=") && !text.startsWith("LISTEN_PID=") && !text.startsWith("LISTEN_FDNAMES=")) {
            environment.push_back(text);
        }
    }
    if (count > 0) {
        environment.push_back("LISTEN_FDS=" + QByteArray::number(count));
        // Twenty NUL bytes hold the place of the pid. The child writes its decimal digits over the
        // start, and the first remaining NUL ends the value. A pid_t needs at most 10 digits.
        environment.push_back("LISTEN_PID=" + QByteArray(20, '\0'));
    }
    std::vector<char*> envp;
    for (QByteArray& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    // Taken after the last push_back and after envp is built, so it points just past the '=' of
    // the same buffer the last envp entry names.
    char* pidRoom = count > 0 ? environment.back().data() + std::strlen("LISTEN_PID=") : nullptr;
    std::vector<int> fds;
    for (const LoopbackPort& listener : listeners) {
        // An invalid listener aborts before fork, so no child starts without all of its sockets.
        if (!listener.Valid()) {
            return false;
        }
        fds.push_back(listener.Fd());
    }

    const pid_t pid = ::fork();
    if (pid < 0) {
        return false;
    }
    if (pid == 0) {
        const int fd = ::open(log.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // If the log cannot be opened, the child keeps this process's stdout and stderr.
        if (fd >= 0) {
            ::dup2(fd, STDOUT_FILENO);
            ::dup2(fd, STDERR_FILENO);
            ::close(fd);
        }
        // Above the places they go to first, so that placing one cannot close another.
        for (int& listener : fds) {
            // F_DUPFD_CLOEXEC marks these copies close-on-exec, while dup2 clears that flag on its
            // targets. Only fds 3 to 3+count-1 therefore reach the program. For example, two
            // listeners at fds 4 and 3 are first copied to 5 or above, then placed at 3 and 4.
            listener = ::fcntl(listener, F_DUPFD_CLOEXEC, 3 + count);
        }
        // Exit status 126 means a socket could not be placed, set apart from 127 for a failed
        // exec.
        for (int i = 0; i < count; ++i) {
            if (fds[static_cast<std::size_t>(i)] < 0 || ::dup2(fds[static_cast<std::size_t>(i)], 3 + i) < 0) {
                ::_exit(126);
            }
        }
        if (pidRoom != nullptr) {
            char digits[20];
            int n = 0;
            // The digits are collected least-significant first, then copied in reverse. For pid
            // 4321, digits holds "1234" and the room receives "4321".
            for (pid_t self = ::getpid(); self > 0; self /= 10) {
                digits[n++] = static_cast<char>('0' + self % 10);
            }
            while (n > 0) {
                *pidRoom++ = digits[--n];
            }
        }
        ::execvpe(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    m_pid = pid;
    // The sockets are the server's now: when it ends, their ports refuse connections.
    listeners.clear();
    return true;
}

int ServerProcess::StartScripted(const QStringList& argv, const QString& logFile, int timeoutMs)
{
    // The old port file is removed first, so a number left by an earlier run is not taken for this
    // server's.
    const QString portFile = logFile + QStringLiteral(".port");
    QFile::remove(portFile);
    if (!Start(argv + QStringList{QStringLiteral("--port-file"), portFile}, logFile)) {
        return 0;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        // The server writes the file whole and then renames it into place.
        const int port = ReadText(portFile).trimmed().toInt();
        if (port > 0) {
            return port;
        }
        int status = 0;
        // WNOHANG reaps a child that has already exited without blocking. Setting m_pid to -1
        // keeps Stop from signalling a pid that may be reused. On timeout, the child is left for
        // Stop.
        if (m_pid > 0 && ::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

bool ServerProcess::WaitForGreeting(int port, const QByteArray& greeting, int timeoutMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return false;
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        QByteArray line;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            // A connection waits in the socket's queue until the server takes it, however long it starts.
            const auto left =
                std::chrono::duration_cast<std::chrono::microseconds>(until - std::chrono::steady_clock::now());
            timeval patience{};
            // The receive timeout is the time left, but at least 1000 µs, because an all-zero
            // timeval would mean no timeout. For example, 2.5 s left gives tv_sec 2 and tv_usec
            // 500000.
            patience.tv_sec = static_cast<time_t>(std::max<int64_t>(left.count(), 1000) / 1000000);
            patience.tv_usec = static_cast<suseconds_t>(std::max<int64_t>(left.count(), 1000) % 1000000);
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
            char c = 0;
            while (line.size() < 512 && !line.endsWith('\n') && ::recv(fd, &c, 1, 0) == 1) {
                line.append(c);
            }
        }
        ::close(fd);
        // A refused connection or a read that timed out leaves `line` empty, which matches only an
        // empty greeting.
        if (line.startsWith(greeting)) {
            return true;
        }
        int status = 0;
        if (m_pid > 0 && ::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void ServerProcess::Stop()
{
    if (m_pid <= 0) {
        return;
    }
    ::kill(m_pid, SIGTERM);
    int status = 0;
    // Waits 250 × 20 ms, about five seconds, for SIGTERM to take effect before SIGKILL and a
    // blocking wait. m_pid always ends at -1, so later calls and the destructor do nothing.
    for (int i = 0; i < 250; ++i) {
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
}

QString ReadText(const QString& path)
{
    QFile file(path);
    // An unreadable file gives an empty string, which StartScripted reads as no port yet.
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    return QString::fromUtf8(file.readAll());
}

int StartSmtpScript(ServerProcess& server, const SmtpScript& script, const QString& logFile)
{
    // The script runs from the source tree with script.Extra appended last. Empty fields are still
    // passed as empty arguments, and StartScripted adds --port-file.
    const QStringList argv = QStringList{QStringLiteral("/usr/bin/python3"),
                                         QStringLiteral(QAX_SOURCE_DIR "/tests/mail/smtp_server.py"),
                                         QStringLiteral("--mode"),
                                         script.Mode,
                                         QStringLiteral("--cert"),
                                         script.Cert,
                                         QStringLiteral("--key"),
                                         script.Key,
                                         QStringLiteral("--user"),
                                         script.User,
                                         QStringLiteral("--password"),
                                         script.Password,
                                         QStringLiteral("--expect-dir"),
                                         script.ExpectDir,
                                         QStringLiteral("--out-dir"),
                                         script.OutDir}
                             + script.Extra;
    return server.StartScripted(argv, logFile);
}

} // namespace qax::mailtest
