// The start-up data check: imports the earlier generation's Firebird database once, raises the database's
// revision step by step to the program's and refuses a database made by a newer program.
#pragma once

#include <QString>

namespace qax {

// Raises qax::Error with the operator's message on failure.
void VerifyData();

// The SETTINGS row "revision" as a decimal integer; -1 when missing or not a number.
int GetDatabaseRevision();
void SetDatabaseRevision(int Revision);

// The step from revision 41 to 42: the three key-password columns of PROFILE. Failures are only logged.
void AddKeyPasswordFields();

// Copies every account, profile and receipt of the legacy database FdbPath into a new SQLite database at
// DatabasePath, which must not exist yet. The rows go to a temporary file beside it that takes its name
// only when everything was copied, so a failure leaves no database behind; FdbPath is only read.
void ImportLegacyDatabase(const QString& FdbPath, const QString& DatabasePath);

} // namespace qax
