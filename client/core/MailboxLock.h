// The lock a receive from a mailbox holds, so that instances of the program sharing a client root never take
// the same letters at once. It is one lock however a profile spells the mailbox (see
// TReceivedLetters::FileNameFor), and it is never skipped.
//
// It lives beside the mailbox's record, where every instance of the client root finds it whatever its
// environment: the lock file data/received/<digest>.uidl.lock, held exclusively, and the folder data/received
// itself, held shared, so that receives from different mailboxes go on side by side. An instance that cannot have
// the lock file (a folder or a link in its place, a file it may not open, a file system that will not lock it)
// holds the folder exclusively instead: it and every other receive of the client root wait for one another. The
// lock file is made only under the folder's exclusive lock, so that one removed while a receive holds it is not
// made anew for another receive to hold meanwhile. Where the folder cannot be locked the lock file alone serves;
// where neither can, nothing may be received. Across machines that share the root over NFS only the lock file is
// seen: an NFS client locks a folder for its own machine only.
#pragma once

#include "platform/FileLock.h"

#include <QString>

#include <optional>
#include <string>

namespace qax {

class TMailboxLock
{
public:
    // Opens the locks of the mailbox of User at Host:Port (making the record's folder when missing); does not
    // lock.
    TMailboxLock(const QString& Host, const QString& Port, const QString& User);
    TMailboxLock(const TMailboxLock&) = delete;
    TMailboxLock& operator=(const TMailboxLock&) = delete;

    // False once neither lock can be had (they could not be opened, or the system failed to lock them): other
    // instances cannot be kept out, and nothing may be received.
    bool IsValid() const { return FFolderLock || FFileUsable; }

    // What could not be opened or locked, one line each; empty while nothing failed.
    const QString& Error() const { return FError; }

    // The lock file's folder.
    const QString& Folder() const { return FFolder; }

    // Takes the mailbox's lock; never blocks. True while it is held; false while another instance holds it, or
    // once the locks failed (IsValid() is then false).
    bool TryLock();
    void Unlock();

    bool IsLocked() const { return FLocked; }

private:
    // Opens the lock file when it is there; drops it when it cannot be used.
    void OpenFile(platform::FileLock::Open Open);
    void Failed(const std::string& Error);

    QString FFolder;
    QString FFileName;
    std::optional<platform::FileLock> FFolderLock;
    std::optional<platform::FileLock> FFile;
    // Until the lock file proved unusable: missing, it is made when the folder is held exclusively.
    bool FFileUsable = true;
    QString FError;
    bool FLocked = false;
};

} // namespace qax
