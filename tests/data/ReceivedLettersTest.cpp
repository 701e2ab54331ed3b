#include "client/core/data/ReceivedLetters.h"

#include "DataTestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace qax {
namespace {

// What the record's file gives back, line by line: a letter is its id and a size above 0, nothing else.
TEST(ReceivedLettersRecord, Lines)
{
    const struct
    {
        const char* line;
        const char* uid;
        qint64 size;
    } cases[] = {
        {"m1 1520", "m1", 1520},
        {"00000001.5fa2b3c4 9000000000", "00000001.5fa2b3c4", 9000000000LL},
        // Written before sizes were recorded: not trusted to tell a letter.
        {"1.eml", nullptr, 0},
        {"m1 0", nullptr, 0},
        {"m1 -5", nullptr, 0},
        {"m1 +5", nullptr, 0},
        {"m1  5", nullptr, 0},
        {"m1 5 x", nullptr, 0},
        {"m1 5\r", nullptr, 0},
        {"m1 99999999999999999999", nullptr, 0},
        {" 5", nullptr, 0},
        {"\xd0\xb0 5", nullptr, 0},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const TReceivedLetters::TLetters letters = TReceivedLetters::ParseRecord(QByteArray(c.line) + '\n');
        if (c.uid == nullptr) {
            EXPECT_TRUE(letters.isEmpty());
            continue;
        }
        EXPECT_EQ(letters, (TReceivedLetters::TLetters{{QString::fromLatin1(c.uid), c.size}}));
    }
}

class ReceivedLetters : public test::TempRoot
{};

// A letter is known by its id and its size together; the record's file goes from an older program's id-only
// form to the sized form at the first change, and the letters the server no longer keeps leave it.
TEST_F(ReceivedLetters, KnownByIdAndSizeAndForgottenOnceGone)
{
    const QString host = QStringLiteral("pop.example.test");
    const QString port = QStringLiteral("995");
    const QString user = QStringLiteral("org@example.test");
    const QString file = TReceivedLetters(host, port, user).FileName();
    QDir().mkpath(QFileInfo(file).absolutePath());
    writeFile(file, "old-1\nold-2\nm2 700\n");

    TReceivedLetters record(host, port, user);
    EXPECT_FALSE(record.Contains(QStringLiteral("old-1"), 700));
    EXPECT_TRUE(record.Contains(QStringLiteral("m2"), 700));
    EXPECT_FALSE(record.Contains(QStringLiteral("m2"), 701));
    EXPECT_FALSE(record.Contains(QStringLiteral("m2"), 0));

    record.Add(QStringLiteral("m1"), 500);
    // Nothing to tell such letters by.
    record.Add(QStringLiteral("m3"), 0);
    record.Add(QStringLiteral("bad id"), 500);
    EXPECT_EQ(readFile(file), QByteArray("m1 500\nm2 700\n"));
    EXPECT_TRUE(TReceivedLetters(host, port, user).Contains(QStringLiteral("m1"), 500));

    // The same id with another size is another letter.
    record.Add(QStringLiteral("m1"), 800);
    EXPECT_FALSE(record.Contains(QStringLiteral("m1"), 500));
    EXPECT_EQ(readFile(file), QByteArray("m1 800\nm2 700\n"));

    record.Forget({QStringLiteral("m1"), QStringLiteral("m9")}, nullptr);
    EXPECT_EQ(readFile(file), QByteArray("m2 700\n"));
    record.Add(QStringLiteral("m4"), 40);
    const QStringList listed = {QStringLiteral("m4"), QStringLiteral("m5")};
    record.Forget({}, &listed);
    EXPECT_EQ(readFile(file), QByteArray("m4 40\n"));
    EXPECT_TRUE(TReceivedLetters(host, port, user).Contains(QStringLiteral("m4"), 40));
}

} // namespace
} // namespace qax
