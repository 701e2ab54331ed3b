// The client's byte buffer: positions, copies between buffers, files and devices.
#include "client/core/Core.h"
#include "client/core/Error.h"
#include "client/core/PrivateFiles.h"
#include "client/core/data/StoredFiles.h"
#include "tests/core/FileAge.h"
#include "tests/core/StreamBytes.h"
#include "tests/support/SmallDisk.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace qax;

namespace {

using test::bytesOf;

IStreamPtr streamOf(const QByteArray& bytes)
{
    IStreamPtr s = Core::NewStream();
    s->Write(bytes.constData(), static_cast<int32_t>(bytes.size()));
    return s;
}

TEST(Stream, ReadWriteAndPositions)
{
    IStreamPtr s = Core::NewStream();
    EXPECT_EQ(s->Write("hello", 5), 5);
    EXPECT_EQ(s->GetSize(), 5);
    EXPECT_EQ(s->GetPosition(), 5);

    char buf[8] = "-------";
    EXPECT_EQ(s->Read(buf, 3), 0); // at the end
    EXPECT_EQ(std::string(buf), "-------");
    s->SetPosition(2);
    EXPECT_EQ(s->Read(buf, 8), 3);
    EXPECT_EQ(std::string(buf, 3), "llo");
    EXPECT_EQ(s->GetPosition(), 5);

    s->SetPosition(100); // past the end is accepted
    EXPECT_EQ(s->Read(buf, 1), 0);
    s->SetPosition(-5);
    EXPECT_EQ(s->Read(buf, 1), 0);
    s->SetPosition(7);
    EXPECT_EQ(s->Write("!", 1), 1);
    EXPECT_EQ(bytesOf(s), QByteArray("hello\0\0!", 8)); // the gap reads as zeros

    s->SetPosition(1);
    s->Write("EL", 2);
    EXPECT_EQ(bytesOf(s).left(5), QByteArray("hELlo"));
    EXPECT_EQ(s->GetSize(), 8);

    s->Clear();
    EXPECT_EQ(s->GetSize(), 0);
    EXPECT_EQ(s->GetPosition(), 0);
}

TEST(Stream, LoadFromIStreamCounts)
{
    IStreamPtr source = streamOf("0123456789");

    IStreamPtr all = Core::NewStream();
    ASSERT_EQ(source->GetPosition(), 10);
    all->LoadFromIStream(source, -1); // the whole source even though it sat at its end
    EXPECT_EQ(bytesOf(all), QByteArray("0123456789"));
    EXPECT_EQ(all->GetPosition(), 10);
    EXPECT_EQ(source->GetPosition(), 10);

    source->SetPosition(3);
    IStreamPtr part = streamOf("old content that goes");
    part->LoadFromIStream(source, 4);
    EXPECT_EQ(bytesOf(part), QByteArray("3456"));
    EXPECT_EQ(part->GetPosition(), 4);
    EXPECT_EQ(source->GetPosition(), 7);

    part->LoadFromIStream(source, 0);
    EXPECT_EQ(part->GetSize(), 0);

    // More than the source can give: the content is still Count bytes, the tail zero.
    source->SetPosition(8);
    part->LoadFromIStream(source, 4);
    EXPECT_EQ(bytesOf(part), QByteArray("89\0\0", 4));

    // Loading a buffer from itself.
    all->LoadFromIStream(all, -1);
    EXPECT_EQ(bytesOf(all), QByteArray("0123456789"));
}

TEST(Stream, LoadFromAndSaveToDevices)
{
    QByteArray backing("abcdefgh");
    QBuffer device(&backing);
    ASSERT_TRUE(device.open(QIODevice::ReadWrite));
    device.seek(5);

    for (int64_t count : {int64_t{0}, int64_t{-1}}) {
        IStreamPtr s = streamOf("previous");
        EXPECT_EQ(s->LoadFromStream(device, count), 8); // from the device's start
        EXPECT_EQ(bytesOf(s), backing);
        EXPECT_EQ(s->GetPosition(), 8);
    }

    device.seek(2);
    IStreamPtr s = Core::NewStream();
    EXPECT_EQ(s->LoadFromStream(device, 3), 3);
    EXPECT_EQ(bytesOf(s), QByteArray("cde"));

    device.seek(6);
    EXPECT_THROW(s->LoadFromStream(device, 5), StreamReadError);
    EXPECT_EQ(bytesOf(s), QByteArray("gh")); // what was copied before the shortfall remains

    QByteArray outBacking("XY");
    QBuffer out(&outBacking);
    ASSERT_TRUE(out.open(QIODevice::ReadWrite));
    out.seek(2);
    s->SetPosition(1);
    s->SaveToStream(out);
    EXPECT_EQ(outBacking, QByteArray("XYgh"));
    EXPECT_EQ(s->GetPosition(), 1);

    device.seek(3);
    EXPECT_EQ(bytesOf(Core::NewStream(device)), backing);
}

TEST(Stream, FilesWholeContentAndFailures)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("звіт.bin"));

    IStreamPtr s = streamOf(QByteArray("binary\0data", 11));
    s->SetPosition(4);
    s->SaveToFile(path);
    EXPECT_EQ(s->GetPosition(), 4);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("binary\0data", 11));
    file.close();

    IStreamPtr loaded = streamOf("0123456789ABCDEF");
    loaded->SetPosition(3);
    loaded->LoadFromFile(path);
    EXPECT_EQ(bytesOf(loaded), QByteArray("binary\0data", 11));
    EXPECT_EQ(loaded->GetPosition(), 3);
    loaded->SetPosition(20);
    loaded->LoadFromFile(path);
    EXPECT_EQ(loaded->GetPosition(), 11); // moved to the new end

    EXPECT_EQ(bytesOf(Core::NewStream(path)), QByteArray("binary\0data", 11));

    EXPECT_THROW(loaded->LoadFromFile(dir.filePath(QStringLiteral("missing"))), FileError);
    EXPECT_EQ(loaded->GetSize(), 11); // unchanged by the failed load
    EXPECT_THROW(Core::NewStream(dir.filePath(QStringLiteral("missing"))), FileError);
    EXPECT_THROW(loaded->LoadFromFile(dir.path()), FileError); // a folder is no file
    EXPECT_THROW(s->SaveToFile(dir.filePath(QStringLiteral("no/such/folder/f"))), FileError);
}

