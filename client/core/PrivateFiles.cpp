#include "client/core/PrivateFiles.h"

#include "client/core/Error.h"

#include "qax/FileIo.h"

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
    if (!QFile::setPermissions(To, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        QFile::remove(To);
        return false;
    }
    return true;
}

} // namespace qax
