// Container headers of the three families: layouts, round trips, recognition and error messages.
#include "client/core/Core.h"
#include "client/core/Error.h"
#include "client/core/TransportContainerDKS.h"
#include "client/core/TransportContainerDPI.h"
#include "client/core/TransportContainerQAX.h"
#include "tests/core/StreamBytes.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

using namespace qax;

namespace {

using test::bytesOf;

// Builds a new stream holding these bytes and rewinds it to 0, so a header reader starts at the
// first byte. An empty array skips Write and gives an empty stream at position 0.
IStreamPtr streamOf(const QByteArray& bytes)
{
    IStreamPtr s = Core::NewStream();
    if (!bytes.isEmpty()) {
        s->Write(bytes.constData(), static_cast<int32_t>(bytes.size()));
    }
    s->SetPosition(0);
    return s;
}

// Encodes v little-endian, lowest byte first. For example, le32(0x01020304) yields bytes 04 03 02
// 01, which is how every header's length field is laid out in the expectations below.
QByteArray le32(uint32_t v)
{
    QByteArray out;
    for (int i = 0; i < 4; ++i) {
        out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
    return out;
}

// Pads the magic text with zero bytes up to its field width in the header. For example,
// magic("QAX_SIGN", 9) gives the 8 letters and one zero, and magic("QAX_CRYPT", 10) gives 9
// letters and one zero.
QByteArray magic(const char* text, int field)
{
    QByteArray out(text);
    out.append(field - out.size(), '\0');
    return out;
}

// Runs call and returns the message of the qax Error it throws. When nothing is thrown it returns
// the marker "<no exception>", so a missing throw fails an EXPECT_EQ on the message instead of
// passing silently.
QString messageOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Error& e) {
        return e.message();
    }
    return QStringLiteral("<no exception>");
}

// There is one pair of expected texts per header kind: the "buffer too small" message and the
// "wrong signature" message. The tests compare them for exact equality.
const QString kCryptShort = QStringLiteral("Помилка виявлення заголовку зашифрованих даних. Буфер замалий.");
const QString kCryptMagic = QStringLiteral("Помилка виявлення сигнатури зашифрованих даних.");
const QString kSignShort = QStringLiteral("Помилка виявлення заголовку підписаних даних. Буфер замалий.");
const QString kSignMagic = QStringLiteral("Помилка виявлення сигнатури підписаних даних.");
const QString kStampShort = QStringLiteral("Помилка виявлення заголовку даних з позначкою часу. Буфер замалий.");
const QString kStampMagic = QStringLiteral("Помилка виявлення сигнатури даних з позначкою часу.");
const QString kTransportShort = QStringLiteral("Помилка виявлення транспортного заголовку. Буфер замалий.");
const QString kTransportMagic = QStringLiteral("Помилка виявлення сигнатури транспортного заголовку.");
const QString kProtectedShort = QStringLiteral("Помилка виявлення заголовку захищених даних. Буфер замалий.");
const QString kProtectedMagic = QStringLiteral("Помилка виявлення сигнатури захищених даних.");

// What each family writes.
struct QaxExpect
{
    using Class = TTransportContainerQAX;
    static constexpr const char* crypt = "QAX_CRYPT";
    static constexpr const char* sign = "QAX_SIGN";
    // signSize is the whole fixed sign header: a 9-byte magic plus a 4-byte length makes 13. DKS's
    // 14 adds one reserved byte between the magic and the length.
    static constexpr int signSize = 13;
    static constexpr const char* certType = "QAX";
};

// DPI writes its own UA1_ magics, but its sign header has the same 13-byte layout as QAX.
struct DpiExpect
{
    using Class = TTransportContainerDPI;
    static constexpr const char* crypt = "UA1_CRYPT";
    static constexpr const char* sign = "UA1_SIGN";
    static constexpr int signSize = 13;
    static constexpr const char* certType = "UA1";
};

// DKS writes the same magics as QAX, so only the 14-byte sign header tells the two apart.
struct DksExpect
{
    using Class = TTransportContainerDKS;
    static constexpr const char* crypt = "QAX_CRYPT";
    static constexpr const char* sign = "QAX_SIGN";
    static constexpr int signSize = 14;
    static constexpr const char* certType = "QAX";
};

