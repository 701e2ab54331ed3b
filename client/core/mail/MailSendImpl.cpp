/*
 * Sends one letter over SMTP, or only checks that the server can be opened. SendMail and
 * CheckConnection each build a new client, reset the session log and check settings and inputs in
 * PrepareClient. OpenAndSend then opens the connection, composes and sends when asked, and closes.
 * An OperationScope marks the operation as running and frees the client and buffered data when the
 * call returns. RequestDone keeps the first failing code, and GetErrorText turns it into text for
 * the user unless the user aborted.
 */
#include "client/core/mail/MailSendImpl.h"

#include "client/core/Core.h"
#include "client/core/TextTools.h"
#include "client/core/mail/MailErrors.h"
#include "client/core/mail/SecureBytes.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace qax {

TMailSend::TMailSend() = default;

TMailSend::~TMailSend()
{
    FreeClient();
}

// Each operation starts from a new client whose protocol lines go into the session log; the lines
// and attachments of any earlier call are dropped.
void TMailSend::CreateClient()
{
    FreeClient();
    FSmtpClient = std::make_unique<SmtpClient>([this] { PumpEvents(); });
    FSmtpClient->OnDisplay = [this](const QString& line) { AddSessionLine(line); };
    FMessage.clear();
    FAttachmentsList.clear();
    FAttachmentData.clear();
}

void TMailSend::FreeClient()
{
    FMessage.clear();
    FAttachmentsList.clear();
    FAttachmentData.clear();
    FSmtpClient.reset();
}

// Keeps only the first failure: once FErrorCode is nonzero, later codes are ignored, so the text
// shown belongs to the step that failed first.
void TMailSend::RequestDone(uint16_t Code)
{
    if (FErrorCode == 0) {
        FErrorCode = Code;
        if (Code != 0) {
            FErrorMessage = FSmtpClient->ErrorMessage();
        }
    }
}

bool TMailSend::PrepareClient(bool Sending)
{
    SmtpClient::Settings settings;
    settings.TimeoutSeconds = FTimeOut;
    settings.RateWindow = FRateWindow;
    settings.Host = TrimText(FHost);
    settings.Port = TrimText(FPort);
    settings.Username = TrimText(FUserLogin);
    // An empty password means no authentication; a non-empty one is trimmed and passed on as
    // UTF-8.
    if (!FPassword.isEmpty()) {
        settings.Authenticate = true;
        settings.Password = TrimText(FPassword).toUtf8();
    }
    settings.Tls = TlsMode();
    settings.SignOn = QStringLiteral("default");
    settings.CaFile = CaFile();

    AddSessionLine(QStringLiteral("Host: %1:%2, Login: %3, Timeout: %4")
                       .arg(settings.Host, settings.Port, settings.Username)
                       .arg(settings.TimeoutSeconds));

    // Every attachment is read before the server is contacted, so a missing file costs no half-sent letter.
    for (const QString& path : FAttachmentsList) {
        QFile file(path);
        const QFileInfo info(path);
        if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
            FErrorMessage = QStringLiteral("Attached file not found on %1").arg(path);
            FErrorCode = mailerr::kAttachment;
            AddSessionLine(QStringLiteral("Error ") + FErrorMessage);
            // The password copy is wiped on every way out of this method, whether Configure got it
            // or not.
            WipeBytes(settings.Password);
            return false;
        }
        FAttachmentData.append(TLetterAttachment{info.fileName(), file.readAll()});
    }

    if (Sending) {
        // A line break in an address or the subject would start a header or a command of its own.
        QString refused;
        if (!IsSafeAddress(FMailTo)) {
            refused = QStringLiteral("The recipient address contains control characters.");
        } else if (!IsSafeAddress(FMailFrom)) {
            refused = QStringLiteral("The sender address contains control characters.");
        } else if (!IsSafeHeaderValue(FSubject)) {
            refused = QStringLiteral("The subject contains a line break.");
        }
        // Only the first refused value is reported, checked in the order recipient, sender,
        // subject.
        if (!refused.isEmpty()) {
            FErrorCode = mailerr::kBadValue;
            FErrorMessage = refused;
        }
    }

    RequireServer(settings.Host, settings.Port);
    // Any error recorded by now stops the operation before the client is configured or the server
    // contacted.
    if (FErrorCode != 0) {
        AddSessionLine(QStringLiteral("Error ") + FErrorMessage);
        WipeBytes(settings.Password);
        return false;
    }
    FSmtpClient->Configure(settings);
    WipeBytes(settings.Password);
    return true;
}

