/*
 * Implements the query interface on SQLite: each TQuery call opens its own Connection to the
 * database file, creates any of the four tables that is missing, prepares exactly one Statement,
 * binds the QVariant parameters and steps it to the end. Select copies every row into named-value
 * records typed by the declared column type and hands them to TQueryResults, a cursor over that
 * in-memory list; Insert returns the new rowid as a one-record result. Failures at any step throw
 * DatabaseError carrying the SQLite result code, and the statement and connection are released by
 * their destructors on the way out. No connection outlives a call, so calls share only the
 * database file.
 */
#include "client/core/data/QueryImpl.h"

#include "client/core/Core.h"
#include "client/core/Folders.h"
#include "client/core/TextTools.h"
#include "client/core/data/DatabaseError.h"

#include <QFile>

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>

namespace qax {

namespace {

// The tables in the order they are looked up and created.
struct TableSchema
{
    // Lower case, because tableExists compares it with lower(name) from sqlite_master.
    const char* name;
    const char* create;
};

// The settings entry holds two statements; execFixed runs them through sqlite3_exec, which
// executes both, so a new SETTINGS table gets its first row inside the same transaction.
constexpr TableSchema Schema[] = {
    {"email_account",
     "CREATE TABLE EMAIL_ACCOUNT ( [ID] INTEGER PRIMARY KEY NOT NULL,USER_EMAIL     TEXT, POP_HOST       TEXT, "
     "POP_PORT       TEXT, POP_SECURE     INTEGER, POP_USER       TEXT, POP_PASSWORD   TEXT, SMTP_HOST      TEXT, "
     "SMTP_PORT      TEXT, SMTP_SECURE    INTEGER, SMTP_USER      TEXT, SMTP_PASSWORD  TEXT);"},
    {"profile",
     "CREATE TABLE PROFILE ( ID INTEGER PRIMARY KEY NOT NULL, NAME              TEXT, CODE              TEXT, "
     "SIGN_TYPE         INTEGER, SIGN_AFTER_ACTION INTEGER, SIGN_SEPARATE     INTEGER, CATALOG_OUT_QUVRA   TEXT, "
     "CATALOG_OUT_DPI   TEXT, CATALOG_OUT_DKS   TEXT, KEY_BUH_PATH      TEXT, KEY_BUH_PASS      TEXT, "
     "KEY_DIR_PATH      TEXT, KEY_DIR_PASS      TEXT, KEY_STAMP_PATH      TEXT, KEY_STAMP_PASS      TEXT, "
     "DEFAULT_ACCOUNT   INTEGER);"},
    {"ticket",
     "CREATE TABLE TICKET ( ID  INTEGER PRIMARY KEY NOT NULL, ID_PROFILE    INTEGER, FILE_NAME     TEXT, "
     "CONTENT       TEXT, RECEIVED      FLOAT, AGENCY        INTEGER);"},
    // Single quotes: SQLite builds without the double-quoted-literal leniency would refuse "revision".
    {"settings",
     "CREATE TABLE SETTINGS ( PARAM    TEXT, VALUE  TEXT );"
     "INSERT INTO SETTINGS(PARAM, VALUE) VALUES('revision', '18');"},
};

// Chooses how a column's values are converted to QVariant; fixed per column from the first row in
// Select.
enum class ColumnKind
{
    Integer,
    Float,
    Blob,
    Text
};

// SQLite may return a null pointer for text, which becomes an empty string here.
QString sqliteText(const char* text)
{
    return QString::fromUtf8(text != nullptr ? text : "");
}

class Connection
{
public:
    explicit Connection(const QString& path)
        : m_path(path)
    {
        // createPrivately must run before the open so that a new file already exists with mode
        // 0600 when SQLite opens it.
        createPrivately();
        // SQLITE_OPEN_NOMUTEX is used because each Connection lives inside a single TQuery call
        // and is not shared between threads.
        const int rc = sqlite3_open_v2(path.toUtf8().constData(),
                                       &m_db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                       nullptr);
        if (rc != SQLITE_OK) {
            // The handle's message is preferred; sqlite3_errstr only names the code when there is
            // no handle.
            const QString message = m_db != nullptr ? sqliteText(sqlite3_errmsg(m_db)) : sqliteText(sqlite3_errstr(rc));
            // A failed open still hands out a handle, and the destructor does not run for a throwing constructor.
            sqlite3_close_v2(m_db);
            m_db = nullptr;
            throw DatabaseError(QStringLiteral("Failed to open database \"%1\": %2 (%3)").arg(path, message).arg(rc),
                                rc);
        }
        // Extended result codes make DatabaseError carry e.g. SQLITE_CONSTRAINT_UNIQUE rather than
        // plain SQLITE_CONSTRAINT.
        sqlite3_extended_result_codes(m_db, 1);
        // Waits up to 5000 ms for a lock held by another client before a statement fails with
        // SQLITE_BUSY.
        sqlite3_busy_timeout(m_db, 5000);
    }

