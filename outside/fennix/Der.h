#pragma once

// DER/BER codec of the object model. Reading never trusts a length: every length is checked against what
// remains of the enclosing element before use, with 64-bit arithmetic, and nesting is bounded. DER mode
// rejects every non-canonical form the codec can see (long forms of short lengths, indefinite lengths,
// constructed strings, non-minimal integers, booleans other than 00/FF); BER mode accepts indefinite
// lengths and constructed strings, as CMS allows.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace fennix {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

// Any malformed input: the object model reports it as FNX_E_FORMAT.
class FormatError : public std::runtime_error
{
public:
    explicit FormatError(const std::string& what)
        : std::runtime_error(what)
    {}
};

[[noreturn]] inline void fail(const char* what)
{
    throw FormatError(what);
}

namespace der {

enum class Mode
{
    Der,
    Ber
};

constexpr int kMaxDepth = 32;

// Largest encodings the decoders take. Each lies far above anything the national PKI issues, so only a broken
// or hostile input reaches it; such an input is refused whole with a FormatError naming the limit, never cut.
// The model then holds at most one copy of what it keeps, however large the input.
// - Certificates: those issued stay under 8 KB; 16 MiB leaves room for 200,000 small extensions.
constexpr size_t kMaxCertificateSize = size_t{16} << 20;
// - CRLs: the full list of a large national CA holds some hundred thousand entries (a few MB); 512 MiB holds
//   some 15 million.
constexpr size_t kMaxCrlSize = size_t{512} << 20;
// - OCSP requests and responses: a few KB each; 16 MiB.
constexpr size_t kMaxOcspSize = size_t{16} << 20;

// FormatError "<what> larger than <limit>" when in is longer than limit.
void requireSize(std::span<const uint8_t> in, size_t limit, const char* what);

// A part of an encoding kept by position, so that it stays valid when the owner is copied or moved.
struct Span
{
    size_t offset = 0;
    size_t length = 0;

    // The part of whole that element, which lies inside whole, occupies.
    static Span of(std::span<const uint8_t> whole, std::span<const uint8_t> part)
    {
        return Span{static_cast<size_t>(part.data() - whole.data()), part.size()};
    }

    std::span<const uint8_t> in(const std::vector<uint8_t>& whole) const
    {
        return std::span<const uint8_t>(whole).subspan(offset, length);
    }
};

enum TagClass : uint8_t
{
    Universal = 0x00,
    Application = 0x40,
    Context = 0x80,
    Private = 0xC0
};

enum UniversalTag : uint32_t
{
    Boolean = 1,
    Integer = 2,
    BitString = 3,
    OctetString = 4,
    Null = 5,
    ObjectId = 6,
    Utf8String = 12,
    Sequence = 16,
    Set = 17,
    NumericString = 18,
    PrintableString = 19,
    TeletexString = 20,
    Ia5String = 22,
    UtcTime = 23,
    GeneralizedTime = 24,
    VisibleString = 26,
    UniversalString = 28,
    BmpString = 30
};

// One element: its identifier, its whole encoding (header, content and, for an indefinite length, the
// end-of-contents octets) and its content.
struct Element
{
    uint8_t tagClass = 0;
    bool constructed = false;
    uint32_t tag = 0;
    bool indefinite = false;
    int depth = 0;
    Mode mode = Mode::Der;
    ByteView whole;
    ByteView content;

    bool is(uint8_t cls, uint32_t number) const { return tagClass == cls && tag == number; }

    bool isUniversal(uint32_t number) const { return is(Universal, number); }

    bool isContext(uint32_t number) const { return is(Context, number); }
};

// Reads the elements of one level, in order.
class Reader
{
public:
    Reader(ByteView data, Mode mode, int depth = 0);

    // A reader over the content of a constructed element.
    static Reader inside(const Element& element);

    bool atEnd() const { return pos_ >= data_.size(); }

    size_t remaining() const { return data_.size() - pos_; }

