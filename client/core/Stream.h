// The client's byte buffer behind IStream.
#pragma once

#include "client/core/Interfaces.h"

#include <QByteArray>

namespace qax {

// Every member overrides IStream, so this buffer can stand wherever an IStream is expected; being
// final, nothing derives from it.
class TStream_ final : public IStream
{
public:
    void LoadFromFile(const QString& FileName) override;
    void SaveToFile(const QString& FileName) override;
    void SaveToStream(QIODevice& Dest) override;
    void LoadFromIStream(const IStreamPtr& Source, int64_t Count = -1) override;
    int64_t LoadFromStream(QIODevice& Source, int64_t Count = -1) override;
    int32_t Read(void* Buffer, int32_t Count) override;
    int32_t Write(const void* Buffer, int32_t Count) override;
    int64_t GetSize() override;
    void Clear() override;
    int64_t GetPosition() override;
    void SetPosition(int64_t Value) override;

private:
    // All the bytes of the stream, held in memory.
    QByteArray FStream;
    // Offset into FStream, kept apart from its size; starts at 0.
    int64_t FPosition = 0;
};

} // namespace qax