    // sqlite3_close_v2 accepts a null handle, which m_db is after a failed open.
    ~Connection() { sqlite3_close_v2(m_db); }

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* db() const { return m_db; }

    // Reads sqlite3_errmsg of this connection, so it has to be called right after the failing
    // call, before another call on the handle replaces the message.
    [[noreturn]] void fail(const char* step, int rc, const QString& sql) const
    {
        throw DatabaseError(QStringLiteral("%1: %2 (%3). SQL: %4")
                                .arg(QLatin1String(step), sqliteText(sqlite3_errmsg(m_db)))
                                .arg(rc)
                                .arg(sql),
                            rc);
    }

    // count(*) always yields exactly one row, so any step result other than SQLITE_ROW is treated
    // as an error; the statement is finalized before fail can throw.
    bool tableExists(const char* lowerName) const
    {
        static const char sql[] = "select count(*) from sqlite_master where type='table' and lower(name)=?1";
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr);
        if (rc != SQLITE_OK) {
            fail("Could not prepare SQL statement", rc, QString::fromLatin1(sql));
        }
        // SQLITE_STATIC suffices because the names come from string literals in Schema.
        sqlite3_bind_text(stmt, 1, lowerName, -1, SQLITE_STATIC);
        rc = sqlite3_step(stmt);
        const bool exists = rc == SQLITE_ROW && sqlite3_column_int64(stmt, 0) > 0;
        sqlite3_finalize(stmt);
        if (rc != SQLITE_ROW) {
            fail("Could not retrieve data", rc, QString::fromLatin1(sql));
        }
        return exists;
    }

    void execFixed(const char* sql) const
    {
        char* error = nullptr;
        const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &error);
        // The error text is freed at once; fail takes its message from sqlite3_errmsg instead.
        sqlite3_free(error);
        if (rc != SQLITE_OK) {
            fail("Error executing SQL statement", rc, QString::fromLatin1(sql));
        }
    }

    // A missing table is created with its fixed statement. Two clients may start on one new file at
    // once, so the creation runs under a write lock and looks again first.
    void ensureSchema() const
    {
        // The first pass runs without a lock so the common case starts no transaction; && stops
        // the lookups at the first missing table.
        bool complete = true;
        for (const TableSchema& table : Schema) {
            complete = complete && tableExists(table.name);
        }
        if (complete) {
            return;
        }
        // BEGIN IMMEDIATE takes the write lock now, so a second client waits on the busy timeout
        // and then its re-check finds the tables already made.
        execFixed("BEGIN IMMEDIATE");
        try {
            for (const TableSchema& table : Schema) {
                if (!tableExists(table.name)) {
                    execFixed(table.create);
                }
            }
            execFixed("COMMIT");
        } catch (...) {
            // The ROLLBACK result is ignored so that the original exception is the one rethrown.
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

private:
    // A new database file is the user's alone; SQLite gives its journals the same mode.
    void createPrivately() const
    {
        const QByteArray name = QFile::encodeName(m_path);
        // O_EXCL makes the call fail when the file exists, leaving an existing database's mode
        // alone; the descriptor is closed at once since only the creation and mode matter, and any
        // failure is left for sqlite3_open_v2 to report.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
        }
    }

    QString m_path;
    sqlite3* m_db = nullptr;
};

class Statement
{
public:
    Statement(const Connection& connection, const QString& sql)
        : m_connection(connection)
        , m_sql(sql)
    {
        const QByteArray text = sql.toUtf8();
        const char* tail = nullptr;
        // Passing the byte length parses the whole text; tail is set to the first byte after the
        // first statement.
        const int rc =
            sqlite3_prepare_v2(connection.db(), text.constData(), static_cast<int>(text.size()), &m_stmt, &tail);
        if (rc != SQLITE_OK) {
            connection.fail("Could not prepare SQL statement", rc, sql);
        }
        // SQL that is empty or only a comment prepares with SQLITE_OK but no statement.
        if (m_stmt == nullptr) {
            throw DatabaseError(QStringLiteral("Could not prepare SQL statement: no statement. SQL: %1").arg(sql), 0);
        }
        // One call runs one statement; whatever follows it is refused rather than silently dropped.
        if (tail != nullptr && !QByteArray(tail).trimmed().isEmpty()) {
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
            throw DatabaseError(
                QStringLiteral("Could not prepare SQL statement: more than one statement. SQL: %1").arg(sql), 0);
        }
    }

