/*
 * Keeps a stream's whole content in one QByteArray FStream with a cursor FPosition. The Load
 * functions replace the content, the Save functions write all of it out, and Read and Write copy
 * at the cursor and move it. Sizes never exceed kMaxCount, the int32 maximum. SetPosition takes
 * any value: Read then returns 0 for a position that is negative or at or past the end, and Write
 * returns 0 for a negative one.
 */
#include "client/core/Stream.h"

#include "client/core/Error.h"
#include "client/core/PrivateFiles.h"

#include <QFile>
#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <limits>

namespace qax {

namespace {

constexpr int64_t kMaxCount = std::numeric_limits<int32_t>::max();
constexpr int64_t kBlock = 64 * 1024;

} // namespace

void TStream_::LoadFromFile(const QString& FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileError(QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, file.errorString()));
    }
    const qint64 size = file.size();
    // Checked before readAll, so a file too large for the content is never read into memory.
    if (size > kMaxCount) {
        throw FileError(QStringLiteral("Cannot read file \"%1\". The file is too large.").arg(FileName));
    }
    QByteArray bytes = file.readAll();
    // A short read counts as failure, even when the device reports no error.
    if (file.error() != QFileDevice::NoError || bytes.size() < size) {
        throw FileError(QStringLiteral("Cannot read file \"%1\". %2").arg(FileName, file.errorString()));
    }
    FStream = std::move(bytes);
    // The cursor is kept but clamped: at 50 over a new 20-byte content it becomes 20.
    FPosition = std::min<int64_t>(FPosition, FStream.size());
}

void TStream_::SaveToFile(const QString& FileName)
{
    // Written beside the target and renamed, so a failed save leaves the previous file whole; where no file
    // can be made beside it the save fails rather than write over the old one.
    WritePrivateFile(FileName, FStream);
}

void TStream_::SaveToStream(QIODevice& Dest)
{
    if (Dest.write(FStream) != FStream.size()) {
        throw StreamReadError(QStringLiteral("Stream write error. %1").arg(Dest.errorString()));
    }
}

void TStream_::LoadFromIStream(const IStreamPtr& Source, int64_t Count)
{
    if (Count == -1) {
        Source->SetPosition(0);
        Count = Source->GetSize();
    }
    if (Count < 0 || Count > kMaxCount) {
        throw StreamReadError(QStringLiteral("Stream read error: invalid count %1.").arg(Count));
    }
    // What Source cannot deliver stays zero: the content is always Count bytes long.
    QByteArray buffer(static_cast<qsizetype>(Count), '\0');
    // Reading from itself copies out of its own content from the cursor: with 10 bytes at position
    // 4 and Count 8, six bytes are copied and the last two stay zero.
    if (Source.get() == this) {
        const int64_t available = std::max<int64_t>(0, std::min<int64_t>(Count, FStream.size() - FPosition));
        if (available > 0) {
            std::memcpy(buffer.data(), FStream.constData() + FPosition, static_cast<size_t>(available));
        }
    } else if (Count > 0) {
        // Read's count is not checked; the zero fill covers any shortfall.
        Source->Read(buffer.data(), static_cast<int32_t>(Count));
    }
    FStream = std::move(buffer);
    FPosition = Count;
}

int64_t TStream_::LoadFromStream(QIODevice& Source, int64_t Count)
{
    FStream.clear();
    FPosition = 0;
    // Count 0 also means the whole device; a sequential device has no size, so it is read to its
    // end.
    if (Count == -1 || Count == 0) {
        if (!Source.isSequential()) {
            Source.seek(0);
            Count = Source.size();
        } else {
            Count = -1; // up to the end of what the device delivers
        }
    }
    if (Count > kMaxCount) {
        throw StreamReadError(QStringLiteral("Stream read error: invalid count %1.").arg(Count));
    }
    int64_t copied = 0;
    while (Count < 0 || copied < Count) {
        const int64_t want = Count < 0 ? kBlock : std::min<int64_t>(kBlock, Count - copied);
        const QByteArray block = Source.read(want);
        if (block.isEmpty()) {
            // With a known Count an empty read ends the loop and fails below; an open-ended read
            // waits for more data unless the device is at its end or the wait fails.
            if (Count >= 0 || Source.atEnd() || !Source.waitForReadyRead(-1)) {
                break;
            }
            continue;
        }
        if (copied + block.size() > kMaxCount) {
            throw StreamReadError(QStringLiteral("Stream read error: the source is too large."));
        }
        FStream.append(block);
        copied += block.size();
        FPosition = copied;
    }
    if (Count >= 0 && copied < Count) {
        throw StreamReadError(QStringLiteral("Stream read error."));
    }
    return copied;
}

int32_t TStream_::Read(void* Buffer, int32_t Count)
{
    if (Count <= 0 || FPosition < 0 || FPosition >= FStream.size()) {
        return 0;
    }
    const int64_t n = std::min<int64_t>(Count, FStream.size() - FPosition);
    std::memcpy(Buffer, FStream.constData() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return static_cast<int32_t>(n);
}

int32_t TStream_::Write(const void* Buffer, int32_t Count)
{
    if (Count <= 0 || FPosition < 0) {
        return 0;
    }
    // The sum is taken in 64 bits, so it cannot wrap before the check: from position 10 over 4
    // bytes, Count 2 grows the content to 12 with bytes 4 to 9 zero.
    const int64_t end = FPosition + Count;
    if (end > kMaxCount) {
        throw Error(QStringLiteral("Out of memory: a stream cannot grow to %1 bytes.").arg(end));
    }
    if (end > FStream.size()) {
        // The gap between the old end and a position past it reads as zeros.
        FStream.resize(static_cast<qsizetype>(end), '\0');
    }
    std::memcpy(FStream.data() + FPosition, Buffer, static_cast<size_t>(Count));
    FPosition = end;
    return Count;
}

int64_t TStream_::GetSize()
{
    return FStream.size();
}

void TStream_::Clear()
{
    FStream = QByteArray();
    FPosition = 0;
}

int64_t TStream_::GetPosition()
{
    return FPosition;
}

void TStream_::SetPosition(int64_t Value)
{
    FPosition = Value;
}

} // namespace qax
