// An exclusive lock shared by every process of the program on one lock file (an flock): what one instance
// holds, another instance waits for. The kernel releases it when its holder ends, however it ends, so a
// killed instance never leaves a mailbox or a record locked. The lock file itself stays.
#pragma once

#include <QString>

namespace qax {

class TFileLock
{
public:
    // Opens FileName, creating it (mode 0600) when missing; its folder must exist. Does not lock.
    explicit TFileLock(const QString& FileName);
    ~TFileLock();
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

    // False when the lock file could not be opened (Error() says why); such a lock is never taken.
    bool IsValid() const { return FFd >= 0; }

    const QString& Error() const { return FError; }

    // Takes the lock when no other holder has it; never blocks. True while it is held.
    bool TryLock();
    void Unlock();

    bool IsLocked() const { return FLocked; }

private:
    int FFd = -1;
    bool FLocked = false;
    QString FError;
};

} // namespace qax
