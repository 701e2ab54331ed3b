#include "client/core/data/DataVerify.h"

#include "client/core/Core.h"
#include "client/core/Error.h"
#include "client/core/Folders.h"
#include "client/core/TextTools.h"
#include "client/core/WaitHook.h"
#include "client/core/data/Debug.h"
#include "client/core/data/LegacyDatabase.h"
#include "client/core/data/Utils.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace qax {

namespace {

// Log file name used for every message of the start-up check.
const QString kCategory = QStringLiteral("data_verify");
// The only revision whose upgrade step does any work in VerifyData.
constexpr int kKeyPasswordRevision = 42;

// Trimmed decimal text, or -1 otherwise: " 42 " gives 42, "4x" gives -1. The -1 then fails the
// callers' checks for a revision below 1.
int toRevision(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : -1;
}

QString asText(const QVariant& v)
{
    return v.isNull() ? QString() : v.toString();
}

qint64 asInteger(const QVariant& v)
{
    return v.isNull() ? 0 : v.toLongLong();
}

// Turns a legacy ID into the ID its copy got in SQLite, and raises, naming the table and the old
// ID, when that row was not copied. A null ID looks up 0.
qint64 mapped(const QHash<qint64, qint64>& map, const QVariant& oldId, const char* table)
{
    const auto it = map.constFind(asInteger(oldId));
    if (it == map.constEnd()) {
        throw Error(QStringLiteral("Запис %1 з ідентифікатором %2 не імпортовано")
                        .arg(QLatin1String(table))
                        .arg(asInteger(oldId)));
    }
    return it.value();
}

// Tables go in the order accounts, profiles, tickets, because each one's rows refer to IDs of the
// one before it through the two hashes.
void importRows(LegacyConnection& fb, const IQueryPtr& query)
{
    QHash<qint64, qint64> accounts;
    QHash<qint64, qint64> profiles;
    IQueryResultsPtr results;

    auto rows = fb.Select(QStringLiteral("select * from EMAIL_ACCOUNT"));
    while (rows->Next()) {
        const auto v = [&](const char* name) { return rows->Value(QLatin1String(name)); };
        query->Insert(QStringLiteral("insert into EMAIL_ACCOUNT (USER_EMAIL, POP_HOST, POP_PORT, POP_SECURE, POP_USER, "
                                     "POP_PASSWORD, SMTP_HOST, SMTP_PORT, SMTP_SECURE, SMTP_USER, SMTP_PASSWORD) "
                                     "values(:1, :2, :3, :4, :5, :6, :7, :8, :9, :10, :11)"),
                      {asText(v("USER_EMAIL")),
                       asText(v("POP_HOST")),
                       asText(v("POP_PORT")),
                       asInteger(v("POP_SECURE")),
                       asText(v("POP_USER")),
                       asText(v("POP_PASSWORD")),
                       asText(v("SMTP_HOST")),
                       asText(v("SMTP_PORT")),
                       asInteger(v("SMTP_SECURE")),
                       asText(v("SMTP_USER")),
                       asText(v("SMTP_PASSWORD"))},
                      results);
        // The insert returns the new row's ID in results; the hash keeps it under the old ID for
        // PROFILE.DEFAULT_ACCOUNT.
        accounts.insert(asInteger(v("ID")), results->GetValue(QStringLiteral("ID")).toLongLong());
        ProcessMessages();
    }
    // The result set is released before the legacy read transaction is committed.
    rows.reset();
    fb.Commit();

    rows = fb.Select(QStringLiteral("select * from PROFILE"));
    while (rows->Next()) {
        const auto v = [&](const char* name) { return rows->Value(QLatin1String(name)); };
        const QVariant defaultAccount = v("DEFAULT_ACCOUNT");
        // A null default account stays 0 instead of being looked up, so a profile without one is
        // still copied.
        const qint64 account = defaultAccount.isNull() ? 0 : mapped(accounts, defaultAccount, "EMAIL_ACCOUNT");
        query->Insert(QStringLiteral("insert into PROFILE (NAME, CODE, SIGN_TYPE, SIGN_AFTER_ACTION, SIGN_SEPARATE, "
                                     "CATALOG_OUT_QUVRA, CATALOG_OUT_DPI, CATALOG_OUT_DKS, DEFAULT_ACCOUNT) "
                                     "values(:1, :2, :3, :4, :5, :6, :7, :8, :9)"),
                      {asText(v("NAME")),
                       asText(v("CODE")),
                       asInteger(v("SIGN_TYPE")),
                       asInteger(v("SIGN_AFTER_ACTION")),
                       asInteger(v("SIGN_SEPARATE")),
                       asText(v("CATALOG_OUT_QUVRA")),
                       asText(v("CATALOG_OUT_DPI")),
                       asText(v("CATALOG_OUT_DKS")),
                       account},
                      results);
        profiles.insert(asInteger(v("ID")), results->GetValue(QStringLiteral("ID")).toLongLong());
        ProcessMessages();
    }
    rows.reset();
    fb.Commit();

    rows = fb.Select(QStringLiteral("select * from TICKET"));
    // Tested once per result set: a legacy TICKET has either a DATA column, possibly raw bytes, or
    // a CONTENT column.
    const bool hasData = rows->HasColumn(QStringLiteral("DATA"));
    while (rows->Next()) {
        const auto v = [&](const char* name) { return rows->Value(QLatin1String(name)); };
        QString text;
        if (hasData) {
            const QVariant data = v("DATA");
            text = data.typeId() == QMetaType::QByteArray ? FromNarrow(data.toByteArray()) : asText(data);
        } else {
            text = asText(v("CONTENT"));
        }
        const QVariant received = v("RECEIVED");
        query->Insert(QStringLiteral("insert into TICKET (ID_PROFILE, FILE_NAME, CONTENT, RECEIVED, AGENCY) "
                                     "values(:1, :2, :3, :4, :5)"),
                      {mapped(profiles, v("ID_PROFILE"), "PROFILE"),
                       asText(v("FILE_NAME")),
                       text,
                       received.isNull() ? 0.0 : received.toDouble(),
                       asInteger(v("AGENCY"))},
                      results);
        ProcessMessages();
    }
    rows.reset();
    fb.Commit();
}

} // namespace

