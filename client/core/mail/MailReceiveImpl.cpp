#include "client/core/mail/MailReceiveImpl.h"

#include "client/core/Core.h"
#include "client/core/TextTools.h"
#include "client/core/data/Utils.h"
#include "client/core/mail/MailErrors.h"
#include "client/core/mail/MailTools.h"
#include "client/core/mail/MimeSupport.h"
#include "client/core/mail/SecureBytes.h"

#include <QBuffer>

#include <algorithm>

namespace qax {

namespace {

// The session line of a receive that has opened all the sessions it may.
const char* const kNoSessionLeft = "No session left: the messages not dealt with wait for the next receive.";

int sslTypeOf(Pop3Client::TlsMode mode)
{
    switch (mode) {
    case Pop3Client::TlsMode::Implicit:
        return static_cast<int>(TMailSslType::Implicit);
    case Pop3Client::TlsMode::Explicit:
        return static_cast<int>(TMailSslType::Explicit);
    default:
        return static_cast<int>(TMailSslType::None);
    }
}

// The entries of a listing for the letters STAT counted, the only ones this session handles.
template <class T> void keepCounted(const QMap<int, T>& listed, int Count, QMap<int, T>& into)
{
    for (auto it = listed.constBegin(); it != listed.constEnd() && it.key() <= Count; ++it) {
        into.insert(it.key(), it.value());
    }
}

} // namespace

TMaiReceive::TMaiReceive() = default;

TMaiReceive::~TMaiReceive()
{
    FreeClient();
}

void TMaiReceive::SetOnMessage(const TMessageReceiveEvent& Handler)
{
    FOnMessage = Handler;
}

TMessageReceiveEvent TMaiReceive::GetOnMessage()
{
    return FOnMessage;
}

void TMaiReceive::SetOnKnownMessage(const TMessageKnownEvent& Handler)
{
    FOnKnownMessage = Handler;
}

void TMaiReceive::SetOnOverlongMessage(const TMessageOverlongEvent& Handler)
{
    FOnOverlongMessage = Handler;
}

QString TMaiReceive::GetMessageUid()
{
    return FMessageUid;
}

int64_t TMaiReceive::GetMessageSize()
{
    return FMessageSize;
}

QByteArray TMaiReceive::GetMessageDigest()
{
    return FMessageDigest;
}

QStringList TMaiReceive::GetDeletedUids()
{
    return FDeletionsConfirmed ? FDeletedUids : QStringList();
}

bool TMaiReceive::GetServerUids(QStringList& Uids)
{
    Uids.clear();
    if (!FUidsKnown) {
        return false;
    }
    for (const QByteArray& uid : std::as_const(FUids)) {
        Uids.append(QString::fromLatin1(uid));
    }
    return true;
}

// A listing the server would not give, or gave in a form that cannot be used, is done without; when it left
// the session out of step the session is given up for a new one.
TMaiReceive::TListing TMaiReceive::ListingOutcome(bool Taken, const QString& What)
{
    if (Taken) {
        return TListing::Taken;
    }
    if (FTerminatedByUser) {
        RecordFailedStep();
        return TListing::Stopped;
    }
    AddSessionLine(QStringLiteral("%1 not used (%2): %3")
                       .arg(What)
                       .arg(FPop3Client->ErrorCode())
                       .arg(FPop3Client->ErrorMessage()));
    return FPop3Client->Connected() ? TListing::Skipped : TListing::Reopen;
}

TMaiReceive::TListing TMaiReceive::TakeSizes(int Count)
{
    if (FTerminatedByUser) {
        return TListing::Stopped;
    }
    AddSessionLine(QStringLiteral("List command"));
    QMap<int, qint64> sizes;
    const bool taken = FPop3Client->List(sizes);
    keepCounted(sizes, Count, FSizes);
    return ListingOutcome(taken, QStringLiteral("List answer"));
}

TMaiReceive::TListing TMaiReceive::TakeUids(int Count)
{
    if (FTerminatedByUser) {
        return TListing::Stopped;
    }
    AddSessionLine(QStringLiteral("Uidl command"));
    QMap<int, QByteArray> uids;
    const bool taken = FPop3Client->Uidl(uids);
    keepCounted(uids, Count, FUids);
    FUidsKnown = taken;
    return ListingOutcome(taken, QStringLiteral("Uidl answer"));
}

// Opens the session and takes the letters' count, sizes and ids. A listing whose failure cost a session is left
// out of the sessions after it, so each listing costs a receive one session at most.
bool TMaiReceive::OpenMailbox(int& Count)
{
    for (;;) {
        Count = 0;
        FSizes.clear();
        FMailboxSize = 0;
        FUids.clear();
        FUidsKnown = false;
        if (FSessions >= kMaxSessions) {
            AddSessionLine(QString::fromLatin1(kNoSessionLeft));
            return false;
        }
        ++FSessions;
        AddSessionLine(QStringLiteral("Open command"));
        if (!FPop3Client->Open()) {
            RecordFailedStep();
            return false;
        }
        if (FTerminatedByUser) {
            return false;
        }
        AddSessionLine(QStringLiteral("Stat command"));
        if (!FPop3Client->Stat(Count, FMailboxSize)) {
            RecordFailedStep();
            return false;
        }
        if (Count == 0) {
            FUidsKnown = true;
            return true;
        }
        const TListing sizes = FAskSizes ? TakeSizes(Count) : TListing::Skipped;
        if (sizes == TListing::Stopped) {
            return false;
        }
        if (sizes == TListing::Reopen) {
            FAskSizes = false;
            continue;
        }
        const TListing uids = FAskUids ? TakeUids(Count) : TListing::Skipped;
        if (uids == TListing::Stopped) {
            return false;
        }
        if (uids == TListing::Reopen) {
            FAskUids = false;
            continue;
        }
        return true;
    }
}

bool TMaiReceive::Remove(int Number, const QString& Uid)
{
    AddSessionLine(QStringLiteral("Del command"));
    if (!FPop3Client->Dele(Number)) {
        RecordFailedStep();
        return false;
    }
    if (!Uid.isEmpty()) {
        FDeletedUids.append(Uid);
    }
    return true;
}

// Whether a session given up took back deletions that the next session is to make again.
bool TMaiReceive::DeletionsLost() const
{
    return std::any_of(FSeen.cbegin(), FSeen.cend(), [](const TSeenLetter& letter) { return letter.Deleted; });
}

// TOP gives a letter's sender and header block; only a letter from the sender asked for, that the caller does
// not hold already, is downloaded.
TMaiReceive::TStep TMaiReceive::TakeLetter(int Number, bool& Matched)
{
    if (FPassedOver.contains(Number)) {
        return TStep::Next;
    }
    if (FClosing && !FSeen.value(Number).Deleted) {
        return TStep::Next;
    }
    const qint64 size = FSizes.value(Number, 0);
    // Without a size of its own a letter is still no larger than the mailbox.
    const qint64 announced = size > 0 ? size : FMailboxSize;
    const QString uid = QString::fromLatin1(FUids.value(Number));
    bool whole = false;
    AddSessionLine(QStringLiteral("Top command"));
    if (!FPop3Client->Top(Number, 0, announced)) {
        if (FPop3Client->PastBound()) {
            return PassOver(Number, uid, size, QByteArray(), Matched);
        }
        // TOP is optional (RFC 1939): where the server refuses it, the letter itself is read instead.
        if (FTerminatedByUser || FPop3Client->ErrorCode() != mailerr::kPop3Err || !FPop3Client->Connected()) {
            RecordFailedStep();
            return TStep::Stop;
        }
        AddSessionLine(QStringLiteral("Retr command"));
        if (!FPop3Client->Retr(Number, announced)) {
            if (FPop3Client->PastBound()) {
                return PassOver(Number, uid, size, FPop3Client->HeaderDigest(), Matched);
            }
            RecordFailedStep();
            return TStep::Stop;
        }
        whole = true;
    }
    if (!MatchesMaskList(FHeaderFrom, FFromMask)) {
        return TStep::Next;
    }
    Matched = true;
    if (FTerminatedByUser) {
        return TStep::Stop;
    }
    const QByteArray digest = FPop3Client->HeaderDigest();
    const TLetterOnServer letter{uid, size, digest, FPop3Client->FullHeaderDigest(), FPop3Client->MarkedSize()};
    // A session given up after this letter was dealt with: it is dealt with the same way, not handed over twice,
    // though the server marked it read meanwhile.
    if (const auto seen = FSeen.constFind(Number); seen != FSeen.constEnd() && !digest.isEmpty()
                                                   && seen->Digest == digest && seen->Size <= size
                                                   && seen->Size >= size - letter.MarkedSize) {
        return !seen->Deleted || Remove(Number, uid) ? TStep::Next : TStep::Stop;
    }
    // No longer the letter this receive deleted: it waits for the next receive with the others.
    if (FClosing) {
        return TStep::Next;
    }
    // A server may give a deleted letter's id to a new one, of the same size: with the header block as well a
    // known letter is told from it.
    const TKnownMessage known =
        !uid.isEmpty() && size > 0 && FOnKnownMessage ? FOnKnownMessage(letter) : TKnownMessage::New;
    if (FTerminatedByUser) {
        return TStep::Stop;
    }
    if (known == TKnownMessage::Received) {
        // Everything of it is with the caller already: a visit cut short before QUIT left it here.
        if (!Remove(Number, uid)) {
            return TStep::Stop;
        }
        FSeen.insert(Number, TSeenLetter{size, digest, true});
        return TStep::Next;
    }
    // Read whole where TOP was refused, it is in the way no more.
    if (known == TKnownMessage::Overlong && !whole) {
        AddSessionLine(QStringLiteral("Message %1 passed over: it could not be read whole before.").arg(Number));
        // Sessions after this one pass it over without asking again: the caller is told of it once a receive.
        FPassedOver.insert(Number);
        return TStep::Next;
    }
    if (!whole) {
        AddSessionLine(QStringLiteral("Retr command"));
        if (!FPop3Client->Retr(Number, announced)) {
            if (FPop3Client->PastBound()) {
                return PassOver(Number, uid, size, digest, Matched);
            }
            RecordFailedStep();
            return TStep::Stop;
        }
    }
    // An empty answer holds no message to hand over.
    if (!FOnMessage || !FMessage) {
        return TStep::Next;
    }
    bool flagged = false;
    FMessageUid = uid;
    FMessageSize = size;
    FMessageDigest = digest;
    FOnMessage(FMessage, flagged);
    FMessageUid.clear();
    FMessageSize = 0;
    FMessageDigest.clear();
    FSeen.insert(Number, TSeenLetter{size, digest, flagged});
    if (FTerminatedByUser || (flagged && !Remove(Number, uid))) {
        return TStep::Stop;
    }
    return TStep::Next;
}

// A letter cut for running past its bound stays on the server, and is not asked for again in this receive. The
// cut answer left the session unusable: the receive goes on in a new one.
TMaiReceive::TStep
TMaiReceive::PassOver(int Number, const QString& Uid, qint64 Size, const QByteArray& Digest, bool& Matched)
{
    FPassedOver.insert(Number);
    AddSessionLine(QStringLiteral("Message %1 left on the server: %2").arg(Number).arg(FPop3Client->ErrorMessage()));
    // The sender is known when the cut came after the From header.
    TakeHeaderFrom();
    if (MatchesMaskList(FHeaderFrom, FFromMask)) {
        Matched = true;
        if (FOnOverlongMessage) {
            FOnOverlongMessage(Uid, Size, Digest);
        }
    }
    return FTerminatedByUser ? TStep::Stop : TStep::Reopen;
}

void TMaiReceive::TakeHeaderFrom()
{
    if (FPop3Client) {
        FHeaderFrom = mime::DecodeHeaderText(FPop3Client->HeaderFrom()).toLower();
    }
}

void TMaiReceive::CreateClient()
{
    FreeClient();
    FPop3Client = std::make_unique<Pop3Client>([this] { PumpEvents(); });
    FPop3Client->OnDisplay = [this](const QString& line) { AddSessionLine(line); };
    FPop3Client->OnHeaderEnd = [this] { TakeHeaderFrom(); };
    FPop3Client->OnMessageBegin = [this] {
        FMessageBuffer.clear();
        FMessage.reset();
    };
    FPop3Client->OnMessageLine = [this](const QByteArray& line) {
        FMessageBuffer.append(line);
        FMessageBuffer.append("\r\n");
    };
    FPop3Client->OnMessageEnd = [this] {
        TakeHeaderFrom();
        if (!FMessageBuffer.isEmpty()) {
            QBuffer buffer(&FMessageBuffer);
            buffer.open(QIODevice::ReadOnly);
            FMessage = Core::NewMailMessage(buffer);
        }
    };
    FMessageBuffer.clear();
}

void TMaiReceive::FreeClient()
{
    FPop3Client.reset();
    FMessageBuffer.clear();
    FMessage.reset();
}

bool TMaiReceive::PrepareClient()
{
    Pop3Client::Settings settings;
    settings.TimeoutSeconds = FTimeOut;
    settings.RateWindow = FRateWindow;
    settings.Host = TrimText(FHost);
    settings.Port = TrimText(FPort);
    settings.Tls = TlsMode();
    settings.Username = ToNarrow(TrimText(FUserLogin));
    settings.Password = ToNarrow(TrimText(FPassword));
    settings.CaFile = CaFile();

    AddSessionLine(QStringLiteral("Host: %1: %2 (%3), Login: %4, Timeout: %5")
                       .arg(settings.Host, settings.Port, SslTypeName(sslTypeOf(settings.Tls)))
                       .arg(FromNarrow(settings.Username))
                       .arg(settings.TimeoutSeconds));

    FErrorCode = 0;
    RequireServer(settings.Host, settings.Port);
    if (settings.Username.isEmpty()) {
        FErrorCode = mailerr::kUserMissing;
        FErrorMessage = QStringLiteral("Username not specified.");
    }
    if (settings.Password.isEmpty()) {
        FErrorCode = mailerr::kPasswordMissing;
        FErrorMessage = QStringLiteral("Password not specified.");
    }
    if (FErrorCode != 0) {
        AddSessionLine(QStringLiteral("Error: ") + FErrorMessage);
        WipeBytes(settings.Password);
        return false;
    }
    FPop3Client->Configure(settings);
    WipeBytes(settings.Password);
    return true;
}

void TMaiReceive::RecordFailedStep()
{
    FErrorCode = FPop3Client->ErrorCode();
    FErrorMessage = FPop3Client->ErrorMessage();
    AddSessionLine(QStringLiteral("Error (%1): %2").arg(FErrorCode).arg(FErrorMessage));
}

void TMaiReceive::Close()
{
    // After a user abort nothing more is sent: without QUIT the server keeps every letter of this visit.
    if (!FTerminatedByUser && FPop3Client->Connected()) {
        AddSessionLine(QStringLiteral("Quit command"));
        // The server carries out the visit's deletions at QUIT and says so with +OK.
        FDeletionsConfirmed = FPop3Client->Quit();
    }
    FPop3Client->Abort();
}

bool TMaiReceive::ReceiveMail(const QString& FromMask)
{
    if (FInProgress) {
        return false;
    }
    bool result = false;
    OperationScope scope(FInProgress, [this] { FreeClient(); });
    FFromMask = FromMask;
    FMessageUid.clear();
    FMessageSize = 0;
    FMessageDigest.clear();
    FDeletedUids.clear();
    FDeletionsConfirmed = false;
    FSeen.clear();
    FPassedOver.clear();
    FSessions = 0;
    FAskSizes = true;
    FAskUids = true;
    FClosing = false;
    CreateClient();
    ResetSession();
    FTerminatedByUser = false;
    if (!PrepareClient()) {
        return result;
    }

    [&] {
        // The letters the first session counted: a server that adds letters while the receive goes on does not
        // keep it going.
        int counted = -1;
        for (;;) {
            int count = 0;
            if (!OpenMailbox(count) || count == 0) {
                return;
            }
            if (counted < 0) {
                counted = count;
            } else if (count > counted) {
                AddSessionLine(QStringLiteral("Messages %1 to %2 wait for the next receive: they came after it began.")
                                   .arg(counted + 1)
                                   .arg(count));
                count = counted;
            }
            TStep step = TStep::Next;
            for (int n = 1; n <= count && step == TStep::Next; ++n) {
                if (FTerminatedByUser) {
                    return;
                }
                step = TakeLetter(n, result);
            }
            if (step == TStep::Stop) {
                return;
            }
            if (step == TStep::Next) {
                break;
            }
            // The server undoes the deletions of a session that ends without QUIT; the new session deletes those
            // letters again, as letters the receive has seen.
            FDeletedUids.clear();
            if (FSessions + 1 >= kMaxSessions) {
                if (!DeletionsLost()) {
                    AddSessionLine(QString::fromLatin1(kNoSessionLeft));
                    return;
                }
                AddSessionLine(QStringLiteral("Last session: the messages not dealt with wait for the next receive."));
                FClosing = true;
            }
        }
        AddSessionLine(QStringLiteral("Message from %1 not found.").arg(FFromMask));
    }();

    Close();
    return result;
}

void TMaiReceive::CheckConnection()
{
    if (FInProgress) {
        return;
    }
    OperationScope scope(FInProgress, [this] { FreeClient(); });
    CreateClient();
    ResetSession();
    if (!PrepareClient()) {
        return;
    }
    AddSessionLine(QStringLiteral("Open command"));
    if (!FPop3Client->Open()) {
        RecordFailedStep();
    }
    if (FPop3Client->Connected() && !FTerminatedByUser) {
        AddSessionLine(QStringLiteral("Quit command"));
        FPop3Client->Quit();
    }
    FPop3Client->Abort();
}

QString TMaiReceive::ErrorTextOf(uint16_t Code, const QString& LowerMessage)
{
    if (LowerMessage.contains(QLatin1String("mailbox unknown"))) {
        return QStringLiteral("На сервері відсутня дана поштова скринька.");
    }
    if (LowerMessage.contains(QLatin1String("unable to lock mailbox"))
        || LowerMessage.contains(QLatin1String("unable to lock maildrop"))) {
        return QStringLiteral("Поштова скринька заблокована. Спробуйте пізніше.");
    }
    if (LowerMessage.contains(QLatin1String("invalid password"))
        || LowerMessage.contains(QLatin1String("invalid login"))) {
        return QStringLiteral("Помилка аутентифікації, неправильне ім'я або пароль.");
    }
    if (LowerMessage.contains(QLatin1String("no such message"))) {
        return QStringLiteral("Повідомлення не знайдене на сервері.");
    }
    if (Code <= 1000) {
        return QStringLiteral("Помилка POP3 протоколу (%1): %2").arg(Code).arg(LowerMessage);
    }
    return SocketErrorText(Code);
}

QString TMaiReceive::GetErrorText()
{
    if (FTerminatedByUser || FErrorCode == 0) {
        return QString();
    }
    FErrorMessage = FErrorMessage.toLower();
    return ErrorTextOf(FErrorCode, FErrorMessage);
}

void TMaiReceive::Terminate()
{
    TerminateSession();
    if (FPop3Client) {
        FPop3Client->Abort();
    }
}

} // namespace qax

qax::IMailReceivePtr qax::factory::NewMailReceive()
{
    return std::make_shared<TMaiReceive>();
}
