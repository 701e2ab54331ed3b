#pragma once

// A named mutex shared between processes of the same user: a FileLock on a file named after the mutex
// in $XDG_RUNTIME_DIR, else in a private per-user folder under the temporary folder (/tmp/qax-<uid>,
// made with mode 0700). Either is used only when it is a real folder (not a link) that this user owns and
// nobody else may enter. Any name is allowed; it is escaped into one file name.
//
// The mutex is this user's on this machine, and found only by processes that see the same runtime folder:
// processes that must meet whatever their environment lock something beside the data they share instead.
//
// Holding a NamedMutex object marks the name as in use (isInUse() sees it from other processes), as an
// open Win32 mutex handle does; lock()/unlock() give exclusive ownership. Locks are per object: two
// objects of one name exclude each other in one process too. Not recursive.

#include "platform/Export.h"
#include "platform/FileLock.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class PLATFORM_API NamedMutex
{
public:
    // Opens (creating when needed) the mutex and marks the name in use; never waits for another process. Check
    // isValid().
    explicit NamedMutex(std::string_view name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // False when the mutex could not be opened, or the system failed to lock it.
    bool isValid() const { return lock_ && lock_->isValid(); }

    // Why opening or locking failed; empty otherwise.
    const std::string& error() const { return lock_ && !lock_->isValid() ? lock_->error() : error_; }

    // Blocks until owned. False only when the mutex is not valid.
    bool lock();
    // Owns it when free; never blocks. False when another owns it, or the mutex failed (see isValid()).
    bool tryLock();
    // Waits at most `timeout` (polling); false on timeout.
    bool tryLockFor(std::chrono::milliseconds timeout);
    void unlock();

    bool isLocked() const { return lock_ && lock_->isLocked(); }

    // Whether any NamedMutex object of this name is open (in any process of this user).
    static bool isInUse(std::string_view name);

    // The lock file used for a name (its presence file is this path with ".presence" appended).
    static std::filesystem::path lockFilePath(std::string_view name);

private:
    std::optional<FileLock> presence_;
    std::optional<FileLock> lock_;
    std::string error_;
};

} // namespace platform
