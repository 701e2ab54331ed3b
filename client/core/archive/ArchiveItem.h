// One named entry of a zip archive, its uncompressed bytes held in memory.
#pragma once

#include "client/core/Interfaces.h"

#include <QByteArray>

#include <ctime>

namespace qax {

class TArchiveItem final : public IArchiveItem
{
public:
    void SetName(const QString& Name) override { FName = Name; }

    QString GetName() override { return FName; }

    // The device is emptied (buffers and files), receives the content and is left at position 0.
    void SaveToStream(QIODevice& Stream) override;
    void SaveToIStream(const IStreamPtr& Dest) override;
    // The whole device from its start; left at position 0.
    void LoadFromStream(QIODevice& Stream) override;
    void LoadFromIStream(const IStreamPtr& Source) override;
    // Raises qax::FileError.
    void SaveToFile(const QString& FileName) override;
    void LoadFromFile(const QString& FileName) override;

    const QByteArray& Bytes() const { return FStream; }

    void SetBytes(QByteArray Bytes) { FStream = std::move(Bytes); }

    // The entry's modification time: the file's when read from one, else when the item was made. An archive
    // built twice from the same items is the same bytes.
    std::time_t Time() const { return FTime; }

private:
    QString FName;
    QByteArray FStream;
    std::time_t FTime = std::time(nullptr);
};

// The whole content of Stream whatever its position; Stream is left at position 0.
QByteArray ReadWholeStream(const IStreamPtr& Stream);
// Stream's content becomes Bytes; left at position 0.
void WriteWholeStream(const IStreamPtr& Stream, const QByteArray& Bytes);

} // namespace qax
