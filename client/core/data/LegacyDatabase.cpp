/*
 * Reaches a Firebird database through the client library's C API, whose entry points api()
 * resolves once and caches for the process. Each engine call fills a status vector, and check
 * turns a failure into an exception (LegacyFormatError for a wrong on-disk structure).
 * LegacyConnection owns the attachment and transaction handles in State. Select starts a
 * transaction when none is open and builds a Cursor that prepares, describes, binds per-column
 * buffers and executes the query. Rows come from Next, and Value decodes the bound buffers by SQL
 * type. A Cursor refers to its connection's State, so it must be destroyed before the connection.
 * RestoreLegacyBackup talks to the local services manager instead and reads its output to the end.
 */
#include "client/core/data/LegacyDatabase.h"

#include "client/core/Core.h"
#include "client/core/Error.h"
#include "client/core/TextTools.h"

#include <dlfcn.h>
#include <ibase.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace qax {

namespace {

constexpr char kClientLibrary[] = "libfbclient.so.2";
constexpr char kDefaultPassword[] = "masterkey";
constexpr unsigned short kDialect = 3;
// The engine counts dates in Modified Julian days, and 15018 is 1899-12-30 in that count, so date
// 15019 becomes 1.0.
constexpr int32_t kMjdOf18991230 = 15018;
// 86400 seconds times 10000 units per second: 864,000,000 engine time units make one day.
constexpr double kTimeUnitsPerDay = 86400.0 * ISC_TIME_SECONDS_PRECISION;
constexpr uint32_t kRestorePageSize = 8192;
// isc_dsql_fetch returns 100 when there are no more rows.
constexpr long kFetchEnd = 100;

// The entry points used, resolved once from the system's client library.
struct FbApi
{
    decltype(&isc_attach_database) attach = nullptr;
    decltype(&isc_detach_database) detach = nullptr;
    decltype(&isc_start_transaction) startTransaction = nullptr;
    decltype(&isc_commit_transaction) commit = nullptr;
    decltype(&isc_rollback_transaction) rollback = nullptr;
    decltype(&isc_dsql_allocate_statement) allocate = nullptr;
    decltype(&isc_dsql_prepare) prepare = nullptr;
    decltype(&isc_dsql_describe) describe = nullptr;
    decltype(&isc_dsql_execute) execute = nullptr;
    decltype(&isc_dsql_fetch) fetch = nullptr;
    decltype(&isc_dsql_free_statement) freeStatement = nullptr;
    decltype(&isc_open_blob2) openBlob = nullptr;
    decltype(&isc_get_segment) getSegment = nullptr;
    decltype(&isc_close_blob) closeBlob = nullptr;
    decltype(&fb_interpret) interpret = nullptr;
    decltype(&isc_service_attach) serviceAttach = nullptr;
    decltype(&isc_service_start) serviceStart = nullptr;
    decltype(&isc_service_query) serviceQuery = nullptr;
    decltype(&isc_service_detach) serviceDetach = nullptr;
};

// F is deduced from the member's function-pointer type; a missing symbol throws before the table
// is stored.
template <class F> void resolve(void* lib, F& fn, const char* name)
{
    fn = reinterpret_cast<F>(dlsym(lib, name));
    if (fn == nullptr) {
        throw Error(QStringLiteral("Бібліотека Firebird %1 не містить функції %2")
                        .arg(QLatin1String(kClientLibrary), QLatin1String(name)));
    }
}

// The ready flag is read and set under the lock; if loading throws, ready stays false and the next
// call tries again.
const FbApi& api()
{
    static std::mutex lock;
    static FbApi loaded;
    static bool ready = false;
    std::lock_guard<std::mutex> guard(lock);
    if (ready) {
        return loaded;
    }
    // Kept for the life of the process: the client library does not support being unloaded.
    void* lib = dlopen(kClientLibrary, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        throw Error(QStringLiteral("Не вдалося завантажити бібліотеку Firebird %1: %2")
                        .arg(QLatin1String(kClientLibrary), QString::fromLocal8Bit(dlerror())));
    }
    // Filled locally and copied only after every symbol resolves, so callers never see a partial
    // table.
    FbApi a;
    resolve(lib, a.attach, "isc_attach_database");
    resolve(lib, a.detach, "isc_detach_database");
    resolve(lib, a.startTransaction, "isc_start_transaction");
    resolve(lib, a.commit, "isc_commit_transaction");
    resolve(lib, a.rollback, "isc_rollback_transaction");
    resolve(lib, a.allocate, "isc_dsql_allocate_statement");
    resolve(lib, a.prepare, "isc_dsql_prepare");
    resolve(lib, a.describe, "isc_dsql_describe");
    resolve(lib, a.execute, "isc_dsql_execute");
    resolve(lib, a.fetch, "isc_dsql_fetch");
    resolve(lib, a.freeStatement, "isc_dsql_free_statement");
    resolve(lib, a.openBlob, "isc_open_blob2");
    resolve(lib, a.getSegment, "isc_get_segment");
    resolve(lib, a.closeBlob, "isc_close_blob");
    resolve(lib, a.interpret, "fb_interpret");
    resolve(lib, a.serviceAttach, "isc_service_attach");
    resolve(lib, a.serviceStart, "isc_service_start");
    resolve(lib, a.serviceQuery, "isc_service_query");
    resolve(lib, a.serviceDetach, "isc_service_detach");
    loaded = a;
    ready = true;
    return loaded;
}

// The engine's message lines of a failed call.
[[noreturn]] void raiseStatus(const ISC_STATUS* status)
{
    QStringList lines;
    const ISC_STATUS* cursor = status;
    char buffer[512];
    // fb_interpret advances cursor past each message and returns a positive length while messages
    // remain.
    while (api().interpret(buffer, sizeof buffer, &cursor) > 0) {
        lines.append(FromNarrow(QByteArray(buffer)));
    }
    const QString message = lines.isEmpty() ? QStringLiteral("Помилка Firebird") : lines.join(QLatin1String(". "));
    // status[1] holds the first error code of the vector.
    if (status[1] == isc_wrong_ods) {
        throw LegacyFormatError(message);
    }
    throw Error(message);
}

void check(const ISC_STATUS* status)
{
    // A failed call leaves 1 in status[0] and a nonzero error code in status[1]; the zero-filled
    // vectors the callers pass count as success.
    if (status[0] == 1 && status[1] != 0) {
        raiseStatus(status);
    }
}

// Parameter-buffer items: a tag, a length byte (or word) and the bytes.
void addItem(QByteArray& buffer, char tag, const QByteArray& value)
{
    buffer.append(tag);
    buffer.append(static_cast<char>(value.size()));
    buffer.append(value);
}

// Two-byte little-endian length: a 300-byte path is written as 0x2C, 0x01.
void addLongItem(QByteArray& buffer, char tag, const QByteArray& value)
{
    buffer.append(tag);
    buffer.append(static_cast<char>(value.size() & 0xFF));
    buffer.append(static_cast<char>((value.size() >> 8) & 0xFF));
    buffer.append(value);
}

// Four bytes, least significant first: 8192 is written as 00 20 00 00.
void addWord(QByteArray& buffer, char tag, uint32_t value)
{
    buffer.append(tag);
    for (int i = 0; i < 4; ++i) {
        buffer.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

QByteArray checkedShortText(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.size() > 255) {
        throw Error(QStringLiteral("Задовгий параметр підключення Firebird"));
    }
    return bytes;
}

} // namespace

QString LegacyDatabasePassword()
{
    return Core::Configuration()->GetParam(QStringLiteral("legacy_db_password"), QLatin1String(kDefaultPassword));
}

// Example: date 15019 at noon (432,000,000 units) gives 1 + 0.5 = 1.5, and date 15017 at noon
// gives -1 - 0.5 = -1.5, since below zero the time of day moves the number away from zero.
double LegacyTimestampToDouble(int32_t MjdDays, uint32_t TimeTenThousandths)
{
    const double days = static_cast<double>(MjdDays - kMjdOf18991230);
    const double fraction = static_cast<double>(TimeTenThousandths) / kTimeUnitsPerDay;
    return days >= 0 ? days + fraction : days - fraction;
}

// A zero handle means not attached or no open transaction; Select, Commit and the destructor test
// for it.
struct LegacyConnection::State
{
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
};

namespace {

// Holds a reference to the connection's State and uses its attachment and transaction for blob
// reads, so the connection must outlive the cursor.
class Cursor final : public LegacyCursor
{
public:
    Cursor(LegacyConnection::State& state, const QString& sql)
        : m_state(state)
    {
        ISC_STATUS_ARRAY status = {};
        api().allocate(status, &m_state.db, &m_stmt);
        check(status);
        // The first prepare describes at most one column; sqld reports the real count, and with
        // five columns the area is regrown to five and described again.
        m_sqlda.resize(XSQLDA_LENGTH(1));
        sqlda()->version = SQLDA_VERSION1;
        sqlda()->sqln = 1;
        const QByteArray text = sql.toUtf8();
        api().prepare(status, &m_state.tr, &m_stmt, 0, text.constData(), kDialect, sqlda());
        check(status);
        const int columns = sqlda()->sqld;
        if (columns > sqlda()->sqln) {
            m_sqlda.assign(XSQLDA_LENGTH(static_cast<size_t>(columns)), 0);
            sqlda()->version = SQLDA_VERSION1;
            sqlda()->sqln = static_cast<ISC_SHORT>(columns);
            api().describe(status, &m_stmt, kDialect, sqlda());
            check(status);
        }
        m_buffers.resize(static_cast<size_t>(columns));
        m_nulls.assign(static_cast<size_t>(columns), 0);
        for (int i = 0; i < columns; ++i) {
            XSQLVAR& var = sqlda()->sqlvar[i];
            m_names.append(QString::fromUtf8(var.aliasname, var.aliasname_length).toUpper());
            // Room for a VARCHAR's length word; 8-byte aligned by the vector of doubles.
            m_buffers[static_cast<size_t>(i)].resize((static_cast<size_t>(var.sqllen) + 2 + 7) / 8);
            var.sqldata = reinterpret_cast<ISC_SCHAR*>(m_buffers[static_cast<size_t>(i)].data());
            var.sqlind = &m_nulls[static_cast<size_t>(i)];
            // Setting bit 0 marks every column nullable, so the engine always writes the null
            // indicator into m_nulls; Value masks the bit off again.
            var.sqltype = static_cast<ISC_SHORT>(var.sqltype | 1);
        }
        // No output area is given here; rows arrive only through fetch in Next.
        api().execute(status, &m_state.tr, &m_stmt, kDialect, nullptr);
        check(status);
    }