    // Finalizing a null statement does nothing.
    ~Statement() { sqlite3_finalize(m_stmt); }

    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* get() const { return m_stmt; }

    // Value k goes to parameter k: "?" and "?k" are numbered by SQLite, ":k" by its digits.
    void bind(const QVariantList& params) const
    {
        // E.g. in "update PROFILE set DEFAULT_ACCOUNT=:1 where id=:2" with {account, Id}, ":1"
        // takes params[0] and ":2" params[1]; a plain "?" takes the value at its own index. SQLite
        // gives repeated ":k" one index, so one value fills every occurrence, and a name without
        // digits such as ":id" falls back to its index.
        const int count = sqlite3_bind_parameter_count(m_stmt);
        QVector<bool> used(params.size(), false);
        for (int index = 1; index <= count; ++index) {
            int number = index;
            if (const char* name = sqlite3_bind_parameter_name(m_stmt, index)) {
                bool ok = false;
                const int digits = QString::fromUtf8(name + 1).toInt(&ok);
                if (ok && digits > 0) {
                    number = digits;
                }
            }
            // A parameter without a value stays NULL, but the check below makes it an error when a
            // value matches no parameter, reported as SQLITE_RANGE.
            if (number > params.size()) {
                continue; // left unbound: NULL
            }
            bindOne(index, params[number - 1]);
            used[number - 1] = true;
        }
        for (qsizetype k = 0; k < used.size(); ++k) {
            if (!used[k]) {
                throw DatabaseError(
                    QStringLiteral("Could not bind parameter %1: the statement has no such parameter. SQL: %2")
                        .arg(k + 1)
                        .arg(m_sql),
                    SQLITE_RANGE);
            }
        }
    }

    // Steps to the end, handing each row to `row`.
    template <class RowFn> void run(RowFn&& row) const
    {
        // row() is called once per SQLITE_ROW; any result other than SQLITE_DONE or SQLITE_ROW
        // throws through fail.
        for (;;) {
            const int rc = sqlite3_step(m_stmt);
            if (rc == SQLITE_DONE) {
                return;
            }
            if (rc != SQLITE_ROW) {
                m_connection.fail("Error executing SQL statement", rc, m_sql);
            }
            row();
        }
    }

private:
    void check(int rc) const
    {
        if (rc != SQLITE_OK) {
            m_connection.fail("Could not bind parameter", rc, m_sql);
        }
    }

