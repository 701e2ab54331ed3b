// The encoding half of the DER codec, the time and text encodings and the PEM reader.
#include "Der.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

namespace fennix::der {

namespace {

// value in base 128, most significant group first, every group but the last with its high bit set.
void putBase128(Bytes& out, uint64_t value)
{
    // Ten groups of seven bits cover all 64 bits. The groups are gathered least significant first
    // and then written back in reverse.
    uint8_t tmp[10];
    int n = 0;
    // A do-while, so zero still yields one group, the single byte 0x00.
    do {
        tmp[n++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (n > 0) {
        --n;
        // Example: 840 splits into groups 0x48 and 0x06 and is written as 0x86 0x48. Only the last
        // byte has its high bit clear.
        out.push_back(static_cast<uint8_t>(tmp[n] | (n > 0 ? 0x80 : 0)));
    }
}

} // namespace

// Parses dotted decimal text into arcs and returns only the content octets, without tag or length.
// Any malformed text goes to fail.
Bytes encodeOidContent(const std::string& dotted)
{
    std::vector<uint64_t> arcs;
    uint64_t v = 0;
    bool any = false;
    // Running one past the end lets the end of the text close the last arc, just as a dot does.
    for (size_t i = 0; i <= dotted.size(); ++i) {
        if (i == dotted.size() || dotted[i] == '.') {
            // An empty arc is rejected, whether it comes from a leading, trailing or doubled dot
            // or from empty text.
            if (!any) {
                fail("OBJECT IDENTIFIER text malformed");
            }
            arcs.push_back(v);
            v = 0;
            any = false;
            continue;
        }
        const char c = dotted[i];
        // The bound keeps v*10+9 from passing UINT64_MAX.
        if (c < '0' || c > '9' || v > (UINT64_MAX - 9) / 10) {
            fail("OBJECT IDENTIFIER text malformed");
        }
        v = v * 10 + static_cast<uint64_t>(c - '0');
        any = true;
    }
    // There must be at least two arcs. The first must be 0, 1 or 2, and under 0 or 1 the second is
    // at most 39. The last test keeps arcs[0]*40+arcs[1] from overflowing.
    if (arcs.size() < 2 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] > 39) || arcs[1] > UINT64_MAX - 80) {
        fail("OBJECT IDENTIFIER text malformed");
    }
    Bytes out;
    // The first two arcs share one subidentifier: "1.2.840" gives 42 (0x2A), then 840 as 0x86
    // 0x48.
    putBase128(out, arcs[0] * 40 + arcs[1]);
    for (size_t i = 2; i < arcs.size(); ++i) {
        putBase128(out, arcs[i]);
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
    // Long form is 0x80 or-ed with the count of length bytes, then the length big-endian without
    // leading zeros. For example, 300 gives 0x82 0x01 0x2C.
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

Bytes header(uint8_t cls, bool constructed, uint32_t tag, uint64_t contentLength)
{
    Bytes out;
    // cls is or-ed into the identifier byte as given, with 0x20 added for constructed.
    const uint8_t first = static_cast<uint8_t>(cls | (constructed ? 0x20 : 0));
    // Tag numbers 0 to 30 fit in the low five bits. Higher ones put 0x1F there and follow it with
    // the number in base 128.
    if (tag < 31) {
        out.push_back(static_cast<uint8_t>(first | tag));
    } else {
        out.push_back(static_cast<uint8_t>(first | 0x1F));
        putBase128(out, tag);
    }
    const Bytes len = encodeLength(contentLength);
    out.insert(out.end(), len.begin(), len.end());
    return out;
}

Bytes encode(uint8_t cls, bool constructed, uint32_t tag, ByteView content)
{
    Bytes out = header(cls, constructed, tag, content.size());
    out.reserve(out.size() + content.size());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Gather& Gather::add(Bytes bytes)
{
    // size_ is the running total of every part, so wrap and bytes need not walk the list.
    size_ += bytes.size();
    parts_.push_back(Part{std::move(bytes), {}, false});
    return *this;
}

// The bytes a view refers to must stay alive until writeTo or bytes has run.
Gather& Gather::view(ByteView bytes)
{
    size_ += bytes.size();
    parts_.push_back(Part{{}, bytes, true});
    return *this;
}

// Moves all parts of other to the end and leaves other empty with size zero, so its total is not
// counted twice.
Gather& Gather::add(Gather&& other)
{
    size_ += other.size_;
    parts_.insert(
        parts_.end(), std::make_move_iterator(other.parts_.begin()), std::make_move_iterator(other.parts_.end()));
    other.parts_.clear();
    other.size_ = 0;
    return *this;
}

// The header's length is the current total, so all content must be added before wrapping. Calling
// wrap again nests the whole in another layer.
Gather& Gather::wrap(uint8_t cls, bool constructed, uint32_t tag)
{
    Bytes head = header(cls, constructed, tag, size_);
    size_ += head.size();
    parts_.insert(parts_.begin(), Part{std::move(head), {}, false});
    return *this;
}

// out must have room for the running total. Parts are copied in order through their data(), and
// empty ones are skipped.
void Gather::writeTo(uint8_t* out) const
{
    for (const Part& p : parts_) {
        const ByteView d = p.data();
        if (!d.empty()) {
            std::memcpy(out, d.data(), d.size());
            out += d.size();
        }
    }
}

Bytes Gather::bytes() const
{
    Bytes out(size_);
    writeTo(out.data());
    return out;
}

namespace {

template <typename Parts> Bytes joined(const Parts& parts)
{
    Bytes all;
    for (const auto& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

} // namespace

Bytes join(std::initializer_list<ByteView> parts)
{
    return joined(parts);
}

Bytes concat(const std::vector<Bytes>& parts)
{
    return joined(parts);
}

Bytes sequence(std::initializer_list<ByteView> parts)
{
    return encode(Universal, true, Sequence, join(parts));
}

// DER orders the elements of a SET OF by their encodings (X.690 11.6).
Bytes set(std::initializer_list<ByteView> parts)
{
    // Each element is copied so the sort can reorder them. Vector comparison is lexicographic, so
    // an encoding sorts before a longer one it prefixes. Duplicates are kept.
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

// Builds minimal two's complement: the value is laid out big-endian in eight bytes, then leading
// bytes are dropped while they only repeat the sign of the next byte.
Bytes integer(int64_t value)
{
    uint8_t tmp[8];
    for (int i = 0; i < 8; ++i) {
        tmp[7 - i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
    }
    int start = 0;
    // Example: 128 stops at 00 80, since 80 alone would read as negative. -1 shrinks to FF, and
    // -129 to FF 7F.
    while (start < 7
           && ((tmp[start] == 0 && (tmp[start + 1] & 0x80) == 0)
               || (tmp[start] == 0xFF && (tmp[start + 1] & 0x80) != 0))) {
        ++start;
    }
    return encode(Universal, false, Integer, ByteView(tmp + start, 8 - start));
}

// magnitude is a big-endian non-negative value. Leading zeros are stripped, but at least one byte
// remains.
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
        // A zero is prepended when the top bit is set, so 00 00 80 becomes 00 80 and still reads
        // as positive.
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
    // The first content byte is the unused-bit count, written as given.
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
    // The text bytes are written as given, and their characters are not checked against the string
    // type.
    return encode(
        Universal, false, PrintableString, ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

Bytes ia5String(const std::string& text)
{
    return encode(Universal, false, Ia5String, ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// A PEM certificate is accepted as well as DER: the files users hand over come in both forms.
void requireSize(ByteView in, size_t limit, const char* what)
{
    // A size equal to limit passes. The message shows limit in whole MiB, rounded down.
    if (in.size() > limit) {
        throw FormatError(std::string(what) + " larger than " + std::to_string(limit >> 20) + " MiB");
    }
}

// Input without the BEGIN line is returned unchanged as DER. Otherwise the Base64 between the
// first BEGIN and the next END line is decoded into storage, and the returned view refers to
// storage, which must outlive it.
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
        // Six bits go in per character, and a byte comes out each time eight are held. Leftover
        // bits at the end are dropped.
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
