/*
 * Reads and writes the zip container with libzip, holding the archive's bytes in FStream and its
 * entries as in-memory TArchiveItem objects in FItems. Loading from a file or stream fills
 * FStream, and ParseArchive then extracts every entry at once, checking size and CRC. Saving runs
 * BuildArchive, which rebuilds FStream from FItems in a memory source, then writes it out. Added
 * items are appended to FItems, and Find returns the first name that matches without regard to
 * case. ReadTextLines decodes text entries by their byte-order mark.
 */
#include "client/core/archive/ZipArchive.h"

#include "client/core/Core.h"
#include "client/core/Error.h"
#include "client/core/PrivateFiles.h"
#include "client/core/TextTools.h"
#include "client/core/archive/ArchiveItem.h"
#include "client/core/archive/ZipMethods.h"
#include "client/core/data/Utils.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <zip.h>
#include <zlib.h>

#include <memory>
#include <vector>

namespace qax {

namespace {

// Entries with these two methods are read compressed and decoded by DecodeZipLzma or
// DecodeZipWavPack instead of by libzip.
constexpr uint16_t kMethodLzma = 14;
constexpr uint16_t kMethodWavPack = 97;
constexpr int64_t kReadChunk = 64 * 1024;

// The error text is copied before zip_error_fini frees the caller's error struct.
[[noreturn]] void raiseZip(zip_error_t* error)
{
    const QString text = QString::fromUtf8(zip_error_strerror(error));
    zip_error_fini(error);
    throw Error(QStringLiteral("Zip archive error: %1").arg(text));
}

[[noreturn]] void raiseZip(zip_t* za)
{
    throw Error(QStringLiteral("Zip archive error: %1").arg(QString::fromUtf8(zip_strerror(za))));
}

using ZipPtr = std::unique_ptr<zip_t, void (*)(zip_t*)>;
using ZipFilePtr = std::unique_ptr<zip_file_t, int (*)(zip_file_t*)>;

// Reads at most Limit bytes (one more shows an entry longer than declared).
QByteArray readEntry(zip_t* za, zip_uint64_t index, zip_flags_t flags, uint64_t limit)
{
    ZipFilePtr file(zip_fopen_index(za, index, flags), &zip_fclose);
    if (!file) {
        raiseZip(za);
    }
    QByteArray bytes;
    for (;;) {
        // room counts down from limit + 1; with limit 100 000 the first read asks 65 536 bytes,
        // the second at most 34 465, and a 100 001st byte appears only for an entry longer than
        // declared, which the size check in extract then rejects.
        const uint64_t room = limit + 1 - static_cast<uint64_t>(bytes.size());
        const auto want = static_cast<qsizetype>(std::min<uint64_t>(kReadChunk, room));
        if (want == 0) {
            break;
        }
        const qsizetype start = bytes.size();
        bytes.resize(start + want);
        const zip_int64_t got = zip_fread(file.get(), bytes.data() + start, static_cast<zip_uint64_t>(want));
        if (got < 0) {
            throw Error(QStringLiteral("Zip archive error: %1").arg(QString::fromUtf8(zip_file_strerror(file.get()))));
        }
        // The buffer is shrunk to what was actually read; a read of 0 bytes ends the entry.
        bytes.resize(start + static_cast<qsizetype>(got));
        if (got == 0) {
            break;
        }
    }
    return bytes;
}

QString entryName(zip_t* za, zip_uint64_t index)
{
    const char* raw = zip_get_name(za, index, ZIP_FL_ENC_RAW);
    if (raw == nullptr) {
        raiseZip(za);
    }
    // Raw names are decoded as UTF-8 or else the narrow encoding, with "/" shown as "\";
    // storedName turns them back on save.
    return FromUtf8OrNarrow(QByteArray(raw)).replace(QLatin1Char('/'), QLatin1Char('\\'));
}

QByteArray extract(zip_t* za, zip_uint64_t index, const QString& name)
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, index, 0, &st) != 0) {
        raiseZip(za);
    }
    // Encrypted entries are refused before any bytes are read.
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method != ZIP_EM_NONE) {
        throw Error(QStringLiteral("Zip entry %1 is password-protected").arg(name));
    }
    QByteArray bytes;
    if (st.comp_method == kMethodLzma || st.comp_method == kMethodWavPack) {
        const QByteArray raw = readEntry(za, index, ZIP_FL_COMPRESSED, st.comp_size);
        bytes = st.comp_method == kMethodLzma ? DecodeZipLzma(raw, st.size) : DecodeZipWavPack(raw, st.size);
    } else {
        // All other methods must be ones libzip can decompress itself.
        if (zip_compression_method_supported(st.comp_method, 0) == 0) {
            throw Error(
                QStringLiteral("Zip entry %1: unsupported compression method %2").arg(name).arg(st.comp_method));
        }
        bytes = readEntry(za, index, 0, st.size);
    }
    // Size and CRC are checked on both paths, the custom decoders included, so corrupt content
    // throws rather than returning wrong bytes.
    if (static_cast<uint64_t>(bytes.size()) != st.size) {
        throw Error(QStringLiteral("Zip entry %1: size does not match the directory").arg(name));
    }
    const uLong crc = crc32_z(
        crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.constData()), static_cast<z_size_t>(bytes.size()));
    if (crc != st.crc) {
        throw Error(QStringLiteral("Zip entry %1: CRC error").arg(name));
    }
    return bytes;
}

