/*
 * Converts DSTU 4145 parameters between DER and the fixed curve and parameter blocks that the
 * standard curve table also holds. decode reads either a named curve OID, whose blocks come from
 * the table, or an explicit binary curve. For an explicit curve it writes the fields into the
 * blocks as little-endian 32-bit words and 76-byte elements, then looks for a standard curve with
 * equal blocks. encodeBlocks goes the other way and writes the OID when the blocks match. An
 * optional DKE travels alongside and converts to and from the 64-byte substitution box.
 * littleEndian sets the byte order of the octet strings read.
 */
#include "DstuParameters.h"

#include "DstuCurves.h"
#include "ModelReading.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace fennix {

namespace {

using der::Element;
using der::Reader;

// Stores v least significant byte first, the word layout of both blocks.
void putWord(uint8_t* at, uint32_t v)
{
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
    at[2] = static_cast<uint8_t>(v >> 16);
    at[3] = static_cast<uint8_t>(v >> 24);
}

// Reads a small INTEGER and fails unless it lies in lo..hi inclusive.
uint32_t smallValue(const Element& e, int64_t lo, int64_t hi)
{
    const int64_t v = der::readSmallInteger(e);
    if (v < lo || v > hi) {
        fail("parameter out of range");
    }
    return static_cast<uint32_t>(v);
}

// A field element or number, least significant byte first, into 19 little-endian words.
void putElement(uint8_t* at, const Bytes& littleEndianBytes)
{
    // The trailing zero bytes are the high-order ones, so they are trimmed before the 76-byte
    // limit applies. Bytes after the copied ones are left untouched.
    size_t size = littleEndianBytes.size();
    while (size > 0 && littleEndianBytes[size - 1] == 0) {
        --size;
    }
    if (size > 76) {
        fail("field element too long");
    }
    std::memcpy(at, littleEndianBytes.data(), size);
}

} // namespace

const std::array<uint8_t, 64>& defaultSbox()
{
    // Used when the parameters carry no DKE. encodeBlocks omits the DKE when the box equals it.
    static const std::array<uint8_t, 64> box = {
        0x8a, 0x09, 0xcd, 0x46, 0x9e, 0x6b, 0x74, 0xb5, 0x2f, 0x31, 0x13, 0xfc, 0x57, 0xe0, 0xa8, 0xd2,
        0x3f, 0x86, 0xd5, 0x98, 0x6e, 0xbb, 0xfa, 0x04, 0x2c, 0x50, 0xc3, 0xa7, 0x42, 0xe9, 0x11, 0x7d,
        0x2f, 0x88, 0x9e, 0x79, 0x57, 0xf2, 0x00, 0xbd, 0xcc, 0x16, 0xd1, 0xe5, 0xab, 0x34, 0x63, 0x4a,
        0x13, 0x28, 0x3b, 0xe5, 0x66, 0xd4, 0xbe, 0x8a, 0xf2, 0xac, 0xc1, 0x57, 0x79, 0x9f, 0x0d, 0x40};
    return box;
}

std::array<uint8_t, 64> sboxFromDke(ByteView dke)
{
    if (dke.size() != 64) {
        fail("substitution table length");
    }
    // Each DKE byte gives two 4-bit entries, high nibble first, making eight rows of sixteen. For
    // example, 0xAB puts 0xA in rows[0][0] and 0xB in rows[0][1].
    uint8_t rows[8][16];
    for (int r = 0; r < 8; ++r) {
        for (int i = 0; i < 8; ++i) {
            const uint8_t b = dke[static_cast<size_t>(r * 8 + i)];
            rows[r][2 * i] = b >> 4;
            rows[r][2 * i + 1] = b & 0x0F;
        }
    }
    std::array<uint8_t, 64> out{};
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 16; ++i) {
            // Box byte j*16+i joins row 2j as its low nibble and row 2j+1 as its high nibble.
            out[static_cast<size_t>(j * 16 + i)] = static_cast<uint8_t>(rows[2 * j][i] | (rows[2 * j + 1][i] << 4));
        }
    }
    return out;
}

