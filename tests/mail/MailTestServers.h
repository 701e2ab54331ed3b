// Real mail servers on loopback for the network tests: a test CA made at test time, free ports, and
// server processes started and stopped by process id.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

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

// A loopback TCP port nothing listens on at the moment of the call.
int FreePort();

// One child process, killed by its id when the object goes.
class ServerProcess
{
public:
    ServerProcess() = default;
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    ~ServerProcess();

    // Starts the program with its output going to `logFile`.
    bool Start(const QStringList& argv, const QString& logFile);
    // Waits until the port accepts connections (or the process has died).
    bool WaitForPort(int port, int timeoutMs = 15000);
    void Stop();

    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

// Whether a connection to 127.0.0.1:port succeeds now.
bool PortOpen(int port);

QString ReadText(const QString& path);

} // namespace qax::mailtest