void TMailSend::OpenAndSend(bool Sending)
{
    // Open's outcome goes through RequestDone, so a failed open is the error GetErrorText reports.
    const bool opened = FSmtpClient->Open();
    RequestDone(opened ? 0 : FSmtpClient->ErrorCode());
    if (!opened) {
        AddSessionLine(QStringLiteral("Error: %1").arg(FSmtpClient->ErrorMessage()));
    } else if (Sending) {
        TLetter letter;
        letter.From = FMailFrom;
        letter.To = FMailTo;
        letter.Subject = FSubject;
        // The lines split in SendMail are joined with CRLF, the line ending mail text uses.
        letter.Body = FMessage.join(QStringLiteral("\r\n"));
        letter.Mailer = QString::fromLatin1(kMailer);
        letter.Attachments = FAttachmentData;
        const QByteArray bytes = ComposeLetter(letter);
        const bool sent = FSmtpClient->Mail(FMailFrom.toUtf8(), FMailTo.toUtf8(), bytes);
        RequestDone(sent ? 0 : FSmtpClient->ErrorCode());
        if (!sent) {
            AddSessionLine(QStringLiteral("Error: %1").arg(FSmtpClient->ErrorMessage()));
        }
    }
    // The letter's fate is settled by DATA; a server that drops the line at QUIT does not undo it.
    if (FSmtpClient->Connected()) {
        FSmtpClient->Quit();
    }
    // Abort runs whether or not QUIT was sent, so the connection is closed on every path.
    FSmtpClient->Abort();
}

void TMailSend::SendMail(const QString& MailTo,
                         const QString& MailFrom,
                         const QString& Body,
                         const QStringList& Attachments,
                         const QString& Subject)
{
    if (FInProgress) {
        // Called again from inside the running operation's event pump: the running one keeps its client.
        return;
    }
    CreateClient();
    FMailTo = MailTo;
    FMailFrom = MailFrom;
    // Any line-break style is split into lines, e.g. "a\nb\r\nc" gives three lines, later sent as
    // "a\r\nb\r\nc".
    FMessage = Body.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    FAttachmentsList = Attachments;
    FSubject = Subject;
    // The scope frees the client on every return, including when PrepareClient refuses.
    OperationScope scope(FInProgress, [this] { FreeClient(); });
    ResetSession();
    if (!PrepareClient(true)) {
        return;
    }
    OpenAndSend(true);
}

void TMailSend::CheckConnection()
{
    if (FInProgress) {
        return;
    }
    OperationScope scope(FInProgress, [this] { FreeClient(); });
    CreateClient();
    ResetSession();
    if (!PrepareClient(false)) {
        return;
    }
    OpenAndSend(false);
}

// Codes 451, 530 and 535 get their own fixed texts; other codes above 1000 are socket errors; the
// rest, e.g. 550, give the general SMTP text with code and message.
QString TMailSend::ErrorTextOf(uint16_t Code, const QString& Message)
{
    switch (Code) {
    case 451:
        return QStringLiteral("Сервер тимчасово заблокував доступ. Спробуйте пізніше.");
    case 530:
        return QStringLiteral("Доступ заборонено.");
    case 535:
        return QStringLiteral("Помилка аутентифікації, неправильне ім'я або пароль.");
    default:
        break;
    }
    if (Code > 1000) {
        return SocketErrorText(Code);
    }
    return QStringLiteral("Помилка SMTP протоколу (%1): %2").arg(Code).arg(Message);
}

QString TMailSend::GetErrorText()
{
    // After a user abort no error text is given, whatever code was recorded.
    if (FTerminatedByUser) {
        return QString();
    }
    return ErrorTextOf(FErrorCode, FErrorMessage);
}

void TMailSend::Terminate()
{
    // Aborting the client cuts off whatever request it is waiting on; the check guards calls made
    // when no operation holds a client.
    TerminateSession();
    if (FSmtpClient) {
        FSmtpClient->Abort();
    }
}

} // namespace qax

qax::IMailSendPtr qax::factory::NewMailSend()
{
    return std::make_shared<TMailSend>();
}
