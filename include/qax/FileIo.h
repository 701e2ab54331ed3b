#pragma once

// Reading and replacing whole files the same way in every library, header-only:
// - openRegularFile(): opens for reading without ever blocking, and only a regular file (a FIFO, a device or a
//   folder fails at once with EINVAL).
// - readRegularFile(): the whole content of a regular file up to a size limit.
// - replaceFile(): writes a temporary file beside the target, flushes it to the disk and renames it over the
//   target, so a failure at any point (a full disk, a killed process) leaves the previous file byte for byte.
// - createFile(): the same for a new file, which never takes the place of one that is there.
//   The temporary file is "<target>" + kTemporaryMark + six random letters or digits: a killed writer's
//   leftover is told by that mark alone (isTemporaryFileName()), never mistaken for a file a user keeps.
// - makePrivateFolders(): a folder path with every missing level made readable by the user alone.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace qax {

// Files the client writes for the user: readable by the user alone.
constexpr mode_t kPrivateFileMode = 0600;
constexpr mode_t kPrivateFolderMode = 0700;

// What a temporary file's name has between its target's name and the six random characters.
constexpr std::string_view kTemporaryMark = ".qaxtmp-";
constexpr std::size_t kTemporaryRandomLength = 6;

// True for a name (no folder) that replaceFile() gives its temporary files.
constexpr bool isTemporaryFileName(std::string_view name) noexcept
{
    const std::size_t tail = kTemporaryMark.size() + kTemporaryRandomLength;
    if (name.size() <= tail || name.substr(name.size() - tail, kTemporaryMark.size()) != kTemporaryMark) {
        return false;
    }
    for (const char c : name.substr(name.size() - kTemporaryRandomLength)) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
            return false;
        }
    }
    return true;
}

// The template mkstemp() turns into the name of a temporary file beside `path`.
inline std::string temporaryFileTemplate(std::string_view path)
{
    std::string name(path);
    name += kTemporaryMark;
    name.append(kTemporaryRandomLength, 'X');
    return name;
}

// A descriptor open for reading, or -1 with errno set (EINVAL for anything but a regular file).
inline int openRegularFile(const char* path) noexcept
{
    if (path == nullptr) {
        errno = EINVAL;
        return -1;
    }
    // O_NONBLOCK keeps the open of a FIFO without a writer from waiting for one.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return -1;
    }

    struct stat st
    {};

    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return fd;
}

// The whole file into `out`; false when it cannot be opened, is not a regular file, is longer than maxSize
// bytes or a read fails (errno EFBIG for a file that is too long).
inline bool readRegularFile(const char* path, std::string& out, std::size_t maxSize)
{
    out.clear();
    const int fd = openRegularFile(path);
    if (fd < 0) {
        return false;
    }

    struct stat st
    {};

    bool ok = ::fstat(fd, &st) == 0;
    if (ok && static_cast<unsigned long long>(st.st_size) > maxSize) {
        errno = EFBIG;
        ok = false;
    }
    if (ok) {
        out.reserve(static_cast<std::size_t>(st.st_size));
    }
    char chunk[65536];
    while (ok) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 || out.size() + static_cast<std::size_t>(n) > maxSize) {
            errno = n < 0 ? errno : EFBIG;
            ok = false;
        } else if (n == 0) {
            break;
        } else {
            out.append(chunk, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    if (!ok) {
        out.clear();
    }
    return ok;
}

namespace detail {

// Writes `size` bytes at `data` to a new temporary file beside `path` (named in `temporary`), with `mode`, flushed
// to the disk; false (errno set, no file left) when anything fails.
inline bool
writeTemporaryBeside(const char* path, const void* data, std::size_t size, mode_t mode, std::string& temporary) noexcept
{
    if (path == nullptr || (data == nullptr && size > 0)) {
        errno = EINVAL;
        return false;
    }
    try {
        temporary = temporaryFileTemplate(path);
    } catch (...) {
        errno = ENOMEM;
        return false;
    }
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool ok = ::fchmod(fd, mode) == 0;
    const char* p = static_cast<const char*>(data);
    std::size_t left = size;
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            errno = n == 0 ? ENOSPC : errno;
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    const int saved = errno;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        const int reason = errno != 0 ? errno : saved;
        ::unlink(temporary.c_str());
        errno = reason;
    }
    return ok;
}

// Gives the temporary file its place (`placed` false with errno set when it could not), or removes it.
inline bool settleTemporary(const std::string& temporary, bool placed) noexcept
{
    if (!placed) {
        const int reason = errno;
        ::unlink(temporary.c_str());
        errno = reason;
    }
    return placed;
}

} // namespace detail

// Replaces `path` with `size` bytes at `data`, created with `mode`; false (errno set) when anything fails, and
// then the previous file is untouched and no temporary file remains.
inline bool replaceFile(const char* path, const void* data, std::size_t size, mode_t mode = kPrivateFileMode) noexcept
{
    std::string temporary;
    if (!detail::writeTemporaryBeside(path, data, size, mode, temporary)) {
        return false;
    }
    return detail::settleTemporary(temporary, ::rename(temporary.c_str(), path) == 0);
}

// Creates `path` with `size` bytes at `data` and `mode`, whole or not at all, and never over a file another
// writer put there meanwhile: false with errno EEXIST when `path` exists, else false (errno set) when anything
// fails; no temporary file remains.
inline bool createFile(const char* path, const void* data, std::size_t size, mode_t mode = kPrivateFileMode) noexcept
{
    std::string temporary;
    if (!detail::writeTemporaryBeside(path, data, size, mode, temporary)) {
        return false;
    }
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path, RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return detail::settleTemporary(temporary, false);
    }
    // A file system that cannot rename without replacing: a hard link fails the same way on a name that is taken.
    if (::link(temporary.c_str(), path) != 0) {
        return detail::settleTemporary(temporary, false);
    }
    ::unlink(temporary.c_str());
    return true;
}

// Creates `path` and every missing folder above it, each with kPrivateFolderMode (folders that exist keep
// theirs); true when `path` is a folder afterwards, else false with errno set.
inline bool makePrivateFolders(const std::string& path)
{
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string level = path.substr(0, slash);
        if (::mkdir(level.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) {
            break;
        }
    }

    struct stat st
    {};

    if (::stat(path.c_str(), &st) != 0) {
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

} // namespace qax
