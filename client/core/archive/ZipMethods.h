// Decoders of the zip compression methods that the zip library reads only as raw bytes.
//
// Method 14 (LZMA), as the zip application note lays it out (section 5.8):
//     version    2 bytes  the LZMA SDK version that wrote it (ignored)
//     propsSize  2 bytes  little-endian, 5 for LZMA1
//     props      propsSize bytes: lc/lp/pb byte, dictionary size (LE 32)
//     data       raw LZMA1 stream, with or without the end-of-stream marker (general flag bit 1)
// Method 97 (WavPack): the entry is a WavPack stream whose stored RIFF wrapper (header and trailer)
// and decoded samples give back the original WAV file byte for byte.
//
// Both take ExpectedSize, the uncompressed size the directory declares: the output never grows past it,
// and a stream that ends short of it or runs past it raises qax::Error.
#pragma once

#include <QByteArray>

#include <cstdint>

namespace qax {

QByteArray DecodeZipLzma(const QByteArray& Raw, uint64_t ExpectedSize);
QByteArray DecodeZipWavPack(const QByteArray& Raw, uint64_t ExpectedSize);

} // namespace qax
