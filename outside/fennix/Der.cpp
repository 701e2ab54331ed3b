/*
 * Decodes DER and BER into Element views over the caller's bytes, copying only where a value must
 * be joined or converted. readHeader parses the identifier and length octets, and readElement
 * bounds the content against the remaining data, walking nested children for an indefinite length.
 * Reader steps through one level of elements, carrying mode and depth down, so the kMaxDepth limit
 * holds across recursion. The primitive readers check tag, form and the canonical rules of DER
 * mode on those elements. UTF-8/UTF-16 conversion and the directory string types end in UTF-16
 * text.
 */
#include "Der.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace fennix::der {

namespace {

struct Header
{
    // Keeps the top two identifier bits unshifted, so it compares directly with the TagClass
    // values (0x00, 0x40, 0x80, 0xC0).
    uint8_t tagClass = 0;
    bool constructed = false;
    uint32_t tag = 0;
    bool indefinite = false;
    uint64_t length = 0;
    size_t headerSize = 0;
};

// Identifier and length octets (X.690 8.1.2, 8.1.3), read from data starting at 0.
Header readHeader(ByteView data, Mode mode)
{
    Header h;
    size_t pos = 0;
    if (data.empty()) {
        fail("element missing");
    }
    const uint8_t first = data[pos++];
    h.tagClass = first & 0xC0;
    h.constructed = (first & 0x20) != 0;
    h.tag = first & 0x1F;
    // All five low bits set marks the high-tag-number form, whose number follows in base-128
    // octets.
    if (h.tag == 0x1F) {
        // High tag number: base-128, first octet not 0x80, at most four octets, and at least 31.
        uint32_t number = 0;
        int octets = 0;
        for (;;) {
            if (pos >= data.size()) {
                fail("tag truncated");
            }
            const uint8_t b = data[pos++];
            if (octets == 0 && b == 0x80) {
                fail("tag not minimal");
            }
            // Four 7-bit groups give at most 28 bits, so number cannot overflow uint32_t.
            if (++octets > 4) {
                fail("tag too large");
            }
            // Example: octets 81 01 give (1 << 7) | 1 = 129.
            number = (number << 7) | (b & 0x7F);
            if ((b & 0x80) == 0) {
                break;
            }
        }
        // Numbers below 31 fit in the low five bits and so must use the short form.
        if (number < 31) {
            fail("tag not minimal");
        }
        h.tag = number;
    }
    if (pos >= data.size()) {
        fail("length missing");
    }
    const uint8_t lb = data[pos++];
    // Short form: the octet is the length itself, e.g. 0x05 means five content bytes.
    if (lb < 0x80) {
        h.length = lb;
    } else if (lb == 0x80) {
        if (mode == Mode::Der) {
            fail("indefinite length in DER");
        }
        if (!h.constructed) {
            fail("indefinite length of a primitive element");
        }
        h.indefinite = true;
    } else {
        // Long form: the low seven bits count the length octets. More than eight would not fit
        // uint64_t.
        const size_t count = lb & 0x7F;
        if (count > 8) {
            fail("length too large");
        }
        // pos never exceeds data.size() here, so the subtraction cannot wrap.
        if (data.size() - pos < count) {
            fail("length truncated");
        }
        uint64_t length = 0;
        for (size_t i = 0; i < count; ++i) {
            length = (length << 8) | data[pos++];
        }
        // DER wants the shortest form. A length below 0x80 belongs in the short form, and a
        // leading zero octet means fewer octets would do. For example, 81 05 and 82 00 90 both
        // fail.
        if (mode == Mode::Der && (length < 0x80 || data[pos - count] == 0)) {
            fail("length not minimal");
        }
        h.length = length;
    }
    h.headerSize = pos;
    return h;
}

// Builds the element at the start of data; for an indefinite length the content is found by walking the
// nested elements up to the end-of-contents octets.
Element readElement(ByteView data, Mode mode, int depth)
{
    if (depth > kMaxDepth) {
        fail("nesting too deep");
    }
    const Header h = readHeader(data, mode);
    Element e;
    e.tagClass = h.tagClass;
    e.constructed = h.constructed;
    e.tag = h.tag;
    e.indefinite = h.indefinite;
    e.depth = depth;
    e.mode = mode;
    const ByteView rest = data.subspan(h.headerSize);
    if (!h.indefinite) {
        // The 64-bit length is compared before it is narrowed to size_t, so a huge declared length
        // cannot wrap.
        if (h.length > rest.size()) {
            fail("length exceeds the data");
        }
        e.content = rest.first(static_cast<size_t>(h.length));
        e.whole = data.first(h.headerSize + static_cast<size_t>(h.length));
        return e;
    }
    size_t pos = 0;
    for (;;) {
        // Needs at least two bytes for the end-of-contents octets. Each child is parsed in full at
        // depth + 1, which bounds the recursion.
        if (rest.size() - pos < 2) {
            fail("end of contents missing");
        }
        if (rest[pos] == 0 && rest[pos + 1] == 0) {
            break;
        }
        const Element child = readElement(rest.subspan(pos), mode, depth + 1);
        pos += child.whole.size();
    }
    e.content = rest.first(pos);
    // The whole encoding includes the two end-of-contents octets, while content excludes them.
    e.whole = data.first(h.headerSize + pos + 2);
    return e;
}

void checkUniversal(const Element& e, uint32_t tag, const char* what)
{
    if (!e.isUniversal(tag)) {
        fail(what);
    }
}

// Content of a string type, joined from segments in BER (X.690 8.21.4); DER wants it primitive.
// Appends a string's content: a primitive one as it stands, a constructed one (BER) segment by segment.
void appendStringContent(const Element& e, uint32_t tag, Bytes& out)
{
    if (!e.constructed) {
        out.insert(out.end(), e.content.begin(), e.content.end());
        return;
    }
    // Only BER may split a string into segments.
    if (e.mode == Mode::Der) {
        fail("constructed string in DER");
    }
    Reader r = Reader::inside(e);
    while (!r.atEnd()) {
        const Element part = r.next();
        // Every segment must carry the outer string's tag. A constructed segment recurses, so
        // nested BER segments are flattened in order.
        if (!part.isUniversal(tag)) {
            fail("string segment of another type");
        }
        appendStringContent(part, tag, out);
    }
}

Bytes stringContent(const Element& e, uint32_t tag)
{
    Bytes out;
    // Only a primitive string's size is known ahead.
    if (!e.constructed) {
        out.reserve(e.content.size());
    }
    appendStringContent(e, tag, out);
    return out;
}

} // namespace