    ~Cursor() override
    {
        ISC_STATUS_ARRAY status = {};
        if (m_stmt != 0) {
            api().freeStatement(status, &m_stmt, DSQL_drop);
        }
    }

    bool Next() override
    {
        ISC_STATUS_ARRAY status = {};
        const ISC_STATUS rc = api().fetch(status, &m_stmt, kDialect, sqlda());
        // The end of data is tested before check, so 100 ends iteration and any other failure
        // raises.
        if (rc == kFetchEnd) {
            return false;
        }
        check(status);
        return true;
    }

    bool HasColumn(const QString& Name) const override { return m_names.contains(Name.toUpper()); }

    // Decodes the buffers of the row fetched by the last Next; names compare in upper case.
    QVariant Value(const QString& Name) override
    {
        const qsizetype index = m_names.indexOf(Name.toUpper());
        if (index < 0) {
            throw Error(QStringLiteral("Поле %1 не знайдено").arg(Name));
        }
        const XSQLVAR& var = sqlda()->sqlvar[index];
        if (*var.sqlind < 0) {
            return QVariant();
        }
        const char* data = var.sqldata;
        switch (var.sqltype & ~1) {
        case SQL_TEXT: {
            // CHAR values come padded with spaces: a CHAR(5) holding "ab   " returns "ab".
            QByteArray bytes(data, var.sqllen);
            while (bytes.endsWith(' ')) {
                bytes.chop(1);
            }
            return FromNarrow(bytes);
        }
        case SQL_VARYING: {
            ISC_USHORT length = 0;
            std::memcpy(&length, data, sizeof length);
            // The stored length word is clamped to the declared length before the bytes are read.
            return FromNarrow(QByteArray(data + sizeof length, std::min<int>(length, var.sqllen)));
        }
        case SQL_SHORT:
            // A negative scale divides: 12345 with scale -2 becomes 123.45 as a double; a scale of
            // zero or above returns the integer unchanged as qint64.
            return scaled(load<ISC_SHORT>(data), var.sqlscale);
        case SQL_LONG:
            return scaled(load<ISC_LONG>(data), var.sqlscale);
        case SQL_INT64:
            return scaled(load<ISC_INT64>(data), var.sqlscale);
        case SQL_FLOAT:
            return static_cast<double>(load<float>(data));
        case SQL_DOUBLE:
            return load<double>(data);
        case SQL_BOOLEAN:
            return static_cast<qint64>(data[0] != 0);
        case SQL_TIMESTAMP: {
            const auto ts = load<ISC_TIMESTAMP>(data);
            return LegacyTimestampToDouble(ts.timestamp_date, ts.timestamp_time);
        }
        case SQL_TYPE_DATE:
            return LegacyTimestampToDouble(load<ISC_DATE>(data), 0);
        case SQL_TYPE_TIME:
            // Time of day as a fraction of a day: 432,000,000 / 864,000,000 = 0.5.
            return static_cast<double>(load<ISC_TIME>(data)) / kTimeUnitsPerDay;
        case SQL_BLOB: {
            const QByteArray bytes = readBlob(load<ISC_QUAD>(data));
            return var.sqlsubtype == isc_blob_text ? QVariant(FromNarrow(bytes)) : QVariant(bytes);
        }
        default:
            throw Error(QStringLiteral("Непідтримуваний тип поля %1").arg(Name));
        }
    }

private:
    XSQLDA* sqlda() { return reinterpret_cast<XSQLDA*>(m_sqlda.data()); }

