// Collects letters from a POP3 mailbox: only those whose sender matches a mask are downloaded, handed to
// the caller's handler and, when it asks, deleted on the server. The letters' sizes (LIST) and unique ids
// (UIDL) help where the server gives them; a receive goes on without either when the server's answer cannot be
// used, in a new session when the failed answer left the old one unusable. A letter that cannot be read whole
// (longer than the server announced, or than Pop3Client::kMaxMessage, or with a line longer than is read) is
// left on the server, and the receive goes on in a new session. A receive opens kMaxSessions sessions at most
// and deals only with the letters its first session counted: what it leaves waits for the next receive.
#pragma once

#include "client/core/mail/MailBaseImpl.h"
#include "client/core/mail/Pop3Client.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QSet>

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
    void SetOnOverlongMessage(const TMessageOverlongEvent& Handler) override;
    QString GetMessageUid() override;
    int64_t GetMessageSize() override;
    QByteArray GetMessageDigest() override;
    bool GetServerUids(QStringList& Uids) override;
    QStringList GetDeletedUids() override;
    void CheckConnection() override;
    QString GetErrorText() override;
    void Terminate() override;

    // The text GetErrorText gives for a code and the lower-cased message when the user has not aborted.
    static QString ErrorTextOf(uint16_t Code, const QString& LowerMessage);

    // The most sessions one receive opens: its first, and one after each answer that cost a session (a listing,
    // a letter cut). The last of them only deletes again the letters whose deletion a session given up lost, and
    // is opened only for that; the letters not dealt with by then wait for the next receive.
    static constexpr int kMaxSessions = 4;

private:
    void CreateClient();
    void FreeClient();
    bool PrepareClient();
    void RecordFailedStep();
    void TakeHeaderFrom();
    void Close();

    // What became of a listing the receive asked for.
    enum class TListing
    {
        Taken,
        // Not usable; the session goes on without it.
        Skipped,
        // Not usable, and the session with it: a new one goes on without it.
        Reopen,
        // The user aborted.
        Stopped,
    };

    // What became of one letter.
    enum class TStep
    {
        Next,
        // The receive ends here.
        Stop,
        // The letter was cut, and the session with it: a new one goes on.
        Reopen,
    };

    // What the receive did with a letter in a session it gave up, for the sessions after it.
    struct TSeenLetter
    {
        qint64 Size = 0;
        QByteArray Digest;
        bool Deleted = false;
    };

    bool OpenMailbox(int& Count);
    bool DeletionsLost() const;
    TStep TakeLetter(int Number, bool& Matched);
    TStep PassOver(int Number, const QString& Uid, qint64 Size, const QByteArray& Digest, bool& Matched);
    TListing ListingOutcome(bool Taken, const QString& What);
    TListing TakeSizes(int Count);
    TListing TakeUids(int Count);
    bool Remove(int Number, const QString& Uid);

    std::unique_ptr<Pop3Client> FPop3Client;
    QString FFromMask;
    QString FHeaderFrom;
    QByteArray FMessageBuffer;
    IMailMessagePtr FMessage;
    TMessageReceiveEvent FOnMessage;
    TMessageKnownEvent FOnKnownMessage;
    TMessageOverlongEvent FOnOverlongMessage;
    QMap<int, QByteArray> FUids;
    bool FUidsKnown = false;
    QMap<int, qint64> FSizes;
    qint64 FMailboxSize = 0;
    QString FMessageUid;
    qint64 FMessageSize = 0;
    QByteArray FMessageDigest;
    QStringList FDeletedUids;
    bool FDeletionsConfirmed = false;
    // By number, within one receive: the letters handed over or deleted, and those cut.
    QHash<int, TSeenLetter> FSeen;
    QSet<int> FPassedOver;
    // Within one receive: the sessions opened, the listings still asked for (one that cost a session is not), and
    // whether this session only deletes again.
    int FSessions = 0;
    bool FAskSizes = true;
    bool FAskUids = true;
    bool FClosing = false;
};

} // namespace qax
