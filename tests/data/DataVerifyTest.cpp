// The start-up data check on real SQLite files, and the legacy import from Firebird databases made by
// the embedded engine at test time.
#include "client/core/data/DataVerify.h"

#include "DataTestSupport.h"
#include "client/core/Error.h"
#include "client/core/WaitHook.h"
#include "client/core/data/LegacyDatabase.h"
#include "client/core/data/Utils.h"
#include "tests/support/LegacyFixtures.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace qax {
namespace {

// Fixture for the start-up check: each test gets a fresh root, and every call of the wait hook is
// counted, so tests can require a minimum number of waits.
class DataVerify : public test::TempRoot
{
protected:
    void SetUp() override
    {
        TempRoot::SetUp();
        SetWaitHook([this] { ++waits; });
    }

    void TearDown() override
    {
        // Cleared before the root is torn down, so the hook capturing this fixture cannot run
        // after the fixture is gone.
        SetWaitHook(nullptr);
        TempRoot::TearDown();
    }

    // Writes params.xml holding only the program revision; nullptr leaves the "software_revision"
    // param out, which the check reports as an unreadable program revision.
    void setProgramRevision(const char* revision)
    {
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><params>";
        if (revision != nullptr) {
            xml += QByteArray("<param name=\"software_revision\">") + revision + "</param>";
        }
        writeFile(GetConfigDir() + QStringLiteral("params.xml"), xml + "</params>");
        // Released so that later calls do not keep singletons made before this file was written.
        Core::ReleaseSingletons();
    }

    static IQueryResultsPtr select(const QString& sql, const QVariantList& params = {})
    {
        IQueryResultsPtr results;
        Core::NewQuery()->Select(sql, params, results);
        return results;
    }

    static void exec(const QString& sql)
    {
        IQueryResultsPtr results;
        Core::NewQuery()->Exec(sql, {}, results);
    }

    QString log() const { return QString::fromUtf8(readFile(GetDebugDir() + QStringLiteral("data_verify.log"))); }

    // Returns the message of a qax::Error thrown by the check, or an empty string when it passes;
    // any other exception propagates and fails the test.
    static QString verifyError()
    {
        try {
            VerifyData();
        } catch (const Error& e) {
            return e.message();
        }
        return QString();
    }

    int waits = 0;
};

// Log lines for each key password column that already exists: a freshly created database has all
// three, while one upgraded from revision 41 must have none.
const QString kNotAdded[] = {QStringLiteral("поле KEY_BUH_PASS не додане, бо вже існує"),
                             QStringLiteral("поле KEY_DIR_PASS не додане, бо вже існує"),
                             QStringLiteral("поле KEY_STAMP_PASS не додане, бо вже існує")};

TEST_F(DataVerify, FirstStartCreatesTheDatabaseAndRaisesItsRevision)
{
    // The log names 18 as the fresh database's revision before the check raises it to the
    // program's 45.
    setProgramRevision("45");
    ASSERT_FALSE(QFileInfo::exists(GetDatabasePath()));
    VerifyData();
    EXPECT_EQ(GetDatabaseRevision(), 45);
    const QString text = log();
    EXPECT_TRUE(text.contains(QStringLiteral("ревізія бази даних: 18, ревізія програми: 45"))) << text.toStdString();
    for (const QString& line : kNotAdded) {
        EXPECT_TRUE(text.contains(line)) << line.toStdString();
    }
    EXPECT_TRUE(text.contains(QStringLiteral("додавання полів для паролів до ключів")));
    EXPECT_GE(waits, 2);
}

TEST_F(DataVerify, RevisionCases)
{
    struct Case
    {
        const char* name;
        int database;        // 0: no revision row
        const char* program; // nullptr: no "software_revision"
        QString error;
        // The database revision after the check; -1 where it cannot be read.
        int after;
    };

    // For example, "newer database": database 50 is above program 45, so the check fails and
    // leaves the revision at 50 rather than lowering it.
    const Case cases[] = {
        {"equal", 42, "42", QString(), 42},
        {"newer database", 50, "45", QStringLiteral("Базу даних було створено в новішій версії програми."), 50},
        {"no program revision", 30, nullptr, QStringLiteral("Не вдалося отримати ревізію програми."), 30},
        {"no revision row", 0, "42", QStringLiteral("Не вдалося отримати ревізію бази даних."), -1},
        {"revision not a number", -2, "42", QStringLiteral("Не вдалося отримати ревізію бази даних."), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are removed on every pass, so each case starts from a new database and its
        // log holds only that case's lines.
        QFile::remove(GetDatabasePath());
        QFile::remove(GetDebugDir() + QStringLiteral("data_verify.log"));
        setProgramRevision(c.program);
        // Zero deletes every SETTINGS row; a negative value sets every VALUE to '4x2', which does
        // not parse as a number.
        if (c.database == 0) {
            exec(QStringLiteral("delete from SETTINGS"));
        } else if (c.database < 0) {
            exec(QStringLiteral("update SETTINGS set VALUE='4x2'"));
        } else {
            SetDatabaseRevision(c.database);
        }
        EXPECT_EQ(verifyError(), c.error);
        EXPECT_EQ(GetDatabaseRevision(), c.after);
        const QString text = log();
        if (c.error.isEmpty()) {
            // A passing check with equal revisions logs exactly one line, the revision line.
            EXPECT_EQ(text.count(QLatin1Char('\n')), 1) << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("ревізія бази даних: 42, ревізія програми: 42")));
        }
    }
}