int GetDatabaseRevision()
{
    IQueryResultsPtr results;
    // The value is kept as text, so it is parsed with toRevision.
    Core::NewQuery()->Select(
        QStringLiteral("select VALUE from SETTINGS where PARAM=:1"), {QStringLiteral("revision")}, results);
    if (!results || results->Eof()) {
        return -1;
    }
    const QVariant value = results->GetValue(QStringLiteral("VALUE"));
    return value.isNull() ? -1 : toRevision(value.toString());
}

void SetDatabaseRevision(int Revision)
{
    IQueryResultsPtr results;
    // The number is written as decimal text, the form GetDatabaseRevision reads back. This updates
    // an existing row only.
    Core::NewQuery()->Exec(QStringLiteral("update SETTINGS set VALUE=:1 where PARAM=:2"),
                           {QString::number(Revision), QStringLiteral("revision")},
                           results);
}

void AddKeyPasswordFields()
{
    static const char* const steps[][2] = {
        {"ALTER TABLE PROFILE ADD KEY_BUH_PASS TEXT", "поле KEY_BUH_PASS не додане, бо вже існує"},
        {"ALTER TABLE PROFILE ADD KEY_DIR_PASS TEXT", "поле KEY_DIR_PASS не додане, бо вже існує"},
        {"ALTER TABLE PROFILE ADD KEY_STAMP_PASS TEXT", "поле KEY_STAMP_PASS не додане, бо вже існує"},
    };
    // Each ALTER runs in its own try, so one that fails, such as a column added earlier, does not
    // stop the others.
    for (const auto& step : steps) {
        try {
            IQueryResultsPtr results;
            Core::NewQuery()->Exec(QString::fromUtf8(step[0]), {}, results);
        } catch (const std::exception&) {
            Log(QString::fromUtf8(step[1]), kCategory);
        }
    }
    Log(QStringLiteral("додавання полів для паролів до ключів"), kCategory);
}

