// The lock a receive from a mailbox holds, so that instances of the program sharing a client root never take
// the same letters at once. It is one lock however a profile spells the mailbox (see
// TReceivedLetters::FileNameFor), and it is never skipped: it is two locks held together.
//
// The first is the lock file beside the mailbox's record (data/received/<digest>.uidl.lock): every instance
// that shares the data folder finds it, from another machine or container too. The second is a named mutex in
// the user's private runtime folder, named after the lock file's canonical path: every instance of this user on
// this machine finds it, and it needs nothing of the data folder, so it holds where the lock file cannot be had
// (a folder or a link in its place, a read-only data folder, a full disk). Another user cannot take it in our
// place, as anyone could bind an abstract socket's name. The mutex is held even when the lock file is had: an
// instance that opened the lock file and one that could not, or that opened the new file after the old one was
// removed, still meet there.
#pragma once

#include "platform/FileLock.h"
#include "platform/NamedMutex.h"

#include <QString>

#include <optional>

namespace qax {

class TMailboxLock
{
public:
    // Opens both locks of the mailbox of User at Host:Port (making the record's folder when missing); does not
    // lock.
    TMailboxLock(const QString& Host, const QString& Port, const QString& User);
    TMailboxLock(const TMailboxLock&) = delete;
    TMailboxLock& operator=(const TMailboxLock&) = delete;

    // False when neither lock could be opened: other instances cannot be kept out, and nothing may be received.
    bool IsValid() const { return FFile || FMutex; }

    // What could not be opened, one line each; empty when both were.
    const QString& Error() const { return FError; }

    // The lock file's folder.
    const QString& Folder() const { return FFolder; }

    // Takes every lock that could be opened, or none; never blocks. True while they are held.
    bool TryLock();
    void Unlock();

    bool IsLocked() const { return FLocked; }

    // The named mutex's name for the lock file FileName: one for every path that leads to that file.
    static QString MutexName(const QString& FileName);

private:
    QString FFolder;
    std::optional<platform::FileLock> FFile;
    std::optional<platform::NamedMutex> FMutex;
    QString FError;
    bool FLocked = false;
};

} // namespace qax
