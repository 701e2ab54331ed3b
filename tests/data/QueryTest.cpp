/*
 * Exercises the SQLite query layer reached through Core::NewQuery: schema creation on a new file,
 * row ids from Insert, reading values by column name, parameter binding and the DatabaseError
 * raised on failure. The fixture's select and exec open a fresh query on db.sqlite in the temp
 * root for each call. raw goes straight to the file through the sqlite3 C API to set up states the
 * layer would not create itself. A select that finds no rows hands back a null result, which
 * several tests rely on.
 */
#include "DataTestSupport.h"
#include "client/core/data/DatabaseError.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

namespace qax {
namespace {

class Query : public test::TempRoot
{
protected:
    IQueryResultsPtr select(const QString& sql, const QVariantList& params = {})
    {
        IQueryResultsPtr results;
        Core::NewQuery(path())->Select(sql, params, results);
        return results;
    }

    void exec(const QString& sql, const QVariantList& params = {})
    {
        IQueryResultsPtr results;
        Core::NewQuery(path())->Exec(sql, params, results);
        // Exec never fills results, even for a statement like select 1 that yields a row.
        EXPECT_EQ(results, nullptr);
    }

    QString path() const { return root + QStringLiteral("db.sqlite"); }

    // Runs SQL on the file directly, beside the layer.
    void raw(const char* sql)
    {
        sqlite3* db = nullptr;
        // sqlite3_open creates a missing file, so raw can also seed a database before the layer
        // first touches it.
        ASSERT_EQ(sqlite3_open(path().toUtf8().constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
};

TEST_F(Query, NewFileGetsTheSchemaAndRevisionPrivately)
{
    ASSERT_FALSE(QFileInfo::exists(path()));
    exec(QStringLiteral("select 1"));

    struct stat st
    {};

    ASSERT_EQ(stat(path().toUtf8().constData(), &st), 0);
    // Only the owner may read and write the new file; all group and other permission bits must be
    // clear.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    IQueryResultsPtr tables =
        select(QStringLiteral("select name from sqlite_master where type='table' order by rowid"));
    QStringList names;
    for (; tables && !tables->Eof(); tables->Next()) {
        names << tables->GetValue(QStringLiteral("name")).toString();
    }
    // Tables are listed by rowid, so their creation order is part of what is checked.
    EXPECT_EQ(names, (QStringList{"EMAIL_ACCOUNT", "PROFILE", "TICKET", "SETTINGS"}));

    IQueryResultsPtr settings = select(QStringLiteral("select * from SETTINGS"));
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->GetValue(QStringLiteral("PARAM")).toString(), QStringLiteral("revision"));
    // SETTINGS holds one row, PARAM revision with VALUE 18; the Next and Eof after it prove there
    // is no second row.
    EXPECT_EQ(settings->GetValue(QStringLiteral("VALUE")).toString(), QStringLiteral("18"));
    settings->Next();
    EXPECT_TRUE(settings->Eof());
}

TEST_F(Query, ExistingSettingsTableGetsNoSecondRevisionRow)
{
    // A lower-case settings table made beforehand counts as the existing one. The layer adds the
    // other three tables but no revision row, so SETTINGS stays empty and the select yields null.
    raw("create table settings (PARAM TEXT, VALUE TEXT)");
    exec(QStringLiteral("select 1"));
    EXPECT_EQ(select(QStringLiteral("select * from SETTINGS")), nullptr);
    IQueryResultsPtr count = select(QStringLiteral("select count(*) as N from sqlite_master where type='table'"));
    EXPECT_EQ(count->GetValue(QStringLiteral("n")).toLongLong(), 4);
}

TEST_F(Query, ConfiguredDatabaseForEmptyPath)
{
    IQueryResultsPtr results;
    Core::NewQuery()->Exec(QStringLiteral("insert into TICKET(FILE_NAME) values (?)"), {QStringLiteral("x")}, results);
    // With no path, the layer uses data/database.sqlite under the root and creates it on first
    // use.
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("data/database.sqlite")));
}

TEST_F(Query, InsertReturnsTheRowIdAndSelectTheRows)
{
    IQueryResultsPtr results;
    IQueryPtr query = Core::NewQuery(path());
    query->Insert(QStringLiteral("insert into PROFILE(NAME) values (:1)"), {QStringLiteral("A")}, results);
    ASSERT_NE(results, nullptr);
    // The new row id comes back under ID as a qint64: 1 for the first insert, 2 for the second.
    EXPECT_EQ(results->GetValue(QStringLiteral("ID")), QVariant(qint64(1)));
    query->Insert(QStringLiteral("insert into PROFILE(NAME) values (:1)"), {QStringLiteral("B")}, results);
    EXPECT_EQ(results->GetValue(QStringLiteral("id")).toLongLong(), 2);

    EXPECT_EQ(select(QStringLiteral("select * from PROFILE where NAME=?"), {QStringLiteral("none")}), nullptr);

    IQueryResultsPtr rows = select(QStringLiteral("select ID, NAME from PROFILE order by ID"));
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->GetValue(QStringLiteral("name")).toString(), QStringLiteral("A"));
    EXPECT_EQ(rows->GetValue(QStringLiteral("NAME")).toString(), QStringLiteral("A"));
    // An unknown column gives qint64 0, not an invalid value; only reading past the last row gives
    // an invalid QVariant.
    EXPECT_EQ(rows->GetValue(QStringLiteral("NO_SUCH_COLUMN")), QVariant(qint64(0)));
    rows->Next();
    EXPECT_FALSE(rows->Eof());
    EXPECT_EQ(rows->GetValue(QStringLiteral("Name")).toString(), QStringLiteral("B"));
    rows->Next();
    EXPECT_TRUE(rows->Eof());
    EXPECT_FALSE(rows->GetValue(QStringLiteral("NAME")).isValid());
}

TEST_F(Query, NullsReadByColumnKind)
{
    exec(QStringLiteral("insert into TICKET(ID) values (7)"));
    IQueryResultsPtr row = select(QStringLiteral("select * from TICKET"));
    ASSERT_NE(row, nullptr);

    // A NULL becomes the zero of the column's declared kind: integers give qint64 0, text gives an
    // empty string and RECEIVED gives 0.0. Both the type id and the value must match.
    struct Case
    {
        const char* column;
        QVariant expected;
    } cases[] = {
        {"ID_PROFILE", QVariant(qint64(0))},
        {"FILE_NAME", QVariant(QString(QLatin1String("")))},
        {"CONTENT", QVariant(QString(QLatin1String("")))},
        {"RECEIVED", QVariant(0.0)},
        {"AGENCY", QVariant(qint64(0))},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        const QVariant value = row->GetValue(QString::fromLatin1(c.column));
        EXPECT_EQ(value.typeId(), c.expected.typeId());
        EXPECT_EQ(value, c.expected);
    }
    // Blobs read as windows-1251 text.
    raw("create table BLOBS (B BLOB); insert into BLOBS values (x'CFF0E8E2B3F2'), (NULL)");
    IQueryResultsPtr blobs = select(QStringLiteral("select B from BLOBS order by rowid"));
    EXPECT_EQ(blobs->GetValue(QStringLiteral("B")), QVariant(QStringLiteral("Привіт")));
    blobs->Next();
    // A NULL blob also reads as an empty string.
    EXPECT_EQ(blobs->GetValue(QStringLiteral("B")), QVariant(QString(QLatin1String(""))));
    // Expressions take their kind from the first row's value.
    IQueryResultsPtr expr = select(QStringLiteral("select count(ID) as C, 1.5 as F, 'x' as T from TICKET"));
    // count gives LongLong, a decimal literal Double and a quoted literal QString.
    EXPECT_EQ(expr->GetValue(QStringLiteral("C")).typeId(), QMetaType::LongLong);
    EXPECT_EQ(expr->GetValue(QStringLiteral("F")).typeId(), QMetaType::Double);
    EXPECT_EQ(expr->GetValue(QStringLiteral("T")).typeId(), QMetaType::QString);
}

TEST_F(Query, ParametersBindByTheirNumberAndKind)
{
    // ?N and :N bind the Nth list entry, so the same list gives b-a, while plain ? takes entries
    // in order. int, 64-bit int and bool bind as integer, double as real, and a nullptr or invalid
    // variant as NULL. A bool reads back as 1, and a QChar or QByteArray as its text.
    struct Case
    {
        const char* sql;
        QVariantList params;
        const char* expected;
    } cases[] = {
        {"select ?2 || '-' || ?1 as R", {QStringLiteral("a"), QStringLiteral("b")}, "b-a"},
        {"select :2 || '-' || :1 as R", {QStringLiteral("a"), QStringLiteral("b")}, "b-a"},
        {"select ? || '-' || ? as R", {QStringLiteral("a"), QStringLiteral("b")}, "a-b"},
        {"select typeof(?1) || typeof(?2) || typeof(?3) || typeof(?4) || typeof(?5) as R",
         {QVariant(42), QVariant(qint64(1) << 40), QVariant(true), QVariant(2.5), QVariant::fromValue(nullptr)},
         "integerintegerintegerrealnull"},
        {"select ?1 || ?2 || ?3 as R", {QVariant(true), QVariant(QChar(u'Ж')), QVariant(QByteArray("raw"))}, "1Жraw"},
        {"select typeof(?1) as R", {QVariant()}, "null"},
        {"select ?1 as R", {QString()}, ""},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        IQueryResultsPtr row = select(QString::fromLatin1(c.sql), c.params);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->GetValue(QStringLiteral("R")).toString(), QString::fromUtf8(c.expected));
    }
}

