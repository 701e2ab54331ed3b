/*
 * Gives the certificate and CRL stores their clock, time conversions, CRC-32 keys and folder file
 * handling over POSIX calls. Times are FILETIME ticks: utcNow reads a replaceable atomic function
 * pointer, stamps convert stat modification times, and SYSTEMTIME values cross into the platform
 * layer by byte copy. Folder work lists and stamps files, reads them within a size bound, and then
 * replaces, removes or sets them aside. nameInFolder reduces a caller's path to a bare name only
 * when that path lies in the folder. Replacing writes a temporary file beside the target and
 * renames it over the target.
 */
#include "StoreSupport.h"

#include "outside/fennix/Der.h"

#include "platform/Text.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace nostrel::stores {

namespace {

// Null means the system clock. The pointer is atomic so utcNow can read it from any thread without
// a lock.
std::atomic<UtcNow> g_now{nullptr};

uint64_t systemNow()
{
    platform::FILETIME ft{};
    platform::GetSystemTimeAsFileTime(&ft);
    return platform::fileTimeTicks(ft);
}

uint64_t ticksOfStat(const struct stat& st)
{
    const auto seconds = static_cast<uint64_t>(st.st_mtim.tv_sec);
    const auto nanos = static_cast<uint64_t>(st.st_mtim.tv_nsec);
    // Seconds and nanoseconds since the Unix epoch become 100-ns ticks since the FILETIME epoch.
    // For example, 2 s and 350 ns add 2 * FILETIME_TICKS_PER_SECOND + 3 ticks, and the leftover 50
    // ns are dropped.
    return platform::FILETIME_UNIX_EPOCH_TICKS + seconds * platform::FILETIME_TICKS_PER_SECOND + nanos / 100;
}

char lower(char c)
{
    // Only ASCII letters are lowered; bytes of code page 1251 or UTF-8 letters are compared
    // unchanged.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool writeAll(int fd, const uint8_t* data, size_t length)
{
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, data + done, length - done);
        // An interrupted write is retried. A zero return counts as failure, so the loop cannot
        // spin without progress.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

uint64_t utcNow()
{
    const UtcNow now = g_now.load();
    return now ? now() : systemNow();
}

void setUtcNow(UtcNow now)
{
    g_now.store(now);
}

Ticks ticksOf(const SYSTEMTIME& time)
{
    platform::SYSTEMTIME st{};
    // The byte copy relies on both SYSTEMTIME types having the same size, which is checked at
    // compile time.
    static_assert(sizeof st == sizeof time);
    std::memcpy(&st, &time, sizeof st);
    platform::FILETIME ft{};
    if (!platform::SystemTimeToFileTime(&st, &ft)) {
        // When the platform rejects the time, the result is valid false with value 0.
        return {};
    }
    return {true, platform::fileTimeTicks(ft)};
}

SYSTEMTIME systemTimeOf(uint64_t ticks)
{
    const platform::FILETIME ft = platform::fileTimeFromTicks(ticks);
    platform::SYSTEMTIME st{};
    platform::FileTimeToSystemTime(&ft, &st);
    SYSTEMTIME out{};
    std::memcpy(&out, &st, sizeof out);
    return out;
}

int compareTicks(const Ticks& a, const Ticks& b)
{
    if (!a.valid || !b.valid) {
        // Either side invalid gives -1, so compareTicks(a, b) and compareTicks(b, a) can both be
        // -1; a -1 means "a earlier" only when both are valid.
        return -1;
    }
    return a.value < b.value ? -1 : (a.value > b.value ? 1 : 0);
}

uint32_t crc32Of(const void* data, size_t length)
{
    return static_cast<uint32_t>(::crc32(0L, static_cast<const Bytef*>(data), static_cast<uInt>(length)));
}

uint32_t recordKey(const std::string& text, const uint8_t* bytes20)
{
    uint8_t record[kKeyRecordSize] = {};
    // At most 2047 text bytes are copied, so the field always keeps a zero byte, and texts equal
    // in their first 2047 bytes give the same key. For example, "ab" fills bytes 0-1, zeros run to
    // byte 2047, and the 20 bytes start at 2048.
    std::memcpy(record, text.data(), std::min(text.size(), kKeyTextField - 1));
    std::memcpy(record + kKeyTextField, bytes20, 20);
    return crc32Of(record, sizeof record);
}

std::string fileSystemPath(const std::string& cp1251)
{
    return platform::cp1251ToUtf8(cp1251);
}

std::string joinPath(const std::string& folder, const std::string& name)
{
    // A folder ending in '/' gets no second one: "a/" or "a" joined with "b" both give "a/b".
    if (!folder.empty() && folder.back() == '/') {
        return folder + name;
    }
    return folder + "/" + name;
}

bool endsWithNoCase(const std::string& text, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    // An empty suffix matches every text, and a text shorter than the suffix never matches.
    if (text.size() < n) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        if (lower(text[text.size() - n + i]) != lower(suffix[i])) {
            return false;
        }
    }
    return true;
}

bool listFiles(const std::string& folder, const char* suffix, std::vector<std::string>& names)
{
    names.clear();
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return false;
    }
    // readdir returns null both at the end and on error, and only errno tells them apart. errno is
    // therefore zeroed here and after each stat, which may set it.
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (!endsWithNoCase(name, suffix)) {
            continue;
        }

