#include "client/core/data/ReceivedLetters.h"

#include "DataTestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace qax {
namespace {

const QByteArray kDigestA = QByteArray(32, '\xa5');
const QByteArray kDigestB = QByteArray(32, '\x0b');
const QByteArray kHexA = kDigestA.toHex();

// A letter as a server lists it that never marked it read.
TLetterOnServer asListed(const QString& uid, qint64 size, const QByteArray& digest)
{
    return TLetterOnServer{uid, size, digest, digest, 0};
}

// What the record's file gives back, line by line: a letter is its id, a size above 0 and its header block's
// digest, nothing else.
TEST(ReceivedLettersRecord, Lines)
{
    const struct
    {
        QByteArray line;
        const char* uid;
        qint64 size;
        bool overlong = false;
    } cases[] = {
        {"m1 1520 " + kHexA, "m1", 1520},
        {"00000001.5fa2b3c4 9000000000 " + kHexA, "00000001.5fa2b3c4", 9000000000LL},
        {"m1 1520 " + kHexA + " overlong", "m1", 1520, true},
        {"m1 1520 " + kHexA + " overlong x", nullptr, 0},
        {"m1 1520 " + kHexA + " Overlong", nullptr, 0},
        {"m1 1520 " + kHexA + "  overlong", nullptr, 0},
        {"m1 1520 overlong", nullptr, 0},
        // Written before header blocks, or sizes, were recorded: not trusted to tell a letter.
        {"m1 1520", nullptr, 0},
        {"1.eml", nullptr, 0},
        {"m1 0 " + kHexA, nullptr, 0},
        {"m1 -5 " + kHexA, nullptr, 0},
        {"m1 +5 " + kHexA, nullptr, 0},
        {"m1  5 " + kHexA, nullptr, 0},
        {"m1 99999999999999999999 " + kHexA, nullptr, 0},
        {" 5 " + kHexA, nullptr, 0},
        {"\xd0\xb0 5 " + kHexA, nullptr, 0},
        {"m1 5 " + kHexA + "\r", nullptr, 0},
        {"m1 5 " + kHexA + " x", nullptr, 0},
        {"m1 5 " + kHexA.toUpper(), nullptr, 0},
        {"m1 5 " + kHexA.left(62), nullptr, 0},
        {"m1 5 " + kHexA.left(63) + "g", nullptr, 0},
        {"m1 5 " + kHexA + "a5", nullptr, 0},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const TReceivedLetters::TLetters letters = TReceivedLetters::ParseRecord(c.line + '\n');
        if (c.uid == nullptr) {
            EXPECT_TRUE(letters.isEmpty());
            continue;
        }
        EXPECT_EQ(letters, (TReceivedLetters::TLetters{{QString::fromLatin1(c.uid), {c.size, kDigestA, c.overlong}}}));
    }
}

class ReceivedLetters : public test::TempRoot
{};

// A letter is known by its id, its size and its header block together; the record's file goes from an older
// program's forms to the present one at the first change, and the letters the server no longer keeps leave it.
TEST_F(ReceivedLetters, KnownByIdSizeAndHeaderAndForgottenOnceGone)
{
    const QString host = QStringLiteral("pop.example.test");
    const QString port = QStringLiteral("995");
    const QString user = QStringLiteral("org@example.test");
    const QString file = TReceivedLetters(host, port, user).FileName();
    QDir().mkpath(QFileInfo(file).absolutePath());
    writeFile(file, "old-1\nold-2 700\nm2 700 " + kHexA + "\n");

    TReceivedLetters record(host, port, user);
    EXPECT_FALSE(record.Contains(asListed(QStringLiteral("old-1"), 700, kDigestA)));
    EXPECT_FALSE(record.Contains(asListed(QStringLiteral("old-2"), 700, kDigestA)));
    EXPECT_TRUE(record.Contains(asListed(QStringLiteral("m2"), 700, kDigestA)));
    EXPECT_FALSE(record.Contains(asListed(QStringLiteral("m2"), 701, kDigestA)));
    EXPECT_FALSE(record.Contains(asListed(QStringLiteral("m2"), 700, kDigestB)));
    EXPECT_FALSE(record.Contains(asListed(QStringLiteral("m2"), 700, QByteArray())));
    EXPECT_FALSE(record.Contains(asListed(QStringLiteral("m2"), 0, kDigestA)));

    record.Add(QStringLiteral("m1"), 500, kDigestB);
    // Nothing to tell such letters by.
    record.Add(QStringLiteral("m3"), 0, kDigestB);
    record.Add(QStringLiteral("m3"), 500, QByteArray());
    record.Add(QStringLiteral("bad id"), 500, kDigestB);
    EXPECT_EQ(readFile(file), "m1 500 " + kDigestB.toHex() + "\nm2 700 " + kHexA + "\n");
    EXPECT_TRUE(TReceivedLetters(host, port, user).Contains(asListed(QStringLiteral("m1"), 500, kDigestB)));

    // The same id and size with another header block is another letter.
    record.Add(QStringLiteral("m1"), 500, kDigestA);
    EXPECT_FALSE(record.Contains(asListed(QStringLiteral("m1"), 500, kDigestB)));
    EXPECT_EQ(readFile(file), "m1 500 " + kHexA + "\nm2 700 " + kHexA + "\n");

    // A letter left on the server for running past its announced size is another thing than a received one.
    record.AddOverlong(QStringLiteral("m3"), 900, kDigestB);
    EXPECT_TRUE(record.ContainsOverlong(asListed(QStringLiteral("m3"), 900, kDigestB)));
    EXPECT_FALSE(record.Contains(asListed(QStringLiteral("m3"), 900, kDigestB)));
    EXPECT_FALSE(record.ContainsOverlong(asListed(QStringLiteral("m3"), 900, kDigestA)));
    EXPECT_FALSE(record.ContainsOverlong(asListed(QStringLiteral("m1"), 500, kDigestA)));
    EXPECT_EQ(readFile(file), "m1 500 " + kHexA + "\nm2 700 " + kHexA + "\nm3 900 " + kDigestB.toHex() + " overlong\n");
    EXPECT_TRUE(TReceivedLetters(host, port, user).ContainsOverlong(asListed(QStringLiteral("m3"), 900, kDigestB)));

    record.Forget({QStringLiteral("m1"), QStringLiteral("m9")}, nullptr);
    EXPECT_EQ(readFile(file), "m2 700 " + kHexA + "\nm3 900 " + kDigestB.toHex() + " overlong\n");
    record.Add(QStringLiteral("m4"), 40, kDigestB);
    const QStringList listed = {QStringLiteral("m4"), QStringLiteral("m5")};
    record.Forget({}, &listed);
    EXPECT_EQ(readFile(file), "m4 40 " + kDigestB.toHex() + "\n");
    EXPECT_TRUE(TReceivedLetters(host, port, user).Contains(asListed(QStringLiteral("m4"), 40, kDigestB)));
}

// A letter the server marked read since it was recorded is still known: its digest leaves the marks out, and its
// size may have grown by them (by their bytes with CR LF ends, or fewer where the server counts bare LF). A
// record written before the marks were left out holds the digest of every line: a letter is known by that too.
TEST_F(ReceivedLetters, KnownThoughTheServerMarkedItRead)
{
    const QString host = QStringLiteral("pop.example.test");
    const QString port = QStringLiteral("110");
    const QString user = QStringLiteral("org@example.test");
    const QString file = TReceivedLetters(host, port, user).FileName();
    QDir().mkpath(QFileInfo(file).absolutePath());
    // m1 as this program records it; m2 as the earlier one did, marks and all.
    writeFile(file, "m1 700 " + kHexA + "\nm2 900 " + kHexA + "\nm3 500 " + kHexA + " overlong\n");
    const TReceivedLetters record(host, port, user);

    const struct
    {
        const char* name;
        TLetterOnServer letter;
        bool known;
    } cases[] = {
        {"unmarked", {QStringLiteral("m1"), 700, kDigestA, kDigestA, 0}, true},
        {"marked since", {QStringLiteral("m1"), 748, kDigestA, kDigestB, 48}, true},
        {"marked since, counted with LF", {QStringLiteral("m1"), 744, kDigestA, kDigestB, 48}, true},
        {"grown past its marks", {QStringLiteral("m1"), 749, kDigestA, kDigestB, 48}, false},
        {"shrunk", {QStringLiteral("m1"), 699, kDigestA, kDigestA, 0}, false},
        {"another header block", {QStringLiteral("m1"), 748, kDigestB, kDigestB, 48}, false},
        {"no header block", {QStringLiteral("m1"), 700, QByteArray(), QByteArray(), 0}, false},
        {"no size", {QStringLiteral("m1"), 0, kDigestA, kDigestA, 0}, false},
        {"recorded whole, as it was", {QStringLiteral("m2"), 900, kDigestB, kDigestA, 48}, true},
        {"recorded whole, marked again since", {QStringLiteral("m2"), 920, kDigestB, kDigestB, 68}, false},
        {"another id", {QStringLiteral("m9"), 700, kDigestA, kDigestA, 0}, false},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(record.Contains(c.letter), c.known);
        EXPECT_FALSE(record.ContainsOverlong(c.letter));
    }
    EXPECT_TRUE(record.ContainsOverlong(TLetterOnServer{QStringLiteral("m3"), 520, kDigestA, kDigestB, 20}));
    EXPECT_FALSE(record.Contains(TLetterOnServer{QStringLiteral("m3"), 520, kDigestA, kDigestB, 20}));
}

} // namespace
} // namespace qax
