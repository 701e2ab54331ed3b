#include "platform/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace platform {
namespace {

// Every byte outside [A-Za-z0-9._-] becomes %XX, so distinct names give distinct files and no name can
// reach outside the folder.
std::string escapeName(std::string_view name)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'
                           || u == '-' || (u == '.' && !out.empty());
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += digits[u >> 4];
            out += digits[u & 0xF];
        }
    }
    return out;
}

// $XDG_RUNTIME_DIR when it is an absolute folder, else /tmp/qax-<uid> (created 0700; refused when it is
// not a real folder owned by this user with no access for others).
std::filesystem::path mutexFolder()
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
        struct stat st
        {};

        if (::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) {
            return runtime;
        }
    }
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path base = (tmp != nullptr && tmp[0] == '/') ? tmp : "/tmp";
    const std::filesystem::path folder = base / ("qax-" + std::to_string(::getuid()));
    ::mkdir(folder.c_str(), 0700);

    struct stat st
    {};

    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()
        || (st.st_mode & 077) != 0) {
        return {};
    }
    return folder;
}

int openLockFile(const std::filesystem::path& path)
{
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

bool flockRetry(int fd, int op)
{
    while (::flock(fd, op) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

} // namespace

std::filesystem::path NamedMutex::lockFilePath(std::string_view name)
{
    const auto folder = mutexFolder();
    if (folder.empty()) {
        return {};
    }
    return folder / ("qax-mutex-" + escapeName(name) + ".lock");
}

NamedMutex::NamedMutex(std::string_view name)
{
    const auto path = lockFilePath(name);
    if (path.empty()) {
        error_ = "no private folder for the mutex lock files";
        return;
    }
    const auto presence = std::filesystem::path(path.string() + ".presence");
    presenceFd_ = openLockFile(presence);
    if (presenceFd_ < 0 || !flockRetry(presenceFd_, LOCK_SH)) {
        error_ = "cannot open " + presence.string() + ": " + std::strerror(errno);
        if (presenceFd_ >= 0) {
            ::close(presenceFd_);
            presenceFd_ = -1;
        }
        return;
    }
    lockFd_ = openLockFile(path);
    if (lockFd_ < 0) {
        error_ = "cannot open " + path.string() + ": " + std::strerror(errno);
        ::close(presenceFd_);
        presenceFd_ = -1;
    }
}

NamedMutex::~NamedMutex()
{
    unlock();
    if (lockFd_ >= 0) {
        ::close(lockFd_);
    }
    if (presenceFd_ >= 0) {
        ::close(presenceFd_);
    }
}

bool NamedMutex::lock()
{
    if (lockFd_ < 0) {
        return false;
    }
    if (!locked_) {
        locked_ = flockRetry(lockFd_, LOCK_EX);
    }
    return locked_;
}

bool NamedMutex::tryLock()
{
    if (lockFd_ < 0) {
        return false;
    }
    if (!locked_) {
        locked_ = flockRetry(lockFd_, LOCK_EX | LOCK_NB);
    }
    return locked_;
}

bool NamedMutex::tryLockFor(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!tryLock()) {
        if (lockFd_ < 0 || std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void NamedMutex::unlock()
{
    if (locked_ && lockFd_ >= 0) {
        ::flock(lockFd_, LOCK_UN);
    }
    locked_ = false;
}

bool NamedMutex::isInUse(std::string_view name)
{
    const auto path = lockFilePath(name);
    if (path.empty()) {
        return false;
    }
    const int fd = ::open((path.string() + ".presence").c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    // Every open NamedMutex holds a shared lock on the presence file: an exclusive one fails while any is open.
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return !free;
}

} // namespace platform
