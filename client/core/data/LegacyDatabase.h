// The earlier generation's Firebird database, reached through the Firebird client library's C API
// ("libfbclient.so.2", a system library loaded by name through the system loader on first use).
//
// Connections use SQL dialect 3, the user SYSDBA and the legacy administrator password (the parameter
// "legacy_db_password"), and the character set WIN1251, so text columns and text blobs arrive as
// windows-1251 bytes. A missing client library, an engine error or a broken reply raises qax::Error
// with the engine's message.
#pragma once

#include "client/core/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace qax {

// The legacy administrator password: the parameter "legacy_db_password", "masterkey" by default.
QString LegacyDatabasePassword();

// A Firebird time stamp as the client's date-time number: days since 1899-12-30, the fraction the time
// of day (for days before that the fraction counts forwards as the number goes down). Exact to the
// engine's tenth of a millisecond.
double LegacyTimestampToDouble(int32_t MjdDays, uint32_t TimeTenThousandths);

// The engine cannot open the file because another engine version wrote it (its on-disk structure); the
// message is the engine's.
class LegacyFormatError : public Error
{
public:
    using Error::Error;
};

// One open query: the columns by name, read row by row.
class LegacyCursor
{
public:
    virtual ~LegacyCursor() = default;
    // False after the last row.
    virtual bool Next() = 0;
    virtual bool HasColumn(const QString& Name) const = 0;
    // Null for SQL NULL. Integers as qint64, scaled numbers and floats as double, CHAR/VARCHAR and text
    // blobs as windows-1251 decoded text, binary blobs as QByteArray, time stamps as double (see above).
    virtual QVariant Value(const QString& Name) = 0;
};

class LegacyConnection
{
public:
    // Attaches to the database file; raises on failure (LegacyFormatError for a file of another on-disk
    // version).
    explicit LegacyConnection(const QString& Path);
    ~LegacyConnection();
    LegacyConnection(const LegacyConnection&) = delete;
    LegacyConnection& operator=(const LegacyConnection&) = delete;

    // Starts a transaction (one at a time) and runs a select in it.
    std::unique_ptr<LegacyCursor> Select(const QString& Sql);
    void Commit();

    struct State;

private:
    std::unique_ptr<State> m_state;
};

// Restores the Firebird backup BackupFile into DatabaseFile through the local services manager
// (replace existing, create new, page size 8192), reading the service's output to its end.
void RestoreLegacyBackup(const QString& BackupFile, const QString& DatabaseFile);

} // namespace qax