    void bindOne(int index, const QVariant& value) const
    {
        // Both an invalid QVariant and a nullptr value bind as SQL NULL.
        if (!value.isValid() || value.typeId() == QMetaType::Nullptr) {
            check(sqlite3_bind_null(m_stmt, index));
            return;
        }
        switch (value.typeId()) {
        case QMetaType::Bool:
            check(sqlite3_bind_int64(m_stmt, index, value.toBool() ? 1 : 0));
            return;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::SChar:
        case QMetaType::UChar:
            check(sqlite3_bind_int64(m_stmt, index, value.toLongLong()));
            return;
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            // Values above INT64_MAX leave the switch and reach the unhandled-binding error
            // instead of wrapping to a negative number.
            if (value.toULongLong() > static_cast<qulonglong>(INT64_MAX)) {
                break;
            }
            check(sqlite3_bind_int64(m_stmt, index, value.toLongLong()));
            return;
        case QMetaType::Double:
        case QMetaType::Float:
            check(sqlite3_bind_double(m_stmt, index, value.toDouble()));
            return;
        case QMetaType::QChar:
        case QMetaType::QString: {
            const QByteArray utf8 = value.toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, needed because utf8 is destroyed at
            // the end of this block.
            check(sqlite3_bind_text(m_stmt, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT));
            return;
        }
        case QMetaType::QByteArray: {
            // Narrow text goes in with its bytes as they are.
            const QByteArray bytes = value.toByteArray();
            check(
                sqlite3_bind_text(m_stmt, index, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
            return;
        }
        // Any other type, e.g. QDateTime, reaches the throw below.
        default:
            break;
        }
        throw DatabaseError(QStringLiteral("Unhandled binding (%1) of parameter %2. SQL: %3")
                                .arg(QString::fromLatin1(value.typeName() != nullptr ? value.typeName() : "?"))
                                .arg(index)
                                .arg(m_sql),
                            0);
    }

    const Connection& m_connection;
    QString m_sql;
    sqlite3_stmt* m_stmt = nullptr;
};

// Exact match after trimming and upper-casing: PROFILE's "INTEGER" columns become Integer and
// TICKET.RECEIVED "FLOAT" becomes Float, while names such as "INT" or "VARCHAR" fall through to
// Text.
ColumnKind kindOfDeclared(const char* declared)
{
    const QString type = QString::fromUtf8(declared).trimmed().toUpper();
    if (type == QLatin1String("INTEGER") || type == QLatin1String("BOOLEAN")) {
        return ColumnKind::Integer;
    }
    if (type == QLatin1String("NUMERIC") || type == QLatin1String("FLOAT") || type == QLatin1String("DOUBLE")
        || type == QLatin1String("REAL")) {
        return ColumnKind::Float;
    }
    if (type == QLatin1String("BLOB")) {
        return ColumnKind::Blob;
    }
    return ColumnKind::Text;
}

// Used only for columns with no declared type, such as count(*), judged by the storage class in
// the first row.
ColumnKind kindOfStorage(int storage)
{
    switch (storage) {
    case SQLITE_INTEGER:
        return ColumnKind::Integer;
    case SQLITE_FLOAT:
        return ColumnKind::Float;
    case SQLITE_BLOB:
        return ColumnKind::Blob;
    default:
        return ColumnKind::Text;
    }
}

QVariant columnValue(sqlite3_stmt* stmt, int column, ColumnKind kind)
{
    // NULL becomes 0, 0.0 or an empty string according to the kind, so records never hold a null
    // QVariant.
    const bool isNull = sqlite3_column_type(stmt, column) == SQLITE_NULL;
    switch (kind) {
    case ColumnKind::Integer:
        return QVariant(static_cast<qint64>(isNull ? 0 : sqlite3_column_int64(stmt, column)));
    case ColumnKind::Float:
        return QVariant(isNull ? 0.0 : sqlite3_column_double(stmt, column));
    case ColumnKind::Blob: {
        if (isNull) {
            return QVariant(QString(QLatin1String("")));
        }
        const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, column));
        const int size = sqlite3_column_bytes(stmt, column);
        // Blob bytes are taken as narrow text and converted with FromNarrow.
        return QVariant(FromNarrow(std::string_view(data != nullptr ? data : "", static_cast<std::size_t>(size))));
    }
    case ColumnKind::Text:
        break;
    }
    if (isNull) {
        return QVariant(QString(QLatin1String("")));
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    const int size = sqlite3_column_bytes(stmt, column);
    // sqlite3_column_text is called before sqlite3_column_bytes so the size is that of the UTF-8
    // form.
    return QVariant(QString::fromUtf8(text, size));
}

QString databasePath(const QString& path)
{
    // An empty path selects the program's database from GetDatabasePath().
    return path.isEmpty() ? GetDatabasePath() : path;
}

} // namespace

TQuery::TQuery(const QString& DatabasePath)
    : FDatabasePath(DatabasePath)
{}

void TQuery::Exec(const QString& SQL, const QVariantList& Params, IQueryResultsPtr& Results)
{
    // Cleared first, so a thrown error or a rowless run leaves Results empty; rows produced by a
    // select run through Exec are discarded.
    Results.reset();
    Connection connection(databasePath(FDatabasePath));
    connection.ensureSchema();
    Statement statement(connection, SQL);
    statement.bind(Params);
    statement.run([] {});
}

void TQuery::Insert(const QString& SQL, const QVariantList& Params, IQueryResultsPtr& Results)
{
    Results.reset();
    Connection connection(databasePath(FDatabasePath));
    connection.ensureSchema();
    {
        // The statement lives in its own block and is finalized before the rowid is read from the
        // connection, which is still open.
        Statement statement(connection, SQL);
        statement.bind(Params);
        statement.run([] {});
    }
    INamedValuesPtr record = Core::NewNamedValues();
    // sqlite3_last_insert_rowid reports 0 when no insert succeeded on this fresh connection, e.g.
    // when SQL is not an INSERT.
    record->SetValue(QStringLiteral("ID"), QVariant(static_cast<qint64>(sqlite3_last_insert_rowid(connection.db()))));
    Results = std::make_shared<TQueryResults>(QList<INamedValuesPtr>{record});
}

void TQuery::Select(const QString& SQL, const QVariantList& Params, IQueryResultsPtr& Results)
{
    Results.reset();
    Connection connection(databasePath(FDatabasePath));
    connection.ensureSchema();
    Statement statement(connection, SQL);
    statement.bind(Params);
    sqlite3_stmt* stmt = statement.get();
    // The column count is known from preparation, before any row.
    const int columns = sqlite3_column_count(stmt);
    QVector<ColumnKind> kinds;
    QStringList names;
    QList<INamedValuesPtr> records;
    statement.run([&] {
        // Kinds and names are taken at the first row because sqlite3_column_type needs a current
        // row; columns without a declared type keep that first row's kind for every later row.
        if (kinds.isEmpty() && columns > 0) {
            for (int c = 0; c < columns; ++c) {
                const char* declared = sqlite3_column_decltype(stmt, c);
                kinds.append(declared != nullptr ? kindOfDeclared(declared)
                                                 : kindOfStorage(sqlite3_column_type(stmt, c)));
                names.append(sqliteText(sqlite3_column_name(stmt, c)));
            }
        }
        INamedValuesPtr record = Core::NewNamedValues();
        for (int c = 0; c < columns; ++c) {
            record->SetValue(names[c], columnValue(stmt, c, kinds[c]));
        }
        records.append(record);
    });
    // Zero rows leave Results null, which callers such as LoadProfile read as "no rows".
    if (!records.isEmpty()) {
        Results = std::make_shared<TQueryResults>(std::move(records));
    }
}

TQueryResults::TQueryResults(QList<INamedValuesPtr> Records)
    : FRecords(std::move(Records))
{}

void TQueryResults::Next()
{
    // No bound is checked here; Eof turns true once the index passes the last record.
    ++FIndex;
}

bool TQueryResults::Eof()
{
    // True for a negative index or one past the end of the records, including when there are none.
    return FIndex < 0 || FIndex >= FRecords.size();
}

QVariant TQueryResults::GetValue(const QString& Name)
{
    if (Eof()) {
        return {};
    }
    const QVariant value = FRecords[FIndex]->GetValue(Name);
    // Past the end the result is an invalid QVariant, while a name missing from the record yields
    // qint64 0.
    return value.isValid() ? value : QVariant(static_cast<qint64>(0));
}

IQueryPtr factory::NewQuery(const QString& DatabasePath)
{
    // DatabasePath may be empty, which makes every call use GetDatabasePath().
    return std::make_shared<TQuery>(DatabasePath);
}

} // namespace qax
