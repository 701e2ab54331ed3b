// Files made to look written long ago, as a writer killed long ago leaves its temporary file.
#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>

namespace qax::test {

// Sets Path's last write Seconds into the past; false when it cannot be set.
inline bool Backdate(const QString& Path, int Seconds)
{
    QFile file(Path);
    return file.open(QIODevice::ReadWrite)
           && file.setFileTime(QDateTime::currentDateTime().addSecs(-Seconds), QFileDevice::FileModificationTime);
}

} // namespace qax::test