DstuParameters DstuParameters::decode(ByteView encoded, bool littleEndian)
{
    DstuParameters p;
    p.littleEndian_ = littleEndian;
    const Element top = der::parseSingle(encoded, der::Mode::Der);
    if (!top.isUniversal(der::Sequence) || !top.constructed) {
        fail("DSTU 4145 parameters expected");
    }
    p.encoded_.assign(top.whole.begin(), top.whole.end());
    Reader r = Reader::inside(top);
    const Element curve = r.next();
    p.sbox_ = defaultSbox();
    // An OCTET STRING after the curve is the DKE. finish then rejects anything further.
    if (!r.atEnd()) {
        p.sbox_ = sboxFromDke(der::readOctetString(r.next()));
        p.ownSbox_ = true;
    }
    r.finish();

    if (curve.isUniversal(der::ObjectId)) {
        p.namedOid_ = der::readOid(curve);
        const DstuCurve* known = findDstuCurve(p.namedOid_);
        if (!known) {
            fail("unknown DSTU 4145 curve");
        }
        // Named curves take their blocks straight from the table and skip the explicit checks
        // below.
        std::memcpy(p.curve_.data(), known->curve, 100);
        std::memcpy(p.params_.data(), known->params, 156);
        p.m_ = known->m;
        p.namedIndex_ = known->index;
        return p;
    }
    if (!curve.isUniversal(der::Sequence)) {
        fail("DSTU 4145 curve expected");
    }
    Reader ec = Reader::inside(curve);
    skipDefaultVersion(ec, "unknown ECBinary version");
    const Element field = ec.expect(der::Sequence);
    Reader f = Reader::inside(field);
    const uint32_t m = smallValue(f.next(), 2, 600);
    uint32_t k = 0, j = 0, l = 0;
    // With no basis element, k, j and l stay 0. An INTEGER gives a trinomial exponent, and a
    // SEQUENCE gives pentanomial exponents with k > j > l, all below m.
    if (!f.atEnd()) {
        const Element basis = f.next();
        if (basis.isUniversal(der::Integer)) {
            k = smallValue(basis, 1, m - 1);
        } else if (basis.isUniversal(der::Sequence)) {
            Reader pent = Reader::inside(basis);
            k = smallValue(pent.next(), 1, m - 1);
            j = smallValue(pent.next(), 1, m - 1);
            l = smallValue(pent.next(), 1, m - 1);
            pent.finish();
            if (!(k > j && j > l)) {
                fail("pentanomial exponents out of order");
            }
        } else {
            fail("field basis expected");
        }
    }
    f.finish();
    const uint32_t a = smallValue(ec.next(), 0, 1);
    Bytes b = der::readOctetString(ec.next());
    const Bytes n = der::readUnsignedInteger(ec.next());
    Bytes bp = der::readOctetString(ec.next());
    ec.finish();
    // Big-endian input is reversed so that b and the base point are least significant byte first,
    // like the blocks.
    if (!littleEndian) {
        std::reverse(b.begin(), b.end());
        std::reverse(bp.begin(), bp.end());
    }
    Bytes nLittle(n.rbegin(), n.rend());
    const int nBits = der::bitLength(n);
    if (nBits < 2 || static_cast<uint32_t>(nBits) > m + 1) {
        fail("order out of range");
    }

    putWord(&p.curve_[0], a);
    putElement(&p.curve_[4], b);
    putWord(&p.curve_[80], m);
    putWord(&p.curve_[84], k);
    putWord(&p.curve_[88], j);
    putWord(&p.curve_[92], l);
    // The cofactor is the number of points over the order: #E is close to 2^m, so 2^m / n rounds to it.
    double leading = 0;
    // leading holds n's top eight bytes and shiftedBits the bits below them, so the quotient is
    // 2^m / n. For m = 163 and a 21-byte n near 2^162, shiftedBits is 104 and leading is near
    // 2^58, giving 2.
    for (size_t i = 0; i < n.size() && i < 8; ++i) {
        leading = leading * 256 + n[i];
    }
    const int shiftedBits = static_cast<int>(n.size() > 8 ? (n.size() - 8) * 8 : 0);
    const double cofactor = std::ldexp(1.0, static_cast<int>(m) - shiftedBits) / leading;
    // When k is 0, zero is written in place of the cofactor.
    putWord(&p.curve_[96], (k == 0) ? 0u : static_cast<uint32_t>(std::lround(cofactor)));
    putElement(&p.params_[0], bp);
    putElement(&p.params_[76], nLittle);
    putWord(&p.params_[152], static_cast<uint32_t>(nBits));
    p.m_ = static_cast<int>(m);
    // An explicit curve equal to a standard one still gets that curve's index.
    if (const DstuCurve* known = findDstuCurveByBlocks(p.curve_.data(), p.params_.data())) {
        p.namedIndex_ = known->index;
    }
    return p;
}