        struct stat st
        {};

        // stat follows links, so a link to a regular file is listed. Folders, other entries and
        // entries stat cannot reach are skipped.
        if (::stat(joinPath(folder, name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            names.push_back(name);
        }
        errno = 0;
    }
    const bool ended = errno == 0;
    ::closedir(dir);
    // Sorting gives callers a stable order whatever readdir returns. Names already collected stay
    // in names even when the result is false.
    std::sort(names.begin(), names.end());
    return ended;
}

bool stampOf(const std::string& path, FileStamp& stamp)
{
    struct stat st
    {};

    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    stamp.size = static_cast<uint32_t>(st.st_size);
    stamp.writeTicks = ticksOfStat(st);
    return true;
}

namespace {

// The largest file of each kind: the sizes the object model's decoders take. Bundles have no limit of their own
// in the model; the 32-bit length of a block bounds them.
uint64_t largestFile(StoreFile kind)
{
    switch (kind) {
    case StoreFile::Certificate:
        return fennix::der::kMaxCertificateSize;
    case StoreFile::Crl:
        return fennix::der::kMaxCrlSize;
    case StoreFile::Bundle:
        break;
    }
    return INT32_MAX;
}

} // namespace

FileRead readStoreFile(const std::string& path, StoreFile kind, std::vector<uint8_t>& out)
{
    out.clear();
    // O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return FileRead::Failed;
    }

    struct stat st
    {};

    // fstat on the open descriptor checks the very file that will be read, not whatever the path
    // names later.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return FileRead::Failed;
    }
    // Refused before anything is allocated or read: a huge file in the folder costs a stat, not its size in memory.
    if (static_cast<uint64_t>(st.st_size) > std::min<uint64_t>(largestFile(kind), INT32_MAX)) {
        ::close(fd);
        return FileRead::TooLarge;
    }
    out.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        // EINTR is retried. A zero read (the file shrank) or an error ends the loop, and the count
        // check below turns that into Failed.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    // A file that grew after fstat is read only up to its stat size and still counts as Read.
    if (done != static_cast<size_t>(st.st_size)) {
        out.clear();
        return FileRead::Failed;
    }
    return FileRead::Read;
}

bool replaceFile(const std::string& path, const uint8_t* data, size_t length)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The temporary file sits in the target's folder with a leading dot, so rename stays within
    // one file system and replaces path in one step; mkstemp fills in the six Xs.
    std::string temp = joinPath(folder, "." + name + ".XXXXXX");
    std::vector<char> pattern(temp.begin(), temp.end());
    pattern.push_back('\0');
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        return false;
    }
    // The name mkstemp produced is kept for the rename or the unlink.
    temp = pattern.data();
    ::fchmod(fd, 0644);
    // fsync runs before the rename, so the data is on disk before the name points at it.
    const bool written = writeAll(fd, data, length) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    // On any failure the temporary file is removed and path keeps its old content.
    if (!written || !closed || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool removeFile(const std::string& path)
{
    // A file that is already gone counts as removed.
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

void setAside(const std::string& folder, const std::string& name)
{
    // mkdir on an existing subfolder just fails, and the rename goes ahead either way. A file of
    // the same name already in the subfolder is replaced by the rename.
    const std::string aside = joinPath(folder, ".undecodable");
    ::mkdir(aside.c_str(), 0700);
    ::rename(joinPath(folder, name).c_str(), joinPath(aside, name).c_str());
}

std::string nameInFolder(const std::string& folder, const std::string& path)
{
    namespace fs = std::filesystem;
    std::string given = path;
    // Backslashes become '/', and the path is normalized lexically without touching the file
    // system, so "/s/c/../c/a.cer" becomes "/s/c/a.cer".
    std::replace(given.begin(), given.end(), '\\', '/');
    const fs::path p = fs::path(given).lexically_normal();
    const std::string name = p.filename().string();
    // A path ending in a separator, ".", or ".." names no file and gives empty.
    if (name.empty() || name == "." || name == "..") {
        return {};
    }
    const fs::path parent = p.parent_path();
    // A bare name with no folder part is taken as a file of folder.
    if (!parent.empty()) {
        const auto normal = [](const fs::path& x) {
            std::string s = x.lexically_normal().string();
            // The trailing '/' is trimmed because lexically_normal keeps it. Folder "/s/c/" and
            // parent "/s/c" then compare equal, while "/" itself is kept.
            while (s.size() > 1 && s.back() == '/') {
                s.pop_back();
            }
            return s;
        };
        if (normal(parent) != normal(fs::path(folder))) {
            return {};
        }
    }
    return name;
}

} // namespace nostrel::stores
