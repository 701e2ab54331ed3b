// The error journal as it lies on disk: the logger reads it whole when it starts and writes it back when it
// goes. A journal it cannot read fails with its own error; nothing else may escape.
#include "client/core/Error.h"
#include "client/core/data/ExceptionLogger.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString folder = [] {
        char name[] = "/tmp/qax-fuzz-journal-XXXXXX";
        return QString::fromLocal8Bit(::mkdtemp(name));
    }();
    const QString path = folder + QStringLiteral("/exceptions.xml");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return 0;
        }
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    try {
        qax::TExceptionLogger logger(path);
    } catch (const qax::Error&) {}
    return 0;
}