Reader::Reader(ByteView data, Mode mode, int depth)
    : data_(data)
    , mode_(mode)
    , depth_(depth)
{
    // Also bounds readers made by inside(), which pass the element's depth + 1.
    if (depth_ > kMaxDepth) {
        fail("nesting too deep");
    }
}

Bytes copyWhole(const Element& e)
{
    return Bytes(e.whole.begin(), e.whole.end());
}

Reader Reader::inside(const Element& element)
{
    // Only a constructed element has elements as its content.
    if (!element.constructed) {
        fail("constructed element expected");
    }
    return Reader(element.content, element.mode, element.depth + 1);
}

Element Reader::next()
{
    if (atEnd()) {
        fail("element missing");
    }
    // Parses at this reader's depth, so the children of the element start one level below.
    Element e = readElement(data_.subspan(pos_), mode_, depth_);
    pos_ += e.whole.size();
    return e;
}

Element Reader::expect(uint32_t tag)
{
    Element e = next();
    if (!e.isUniversal(tag)) {
        fail("unexpected element");
    }
    // SEQUENCE and SET must be constructed. For other tags the form is left to the primitive
    // readers.
    if ((tag == Sequence || tag == Set) && !e.constructed) {
        fail("constructed element expected");
    }
    return e;
}

bool Reader::peekIs(uint8_t cls, uint32_t number) const
{
    if (atEnd()) {
        return false;
    }
    // Reads only the header, so a malformed length or content is not seen here. It surfaces when
    // next() runs.
    const Header h = readHeader(data_.subspan(pos_), mode_);
    return h.tagClass == cls && h.tag == number;
}