    // The next element; throws FormatError at the end or on any malformed encoding.
    Element next();
    // The next element, which must be universal `tag` (and constructed for SEQUENCE and SET).
    Element expect(uint32_t tag);
    // The next element when its identifier is (cls, number); otherwise nothing is consumed.
    bool peekIs(uint8_t cls, uint32_t number) const;
    bool nextIf(uint8_t cls, uint32_t number, Element& out);
    // Fails unless every element of this level was read.
    void finish() const;

private:
    ByteView data_;
    size_t pos_ = 0;
    Mode mode_;
    int depth_;
};

// The element's whole encoding, copied: for what a model keeps apart from the input.
Bytes copyWhole(const Element& e);

// Parses exactly one element spanning all of data (nothing may follow it).
Element parseSingle(ByteView data, Mode mode);
// Parses the first element of data; trailing bytes are left to the caller (returned element's size).
Element parseFirst(ByteView data, Mode mode);

// Primitive values. Each checks the element's identifier.
bool readBoolean(const Element& e);
// The two's-complement content of an INTEGER (at least one byte, minimal in DER).
ByteView readIntegerBytes(const Element& e);
// An INTEGER that must fit in int64_t.
int64_t readSmallInteger(const Element& e);
// Non-negative INTEGER as unsigned magnitude bytes without leading zeros ("0" is one zero byte).
Bytes readUnsignedInteger(const Element& e);
// An INTEGER's two's-complement content without its leading zero bytes (a lone zero byte stays).
Bytes magnitude(ByteView twos);
// The significant bits of an unsigned big-endian value; 0 for zero.
int bitLength(ByteView bigEndian);
std::string readOid(const Element& e);

// BIT STRING: the bytes and the number of unused bits in the last byte.
struct Bits
{
    Bytes bytes;
    int unusedBits = 0;
};

Bits readBitString(const Element& e);
// OCTET STRING, joined from its segments when constructed (BER).
Bytes readOctetString(const Element& e);
void readNull(const Element& e);
// A character string of any of the directory string types, as UTF-16.
std::u16string readString(const Element& e);

// UTCTime or GeneralizedTime, in whole seconds (fractions of GeneralizedTime are dropped).
struct Time
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};

Time readTime(const Element& e);

// Dotted text <-> content octets of an OBJECT IDENTIFIER.
Bytes encodeOidContent(const std::string& dotted);
std::string decodeOidContent(ByteView content);

// FormatError when t is no valid calendar time.
void checkTime(const Time& t);

// Encoding (DerEncode.cpp).
Bytes encodeLength(uint64_t length);
// The identifier and length octets of an element with contentLength bytes of content.
Bytes header(uint8_t cls, bool constructed, uint32_t tag, uint64_t contentLength);
Bytes encode(uint8_t cls, bool constructed, uint32_t tag, ByteView content);

// An encoding gathered from its parts and written out once. Small parts (headers, identifiers, signer infos)
// are owned; large ones (content, certificates) are viewed where they lie and must outlive the gather. Each
// level's header is computed from the length gathered below it, so no level copies what it wraps.
class Gather
{
public:
    Gather() = default;

    // Appends owned bytes, bytes viewed in place, or another gather's parts.
    Gather& add(Bytes bytes);
    Gather& view(ByteView bytes);
    Gather& add(Gather&& other);
    // Puts the header of one element around everything gathered so far.
    Gather& wrap(uint8_t cls, bool constructed, uint32_t tag);

    size_t size() const { return size_; }

    // Writes the size() bytes of the encoding to out.
    void writeTo(uint8_t* out) const;
    Bytes bytes() const;

private:
    struct Part
    {
        Bytes owned;
        ByteView viewed;
        bool isView = false;

        ByteView data() const { return isView ? viewed : ByteView(owned); }
    };

    std::vector<Part> parts_;
    size_t size_ = 0;
};

Bytes sequence(std::initializer_list<ByteView> parts);
// The parts one after another.
Bytes concat(const std::vector<Bytes>& parts);
Bytes join(std::initializer_list<ByteView> parts);
Bytes set(std::initializer_list<ByteView> parts);
Bytes explicitTag(uint32_t number, ByteView inner);
Bytes integer(int64_t value);
// A non-negative integer from its unsigned big-endian magnitude.
Bytes unsignedInteger(ByteView magnitude);
Bytes oid(const std::string& dotted);
Bytes octetString(ByteView data);
Bytes bitString(ByteView data, int unusedBits = 0);
Bytes boolean(bool value);
Bytes null();
Bytes utf8String(const std::u16string& text);
Bytes printableString(const std::string& text);
Bytes ia5String(const std::string& text);
Bytes utcTime(const Time& t);
Bytes generalizedTime(const Time& t);
// UTCTime for the years 1950-2049, GeneralizedTime otherwise (RFC 5280).
Bytes x509Time(const Time& t);

// UTF-16 <-> UTF-8 for texts of the model.
std::u16string fromUtf8(ByteView utf8);
std::string toUtf8(const std::u16string& text);

// A certificate as PEM ("-----BEGIN CERTIFICATE-----" and base64) or as DER: the DER bytes. Input without a
// PEM header is taken as DER as it stands and is not copied: the result views in. PEM is decoded into storage,
// which the result then views.
ByteView pemOrDer(ByteView in, Bytes& storage);

} // namespace der
} // namespace fennix
