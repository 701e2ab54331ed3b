// Sends one letter to one recipient over SMTP, and checks that a server accepts an account.
#pragma once

#include "client/core/mail/MailBaseImpl.h"
#include "client/core/mail/MailComposer.h"
#include "client/core/mail/SmtpClient.h"

#include <memory>

namespace qax {

class TMailSend final : public TMailTransport<IMailSend>
{
public:
    TMailSend();
    ~TMailSend() override;

    void SendMail(const QString& MailTo,
                  const QString& MailFrom,
                  const QString& Body,
                  const QStringList& Attachments,
                  const QString& Subject) override;
    void CheckConnection() override;
    QString GetErrorText() override;
    void Terminate() override;

    // The text GetErrorText gives for a code and message when the user has not aborted.
    static QString ErrorTextOf(uint16_t Code, const QString& Message);

    // The X-Mailer header of every letter.
    static constexpr const char* kMailer = "Qax Client";

private:
    void CreateClient();
    void FreeClient();
    bool PrepareClient(bool Sending);
    void RequestDone(uint16_t Code);
    void OpenAndSend(bool Sending);

    std::unique_ptr<SmtpClient> FSmtpClient;
    QString FMailTo;
    QString FMailFrom;
    QString FSubject;
    QStringList FMessage;
    QStringList FAttachmentsList;
    QList<TLetterAttachment> FAttachmentData;
};

} // namespace qax