bool Reader::nextIf(uint8_t cls, uint32_t number, Element& out)
{
    if (!peekIs(cls, number)) {
        return false;
    }
    out = next();
    return true;
}

void Reader::finish() const
{
    if (!atEnd()) {
        fail("unexpected trailing element");
    }
}

Element parseSingle(ByteView data, Mode mode)
{
    Element e = readElement(data, mode, 0);
    // Any bytes past the element, even zero padding, are refused.
    if (e.whole.size() != data.size()) {
        fail("trailing data after the element");
    }
    return e;
}

Element parseFirst(ByteView data, Mode mode)
{
    return readElement(data, mode, 0);
}

bool readBoolean(const Element& e)
{
    checkUniversal(e, Boolean, "BOOLEAN expected");
    if (e.constructed || e.content.size() != 1) {
        fail("BOOLEAN malformed");
    }
    // DER allows only 00 for false and FF for true. BER takes any nonzero octet as true.
    if (e.mode == Mode::Der && e.content[0] != 0 && e.content[0] != 0xFF) {
        fail("BOOLEAN not canonical");
    }
    return e.content[0] != 0;
}

ByteView readIntegerBytes(const Element& e)
{
    if (e.constructed || e.content.empty()) {
        fail("INTEGER malformed");
    }
    if (e.content.size() > 1) {
        // A first octet is redundant when it merely repeats the sign of the next. For example, 00
        // 7F equals 7F, and FF 80 equals 80.
        const bool redundant = (e.content[0] == 0x00 && (e.content[1] & 0x80) == 0)
                               || (e.content[0] == 0xFF && (e.content[1] & 0x80) != 0);
        if (redundant && e.mode == Mode::Der) {
            fail("INTEGER not minimal");
        }
    }
    return e.content;
}

int64_t readSmallInteger(const Element& e)
{
    checkUniversal(e, Integer, "INTEGER expected");
    ByteView b = readIntegerBytes(e);
    // Redundant sign octets (BER) do not count towards the size.
    while (b.size() > 1 && ((b[0] == 0 && (b[1] & 0x80) == 0) || (b[0] == 0xFF && (b[1] & 0x80) != 0))) {
        b = b.subspan(1);
    }
    if (b.size() > 8) {
        fail("INTEGER too large");
    }
    // Starts from all ones for a negative value, so the shifts sign-extend. For example, FF 80
    // strips to 80 and gives 0xFF…FF80 = -128.
    uint64_t v = (b[0] & 0x80) ? ~uint64_t{0} : 0;
    for (uint8_t x : b) {
        v = (v << 8) | x;
    }
    return static_cast<int64_t>(v);
}

Bytes readUnsignedInteger(const Element& e)
{
    checkUniversal(e, Integer, "INTEGER expected");
    ByteView b = readIntegerBytes(e);
    // A set top bit means negative in two's complement. Otherwise magnitude drops the sign octet,
    // e.g. 00 80 becomes 80.
    if (b[0] & 0x80) {
        fail("negative INTEGER");
    }
    return magnitude(b);
}

Bytes magnitude(ByteView twos)
{
    size_t start = 0;
    // Stops one byte short, so zero stays a single 00.
    while (start + 1 < twos.size() && twos[start] == 0) {
        ++start;
    }
    return Bytes(twos.begin() + static_cast<std::ptrdiff_t>(start), twos.end());
}

