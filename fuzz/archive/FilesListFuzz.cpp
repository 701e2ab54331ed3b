// A backup's "files.txt" reader on arbitrary bytes, with the path check every line meets before
// anything is written.
#include "client/core/archive/Backup.h"
#include "client/core/archive/BackupText.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QStringList folders{QStringLiteral("/srv/reports/out"), QStringLiteral("/home/u/Звіти")};
    for (const qax::BackupFileLine& line : qax::ParseFilesList(bytes)) {
        (void)qax::IsRestorablePath(line.Path, folders);
    }
    return 0;
}