// The stored form of an item's name: '/' separators, no drive, no leading separator.
QByteArray storedName(const QString& name)
{
    QString s = name;
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Example: "C:\out\a.xml" is stored as "out/a.xml" and "\\server\x" as "server/x".
    if (s.size() >= 2 && s.at(1) == QLatin1Char(':') && s.at(0).isLetter()) {
        s.remove(0, 2);
    }
    while (s.startsWith(QLatin1Char('/'))) {
        s.remove(0, 1);
    }
    return s.toUtf8();
}

} // namespace

TZipArchive::TZipArchive()
    : FItems(Core::NewList<IArchiveItemPtr>())
{}

void TZipArchive::ParseArchive()
{
    FItems->Clear();
    // An empty FStream gives no items without calling libzip.
    if (FStream.isEmpty()) {
        return;
    }
    zip_error_t error;
    zip_error_init(&error);
    // The source reads FStream in place without freeing it, so FStream must stay unchanged until
    // the entries are extracted.
    zip_source_t* src =
        zip_source_buffer_create(FStream.constData(), static_cast<zip_uint64_t>(FStream.size()), 0, &error);
    if (src == nullptr) {
        raiseZip(&error);
    }
    // Other tools write two entries of one name; the consistency check refuses those only after every
    // other check has passed, so such an archive is opened again without it and keeps both entries.
    ZipPtr za(zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error), &zip_discard);
    if (!za && zip_error_code_zip(&error) == ZIP_ER_EXISTS) {
        zip_error_fini(&error);
        zip_error_init(&error);
        za.reset(zip_open_from_source(src, ZIP_RDONLY, &error));
    }
    // On a failed open the source still belongs to the caller and is freed here; on success the
    // archive owns it and zip_discard frees both.
    if (!za) {
        zip_source_free(src);
        raiseZip(&error);
    }
    zip_error_fini(&error);
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const QString name = entryName(za.get(), index);
        auto item = std::make_shared<TArchiveItem>();
        item->SetName(name);
        item->SetBytes(extract(za.get(), index, name));
        FItems->Add(item);
    }
}

void TZipArchive::BuildArchive()
{
    FStream.clear();
    // No items gives an empty FStream, so SaveToFile writes a zero-byte file instead of an empty
    // zip.
    if (FItems->Count() == 0) {
        return;
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (src == nullptr) {
        raiseZip(&error);
    }
    ZipPtr za(zip_open_from_source(src, ZIP_TRUNCATE, &error), &zip_discard);
    if (!za) {
        zip_source_free(src);
        raiseZip(&error);
    }
    zip_error_fini(&error);
    // The extra reference keeps the memory source alive after zip_close so the built bytes can be
    // read back; keep drops that reference on every exit.
    zip_source_keep(src);
    std::unique_ptr<zip_source_t, void (*)(zip_source_t*)> keep(src, &zip_source_free);

    // The zip library reads the items' bytes only when the archive is closed.
    std::vector<QByteArray> contents;
    // The vector owns each item's bytes until zip_close, and reserving up front keeps every
    // element in place while entry sources point into them.
    contents.reserve(static_cast<size_t>(FItems->Count()));
    for (int32_t i = 0; i < FItems->Count(); ++i) {
        const IArchiveItemPtr item = FItems->GetItem(i);
        auto* own = dynamic_cast<TArchiveItem*>(item.get());
        if (own != nullptr) {
            contents.push_back(own->Bytes());
        } else {
            const IStreamPtr copy = Core::NewStream();
            item->SaveToIStream(copy);
            contents.push_back(ReadWholeStream(copy));
        }
        const QByteArray& bytes = contents.back();
        zip_source_t* entry =
            zip_source_buffer(za.get(), bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0);
        if (entry == nullptr) {
            raiseZip(za.get());
        }
        const QByteArray name = storedName(item->GetName());
        const zip_int64_t index = zip_file_add(za.get(), name.constData(), entry, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // A source that zip_file_add refused is still ours and is freed; a name already
            // present gets its own message.
            zip_source_free(entry);
            if (zip_error_code_zip(zip_get_error(za.get())) == ZIP_ER_EXISTS) {
                throw Error(QStringLiteral("Duplicate entry name in zip archive: %1").arg(item->GetName()));
            }
            raiseZip(za.get());
        }
        // Only TArchiveItem carries a time; other items keep libzip's default modification time.
        if (own != nullptr && zip_file_set_mtime(za.get(), static_cast<zip_uint64_t>(index), own->Time(), 0) < 0) {
            raiseZip(za.get());
        }
    }
    if (zip_close(za.get()) != 0) {
        raiseZip(za.get());
    }
    // A successful zip_close frees the archive handle, so release stops zip_discard from freeing
    // it a second time.
    za.release();

    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(src, &st) != 0 || zip_source_open(src) != 0) {
        throw Error(QStringLiteral("Zip archive error: cannot read the built archive"));
    }
    // The finished archive is copied from the kept memory source into FStream in one read, and a
    // short read raises.
    FStream.resize(static_cast<qsizetype>(st.size));
    const zip_int64_t got = zip_source_read(src, FStream.data(), st.size);
    zip_source_close(src);
    if (got != static_cast<zip_int64_t>(st.size)) {
        throw Error(QStringLiteral("Zip archive error: cannot read the built archive"));
    }
}

