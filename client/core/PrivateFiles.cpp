#include "client/core/PrivateFiles.h"

#include "client/core/Error.h"

#include "qax/FileIo.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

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
    if (Path.isEmpty()) {
        return false;
    }
    const QString clean = QFileInfo(Path).absoluteFilePath();
    qsizetype from = 1;
    for (;;) {
        const qsizetype slash = clean.indexOf(QLatin1Char('/'), from);
        const QString level = slash < 0 ? clean : clean.left(slash);
        if (!level.isEmpty() && ::mkdir(QFile::encodeName(level).constData(), kPrivateFolderMode) != 0
            && errno != EEXIST) {
            return false;
        }
        if (slash < 0) {
            break;
        }
        from = slash + 1;
    }
    return QFileInfo(clean).isDir();
}

} // namespace qax
