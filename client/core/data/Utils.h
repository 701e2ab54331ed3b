// Small shared routines of the client: file searching and masks, sizes and times, unique names, digests,
// stamps from file names, the system proxy, user and computer names, opening and printing, and the one
// XML edit of tax reports. None of them keeps state.
#pragma once

#include "client/core/Interfaces.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace qax {

// Inserts Region as "C_REG" into the "DECLARHEAD" of the tax report held in Stream. True when it
// changed the report; False (Stream untouched) when a non-empty "C_REG" is there already.
// Raises qax::Error when the bytes are not well-formed XML or the header has fewer than six children.
bool SetDeclarRegion(const IStreamPtr& Stream, const QString& Region);

// Text of group GroupIndex (0: the whole match) of the first match of Pattern in Text, matched without
// regard to case and in multi-line mode; empty when there is no match, no such group or the pattern is bad.
QString RegExGroup(const QString& Text, const QString& Pattern, int GroupIndex);

// Appends to *List the full paths of the files below Folder whose names match Masks. Depth 1 searches
// Folder alone, 2 one level of subfolders more, 0 or less every level; files of subfolders come first.
// False (List unchanged) when Folder does not exist or List is null.
bool FindFiles(const QString& Folder, QStringList* List, const QString& Masks, int Depth);

// Replaces *List with the full paths of Folder's subfolders (hidden ones and links to folders left out).
bool ListSubFolders(const QString& Folder, QStringList* List);

// Size of the file in bytes, 0 for a folder, -1 when nothing is there. Saturates at INT32_MAX.
int32_t FileSizeOf(const QString& Path);

// The date and time spelled by the 14 digits Text begins with (yyyymmddhhnnss); Default when it does not
// begin so. Raises qax::Error for an impossible date or time.
QDateTime ParseStamp(const QString& Text, const QDateTime& Default);

// The text after the last "/" (all of Url when it has none).
QString UrlFileName(const QString& Url);

// MD5 of the file as 32 upper-case hexadecimal digits. Raises qax::FileError when it cannot be opened.
QString FileMd5(const QString& Path);

// MD5 of Text in windows-1251 as 32 upper-case hexadecimal digits.
QString StringMd5(const QString& Text);

// The file's version text; files here carry no version resource, so this is always empty.
QString GetFileVersionText(const QString& Path);

// Hands Path to the desktop's default handler. False when there is none to start (the caller says so).
// When the handler started but then finds nothing to open Path with, OnLateFailure is called on a
// background thread (see platform::shellOpen).
bool ShellOpen(const QString& Path, std::function<void()> OnLateFailure = {});

// FileName with the last character of its name before the extension replaced by Ch.
QString ReplaceLastNameChar(const QString& FileName, QChar Ch);

// FileName when no file of that name exists, else the first free "base(n).ext" beside it.
// The parts a file name shares with its "(n)" namesakes: the base without a trailing "(n)", and the extension
// from the last dot.
void SplitNumberedName(const QString& Name, QString& Base, QString& Extension);
QString UniqueFileName(const QString& FileName);

// True when Name matches one of the masks ("*", "?", "[set]", "[a-z]", "[!set]"; case-insensitive).
// Masks are separated by ";" or blanks; a mask in double quotes may hold blanks.
bool MatchesMaskList(const QString& Name, const QString& Masks);
bool MatchesMask(const QString& Name, const QString& Mask);

// Host name; empty on failure.
QString ComputerName();
// Login name of the process's user; "Unknown" on failure.
QString UserName();

QString PresentationPath();
// Opens the first-run presentation when it exists: true when it is there, with *Opened (when given) saying
// whether it could be handed to the desktop.
bool ShowPresentation(bool* Opened = nullptr);

// The HTTP proxy of the user's settings. False (outputs untouched) when none is configured.
bool SystemProxy(QString& Host, int32_t& Port);

// Last-write time of the file, local, with two-second resolution; invalid when there is no such file.
QDateTime FileDateTime(const QString& Path);

// Temporary folder + the current local time as "ddmmyy_hhnnss_zzz".
QString TempFileStamp();
// A new empty file of this process (mode 0600): TempFileStamp() + Suffix, with "_2", "_3", ... before Suffix when
// that name is taken (another call or another client in the same millisecond). Throws FileError when none can be
// made.
QString NewTempFile(const QString& Suffix);
// Copies the regular file From over To, a file this process made with NewTempFile; false when anything fails.
bool CopyIntoTempFile(const QString& From, const QString& To);

// Deletes a file, also a write-protected one.
bool DeleteFileEx(const QString& Path);

// Prints a receipt text on the default printer; failures are shown to the operator. Always True.
bool PrintText(const QString& Text);
// Test seam: PrintText writes a PDF file here instead of using the printer; empty restores the printer.
void SetPrintOutputFile(const QString& PdfPath);

// The date-time of the database and the report layouts: days since 1899-12-30 00:00 local time, the
// fraction being the time of day (negative values count days backwards, the fraction forwards).
// An invalid QDateTime is 0.
double DateTimeToDouble(const QDateTime& Value);
QDateTime DoubleToDateTime(double Value);

} // namespace qax
