// A backup's "info.txt" reader on arbitrary bytes.
#include "client/core/archive/BackupText.h"
#include "client/core/archive/ZipArchive.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// libFuzzer calls this once per generated input; the reader's results are discarded.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The length is passed explicitly, so embedded zero bytes reach the reader too.
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // The lines are split once and reused by all three lookups below.
    const QStringList lines = qax::ReadTextLines(bytes);
    (void)qax::InfoValue(lines, QStringLiteral("revision"));
    (void)qax::InfoValue(lines, QStringLiteral("files"));
    (void)qax::CommentFromLine(qax::InfoValue(lines, QStringLiteral("comment")));
    return 0;
}