void ImportLegacyDatabase(const QString& FdbPath, const QString& DatabasePath)
{
    // The engine writes to a database it merely reads (transaction counters), so it gets a copy.
    const QString copy = NewTempFile(QStringLiteral(".fdb"));
    // Any file left by an earlier failed import is removed, so the new rows do not mix with old
    // ones.
    const QString temporary = DatabasePath + QStringLiteral(".import");
    QFile::remove(temporary);
    if (!CopyIntoTempFile(FdbPath, copy)) {
        QFile::remove(copy);
        throw FileError(QStringLiteral("Не вдалося прочитати файл %1").arg(FdbPath));
    }
    try {
        {
            // The inner block closes the legacy connection before the rename and before the copy
            // is deleted.
            LegacyConnection fb(copy);
            importRows(fb, Core::NewQuery(temporary));
        }
        // QFile::rename fails when the target exists, which is why DatabasePath must not exist
        // yet.
        if (!QFile::rename(temporary, DatabasePath)) {
            throw FileError(QStringLiteral("Не вдалося створити файл бази даних %1").arg(DatabasePath));
        }
    } catch (const LegacyFormatError& e) {
        // A file of an older engine: its backup restores through the installed one, the file itself does not.
        QFile::remove(temporary);
        QFile::remove(copy);
        Log(QStringLiteral("базу даних %1 не імпортовано: %2").arg(FdbPath, e.message()), kCategory);
        throw Error(QStringLiteral("Базу даних попередньої версії програми (%1) записано у форматі, який ця версія "
                                   "програми не відкриває. Відновіть дані з резервної копії попередньої версії "
                                   "програми: \"Робота з даними\" - \"Відновити дані з резервної копії\".")
                        .arg(FdbPath));
    } catch (...) {
        QFile::remove(temporary);
        QFile::remove(copy);
        throw;
    }
    // Reached only on success; every failure path above has already removed the copy.
    QFile::remove(copy);
}

void VerifyData()
{
    const QString dbPath = GetDatabasePath();
    const QString fdbPath = GetDataDir() + QStringLiteral("database.fdb");
    // The import runs only when the new database is missing and the legacy file is present, so it
    // happens once.
    if (!QFileInfo::exists(dbPath) && QFileInfo::exists(fdbPath)) {
        ImportLegacyDatabase(fdbPath, dbPath);
    }
    const int programRevision =
        toRevision(Core::Configuration()->GetParam(QStringLiteral("software_revision"), QString()));
    if (programRevision < 1) {
        throw Error(QStringLiteral("Не вдалося отримати ревізію програми."));
    }
    const int dbRevision = GetDatabaseRevision();
    if (dbRevision < 1) {
        throw Error(QStringLiteral("Не вдалося отримати ревізію бази даних."));
    }
    Log(QStringLiteral("ревізія бази даних: %1, ревізія програми: %2").arg(dbRevision).arg(programRevision), kCategory);
    // Equal revisions return at once, without logging more or writing the revision.
    if (dbRevision == programRevision) {
        return;
    }
    if (programRevision < dbRevision) {
        throw Error(QStringLiteral("Базу даних було створено в новішій версії програми."));
    }
    ProcessMessages();
    // Every revision from the stored one plus one up to the program's is visited in order. From 40
    // to 43, steps 41, 42 and 43 run; only 42 adds the fields, and 43 is stored.
    for (int r = dbRevision + 1; r <= programRevision; ++r) {
        try {
            if (r == kKeyPasswordRevision) {
                AddKeyPasswordFields();
            }
        } catch (const std::exception&) {
            // The error names the revision being reached; the stored revision is not changed, so
            // the next start tries again from the old value.
            throw Error(QStringLiteral("Помилка при конвертації на %1 ревізію.").arg(r));
        }
    }
    // Written only after every step has passed.
    SetDatabaseRevision(programRevision);
    ProcessMessages();
}

} // namespace qax