    const XSQLDA* sqlda() const { return reinterpret_cast<const XSQLDA*>(m_sqlda.data()); }

    // Copied with memcpy, so the value's alignment inside the buffer does not matter.
    template <class T> static T load(const char* data)
    {
        T value;
        std::memcpy(&value, data, sizeof value);
        return value;
    }

    static QVariant scaled(qint64 value, int scale)
    {
        if (scale >= 0) {
            return value;
        }
        return static_cast<double>(value) / std::pow(10.0, -scale);
    }

    QByteArray readBlob(ISC_QUAD id)
    {
        ISC_STATUS_ARRAY status = {};
        isc_blob_handle blob = 0;
        api().openBlob(status, &m_state.db, &m_state.tr, &blob, &id, 0, nullptr);
        check(status);
        QByteArray bytes;
        char segment[8192];
        for (;;) {
            unsigned short got = 0;
            const ISC_STATUS rc = api().getSegment(status, &blob, &got, sizeof segment, segment);
            // isc_segment means the segment was larger than the buffer and only part was returned;
            // that part is appended and reading goes on.
            if (rc != 0 && status[1] != isc_segment) {
                if (status[1] == isc_segstr_eof) {
                    break;
                }
                // The blob is closed with a separate status vector so the original error stays
                // intact for raiseStatus.
                ISC_STATUS_ARRAY ignored = {};
                api().closeBlob(ignored, &blob);
                raiseStatus(status);
            }
            bytes.append(segment, got);
        }
        api().closeBlob(status, &blob);
        return bytes;
    }

