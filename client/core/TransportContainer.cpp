/*
 * Builds and strips the fixed binary headers that wrap a document as encrypted, signed,
 * time-stamped, transport or protected data, and reports which header a buffer starts with. The
 * operations read the whole input into a QByteArray with workingCopy. Adding writes the new header
 * and that copy into a fresh stream with prepend. Removing checks size and magic with checkedCopy,
 * then copies what follows the header with rest. The Traits held by reference supply the encrypted
 * and signed magics, the signed header's length and the CERTYPE value, while the other magics are
 * fixed constants here.
 */
#include "client/core/TransportContainer.h"

#include "client/core/Core.h"
#include "client/core/Error.h"
#include "client/core/TextTools.h"

#include <QDateTime>

#include <cstring>
#include <limits>
#include <new>

namespace qax {

namespace {

// Field widths and total header sizes: a magic field is the magic text padded with zeros to its
// width, and each size is that field plus what follows it. For example, encrypted is 10 + 4-byte
// length = 14, stamp is 10 + 36 skipped bytes = 46, transport is 14 + 4-byte n = 18 before its
// text, and protected is 14 + 1 + 4 = 19.
constexpr int kCryptField = 10;
constexpr int kCryptSize = 14;
// The signed header's total length is not a constant here; it comes from Traits::signHeaderSize.
constexpr int kSignField = 9;
constexpr std::string_view kStampMagic = "USC_STAMP";
constexpr int kStampField = 10;
constexpr int kStampSize = 46;
constexpr std::string_view kTransportMagic = "TRANSPORTABLE";
constexpr int kTransportField = 14;
constexpr int kTransportFixedSize = 18;
constexpr std::string_view kProtectedMagic = "QAX_PROTECTED";
constexpr int kProtectedField = 14;
constexpr int kProtectedSize = 19;

// For each header kind, one message is raised when the buffer is shorter than the header and the
// other when its magic does not match.
struct HeaderErrors
{
    const char* tooShort;
    const char* wrongMagic;
};

constexpr HeaderErrors kCryptErrors{"Помилка виявлення заголовку зашифрованих даних. Буфер замалий.",
                                    "Помилка виявлення сигнатури зашифрованих даних."};
constexpr HeaderErrors kSignErrors{"Помилка виявлення заголовку підписаних даних. Буфер замалий.",
                                   "Помилка виявлення сигнатури підписаних даних."};
constexpr HeaderErrors kStampErrors{"Помилка виявлення заголовку даних з позначкою часу. Буфер замалий.",
                                    "Помилка виявлення сигнатури даних з позначкою часу."};
constexpr HeaderErrors kTransportErrors{"Помилка виявлення транспортного заголовку. Буфер замалий.",
                                        "Помилка виявлення сигнатури транспортного заголовку."};
constexpr HeaderErrors kProtectedErrors{"Помилка виявлення заголовку захищених даних. Буфер замалий.",
                                        "Помилка виявлення сигнатури захищених даних."};
constexpr const char* kNoMemory = "Недостатньо пам'яті для здійснення операції.";

[[noreturn]] void raise(const char* message)
{
    throw Error(QString::fromUtf8(message));
}

// The whole of Stream, read from position 0; Stream's position ends at its end.
QByteArray workingCopy(const IStreamPtr& stream)
{
    // Sizes above INT32_MAX are refused because IStream::Read takes an int32_t count; a negative
    // reported size is refused as well.
    const int64_t size = stream->GetSize();
    if (size < 0 || size > std::numeric_limits<int32_t>::max()) {
        raise(kNoMemory);
    }
    QByteArray data;
    // An allocation failure surfaces as the out-of-memory Error, not as std::bad_alloc.
    try {
        data.resize(static_cast<qsizetype>(size));
    } catch (const std::bad_alloc&) {
        raise(kNoMemory);
    }
    stream->SetPosition(0);
    // An empty stream is not read at all, and a short read trims the copy to the bytes actually
    // returned, so later size checks see real data.
    const int32_t got = size == 0 ? 0 : stream->Read(data.data(), static_cast<int32_t>(size));
    data.truncate(got);
    return data;
}

// The first `field` bytes, read as text up to their first zero byte, equal the magic.
bool magicMatches(const QByteArray& data, std::string_view magic, int field)
{
    if (data.size() < field) {
        return false;
    }
    // strnlen stops at the first zero or at the field's end. "QAX_SIGN" plus a zero in a 9-byte
    // field gives 8 and matches, while 9 bytes with no zero give 9 and do not; bytes after the
    // zero are ignored.
    const size_t length = strnlen(data.constData(), static_cast<size_t>(field));
    return length == magic.size() && std::memcmp(data.constData(), magic.data(), magic.size()) == 0;
}

void appendMagic(QByteArray& header, std::string_view magic, int field)
{
    header.append(magic.data(), static_cast<qsizetype>(magic.size()));
    // Pads with zero bytes up to the field width: "QAX_CRYPT" (9 characters) in a 10-byte field
    // gets one zero.
    header.append(static_cast<qsizetype>(field) - static_cast<qsizetype>(magic.size()), '\0');
}

void appendUInt32(QByteArray& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

uint32_t readUInt32(const QByteArray& data, qsizetype offset)
{
    uint32_t value = 0;
    // Rebuilds a little-endian value, so bytes 04 03 02 01 give 0x01020304. There is no bounds
    // check, so the caller must hold at least offset + 4 bytes.
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<uint8_t>(data[offset + i]);
    }
    return value;
}

uint32_t payloadLength(int64_t size)
{
    // Keeps the low 32 bits; workingCopy already limits sizes to INT32_MAX, so nothing is dropped.
    return static_cast<uint32_t>(size & 0xFFFFFFFF);
}

// header + all of Stream, as a new buffer at position 0.
IStreamPtr prepend(const QByteArray& header, const QByteArray& data)
{
    IStreamPtr result = Core::NewStream();
    result->Write(header.constData(), static_cast<int32_t>(header.size()));
    if (!data.isEmpty()) {
        result->Write(data.constData(), static_cast<int32_t>(data.size()));
    }
    result->SetPosition(0);
    return result;
}

// Everything after the first `headerSize` bytes, as a new buffer at position 0.
IStreamPtr rest(const QByteArray& data, int64_t headerSize)
{
    IStreamPtr result = Core::NewStream();
    // When headerSize reaches or passes the data size, the result is an empty stream.
    const int64_t remaining = data.size() - headerSize;
    if (remaining > 0) {
        result->Write(data.constData() + headerSize, static_cast<int32_t>(remaining));
    }
    result->SetPosition(0);
    return result;
}

// Checks size and magic of a fixed-size header and returns the working copy.
QByteArray
checkedCopy(const IStreamPtr& stream, int64_t fixedSize, std::string_view magic, int field, const HeaderErrors& errors)
{
    // The reported size is checked before copying, so short input fails unread. The copy is
    // checked again because a short read can leave fewer bytes.
    if (stream->GetSize() < fixedSize) {
        raise(errors.tooShort);
    }
    QByteArray data = workingCopy(stream);
    if (data.size() < fixedSize) {
        raise(errors.tooShort);
    }
    if (!magicMatches(data, magic, field)) {
        raise(errors.wrongMagic);
    }
    return data;
}

// Length of the whole transport header (18 + n), checked against the data in 64 bits.
int64_t transportHeaderSize(const QByteArray& data)
{
    // The sum is made in 64 bits so that n = 0xFFFFFFFF cannot wrap. For example, 30 bytes of data
    // with n = 20 gives 38 > 30 and raises the too-short message.
    const int64_t total = int64_t{kTransportFixedSize} + readUInt32(data, kTransportField);
    if (total > data.size()) {
        raise(kTransportErrors.tooShort);
    }
    return total;
}

// The list of lines of a text: breaks at CR, LF or CR LF; a final break starts no further line.
QStringList splitLines(const QString& text)
{
    QStringList lines;
    qsizetype i = 0;
    // Traced: "A\r\nB\n" gives A and B; "A\n\nB" gives A, an empty line and B; "\r\r" gives two
    // empty lines; an empty text gives no lines.
    while (i < text.size()) {
        const qsizetype start = i;
        while (i < text.size() && text[i] != QLatin1Char('\r') && text[i] != QLatin1Char('\n')) {
            ++i;
        }
        lines.append(text.mid(start, i - start));
        if (i < text.size() && text[i] == QLatin1Char('\r')) {
            ++i;
        }
        if (i < text.size() && text[i] == QLatin1Char('\n')) {
            ++i;
        }
    }
    return lines;
}

void checkTransportValue(const char* name, const QString& value)
{
    // TransportableHeaderGet keeps the text only up to its first zero byte, so a NUL inside a
    // value would also hide every later line.
    if (value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n')) || value.contains(QChar(u'\0'))) {
        throw Error(QStringLiteral("Недопустимий символ (кінець рядка або нульовий символ) у значенні %1 "
                                   "транспортного заголовку.")
                        .arg(QLatin1String(name)));
    }
}

} // namespace

IStreamPtr TransportContainer::CryptHeaderAdd(const IStreamPtr& Stream) const
{
    const QByteArray data = workingCopy(Stream);
    QByteArray header;
    appendMagic(header, m_traits.cryptMagic, kCryptField);
    appendUInt32(header, payloadLength(data.size()));
    return prepend(header, data);
}

IStreamPtr TransportContainer::CryptHeaderDel(const IStreamPtr& Stream) const
{
    const QByteArray data = checkedCopy(Stream, kCryptSize, m_traits.cryptMagic, kCryptField, kCryptErrors);
    return rest(data, kCryptSize);
}

IStreamPtr TransportContainer::SignHeaderAdd(const IStreamPtr& Stream) const
{
    const QByteArray data = workingCopy(Stream);
    QByteArray header;
    appendMagic(header, m_traits.signMagic, kSignField);
    // Only a family whose signed header is 14 bytes gets the extra byte at offset 9; with 13 bytes
    // the length follows the magic field directly.
    if (m_traits.signHeaderSize == kSignField + 5) {
        header.append('\0'); // reserved byte; readers ignore it
    }
    appendUInt32(header, payloadLength(data.size()));
    return prepend(header, data);
}

IStreamPtr TransportContainer::SignHeaderDel(const IStreamPtr& Stream) const
{
    const QByteArray data = checkedCopy(Stream, m_traits.signHeaderSize, m_traits.signMagic, kSignField, kSignErrors);
    return rest(data, m_traits.signHeaderSize);
}

IStreamPtr TransportContainer::StampHeaderDel(const IStreamPtr& Stream) const
{
    const QByteArray data = checkedCopy(Stream, kStampSize, kStampMagic, kStampField, kStampErrors);
    return rest(data, kStampSize);
}

IStreamPtr TransportContainer::TransportableHeaderAdd(const IStreamPtr& Stream,
                                                      const QString& ClientName,
                                                      const QString& EDRPOUCode,
                                                      const QString& FileName,
                                                      const QString& EMail,
                                                      const QString& ProgramType,
                                                      const QString& ProgramVersion) const
{
    const std::pair<const char*, const QString*> fields[] = {{"RCV_NAME", &ClientName},
                                                             {"EDRPOU", &EDRPOUCode},
                                                             {"FILENAME", &FileName},
                                                             {"RCV_EMAIL", &EMail},
                                                             {"PRG_TYPE", &ProgramType},
                                                             {"PRG_VER", &ProgramVersion}};
    // CERTYPE comes from the traits and is not checked. Each of the other values is checked inside
    // the loop, so a bad one raises before Stream is read.
    QString text = QStringLiteral("CERTYPE=") + QString::fromLatin1(m_traits.certType) + QStringLiteral("\r\n");
    for (const auto& [name, value] : fields) {
        checkTransportValue(name, *value);
        text += QLatin1String(name) + QLatin1Char('=') + *value + QStringLiteral("\r\n");
    }
    // Local time at the call, written as 14 digits from year to second.
    text += QStringLiteral("SND_DATE=") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"))
            + QStringLiteral("\r\n");
    const QByteArray encoded = ToNarrow(text);

    const QByteArray data = workingCopy(Stream);
    QByteArray header;
    appendMagic(header, kTransportMagic, kTransportField);
    // n counts the encoded windows-1251 bytes plus the trailing zero: 100 encoded bytes give n =
    // 101 and a header of 18 + 101 = 119 bytes.
    appendUInt32(header, static_cast<uint32_t>(encoded.size() + 1));
    header.append(encoded);
    header.append('\0');
    return prepend(header, data);
}

IStreamPtr TransportContainer::TransportableHeaderDel(const IStreamPtr& Stream) const
{
    const QByteArray data =
        checkedCopy(Stream, kTransportFixedSize, kTransportMagic, kTransportField, kTransportErrors);
    // The amount stripped comes from the header's own n field, and transportHeaderSize raises when
    // n reaches past the data.
    return rest(data, transportHeaderSize(data));
}

bool TransportContainer::TransportableHeaderGet(const IStreamPtr& Stream, QStringList& Values) const
{
    // Returns false without touching Values when the outermost header is not a transport header;
    // GetSignature tests the encrypted, signed and stamp magics first.
    if (GetSignature(Stream) != SIGNATURE_TRASPORTABLE) {
        return false;
    }
    const QByteArray data =
        checkedCopy(Stream, kTransportFixedSize, kTransportMagic, kTransportField, kTransportErrors);
    const int64_t total = transportHeaderSize(data);
    const QByteArray raw = data.mid(kTransportFixedSize, static_cast<qsizetype>(total - kTransportFixedSize));
    // The text ends at the first zero byte among the n bytes; when there is none, all n bytes are
    // decoded.
    const qsizetype zero = raw.indexOf('\0');
    const QByteArray textBytes = zero < 0 ? raw : raw.left(zero);
    // Values is replaced, not appended to, and the final CRLF adds no empty entry.
    Values = splitLines(FromNarrow(textBytes));
    return true;
}

IStreamPtr TransportContainer::ProtectedHeaderAdd(const IStreamPtr& Stream, uint8_t SignType) const
{
    const QByteArray data = workingCopy(Stream);
    QByteArray header;
    appendMagic(header, kProtectedMagic, kProtectedField);
    header.append(static_cast<char>(SignType));
    appendUInt32(header, payloadLength(data.size()));
    return prepend(header, data);
}

IStreamPtr TransportContainer::ProtectedHeaderDel(const IStreamPtr& Stream, uint8_t& SignType) const
{
    const QByteArray data = checkedCopy(Stream, kProtectedSize, kProtectedMagic, kProtectedField, kProtectedErrors);
    IStreamPtr result = rest(data, kProtectedSize);
    // SignType is read back from offset 14 of the copy, which checkedCopy has already checked for
    // size and magic.
    SignType = static_cast<uint8_t>(data[kProtectedField]);
    return result;
}

TSignatureType TransportContainer::GetSignature(const IStreamPtr& Stream) const
{
    // Looking reads the whole stream and leaves it at its start.
    const QByteArray data = workingCopy(Stream);
    Stream->SetPosition(0);
    const qsizetype size = data.size();
    // The first kind whose size and magic both match wins, and each test needs the whole header
    // length. For example, a 12-byte buffer beginning "QAX_CRYPT" plus a zero reports
    // SIGNATURE_NO.
    if (size >= kCryptSize && magicMatches(data, m_traits.cryptMagic, kCryptField)) {
        return SIGNATURE_CRYPT;
    }
    if (size >= m_traits.signHeaderSize && magicMatches(data, m_traits.signMagic, kSignField)) {
        return SIGNATURE_SIGN;
    }
    if (size >= kStampSize && magicMatches(data, kStampMagic, kStampField)) {
        return SIGNATURE_STAMP;
    }
    if (size >= kTransportFixedSize && magicMatches(data, kTransportMagic, kTransportField)) {
        return SIGNATURE_TRASPORTABLE;
    }
    if (size >= kProtectedSize && magicMatches(data, kProtectedMagic, kProtectedField)) {
        return SIGNATURE_PROTECTED;
    }
    return SIGNATURE_NO;
}

IStreamPtr TransportContainer::DeleteSignature(const IStreamPtr& Stream) const
{
    // The loop works on a private copy, so Stream itself is never rewritten; each removal returns
    // a new buffer that replaces result.
    IStreamPtr result = Core::NewStream();
    result->LoadFromIStream(Stream, -1);
    // Headers are peeled from the outside in until plain data or a protected header is reached,
    // and a protected header is kept with what it wraps. Each pass removes at least 13 bytes, so
    // the loop ends, although TransportableHeaderDel can still raise when its n reaches past the
    // data.
    for (;;) {
        switch (GetSignature(result)) {
        case SIGNATURE_SIGN:
            result = SignHeaderDel(result);
            break;
        case SIGNATURE_CRYPT:
            result = CryptHeaderDel(result);
            break;
        case SIGNATURE_STAMP:
            result = StampHeaderDel(result);
            break;
        case SIGNATURE_TRASPORTABLE:
            result = TransportableHeaderDel(result);
            break;
        case SIGNATURE_NO:
        case SIGNATURE_PROTECTED:
            return result;
        }
    }
}

} // namespace qax
