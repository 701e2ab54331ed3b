/*
 * Keeps the file as its list of lines plus the line break it was read with, and scans those lines
 * on every lookup or edit. parse strips byte-order marks and normalises breaks; value and setValue
 * find a section's header and walk forward to the next header; toBytes joins the lines with the
 * remembered break, so untouched lines come back as they were. save writes through QSaveFile, so
 * the old file stays in place until commit.
 */
#include "client/core/IniFile.h"

#include "client/core/TextTools.h"

#include <QFile>
#include <QSaveFile>

namespace qax {

namespace {

// A section header "[name]..." gives name (trimmed); anything else gives a null string.
QString sectionName(const QString& line)
{
    const QString trimmed = line.trimmed();
    if (!trimmed.startsWith(QLatin1Char('['))) {
        return QString();
    }
    // A header without ']' still names a section ("[main" gives "main"), and text after ']' is
    // ignored.
    const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
    const QString name = (close < 0 ? trimmed.mid(1) : trimmed.mid(1, close - 1)).trimmed();
    // Forced non-null, because a null result means "not a header": "[]" must still end the
    // previous section.
    return name.isNull() ? QStringLiteral("") : name;
}

bool isComment(const QString& trimmed)
{
    return trimmed.startsWith(QLatin1Char(';'));
}

// Splits a key line; false for lines that hold no key.
bool splitKeyLine(const QString& line, QString& key, QString& value)
{
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || isComment(trimmed) || trimmed.startsWith(QLatin1Char('['))) {
        return false;
    }
    // The first '=' of the untrimmed line splits it, so values may hold '=': "a = b=c" gives key
    // "a" and value "b=c".
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) {
        return false;
    }
    key = line.left(eq).trimmed();
    value = line.mid(eq + 1).trimmed();
    return true;
}

QString unquote(const QString& value)
{
    if (value.size() >= 2) {
        const QChar first = value.front();
        // Only a matching pair is stripped: 'x' gives x, while "x' stays as it is.
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first) {
            return value.mid(1, value.size() - 2);
        }
    }
    return value;
}

QString encodeValue(QString value)
{
    value.remove(QChar(u'\0'));
    value.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Quoted whenever reading back would change the value: " x" is written as "" x"", and "q" in
    // quotes is wrapped once more so that unquote returns it intact.
    if (value != value.trimmed() || unquote(value) != value) {
        return QLatin1Char('"') + value + QLatin1Char('"');
    }
    return value;
}

bool hasLineBreakOrNul(const QString& text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')) || text.contains(QChar(u'\0'));
}

bool validKey(const QString& key)
{
    // A key starting with '[' or ';' would read back as a header or a comment, and one holding '='
    // would split at the wrong place.
    return !key.isEmpty() && key == key.trimmed() && !key.contains(QLatin1Char('=')) && !hasLineBreakOrNul(key)
           && !key.startsWith(QLatin1Char('[')) && !key.startsWith(QLatin1Char(';'));
}

bool validSection(const QString& section)
{
    return section == section.trimmed() && !section.contains(QLatin1Char(']')) && !hasLineBreakOrNul(section);
}

} // namespace

IniFile IniFile::parse(const QByteArray& bytes)
{
    IniFile ini;
    QByteArray data = bytes;
    if (data.startsWith("\xEF\xBB\xBF")) {
        data.remove(0, 3);
    }
    QString text = FromUtf8OrNarrow(data);
    // Further byte-order marks before the text are marks too, not part of the first line: kept, a first line
    // "\uFEFF[main" would turn into a section header once written and read again.
    qsizetype marks = 0;
    while (marks < text.size() && text.at(marks) == QChar(0xFEFF)) {
        ++marks;
    }
    text.remove(0, marks);
    // A single CRLF makes every line be written back with CRLF; lone CRs become line breaks as
    // well.
    if (text.contains(QStringLiteral("\r\n"))) {
        ini.m_eol = QStringLiteral("\r\n");
    }
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    ini.m_lines = text.split(QLatin1Char('\n'));
    // Example: "a=1\n" splits into "a=1" and "", and dropping the empty last item lets toBytes
    // write "a=1\n" again.
    if (!ini.m_lines.isEmpty() && ini.m_lines.back().isEmpty()) {
        ini.m_lines.pop_back(); // the final line break ends the last line, it starts none
    }
    return ini;
}

IniFile IniFile::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return IniFile();
    }
    return parse(file.readAll());
}

qsizetype IniFile::findSection(const QString& section) const
{
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const QString name = sectionName(m_lines[i]);
        // The first matching header wins; later sections of the same name are never read or
        // changed.
        if (!name.isNull() && name.compare(section, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

QString IniFile::value(const QString& section, const QString& key, bool* found) const
{
    if (found != nullptr) {
        *found = false;
    }
    const qsizetype start = findSection(section);
    if (start < 0) {
        return QString();
    }
    for (qsizetype i = start + 1; i < m_lines.size(); ++i) {
        if (!sectionName(m_lines[i]).isNull()) {
            break;
        }
        QString lineKey;
        QString lineValue;
        if (splitKeyLine(m_lines[i], lineKey, lineValue) && lineKey.compare(key, Qt::CaseInsensitive) == 0) {
            if (found != nullptr) {
                *found = true;
            }
            return unquote(lineValue);
        }
    }
    return QString();
}

bool IniFile::setValue(const QString& section, const QString& key, const QString& value)
{
    if (!validSection(section) || !validKey(key)) {
        return false;
    }
    const QString encoded = encodeValue(value);
    const qsizetype start = findSection(section);
    if (start < 0) {
        m_lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
        m_lines.append(key + QLatin1Char('=') + encoded);
        return true;
    }
    // A new key goes right after the section's last non-blank line, so blank lines before the next
    // header stay after it. Example: header at 0, "a=1" at 1, blank at 2: the key is inserted at
    // 2.
    qsizetype lastContent = start;
    qsizetype i = start + 1;
    for (; i < m_lines.size(); ++i) {
        if (!sectionName(m_lines[i]).isNull()) {
            break;
        }
        QString lineKey;
        QString lineValue;
        if (splitKeyLine(m_lines[i], lineKey, lineValue) && lineKey.compare(key, Qt::CaseInsensitive) == 0) {
            // The key keeps its spelling and place; only the value changes.
            const qsizetype eq = m_lines[i].indexOf(QLatin1Char('='));
            // Everything up to and including '=' stays, so the key's spelling and spacing are
            // kept.
            m_lines[i] = m_lines[i].left(eq + 1) + encoded;
            return true;
        }
        if (!m_lines[i].trimmed().isEmpty()) {
            lastContent = i;
        }
    }
    m_lines.insert(lastContent + 1, key + QLatin1Char('=') + encoded);
    return true;
}

QByteArray IniFile::toBytes() const
{
    QString text;
    for (const QString& line : m_lines) {
        text += line;
        text += m_eol;
    }
    return text.toUtf8();
}

bool IniFile::save(const QString& path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = toBytes();
    if (file.write(bytes) != bytes.size()) {
        // A short write is cancelled, so the existing file is left as it was.
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace qax
