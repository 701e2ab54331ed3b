// The initialisation-file reader and writer over arbitrary bytes: a value written must read back
// unchanged, and writing must not disturb any other key.
#include "client/core/IniFile.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16)) {
        return 0;
    }
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    qax::IniFile ini = qax::IniFile::parse(bytes);
    const QString before = ini.value(QStringLiteral("main"), QStringLiteral("database"));

    // The input's own text serves as a value, the kind of free text the forms store.
    const QString value = QString::fromUtf8(bytes.left(200));
    if (ini.setValue(QStringLiteral("main"), QStringLiteral("fuzz_value"), value)) {
        const qax::IniFile back = qax::IniFile::parse(ini.toBytes());
        QString expected = value;
        expected.remove(QChar(u'\0'));
        expected.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        expected.replace(QLatin1Char('\r'), QLatin1Char(' '));
        expected.replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (back.value(QStringLiteral("main"), QStringLiteral("fuzz_value")) != expected) {
            std::abort();
        }
        if (back.value(QStringLiteral("main"), QStringLiteral("database")) != before) {
            std::abort();
        }
    }
    return 0;
}
