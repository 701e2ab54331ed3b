// Reader and writer of initialisation files ("settings.ini").
//
// Windows initialisation-file rules: "[section]" lines, "key=value" lines, section and key names compared
// without regard to case, the first occurrence wins, blanks around names and values ignored, one pair of
// matching quotes around a value removed on reading. A write replaces the value in place and keeps every
// other line (unknown keys, other sections, comments) byte for byte; a value that reading would change
// (outer blanks, outer quotes) is written inside quotes so that it reads back unchanged.
// Text is UTF-8; a file that is not valid UTF-8 is read as windows-1251 (and written back as UTF-8).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace qax {

class IniFile
{
public:
    static IniFile parse(const QByteArray& bytes);
    // A missing or unreadable file gives an empty one.
    static IniFile load(const QString& path);

    // '' when absent; *found tells absent from empty.
    QString value(const QString& section, const QString& key, bool* found = nullptr) const;
    // False, and nothing changed, for a section or key name that the file format cannot hold.
    // Line breaks inside the value become blanks and NULs are dropped: they would start forged lines.
    bool setValue(const QString& section, const QString& key, const QString& value);

    QByteArray toBytes() const;
    // Replaces the file atomically, readable by the user only. False on failure.
    bool save(const QString& path) const;

    const QStringList& lines() const { return m_lines; }

private:
    // Index of the section's header line, or -1.
    qsizetype findSection(const QString& section) const;

    QStringList m_lines;
    QString m_eol = QStringLiteral("\n");
};

} // namespace qax
