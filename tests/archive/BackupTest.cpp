// Backup and restore on real files: what a backup holds, its description, restoring reports and the
// database, the checks made before anything is written, and a backup of the earlier generation.
#include "client/core/archive/Backup.h"

#include "client/core/Core.h"
#include "client/core/Error.h"
#include "client/core/Folders.h"
#include "client/core/WaitHook.h"
#include "client/core/data/DataVerify.h"
#include "client/core/data/Utils.h"
#include "tests/core/TempRoot.h"
#include "tests/support/LegacyFixtures.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace qax::test {
namespace {

class BackupTest : public TempRoot
{
protected:
    void SetUp() override
    {
        TempRoot::SetUp();
        // The revision 42 written here is what later shows up as "revision=42" in info.txt and as
        // TBackupInfo::Revision.
        writeFile(GetConfigDir() + QStringLiteral("params.xml"),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?><params>"
                  "<param name=\"software_revision\">42</param></params>");
        // The singletons are released only after params.xml is in place in this root.
        Core::ReleaseSingletons();
        // Counts every wait the backup code reports. A backup with three report files is expected
        // to call it at least four times.
        SetWaitHook([this] { ++waits; });
    }

    void TearDown() override
    {
        SetWaitHook(nullptr);
        TempRoot::TearDown();
    }

    QString out(const QString& rel) const { return root + QStringLiteral("out/") + rel; }

    // Adds one PROFILE row whose three output folders are the places the backup searches for
    // report files. An empty QString leaves a folder unset.
    void addProfile(const QString& quvra, const QString& dpi, const QString& dks)
    {
        IQueryResultsPtr results;
        Core::NewQuery()->Insert(QStringLiteral("insert into PROFILE (NAME, CATALOG_OUT_QUVRA, CATALOG_OUT_DPI, "
                                                "CATALOG_OUT_DKS) values (:1, :2, :3, :4)"),
                                 {QStringLiteral("p"), quvra, dpi, dks},
                                 results);
    }

    void put(const QString& path, const QByteArray& bytes)
    {
        // Creates the missing parent folders first, because writeFile alone does not create them.
        QDir().mkpath(QFileInfo(path).path());
        writeFile(path, bytes);
    }

    // Profiles A (one folder for two authorities, one missing) and B; three report files, two skipped.
    void reportTree()
    {
        // Profile A names out("a") for two authorities, yet its files must appear in the archive
        // only once. The folder "missing" does not exist and must not make the backup fail.
        addProfile(out("a"), out("a"), out("missing"));
        addProfile(out("b"), QString(), QString());
        put(out("a/r1.xml"), "<r1/>");
        put(out("a/sub/r2.kvt"), "receipt two");
        // The tests expect this file to be left out because it sits two folders below the profile
        // folder. skip.txt is expected to be left out because of its extension.
        put(out("a/sub/deeper/no.xml"), "too deep");
        put(out("a/skip.txt"), "not a report");
        put(out("b/r3.pfz"), QByteArray(5000, 'z'));
    }

    // Returns the entry names in the archive's own order, which is what the order checks below
    // compare.
    static QStringList entryNames(const QString& zipPath)
    {
        const IZipArchivePtr zip = Core::NewZipArchive();
        zip->LoadFromFile(zipPath);
        QStringList names;
        for (int i = 0; i < zip->GetItems()->Count(); ++i) {
            names << zip->GetItems()->GetItem(i)->GetName();
        }
        return names;
    }

    static QString itemText(const QString& zipPath, const QString& name)
    {
        const IZipArchivePtr zip = Core::NewZipArchive();
        zip->LoadFromFile(zipPath);
        return zip->ItemText(name);
    }

    static void makeZip(const QString& path, const QList<QPair<QString, QByteArray>>& entries)
    {
        const IZipArchivePtr zip = Core::NewZipArchive();
        for (const auto& e : entries) {
            const IStreamPtr s = Core::NewStream();
            s->Write(e.second.constData(), static_cast<int32_t>(e.second.size()));
            zip->AddIStream(e.first, s);
        }
        zip->SaveToFile(path);
    }

