// The folders receipts and reports are stored in: what a listing of them shows, the leftovers of writes
// that were cut short, and one folder's names read once for a whole run of stores.
// A listing never shows the temporary files of writes (IsTemporaryFileName): those a killed writer left are
// removed, the fresh ones of a writer at work (this instance of the program or another) are left alone.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace qax {

// Full paths of the files directly in Folder, sorted by name, after the leftover temporary files among them
// were removed (their paths are appended to *Removed when it is given). Empty when Folder cannot be read.
QStringList ListStoredFiles(const QString& Folder, QStringList* Removed = nullptr);

// The names in one folder, read once, for storing many files into it: unique names come from the listing
// instead of probing the disk name by name (only the name chosen is probed), and a file that is there already
// with the same bytes is found.
class TStoredFolder
{
public:
    // Folder ends with "/". Leftover temporary files in it are removed (their paths go to *Removed).
    explicit TStoredFolder(QString Folder, QStringList* Removed = nullptr);

    const QString& Folder() const { return FFolder; }

    // The name of a file in the folder holding exactly Bytes under Name or one of the "(n)" names
    // UniqueName would make from it; empty when there is none.
    QString FindSame(const QString& Name, const QByteArray& Bytes);
    // Name when nothing in the folder has it, else the first free "base(n).ext" (as UniqueFileName).
    QString UniqueName(const QString& Name);
    // Records a file just written into the folder.
    void Added(const QString& Name, const QByteArray& Bytes);

private:
    struct Entry
    {
        QString Name;
        qint64 Size = -1; // -1: not looked at yet; -2: no regular file
        QByteArray Digest;
    };

    bool taken(const QString& Name);
    static QString family(const QString& Name);

    QString FFolder;
    QSet<QString> FNames;
    QHash<QString, QList<Entry>> FFamilies;
    QHash<QString, int> FNextNumber;
};

} // namespace qax
