// The letters of one mailbox whose receipts were all stored, by their unique ids on the server (UIDL).
// Deletions on a POP3 server take effect only when the session ends well; a letter whose deletion was lost
// comes again, and its receipts may have been filed out of the receipts folder meanwhile. The record tells
// such a letter from a new one. It belongs to the mailbox, not to a profile: a receive stores the receipts of
// every organisation of the database, so profiles sharing a mailbox share what was taken from it.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

namespace qax {

class TReceivedLetters
{
public:
    // The largest record read back; one far larger than any mailbox's ids is not ours and is ignored.
    static constexpr qsizetype kMaxRecord = 16LL * 1024 * 1024;

    // The record of the mailbox of User at Host:Port, read from the data folder. What a killed writer of it
    // left behind goes. Instances of the program share it: read it under the mailbox's lock (LockFileNameFor).
    TReceivedLetters(const QString& Host, const QString& Port, const QString& User);

    // The record's file for the mailbox of User at Host:Port, and the lock file beside it that a receive from
    // that mailbox holds.
    static QString FileNameFor(const QString& Host, const QString& Port, const QString& User);
    static QString LockFileNameFor(const QString& Host, const QString& Port, const QString& User);

    const QString& FileName() const { return FFileName; }

    bool Contains(const QString& Uid) const { return FUids.contains(Uid); }

    // Records a letter whose receipts are all on disk; written at once. Throws FileError when it cannot be.
    void Add(const QString& Uid);
    // Forgets the letters the server no longer lists. Throws FileError when the record cannot be written.
    void KeepOnly(const QStringList& OnServer);

private:
    void Save() const;

    QString FFileName;
    QSet<QString> FUids;
};

} // namespace qax