    LegacyConnection::State& m_state;
    isc_stmt_handle m_stmt = 0;
    std::vector<char> m_sqlda;
    std::vector<std::vector<double>> m_buffers;
    std::vector<ISC_SHORT> m_nulls;
    QStringList m_names;
};

} // namespace

// The parameter buffer is a version byte followed by tag-length-value items; the empty
// utf8_filename item accompanies the UTF-8 encoded path passed to attach.
LegacyConnection::LegacyConnection(const QString& Path)
    : m_state(std::make_unique<State>())
{
    QByteArray dpb;
    dpb.append(static_cast<char>(isc_dpb_version1));
    addItem(dpb, isc_dpb_utf8_filename, QByteArray());
    addItem(dpb, isc_dpb_user_name, QByteArrayLiteral("SYSDBA"));
    addItem(dpb, isc_dpb_password, checkedShortText(LegacyDatabasePassword()));
    addItem(dpb, isc_dpb_lc_ctype, QByteArrayLiteral("WIN1251"));
    const QByteArray path = Path.toUtf8();
    ISC_STATUS_ARRAY status = {};
    api().attach(status, 0, path.constData(), &m_state->db, static_cast<short>(dpb.size()), dpb.constData());
    // On failure the constructor throws, so the destructor does not run and db remains zero.
    check(status);
}

// An uncommitted transaction is rolled back; errors while closing are ignored.
LegacyConnection::~LegacyConnection()
{
    ISC_STATUS_ARRAY status = {};
    if (m_state->tr != 0) {
        api().rollback(status, &m_state->tr);
    }
    if (m_state->db != 0) {
        api().detach(status, &m_state->db);
    }
}

// An open transaction is reused, so every cursor until Commit shares one transaction.
std::unique_ptr<LegacyCursor> LegacyConnection::Select(const QString& Sql)
{
    if (m_state->tr == 0) {
        ISC_STATUS_ARRAY status = {};
        api().startTransaction(status, &m_state->tr, 1, &m_state->db, 0, nullptr);
        check(status);
    }
    return std::make_unique<Cursor>(*m_state, Sql);
}

void LegacyConnection::Commit()
{
    if (m_state->tr != 0) {
        ISC_STATUS_ARRAY status = {};
        // A successful commit resets the handle to zero, so the next Select starts a new
        // transaction; on failure check throws and the handle is kept.
        api().commit(status, &m_state->tr);
        check(status);
    }
}

void RestoreLegacyBackup(const QString& BackupFile, const QString& DatabaseFile)
{
    QByteArray spb;
    spb.append(static_cast<char>(isc_spb_version));
    spb.append(static_cast<char>(isc_spb_current_version));
    addItem(spb, isc_spb_user_name, QByteArrayLiteral("SYSDBA"));
    addItem(spb, isc_spb_password, checkedShortText(LegacyDatabasePassword()));
    ISC_STATUS_ARRAY status = {};
    isc_svc_handle service = 0;
    // A writable array, because the service call takes a non-const name.
    char serviceName[] = "service_mgr";
    api().serviceAttach(status, 0, serviceName, &service, static_cast<unsigned short>(spb.size()), spb.constData());
    check(status);

    // Detaches the service on every exit after a successful attach, including a throw from a later
    // check.
    struct Detach
    {
        isc_svc_handle& handle;

        ~Detach()
        {
            ISC_STATUS_ARRAY ignored = {};
            api().serviceDetach(ignored, &handle);
        }
    } detach{service};

    QByteArray request;
    request.append(static_cast<char>(isc_action_svc_restore));
    addLongItem(request, isc_spb_bkp_file, BackupFile.toUtf8());
    addLongItem(request, isc_spb_dbname, DatabaseFile.toUtf8());
    addWord(request, isc_spb_options, isc_spb_res_replace | isc_spb_res_create);
    addWord(request, isc_spb_res_page_size, kRestorePageSize);
    // Asks for the restore log, which the query loop below reads line by line until it ends.
    request.append(static_cast<char>(isc_spb_verbose));
    api().serviceStart(status, &service, nullptr, static_cast<unsigned short>(request.size()), request.constData());
    check(status);

    // The output ends with an empty line; a failed restore reports its error on a query.
    const char items[] = {isc_info_svc_line};
    char reply[4096];
    for (;;) {
        api().serviceQuery(status, &service, nullptr, 0, nullptr, sizeof items, items, sizeof reply, reply);
        check(status);
        if (reply[0] != isc_info_svc_line) {
            throw Error(QStringLiteral("Непередбачена відповідь служби Firebird"));
        }
        // Each reply is the line tag, a two-byte little-endian length and the text; a length of 0
        // marks the end of the output, and the text itself is discarded.
        const unsigned length = static_cast<unsigned char>(reply[1]) | static_cast<unsigned char>(reply[2]) << 8;
        if (length == 0) {
            break;
        }
    }
}

} // namespace qax
