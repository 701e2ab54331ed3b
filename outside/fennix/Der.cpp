#include "Der.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace fennix::der {

namespace {

struct Header
{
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
            if (++octets > 4) {
                fail("tag too large");
            }
            number = (number << 7) | (b & 0x7F);
            if ((b & 0x80) == 0) {
                break;
            }
        }
        if (number < 31) {
            fail("tag not minimal");
        }
        h.tag = number;
    }
    if (pos >= data.size()) {
        fail("length missing");
    }
    const uint8_t lb = data[pos++];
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
        const size_t count = lb & 0x7F;
        if (count > 8) {
            fail("length too large");
        }
        if (data.size() - pos < count) {
            fail("length truncated");
        }
        uint64_t length = 0;
        for (size_t i = 0; i < count; ++i) {
            length = (length << 8) | data[pos++];
        }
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
        if (h.length > rest.size()) {
            fail("length exceeds the data");
        }
        e.content = rest.first(static_cast<size_t>(h.length));
        e.whole = data.first(h.headerSize + static_cast<size_t>(h.length));
        return e;
    }
    size_t pos = 0;
    for (;;) {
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
Bytes stringContent(const Element& e, uint32_t tag)
{
    if (!e.constructed) {
        return Bytes(e.content.begin(), e.content.end());
    }
    if (e.mode == Mode::Der) {
        fail("constructed string in DER");
    }
    Bytes out;
    Reader r = Reader::inside(e);
    while (!r.atEnd()) {
        const Element part = r.next();
        if (!part.isUniversal(tag)) {
            fail("string segment of another type");
        }
        const Bytes piece = stringContent(part, tag);
        out.insert(out.end(), piece.begin(), piece.end());
    }
    return out;
}

int digits(ByteView s, size_t at, size_t count)
{
    int v = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t c = s[at + i];
        if (c < '0' || c > '9') {
            fail("time digit expected");
        }
        v = v * 10 + (c - '0');
    }
    return v;
}

bool isLeap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

void checkTime(const Time& t)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.hour > 23 || t.minute > 59 || t.second > 59) {
        fail("time out of range");
    }
    const int limit = days[t.month - 1] + ((t.month == 2 && isLeap(t.year)) ? 1 : 0);
    if (t.day > limit) {
        fail("day out of range");
    }
}

} // namespace

Reader::Reader(ByteView data, Mode mode, int depth)
    : data_(data)
    , mode_(mode)
    , depth_(depth)
{
    if (depth_ > kMaxDepth) {
        fail("nesting too deep");
    }
}

Reader Reader::inside(const Element& element)
{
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
    if (b[0] & 0x80) {
        fail("negative INTEGER");
    }
    return magnitude(b);
}