TEST_F(DataVerify, From41To42AddsTheKeyPasswordColumns)
{
    setProgramRevision("42");
    SetDatabaseRevision(41);
    // A profile table of the days before the key passwords, made beside the query layer.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(GetDatabasePath().toUtf8().constData(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db,
                           "drop table PROFILE; create table PROFILE (ID INTEGER PRIMARY KEY NOT NULL, NAME TEXT, "
                           "DEFAULT_ACCOUNT INTEGER); insert into PROFILE (NAME) values ('old');",
                           nullptr,
                           nullptr,
                           nullptr),
              SQLITE_OK);
    // Closed before the check so that the check sees the old table.
    sqlite3_close(db);
    VerifyData();
    EXPECT_EQ(GetDatabaseRevision(), 42);
    const IQueryResultsPtr row =
        select(QStringLiteral("select KEY_BUH_PASS, KEY_DIR_PASS, KEY_STAMP_PASS from PROFILE"));
    // The existing row survives the upgrade, and its new column comes back empty.
    ASSERT_TRUE(row && !row->Eof());
    EXPECT_TRUE(row->GetValue(QStringLiteral("KEY_BUH_PASS")).toString().isEmpty());
    const QString text = log();
    for (const QString& line : kNotAdded) {
        EXPECT_FALSE(text.contains(line)) << line.toStdString();
    }
}

// Import fixture: the legacy fixture databases must have been built without error, and the program
// revision is 42.
class LegacyImport : public DataVerify
{
protected:
    void SetUp() override
    {
        DataVerify::SetUp();
        ASSERT_TRUE(test::LegacyFixtures::get().error.isEmpty()) << test::LegacyFixtures::get().error.toStdString();
        setProgramRevision("42");
    }

    QString installLegacy(const char* name)
    {
        // The legacy file goes into the data folder as database.fdb, which the check finds and
        // imports.
        const QString fdb = GetDataDir() + QStringLiteral("database.fdb");
        EXPECT_TRUE(QFile::copy(test::LegacyFixtures::get().path(name), fdb));
        return fdb;
    }

    static QVariant value(const QString& sql, const QVariantList& params, const char* column)
    {
        const IQueryResultsPtr r = select(sql, params);
        // A null QVariant when the query fails or returns no row.
        return r && !r->Eof() ? r->GetValue(QLatin1String(column)) : QVariant();
    }
};

TEST_F(LegacyImport, RemapsIdsAndDecodesBlobText)
{
    const QString fdb = installLegacy("data.fdb");
    const QByteArray before = readFile(fdb);
    VerifyData();
    EXPECT_EQ(GetDatabaseRevision(), 42);
    // The import only reads the legacy file; its bytes are unchanged.
    EXPECT_EQ(readFile(fdb), before);

    const QVariant second = value(QStringLiteral("select ID from EMAIL_ACCOUNT where USER_EMAIL=:1"),
                                  {QStringLiteral("second@example.test")},
                                  "ID");
    ASSERT_TRUE(second.isValid());
    // The imported account gets a new id, not 9, and the fields below are looked up by that new
    // id.
    EXPECT_NE(second.toInt(), 9);
    EXPECT_EQ(value(QStringLiteral("select POP_PORT from EMAIL_ACCOUNT where ID=:1"), {second}, "POP_PORT").toString(),
              QStringLiteral("110"));
    EXPECT_EQ(
        value(QStringLiteral("select SMTP_SECURE from EMAIL_ACCOUNT where ID=:1"), {second}, "SMTP_SECURE").toInt(), 1);
    // The profile's default account follows the remapped id.
    EXPECT_EQ(value(QStringLiteral("select DEFAULT_ACCOUNT from PROFILE where NAME=:1"),
                    {QStringLiteral("ТОВ Ромашка")},
                    "DEFAULT_ACCOUNT"),
              second);
    const QVariant noAccount = value(QStringLiteral("select DEFAULT_ACCOUNT from PROFILE where NAME=:1"),
                                     {QStringLiteral("ФОП Іваненко")},
                                     "DEFAULT_ACCOUNT");
    // A profile without an account gets 0, not NULL.
    EXPECT_EQ(noAccount.toInt(), 0);
    EXPECT_FALSE(noAccount.isNull());

    const QVariant profile =
        value(QStringLiteral("select ID from PROFILE where CODE=:1"), {QStringLiteral("12345678")}, "ID");
    EXPECT_EQ(value(QStringLiteral("select ID_PROFILE from TICKET where FILE_NAME=:1"),
                    {QStringLiteral("r1.kvt")},
                    "ID_PROFILE"),
              profile);
    EXPECT_EQ(
        value(QStringLiteral("select CONTENT from TICKET where FILE_NAME=:1"), {QStringLiteral("r1.kvt")}, "CONTENT")
            .toString(),
        QStringLiteral("Квитанція №1 прийнято"));
    const double received =
        value(QStringLiteral("select RECEIVED from TICKET where FILE_NAME=:1"), {QStringLiteral("r1.kvt")}, "RECEIVED")
            .toDouble();
    // RECEIVED is stored as the client's date-time number, and converting it back gives the same
    // millisecond.
    EXPECT_EQ(DoubleToDateTime(received), QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 123)));
    const double late =
        value(QStringLiteral("select RECEIVED from TICKET where FILE_NAME=:1"), {QStringLiteral("r2.kvt")}, "RECEIVED")
            .toDouble();
    // The last millisecond of a day comes back without being rounded into the next day.
    EXPECT_EQ(DoubleToDateTime(late), QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59, 999)));
    EXPECT_GE(waits, 6);
}