    // Reads backup.log from the debug folder. The tests search it for the messages the backup and
    // restore steps write.
    QString log() const { return QString::fromUtf8(readFile(GetDebugDir() + QStringLiteral("backup.log"))); }

    int waits = 0;
};

TEST_F(BackupTest, WithoutReportsHoldsInfoAndDatabase)
{
    reportTree();
    const QString file = root + QStringLiteral("b.zip");
    const IBackupPtr backup = Core::NewBackup();
    // The CRLF inside the comment is stored in info.txt as a tab, so each key=value pair stays on
    // one line. GetBackupInfo turns the tab back into CRLF.
    ASSERT_TRUE(backup->Backup(file, QStringLiteral("перший\r\nдругий"), false)) << backup->GetError().toStdString();
    EXPECT_TRUE(backup->GetError().isEmpty());
    // Without reports the archive holds only info.txt followed by database.sqlite, with no
    // files.txt, and info.txt gives files=0.
    EXPECT_EQ(entryNames(file), (QStringList{QStringLiteral("info.txt"), QStringLiteral("database.sqlite")}));
    EXPECT_EQ(itemText(file, QStringLiteral("info.txt")),
              QStringLiteral("comment=перший\tдругий\r\nrevision=42\r\nfiles=0\r\n"));
    // No "b.zip.zip" is left behind. The archive is built under another name and then renamed,
    // which the "archive renamed" log line in the next test confirms.
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".zip")));
}

TEST_F(BackupTest, WithReportsHoldsEachFileOnceAndDescribesItself)
{
    reportTree();
    const QString file = root + QStringLiteral("b.zip");
    const IBackupPtr backup = Core::NewBackup();
    ASSERT_TRUE(backup->Backup(file, QStringLiteral("line one\r\nline two"), true)) << backup->GetError().toStdString();
    const QStringList names = entryNames(file);
    // The six entries are the three reports, then files.txt, info.txt and database.sqlite. The
    // tests expect a/sub/r2.kvt, found one folder down, to come before a/r1.xml.
    ASSERT_EQ(names.size(), 6) << names.join(QLatin1Char(',')).toStdString();
    const QStringList paths{out("a/sub/r2.kvt"), out("a/r1.xml"), out("b/r3.pfz")};
    QString list;
    for (int i = 0; i < 3; ++i) {
        // Each report entry is named by StringMd5 of its full source path, so reports with the
        // same file name in different folders get distinct names.
        EXPECT_EQ(names[i], StringMd5(paths[i]));
        // files.txt maps each hashed name back to its path, one "hash=path" line per file ending
        // in CRLF, in archive order.
        list += StringMd5(paths[i]) + QLatin1Char('=') + paths[i] + QLatin1String("\r\n");
    }
    EXPECT_EQ(
        names.mid(3),
        (QStringList{QStringLiteral("files.txt"), QStringLiteral("info.txt"), QStringLiteral("database.sqlite")}));
    EXPECT_EQ(itemText(file, QStringLiteral("files.txt")), list);
    EXPECT_TRUE(itemText(file, QStringLiteral("info.txt")).contains(QStringLiteral("files=3")));
    EXPECT_GE(waits, 4);

    TBackupInfo info;
    Core::NewBackup()->GetBackupInfo(file, info);
    EXPECT_EQ(info.FilesCount, 3);
    EXPECT_EQ(info.Revision, 42);
    EXPECT_EQ(info.Comment, QStringLiteral("line one\r\nline two"));
    // BackupSize and CreationDate are taken from the archive file itself, not from info.txt.
    EXPECT_EQ(info.BackupSize, QFileInfo(file).size());
    EXPECT_EQ(info.CreationDate, FileDateTime(file));

    TBackupInfo now;
    // An empty path describes what a backup would hold right now: the files and the revision are
    // counted, but there is no archive, so CreationDate stays invalid.
    backup->GetBackupInfo(QString(), now);
    EXPECT_EQ(now.FilesCount, 3);
    EXPECT_EQ(now.Revision, 42);
    EXPECT_FALSE(now.CreationDate.isValid());
    EXPECT_TRUE(log().contains(QStringLiteral("інформація про бекап ")));
}

