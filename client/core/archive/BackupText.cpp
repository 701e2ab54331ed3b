/*
 * Encodes and parses the small text files of the backup archive: EncodeTextLines writes a line
 * list, ParseFilesList and InfoValue read line lists that ReadTextLines produced, and the two
 * comment functions move line breaks to and from tabs.
 */
#include "client/core/archive/BackupText.h"

#include "client/core/TextTools.h"
#include "client/core/archive/ZipArchive.h"

namespace qax {

QByteArray EncodeTextLines(const QStringList& Lines)
{
    QString text;
    for (const QString& line : Lines) {
        text += line;
        text += QLatin1String("\r\n");
    }
    const QByteArray narrow = ToNarrow(text);
    // The narrow encoding is kept only when it decodes back to exactly the same text; a single
    // character it lacks switches the whole file to UTF-8 with a byte-order mark.
    if (FromNarrow(narrow) == text) {
        return narrow;
    }
    return QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
}

QList<BackupFileLine> ParseFilesList(const QByteArray& Bytes)
{
    QList<BackupFileLine> lines;
    for (const QString& line : ReadTextLines(Bytes)) {
        // Splitting at the first "=" lets the path itself contain "=".
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        lines.append(eq < 0 ? BackupFileLine{line, QString()} : BackupFileLine{line.left(eq), line.mid(eq + 1)});
    }
    return lines;
}

QString InfoValue(const QStringList& Lines, const QString& Name)
{
    for (const QString& line : Lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0 && line.left(eq).compare(Name, Qt::CaseInsensitive) == 0) {
            return line.mid(eq + 1);
        }
    }
    return QString();
}

QString CommentToLine(const QString& Comment)
{
    QString line = Comment;
    // CR LF pairs are replaced first so each pair becomes one tab, not two.
    line.replace(QLatin1String("\r\n"), QLatin1String("\t"));
    line.replace(QLatin1Char('\r'), QLatin1Char('\t'));
    line.replace(QLatin1Char('\n'), QLatin1Char('\t'));
    return line;
}

QString CommentFromLine(const QString& Line)
{
    QString comment = Line;
    return comment.replace(QLatin1Char('\t'), QLatin1String("\r\n"));
}

} // namespace qax