// A saved file is the user's alone, and a save that fails (a full disk, a read-only folder) leaves the
// previous file byte for byte: the save never falls back to writing over it in place.
TEST(Stream, FailedSaveKeepsThePreviousFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("report.xml"));
    streamOf("old content")->SaveToFile(path);
    EXPECT_EQ(QFile(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());

    // No file can be made in the folder, though the file itself could be written in place.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    if (::access(QFile::encodeName(dir.path()).constData(), W_OK) != 0) {
        EXPECT_THROW(streamOf("new content")->SaveToFile(path), FileError);
        EXPECT_EQ(bytesOf(Core::NewStream(path)), QByteArray("old content"));
    }
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    qax::testing::SmallDisk disk;
    QAX_REQUIRE_SMALL_DISK(disk);
    const QString onDisk = QString::fromStdString(disk.Path("report.xml"));
    streamOf(QByteArray(3000, 'o'))->SaveToFile(onDisk);
    disk.Fill();
    EXPECT_THROW(streamOf(QByteArray(40000, 'n'))->SaveToFile(onDisk), FileError);
    EXPECT_EQ(bytesOf(Core::NewStream(onDisk)), QByteArray(3000, 'o'));
}

// A new stored file is created whole and never takes the place of a file another writer put there meanwhile.
TEST(Stream, ACreatedFileNeverReplacesOneThatIsThere)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("J1499101.XML"));
    EXPECT_TRUE(CreatePrivateFile(path, "mine"));
    EXPECT_EQ(bytesOf(Core::NewStream(path)), QByteArray("mine"));
    EXPECT_EQ(QFile(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
    EXPECT_FALSE(CreatePrivateFile(path, "another writer's"));
    EXPECT_EQ(bytesOf(Core::NewStream(path)), QByteArray("mine"));
    // A dangling link is a name taken too.
    const QString link = dir.filePath(QStringLiteral("J1499102.XML"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("nowhere")), link));
    EXPECT_FALSE(CreatePrivateFile(link, "x"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("nowhere"))));
    EXPECT_THROW(CreatePrivateFile(dir.filePath(QStringLiteral("no-folder/J1499103.XML")), "x"), FileError);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              (QStringList{QStringLiteral("J1499101.XML"), QStringLiteral("J1499102.XML")}));
}

// A save killed between its write and its rename leaves a temporary file whose name says what it is: a listing
// of stored files never shows it, leaves it while it may be a writer's at work, and removes it once it is old.
TEST(Stream, ASaveKilledHalfwayLeavesATemporaryFileTheListingsKnow)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("report.xml"));
    const IStreamPtr big = streamOf(QByteArray(16 << 20, 'r'));
    QStringList leftovers;
    for (int attempt = 0; attempt < 20 && leftovers.isEmpty(); ++attempt) {
        QFile::remove(path);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (;;) {
                try {
                    big->SaveToFile(path);
                } catch (...) {
                    ::_exit(1);
                }
            }
        }
        // Once the first save is through, the saves follow one another: most of the time one is halfway.
        for (int wait = 0; wait < 10000 && !QFileInfo::exists(path); ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + attempt));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        leftovers = QDir(dir.path()).entryList(QDir::Files);
        leftovers.removeAll(QStringLiteral("report.xml"));
    }
    ASSERT_FALSE(leftovers.isEmpty()) << "no save was killed halfway";
    QStringList paths;
    for (const QString& name : std::as_const(leftovers)) {
        EXPECT_TRUE(IsTemporaryFileName(name)) << name.toStdString();
        paths << dir.filePath(name);
    }
    QStringList removed;
    const QStringList listed = ListStoredFiles(dir.path(), &removed);
    EXPECT_TRUE(listed == QStringList{path} || listed.isEmpty()) << listed.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(removed.isEmpty());
    for (const QString& leftover : std::as_const(paths)) {
        ASSERT_TRUE(test::Backdate(leftover, kStaleTemporaryFileSeconds + 60));
    }
    ListStoredFiles(dir.path(), &removed);
    EXPECT_EQ(removed, paths);
    for (const QString& leftover : std::as_const(paths)) {
        EXPECT_FALSE(QFileInfo::exists(leftover)) << leftover.toStdString();
    }
}

TEST(Stream, SharedReferencesSeeOneBuffer)
{
    IStreamPtr a = Core::NewStream();
    IStreamPtr b = a;
    a->Write("xyz", 3);
    EXPECT_EQ(b->GetSize(), 3);
    IStreamPtr c = Core::NewStream();
    EXPECT_NE(a.get(), c.get());
    EXPECT_EQ(c->GetSize(), 0);
}

} // namespace
