#include "client/core/data/ReceivedLetters.h"

#include "client/core/Error.h"
#include "client/core/Folders.h"
#include "client/core/PrivateFiles.h"
#include "client/core/TextTools.h"
#include "client/core/mail/Pop3Client.h"

#include "qax/FileIo.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <string>

namespace qax {

namespace {

constexpr qsizetype kDigestBytes = 32;
const QByteArray kOverlongWord = QByteArrayLiteral("overlong");

// A digest as written: lower-case hex of a SHA-256, nothing else, so that one digest has one spelling.
bool isDigestText(const QByteArray& Word)
{
    return Word.size() == 2 * kDigestBytes && std::all_of(Word.cbegin(), Word.cend(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Temporary files of the record's writes that a killed writer left. Earlier writes marked theirs with six
// random characters alone ("<record>.XXXXXX"); in the record's own folder such a name is the record's too.
void removeLeftovers(const QString& FileName)
{
    static const QRegularExpression unmarked(QStringLiteral("^\\.[A-Za-z0-9]{6}$"));
    const QFileInfo record(FileName);
    const QDir folder = record.absoluteDir();
    const QString prefix = record.fileName();
    for (const QString& name : folder.entryList({prefix + QStringLiteral(".*")}, QDir::Files | QDir::Hidden)) {
        if (IsTemporaryFileName(name) || unmarked.match(name.mid(prefix.size())).hasMatch()) {
            RemoveStaleLeftover(folder.filePath(name));
        }
    }
}

} // namespace

QString TReceivedLetters::FileNameFor(const QString& Host, const QString& Port, const QString& User)
{
    // Profiles may spell one mailbox differently: host names know no case, mail servers take user names without
    // it, and the port is a number ("0110" is 110). A spelling already in this form keeps the name it always had.
    QString port = Port.trimmed();
    while (port.size() > 1 && port.startsWith(QLatin1Char('0'))) {
        port.remove(0, 1);
    }
    // The mailbox's address may hold any character; its digest makes a plain file name.
    const QByteArray mailbox =
        (Host.trimmed().toLower() + QLatin1Char('\n') + port + QLatin1Char('\n') + User.trimmed().toLower()).toUtf8();
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(mailbox, QCryptographicHash::Sha256).toHex().left(32));
    return GetDataDir() + QStringLiteral("received/") + digest + QStringLiteral(".uidl");
}

QString TReceivedLetters::LockFileNameFor(const QString& Host, const QString& Port, const QString& User)
{
    return FileNameFor(Host, Port, User) + QStringLiteral(".lock");
}

TReceivedLetters::TReceivedLetters(const QString& Host, const QString& Port, const QString& User)
    : FFileName(FileNameFor(Host, Port, User))
{
    removeLeftovers(FFileName);
    std::string bytes;
    if (!readRegularFile(QFile::encodeName(FFileName).constData(), bytes, static_cast<std::size_t>(kMaxRecord))) {
        return;
    }
    FLetters = ParseRecord(QByteArray::fromStdString(bytes));
}

// Anything that a server could not have sent as an id is not one, and a size of 0 tells nothing (some servers
// announce every letter so).
TReceivedLetters::TLetters TReceivedLetters::ParseRecord(const QByteArray& Bytes)
{
    TLetters letters;
    for (const QByteArray& line : Bytes.split('\n')) {
        const QByteArrayList words = line.split(' ');
        const bool overlong = words.size() == 4 && words.at(3) == kOverlongWord;
        if ((words.size() != 3 && !overlong) || !Pop3Client::IsUniqueId(words.at(0)) || !isDigestText(words.at(2))) {
            continue;
        }
        bool ok = false;
        const qint64 size = IsDecimal(words.at(1)) ? words.at(1).toLongLong(&ok) : 0;
        if (!ok || size <= 0) {
            continue;
        }
        letters.insert(QString::fromLatin1(words.at(0)), TLetter{size, QByteArray::fromHex(words.at(2)), overlong});
    }
    return letters;
}

QByteArray TReceivedLetters::RecordBytes(const TLetters& Letters)
{
    QStringList uids = Letters.keys();
    uids.sort();
    QByteArray bytes;
    for (const QString& uid : std::as_const(uids)) {
        const TLetter letter = Letters.value(uid);
        bytes += uid.toLatin1() + ' ' + QByteArray::number(letter.Size) + ' ' + letter.Digest.toHex();
        if (letter.Overlong) {
            bytes += ' ' + kOverlongWord;
        }
        bytes += '\n';
    }
    return bytes;
}

bool TReceivedLetters::Holds(const QString& Uid, const TLetter& Letter) const
{
    const auto found = FLetters.constFind(Uid);
    return Letter.Size > 0 && found != FLetters.constEnd() && *found == Letter;
}

bool TReceivedLetters::Holds(const TLetterOnServer& Letter, bool Overlong) const
{
    const auto found = FLetters.constFind(Letter.Uid);
    if (Letter.Size <= 0 || found == FLetters.constEnd() || found->Overlong != Overlong) {
        return false;
    }
    const qint64 marked = std::clamp<qint64>(Letter.MarkedSize, 0, Letter.Size);
    return found->Size <= Letter.Size && found->Size >= Letter.Size - marked
           && (found->Digest == Letter.Digest || found->Digest == Letter.FullDigest);
}

bool TReceivedLetters::Contains(const TLetterOnServer& Letter) const
{
    return Holds(Letter, false);
}

bool TReceivedLetters::ContainsOverlong(const TLetterOnServer& Letter) const
{
    return Holds(Letter, true);
}

void TReceivedLetters::Put(const QString& Uid, const TLetter& Letter)
{
    if (Letter.Size <= 0 || Letter.Digest.size() != kDigestBytes || !Pop3Client::IsUniqueId(Uid.toUtf8())
        || Holds(Uid, Letter)) {
        return;
    }
    FLetters.insert(Uid, Letter);
    Save();
}

void TReceivedLetters::Add(const QString& Uid, qint64 Size, const QByteArray& Digest)
{
    Put(Uid, TLetter{Size, Digest, false});
}

void TReceivedLetters::AddOverlong(const QString& Uid, qint64 Size, const QByteArray& Digest)
{
    Put(Uid, TLetter{Size, Digest, true});
}

void TReceivedLetters::Forget(const QStringList& Deleted, const QStringList* Listed)
{
    const qsizetype before = FLetters.size();
    for (const QString& uid : Deleted) {
        FLetters.remove(uid);
    }
    if (Listed != nullptr) {
        const QSet<QString> listed(Listed->cbegin(), Listed->cend());
        FLetters.removeIf([&listed](const TLetters::iterator& letter) { return !listed.contains(letter.key()); });
    }
    if (FLetters.size() != before) {
        Save();
    }
}

void TReceivedLetters::Save() const
{
    const QString folder = QFileInfo(FFileName).absolutePath();
    if (!ForcePrivateFolders(folder)) {
        throw FileError(QStringLiteral("Cannot create folder \"%1\".").arg(folder));
    }
    WritePrivateFile(FFileName, RecordBytes(FLetters));
}

} // namespace qax