TEST_F(BackupTest, NoProfileGivesNoFilesAndOverwritingReplaces)
{
    const QString file = root + QStringLiteral("b.zip");
    writeFile(file, "an older backup");
    TDatabaseBackup backup;
    // With no PROFILE rows there is no folder to search, so the collection is empty and the backup
    // still succeeds.
    EXPECT_TRUE(backup.CollectReportFiles().isEmpty());
    ASSERT_TRUE(backup.Backup(file, QString(), true));
    EXPECT_EQ(entryNames(file), (QStringList{QStringLiteral("info.txt"), QStringLiteral("database.sqlite")}));
    const QString text = log();
    // The 15 bytes in the log are the length of "an older backup", the file that was replaced.
    EXPECT_TRUE(text.contains(QStringLiteral("попередній файл видалено ") + file + QStringLiteral(" (15 bytes)")));
    EXPECT_TRUE(text.contains(QStringLiteral("архів переіменовано в ") + file));
}

TEST_F(BackupTest, UnreadableReportFailsTheBackup)
{
    reportTree();
    TDatabaseBackup backup;
    ASSERT_EQ(backup.CollectReportFiles().size(), 3);
    // The report is removed after it has been listed. The backup then fails with an error naming
    // that file, and the log records a failed backup.
    QFile::remove(out("b/r3.pfz"));
    EXPECT_FALSE(backup.Backup(root + QStringLiteral("b.zip"), QString(), true));
    EXPECT_TRUE(backup.GetError().contains(QStringLiteral("r3.pfz")));
    EXPECT_TRUE(log().contains(QStringLiteral("помилка створення бекапу")));
}

TEST_F(BackupTest, RestoreBringsBackReportsAndDatabase)
{
    reportTree();
    // The content string states that the folder name lies outside windows-1251. The check is that
    // such a path still makes the round trip through files.txt.
    put(out("日本/r4.xml"), "outside windows-1251");
    addProfile(out("日本"), QString(), QString());
    const QString file = root + QStringLiteral("b.zip");
    ASSERT_TRUE(Core::NewBackup()->Backup(file, QString(), true));
    const QByteArray database = readFile(GetDatabasePath());

    QDir(root + QStringLiteral("out")).removeRecursively();
    // Changing the database after the backup proves that the restore below really replaces it with
    // the saved copy.
    addProfile(QStringLiteral("/changed"), QString(), QString());
    ASSERT_NE(readFile(GetDatabasePath()), database);

    const IBackupPtr backup = Core::NewBackup();
    ASSERT_TRUE(backup->Restore(file)) << backup->GetError().toStdString();
    EXPECT_TRUE(backup->GetError().isEmpty()) << backup->GetError().toStdString();
    EXPECT_EQ(readFile(out("a/sub/r2.kvt")), QByteArray("receipt two"));
    EXPECT_EQ(readFile(out("b/r3.pfz")), QByteArray(5000, 'z'));
    EXPECT_EQ(readFile(out("日本/r4.xml")), QByteArray("outside windows-1251"));
    // skip.txt was never put in the archive, so restoring cannot bring it back.
    EXPECT_FALSE(QFileInfo::exists(out("a/skip.txt")));
    EXPECT_EQ(readFile(GetDatabasePath()), database);
    EXPECT_TRUE(log().contains(QStringLiteral("архів успішно відновлено: ") + file));
}

