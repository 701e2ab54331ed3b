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

// Two instances, each with its own spelling of the mailbox, whatever stands in the lock file's place: while one
// holds the lock the other cannot take it, and takes it once it is given back.
TEST_F(MailboxLock, HeldWhereverItsFileIsOrIsNot)
{
    const QString host = QStringLiteral("pop.example.test");
    const QString file = TReceivedLetters::LockFileNameFor(host, QStringLiteral("110"), QStringLiteral("org"));
    QDir().mkpath(QFileInfo(file).absolutePath());
    const QString elsewhere = root + QStringLiteral("elsewhere.lock");

    const struct
    {
        const char* name;
        std::function<void()> before; // what is in the file's place when the first instance comes
        std::function<void()> after;  // what happens to it while the first instance holds the lock
        bool fileUsable;
    } cases[] = {
        {"plain file", [] {}, [] {}, true},
        {"folder", [&] { QDir().mkpath(file); }, [] {}, false},
        {"link", [&] { QFile::link(elsewhere, file); }, [] {}, false},
        {"file the user may only read",
         [&] {
             QFile(file).open(QIODevice::WriteOnly);
             QFile::setPermissions(file, QFile::ReadOwner);
         },
         [] {},
         true},
        {"file removed while held", [] {}, [&] { QFile::remove(file); }, true},
        {"file made a folder while held",
         [] {},
         [&] {
             QFile::remove(file);
             QDir().mkpath(file);
         },
         true},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        {
            TMailboxLock first(host, QStringLiteral("110"), QStringLiteral("org"));
            ASSERT_TRUE(first.IsValid());
            EXPECT_EQ(first.Error().isEmpty(), c.fileUsable) << first.Error().toStdString();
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
    }
}

} // namespace
} // namespace qax
