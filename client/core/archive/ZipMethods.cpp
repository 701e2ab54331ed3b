/*
 * Decodes zip entries of methods 14 and 97 from their raw bytes into exactly ExpectedSize bytes.
 * DecodeZipLzma reads the 4-byte preamble and the LZMA1 properties, then runs a liblzma raw
 * decoder in 64 KiB output chunks. DecodeZipWavPack feeds the bytes to the WavPack library through
 * MemoryReader's callbacks and rebuilds the WAV file from the stored wrapper and the unpacked
 * samples. Both call checkRoom before every append, so the output never passes the declared size,
 * and corrupt turns every failure into qax::Error.
 */
#include "client/core/archive/ZipMethods.h"

#include "client/core/Error.h"

#include <lzma.h>
#include <wavpack/wavpack.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace qax {

namespace {

// Two version bytes plus two propsSize bytes come before the properties.
constexpr size_t kLzmaHeader = 4;
// Only the 5-byte LZMA1 properties block is accepted.
constexpr size_t kLzma1Props = 5;
// Output bytes taken from one lzma_code call at most.
constexpr size_t kOutChunk = 64 * 1024;

// Marked noreturn so callers need no value after a failed check.
[[noreturn]] void corrupt(const char* method)
{
    throw Error(QStringLiteral("Corrupt %1 data in zip entry").arg(QLatin1String(method)));
}

// Raises before `more` bytes are appended past the declared size. The sum is taken in 64 bits; out
// 65530, more 10, expected 65536 gives 65540 and raises.
void checkRoom(const QByteArray& out, size_t more, uint64_t expected, const char* method)
{
    if (static_cast<uint64_t>(out.size()) + more > expected) {
        corrupt(method);
    }
}

} // namespace

QByteArray DecodeZipLzma(const QByteArray& Raw, uint64_t ExpectedSize)
{
    const auto* raw = reinterpret_cast<const uint8_t*>(Raw.constData());
    const auto rawSize = static_cast<size_t>(Raw.size());
    if (rawSize < kLzmaHeader) {
        corrupt("LZMA");
    }
    // Little-endian bytes 2 and 3; 05 00 gives 5.
    const size_t propsSize = static_cast<size_t>(raw[2]) | static_cast<size_t>(raw[3]) << 8;
    if (propsSize != kLzma1Props || rawSize < kLzmaHeader + propsSize) {
        corrupt("LZMA");
    }
    lzma_filter filters[2] = {};
    filters[0].id = LZMA_FILTER_LZMA1;
    filters[1].id = LZMA_VLI_UNKNOWN;
    if (lzma_properties_decode(&filters[0], nullptr, raw + kLzmaHeader, propsSize) != LZMA_OK) {
        corrupt("LZMA");
    }
    // lzma_properties_decode allocates the options with malloc; the guard frees them on every
    // exit, including throws.
    std::unique_ptr<lzma_options_lzma, decltype(&std::free)> options(
        static_cast<lzma_options_lzma*>(filters[0].options), &std::free);
    // Matches never reach further back than the output is long, so a dictionary the size of the
    // output decodes the same and keeps a forged header from reserving gigabytes.
    options->dict_size = static_cast<uint32_t>(std::clamp<uint64_t>(
        ExpectedSize, LZMA_DICT_SIZE_MIN, std::max<uint64_t>(options->dict_size, LZMA_DICT_SIZE_MIN)));

    lzma_stream strm = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&strm, filters) != LZMA_OK) {
        corrupt("LZMA");
    }
    std::unique_ptr<lzma_stream, void (*)(lzma_stream*)> guard(&strm, &lzma_end);
    strm.next_in = raw + kLzmaHeader + propsSize;
    strm.avail_in = rawSize - kLzmaHeader - propsSize;

    QByteArray out;
    std::vector<uint8_t> chunk(kOutChunk);
    for (;;) {
        // checkRoom keeps out at or below ExpectedSize, so this cannot wrap below zero.
        const uint64_t left = ExpectedSize - static_cast<uint64_t>(out.size());
        // One spare byte shows a stream that would run past the declared size.
        strm.next_out = chunk.data();
        strm.avail_out = static_cast<size_t>(std::min<uint64_t>(chunk.size(), left + 1));
        const lzma_ret ret = lzma_code(&strm, LZMA_FINISH);
        const size_t produced = static_cast<size_t>(strm.next_out - chunk.data());
        checkRoom(out, produced, ExpectedSize, "LZMA");
        out.append(reinterpret_cast<const char*>(chunk.data()), static_cast<qsizetype>(produced));
        if (ret == LZMA_STREAM_END) {
            break;
        }
        if (ret != LZMA_OK && ret != LZMA_BUF_ERROR) {
            corrupt("LZMA");
        }
        // A stream without an end marker stops once the declared size is reached and the input is
        // spent or the decoder can make no more progress.
        if (static_cast<uint64_t>(out.size()) == ExpectedSize && (strm.avail_in == 0 || ret == LZMA_BUF_ERROR)) {
            break; // no end marker: the declared size ends the stream
        }
        // A buffer error short of the declared size, or a call that produced nothing, means
        // truncated input; raising here keeps the loop from spinning.
        if (ret == LZMA_BUF_ERROR || produced == 0) {
            corrupt("LZMA");
        }
    }
    // Reached only after the end marker, which may still come before the declared size.
    if (static_cast<uint64_t>(out.size()) != ExpectedSize) {
        corrupt("LZMA");
    }
    return out;
}