TEST_F(BackupTest, RestoreWritesOnlyInsideTheProfilesFolders)
{
    addProfile(out("a"), QString(), QString());
    const QByteArray database = readFile(GetDatabasePath());

    struct Line
    {
        const char* name;
        QString path;
        bool written;
    };

    // H1 to H6 must all be refused: a relative path, a folder outside the profile, a Windows path,
    // a file two folders deep, an escape through "..", and an extension that is not a report. H7
    // and H8 are inside out("a"), and H8 needs its new subfolder created.
    const Line lines[] = {
        {"H1", QStringLiteral("../x.xml"), false},
        {"H2", root + QStringLiteral("elsewhere/evil.xml"), false},
        {"H3", QStringLiteral("C:\\Reports\\r.xml"), false},
        {"H4", out("a/sub/sub2/deep.xml"), false},
        {"H5", out("a/../../escape.xml"), false},
        {"H6", out("a/run.sh"), false},
        {"H7", out("a/ok.xml"), true},
        {"H8", out("a/new/ok.kvt"), true},
    };
    QByteArray list;
    QList<QPair<QString, QByteArray>> entries;
    for (const Line& l : lines) {
        list += QByteArray(l.name) + '=' + l.path.toUtf8() + "\r\n";
        entries.append({QLatin1String(l.name), QByteArray("content of ") + l.name});
    }
    entries.append({QStringLiteral("files.txt"), list});
    entries.append({QStringLiteral("info.txt"), "revision=42\r\n"});
    entries.append({QStringLiteral("database.sqlite"), database});
    const QString file = root + QStringLiteral("crafted.zip");
    makeZip(file, entries);

    const IBackupPtr backup = Core::NewBackup();
    ASSERT_TRUE(backup->Restore(file)) << backup->GetError().toStdString();
    QString failed;
    for (const Line& l : lines) {
        SCOPED_TRACE(l.name);
        // Relative entries are checked against root. Absolute ones are cleaned first, so H5 is
        // looked for at root/escape.xml, where it must not exist.
        const QString target = QDir::isAbsolutePath(l.path) ? QDir::cleanPath(l.path) : root + l.path;
        EXPECT_EQ(QFileInfo::exists(target), l.written);
        if (!l.written) {
            failed += QLatin1String("\r\n") + l.path;
        }
    }
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("escape.xml")));
    // Refused files do not make Restore return false. They are listed in the error, each path
    // preceded by CRLF, in files.txt order.
    EXPECT_EQ(backup->GetError(), QStringLiteral("Не вдалося відновити файли: ") + failed);
}

TEST_F(BackupTest, MissingEntryFailsBeforeAnythingIsWritten)
{
    addProfile(out("a"), QString(), QString());
    const QByteArray database = readFile(GetDatabasePath());

    struct Case
    {
        const char* name;
        QList<QPair<QString, QByteArray>> entries;
        QString error;
    };

    // ABSENT is listed in files.txt but has no entry in the archive.
    const QByteArray list = "H1=" + out("a/r.xml").toUtf8() + "\r\nABSENT=" + out("a/s.xml").toUtf8() + "\r\n";
    const Case cases[] = {
        {"entry named in files.txt",
         {{QStringLiteral("H1"), "x"},
          {QStringLiteral("files.txt"), list},
          {QStringLiteral("database.sqlite"), "not the database"}},
         QStringLiteral("Файл ABSENT не знайдено в архіві")},
        {"database",
         {{QStringLiteral("H1"), "x"}, {QStringLiteral("files.txt"), "H1=" + out("a/r.xml").toUtf8()}},
         QStringLiteral("Файл бази даних не знайдено в архіві")},
        {"legacy database the engine refuses",
         {{QStringLiteral("H1"), "x"},
          {QStringLiteral("files.txt"), "H1=" + out("a/r.xml").toUtf8()},
          {QStringLiteral("database.fdb"), "not a gbak file"}},
         QString()},
        {"not a zip", {}, QString()},
    };
    // In every case Restore must fail before it writes anything. No report appears, the database
    // keeps its bytes and no database.fdb is placed in the data folder.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = root + QStringLiteral("bad.zip");
        if (c.entries.isEmpty()) {
            // Starts with the zip local header signature followed by junk, so reading fails even
            // though the file begins like an archive.
            writeFile(file, "PK\x03\x04 broken");
        } else {
            makeZip(file, c.entries);
        }
        const IBackupPtr backup = Core::NewBackup();
        EXPECT_FALSE(backup->Restore(file));
        // An empty expected error means only that some error text must be set.
        if (!c.error.isEmpty()) {
            EXPECT_EQ(backup->GetError(), c.error);
        } else {
            EXPECT_FALSE(backup->GetError().isEmpty());
        }
        EXPECT_FALSE(QFileInfo::exists(out("a/r.xml")));
        EXPECT_EQ(readFile(GetDatabasePath()), database);
        EXPECT_FALSE(QFileInfo::exists(GetDataDir() + QStringLiteral("database.fdb")));
    }
    const IBackupPtr backup = Core::NewBackup();
    EXPECT_FALSE(backup->Restore(root + QStringLiteral("none.zip")));
    // A path that does not exist fails with its own message and no exception.
    EXPECT_EQ(backup->GetError(), QStringLiteral("Файл не знайдено: ") + root + QStringLiteral("none.zip"));
}

