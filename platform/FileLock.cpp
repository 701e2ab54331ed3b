/*
 * Wraps one open descriptor of a lock file or folder and an flock on it. The constructor opens and
 * checks the object but does not lock it. lock, tryLock and tryLockFor all go through take, which
 * records locked_. On any failure other than EWOULDBLOCK, take closes the descriptor, so isValid
 * turns false for good. unlock and the destructor release the flock, and the destructor also
 * closes the descriptor.
 */
#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace platform {
namespace {

// Retries the open while a signal interrupts it; the 0600 mode matters only when the flags include
// O_CREAT.
int openRetrying(const char* path, int flags)
{
    int fd = -1;
    do {
        fd = ::open(path, flags, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

FileLock::FileLock(const std::filesystem::path& path, Open open)
    : path_(path)
{
    // O_NOFOLLOW: a link put in the lock's place does not lead the open elsewhere. O_NONBLOCK: a pipe put there
    // does not hold the open up; it is refused below.
    int flags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
    int fd = -1;
    if (open == Open::Folder) {
        fd = openRetrying(path.c_str(), flags | O_RDONLY | O_DIRECTORY);
    } else {
        if (open == Open::CreateWhenMissing) {
            flags |= O_CREAT;
        }
        fd = openRetrying(path.c_str(), flags | O_RDWR);
        // A lock file the user may not write, or one on a read-only mount, is opened again for
        // reading only.
        if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
            fd = openRetrying(path.c_str(), flags | O_RDONLY);
        }
    }
    if (fd < 0) {
        fail("cannot open " + path.string() + ": " + std::strerror(errno), errno);
        return;
    }

    struct stat st
    {};

    // fstat works on the opened descriptor, not the path, so the check applies to the object
    // actually opened: a pipe, a device or a folder where a file was asked for is refused.
    const bool wanted = ::fstat(fd, &st) == 0 && (open == Open::Folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode));
    if (!wanted) {
        fail("cannot use " + path.string() + (open == Open::Folder ? ": not a folder" : ": not a regular file"),
             ENOTSUP);
        ::close(fd);
        return;
    }
    fd_ = fd;
}

FileLock::~FileLock()
{
    unlock();
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void FileLock::fail(const std::string& what, int number)
{
    error_ = what;
    errorNumber_ = number;
}

bool FileLock::take(int operation)
{
    if (fd_ < 0) {
        return false;
    }
    // Already held by this object: returns at once without calling flock, so a second call with
    // another mode keeps the mode first taken.
    if (locked_) {
        return true;
    }
    int rc = 0;
    do {
        rc = ::flock(fd_, operation);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        locked_ = true;
        return true;
    }
    if (errno != EWOULDBLOCK) {
        // The system cannot lock this file: waiting for it would be waiting for nobody.
        fail("cannot lock " + path_.string() + ": " + std::strerror(errno), errno);
        ::close(fd_);
        fd_ = -1;
    }
    return false;
}

bool FileLock::lock(Mode mode)
{
    return take(mode == Mode::Shared ? LOCK_SH : LOCK_EX);
}

bool FileLock::tryLock(Mode mode)
{
    return take((mode == Mode::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB);
}

bool FileLock::tryLockFor(std::chrono::milliseconds patience, Mode mode)
{
    const auto until = std::chrono::steady_clock::now() + patience;
    // Polls every 2 ms. A failed lock makes isValid false and ends the wait before the deadline.
    while (!tryLock(mode)) {
        if (!isValid() || std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void FileLock::unlock()
{
    if (locked_ && fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
    }
    locked_ = false;
}

bool FileLock::isCurrent() const
{
    struct stat held
    {};

    struct stat named
    {};

    // An st_nlink of zero means the opened file was removed; a different device or inode at the
    // path means it was replaced.
    return fd_ >= 0 && ::fstat(fd_, &held) == 0 && held.st_nlink > 0 && ::lstat(path_.c_str(), &named) == 0
           && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

} // namespace platform
