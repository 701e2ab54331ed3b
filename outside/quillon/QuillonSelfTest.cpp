/*
 * Known-answer self-tests for the GOST 28147 cipher, the GOST 34311 hash, the pseudo-random
 * generator, DSTU 4145 signatures and the two key-agreement entry points. Each returns 1 on a full
 * match and 0 on the first mismatch or failed call. Test vectors are hex strings: hexBytes turns
 * them into bytes in written order, and number turns big-endian numbers into the little-endian
 * layout the dstu4145 code takes. Points are given as affine x and y and compressed by the curve
 * itself, which first checks that they lie on it. The two agreement tests share their curve,
 * blocks and keys through agreementZZ.
 */
#include "outside/dstu4145/Dstu4145.h"
#include "outside/gost/Gost28147.h"
#include "outside/gost/Gost34311.h"
#include "outside/quillon/Quillon.h"

#include <cstring>
#include <string_view>
#include <vector>

// Known answers from the standards' worked examples and independent implementations; each self-test runs
// its algorithm through the same code the entry points use.

namespace quillon {

namespace {

using dstu4145::Basis;
using dstu4145::Curve;
using dstu4145::Status;

// Reads pairs of hex digits in either case, with no validation. An odd trailing digit is dropped,
// because the loop needs two characters. For "0A" the nibbles are 0 and 10 ('A' | 0x20 gives 'a'),
// which gives the byte 0x0a.
std::vector<uint8_t> hexBytes(std::string_view hex)
{
    std::vector<uint8_t> out;
    auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
    }
    return out;
}

// A big-endian hex number as the 76-byte little-endian field.
dstu4145::Bytes number(std::string_view hex)
{
    // An odd-length number gets a leading zero so that digits pair from the right: "123" becomes
    // "0123", bytes 01 23, stored as out[0] = 0x23 and out[1] = 0x01. Bytes beyond the field's
    // size are dropped from the most significant end.
    std::string padded(hex.size() % 2 ? "0" : "");
    padded += hex;
    const auto be = hexBytes(padded);
    dstu4145::Bytes out{};
    for (std::size_t i = 0; i < be.size() && i < out.size(); ++i) {
        out[i] = be[be.size() - 1 - i];
    }
    return out;
}

// Spans of different lengths never compare equal, so a short result cannot match a longer expected
// value.
bool equal(std::span<const uint8_t> a, std::span<const uint8_t> b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

// out is cleared first, so on failure it holds zeros and not a partial encoding. A point that is
// not on the curve fails before compression.
bool compressed(const Curve& curve, std::string_view x, std::string_view y, dstu4145::Bytes& out)
{
    dstu4145::Point p;
    p.infinity = false;
    p.x = number(x);
    p.y = number(y);
    out = {};
    return curve.isOnCurve(p) && curve.compress(p, out) == Status::Ok;
}

} // namespace

// The ECB check covers two blocks of the 16-byte plaintext. After decrypting back, the same buffer
// is the CFB input, so the CFB answer is for the original plaintext. The MAC runs over 13 bytes,
// which is not a whole number of blocks, and is compared in native byte order, as the MAC
// parameter is returned.
int32_t GOST28147SelfTest()
{
    const auto key = hexBytes("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const auto plain = hexBytes("0001020304050607f1f2f3f4f5f6f7f8");
    const auto iv = hexBytes("f1f2f3f4f5f6f7f8");
    gost::Gost28147 cipher;
    cipher.setKey(key.data());
    auto data = plain;
    cipher.encryptEcb(data.data(), 2);
    if (data != hexBytes("e393a17df2b6de6f2086d8230c277432")) {
        return 0;
    }
    cipher.decryptEcb(data.data(), 2);
    if (data != plain) {
        return 0;
    }
    gost::Gost28147Stream stream;
    gost::Gost28147::cfbStart(stream, iv.data());
    cipher.cfbEncrypt(stream, data.data(), data.size());
    if (data != hexBytes("2087da2008227235a919d76142e8ce65")) {
        return 0;
    }
    const auto macData = hexBytes("000102030405060708090a0b0c");
    const uint32_t mac = cipher.mac(macData.data(), macData.size());
    uint8_t macBytes[4];
    std::memcpy(macBytes, &mac, 4);
    return equal(macBytes, hexBytes("bb5e6237")) ? 1 : 0;
}

// Covers a 50-byte message and the empty message, passed as null with length 0.
int32_t GOST34311SelfTest()
{
    const std::string_view msg = "Suppose the original message has length = 50 bytes";
    uint8_t out[32];
    gost::Gost34311::hash(gost::SBox::dstuDefault(), reinterpret_cast<const uint8_t*>(msg.data()), msg.size(), out);
    if (!equal(out, hexBytes("3087537a2bb2b9e986fddcc5ed136fd94ac29b9b5ad13f204a66fc631704f3ab"))) {
        return 0;
    }
    gost::Gost34311::hash(gost::SBox::dstuDefault(), nullptr, 0, out);
    return equal(out, hexBytes("da37bdf41145e39e34111775b40646e8059c2e969c1460bb98abccb26f0f76a5")) ? 1 : 0;
}

// Two generators built from identical inputs must give identical 16 bytes that also equal the
// stored answer. generatorFill uses whatever kernel is selected, so this checks the active kernel
// against that answer. Deinitializing a null handle does nothing, so a failed initialization needs
// no special case.
int32_t DSTU4145PseudoRNGSelfTest()
{
    // The generator's own answer for fixed inputs: it must be reproducible and differ with the seed.
    const auto seed = hexBytes("0102030405060708");
    const auto time = hexBytes("1122334455667788");
    const auto key = hexBytes("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    uint8_t a[16];
    uint8_t b[16];
    void* g1 = DSTU4145PseudoRNGInitialize(seed.data(), time.data(), key.data(), nullptr);
    void* g2 = DSTU4145PseudoRNGInitialize(seed.data(), time.data(), key.data(), nullptr);
    const bool filled = g1 && g2 && generatorFill(g1, a) && generatorFill(g2, b);
    DSTU4145PseudoRNGDeinitialize(g1);
    DSTU4145PseudoRNGDeinitialize(g2);
    return filled && equal(a, b) && equal(a, hexBytes("04d591d4067dd27ad6ff8e8c08f4112e")) ? 1 : 0;
}

// The level argument is ignored. The standard curve's base point is replaced by the example's
// point, and a new curve created from that domain is used for the rest of the test.
int32_t DSTU4145SelfTest(int32_t /*level*/)
{
    // The standard's worked example at m = 163, on its own base point.
    auto standard = Curve::standard(Basis::Polynomial, 0);
    if (!standard) {
        return 0;
    }
    dstu4145::Domain domain = standard->domain();
    if (!compressed(*standard,
                    "72D867F93A93AC27DF9FF01AFFE74885C8C540420",
                    "02D6CEA958651D601CAA6BACA8469C4390BC635DA",
                    domain.basePoint)) {
        return 0;
    }
    auto curve = Curve::create(domain);
    dstu4145::Bytes expectedQ;
    if (!curve
        || !compressed(*curve,
                       "57DE7FDE023FF929CB6AC785CE4B79CF64ABDC2DA",
                       "3EC7A7A400715226850A05CA157AE53A5A6B4A4A4",
                       expectedQ)) {
        return 0;
    }
    // The public key for d must equal the example's compressed point.
    const auto d = number("183F60FDF7951FF47D67193F8D073790C1C9B5A3E");
    dstu4145::Bytes q{};
    if (curve->publicKey(d, q) != Status::Ok || q != expectedQ) {
        return 0;
    }
    // The 32-byte hash is read as a number, so it enters little-endian like the other values.
    const auto hashNumber = number("09C9C44277910C9AAEE486883A2EB95B7180166DDF73532EEB76EDAEF52247FF");
    const std::span<const uint8_t> hash(hashNumber.data(), 32);
    const std::size_t half = curve->orderBytes();
    std::vector<uint8_t> sig(2 * half);
    if (curve->signWithNonce(hash, d, number("1025E40BD97DB012B7A1D79DE8E12932D247F61C6"), sig) != Status::Ok) {
        return 0;
    }
    const auto r = number("274EA2C0CAA014A0D80A424F59ADE7A93068D08A7");
    const auto s = number("2100D86957331832B8E8C230F5BD6A332B3615ACA");
    // sig holds r and then s, each orderBytes long and little-endian, so each half is compared
    // with the low bytes of the expected number.
    if (!equal(std::span(sig).first(half), std::span(r).first(half))
        || !equal(std::span(sig).last(half), std::span(s).first(half))) {
        return 0;
    }
    if (curve->verify(hash, q, sig) != Status::Ok) {
        return 0;
    }
    // Flipping the lowest bit of r must make verification report BadSignature in particular, not
    // just any failure.
    sig[0] ^= 1;
    return curve->verify(hash, q, sig) == Status::BadSignature ? 1 : 0;
}

namespace {

// Both sides of the agreement on the m = 257 curve reach the published ZZ.
bool agreementZZ(uint8_t* curveBlock, uint8_t* paramBlock, dstu4145::Bytes& d1, dstu4145::Bytes& q2)
{
    // Both blocks are copied from the standard curve's description at their fixed sizes, as the
    // ECDH entry points take them. d1 is one side's private key, and q2 is the other side's public
    // key in compressed form.
    const dstu4145::StandardCurve* info = dstu4145::standardCurve(Basis::Polynomial, 6);
    auto curve = Curve::standard(Basis::Polynomial, 6);
    if (!info || !curve) {
        return false;
    }
    std::memcpy(curveBlock, info->curveBlock.data(), 100);
    std::memcpy(paramBlock, info->paramBlock.data(), 156);
    d1 = number("2A45EAFE4CD469F811737780C57253360FBCC58E134C9A1FDCD10B0E4529A143");
    return compressed(*curve,
                      "A38BB0882413D8E7F3306F827BDBE2A19F7E2290F0BF43BB04315272533C218E",
                      "158AF9C90B87228774F63576B18E985CC705D96F5F8CB706BC555DD23DA1B838C",
                      q2);
}

} // namespace

int32_t ECDHSelfTest(int32_t /*level*/)
{
    uint8_t curveBlock[100];
    uint8_t paramBlock[156];
    dstu4145::Bytes d1;
    dstu4145::Bytes q2;
    if (!agreementZZ(curveBlock, paramBlock, d1, q2)) {
        return 0;
    }
    auto curve = Curve::standard(Basis::Polynomial, 6);
    uint8_t zz[76] = {};
    // The shared point is compared over the field's byte length only; the rest of the 76-byte
    // buffer is not checked.
    if (curve->sharedSecret(d1, q2, zz) != Status::Ok) {
        return 0;
    }
    if (!equal(std::span(zz).first(curve->fieldBytes()),
               hexBytes("015eb801a2bd7919996ee3069a8e1fc6a2554e41b22a5dee7e8efbb8beca03c5e1"))) {
        return 0;
    }
    uint8_t secret1[32];
    uint8_t secret2[32];
    dstu4145::Bytes d2 = number("1F2E3D4C5B6A79880123456789ABCDEF0FEDCBA98765432100112233445566");
    dstu4145::Bytes q1{};
    if (curve->publicKey(d1, q1) != Status::Ok) {
        return 0;
    }
    const uint8_t ukm[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Returns 1 only if both calls succeed and give the same 32-byte secret; their value is not
    // compared with a known answer here.
    return ECDHCalculateSharedKey(curveBlock, paramBlock, d1.data(), q2.data(), ukm, nullptr, nullptr, secret1)
                   && ECDHCalculateSharedKey(
                       curveBlock, paramBlock, d2.data(), q1.data(), ukm, nullptr, nullptr, secret2)
                   && equal(secret1, secret2)
               ? 1
               : 0;
}

int32_t ECDHUASelfTest(int32_t /*level*/)
{
    uint8_t curveBlock[100];
    uint8_t paramBlock[156];
    dstu4145::Bytes d1;
    dstu4145::Bytes q2;
    if (!agreementZZ(curveBlock, paramBlock, d1, q2)) {
        return 0;
    }
    // The user keying material is the 64 bytes 0 through 63.
    uint8_t ukm[64];
    for (int i = 0; i < 64; ++i) {
        ukm[i] = static_cast<uint8_t>(i);
    }
    uint8_t kek[32];
    // The derived 32-byte key-encryption key must match the known answer.
    if (!ECDHUACalculateSharedKey(curveBlock, paramBlock, d1.data(), q2.data(), nullptr, ukm, 64, nullptr, 0, kek)
        || !equal(kek, hexBytes("56c37777b65d2f5126b5eb84089717890034071ed65d572b6cd50f32767c28cb"))) {
        return 0;
    }
    const auto wrapKek = hexBytes("9c6e6852023b46f499f25b9b0eb7027387fdd5650f5d638ee5f99eb8dc781fde");
    const auto cek = hexBytes("11080811020a0d0913040f020111190b04060c101d1c0a0911060e160b121419");
    const auto iv = hexBytes("09100509181c0515");
    uint8_t wrapped[44];
    uint8_t back[32];
    // A fixed IV is given, so no generator is needed and the 44-byte wrapped key is deterministic.
    // Unwrapping it must then restore the content key exactly.
    return GOST28147WrapSharedKey(wrapKek.data(), cek.data(), nullptr, iv.data(), nullptr, wrapped)
                   && equal(
                       wrapped,
                       hexBytes("e90fe95628e715f4d6f3d1151ded367250f7006648ffffde574a4ea38250c1c5a0fdff11f36d9186d3"
                                "b27c60"))
                   && GOST28147UnwrapSharedKey(wrapKek.data(), wrapped, nullptr, back) && equal(back, cek)
               ? 1
               : 0;
}

} // namespace quillon
