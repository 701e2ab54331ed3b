/*
 * Moves an archive item's bytes between IStream buffers, Qt devices and files, always as one whole
 * QByteArray held in FStream. ReadWholeStream and WriteWholeStream copy all of an IStream in
 * chunks no larger than an int32_t count, and both leave the stream at position 0. Saving to a
 * device empties it first, so longer old content does not outlast the new bytes. LoadFromFile also
 * records the file's modification time in FTime.
 */
#include "client/core/archive/ArchiveItem.h"

#include "client/core/Core.h"
#include "client/core/Error.h"
#include "client/core/PrivateFiles.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>

#include <limits>

namespace qax {

namespace {

// The largest count that IStream::Read and Write take in one call.
constexpr int32_t kChunk = std::numeric_limits<int32_t>::max();

void emptyDevice(QIODevice& Stream)
{
    if (auto* buffer = qobject_cast<QBuffer*>(&Stream)) {
        // Only QBuffer and file devices are truncated; any other device is just rewound.
        buffer->buffer().clear();
    } else if (auto* file = qobject_cast<QFileDevice*>(&Stream)) {
        file->resize(0);
    }
    Stream.seek(0);
}

} // namespace

QByteArray ReadWholeStream(const IStreamPtr& Stream)
{
    QByteArray bytes;
    // A null stream yields an empty array rather than an error.
    if (!Stream) {
        return bytes;
    }
    const int64_t size = Stream->GetSize();
    if (size > std::numeric_limits<qsizetype>::max()) {
        throw Error(QStringLiteral("Stream too large"));
    }
    bytes.resize(static_cast<qsizetype>(size));
    Stream->SetPosition(0);
    int64_t done = 0;
    while (done < size) {
        const auto want = static_cast<int32_t>(std::min<int64_t>(kChunk, size - done));
        const int32_t got = Stream->Read(bytes.data() + done, want);
        // A zero or negative read ends the loop, and the array is then cut to the bytes actually
        // read.
        if (got <= 0) {
            break;
        }
        done += got;
    }
    bytes.resize(static_cast<qsizetype>(done));
    Stream->SetPosition(0);
    return bytes;
}

void WriteWholeStream(const IStreamPtr& Stream, const QByteArray& Bytes)
{
    Stream->Clear();
    int64_t done = 0;
    while (done < Bytes.size()) {
        const auto want = static_cast<int32_t>(std::min<int64_t>(kChunk, Bytes.size() - done));
        done += Stream->Write(Bytes.constData() + done, want);
    }
    Stream->SetPosition(0);
}

void TArchiveItem::SaveToStream(QIODevice& Stream)
{
    emptyDevice(Stream);
    if (Stream.write(FStream) != FStream.size()) {
        throw FileError(QStringLiteral("Stream write error"));
    }
    Stream.seek(0);
}

void TArchiveItem::SaveToIStream(const IStreamPtr& Dest)
{
    WriteWholeStream(Dest, FStream);
}

void TArchiveItem::LoadFromStream(QIODevice& Stream)
{
    Stream.seek(0);
    FStream = Stream.readAll();
    Stream.seek(0);
}

void TArchiveItem::LoadFromIStream(const IStreamPtr& Source)
{
    FStream = ReadWholeStream(Source);
}

void TArchiveItem::SaveToFile(const QString& FileName)
{
    WritePrivateFile(FileName, FStream);
}

void TArchiveItem::LoadFromFile(const QString& FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileError(QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, file.errorString()));
    }
    FStream = file.readAll();
    // Seconds since the epoch of the file's last modification.
    FTime = static_cast<std::time_t>(QFileInfo(file).lastModified().toSecsSinceEpoch());
}

IArchiveItemPtr factory::NewArchiveItem(const QString& FileName)
{
    auto item = std::make_shared<TArchiveItem>();
    if (!FileName.isEmpty()) {
        // The name keeps only the last path part, so "docs/a.txt" gives "a.txt"; an empty FileName
        // yields an empty, unnamed item.
        item->SetName(QFileInfo(FileName).fileName());
        item->LoadFromFile(FileName);
    }
    return item;
}

} // namespace qax
