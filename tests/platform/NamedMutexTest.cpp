#include "platform/NamedMutex.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace {

using platform::NamedMutex;

std::string uniqueName(const char* base)
{
    return std::string(base) + "\\" + std::to_string(::getpid());
}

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

} // namespace
