// The lock of a mailbox: one for every spelling of it, and held wherever its lock file is or is not.
#include "client/core/MailboxLock.h"

#include "DataTestSupport.h"
#include "client/core/data/ReceivedLetters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

namespace qax {
namespace {

class MailboxLock : public test::TempRoot
{};

TEST_F(MailboxLock, OneMailboxHasOneNameHoweverItIsSpelled)
{
    const QString name = TReceivedLetters::FileNameFor(
        QStringLiteral("pop.example.test"), QStringLiteral("110"), QStringLiteral("org@example.test"));
    // A spelling that was alike before keeps its record.
    EXPECT_EQ(QFileInfo(name).fileName(), QStringLiteral("2433ab5c8b8de839b2d863316e19418c.uidl"));

    const struct
    {
        const char* host;
        const char* port;
        const char* user;
        bool same;
    } cases[] = {
        {"POP.Example.TEST", "110", "org@example.test", true},
        {"pop.example.test", "0110", "org@example.test", true},
        {" pop.example.test ", " 00110 ", " ORG@Example.Test ", true},
        {"pop.example.test", "1100", "org@example.test", false},
        {"pop.example.test", "11", "org@example.test", false},
        {"pop.example.test", "110", "org2@example.test", false},
        {"pop2.example.test", "110", "org@example.test", false},
        {"pop.example.test", "", "org@example.test", false},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host) + ':' + c.port + ' ' + c.user);
        const QString spelled = TReceivedLetters::FileNameFor(
            QString::fromLatin1(c.host), QString::fromLatin1(c.port), QString::fromLatin1(c.user));
        EXPECT_EQ(spelled == name, c.same);
        EXPECT_EQ(TReceivedLetters::LockFileNameFor(
                      QString::fromLatin1(c.host), QString::fromLatin1(c.port), QString::fromLatin1(c.user))
                      == name + QStringLiteral(".lock"),
                  c.same);
    }
}

// Two instances, each with its own spelling of the mailbox, whatever stands in the lock file's or its folder's
// place, before the first comes or while it holds the lock: while one holds the lock the other cannot take it, and
// takes it once it is given back.
TEST_F(MailboxLock, HeldWhereverItsFileIsOrIsNot)
{
    const QString host = QStringLiteral("pop.example.test");
    const QString file = TReceivedLetters::LockFileNameFor(host, QStringLiteral("110"), QStringLiteral("org"));
    const QString received = QFileInfo(file).absolutePath();
    QDir().mkpath(received);
    const QString elsewhere = root + QStringLiteral("elsewhere.lock");
    const QString moved = root + QStringLiteral("received-elsewhere");

    // As an earlier receive leaves it.
    const auto made = [&] {
        TMailboxLock earlier(host, QStringLiteral("110"), QStringLiteral("org"));
        ASSERT_TRUE(earlier.TryLock());
    };

    const struct
    {
        const char* name;
        std::function<void()> before; // what is in the file's place when the first instance comes
        std::function<void()> after;  // what happens to it while the first instance holds the lock
        bool clean;                   // nothing fails
    } cases[] = {
        {"plain file", made, [] {}, true},
        {"missing", [] {}, [] {}, true},
        {"folder", [&] { QDir().mkpath(file); }, [] {}, false},
        {"link", [&] { QFile::link(elsewhere, file); }, [] {}, false},
        {"file the user may only read",
         [&] {
             QFile(file).open(QIODevice::WriteOnly);
             QFile::setPermissions(file, QFile::ReadOwner);
         },
         [] {},
         true},
        {"file removed while held", made, [&] { QFile::remove(file); }, true},
        {"file made a folder while held",
         made,
         [&] {
             QFile::remove(file);
             QDir().mkpath(file);
         },
         true},
        {"folder in its place removed while held", [&] { QDir().mkpath(file); }, [&] { QDir().rmdir(file); }, false},
        // The folder cannot be locked through a link: the lock file alone serves.
        {"folder of the lock file a link",
         [&] {
             made();
             QDir().rename(received, moved);
             QFile::link(moved, received);
         },
         [] {},
         false},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        {
            TMailboxLock first(host, QStringLiteral("110"), QStringLiteral("org"));
            ASSERT_TRUE(first.IsValid());
            EXPECT_EQ(first.Error().isEmpty(), c.clean) << first.Error().toStdString();
            ASSERT_TRUE(first.TryLock());
            c.after();
            TMailboxLock second(host.toUpper(), QStringLiteral("0110"), QStringLiteral("ORG"));
            ASSERT_TRUE(second.IsValid());
            EXPECT_FALSE(second.TryLock());
            EXPECT_FALSE(second.IsLocked());
            first.Unlock();
            EXPECT_TRUE(second.TryLock());
            EXPECT_TRUE(second.IsLocked());
            EXPECT_FALSE(first.TryLock());
        }
        QDir(file).removeRecursively();
        QFile::remove(file);
        if (QFileInfo(received).isSymLink()) {
            QFile::remove(received);
            QDir().rename(moved, received);
        }
    }
}

// Receives from different mailboxes of one client root go on side by side; one that cannot have its mailbox's lock
// file holds the whole folder, and the others wait for it.
TEST_F(MailboxLock, OtherMailboxesWaitOnlyForAReceiveWithoutItsLockFile)
{
    const QString host = QStringLiteral("pop.example.test");
    const QString file = TReceivedLetters::LockFileNameFor(host, QStringLiteral("110"), QStringLiteral("org"));
    // Earlier receives made both lock files (the first receive of a mailbox makes it holding the whole folder).
    for (const QString& user : {QStringLiteral("org"), QStringLiteral("other")}) {
        TMailboxLock earlier(host, QStringLiteral("110"), user);
        ASSERT_TRUE(earlier.TryLock());
    }
    for (const bool usable : {true, false}) {
        SCOPED_TRACE(usable ? "lock file usable" : "a folder in the lock file's place");
        if (!usable) {
            ASSERT_TRUE(QFile::remove(file));
            ASSERT_TRUE(QDir().mkpath(file));
        }
        TMailboxLock first(host, QStringLiteral("110"), QStringLiteral("org"));
        ASSERT_TRUE(first.TryLock());
        TMailboxLock other(host, QStringLiteral("110"), QStringLiteral("other"));
        EXPECT_EQ(other.TryLock(), usable);
        EXPECT_TRUE(other.IsValid());
        other.Unlock();
        first.Unlock();
        EXPECT_TRUE(other.TryLock());
        EXPECT_EQ(first.TryLock(), usable);
    }
}

} // namespace
} // namespace qax
