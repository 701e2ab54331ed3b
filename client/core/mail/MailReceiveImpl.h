// Collects letters from a POP3 mailbox: only those whose sender matches a mask are downloaded, handed to
// the caller's handler and, when it asks, deleted on the server.
#pragma once

#include "client/core/mail/MailBaseImpl.h"
#include "client/core/mail/Pop3Client.h"

#include <QByteArray>
#include <QMap>

#include <memory>

namespace qax {

class TMaiReceive final : public TMailTransport<IMailReceive>
{
public:
    TMaiReceive();
    ~TMaiReceive() override;

    bool ReceiveMail(const QString& FromMask) override;
    void SetOnMessage(const TMessageReceiveEvent& Handler) override;
    TMessageReceiveEvent GetOnMessage() override;
    void SetOnKnownMessage(const TMessageKnownEvent& Handler) override;
    QString GetMessageUid() override;
    bool GetServerUids(QStringList& Uids) override;
    void CheckConnection() override;
    QString GetErrorText() override;
    void Terminate() override;

    // The text GetErrorText gives for a code and the lower-cased message when the user has not aborted.
    static QString ErrorTextOf(uint16_t Code, const QString& LowerMessage);

private:
    void CreateClient();
    void FreeClient();
    bool PrepareClient();
    void RecordFailedStep();
    void TakeHeaderFrom();
    void Close();
    bool TakeUids(int Count);

    std::unique_ptr<Pop3Client> FPop3Client;
    QString FFromMask;
    QString FHeaderFrom;
    QByteArray FMessageBuffer;
    IMailMessagePtr FMessage;
    TMessageReceiveEvent FOnMessage;
    TMessageKnownEvent FOnKnownMessage;
    QMap<int, QByteArray> FUids;
    bool FUidsKnown = false;
    QString FMessageUid;
};

} // namespace qax
