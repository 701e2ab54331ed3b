#include "platform/NamedMutex.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace platform {
namespace {

// How long the presence file's exclusive holder is given to let go: an isInUse probe holds it only between two
// calls.
constexpr std::chrono::milliseconds kPresencePatience(40);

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

// A folder only this user may enter: a real folder (not a link), owned by this user, with no access for others.
// Anyone who could write there could hold the mutexes' files in our place.
bool isPrivateFolder(const std::string& folder)
{
    struct stat st
    {};

    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
           && (st.st_mode & 077) == 0;
}

// $XDG_RUNTIME_DIR when it is an absolute private folder, else /tmp/qax-<uid> (created 0700; refused when it is
// not private).
std::filesystem::path mutexFolder()
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
        // Without its trailing slashes: with them, lstat would follow a link.
        std::string folder = runtime;
        while (folder.size() > 1 && folder.back() == '/') {
            folder.pop_back();
        }
        if (isPrivateFolder(folder)) {
            return folder;
        }
    }
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path base = (tmp != nullptr && tmp[0] == '/') ? tmp : "/tmp";
    const std::filesystem::path folder = base / ("qax-" + std::to_string(::getuid()));
    ::mkdir(folder.c_str(), 0700);
    if (!isPrivateFolder(folder.string())) {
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
    // Never waited for: the presence file's exclusive holders are isInUse's probes, which let go at once, or a
    // process of this user that keeps it locked, for which nobody may wait.
    const std::string presence = path.string() + ".presence";
    presence_.emplace(presence);
    if (!presence_->tryLockFor(kPresencePatience, FileLock::Mode::Shared)) {
        error_ = presence_->isValid() ? "cannot lock " + presence + ": held by another process" : presence_->error();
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
    return lock_ && lock_->tryLockFor(timeout);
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
    // Every open NamedMutex holds a shared lock on the presence file: an exclusive one is held off while any is
    // open. A lock the system failed to take tells nothing.
    return !presence.tryLock() && presence.isValid();
}

} // namespace platform
