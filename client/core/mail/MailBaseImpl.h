// Connection settings, last error and session transcript shared by SMTP sending and POP3 receiving.
#pragma once

#include "client/core/Interfaces.h"
#include "client/core/mail/MailConnection.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>

namespace qax {

class TMailBase
{
public:
    using EventHook = std::function<void()>;

    TMailBase();
    TMailBase(const TMailBase&) = delete;
    TMailBase& operator=(const TMailBase&) = delete;
    virtual ~TMailBase();

    // Called again and again while an operation waits for the network. By default it lets the
    // application's event loop run, so a cancel button can reach Terminate.
    void SetEventHook(EventHook Hook);
    // PEM file of CA certificates trusted besides the system's; by default the setting "mail_ca_file".
    void SetCaFile(const QString& Path);

    // The waiting after which a session is held to the minimum transfer rates (MailConnection, and
    // Pop3Client::kMinAnswerRate for POP3 answers), the grace and round trips they allow scaled with it; tests
    // shorten it, the rates stay.
    void SetRateWindow(std::chrono::milliseconds Window) { FRateWindow = Window; }

    // Name of the setting that names an extra CA file for mail servers.
    static constexpr const char* kCaFileSetting = "mail_ca_file";

    // A transcript line is cut after kMaxSessionLine characters; once the transcript holds more than
    // kMaxSession characters its oldest lines go, so a talkative server cannot fill memory with it.
    static constexpr qsizetype kMaxSessionLine = 1024;
    static constexpr qsizetype kMaxSession = 256 * 1024;

    // Ukrainian text of a socket error code (codes above 1000).
    static QString SocketErrorText(uint16_t Code);

protected:
    // Clears the running flag and releases the client however the operation ends.
    class OperationScope
    {
    public:
        OperationScope(bool& inProgress, std::function<void()> release);
        OperationScope(const OperationScope&) = delete;
        OperationScope& operator=(const OperationScope&) = delete;
        ~OperationScope();

    private:
        bool& m_inProgress;
        std::function<void()> m_release;
    };

    // Appends a transcript line; credentials in it are masked.
    void AddSessionLine(const QString& Line);
    // Empties the transcript and the last error.
    void ResetSession();
    // Ukrainian text of a socket error code; empty after a user abort.
    QString GetSocketErrorText();
    void TerminateSession();
    QString SessionLog() const;
    void PumpEvents();
    // The extra CA file for the next connection.
    QString CaFile() const;
    // How the next connection is secured, from the setting FSecure.
    MailTlsMode TlsMode() const;
    // Records a missing host or port as the last error (the port's when both are missing).
    void RequireServer(const QString& Host, const QString& Port);

    QString FHost;
    QString FPort;
    QString FUserLogin;
    QString FPassword;
    int32_t FTimeOut = 30;
    std::chrono::milliseconds FRateWindow = MailConnection::kRateWindow;
    TSecureOptions FSecure = SECURE_NONE;
    uint16_t FErrorCode = 0;
    QString FErrorMessage;
    bool FInProgress = false;
    bool FTerminatedByUser = false;
    QStringList FSession;

private:
    void keepSessionLine(QString Line);

    qsizetype FSessionChars = 0;
    bool FSessionCut = false;
    EventHook FEventHook;
    QString FCaFile;
    bool FCaFileSet = false;
};

// IMailTransport over TMailBase for either of the two mail interfaces.
template <class Intf> class TMailTransport : public Intf, public TMailBase
{
public:
    void SetHost(const QString& Value) override { FHost = Value; }

    QString GetHost() override { return FHost; }

    void SetPort(const QString& Value) override { FPort = Value; }

    QString GetPort() override { return FPort; }

    void SetUserLogin(const QString& Value) override { FUserLogin = Value; }

    QString GetUserLogin() override { return FUserLogin; }

    void SetPassword(const QString& Value) override { FPassword = Value; }

    QString GetPassword() override { return FPassword; }

    void SetSecure(TSecureOptions Value) override { FSecure = Value; }

    TSecureOptions GetSecure() override { return FSecure; }

    void SetTimeOut(uint16_t Value) override { FTimeOut = Value; }

    uint16_t GetTimeOut() override { return static_cast<uint16_t>(FTimeOut & 0xFFFF); }

    uint16_t GetErrorCode() override { return FErrorCode; }

    QString GetSessionLog() override { return SessionLog(); }

    bool GetInProgress() override { return FInProgress; }

    bool GetTerminatedByUser() override { return FTerminatedByUser; }
};

} // namespace qax