// E is one of the expectation structs and Family is the container class it names, so each
// TYPED_TEST runs once for each of the three families.
template <class E> class TransportContainerTest : public ::testing::Test
{
protected:
    using Family = typename E::Class;

    // Builds the expected sign header: the 9-byte magic, a zero reserved byte only when signSize
    // is 14, then the length. For QAX with length 3 this is "QAX_SIGN\0" followed by 03 00 00 00,
    // 13 bytes in all.
    static QByteArray signHeader(uint32_t length)
    {
        QByteArray h = magic(E::sign, 9);
        if (E::signSize == 14) {
            h.append('\0');
        }
        return h + le32(length);
    }

    static IStreamPtr transportOf(const IStreamPtr& s)
    {
        // The fixed values mix Cyrillic, quotes, a dash and an at-sign, so the encoding of each
        // field is exercised. TransportableHeaderGetReturnsTheEightLines expects them back in this
        // order.
        return Family::TransportableHeaderAdd(s,
                                              QStringLiteral("ТОВ \"Ромашка\" — Їжак"),
                                              QStringLiteral("12345678"),
                                              QStringLiteral("звіт.xml"),
                                              QStringLiteral("buh@example.com"),
                                              QStringLiteral("ЮЛЗ Звітність"),
                                              QStringLiteral("1.3.42"));
    }
};

using Families = ::testing::Types<QaxExpect, DpiExpect, DksExpect>;
TYPED_TEST_SUITE(TransportContainerTest, Families);

TYPED_TEST(TransportContainerTest, AddWritesExactHeadersAndDelRestoresPayload)
{
    using C = typename TestFixture::Family;
    // The third payload is built with an explicit size of 13, so its embedded zero bytes and copy
    // of a sign magic are kept. Del must therefore strip by position, not by searching for a
    // magic.
    const QByteArray payloads[] = {QByteArray(), QByteArray("abc"), QByteArray("\0\1\2QAX_SIGN\0\xFF", 13)};
    for (const QByteArray& payload : payloads) {
        SCOPED_TRACE(payload.toHex().toStdString());
        const uint32_t n = static_cast<uint32_t>(payload.size());
        IStreamPtr input = streamOf(payload);

        // The crypt header is a 10-byte magic plus a 4-byte length, 14 bytes before the payload.
        IStreamPtr crypt = C::CryptHeaderAdd(input);
        EXPECT_EQ(bytesOf(crypt), magic(TypeParam::crypt, 10) + le32(n) + payload);
        EXPECT_EQ(crypt->GetPosition(), 0);
        EXPECT_EQ(input->GetPosition(), input->GetSize()); // read whole, left at its end
        EXPECT_EQ(bytesOf(input), payload);                // never changed
        EXPECT_EQ(bytesOf(C::CryptHeaderDel(crypt)), payload);

        IStreamPtr sign = C::SignHeaderAdd(input);
        EXPECT_EQ(bytesOf(sign), TestFixture::signHeader(n) + payload);
        EXPECT_EQ(bytesOf(C::SignHeaderDel(sign)), payload);

        // Sign types 0 and 255 are the ends of the byte's range. The protected header is a 14-byte
        // magic, the sign-type byte and a 4-byte length, 19 bytes in all.
        for (uint8_t signType : {uint8_t{0}, uint8_t{3}, uint8_t{255}}) {
            IStreamPtr prot = C::ProtectedHeaderAdd(input, signType);
            EXPECT_EQ(bytesOf(prot),
                      magic("QAX_PROTECTED", 14) + QByteArray(1, static_cast<char>(signType)) + le32(n) + payload);
            // back starts at 77, a value none of the cases uses, so equality afterwards shows that
            // Del wrote the stored byte into it.
            uint8_t back = 77;
            IStreamPtr stripped = C::ProtectedHeaderDel(prot, back);
            EXPECT_EQ(bytesOf(stripped), payload);
            EXPECT_EQ(stripped->GetPosition(), 0);
            EXPECT_EQ(back, signType);
        }

        // The transport header's length depends on its text, so this test checks only that it is
        // recognised and that the round trip works. Its exact bytes are checked in the
        // TransportableHeaderGet test.
        IStreamPtr transport = TestFixture::transportOf(input);
        EXPECT_EQ(C::GetSignature(transport), SIGNATURE_TRASPORTABLE);
        EXPECT_EQ(bytesOf(C::TransportableHeaderDel(transport)), payload);
    }
}

