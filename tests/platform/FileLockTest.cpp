#include "platform/FileLock.h"

#include "tests/core/NoAccessOverride.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

extern "C" int qaxFlockFailures();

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
    fs::create_symlink(folder / "folder", folder / "folder-link");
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
        {"folder", FileLock::Open::Folder, true},
        {"folder-link", FileLock::Open::Folder, false},
        {"target", FileLock::Open::Folder, false},
        {"absent", FileLock::Open::Folder, false},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.open == FileLock::Open::Folder ? " as a folder" : ""));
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
    // Held by another is no failure: the lock stays to be taken later.
    EXPECT_TRUE(c.isValid());
    EXPECT_EQ(c.error(), "");
    a.unlock();
    EXPECT_FALSE(c.tryLock());
    b.unlock();
    EXPECT_TRUE(c.tryLock());
    EXPECT_TRUE(c.isLocked());
}

// A lock is the object at its path: once that is removed or replaced, holding it keeps out nobody who comes now.
TEST_F(FileLockTest, ALockIsCurrentWhileItsFileIsAtItsPath)
{
    const struct
    {
        const char* name;
        void (*change)(const fs::path&);
        bool current;
    } cases[] = {
        {"kept", [](const fs::path&) {}, true},
        {"removed", [](const fs::path& file) { fs::remove(file); }, false},
        {"replaced",
         [](const fs::path& file) {
             fs::rename(file, file.string() + ".old");
             std::ofstream(file).close();
         },
         false},
        {"a folder in its place",
         [](const fs::path& file) {
             fs::remove(file);
             fs::create_directory(file);
         },
         false},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder / c.name;
        FileLock lock(file);
        ASSERT_TRUE(lock.tryLock());
        c.change(file);
        EXPECT_EQ(lock.isCurrent(), c.current);
    }
}

// What the system refuses to lock (fixture/FlockFailure.cpp fails flock as NFS does) is not held by anyone: the
// lock fails at once, never waits, and says which file and why. An exclusive lock on NFS needs a descriptor open
// for writing: a lock file is opened so wherever it may be written. Each case runs in a child without root's power
// over file modes, which would open a read-only file for writing all the same.
TEST_F(FileLockTest, WhatTheSystemCannotLockFailsAndIsNoHolder)
{
    const fs::path base = fs::weakly_canonical(folder);
    const fs::path writable = base / "writable.lock";
    const fs::path readOnly = base / "read-only.lock";
    std::ofstream(writable).close();
    std::ofstream(readOnly).close();
    fs::permissions(readOnly, fs::perms::owner_read);

    const struct
    {
        const char* name;
        const char* fail; // QAX_FLOCK_FAIL
        fs::path at;      // QAX_FLOCK_FAIL_AT
        fs::path path;
        FileLock::Open open;
        FileLock::Mode mode;
        bool wait;   // lock(), not tryLock()
        int failure; // the errno the lock fails with; 0: it is taken
    } cases[] = {
        {"no lock service",
         "37",
         base,
         writable,
         FileLock::Open::ExistingOnly,
         FileLock::Mode::Exclusive,
         false,
         ENOLCK},
        {"no lock service, shared",
         "37",
         writable,
         writable,
         FileLock::Open::ExistingOnly,
         FileLock::Mode::Shared,
         false,
         ENOLCK},
        {"no lock service, waiting",
         "37",
         base,
         writable,
         FileLock::Open::ExistingOnly,
         FileLock::Mode::Exclusive,
         true,
         ENOLCK},
        {"no lock service, a folder", "37", base, base, FileLock::Open::Folder, FileLock::Mode::Shared, false, ENOLCK},
        {"no lock service elsewhere",
         "37",
         base / "other",
         writable,
         FileLock::Open::ExistingOnly,
         FileLock::Mode::Exclusive,
         false,
         0},
        {"NFS, writable",
         "read-only",
         base,
         writable,
         FileLock::Open::ExistingOnly,
         FileLock::Mode::Exclusive,
         false,
         0},
        {"NFS, made",
         "read-only",
         base,
         base / "made.lock",
         FileLock::Open::CreateWhenMissing,
         FileLock::Mode::Exclusive,
         false,
         0},
        {"NFS, read-only",
         "read-only",
         base,
         readOnly,
         FileLock::Open::ExistingOnly,
         FileLock::Mode::Exclusive,
         false,
         EBADF},
        {"NFS, read-only, waiting",
         "read-only",
         base,
         readOnly,
         FileLock::Open::ExistingOnly,
         FileLock::Mode::Exclusive,
         true,
         EBADF},
        {"NFS, read-only, shared",
         "read-only",
         base,
         readOnly,
         FileLock::Open::ExistingOnly,
         FileLock::Mode::Shared,
         false,
         0},
        {"NFS, a folder", "read-only", base, base, FileLock::Open::Folder, FileLock::Mode::Exclusive, false, EBADF},
        {"NFS, a folder, shared", "read-only", base, base, FileLock::Open::Folder, FileLock::Mode::Shared, false, 0},
    };

    EXPECT_EQ(ENOLCK, 37);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(report[0]);
            // A lock that waited for nobody would never end.
            ::alarm(60);
            ::setenv("QAX_FLOCK_FAIL", c.fail, 1);
            ::setenv("QAX_FLOCK_FAIL_AT", c.at.c_str(), 1);
            std::string seen = "no power to give up";
            if (qax::test::DropAccessOverride()) {
                FileLock lock(c.path, c.open);
                const int before = qaxFlockFailures();
                const bool taken = c.wait ? lock.lock(c.mode) : lock.tryLock(c.mode);
                seen = std::to_string(taken) + ' ' + std::to_string(lock.isValid()) + ' '
                       + std::to_string(lock.errorNumber()) + ' ' + std::to_string(qaxFlockFailures() - before) + ' '
                       + lock.error();
            }
            const bool written = ::write(report[1], seen.data(), seen.size()) == static_cast<ssize_t>(seen.size());
            ::_exit(written ? 0 : 1);
        }
        ::close(report[1]);
        std::string seen;
        char buffer[512];
        for (ssize_t n = 0; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) {
            seen.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(report[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "the lock waited";
        const bool taken = c.failure == 0;
        std::string expected = std::to_string(taken) + ' ' + std::to_string(taken) + ' ' + std::to_string(c.failure)
                               + ' ' + std::to_string(taken ? 0 : 1) + ' ';
        if (!taken) {
            expected += "cannot lock " + c.path.string() + ": " + std::strerror(c.failure);
        }
        EXPECT_EQ(seen, expected);
    }
}

} // namespace
