#include "platform/NamedMutex.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using platform::NamedMutex;

std::string uniqueName(const char* base)
{
    return std::string(base) + "\\" + std::to_string(::getpid());
}

std::filesystem::path folderOfMode(const std::filesystem::path& folder, mode_t mode)
{
    std::filesystem::create_directory(folder);
    ::chmod(folder.c_str(), mode);
    return folder;
}

// Sets the variables back as they were when it ends.
class EnvironmentRestorer
{
public:
    explicit EnvironmentRestorer(std::initializer_list<const char*> names)
    {
        for (const char* name : names) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
        }
    }

    ~EnvironmentRestorer()
    {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

    EnvironmentRestorer(const EnvironmentRestorer&) = delete;
    EnvironmentRestorer& operator=(const EnvironmentRestorer&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Lock files stay behind by design; the tests' own names are removed after use.
void removeLockFiles(const std::string& name)
{
    const auto path = NamedMutex::lockFilePath(name);
    std::error_code ec;
    std::filesystem::remove(path, ec);
    std::filesystem::remove(path.string() + ".presence", ec);
}

TEST(NamedMutex, ExcludesAnotherProcess)
{
    const std::string name = uniqueName("Global\\QAX test mutex");
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        NamedMutex m(name);
        const char ok = m.lock() ? 'y' : 'n';
        if (::write(ready[1], &ok, 1) != 1) {
            ::_exit(2);
        }
        char byte = 0;
        [[maybe_unused]] const auto n = ::read(release[0], &byte, 1);
        m.unlock();
        ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');

    NamedMutex mine(name);
    ASSERT_TRUE(mine.isValid()) << mine.error();
    EXPECT_TRUE(NamedMutex::isInUse(name));
    EXPECT_FALSE(mine.tryLock());
    EXPECT_FALSE(mine.tryLockFor(std::chrono::milliseconds(50)));
    EXPECT_FALSE(mine.isLocked());

    ASSERT_EQ(::write(release[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(mine.tryLockFor(std::chrono::seconds(10)));
    EXPECT_TRUE(mine.isLocked());
    mine.unlock();
    for (int fd : {ready[0], ready[1], release[0], release[1]}) {
        ::close(fd);
    }
    removeLockFiles(name);
}

TEST(NamedMutex, PresenceAndObjectsInOneProcess)
{
    const std::string name = uniqueName("QAX_INSTALL_MUTEX");
    EXPECT_FALSE(NamedMutex::isInUse(name));
    {
        NamedMutex a(name);
        ASSERT_TRUE(a.isValid()) << a.error();
        EXPECT_TRUE(NamedMutex::isInUse(name));
        NamedMutex b(name);
        EXPECT_TRUE(a.tryLock());
        EXPECT_FALSE(b.tryLock());
        a.unlock();
        EXPECT_TRUE(b.tryLock());
    }
    EXPECT_FALSE(NamedMutex::isInUse(name));
    removeLockFiles(name);
}

TEST(NamedMutex, NamesStayInsideTheFolder)
{
    const auto a = NamedMutex::lockFilePath("../../etc/passwd");
    const auto b = NamedMutex::lockFilePath("..%2F..%2Fetc%2Fpasswd");
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a.parent_path(), NamedMutex::lockFilePath("x").parent_path());
    EXPECT_NE(a, b);
    EXPECT_EQ(a.filename().string().find('/'), std::string::npos);
}

// $XDG_RUNTIME_DIR serves only as the temporary folder's private folder does: a real folder of this user's that
// nobody else may enter. Anyone who may write in it could hold the mutexes' files in our place.
TEST(NamedMutex, TheRuntimeFolderServesOnlyWhenPrivate)
{
    const std::filesystem::path base =
        std::filesystem::temp_directory_path() / ("qax-runtime-" + std::to_string(::getpid()));
    std::filesystem::remove_all(base);
    const std::filesystem::path own = base / "own";
    const std::filesystem::path temporary = base / "tmp";
    std::filesystem::create_directories(own);
    std::filesystem::create_directories(temporary);
    ::chmod(own.c_str(), 0700);
    const std::filesystem::path fallback = temporary / ("qax-" + std::to_string(::getuid()));

    // Each makes the folder it names as $XDG_RUNTIME_DIR.
    using Path = std::filesystem::path;

    const struct
    {
        const char* name;
        bool used;
        Path (*make)(const Path& base);
    } cases[] = {
        {"private", true, [](const Path& b) { return folderOfMode(b / "private", 0700); }},
        {"private, with a trailing slash",
         true,
         [](const Path& b) { return Path(folderOfMode(b / "slash", 0700).string() + "/"); }},
        {"open to all", false, [](const Path& b) { return folderOfMode(b / "sticky", 01777); }},
        {"open to the group", false, [](const Path& b) { return folderOfMode(b / "group", 0750); }},
        {"a link to a private folder",
         false,
         [](const Path& b) {
             std::filesystem::create_directory_symlink(b / "own", b / "link");
             return b / "link";
         }},
        {"a link, with a trailing slash",
         false,
         [](const Path& b) {
             std::filesystem::create_directory_symlink(b / "own", b / "link-slash");
             return Path((b / "link-slash").string() + "/");
         }},
        {"someone else's",
         false,
         [](const Path& b) {
             const Path folder = folderOfMode(b / "theirs", 0700);
             // Only root may give a folder away; elsewhere a missing folder stands in.
             return ::chown(folder.c_str(), ::getuid() + 1, ::getgid()) == 0 ? folder : b / "missing";
         }},
        {"a file",
         false,
         [](const Path& b) {
             std::ofstream(b / "file").close();
             return b / "file";
         }},
        {"relative", false, [](const Path&) { return Path("own"); }},
    };

    EnvironmentRestorer restore({"XDG_RUNTIME_DIR", "TMPDIR"});
    ::setenv("TMPDIR", temporary.c_str(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path runtime = c.make(base);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        const auto folder = NamedMutex::lockFilePath("QAX_INSTALL_MUTEX").parent_path();
        if (c.used) {
            EXPECT_TRUE(std::filesystem::equivalent(folder, runtime)) << folder;
        } else {
            EXPECT_EQ(folder, fallback);
        }
        NamedMutex mutex("QAX_INSTALL_MUTEX");
        EXPECT_TRUE(mutex.isValid()) << mutex.error();
    }
    std::filesystem::remove_all(base);
}

// Opening a mutex marks its name in use with a shared lock on its presence file, and never waits for it: a process
// holding that file exclusively leaves the mutex not valid, with the file named. The other holder is a second
// open of the file (a lock is per open, as another process's would be); the mutex opens in a child that an
// opening that waited would leave hanging until its alarm.
TEST(NamedMutex, OpeningNeverWaitsForThePresenceFile)
{
    const std::string name = uniqueName("QAX_INSTALL_MUTEX");
    const std::string presence = NamedMutex::lockFilePath(name).string() + ".presence";
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "held" : "free");
        platform::FileLock other(presence);
        ASSERT_TRUE(other.tryLock());
        if (!held) {
            other.unlock();
        }
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::alarm(60);
            NamedMutex mutex(name);
            const bool told = mutex.error() == "cannot lock " + presence + ": held by another process";
            ::_exit(mutex.isValid() ? 0 : told ? 1 : 2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "the mutex waited for the presence file";
        EXPECT_EQ(WEXITSTATUS(status), held ? 1 : 0);
    }
    removeLockFiles(name);
}

} // namespace