TYPED_TEST(TransportContainerTest, TooShortAndWrongMagicRaiseTheHeadersMessages)
{
    using C = typename TestFixture::Family;
    uint8_t signType = 0;

    struct Case
    {
        const char* name;
        int fixedSize;
        QByteArray magicBytes;
        std::function<void(const IStreamPtr&)> del;
        QString tooShort;
        QString wrongMagic;
    };

    // fixedSize is each header's fixed part, magic and length field included: crypt 14, sign 13 or
    // 14, stamp 46, transport 18, protected 19.
    const Case cases[] = {
        {"crypt", 14, magic(TypeParam::crypt, 10), [](auto& s) { C::CryptHeaderDel(s); }, kCryptShort, kCryptMagic},
        {"sign",
         TypeParam::signSize,
         magic(TypeParam::sign, 9),
         [](auto& s) { C::SignHeaderDel(s); },
         kSignShort,
         kSignMagic},
        {"stamp", 46, magic("USC_STAMP", 10), [](auto& s) { C::StampHeaderDel(s); }, kStampShort, kStampMagic},
        {"transport",
         18,
         magic("TRANSPORTABLE", 14),
         [](auto& s) { C::TransportableHeaderDel(s); },
         kTransportShort,
         kTransportMagic},
        {"protected",
         19,
         magic("QAX_PROTECTED", 14),
         [&signType](auto& s) { C::ProtectedHeaderDel(s, signType); },
         kProtectedShort,
         kProtectedMagic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray shortBuffer = c.magicBytes;
        // The buffer holds the right magic padded with zeros to fixedSize − 1, so the size check
        // is the only one that can fail.
        shortBuffer.resize(c.fixedSize - 1, '\0');
        EXPECT_EQ(messageOf([&] { c.del(streamOf(shortBuffer)); }), c.tooShort);
        // fixedSize + 5 bytes of 'X' are long enough, so here the magic check must be the one that
        // fails.
        EXPECT_EQ(messageOf([&] { c.del(streamOf(QByteArray(c.fixedSize + 5, 'X'))); }), c.wrongMagic);
        // The characters of the magic without their zero byte are no magic either.
        QByteArray noZero = c.magicBytes;
        // Overwrites the first zero after the magic's letters. For DKS's sign this is still byte
        // 8, inside the 9-byte magic field.
        noZero[c.magicBytes.indexOf('\0')] = '_';
        noZero.resize(c.fixedSize + 5, '\0');
        EXPECT_EQ(messageOf([&] { c.del(streamOf(noZero)); }), c.wrongMagic);
    }
}

TYPED_TEST(TransportContainerTest, GetSignatureRecognisesOnlyWholeHeaders)
{
    using C = typename TestFixture::Family;

    struct Case
    {
        const char* name;
        QByteArray data;
        TSignatureType expected;
    };

    // The crypt magic's 9 letters with 'X' where its zero belongs. Its total length still meets
    // the 14 bytes a crypt header needs, so only the missing zero can make it SIGNATURE_NO.
    QByteArray crypt9 = QByteArray(TypeParam::crypt) + 'X' + le32(0); // tenth byte not zero
    // Picks the sign magic of a family that isn't this one: UA1_SIGN for QAX and DKS, QAX_SIGN for
    // DPI.
    const QByteArray otherSign = magic(TypeParam::sign == QByteArray("QAX_SIGN") ? "UA1_SIGN" : "QAX_SIGN", 9);
    // A header counts only when all of its fixed bytes are there. Crypt with 13 bytes, stamp with
    // just its 10-byte magic and protected with 18 bytes are all SIGNATURE_NO.
    const Case cases[] = {
        {"empty", QByteArray(), SIGNATURE_NO},
        {"plain", QByteArray("<?xml version=\"1.0\"?>"), SIGNATURE_NO},
        {"crypt", magic(TypeParam::crypt, 10) + le32(0), SIGNATURE_CRYPT},
        {"crypt 13 bytes", magic(TypeParam::crypt, 10) + QByteArray(3, '\0'), SIGNATURE_NO},
        {"crypt without zero", crypt9, SIGNATURE_NO},
        {"sign header size", TestFixture::signHeader(0), SIGNATURE_SIGN},
        {"other family's sign", otherSign + QByteArray(5, '\0'), SIGNATURE_NO},
        {"stamp 46", magic("USC_STAMP", 10) + QByteArray(36, '\7'), SIGNATURE_STAMP},
        {"stamp 10", magic("USC_STAMP", 10), SIGNATURE_NO},
        {"transport 18", magic("TRANSPORTABLE", 14) + le32(0), SIGNATURE_TRASPORTABLE},
        {"protected 19", magic("QAX_PROTECTED", 14) + QByteArray(5, '\0'), SIGNATURE_PROTECTED},
        {"protected 18", magic("QAX_PROTECTED", 14) + QByteArray(4, '\0'), SIGNATURE_NO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IStreamPtr stream = streamOf(c.data);
        // Starting from the middle of the stream checks that GetSignature reads from offset 0,
        // whatever the current position is.
        stream->SetPosition(stream->GetSize() / 2);
        EXPECT_EQ(C::GetSignature(stream), c.expected);
        EXPECT_EQ(stream->GetPosition(), 0); // looking leaves the stream at its start
    }
}

TEST(TransportContainerFamilies, ThirteenByteSignedHeaderIsSignForQaxAndNoForDks)
{
    // A QAX_SIGN magic with a length field and no reserved byte, 13 bytes. It is whole for QAX,
    // one byte short for DKS, and carries a magic DPI doesn't use.
    const QByteArray thirteen = magic("QAX_SIGN", 9) + le32(0);
    ASSERT_EQ(thirteen.size(), 13);
    EXPECT_EQ(TTransportContainerQAX::GetSignature(streamOf(thirteen)), SIGNATURE_SIGN);
    EXPECT_EQ(TTransportContainerDKS::GetSignature(streamOf(thirteen)), SIGNATURE_NO);
    EXPECT_EQ(TTransportContainerDPI::GetSignature(streamOf(thirteen)), SIGNATURE_NO);
    EXPECT_EQ(messageOf([&] { TTransportContainerDKS::SignHeaderDel(streamOf(thirteen)); }), kSignShort);
    // DKS reads its length at offset 10 and ignores the reserved byte at 9.
    const QByteArray dks = magic("QAX_SIGN", 9) + QByteArray(1, '\x5A') + le32(1) + QByteArray("Z");
    EXPECT_EQ(bytesOf(TTransportContainerDKS::SignHeaderDel(streamOf(dks))), QByteArray("Z"));
}

TYPED_TEST(TransportContainerTest, PayloadLengthFieldIsNotReadBack)
{
    using C = typename TestFixture::Family;
    // Del treats everything after the fixed header as payload. Lengths of 999 or 0xFFFFFFFF over a
    // 4-byte body still give back "body".
    EXPECT_EQ(bytesOf(C::SignHeaderDel(streamOf(TestFixture::signHeader(999) + "body"))), QByteArray("body"));
    EXPECT_EQ(bytesOf(C::CryptHeaderDel(streamOf(magic(TypeParam::crypt, 10) + le32(0xFFFFFFFF) + "body"))),
              QByteArray("body"));
}

TYPED_TEST(TransportContainerTest, DeleteSignaturePeelsEveryLayerButProtected)
{
    using C = typename TestFixture::Family;
    const QByteArray content("<DECLAR>вміст</DECLAR>");
    // Four layers, applied innermost first: sign, crypt, sign, then transport outermost.
    IStreamPtr wrapped =
        TestFixture::transportOf(C::SignHeaderAdd(C::CryptHeaderAdd(C::SignHeaderAdd(streamOf(content)))));
    IStreamPtr peeled = C::DeleteSignature(wrapped);
    EXPECT_EQ(bytesOf(peeled), content);
    EXPECT_EQ(peeled->GetPosition(), 0);

    // A stamp header is its 10-byte magic plus 36 more bytes, 46 in all. It sits under a sign
    // header and is peeled as well.
    const QByteArray stamped = magic("USC_STAMP", 10) + QByteArray(36, '\1') + content;
    EXPECT_EQ(bytesOf(C::DeleteSignature(C::SignHeaderAdd(streamOf(stamped)))), content);

    // A protected header stops the peeling. The result is a distinct stream with the same bytes,
    // still carrying that header.
    IStreamPtr prot = C::ProtectedHeaderAdd(streamOf(content), 2);
    IStreamPtr kept = C::DeleteSignature(prot);
    EXPECT_NE(kept.get(), prot.get());
    EXPECT_EQ(bytesOf(kept), bytesOf(prot));

    IStreamPtr plain = streamOf(content);
    // With no header at all, DeleteSignature still returns a new stream, not the one passed in.
    IStreamPtr copy = C::DeleteSignature(plain);
    EXPECT_NE(copy.get(), plain.get());
    EXPECT_EQ(bytesOf(copy), content);
    EXPECT_EQ(copy->GetPosition(), 0); // looked at once, and looking leaves a stream at its start
}

TYPED_TEST(TransportContainerTest, TransportableHeaderGetReturnsTheEightLines)
{
    using C = typename TestFixture::Family;
    // values is filled in advance, so the check after a false return shows that Get leaves the
    // list alone when there is no header.
    QStringList values{QStringLiteral("untouched")};
    EXPECT_FALSE(C::TransportableHeaderGet(streamOf("no header here"), values));
    EXPECT_EQ(values, QStringList{QStringLiteral("untouched")});

    IStreamPtr transport = TestFixture::transportOf(streamOf("payload"));
    ASSERT_TRUE(C::TransportableHeaderGet(transport, values));
    ASSERT_EQ(values.size(), 8);
    // CERTYPE is the only line that differs by family. The other six repeat transportOf's
    // arguments under their keys.
    EXPECT_EQ(values[0], QStringLiteral("CERTYPE=") + QLatin1String(TypeParam::certType));
    EXPECT_EQ(values[1], QStringLiteral("RCV_NAME=ТОВ \"Ромашка\" — Їжак"));
    EXPECT_EQ(values[2], QStringLiteral("EDRPOU=12345678"));
    EXPECT_EQ(values[3], QStringLiteral("FILENAME=звіт.xml"));
    EXPECT_EQ(values[4], QStringLiteral("RCV_EMAIL=buh@example.com"));
    EXPECT_EQ(values[5], QStringLiteral("PRG_TYPE=ЮЛЗ Звітність"));
    EXPECT_EQ(values[6], QStringLiteral("PRG_VER=1.3.42"));
    // SND_DATE is set at write time, so only its shape, 14 digits, is checked.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^SND_DATE=\\d{14}$")).match(values[7]).hasMatch())
        << values[7].toStdString();

    // The text is windows-1251 with CR LF line ends and one closing zero byte, counted in n.
    const QByteArray raw = bytesOf(transport);
    // n is read from the low two bytes of the length field at offset 14, right after the 14-byte
    // magic. The text then runs from offset 18 to 18 + n.
    const uint32_t n = static_cast<uint8_t>(raw[14]) | static_cast<uint8_t>(raw[15]) << 8;
    // The 7 bytes after the text are the payload "payload".
    EXPECT_EQ(raw.size(), 18 + static_cast<qsizetype>(n) + 7);
    EXPECT_EQ(raw[18 + n - 1], '\0');
    EXPECT_EQ(raw.mid(18 + n - 3, 2), QByteArray("\r\n"));
    // The file name must appear as single-byte encoded characters followed by CR LF, not as UTF-8.
    EXPECT_TRUE(raw.contains(QByteArray("FILENAME=\xE7\xE2\xB3\xF2.xml\r\n")));
}

TYPED_TEST(TransportContainerTest, TransportLengthPastTheEndIsTooShort)
{
    using C = typename TestFixture::Family;
    // A length of 5 runs past the 3 bytes present. 0xFFFFFFFF and 0xFFFFFFEE are chosen because 18
    // + n overflows 32 bits for them (0xFFFFFFEE + 18 is exactly 2^32), and they must still count
    // as too short.
    for (uint32_t n : {5u, 0xFFFFFFFFu, 0xFFFFFFEEu}) {
        SCOPED_TRACE(n);
        IStreamPtr s = streamOf(magic("TRANSPORTABLE", 14) + le32(n) + "abc");
        EXPECT_EQ(messageOf([&] { C::TransportableHeaderDel(s); }), kTransportShort);
        QStringList values;
        EXPECT_EQ(messageOf([&] { C::TransportableHeaderGet(s, values); }), kTransportShort);
        EXPECT_EQ(messageOf([&] { C::DeleteSignature(s); }), kTransportShort);
    }
    // n reaching exactly the end is whole.
    EXPECT_EQ(
        C::TransportableHeaderDel(streamOf(magic("TRANSPORTABLE", 14) + le32(3) + QByteArray("ab\0", 3)))->GetSize(),
        0);
}

TYPED_TEST(TransportContainerTest, TransportValuesWithLineBreaksOrNulAreRefused)
{
    using C = typename TestFixture::Family;
    IStreamPtr input = streamOf("x");
    // Each value contains a CR, an LF or a NUL, any of which would break the line-per-field text.
    // Add must throw whether the value is in the first field or the last.
    for (const QString& bad : {QStringLiteral("a\r\nKVTNUM=1"),
                               QStringLiteral("a\nb"),
                               QStringLiteral("a\rb"),
                               QString(QStringLiteral("a")) + QChar(u'\0')}) {
        EXPECT_THROW(C::TransportableHeaderAdd(input, bad, "1", "f", "e", "p", "v"), Error);
        EXPECT_THROW(C::TransportableHeaderAdd(input, "n", "1", "f", "e", "p", bad), Error);
    }
}

} // namespace
