// The two small text files of a backup archive.
//
// "files.txt": one line per report file, "<entry name>=<full path>".
// "info.txt":  name=value lines: "comment" (line breaks as tabs), "revision", "files".
// Both are windows-1251 with CR LF line ends; when a text holds a character that windows-1251 lacks, the
// file is UTF-8 with a byte-order mark instead, which the readers (ReadTextLines) honour.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace qax {

// Lines joined by CR LF (each line ended by one), in windows-1251 or, where that loses a character,
// UTF-8 with a byte-order mark.
QByteArray EncodeTextLines(const QStringList& Lines);

struct BackupFileLine
{
    QString Name;
    QString Path;
};

// The lines of "files.txt" in order; a line without "=" gives an empty path.
QList<BackupFileLine> ParseFilesList(const QByteArray& Bytes);

// The value of Name in name=value lines (the first line of that name; names compared without regard to
// case); empty when absent.
QString InfoValue(const QStringList& Lines, const QString& Name);

// The comment as stored on one line: CR LF pairs (and stray CR or LF) become tabs.
QString CommentToLine(const QString& Comment);
// Tabs back to CR LF.
QString CommentFromLine(const QString& Line);

} // namespace qax
