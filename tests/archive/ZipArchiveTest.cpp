// The in-memory zip archive: round trips, the five read methods on archives written by other tools,
// broken archives, names and the entry list.
#include "client/core/archive/ZipArchive.h"

#include "client/core/Core.h"
#include "client/core/archive/ArchiveItem.h"
#include "tests/archive/ArchiveFixtures.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>

#include <gtest/gtest.h>

#include <stdexcept>

namespace qax::test {
namespace {

class ZipArchiveTest : public ArchiveFixtures
{};

// The buffer is filled first, so the byte comparisons only pass if SaveToStream replaces its
// content rather than appending. The position check requires the buffer to be left rewound to 0.
QByteArray itemBytes(const IArchiveItemPtr& item)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    buffer.write("stale bytes that must go");
    item->SaveToStream(buffer);
    EXPECT_EQ(buffer.pos(), 0);
    return buffer.data();
}

TEST_F(ZipArchiveTest, ReadsEveryMethodByteForByte)
{
    const QByteArray payload = readFile(fixture("content.bin"));
    ASSERT_FALSE(payload.isEmpty());
    // Each fixture holds the same two entries, a copy of content.bin and an empty text file, each
    // written a different way by the generator script.
    for (const char* name : {"m0.zip", "m8.zip", "m12.zip", "m14.zip"}) {
        SCOPED_TRACE(name);
        const IZipArchivePtr zip = Core::NewZipArchive();
        zip->LoadFromFile(fixture(QLatin1String(name)));
        ASSERT_EQ(zip->GetItems()->Count(), 2);
        // Entry names keep the backslash as stored in the archive.
        EXPECT_EQ(zip->GetItems()->GetItem(0)->GetName(), QStringLiteral("dir\\content.bin"));
        EXPECT_EQ(itemBytes(zip->GetItems()->GetItem(0)), payload);
        EXPECT_EQ(zip->GetItems()->GetItem(1)->GetName(), QStringLiteral("empty.txt"));
        EXPECT_TRUE(itemBytes(zip->GetItems()->GetItem(1)).isEmpty());
        // Found by the backslash name in any letter case.
        ASSERT_NE(zip->Find(QStringLiteral("DIR\\Content.BIN")), nullptr);
        // Find does not turn "/" into "\", so a forward-slash name does not match.
        EXPECT_EQ(zip->Find(QStringLiteral("dir/content.bin")), nullptr);
    }
    // m97.zip holds three WAV files, each found by name and compared with its own fixture file.
    const IZipArchivePtr wav = Core::NewZipArchive();
    wav->LoadFromFile(fixture(QStringLiteral("m97.zip")));
    ASSERT_EQ(wav->GetItems()->Count(), 3);
    for (const char* name : {"tone.wav", "mono8.wav", "deep24.wav"}) {
        SCOPED_TRACE(name);
        const IArchiveItemPtr item = wav->Find(QLatin1String(name));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(itemBytes(item), readFile(fixture(name)));
    }
}

TEST_F(ZipArchiveTest, BrokenArchivesRaise)
{
    struct Case
    {
        const char* file;
        const char* message;
    };

    // An empty message accepts any error text. content.bin is not a zip at all.
    for (const Case& c : {Case{"bad-crc.zip", "CRC"},
                          Case{"truncated.zip", ""},
                          Case{"unknown-method.zip", "method"},
                          Case{"content.bin", ""}}) {
        SCOPED_TRACE(c.file);
        const IZipArchivePtr zip = Core::NewZipArchive();
        try {
            zip->LoadFromFile(fixture(QLatin1String(c.file)));
            ADD_FAILURE() << "no exception";
        } catch (const Error& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.message), Qt::CaseInsensitive)) << e.what();
        }
    }
}