Bytes magnitude(ByteView twos)
{
    size_t start = 0;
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
        if (startOfArc && b == 0x80) {
            fail("OBJECT IDENTIFIER arc not minimal");
        }
        if (value > (UINT64_MAX >> 7)) {
            fail("OBJECT IDENTIFIER arc too large");
        }
        value = (value << 7) | (b & 0x7F);
        startOfArc = false;
        if (b & 0x80) {
            if (i + 1 == c.size()) {
                fail("OBJECT IDENTIFIER truncated");
            }
            continue;
        }
        char buf[48];
        if (first) {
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
    if (out.unusedBits > 7 || (e.content.size() == 1 && out.unusedBits != 0)) {
        fail("BIT STRING unused bits");
    }
    out.bytes.assign(e.content.begin() + 1, e.content.end());
    if (e.mode == Mode::Der && out.unusedBits != 0) {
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
        if (cp < minimum[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            fail("UTF-8 malformed");
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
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
    default:
        fail("string expected");
    }
}

// UTCTime YYMMDDHHMMSSZ and GeneralizedTime YYYYMMDDHHMMSS[.fff]Z (RFC 5280 4.1.2.5). DER requires the Z
// and the seconds; BER also takes the forms without seconds and with an offset.
Time readTime(const Element& e)
{
    if (e.constructed || e.tagClass != Universal || (e.tag != UtcTime && e.tag != GeneralizedTime)) {
        fail("time expected");
    }
    const ByteView s = e.content;
    Time t;
    size_t pos = 0;
    if (e.tag == UtcTime) {
        if (s.size() < 11) {
            fail("UTCTime too short");
        }
        const int yy = digits(s, 0, 2);
        t.year = yy < 50 ? 2000 + yy : 1900 + yy;
        pos = 2;
    } else {
        if (s.size() < 13) {
            fail("GeneralizedTime too short");
        }
        t.year = digits(s, 0, 4);
        pos = 4;
    }
    t.month = digits(s, pos, 2);
    t.day = digits(s, pos + 2, 2);
    t.hour = digits(s, pos + 4, 2);
    t.minute = digits(s, pos + 6, 2);
    pos += 8;
    if (s.size() - pos >= 2 && s[pos] >= '0' && s[pos] <= '9') {
        t.second = digits(s, pos, 2);
        pos += 2;
    } else if (e.mode == Mode::Der) {
        fail("time without seconds");
    }
    if (e.tag == GeneralizedTime && pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
        if (e.mode == Mode::Der && s[pos] == ',') {
            fail("time fraction separator");
        }
        ++pos;
        size_t n = 0;
        int ms = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            if (n < 3) {
                ms = ms * 10 + (s[pos] - '0');
            }
            ++n;
            ++pos;
        }
        if (n == 0) {
            fail("time fraction empty");
        }
        for (size_t k = n; k < 3; ++k) {
            ms *= 10;
        }
        t.millisecond = ms;
    }
    int offsetMinutes = 0;
    if (pos < s.size() && s[pos] == 'Z') {
        ++pos;
    } else if (e.mode == Mode::Ber && pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        if (s.size() - pos < 5) {
            fail("time offset truncated");
        }
        const int sign = s[pos] == '+' ? 1 : -1;
        const int oh = digits(s, pos + 1, 2);
        const int om = digits(s, pos + 3, 2);
        if (oh > 14 || om > 59) {
            fail("time offset out of range");
        }
        offsetMinutes = sign * (oh * 60 + om);
        pos += 5;
    } else {
        fail("time zone missing");
    }
    if (pos != s.size()) {
        fail("time has trailing characters");
    }
    checkTime(t);
    if (offsetMinutes != 0) {
        // Normalise to UTC by walking the minutes; days roll over through the calendar.
        static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        int total = t.hour * 60 + t.minute - offsetMinutes;
        int dayShift = 0;
        while (total < 0) {
            total += 1440;
            --dayShift;
        }
        while (total >= 1440) {
            total -= 1440;
            ++dayShift;
        }
        t.hour = total / 60;
        t.minute = total % 60;
        t.day += dayShift;
        auto monthDays = [&](int y, int m) { return days[m - 1] + ((m == 2 && isLeap(y)) ? 1 : 0); };
        if (t.day < 1) {
            if (--t.month < 1) {
                t.month = 12;
                --t.year;
            }
            t.day = monthDays(t.year, t.month);
        } else if (t.day > monthDays(t.year, t.month)) {
            t.day = 1;
            if (++t.month > 12) {
                t.month = 1;
                ++t.year;
            }
        }
    }
    return t;
}

Bytes encodeOidContent(const std::string& dotted)
{
    std::vector<uint64_t> arcs;
    uint64_t v = 0;
    bool any = false;
    for (size_t i = 0; i <= dotted.size(); ++i) {
        if (i == dotted.size() || dotted[i] == '.') {
            if (!any) {
                fail("OBJECT IDENTIFIER text malformed");
            }
            arcs.push_back(v);
            v = 0;
            any = false;
            continue;
        }
        const char c = dotted[i];
        if (c < '0' || c > '9' || v > (UINT64_MAX - 9) / 10) {
            fail("OBJECT IDENTIFIER text malformed");
        }
        v = v * 10 + static_cast<uint64_t>(c - '0');
        any = true;
    }
    if (arcs.size() < 2 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] > 39) || arcs[1] > UINT64_MAX - 80) {
        fail("OBJECT IDENTIFIER text malformed");
    }
    Bytes out;
    auto put = [&out](uint64_t value) {
        uint8_t tmp[10];
        int n = 0;
        do {
            tmp[n++] = static_cast<uint8_t>(value & 0x7F);
            value >>= 7;
        } while (value != 0);
        while (n > 0) {
            --n;
            out.push_back(static_cast<uint8_t>(tmp[n] | (n > 0 ? 0x80 : 0)));
        }
    };
    put(arcs[0] * 40 + arcs[1]);
    for (size_t i = 2; i < arcs.size(); ++i) {
        put(arcs[i]);
    }
    return out;
}