int bitLength(ByteView bigEndian)
{
    for (size_t i = 0; i < bigEndian.size(); ++i) {
        if (bigEndian[i] != 0) {
            int bits = 8;
            // Counts down from bit 7 to the highest set bit of the first nonzero byte. For
            // example, 00 01 80: i = 1, bits = 1, giving (3 - 1 - 1) * 8 + 1 = 9.
            while (!(bigEndian[i] & (1u << (bits - 1)))) {
                --bits;
            }
            return static_cast<int>((bigEndian.size() - i - 1) * 8) + bits;
        }
    }
    return 0;
}

std::string decodeOidContent(ByteView c)
{
    if (c.empty()) {
        fail("OBJECT IDENTIFIER empty");
    }
    std::string out;
    uint64_t value = 0;
    bool first = true;
    bool startOfArc = true;
    for (size_t i = 0; i < c.size(); ++i) {
        const uint8_t b = c[i];
        // An arc starting with 0x80 has a leading zero group and is not minimal.
        if (startOfArc && b == 0x80) {
            fail("OBJECT IDENTIFIER arc not minimal");
        }
        // Checked before the shift, so the arc value can never lose high bits.
        if (value > (UINT64_MAX >> 7)) {
            fail("OBJECT IDENTIFIER arc too large");
        }
        value = (value << 7) | (b & 0x7F);
        startOfArc = false;
        if (b & 0x80) {
            // A continuation bit on the last octet means the arc never ends.
            if (i + 1 == c.size()) {
                fail("OBJECT IDENTIFIER truncated");
            }
            continue;
        }
        char buf[48];
        if (first) {
            // The first subidentifier packs the first two arcs as X * 40 + Y. Values of 80 and
            // above all belong to arc 2. For example, 42 gives "1.2" and 100 gives "2.20".
            const uint64_t top = value < 40 ? 0 : (value < 80 ? 1 : 2);
            std::snprintf(buf,
                          sizeof buf,
                          "%llu.%llu",
                          static_cast<unsigned long long>(top),
                          static_cast<unsigned long long>(value - top * 40));
            first = false;
        } else {
            std::snprintf(buf, sizeof buf, ".%llu", static_cast<unsigned long long>(value));
        }
        out += buf;
        value = 0;
        startOfArc = true;
    }
    return out;
}

std::string readOid(const Element& e)
{
    checkUniversal(e, ObjectId, "OBJECT IDENTIFIER expected");
    if (e.constructed) {
        fail("OBJECT IDENTIFIER constructed");
    }
    return decodeOidContent(e.content);
}

Bits readBitString(const Element& e)
{
    checkUniversal(e, BitString, "BIT STRING expected");
    Bytes raw;
    if (e.constructed) {
        if (e.mode == Mode::Der) {
            fail("constructed string in DER");
        }
        // Segments: every one but the last has no unused bits.
        Reader r = Reader::inside(e);
        Bits out;
        while (!r.atEnd()) {
            const Element part = r.next();
            // Only the last segment may leave unused bits, so any segment after a partial one
            // fails.
            if (out.unusedBits != 0) {
                fail("BIT STRING segment after a partial one");
            }
            Bits piece = readBitString(part);
            out.bytes.insert(out.bytes.end(), piece.bytes.begin(), piece.bytes.end());
            out.unusedBits = piece.unusedBits;
        }
        return out;
    }
    if (e.content.empty()) {
        fail("BIT STRING empty");
    }
    Bits out;
    out.unusedBits = e.content[0];
    // The count must be 0 to 7, and a string with no data bytes must have 0.
    if (out.unusedBits > 7 || (e.content.size() == 1 && out.unusedBits != 0)) {
        fail("BIT STRING unused bits");
    }
    out.bytes.assign(e.content.begin() + 1, e.content.end());
    if (e.mode == Mode::Der && out.unusedBits != 0) {
        // DER requires the unused low bits of the last byte to be zero. For example, with 3 unused
        // bits the mask is 0x07.
        const uint8_t mask = static_cast<uint8_t>((1u << out.unusedBits) - 1);
        if (out.bytes.back() & mask) {
            fail("BIT STRING padding not zero");
        }
    }
    return out;
}

