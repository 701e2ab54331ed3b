// The record of received letters as it lies on disk: what is read from it must be written back in a form
// that reads the same and is written the same again, so nothing the reader accepts changes at a later write.
#include "client/core/data/ReceivedLetters.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qax::TReceivedLetters::TLetters letters = qax::TReceivedLetters::ParseRecord(bytes);
    const QByteArray written = qax::TReceivedLetters::RecordBytes(letters);
    if (qax::TReceivedLetters::ParseRecord(written) != letters
        || qax::TReceivedLetters::RecordBytes(letters) != written) {
        std::abort();
    }
    return 0;
}
