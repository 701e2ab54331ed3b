// Real mail servers on loopback for the network tests: a test CA made at test time, and server processes
// started and stopped by process id, each on a loopback port of its own.
#pragma once

#include "tests/support/LoopbackPort.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

#include <vector>

namespace qax::mailtest {

// A CA and a server certificate for localhost / 127.0.0.1 signed by it, plus a second CA that signed
// nothing the servers use, and a certificate of the first CA for a host that is not this one.
struct TestPki
{
    QString Dir;
    QString CaCert;
    QString ServerCert;
    QString ServerKey;
    QString OtherCaCert;
    // Signed by the CA, but for another host name only.
    QString WrongNameCert;
    QString WrongNameKey;
};

// Creates the files in `dir`; false (with the reason in `error`) when openssl fails.
bool MakeTestPki(const QString& dir, TestPki& pki, QString& error);

using qaxtest::LoopbackPort;

// One child process, killed by its id when the object goes.
class ServerProcess
{
public:
    ServerProcess() = default;
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    ~ServerProcess();

    // Starts the program with its output going to `logFile`. The listening sockets, if any, become the
    // program's alone, as fds 3 onwards with LISTEN_FDS and LISTEN_PID set (systemd's socket activation, which
    // dovecot takes its listeners from): it serves on ports no one else can have had.
    bool Start(const QStringList& argv, const QString& logFile, std::vector<LoopbackPort> listeners = {});
    // Starts one of our scripted servers, which binds a port of the system's choosing and writes it, once it
    // listens, to the file given by --port-file. Gives that port, or 0 when the server died or named none.
    int StartScripted(const QStringList& argv, const QString& logFile, int timeoutMs = 15000);
    // Waits until a connection to the port is greeted with a line starting with `greeting` (or the process
    // has died).
    bool WaitForGreeting(int port, const QByteArray& greeting, int timeoutMs = 15000);
    void Stop();

    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

QString ReadText(const QString& path);

// How the scripted SMTP server (smtp_server.py) is started: its mode ("plain", "tls", "starttls"), its certificate
// and key, the one account it accepts, the folder of the letters it expects and the one it writes what it received
// to, and any further options of the script.
struct SmtpScript
{
    QString Mode;
    QString Cert;
    QString Key;
    QString User;
    QString Password;
    QString ExpectDir;
    QString OutDir;
    QStringList Extra;
};

// Starts the scripted SMTP server with its output going to `logFile`; gives its port, or 0 (see StartScripted).
int StartSmtpScript(ServerProcess& server, const SmtpScript& script, const QString& logFile);

} // namespace qax::mailtest
