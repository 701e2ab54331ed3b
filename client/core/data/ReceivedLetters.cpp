#include "client/core/data/ReceivedLetters.h"

#include "client/core/Error.h"
#include "client/core/Folders.h"
#include "client/core/PrivateFiles.h"
#include "client/core/mail/Pop3Client.h"

#include "qax/FileIo.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <string>

namespace qax {

namespace {

// Anything in the file that a server could not have sent as an id is not one (UTF-8 keeps every character
// outside the id range outside it).
bool plausibleUid(const QString& Uid)
{
    return Pop3Client::IsUniqueId(Uid.toUtf8());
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
    // The mailbox's address may hold any character; its digest makes a plain file name.
    const QByteArray mailbox =
        (Host.trimmed().toLower() + QLatin1Char('\n') + Port.trimmed() + QLatin1Char('\n') + User.trimmed()).toUtf8();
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
    const QString text = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (plausibleUid(line)) {
            FUids.insert(line);
        }
    }
}

void TReceivedLetters::Add(const QString& Uid)
{
    if (!plausibleUid(Uid) || FUids.contains(Uid)) {
        return;
    }
    FUids.insert(Uid);
    Save();
}

void TReceivedLetters::KeepOnly(const QStringList& OnServer)
{
    const QSet<QString> listed(OnServer.cbegin(), OnServer.cend());
    const qsizetype before = FUids.size();
    FUids.intersect(listed);
    if (FUids.size() != before) {
        Save();
    }
}

void TReceivedLetters::Save() const
{
    const QString folder = QFileInfo(FFileName).absolutePath();
    if (!ForcePrivateFolders(folder)) {
        throw FileError(QStringLiteral("Cannot create folder \"%1\".").arg(folder));
    }
    QStringList uids(FUids.cbegin(), FUids.cend());
    uids.sort();
    QByteArray bytes;
    for (const QString& uid : std::as_const(uids)) {
        bytes += uid.toLatin1() + '\n';
    }
    WritePrivateFile(FFileName, bytes);
}

} // namespace qax