TEST_F(ZipArchiveTest, SaveAndLoadKeepOrderNamesAndBytes)
{
    QByteArray binary;
    for (int i = 0; i < 70000; ++i) {
        binary.append(static_cast<char>((i * 131) ^ (i >> 3)));
    }
    const IZipArchivePtr zip = Core::NewZipArchive();
    const IStreamPtr source = Core::NewStream();
    // The 13 bytes are the length of "revision=42\r\n". The write leaves the stream at 13, and
    // after AddIStream it is back at 0.
    source->Write("revision=42\r\n", 13);
    zip->AddIStream(QStringLiteral("info.txt"), source);
    EXPECT_EQ(source->GetPosition(), 0);
    QBuffer files;
    files.setData("AB=C:\\x\r\n");
    files.open(QIODevice::ReadOnly);
    zip->AddStream(QStringLiteral("files.txt"), files);
    QBuffer binaryDevice(&binary);
    binaryDevice.open(QIODevice::ReadOnly);
    zip->AddStream(QStringLiteral("sub\\data.bin"), binaryDevice);
    // The same QBuffer is added a second time after it has already been read. Only the name of
    // this entry is checked.
    zip->AddStream(QStringLiteral("Файл.txt"), files);

    const QString path = root + QStringLiteral("out.zip");
    // Saving over an existing file replaces its content.
    writeFile(path, "previous file");
    zip->SaveToFile(path);

    const IZipArchivePtr back = Core::NewZipArchive();
    back->LoadFromFile(path);
    ASSERT_EQ(back->GetItems()->Count(), 4);
    const QStringList names{QStringLiteral("info.txt"),
                            QStringLiteral("files.txt"),
                            QStringLiteral("sub\\data.bin"),
                            QStringLiteral("Файл.txt")};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(back->GetItems()->GetItem(i)->GetName(), names[i]);
    }
    EXPECT_EQ(itemBytes(back->GetItems()->GetItem(0)), QByteArray("revision=42\r\n"));
    EXPECT_EQ(itemBytes(back->GetItems()->GetItem(2)), binary);

    // Through IStream too; the destination is left at its end.
    const IStreamPtr dest = Core::NewStream();
    back->SaveToIStream(dest);
    // The destination is left at its end. LoadFromIStream below still reads the whole archive from
    // that same stream.
    EXPECT_EQ(dest->GetPosition(), dest->GetSize());
    const IZipArchivePtr again = Core::NewZipArchive();
    again->LoadFromIStream(dest);
    EXPECT_EQ(itemBytes(again->Find(QStringLiteral("sub\\data.bin"))), binary);
}

TEST_F(ZipArchiveTest, EmptyArchiveSavesZeroBytesAndLoadsBack)
{
    const QString path = root + QStringLiteral("empty.zip");
    writeFile(path, "old");
    const IZipArchivePtr zip = Core::NewZipArchive();
    zip->SaveToFile(path);
    EXPECT_TRUE(QFile::exists(path));
    // An archive with no entries is saved as a 0-byte file, and loading 0 bytes gives an empty
    // list without raising.
    EXPECT_EQ(QFile(path).size(), 0);
    zip->LoadFromFile(path);
    EXPECT_EQ(zip->GetItems()->Count(), 0);
    EXPECT_EQ(zip->Find(QStringLiteral("x")), nullptr);
    // For a name that is not in the archive, ItemText gives an empty string.
    EXPECT_TRUE(zip->ItemText(QStringLiteral("x")).isEmpty());
}