Bytes encodeLength(uint64_t length)
{
    Bytes out;
    if (length < 0x80) {
        out.push_back(static_cast<uint8_t>(length));
        return out;
    }
    uint8_t tmp[8];
    int n = 0;
    while (length != 0) {
        tmp[n++] = static_cast<uint8_t>(length & 0xFF);
        length >>= 8;
    }
    out.push_back(static_cast<uint8_t>(0x80 | n));
    while (n > 0) {
        out.push_back(tmp[--n]);
    }
    return out;
}

Bytes encode(uint8_t cls, bool constructed, uint32_t tag, ByteView content)
{
    Bytes out;
    const uint8_t first = static_cast<uint8_t>(cls | (constructed ? 0x20 : 0));
    if (tag < 31) {
        out.push_back(static_cast<uint8_t>(first | tag));
    } else {
        out.push_back(static_cast<uint8_t>(first | 0x1F));
        uint8_t tmp[5];
        int n = 0;
        do {
            tmp[n++] = static_cast<uint8_t>(tag & 0x7F);
            tag >>= 7;
        } while (tag != 0);
        while (n > 0) {
            --n;
            out.push_back(static_cast<uint8_t>(tmp[n] | (n > 0 ? 0x80 : 0)));
        }
    }
    const Bytes len = encodeLength(content.size());
    out.insert(out.end(), len.begin(), len.end());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

namespace {

Bytes join(std::initializer_list<ByteView> parts)
{
    Bytes all;
    for (const ByteView& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

} // namespace

Bytes concat(const std::vector<Bytes>& parts)
{
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

Bytes sequence(std::initializer_list<ByteView> parts)
{
    return encode(Universal, true, Sequence, join(parts));
}

// DER orders the elements of a SET OF by their encodings (X.690 11.6).
Bytes set(std::initializer_list<ByteView> parts)
{
    std::vector<Bytes> items;
    for (const ByteView& p : parts) {
        items.emplace_back(p.begin(), p.end());
    }
    std::sort(items.begin(), items.end());
    Bytes all;
    for (const Bytes& i : items) {
        all.insert(all.end(), i.begin(), i.end());
    }
    return encode(Universal, true, Set, all);
}

Bytes explicitTag(uint32_t number, ByteView inner)
{
    return encode(Context, true, number, inner);
}

Bytes integer(int64_t value)
{
    uint8_t tmp[8];
    for (int i = 0; i < 8; ++i) {
        tmp[7 - i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
    }
    int start = 0;
    while (start < 7
           && ((tmp[start] == 0 && (tmp[start + 1] & 0x80) == 0)
               || (tmp[start] == 0xFF && (tmp[start + 1] & 0x80) != 0))) {
        ++start;
    }
    return encode(Universal, false, Integer, ByteView(tmp + start, 8 - start));
}

Bytes unsignedInteger(ByteView magnitude)
{
    size_t start = 0;
    while (start + 1 < magnitude.size() && magnitude[start] == 0) {
        ++start;
    }
    Bytes content;
    if (magnitude.empty()) {
        content.push_back(0);
    } else {
        if (magnitude[start] & 0x80) {
            content.push_back(0);
        }
        content.insert(content.end(), magnitude.begin() + static_cast<std::ptrdiff_t>(start), magnitude.end());
    }
    return encode(Universal, false, Integer, content);
}

Bytes oid(const std::string& dotted)
{
    return encode(Universal, false, ObjectId, encodeOidContent(dotted));
}

Bytes octetString(ByteView data)
{
    return encode(Universal, false, OctetString, data);
}

Bytes bitString(ByteView data, int unusedBits)
{
    Bytes content;
    content.push_back(static_cast<uint8_t>(unusedBits));
    content.insert(content.end(), data.begin(), data.end());
    return encode(Universal, false, BitString, content);
}

Bytes boolean(bool value)
{
    const uint8_t v = value ? 0xFF : 0x00;
    return encode(Universal, false, Boolean, ByteView(&v, 1));
}

Bytes null()
{
    return encode(Universal, false, Null, {});
}

Bytes utf8String(const std::u16string& text)
{
    const std::string u = toUtf8(text);
    return encode(Universal, false, Utf8String, ByteView(reinterpret_cast<const uint8_t*>(u.data()), u.size()));
}

Bytes printableString(const std::string& text)
{
    return encode(
        Universal, false, PrintableString, ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

Bytes ia5String(const std::string& text)
{
    return encode(Universal, false, Ia5String, ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

namespace {

Bytes timeText(bool fourDigitYear, const Time& t, uint32_t tag)
{
    checkTime(t);
    char buf[32];
    const int n =
        fourDigitYear
            ? std::snprintf(
                buf, sizeof buf, "%04d%02d%02d%02d%02d%02dZ", t.year, t.month, t.day, t.hour, t.minute, t.second)
            : std::snprintf(
                buf, sizeof buf, "%02d%02d%02d%02d%02d%02dZ", t.year % 100, t.month, t.day, t.hour, t.minute, t.second);
    return encode(Universal, false, tag, ByteView(reinterpret_cast<const uint8_t*>(buf), static_cast<size_t>(n)));
}

} // namespace

Bytes utcTime(const Time& t)
{
    if (t.year < 1950 || t.year > 2049) {
        fail("year outside UTCTime");
    }
    return timeText(false, t, UtcTime);
}

Bytes generalizedTime(const Time& t)
{
    if (t.year < 0 || t.year > 9999) {
        fail("year outside GeneralizedTime");
    }
    return timeText(true, t, GeneralizedTime);
}

Bytes x509Time(const Time& t)
{
    return (t.year >= 1950 && t.year <= 2049) ? utcTime(t) : generalizedTime(t);
}

// A PEM certificate is accepted as well as DER: the files users hand over come in both forms.
void requireSize(ByteView in, size_t limit, const char* what)
{
    if (in.size() > limit) {
        throw FormatError(std::string(what) + " larger than " + std::to_string(limit >> 20) + " MiB");
    }
}

ByteView pemOrDer(ByteView in, Bytes& storage)
{
    const std::string_view text(reinterpret_cast<const char*>(in.data()), in.size());
    const std::string_view begin = "-----BEGIN CERTIFICATE-----";
    const std::string_view end = "-----END CERTIFICATE-----";
    const size_t b = text.find(begin);
    if (b == std::string_view::npos) {
        return in;
    }
    const size_t e = text.find(end, b);
    if (e == std::string_view::npos) {
        throw FormatError("PEM end line missing");
    }
    storage.clear();
    Bytes& out = storage;
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = b + begin.size(); i < e; ++i) {
        const char ch = text[i];
        int v = -1;
        if (ch >= 'A' && ch <= 'Z') {
            v = ch - 'A';
        } else if (ch >= 'a' && ch <= 'z') {
            v = ch - 'a' + 26;
        } else if (ch >= '0' && ch <= '9') {
            v = ch - '0' + 52;
        } else if (ch == '+') {
            v = 62;
        } else if (ch == '/') {
            v = 63;
        } else if (ch == '=' || ch == '\r' || ch == '\n' || ch == ' ' || ch == '\t') {
            continue;
        } else {
            throw FormatError("PEM character");
        }
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<uint8_t>(acc >> bits));
        }
    }
    return storage;
}

} // namespace fennix::der
