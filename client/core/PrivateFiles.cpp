/*
 * Writes and creates files readable by the user alone and folders open to the user alone, and
 * removes old leftovers, passing encoded paths to the byte-level helpers of qax/FileIo.h. Writes
 * and creations that fail raise FileError with the text of errno. The removal functions refuse
 * anything but a regular file unchanged for kStaleTemporaryFileSeconds.
 */
#include "client/core/PrivateFiles.h"

#include "client/core/Error.h"

#include "qax/FileIo.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace qax {

void WritePrivateFile(const QString& FileName, const QByteArray& Bytes)
{
    const QByteArray path = QFile::encodeName(FileName);
    if (!replaceFile(path.constData(), Bytes.constData(), static_cast<std::size_t>(Bytes.size()))) {
        throw FileError(
            QStringLiteral("Cannot write file \"%1\". %2").arg(FileName, QString::fromLocal8Bit(std::strerror(errno))));
    }
}

bool CreatePrivateFile(const QString& FileName, const QByteArray& Bytes)
{
    const QByteArray path = QFile::encodeName(FileName);
    if (createFile(path.constData(), Bytes.constData(), static_cast<std::size_t>(Bytes.size()))) {
        return true;
    }
    // A taken name is the one failure reported by return value; every other errno becomes an
    // exception.
    if (errno == EEXIST) {
        return false;
    }
    throw FileError(
        QStringLiteral("Cannot write file \"%1\". %2").arg(FileName, QString::fromLocal8Bit(std::strerror(errno))));
}

bool IsTemporaryFileName(const QString& Name)
{
    const QByteArray name = QFile::encodeName(Name);
    // Only a bare name can match, so any name with a folder in it is refused before the byte-level
    // check.
    return !Name.contains(QLatin1Char('/'))
           && isTemporaryFileName(std::string_view(name.constData(), static_cast<std::size_t>(name.size())));
}

bool RemoveStaleLeftover(const QString& Path)
{
    const QFileInfo info(Path);
    // isFile follows links, so a link to a regular file passes it; the second test refuses links.
    if (!info.isFile() || info.isSymLink()) {
        return false;
    }
    // A file written to a moment ago (or stamped in the future) may be another writer's at work.
    const QDateTime written = info.lastModified();
    // An unknown time counts as fresh, and a future stamp gives a negative age; a file written 300
    // seconds ago is below 600 and stays.
    if (!written.isValid() || written.secsTo(QDateTime::currentDateTime()) < kStaleTemporaryFileSeconds) {
        return false;
    }
    return QFile::remove(Path);
}

bool RemoveStaleTemporaryFile(const QString& Path)
{
    // The name test comes first, so only names of the temporary-file pattern are looked at on
    // disk.
    return IsTemporaryFileName(QFileInfo(Path).fileName()) && RemoveStaleLeftover(Path);
}

bool ForcePrivateFolders(const QString& Path)
{
    return !Path.isEmpty() && makePrivateFolders(QFile::encodeName(QFileInfo(Path).absoluteFilePath()).toStdString());
}

bool CopyPrivateFile(const QString& From, const QString& To)
{
    // The copy would take over From's mode, which may let others read it.
    if (!QFile::copy(From, To)) {
        return false;
    }
    // Where the mode cannot be narrowed, the copy is removed rather than left with From's mode.
    if (!QFile::setPermissions(To, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        QFile::remove(To);
        return false;
    }
    return true;
}

} // namespace qax
