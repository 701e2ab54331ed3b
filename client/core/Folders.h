// The client's well-known folders and the path of its database.
//
// The root is the parent of the folder that holds the program file (<build>/ for <build>/bin/qaxClient).
// Tests move it: SetRootDir(path), or the environment variable QAX_ROOT_DIR read at the first call.
// Every folder result ends with '/'.
#pragma once

#include <QString>

namespace qax {

QString GetRootDir();
// root + "config/", created (one level) when missing; a failure shows up in the later file operation.
QString GetConfigDir();
// root + "data/", created when missing.
QString GetDataDir();
// root + "debug/", created when missing.
QString GetDebugDir();
// The system's temporary folder in its canonical form; a lone "/" when the system cannot report one.
QString GetTempDir();
// The program file's name without its folder.
QString GetExeName();
// The kept path; on the first call the setting "database", else data/"database.sqlite".
QString GetDatabasePath();
// Replaces the kept path and writes it to the setting "database".
void SetDatabasePath(const QString& Path);

// Test seam: moves the root (an empty path restores the program's) and forgets the kept database path.
void SetRootDir(const QString& Path);

} // namespace qax