TEST_F(BackupTest, LegacyBackupRestoresForTheNextDataCheck)
{
    // LegacyFixtures supplies an older data folder, including a database in data.fbk and a
    // reports/q folder.
    const LegacyFixtures& legacy = LegacyFixtures::get();
    ASSERT_TRUE(legacy.error.isEmpty()) << legacy.error.toStdString();
    addProfile(out("a"), QString(), QString());
    const QString current = GetDatabasePath();
    const QByteArray database = readFile(current);
    const QString file = root + QStringLiteral("legacy.zip");
    // The second report goes to a folder that only the backup's own database names.
    const QString own = legacy.path("reports/q/own.kvt");
    QFile::remove(own);
    makeZip(file,
            {{QStringLiteral("H1"), "old report"},
             {QStringLiteral("H2"), "own folder"},
             {QStringLiteral("files.txt"), "H1=" + out("a/old.xml").toUtf8() + "\r\nH2=" + own.toUtf8() + "\r\n"},
             {QStringLiteral("comment.txt"), "\xd1\xf2\xe0\xf0\xe0 \xea\xee\xef\xb3\xff"},
             {QStringLiteral("database.fdb"), readFile(legacy.path("data.fbk"))}});

    // This archive has no info.txt. Revision falls back to 0, FilesCount is the two lines of
    // files.txt, and Comment comes from comment.txt with CRLF added at the end.
    TBackupInfo info;
    Core::NewBackup()->GetBackupInfo(file, info);
    EXPECT_EQ(info.Revision, 0);
    EXPECT_EQ(info.FilesCount, 2);
    EXPECT_EQ(info.Comment, QStringLiteral("Стара копія\r\n"));

    const IBackupPtr backup = Core::NewBackup();
    ASSERT_TRUE(backup->Restore(file)) << backup->GetError().toStdString();
    EXPECT_EQ(readFile(out("a/old.xml")), QByteArray("old report"));
    // The write into own succeeds, so the folder check during restore uses the profiles of the
    // database in the archive, not the current one.
    EXPECT_EQ(readFile(own), QByteArray("own folder"));
    EXPECT_TRUE(QFileInfo::exists(GetDataDir() + QStringLiteral("database.fdb")));
    EXPECT_FALSE(QFileInfo::exists(current));
    // The current database is moved aside under a database_*.sqlite name with its bytes unchanged,
    // rather than being deleted.
    const QStringList aside = QDir(GetDataDir()).entryList({QStringLiteral("database_*.sqlite")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(GetDataDir() + aside.first()), database);

    // The restored legacy database is brought into use only by the data check. The two PROFILE
    // rows then come from it, because the single profile added above was moved aside with the old
    // database.
    VerifyData();
    IQueryResultsPtr rows;
    Core::NewQuery()->Select(QStringLiteral("select count(*) as N from PROFILE"), {}, rows);
    ASSERT_TRUE(rows && !rows->Eof());
    EXPECT_EQ(rows->GetValue(QStringLiteral("N")).toInt(), 2);
}

TEST_F(BackupTest, LegacyBackupWithoutFileListCannotBeDescribed)
{
    const QString file = root + QStringLiteral("legacy.zip");
    makeZip(file, {{QStringLiteral("database.fdb"), "x"}});
    TBackupInfo info;
    try {
        Core::NewBackup()->GetBackupInfo(file, info);
        ADD_FAILURE() << "no exception";
    } catch (const Error& e) {
        // A legacy archive without files.txt cannot be described, and it throws instead of
        // returning partial info. A missing archive throws as well.
        EXPECT_EQ(e.message(), QStringLiteral("Файл files.txt не знайдено в архіві"));
    }
    EXPECT_THROW(Core::NewBackup()->GetBackupInfo(root + QStringLiteral("none.zip"), info), Error);
}

} // namespace
} // namespace qax::test
