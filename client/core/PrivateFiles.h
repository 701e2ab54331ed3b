// Files and folders the client writes for the user: files readable by the user alone, folders open to the user
// alone, and every file replaced through a temporary file beside it and a rename, so a failed write (a full
// disk, a killed process) leaves the previous file byte for byte.
#pragma once

#include <QByteArray>
#include <QString>

namespace qax {

// Replaces FileName with Bytes (mode 0600); throws FileError naming the file when anything fails.
void WritePrivateFile(const QString& FileName, const QByteArray& Bytes);

// Creates the missing folders of Path (mode 0700 each); true when Path is a folder afterwards.
bool ForcePrivateFolders(const QString& Path);

// Copies From to a new file To (mode 0600, whatever From's mode); false when To exists or anything fails.
bool CopyPrivateFile(const QString& From, const QString& To);

} // namespace qax