TEST_F(LegacyImport, TakesContentWhereThereIsNoBlob)
{
    installLegacy("content.fdb");
    VerifyData();
    EXPECT_EQ(
        value(QStringLiteral("select CONTENT from TICKET where FILE_NAME=:1"), {QStringLiteral("c1.kvt")}, "CONTENT")
            .toString(),
        QStringLiteral("Текст квитанції"));
}

TEST_F(LegacyImport, FailureLeavesNoDatabaseAndTheLegacyFileAlone)
{
    const QString fdb = installLegacy("bad.fdb");
    const QByteArray before = readFile(fdb);
    EXPECT_TRUE(verifyError().contains(QStringLiteral("77")));
    // A failed import leaves neither a SQLite database nor any other file in the data folder, only
    // the legacy file.
    EXPECT_FALSE(QFileInfo::exists(GetDatabasePath()));
    EXPECT_EQ(QDir(GetDataDir()).entryList(QDir::Files), QStringList{QStringLiteral("database.fdb")});
    EXPECT_EQ(readFile(fdb), before);
}

TEST_F(LegacyImport, AFileOfAnOlderEngineAsksForTheBackupWhichRestores)
{
    const QString fdb = installLegacy("old-ods.fdb");
    const QByteArray before = readFile(fdb);
    // The message carries the legacy file's path, and the log records the engine's reason for
    // refusing it.
    EXPECT_EQ(verifyError(),
              QStringLiteral("Базу даних попередньої версії програми (%1) записано у форматі, який ця версія програми "
                             "не відкриває. Відновіть дані з резервної копії попередньої версії програми: \"Робота з "
                             "даними\" - \"Відновити дані з резервної копії\".")
                  .arg(fdb));
    EXPECT_TRUE(log().contains(QStringLiteral("базу даних %1 не імпортовано: unsupported on-disk structure").arg(fdb)))
        << log().toStdString();
    EXPECT_FALSE(QFileInfo::exists(GetDatabasePath()));
    EXPECT_EQ(readFile(fdb), before);

    // What the message asks for: the earlier program's backup restores through the installed engine.
    const IZipArchivePtr zip = Core::NewZipArchive();
    const IStreamPtr backupBytes = Core::NewStream();
    const QByteArray fbk = readFile(test::LegacyFixtures::get().path("data.fbk"));
    backupBytes->Write(fbk.constData(), static_cast<int32_t>(fbk.size()));
    zip->AddIStream(QStringLiteral("database.fdb"), backupBytes);
    const QString backupFile = root + QStringLiteral("earlier.zip");
    zip->SaveToFile(backupFile);
    const IBackupPtr backup = Core::NewBackup();
    ASSERT_TRUE(backup->Restore(backupFile)) << backup->GetError().toStdString();
    VerifyData();
    EXPECT_EQ(value(QStringLiteral("select count(*) as N from PROFILE"), {}, "N").toInt(), 2);
}

TEST(LegacyTimestamp, ConvertsToTheClientsDateTimeNumber)
{
    // 1899-12-30 is MJD 15018; a day holds 864 000 000 engine units.
    EXPECT_EQ(LegacyTimestampToDouble(15018, 0), 0.0);
    // One day after the epoch plus half a day's 432 000 000 units gives 1.5.
    EXPECT_EQ(LegacyTimestampToDouble(15019, 432000000), 1.5);
    // Day -1 with a quarter day gives -1.25, not -0.75: the time of day is added away from zero
    // for dates before the epoch.
    EXPECT_EQ(LegacyTimestampToDouble(15017, 216000000), -1.25);
}

} // namespace
} // namespace qax