// The key is an OCTET STRING holding the one-coordinate point.
std::array<uint8_t, 76> DstuParameters::publicKey(ByteView keyBits) const
{
    const Element key = der::parseSingle(keyBits, der::Mode::Der);
    Bytes point = der::readOctetString(key);
    if (!littleEndian_) {
        std::reverse(point.begin(), point.end());
    }
    // At most one byte more than the field needs, for example 22 bytes for m = 163.
    if (point.size() > static_cast<size_t>((m_ + 7) / 8) + 1) {
        fail("public key longer than the field");
    }
    std::array<uint8_t, 76> out{};
    putElement(out.data(), point);
    return out;
}

// The inverse of sboxFromDke: each box byte splits back into two rows, which are packed two
// nibbles per byte, high nibble first.
Bytes dkeFromSbox(const uint8_t sbox[64])
{
    uint8_t rows[8][16];
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 16; ++i) {
            const uint8_t v = sbox[j * 16 + i];
            rows[2 * j][i] = v & 0x0F;
            rows[2 * j + 1][i] = static_cast<uint8_t>(v >> 4);
        }
    }
    Bytes dke(64);
    for (int r = 0; r < 8; ++r) {
        for (int i = 0; i < 8; ++i) {
            dke[static_cast<size_t>(r * 8 + i)] = static_cast<uint8_t>((rows[r][2 * i] << 4) | rows[r][2 * i + 1]);
        }
    }
    return dke;
}

Bytes DstuParameters::encodeBlocks(const uint8_t curve[100],
                                   const uint8_t params[156],
                                   const uint8_t sbox[64],
                                   bool explicitForm)
{
    auto word = [](const uint8_t* at) {
        return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16)
               | (static_cast<uint32_t>(at[3]) << 24);
    };
    // The offsets mirror decode: a at 0, b at 4, m, k, j and l at 80 to 92. In params, the base
    // point is at 0, the order at 76 and its bit count at 152.
    const uint32_t m = word(curve + 80);
    const uint32_t k = word(curve + 84), j = word(curve + 88), l = word(curve + 92);
    const uint32_t a = word(curve);
    const uint32_t orderBits = word(params + 152);
    if (m < 2 || m > 600 || a > 1 || orderBits < 2 || orderBits > m + 1) {
        fail("DSTU 4145 blocks out of range");
    }
    Bytes curvePart;
    // explicitForm forces the explicit encoding even for a standard curve.
    const DstuCurve* known = explicitForm ? nullptr : findDstuCurveByBlocks(curve, params);
    if (known != nullptr) {
        curvePart = der::oid(known->oid);
    } else {
        Bytes field = der::integer(m);
        // k alone means a trinomial, all three exponents mean a pentanomial, and a k of 0 writes
        // no basis.
        if (k != 0 && j == 0 && l == 0) {
            const Bytes t = der::integer(k);
            field.insert(field.end(), t.begin(), t.end());
        } else if (k != 0) {
            const Bytes pent = der::sequence({der::integer(k), der::integer(j), der::integer(l)});
            field.insert(field.end(), pent.begin(), pent.end());
        }
        // b and the base point are written as stored in the block, least significant byte first,
        // cut to the field size (21 bytes for m = 163). n is reversed to big-endian for the
        // INTEGER.
        const size_t fieldBytes = (m + 7) / 8;
        const Bytes b(curve + 4, curve + 4 + fieldBytes);
        const Bytes bp(params, params + fieldBytes);
        Bytes n(params + 76, params + 76 + (orderBits + 7) / 8);
        std::reverse(n.begin(), n.end());
        // No version is written, matching the default that decode skips.
        curvePart = der::sequence({der::encode(der::Universal, true, der::Sequence, field),
                                   der::integer(a),
                                   der::octetString(b),
                                   der::unsignedInteger(n),
                                   der::octetString(bp)});
    }
    // The default box is left out, and decode restores it when no DKE is present.
    if (std::equal(sbox, sbox + 64, defaultSbox().begin())) {
        return der::sequence({curvePart});
    }
    return der::sequence({curvePart, der::octetString(dkeFromSbox(sbox))});
}

} // namespace fennix
