#include "client/core/data/StoredFiles.h"

#include "client/core/PrivateFiles.h"
#include "client/core/data/Utils.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qax {

namespace {

QByteArray digestOf(const QByteArray& Bytes)
{
    return QCryptographicHash::hash(Bytes, QCryptographicHash::Sha256);
}

// Every name in Folder (files, links, folders) but the temporary files of writes; those a killed writer left
// are removed from the folder.
QStringList readFolder(const QString& Folder, QDir::Filters Filters, QStringList* Removed)
{
    QStringList names = QDir(Folder).entryList(Filters | QDir::Hidden | QDir::System, QDir::Name);
    names.removeIf([&](const QString& Name) {
        if (!IsTemporaryFileName(Name)) {
            return false;
        }
        const QString path = QDir(Folder).filePath(Name);
        if (RemoveStaleTemporaryFile(path) && Removed != nullptr) {
            Removed->append(path);
        }
        return true;
    });
    return names;
}

} // namespace

QStringList ListStoredFiles(const QString& Folder, QStringList* Removed)
{
    QStringList paths;
    const QDir folder(Folder);
    for (const QString& name : readFolder(Folder, QDir::Files, Removed)) {
        paths.append(folder.filePath(name));
    }
    return paths;
}

TStoredFolder::TStoredFolder(QString Folder, QStringList* Removed)
    : FFolder(std::move(Folder))
{
    for (const QString& name : readFolder(FFolder, QDir::AllEntries | QDir::NoDotAndDotDot, Removed)) {
        FNames.insert(name);
        Entry entry;
        entry.Name = name;
        FFamilies[family(name)].append(entry);
    }
}

// The name a file and all its "(n)" namesakes come from, in UniqueFileName's terms.
QString TStoredFolder::family(const QString& Name)
{
    QString base;
    QString extension;
    SplitNumberedName(Name, base, extension);
    return base + extension;
}

QString TStoredFolder::FindSame(const QString& Name, const QByteArray& Bytes)
{
    const auto found = FFamilies.find(family(Name));
    if (found == FFamilies.end()) {
        return QString();
    }
    QByteArray digest;
    for (Entry& entry : *found) {
        if (entry.Size == -1) {
            const QFileInfo info(FFolder + entry.Name);
            entry.Size = info.isFile() ? info.size() : -2;
        }
        if (entry.Size != Bytes.size()) {
            continue;
        }
        if (entry.Digest.isEmpty()) {
            QFile file(FFolder + entry.Name);
            if (!file.open(QIODevice::ReadOnly)) {
                entry.Size = -2;
                continue;
            }
            entry.Digest = digestOf(file.readAll());
        }
        if (digest.isEmpty()) {
            digest = digestOf(Bytes);
        }
        if (entry.Digest == digest) {
            // The listing may be older than the folder, and a letter goes once its bytes count as stored: the
            // file must still be there.
            const QFileInfo info(FFolder + entry.Name);
            if (info.isFile() && info.size() == Bytes.size()) {
                return entry.Name;
            }
            entry.Size = -2;
        }
    }
    return QString();
}

// A name in the listing, or one that came into the folder after it was read (another instance of the program
// may store there too): the write renames over whatever has the name, so the name about to be used is probed.
bool TStoredFolder::taken(const QString& Name)
{
    if (FNames.contains(Name)) {
        return true;
    }
    const QFileInfo info(FFolder + Name);
    if (!info.exists() && !info.isSymLink()) {
        return false;
    }
    FNames.insert(Name);
    return true;
}

QString TStoredFolder::UniqueName(const QString& Name)
{
    if (!taken(Name)) {
        return Name;
    }
    QString base;
    QString extension;
    SplitNumberedName(Name, base, extension);
    const QString stem = base + extension;
    // Numbers below the last one handed out were taken then and still are: nothing leaves the folder here.
    int n = FNextNumber.value(stem, 1);
    QString candidate;
    for (;; ++n) {
        candidate = QStringLiteral("%1(%2)%3").arg(base).arg(n).arg(extension);
        if (!taken(candidate)) {
            break;
        }
    }
    FNextNumber.insert(stem, n);
    return candidate;
}

void TStoredFolder::Added(const QString& Name, const QByteArray& Bytes)
{
    FNames.insert(Name);
    QList<Entry>& entries = FFamilies[family(Name)];
    entries.removeIf([&](const Entry& entry) { return entry.Name == Name; });
    Entry entry;
    entry.Name = Name;
    entry.Size = Bytes.size();
    entry.Digest = digestOf(Bytes);
    entries.append(entry);
}

} // namespace qax
