// Files and folders the client writes for the user: files readable by the user alone, folders open to the user
// alone, and every file replaced through a temporary file beside it and a rename, so a failed write (a full
// disk, a killed process) leaves the previous file byte for byte.
#pragma once

#include <QByteArray>
#include <QString>

namespace qax {

// Replaces FileName with Bytes (mode 0600); throws FileError naming the file when anything fails.
void WritePrivateFile(const QString& FileName, const QByteArray& Bytes);
// Creates FileName with Bytes (mode 0600), never over a file that is there: false when the name is taken (another
// writer may have just made it); throws FileError naming the file when anything else fails.
bool CreatePrivateFile(const QString& FileName, const QByteArray& Bytes);

// True for the name (no folder) of a temporary file WritePrivateFile writes before its rename.
bool IsTemporaryFileName(const QString& Name);

// How long a temporary file has gone unwritten before it counts as a killed writer's: a live one (of this
// process or another) writes its file within seconds and renames it.
constexpr int kStaleTemporaryFileSeconds = 10 * 60;

// Removes Path when it is a temporary file of WritePrivateFile's (by its name), a regular file and not written
// to for kStaleTemporaryFileSeconds; true when it was removed.
bool RemoveStaleTemporaryFile(const QString& Path);

// The same for a file the caller knows to be a leftover of its own by another rule than the name: removed only
// when it is a regular file not written to for kStaleTemporaryFileSeconds.
bool RemoveStaleLeftover(const QString& Path);

// Creates the missing folders of Path (mode 0700 each); true when Path is a folder afterwards.
bool ForcePrivateFolders(const QString& Path);

// Copies From to a new file To (mode 0600, whatever From's mode); false when To exists or anything fails.
bool CopyPrivateFile(const QString& From, const QString& To);

} // namespace qax
