#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

FileLock::FileLock(const std::filesystem::path& path, Open open)
{
    // O_NOFOLLOW: a link put in the lock file's place does not lead the open elsewhere. O_NONBLOCK: a pipe put
    // there does not hold the open up; it is refused below.
    int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
    if (open == Open::CreateWhenMissing) {
        flags |= O_CREAT;
    }
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error_ = "cannot open " + path.string() + ": " + std::strerror(errno);
        return;
    }

    struct stat st
    {};

    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error_ = "cannot use " + path.string() + ": not a regular file";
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

bool FileLock::take(int operation)
{
    if (fd_ < 0) {
        return false;
    }
    if (!locked_) {
        int rc = 0;
        do {
            rc = ::flock(fd_, operation);
        } while (rc != 0 && errno == EINTR);
        locked_ = rc == 0;
    }
    return locked_;
}

bool FileLock::lock(Mode mode)
{
    return take(mode == Mode::Shared ? LOCK_SH : LOCK_EX);
}

bool FileLock::tryLock(Mode mode)
{
    return take((mode == Mode::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB);
}

void FileLock::unlock()
{
    if (locked_ && fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
    }
    locked_ = false;
}

} // namespace platform
