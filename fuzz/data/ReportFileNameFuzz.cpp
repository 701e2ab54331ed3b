// Report and receipt file names taken apart by position, and the mask lists they are matched against.
#include "client/core/data/Debug.h"
#include "client/core/data/DocumentNameImpl.h"
#include "client/core/data/Utils.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Nothing reaches the log files: the parser's lines would only fill the disk.
    qax::LogLevel = 0;
    const QString name = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    qax::TDocumentName parsed(name);
    (void)parsed.IsKnown();
    (void)parsed.GetEDRPOUCode().size();
    (void)parsed.GetDocumentType().size();
    (void)parsed.GetDateTime().isValid();
    parsed.ParseFileName(name + QStringLiteral(".xml"));
    // The first half as a mask list, the second as a name.
    const qsizetype half = name.size() / 2;
    (void)qax::MatchesMaskList(name.mid(half), name.left(half));
    (void)qax::UniqueFileName(QStringLiteral("/nonexistent-folder/") + name.left(half));
    return 0;
}
