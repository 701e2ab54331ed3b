#include "platform/NamedMutex.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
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
    presence_.emplace(path.string() + ".presence");
    if (!presence_->lock(FileLock::Mode::Shared)) {
        error_ = presence_->isValid() ? "cannot lock " + path.string() + ".presence" : presence_->error();
        presence_.reset();
        return;
    }
    lock_.emplace(path);
    if (!lock_->isValid()) {
        error_ = lock_->error();
        lock_.reset();
        presence_.reset();
    }
}

NamedMutex::~NamedMutex() = default;

bool NamedMutex::lock()
{
    return lock_ && lock_->lock();
}

bool NamedMutex::tryLock()
{
    return lock_ && lock_->tryLock();
}

bool NamedMutex::tryLockFor(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!tryLock()) {
        if (!lock_ || std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void NamedMutex::unlock()
{
    if (lock_) {
        lock_->unlock();
    }
}

bool NamedMutex::isInUse(std::string_view name)
{
    const auto path = lockFilePath(name);
    if (path.empty()) {
        return false;
    }
    FileLock presence(path.string() + ".presence", FileLock::Open::ExistingOnly);
    // Every open NamedMutex holds a shared lock on the presence file: an exclusive one fails while any is open.
    return presence.isValid() && !presence.tryLock();
}

} // namespace platform
