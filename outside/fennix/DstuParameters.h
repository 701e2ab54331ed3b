#pragma once

// DSTU 4145 public-key parameters as certificates carry them, turned into the adapter's blocks.

#include "Der.h"

#include <array>
#include <string>

namespace fennix {

class DstuParameters
{
public:
    /*
     * DSTU4145Params ::= SEQUENCE { curve CHOICE { ecbinary ECBinary, namedCurve OBJECT IDENTIFIER },
     *                               dke OCTET STRING OPTIONAL }
     * ECBinary ::= SEQUENCE { version [0] EXPLICIT INTEGER DEFAULT 0, f BinaryField, a INTEGER,
     *                         b OCTET STRING, n INTEGER, bp OCTET STRING }
     * BinaryField ::= SEQUENCE { m INTEGER, basis CHOICE { trinomial INTEGER,
     *                                                      pentanomial SEQUENCE { k, j, l INTEGER } } OPTIONAL }
     * littleEndian: the algorithm is the little-endian form (b, bp, the key and the signature least
     * significant byte first); otherwise they are big-endian.
     */
    static DstuParameters decode(ByteView encoded, bool littleEndian);
    // The little-endian parameters of the adapter's blocks: a named curve when they are a standard one's (unless
    // explicitForm), the table carried when it is not the default one.
    static Bytes encodeBlocks(const uint8_t curve[100],
                              const uint8_t params[156],
                              const uint8_t sbox[64],
                              bool explicitForm = false);

    const Bytes& encoded() const { return encoded_; }

    const std::array<uint8_t, 100>& curve() const { return curve_; }

    const std::array<uint8_t, 156>& params() const { return params_; }

    // The substitution block in the adapter's packing (the default one when the key names none).
    const std::array<uint8_t, 64>& sbox() const { return sbox_; }

    // Whether the encoding carries a table of its own (a DKE) rather than falling back to the default one.
    bool ownSbox() const { return ownSbox_; }

    int fieldDegree() const { return m_; }

    bool littleEndian() const { return littleEndian_; }

    bool named() const { return !namedOid_.empty(); }

    const std::string& namedOid() const { return namedOid_; }

    int namedIndex() const { return namedIndex_; }

    // The 76-byte one-coordinate public key from the key's encoding (an OCTET STRING).
    std::array<uint8_t, 76> publicKey(ByteView keyBits) const;

private:
    Bytes encoded_;
    std::array<uint8_t, 100> curve_{};
    std::array<uint8_t, 156> params_{};
    std::array<uint8_t, 64> sbox_{};
    bool ownSbox_ = false;
    int m_ = 0;
    bool littleEndian_ = true;
    std::string namedOid_;
    int namedIndex_ = -1;
};

// The packed default substitution table of DSTU 4145-2002 in the adapter's packing.
const std::array<uint8_t, 64>& defaultSbox();
// A 64-byte DKE (rows 1 to 8, two entries a byte, the even entry in the high half) in the adapter's packing.
std::array<uint8_t, 64> sboxFromDke(ByteView dke);
// The DKE of a substitution block in the adapter's packing (the inverse of sboxFromDke).
Bytes dkeFromSbox(const uint8_t sbox[64]);

} // namespace fennix
