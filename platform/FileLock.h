#pragma once

// An flock on a file: a lock that every process of the machine holding that file open finds, and that the
// kernel releases when its holder ends, however it ends, so a killed process never leaves anything locked.
// The lock file itself stays. Locks are per object (per open of the file): two objects on one file exclude
// each other in one process too. The program's named mutexes and the locks beside its data are built on it.

#include "platform/Export.h"

#include <filesystem>
#include <string>

namespace platform {

class PLATFORM_API FileLock
{
public:
    enum class Open
    {
        CreateWhenMissing, // made with mode 0600; its folder must exist
        ExistingOnly,
    };

    enum class Mode
    {
        Exclusive,
        Shared,
    };

    // Opens path for reading only: an flock needs no write access, so a lock file the user may only read
    // serves all the same. A link or anything but a plain file at path is refused (error() says so). Does not
    // lock.
    explicit FileLock(const std::filesystem::path& path, Open open = Open::CreateWhenMissing);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // False when the lock file could not be opened; such a lock is never taken.
    bool isValid() const { return fd_ >= 0; }

    // Why opening failed; empty otherwise.
    const std::string& error() const { return error_; }

    // Blocks until held. False only when the lock is not valid.
    bool lock(Mode mode = Mode::Exclusive);
    // Takes the lock when no other holder is in the way; never blocks. True while it is held.
    bool tryLock(Mode mode = Mode::Exclusive);
    void unlock();

    bool isLocked() const { return locked_; }

private:
    bool take(int operation);

    int fd_ = -1;
    bool locked_ = false;
    std::string error_;
};

} // namespace platform
