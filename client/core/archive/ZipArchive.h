// A zip archive packed and unpacked in memory (IZipArchive).
//
// Reading: methods 0 (stored), 8 (deflate) and 12 (bzip2) through the zip library; 14 (LZMA) and 97
// (WavPack) from the entry's raw bytes (ZipMethods.h). Every entry's CRC-32 and size are checked; a
// damaged, encrypted or unknown entry raises qax::Error, the entries read before it stay in the list.
// Entry names read as UTF-8 when they are valid UTF-8, else as windows-1251, with '/' turned into '\'.
//
// Writing: deflate, or stored where deflate would not shrink the entry; names in UTF-8 with '\' turned
// into '/' and a drive letter dropped. Two items of one name cannot be written (the format's directory
// would be ambiguous) and raise. An archive without items saves as zero bytes.
#pragma once

#include "client/core/Interfaces.h"

#include <QByteArray>
#include <QStringList>

namespace qax {

class TZipArchive final : public IZipArchive
{
public:
    TZipArchive();

    void LoadFromFile(const QString& FileName) override;
    void SaveToFile(const QString& FileName) override;
    void LoadFromIStream(const IStreamPtr& Source) override;
    void SaveToIStream(const IStreamPtr& Dest) override;
    // Raises "File not found: " + FileName.
    void AddFile(const QString& FileName) override;
    void AddStream(const QString& Name, QIODevice& Stream) override;
    void AddIStream(const QString& Name, const IStreamPtr& Source) override;
    IArchiveItemPtr Find(const QString& Name) override;
    QString ItemText(const QString& Name) override;

    std::shared_ptr<IArchiveItemList> GetItems() override { return FItems; }

private:
    void ParseArchive();
    void BuildArchive();

    QByteArray FStream;
    std::shared_ptr<IArchiveItemList> FItems;
};

// The lines of a stored text file: a byte-order mark (UTF-8, UTF-16 LE or BE) selects the encoding,
// otherwise windows-1251; lines end at CR LF, LF or CR, and a last line without an end still counts.
QStringList ReadTextLines(const QByteArray& Bytes);

} // namespace qax
