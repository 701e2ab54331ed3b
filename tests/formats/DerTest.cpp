/*
 * Checks the DER/BER codec against hand-written hex inputs and against its own encoder. Each input
 * is decoded with parseSingle in a chosen mode, and walk then reads every nested element, so a
 * fault deep inside rejects the whole input. parses turns a FormatError into false, which lets
 * each table row state its expected outcome. Many inputs are parsed in both modes to show where
 * DER is stricter than BER, and the round-trip tests feed encoder output straight back into the
 * readers.
 */
#include "outside/fennix/Der.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace fennix;

namespace {

Bytes hex(std::string h)
{
    // Spaces are removed first so test vectors may be grouped for reading, so "0301 01" and
    // "030101" give the same bytes.
    std::erase(h, ' ');
    Bytes out;
    // The bound i + 1 < size drops an odd trailing digit: "abc" yields the single byte 0xab,
    // because at i = 2 the test 3 < 3 fails.
    for (size_t i = 0; i + 1 < h.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// One table row: a label for SCOPED_TRACE, the input as hex, the mode to parse in, and whether
// parsing is expected to succeed.
struct Case
{
    const char* name;
    const char* hex;
    der::Mode mode;
    bool ok;
};

// Walks every element so that nested faults surface too.
void walk(const der::Element& e)
{
    // Primitive elements have no children, so the recursion stops here and only constructed
    // elements are opened with Reader::inside.
    if (!e.constructed) {
        return;
    }
    der::Reader r = der::Reader::inside(e);
    while (!r.atEnd()) {
        walk(r.next());
    }
}

// Only FormatError counts as a refusal; any other exception escapes and fails the test instead of
// being read as an expected rejection.
bool parses(const Case& c)
{
    try {
        walk(der::parseSingle(hex(c.hex), c.mode));
        return true;
    } catch (const FormatError&) {
        return false;
    }
}

} // namespace

TEST(DerCodec, RejectsMalformedAndAcceptsWellFormed)
{
    const der::Mode D = der::Mode::Der;
    const der::Mode B = der::Mode::Ber;
    const Case cases[] = {
        {"short sequence", "3003020101", D, true},
        {"empty input", "", D, false},
        {"truncated content", "30050201", D, false},
        {"length beyond data", "0485ffffffff00", D, false},
        {"64-bit length overflow", "0488ffffffffffffffff00", B, false},
        {"nine length octets", "048900000000000000000100", B, false},
        {"long form of a short length", "04810100", D, false},
        {"long form accepted in BER", "04810100", B, true},
        {"leading zero length octet", "0482000100", D, false},
        {"indefinite length in DER", "30800201010000", D, false},
        {"indefinite length in BER", "30800201010000", B, true},
        {"indefinite primitive", "04800000", B, false},
        {"indefinite without end", "3080020101", B, false},
        {"trailing byte", "020101ff", D, false},
        {"inner truncated", "3003020201", D, false},
        {"high tag minimal", "9f1f0100", D, true},
        {"high tag below 31", "9f1e0100", D, false},
        {"high tag leading 0x80", "9f801f0100", D, false},
        {"high tag too large", "9f8f8f8f8f0f0100", D, false},
        {"constructed octets in BER", "2480040201020401030000", B, true},
    };
    // SCOPED_TRACE names the failing row, because all rows share a single EXPECT_EQ.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parses(c), c.ok);
    }
}

TEST(DerCodec, NestingIsBounded)
{
    // The first depth should be accepted; the other two are past kMaxDepth and should be refused,
    // including one far past it.
    for (int depth : {der::kMaxDepth - 1, der::kMaxDepth + 8, 5000}) {
        SCOPED_TRACE(depth);
        // depth definite-length sequences around one NULL, built inside out.
        Bytes inner = der::null();
        for (int i = 0; i < depth; ++i) {
            inner = der::sequence({inner});
        }
        // The outcome is decided from kMaxDepth itself, so the test keeps working if the limit
        // changes.
        const bool expectOk = depth < der::kMaxDepth;
        try {
            walk(der::parseSingle(inner, der::Mode::Der));
            EXPECT_TRUE(expectOk);
        } catch (const FormatError&) {
            EXPECT_FALSE(expectOk);
        }
        // The same depth with indefinite lengths, where the end is found by scanning.
        Bytes ber = hex("0500");
        // Each pass adds four bytes: the two-byte indefinite-length header in front and the two
        // zero end-of-contents octets after. The count is capped at 200, so the expected result is
        // recomputed from the capped depth rather than from depth.
        for (int i = 0; i < std::min(depth, 200); ++i) {
            Bytes wrapped = {0x30, 0x80};
            wrapped.insert(wrapped.end(), ber.begin(), ber.end());
            wrapped.push_back(0);
            wrapped.push_back(0);
            ber = wrapped;
        }
        try {
            walk(der::parseSingle(ber, der::Mode::Ber));
            EXPECT_TRUE(std::min(depth, 200) < der::kMaxDepth);
        } catch (const FormatError&) {
            EXPECT_FALSE(std::min(depth, 200) < der::kMaxDepth);
        }
    }
}

TEST(DerCodec, PrimitiveValues)
{
    // Integers: minimal in DER, redundant sign octets accepted in BER.
    EXPECT_EQ(der::readSmallInteger(der::parseSingle(hex("020200ff"), der::Mode::Der)), 255);
    // A single 0xff content octet is negative one, which shows the integer is read as two's
    // complement.
    EXPECT_EQ(der::readSmallInteger(der::parseSingle(hex("0201ff"), der::Mode::Der)), -1);
    EXPECT_THROW(der::readSmallInteger(der::parseSingle(hex("0202007f"), der::Mode::Der)), FormatError);
    // The same bytes that DER refuses for a redundant leading zero are accepted in BER and give
    // 127.
    EXPECT_EQ(der::readSmallInteger(der::parseSingle(hex("0202007f"), der::Mode::Ber)), 127);
    EXPECT_THROW(der::readSmallInteger(der::parseSingle(hex("0200"), der::Mode::Der)), FormatError);
    EXPECT_THROW(der::readSmallInteger(der::parseSingle(hex("020a01000000000000000000"), der::Mode::Der)), FormatError);
    // Booleans.
    EXPECT_TRUE(der::readBoolean(der::parseSingle(hex("0101ff"), der::Mode::Der)));
    EXPECT_THROW(der::readBoolean(der::parseSingle(hex("010101"), der::Mode::Der)), FormatError);
    // A nonzero byte other than 0xff counts as true in BER only.
    EXPECT_TRUE(der::readBoolean(der::parseSingle(hex("010101"), der::Mode::Ber)));
    // Object identifiers, both ways.
    EXPECT_EQ(der::readOid(der::parseSingle(hex("060b2a862402010101010301 01"), der::Mode::Der)),
              "1.2.804.2.1.1.1.1.3.1.1");
    // The encoder must emit exactly the bytes the reader accepted just above; hex() removes the
    // space in that earlier vector.
    EXPECT_EQ(der::oid("1.2.804.2.1.1.1.1.3.1.1"), hex("060b2a86240201010101030101"));
    EXPECT_EQ(der::oid("2.999.3"), hex("0603883703"));
    EXPECT_EQ(der::readOid(der::parseSingle(der::oid("2.999.3"), der::Mode::Der)), "2.999.3");
    EXPECT_THROW(der::readOid(der::parseSingle(hex("06022a80"), der::Mode::Der)), FormatError);    // truncated arc
    EXPECT_THROW(der::readOid(der::parseSingle(hex("0603 2a8001"), der::Mode::Der)), FormatError); // 0x80 lead
    EXPECT_THROW(der::readOid(der::parseSingle(hex("060c2affffffffffffffffffff7f"), der::Mode::Der)), FormatError);
    // Bit strings: unused bits bounded, padding zero in DER.
    EXPECT_EQ(der::readBitString(der::parseSingle(hex("030206c0"), der::Mode::Der)).unusedBits, 6);
    EXPECT_THROW(der::readBitString(der::parseSingle(hex("030208c0"), der::Mode::Der)), FormatError);
    EXPECT_THROW(der::readBitString(der::parseSingle(hex("030206c1"), der::Mode::Der)), FormatError);
    EXPECT_THROW(der::readBitString(der::parseSingle(hex("030101"), der::Mode::Der)), FormatError);
    // Constructed octet strings join in BER and are refused in DER.
    const Bytes segmented = hex("2480040201020401030000");
    // In BER the segments are joined in order into one value.
    EXPECT_EQ(der::readOctetString(der::parseSingle(segmented, der::Mode::Ber)), hex("010203"));
    EXPECT_THROW(der::readOctetString(der::parseSingle(hex("240304010a"), der::Mode::Der)), FormatError);
}

TEST(DerCodec, StringsAndTimes)
{
    // The reader returns UTF-16 text, so UTF-8 content is converted and compared against a u""
    // literal.
    EXPECT_EQ(der::readString(der::parseSingle(hex("0c08d09ad0b8d197d0b2"), der::Mode::Der)), u"Київ");
    EXPECT_THROW(der::readString(der::parseSingle(hex("0c02c0af"), der::Mode::Der)), FormatError);   // overlong
    EXPECT_THROW(der::readString(der::parseSingle(hex("0c03eda080"), der::Mode::Der)), FormatError); // surrogate
    EXPECT_THROW(der::readString(der::parseSingle(hex("0c01d0"), der::Mode::Der)), FormatError);     // truncated
    EXPECT_EQ(der::readString(der::parseSingle(hex("1e04041a0438"), der::Mode::Der)), u"Ки");
    EXPECT_THROW(der::readString(der::parseSingle(hex("1301ff"), der::Mode::Der)), FormatError);

    // The time text is wrapped as a primitive universal element with the given tag, so each case
    // can be written as readable text instead of hex.
    const auto time = [](const char* text, uint32_t tag, der::Mode mode) {
        const std::string s(text);
        return der::readTime(der::parseSingle(
            der::encode(der::Universal, false, tag, ByteView(reinterpret_cast<const uint8_t*>(s.data()), s.size())),
            mode));
    };
    const der::Time t = time("161102220000Z", der::UtcTime, der::Mode::Der);
    EXPECT_EQ(t.year, 2016);
    EXPECT_EQ(t.month, 11);
    EXPECT_EQ(t.day, 2);
    EXPECT_EQ(t.hour, 22);
    // Together with the next line, this pins the two-digit UtcTime year window: 49 maps to 2049
    // and 50 maps to 1950.
    EXPECT_EQ(time("491231235959Z", der::UtcTime, der::Mode::Der).year, 2049);
    EXPECT_EQ(time("500101000000Z", der::UtcTime, der::Mode::Der).year, 1950);
    // The fraction .5 of a second is expected as 500 milliseconds.
    EXPECT_EQ(time("20240229120000.5Z", der::GeneralizedTime, der::Mode::Der).millisecond, 500);
    EXPECT_THROW(time("20230229120000Z", der::GeneralizedTime, der::Mode::Der), FormatError); // no 29 Feb
    EXPECT_THROW(time("161302220000Z", der::UtcTime, der::Mode::Der), FormatError);
    EXPECT_THROW(time("1611022200Z", der::UtcTime, der::Mode::Der), FormatError); // no seconds in DER
    EXPECT_THROW(time("161102220000+0200", der::UtcTime, der::Mode::Der), FormatError);
    // An offset is accepted only in BER and is folded into UTC: 23:00 at -0200 on 31 Dec 2016
    // becomes 01:00 on 1 Jan 2017.
    const der::Time shifted = time("161231230000-0200", der::UtcTime, der::Mode::Ber);
    EXPECT_EQ(shifted.year, 2017);
    EXPECT_EQ(shifted.month, 1);
    EXPECT_EQ(shifted.day, 1);
    EXPECT_EQ(shifted.hour, 1);
}

TEST(DerCodec, EncoderRoundTrips)
{
    // The extremes INT64_MAX and INT64_MIN show that readSmallInteger covers the whole int64
    // range, and 127/128 and -128/-129 are the points where the encoding grows by one octet.
    for (int64_t v : {int64_t{0}, int64_t{127}, int64_t{128}, int64_t{-128}, int64_t{-129}, INT64_MAX, INT64_MIN}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(der::readSmallInteger(der::parseSingle(der::integer(v), der::Mode::Der)), v);
    }
    // 300 bytes is more than one length octet can hold, so the long form with two octets is
    // expected.
    const Bytes big(300, 0xAB);
    const Bytes encoded = der::octetString(big);
    EXPECT_EQ(encoded[1], 0x82); // two length octets
    EXPECT_EQ(der::readOctetString(der::parseSingle(encoded, der::Mode::Der)), big);
    // SET OF sorts its members (DER).
    EXPECT_EQ(der::set({der::integer(2), der::integer(1)}), der::set({der::integer(1), der::integer(2)}));
    const der::Time t{2051, 6, 30, 12, 0, 1, 0};
    // For year 2051 the test expects the GeneralizedTime tag as the first byte of the encoding.
    EXPECT_EQ(der::x509Time(t)[0], der::GeneralizedTime);
    EXPECT_EQ(der::readTime(der::parseSingle(der::x509Time(t), der::Mode::Der)).year, 2051);
}