TEST_F(ZipArchiveTest, ItemTextEndsEveryLineWithCrLf)
{
    struct Case
    {
        QByteArray bytes;
        QString text;
    };

    // Lone LF becomes CRLF and existing CRLF is kept. Every text gets a final CRLF, except the
    // empty one, which stays empty. A byte order mark is read and does not appear in the text.
    const Case cases[] = {
        {QByteArray("one\r\ntwo"), QStringLiteral("one\r\ntwo\r\n")},
        {QByteArray("one\ntwo\n"), QStringLiteral("one\r\ntwo\r\n")},
        {QByteArray("\xcf\xf0\xe8\xe2\xb3\xf2"), QStringLiteral("Привіт\r\n")},
        {QByteArray("\xEF\xBB\xBF\xD0\x87\r\n"), QStringLiteral("Ї\r\n")},
        {QByteArray::fromHex("fffe41000d000a004200"), QStringLiteral("A\r\nB\r\n")},
        {QByteArray(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        const IZipArchivePtr zip = Core::NewZipArchive();
        const IStreamPtr s = Core::NewStream();
        s->Write(c.bytes.constData(), static_cast<int32_t>(c.bytes.size()));
        zip->AddIStream(QStringLiteral("t.txt"), s);
        // The lookup is made with "T.TXT" for an entry named "t.txt", so ItemText finds names in
        // any letter case.
        EXPECT_EQ(zip->ItemText(QStringLiteral("T.TXT")), c.text);
    }
}

TEST_F(ZipArchiveTest, AddFileNamesByFileAndAllowsTwins)
{
    const QString path = root + QStringLiteral("report.xml");
    writeFile(path, "<x/>");
    const IZipArchivePtr zip = Core::NewZipArchive();
    // AddFile names the entry by the file name alone. Adding the same file twice gives two
    // entries, and Find returns the first.
    zip->AddFile(path);
    zip->AddFile(path);
    ASSERT_EQ(zip->GetItems()->Count(), 2);
    EXPECT_EQ(zip->GetItems()->GetItem(1)->GetName(), QStringLiteral("report.xml"));
    EXPECT_EQ(zip->Find(QStringLiteral("report.xml")), zip->GetItems()->GetItem(0));
    try {
        zip->AddFile(root + QStringLiteral("missing.xml"));
        ADD_FAILURE() << "no exception";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("File not found: ") + root + QStringLiteral("missing.xml"));
    }
    // A missing file raises, and the list is left at two entries.
    EXPECT_EQ(zip->GetItems()->Count(), 2);
    // Two entries of one name cannot be told apart in a zip directory: saving refuses.
    EXPECT_THROW(zip->SaveToFile(root + QStringLiteral("twins.zip")), Error);
}

TEST_F(ZipArchiveTest, EntriesCarryTheirFilesTimeSoTwoBuildsAreTheSameBytes)
{
    const QString path = root + QStringLiteral("debug.log");
    writeFile(path, "log");
    // The seconds are even because a DOS time keeps seconds in 2-second units, so 6 is stored as 3
    // and reads back exactly.
    const QDateTime written(QDate(2020, 1, 2), QTime(3, 4, 6));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(written, QFileDevice::FileModificationTime));
    }
    const IZipArchivePtr zip = Core::NewZipArchive();
    zip->AddFile(path);
    const IStreamPtr first = Core::NewStream();
    const IStreamPtr second = Core::NewStream();
    zip->SaveToIStream(first);
    zip->SaveToIStream(second);
    const QByteArray bytes = ReadWholeStream(first);
    EXPECT_EQ(bytes, ReadWholeStream(second));
    // The local header's DOS time and date (offsets 10 and 12): 03:04:06 on 2 January 2020.
    ASSERT_GT(bytes.size(), 14);
    const auto word = [&](int at) {
        return static_cast<int>(static_cast<uint8_t>(bytes[at])) | static_cast<uint8_t>(bytes[at + 1]) << 8;
    };
    // 3<<11 | 4<<5 | 3 gives 6144 + 128 + 3 = 6275. The date 40<<9 | 1<<5 | 2 gives 20480 + 32 + 2
    // = 20514.
    EXPECT_EQ(word(10), 3 << 11 | 4 << 5 | 6 / 2);
    EXPECT_EQ(word(12), (2020 - 1980) << 9 | 1 << 5 | 2);
}

TEST_F(ZipArchiveTest, ArchiveOfAnotherToolWithTwinNamesOpens)
{
    const IZipArchivePtr zip = Core::NewZipArchive();
    // Loading accepts duplicate names that saving refuses. The entries keep their order, and Find
    // returns the first "files.txt".
    zip->LoadFromFile(QStringLiteral(QAX_SOURCE_DIR "/tests/archive/data/duplicate-names.zip"));
    const auto items = zip->GetItems();
    ASSERT_EQ(items->Count(), 3);
    const QStringList names{QStringLiteral("files.txt"), QStringLiteral("info.txt"), QStringLiteral("files.txt")};
    const QList<QByteArray> bytes{"first\r\n", "between\r\n", "second\r\n"};
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items->GetItem(i)->GetName(), names.at(i));
        EXPECT_EQ(itemBytes(items->GetItem(i)), bytes.at(i));
    }
    EXPECT_EQ(zip->Find(QStringLiteral("FILES.TXT")), items->GetItem(0));
}

TEST_F(ZipArchiveTest, ListIndexRules)
{
    const auto list = Core::NewList<IArchiveItemPtr>();
    const IArchiveItemPtr a = Core::NewArchiveItem();
    const IArchiveItemPtr b = Core::NewArchiveItem();
    EXPECT_EQ(list->Add(a), 0);
    // Inserting at index Count, here 1, appends. Index 3 is beyond Count and raises.
    list->Insert(1, b);
    EXPECT_EQ(list->IndexOf(b), 1);
    // GetItem returns nullptr outside 0..Count-1, while Delete and Insert raise std::out_of_range.
    EXPECT_EQ(list->GetItem(-1), nullptr);
    EXPECT_EQ(list->GetItem(2), nullptr);
    EXPECT_THROW(list->Delete(-1), std::out_of_range);
    EXPECT_THROW(list->Delete(2), std::out_of_range);
    EXPECT_THROW(list->Insert(3, a), std::out_of_range);
    list->Remove(a);
    try {
        // Removing an item that is not in the list raises Error rather than std::out_of_range, and
        // the count stays at 1.
        list->Remove(a);
        ADD_FAILURE() << "no exception";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Can not delete. Item not found in list."));
    }
    EXPECT_EQ(list->Count(), 1);
}

} // namespace
} // namespace qax::test
