#include "platform/FileLock.h"

#include "tests/core/NoAccessOverride.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

using platform::FileLock;
namespace fs = std::filesystem;

class FileLockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("qax-filelock-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }

    void TearDown() override
    {
        std::error_code ec;
        fs::permissions(folder, fs::perms::owner_all, ec);
        fs::remove_all(folder, ec);
    }

    fs::path folder;
};

// Only a plain file (made when missing, if asked) takes a lock; whatever else is found in its place is refused at
// once, without following it or waiting on it.
TEST_F(FileLockTest, OnlyAPlainFileServes)
{
    const fs::path target = folder / "target";
    std::ofstream(target) << "x";
    fs::create_directory(folder / "folder");
    fs::create_symlink(target, folder / "link");
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);

    const struct
    {
        const char* name;
        FileLock::Open open;
        bool valid;
    } cases[] = {
        {"missing", FileLock::Open::CreateWhenMissing, true},
        {"absent", FileLock::Open::ExistingOnly, false},
        {"target", FileLock::Open::ExistingOnly, true},
        {"folder", FileLock::Open::CreateWhenMissing, false},
        {"link", FileLock::Open::CreateWhenMissing, false},
        {"pipe", FileLock::Open::CreateWhenMissing, false},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileLock lock(folder / c.name, c.open);
        EXPECT_EQ(lock.isValid(), c.valid) << lock.error();
        EXPECT_EQ(lock.error().empty(), c.valid);
        EXPECT_EQ(lock.tryLock(), c.valid);
    }
    EXPECT_EQ(fs::status(folder / "missing").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(folder / "absent"));
}

// A lock needs no write access: a lock file the user may only read, in a folder the user may only read, locks
// and excludes another holder as any other. Checked in a child that has no power to pass over file modes.
TEST_F(FileLockTest, AReadOnlyLockFileInAReadOnlyFolderServes)
{
    const fs::path file = folder / "mailbox.lock";
    std::ofstream(file).close();
    fs::permissions(file, fs::perms::owner_read);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (!qax::test::DropAccessOverride()) {
            ::_exit(10);
        }
        // Without the power, the file cannot be opened for writing (what the lock must not need).
        if (std::fopen(file.c_str(), "r+") != nullptr) {
            ::_exit(11);
        }
        FileLock one(file, FileLock::Open::CreateWhenMissing);
        FileLock other(file, FileLock::Open::CreateWhenMissing);
        if (!one.isValid() || !other.isValid()) {
            ::_exit(12);
        }
        if (!one.tryLock() || other.tryLock() || other.tryLock(FileLock::Mode::Shared)) {
            ::_exit(13);
        }
        one.unlock();
        ::_exit(other.tryLock() ? 0 : 14);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(FileLockTest, SharedHoldersExcludeAnExclusiveOne)
{
    const fs::path file = folder / "presence";
    FileLock a(file);
    FileLock b(file);
    FileLock c(file);
    EXPECT_TRUE(a.tryLock(FileLock::Mode::Shared));
    EXPECT_TRUE(b.lock(FileLock::Mode::Shared));
    EXPECT_FALSE(c.tryLock());
    a.unlock();
    EXPECT_FALSE(c.tryLock());
    b.unlock();
    EXPECT_TRUE(c.tryLock());
    EXPECT_TRUE(c.isLocked());
}

} // namespace