TEST_F(Query, CyrillicTextIsStoredAsUtf8)
{
    const QString text = QStringLiteral("Квитанція №1: ДПІ у м. Києві — їжак, ґанок");
    exec(QStringLiteral("insert into TICKET(CONTENT) values (:1)"), {text});
    EXPECT_EQ(select(QStringLiteral("select CONTENT from TICKET"))->GetValue(QStringLiteral("CONTENT")).toString(),
              text);
    IQueryResultsPtr hex = select(QStringLiteral("select hex(CONTENT) as H from TICKET"));
    // Comparing the stored bytes' hex with the upper-case hex of the UTF-8 bytes shows the text
    // was stored as UTF-8.
    EXPECT_EQ(hex->GetValue(QStringLiteral("H")).toString(), QString::fromLatin1(text.toUtf8().toHex().toUpper()));
}

TEST_F(Query, FailuresRaiseDatabaseErrors)
{
    IQueryResultsPtr results;
    // Opening a file in a folder that does not exist raises DatabaseError.
    EXPECT_THROW(Core::NewQuery(root + QStringLiteral("no/such/folder/db.sqlite"))
                     ->Exec(QStringLiteral("select 1"), {}, results),
                 DatabaseError);
    EXPECT_THROW(select(QStringLiteral("select * from NO_TABLE")), DatabaseError);
    // A QDateTime parameter has no binding kind and is refused; so is a list with more values than
    // the SQL has placeholders.
    EXPECT_THROW(select(QStringLiteral("select ?1 as R"), {QDateTime::currentDateTime()}), DatabaseError);
    EXPECT_THROW(select(QStringLiteral("select ?1 as R"), {1, 2}), DatabaseError);
    // A second statement is refused, not run.
    EXPECT_THROW(exec(QStringLiteral("delete from TICKET; drop table PROFILE")), DatabaseError);
    // PROFILE still exists, so the drop after the semicolon never ran.
    EXPECT_NO_THROW(select(QStringLiteral("select * from PROFILE")));
    try {
        select(QStringLiteral("selec nonsense"));
        FAIL();
    } catch (const DatabaseError& e) {
        // The error carries the failing SQL in its message and a nonzero code.
        EXPECT_TRUE(e.message().contains(QStringLiteral("selec nonsense")));
        EXPECT_NE(e.code(), 0);
    }
}

TEST_F(Query, LockedDatabaseFailsAfterTheBusyTimeout)
{
    exec(QStringLiteral("select 1"));
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(path().toUtf8().constData(), &holder), SQLITE_OK);
    // An exclusive transaction on a second connection blocks the layer's write, so the insert
    // gives up with DatabaseError. The same insert succeeds once the holder rolls back and closes.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_THROW(exec(QStringLiteral("insert into TICKET(ID) values (1)")), DatabaseError);
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_NO_THROW(exec(QStringLiteral("insert into TICKET(ID) values (1)")));
}

TEST(NamedValues, CaseInsensitiveNames)
{
    INamedValuesPtr values = Core::NewNamedValues();
    EXPECT_FALSE(values->GetValue(QStringLiteral("x")).isValid());
    values->SetValue(QStringLiteral("KvtNum"), 1);
    values->SetValue(QStringLiteral("KVTNUM"), 2);
    // Names that differ only in case refer to one value, and the later set replaces the earlier
    // one.
    EXPECT_EQ(values->GetValue(QStringLiteral("kvtnum")), QVariant(2));
}

} // namespace
} // namespace qax