namespace {

// A seekable WavPack reader over bytes in memory.
struct MemoryReader
{
    const QByteArray* bytes = nullptr;
    int64_t pos = 0;
    // One byte handed back by pushBack, or -1 for none. It lies just before pos, so read returns
    // it first and getPos counts it as unread.
    int pushed = -1;

    static MemoryReader& of(void* id) { return *static_cast<MemoryReader*>(id); }

    static int32_t read(void* id, void* data, int32_t count)
    {
        MemoryReader& r = of(id);
        auto* out = static_cast<char*>(data);
        int32_t done = 0;
        if (count > 0 && r.pushed >= 0) {
            *out++ = static_cast<char>(r.pushed);
            r.pushed = -1;
            ++done;
        }
        // The count is bounded by the bytes left, so a read at or past the end returns only the
        // pushed byte, or 0.
        const int64_t n = std::clamp<int64_t>(r.bytes->size() - r.pos, 0, count - done);
        std::memcpy(out, r.bytes->constData() + r.pos, static_cast<size_t>(n));
        r.pos += n;
        return done + static_cast<int32_t>(n);
    }

    static int64_t getPos(void* id)
    {
        const MemoryReader& r = of(id);
        return r.pushed >= 0 ? r.pos - 1 : r.pos;
    }

    static int setPosAbs(void* id, int64_t pos)
    {
        MemoryReader& r = of(id);
        r.pushed = -1;
        // Any seek drops the pushed byte; the target is clamped to [0, size].
        r.pos = std::clamp<int64_t>(pos, 0, r.bytes->size());
        return 0;
    }

    static int setPosRel(void* id, int64_t delta, int mode)
    {
        MemoryReader& r = of(id);
        const int64_t base = mode == SEEK_SET ? 0 : mode == SEEK_END ? r.bytes->size() : getPos(id);
        return setPosAbs(id, base + delta);
    }

    static int pushBack(void* id, int c)
    {
        MemoryReader& r = of(id);
        r.pushed = c & 0xFF;
        return c;
    }

    static int64_t length(void* id) { return of(id).bytes->size(); }

