#pragma once

// An flock on a file or a folder: a lock that every process of the machine holding that object open finds, and
// that the kernel releases when its holder ends, however it ends, so a killed process never leaves anything
// locked. The lock file itself stays. Locks are per object (per open of the file): two objects on one file
// exclude each other in one process too. The program's named mutexes and the locks beside its data are built on
// it.
//
// A lock is held by another only when the system says so (EWOULDBLOCK). Any other failure of flock (ENOLCK on a
// network file system without its lock service, a lock the file system refuses) leaves the object not valid, as a
// failed open does, with error() naming the file and the reason: nobody may be waited for that does not exist.

#include "platform/Export.h"

#include <chrono>
#include <filesystem>
#include <string>

namespace platform {

class PLATFORM_API FileLock
{
public:
    enum class Open
    {
        CreateWhenMissing, // a plain file, made with mode 0600; its folder must exist
        ExistingOnly,      // a plain file
        Folder,            // an existing folder, locked as a whole
    };

    enum class Mode
    {
        Exclusive,
        Shared,
    };

    // Opens a lock file for reading and writing where it may (NFS emulates flock with byte-range locks, and an
    // exclusive one needs a descriptor open for writing), for reading only where writing is refused: on a local
    // file system a lock file the user may only read serves all the same. A folder is opened for reading. A link
    // or anything but what was asked for at path is refused (error() says so). Does not lock.
    explicit FileLock(const std::filesystem::path& path, Open open = Open::CreateWhenMissing);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // False when the lock file could not be opened or the system failed to lock it; such a lock is never taken.
    bool isValid() const { return fd_ >= 0; }

    // Why opening or locking failed; empty otherwise.
    const std::string& error() const { return error_; }

    // The errno of that failure (ENOENT: nothing at path to open); 0 otherwise.
    int errorNumber() const { return errorNumber_; }

    // Blocks until held. False when the lock is not valid or fails (it is then no longer valid).
    bool lock(Mode mode = Mode::Exclusive);
    // Takes the lock when no other holder is in the way; never blocks. True while it is held. False when another
    // holder is in the way (isValid() stays true) or when the lock failed (isValid() is then false).
    bool tryLock(Mode mode = Mode::Exclusive);
    // Tries the lock until `patience` has gone by, polling: for a holder that lets go soon, never without end.
    // False when another holder kept it all along, or at once when the lock failed (isValid() is then false).
    bool tryLockFor(std::chrono::milliseconds patience, Mode mode = Mode::Exclusive);
    void unlock();

    bool isLocked() const { return locked_; }

    // Whether path still leads to the object opened: it was not removed or replaced since. A lock on an object
    // that is no longer at its path excludes nobody who opens the path now.
    bool isCurrent() const;

private:
    bool take(int operation);
    void fail(const std::string& what, int number);

    std::filesystem::path path_;
    int fd_ = -1;
    bool locked_ = false;
    std::string error_;
    int errorNumber_ = 0;
};

} // namespace platform
