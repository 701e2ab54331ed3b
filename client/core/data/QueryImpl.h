// The client's one path to SQL: a statement with positional parameters against the SQLite database file.
// Every call opens its own connection, makes sure the four tables exist, runs the statement and closes
// the connection. Failures raise qax::DatabaseError naming the step, SQLite's code and message and the
// statement.
#pragma once

#include "client/core/Interfaces.h"

#include <QList>

namespace qax {

class TQuery final : public IQuery
{
public:
    // An empty path means the configured database.
    explicit TQuery(const QString& DatabasePath);

    void Exec(const QString& SQL, const QVariantList& Params, IQueryResultsPtr& Results) override;
    void Insert(const QString& SQL, const QVariantList& Params, IQueryResultsPtr& Results) override;
    void Select(const QString& SQL, const QVariantList& Params, IQueryResultsPtr& Results) override;

private:
    QString FDatabasePath;
};

class TQueryResults final : public IQueryResults
{
public:
    explicit TQueryResults(QList<INamedValuesPtr> Records);

    void Next() override;
    bool Eof() override;
    // Null past the end; the integer 0 for a name the record does not hold.
    QVariant GetValue(const QString& Name) override;

private:
    QList<INamedValuesPtr> FRecords;
    int32_t FIndex = 0;
};

} // namespace qax