    static int canSeek(void*) { return 1; }
};

void appendSamples(QByteArray& out, const int32_t* samples, size_t count, int bytesPerSample)
{
    const qsizetype start = out.size();
    // Each sample's low bytesPerSample bytes are written little-endian; a 16-bit -2 becomes FE FF.
    out.resize(start + static_cast<qsizetype>(count) * bytesPerSample);
    auto* p = reinterpret_cast<uint8_t*>(out.data() + start);
    for (size_t i = 0; i < count; ++i) {
        const auto v = static_cast<uint32_t>(samples[i]);
        if (bytesPerSample == 1) {
            *p++ = static_cast<uint8_t>(v + 128); // WAV keeps 8-bit samples unsigned
            continue;
        }
        for (int b = 0; b < bytesPerSample; ++b) {
            *p++ = static_cast<uint8_t>(v >> (8 * b));
        }
    }
}

// Copies the wrapper bytes collected so far and frees them in the library, so the next call
// returns only bytes gathered later.
QByteArray takeWrapper(WavpackContext* wpc)
{
    const uint32_t size = WavpackGetWrapperBytes(wpc);
    QByteArray bytes(reinterpret_cast<const char*>(WavpackGetWrapperData(wpc)), static_cast<qsizetype>(size));
    WavpackFreeWrapper(wpc);
    return bytes;
}

} // namespace

QByteArray DecodeZipWavPack(const QByteArray& Raw, uint64_t ExpectedSize)
{
    WavpackStreamReader64 reader = {};
    reader.read_bytes = &MemoryReader::read;
    reader.get_pos = &MemoryReader::getPos;
    reader.set_pos_abs = &MemoryReader::setPosAbs;
    reader.set_pos_rel = &MemoryReader::setPosRel;
    reader.push_back_byte = &MemoryReader::pushBack;
    reader.get_length = &MemoryReader::length;
    reader.can_seek = &MemoryReader::canSeek;
    MemoryReader source{&Raw, 0, -1};
    char error[80] = {};
    // OPEN_WRAPPER keeps the RIFF header and trailer, which the output needs byte for byte.
    WavpackContext* wpc = WavpackOpenFileInputEx64(&reader, &source, nullptr, error, OPEN_WRAPPER, 0);
    if (wpc == nullptr) {
        corrupt("WavPack");
    }
    std::unique_ptr<WavpackContext, WavpackContext* (*)(WavpackContext*)> guard(wpc, &WavpackCloseFile);
    const int channels = WavpackGetNumChannels(wpc);
    const int bytesPerSample = WavpackGetBytesPerSample(wpc);
    // appendSamples writes only unsigned bytes and little-endian signed words in stream channel
    // order, so these layouts are refused.
    constexpr int kUnsupported =
        QMODE_BIG_ENDIAN | QMODE_SIGNED_BYTES | QMODE_UNSIGNED_WORDS | QMODE_REORDERED_CHANS | QMODE_DSD_AUDIO;
    if (channels <= 0 || bytesPerSample < 1 || bytesPerSample > 4 || (WavpackGetQualifyMode(wpc) & kUnsupported) != 0) {
        throw Error(QStringLiteral("Unsupported WavPack data in zip entry"));
    }

    QByteArray out = takeWrapper(wpc);
    // A header larger than the declared size already raises.
    checkRoom(out, 0, ExpectedSize, "WavPack");
    constexpr uint32_t kFrames = 4096;
    // Interleaved buffer of kFrames frames of channels samples each.
    std::vector<int32_t> samples(static_cast<size_t>(kFrames) * static_cast<size_t>(channels));
    for (;;) {
        const uint32_t frames = WavpackUnpackSamples(wpc, samples.data(), kFrames);
        if (frames == 0) {
            break;
        }
        const size_t count = static_cast<size_t>(frames) * static_cast<size_t>(channels);
        checkRoom(out, count * static_cast<size_t>(bytesPerSample), ExpectedSize, "WavPack");
        appendSamples(out, samples.data(), count, bytesPerSample);
    }
    // Counts blocks the library found damaged while unpacking.
    if (WavpackGetNumErrors(wpc) != 0) {
        corrupt("WavPack");
    }
    // The last block usually carries the trailer and unpacking has collected it already.
    if (WavpackGetWrapperBytes(wpc) == 0) {
        WavpackSeekTrailingWrapper(wpc);
    }
    const QByteArray trailer = takeWrapper(wpc);
    checkRoom(out, static_cast<size_t>(trailer.size()), ExpectedSize, "WavPack");
    out.append(trailer);
    if (static_cast<uint64_t>(out.size()) != ExpectedSize) {
        corrupt("WavPack");
    }
    return out;
}

} // namespace qax
