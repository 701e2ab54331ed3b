// What of a folder tree others could read, write or enter: the folders and files the client makes are the
// user's alone.
#pragma once

#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>

#include <sys/stat.h>

namespace qax::test {

// Folder itself and everything below it whose mode gives group or others any right; links are not followed.
inline QStringList OpenToOthers(const QString& Folder)
{
    QStringList open;
    const auto check = [&open](const QString& path) {
        struct stat st
        {};
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISLNK(st.st_mode)
            && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
            open.append(QStringLiteral("%1 %2").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')).arg(path));
        }
    };
    check(Folder);
    QDirIterator it(
        Folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        check(it.next());
    }
    return open;
}

} // namespace qax::test