Bytes readOctetString(const Element& e)
{
    checkUniversal(e, OctetString, "OCTET STRING expected");
    return stringContent(e, OctetString);
}

void readNull(const Element& e)
{
    checkUniversal(e, Null, "NULL expected");
    if (e.constructed || !e.content.empty()) {
        fail("NULL malformed");
    }
}

std::u16string fromUtf8(ByteView s)
{
    std::u16string out;
    size_t i = 0;
    while (i < s.size()) {
        const uint8_t b = s[i];
        uint32_t cp = 0;
        size_t n = 0;
        // The lead byte fixes how many continuation bytes follow (n) and gives the high bits of
        // the code point.
        if (b < 0x80) {
            cp = b;
            n = 0;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1F;
            n = 1;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0F;
            n = 2;
        } else if ((b & 0xF8) == 0xF0) {
            cp = b & 0x07;
            n = 3;
        } else {
            fail("UTF-8 malformed");
        }
        // i < s.size(), so s.size() - i - 1 cannot wrap.
        if (s.size() - i - 1 < n) {
            fail("UTF-8 truncated");
        }
        for (size_t k = 1; k <= n; ++k) {
            const uint8_t c = s[i + k];
            if ((c & 0xC0) != 0x80) {
                fail("UTF-8 malformed");
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        static const uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms, values past U+10FFFF and surrogate code points. For example, C0
        // 80 decodes to 0, which is below the two-byte minimum 0x80.
        if (cp < minimum[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            fail("UTF-8 malformed");
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            // Splits into a surrogate pair. For example, U+1F600 minus 0x10000 is 0xF600, giving
            // D83D DE00.
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += n + 1;
    }
    return out;
}

std::string toUtf8(const std::u16string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        // A well-formed pair joins into one code point, and a lone surrogate becomes U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::u16string readString(const Element& e)
{
    // Any universal tag passes here; the switch decides which string types are read.
    if (e.tagClass != Universal) {
        fail("string expected");
    }
    const Bytes c = stringContent(e, e.tag);
    std::u16string out;
    switch (e.tag) {
    case Utf8String:
        return fromUtf8(c);
    case PrintableString:
    case Ia5String:
    case NumericString:
    case VisibleString:
        // These types are checked only for 7-bit bytes, not against their narrower character sets.
        for (uint8_t b : c) {
            if (b >= 0x80) {
                fail("character outside the string type");
            }
            out.push_back(b);
        }
        return out;
    case TeletexString:
        // Read as Latin-1, the common practice for T.61 strings in certificates.
        for (uint8_t b : c) {
            out.push_back(b);
        }
        return out;
    case BmpString:
        // BMPString is read as big-endian 16-bit units, and surrogate values are not checked.
        if (c.size() % 2) {
            fail("BMPString odd length");
        }
        for (size_t i = 0; i < c.size(); i += 2) {
            out.push_back(static_cast<char16_t>((c[i] << 8) | c[i + 1]));
        }
        return out;
    case UniversalString: {
        if (c.size() % 4) {
            fail("UniversalString length");
        }
        std::string utf8;
        for (size_t i = 0; i < c.size(); i += 4) {
            const uint32_t cp =
                (uint32_t{c[i]} << 24) | (uint32_t{c[i + 1]} << 16) | (uint32_t{c[i + 2]} << 8) | c[i + 3];
            // UTF-32 values past U+10FFFF or in the surrogate range are refused. Others are stored
            // as one unit or as a surrogate pair.
            if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
                fail("UniversalString character");
            }
            if (cp >= 0x10000) {
                const uint32_t v = cp - 0x10000;
                out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
                out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
            } else {
                out.push_back(static_cast<char16_t>(cp));
            }
        }
        return out;
    }
    // A universal tag that is not a string type fails here.
    default:
        fail("string expected");
    }
}

} // namespace fennix::der