void TZipArchive::LoadFromFile(const QString& FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileError(QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, file.errorString()));
    }
    FStream = file.readAll();
    ParseArchive();
}

void TZipArchive::SaveToFile(const QString& FileName)
{
    BuildArchive();
    WritePrivateFile(FileName, FStream);
}

void TZipArchive::LoadFromIStream(const IStreamPtr& Source)
{
    FStream = ReadWholeStream(Source);
    ParseArchive();
}

void TZipArchive::SaveToIStream(const IStreamPtr& Dest)
{
    BuildArchive();
    WriteWholeStream(Dest, FStream);
    // WriteWholeStream leaves Dest at position 0, so this moves it to the end.
    Dest->SetPosition(Dest->GetSize());
}

void TZipArchive::AddFile(const QString& FileName)
{
    if (!QFileInfo(FileName).isFile()) {
        throw Error(QStringLiteral("File not found: ") + FileName);
    }
    FItems->Add(Core::NewArchiveItem(FileName));
}

void TZipArchive::AddStream(const QString& Name, QIODevice& Stream)
{
    auto item = std::make_shared<TArchiveItem>();
    item->SetName(Name);
    item->LoadFromStream(Stream);
    FItems->Add(item);
}

void TZipArchive::AddIStream(const QString& Name, const IStreamPtr& Source)
{
    auto item = std::make_shared<TArchiveItem>();
    item->SetName(Name);
    item->LoadFromIStream(Source);
    FItems->Add(item);
}

IArchiveItemPtr TZipArchive::Find(const QString& Name)
{
    const auto it = FItems->GetEnumerator();
    while (it->MoveNext()) {
        IArchiveItemPtr item = it->GetCurrent();
        // Null items are skipped, and the first match in insertion order wins.
        if (item && item->GetName().compare(Name, Qt::CaseInsensitive) == 0) {
            return item;
        }
    }
    return nullptr;
}

QString TZipArchive::ItemText(const QString& Name)
{
    const IArchiveItemPtr item = Find(Name);
    if (!item) {
        return QString();
    }
    const IStreamPtr copy = Core::NewStream();
    item->SaveToIStream(copy);
    QString text;
    // Lines are rejoined with CR LF after each, so any mix of line ends in the entry comes back as
    // CR LF.
    for (const QString& line : ReadTextLines(ReadWholeStream(copy))) {
        text += line;
        text += QLatin1String("\r\n");
    }
    return text;
}

QStringList ReadTextLines(const QByteArray& Bytes)
{
    QString text;
    // A UTF-8, UTF-16 LE or UTF-16 BE byte-order mark picks the decoding and is dropped; bytes
    // without one use the narrow encoding.
    if (Bytes.startsWith("\xEF\xBB\xBF")) {
        text = QString::fromUtf8(Bytes.mid(3));
    } else if (Bytes.startsWith("\xFF\xFE")) {
        QStringDecoder decoder(QStringDecoder::Utf16LE);
        text = decoder(Bytes.mid(2));
    } else if (Bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(QStringDecoder::Utf16BE);
        text = decoder(Bytes.mid(2));
    } else {
        text = FromNarrow(Bytes);
    }
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // CR, LF and CR LF each end one line: "a\r\n\r\nb" gives "a", "" and "b"; a final line end
        // adds no empty line, while unterminated trailing text becomes the last line.
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines.append(text.mid(start, i - start));
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
                ++i;
            }
            start = i + 1;
        }
    }
    if (start < text.size()) {
        lines.append(text.mid(start));
    }
    return lines;
}

IZipArchivePtr factory::NewZipArchive()
{
    return std::make_shared<TZipArchive>();
}

} // namespace qax
