// The national algorithm library and the random-sequence library, through their entry points' logic.

#include "outside/quillon/Quillon.h"

#include "TestSBoxes.h"
#include "outside/dstu4145/Dstu4145.h"
#include "outside/quilmark/Quilmark.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

using namespace national_test;

namespace {

// A big-endian hex number as a 76-byte little-endian field.
std::array<uint8_t, 76> number(std::string_view hex)
{
    // An odd number of hex digits gets a leading zero so fromHex sees whole bytes. For example, a
    // 65-digit y coordinate becomes 66 digits, which is 33 bytes.
    std::string padded(hex.size() % 2 ? "0" : "");
    padded += hex;
    const auto be = fromHex(padded);
    std::array<uint8_t, 76> out{};
    // Reverses byte order: the last big-endian byte becomes out[0], and bytes past the number stay
    // zero.
    for (std::size_t i = 0; i < be.size(); ++i) {
        out[i] = be[be.size() - 1 - i];
    }
    return out;
}

// Builds a finite point from hex coordinates and compresses it. A failed compress is recorded by
// EXPECT, but the buffer is returned anyway.
std::array<uint8_t, 76> compressedPoint(const dstu4145::Curve& curve, std::string_view x, std::string_view y)
{
    dstu4145::Point p;
    p.infinity = false;
    p.x = number(x);
    p.y = number(y);
    std::array<uint8_t, 76> out{};
    EXPECT_EQ(curve.compress(p, out), dstu4145::Status::Ok);
    return out;
}

// The raw curve and parameter blocks in the form the entry points take them.
struct Blocks
{
    std::array<uint8_t, 100> curve;
    std::array<uint8_t, 156> params;
};

// Copies the polynomial-basis standard curve at the given index out of the library's table.
Blocks standardBlocks(unsigned index)
{
    const auto* info = dstu4145::standardCurve(dstu4145::Basis::Polynomial, index);
    Blocks b{};
    std::memcpy(b.curve.data(), info->curveBlock.data(), 100);
    std::memcpy(b.params.data(), info->paramBlock.data(), 156);
    return b;
}

TEST(Quillon, SelfTestsPass)
{
    // Each self-test reports success as 1.
    EXPECT_EQ(quillon::GOST28147SelfTest(), 1);
    EXPECT_EQ(quillon::GOST34311SelfTest(), 1);
    EXPECT_EQ(quillon::DSTU4145PseudoRNGSelfTest(), 1);
    EXPECT_EQ(quillon::DSTU4145SelfTest(1), 1);
    EXPECT_EQ(quillon::ECDHSelfTest(1), 1);
    EXPECT_EQ(quillon::ECDHUASelfTest(1), 1);
}

TEST(Quillon, Gost28147StateIsUsableAfterAByteCopy)
{
    uint8_t packed[64];
    sboxNamed("gost28147_cryptopro_a").toPacked(packed);
    const auto key = fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const auto iv = fromHex("f1f2f3f4f5f6f7f8");
    void* state = quillon::GOST28147AcquireState();
    ASSERT_NE(state, nullptr);
    // Table, key and IV are each set by a separate call, chosen by a tag constant. Each call must
    // return 1.
    ASSERT_EQ(quillon::GOST28147SetStateParameters(state, packed, QUILLON_GOST28147_SBOX), 1);
    ASSERT_EQ(quillon::GOST28147SetStateParameters(state, key.data(), QUILLON_GOST28147_KEY), 1);
    ASSERT_EQ(quillon::GOST28147SetStateParameters(state, iv.data(), QUILLON_GOST28147_IV), 1);
    // The state is copied as raw bytes and the original is released. The copy must then work on
    // its own.
    std::vector<uint8_t> copy(QUILLON_GOST28147_STATE_SIZE);
    std::memcpy(copy.data(), state, copy.size());
    quillon::GOST28147ReleaseState(state);

    std::vector<uint8_t> data(32, 0);
    // 13 bytes and then 19 bytes of zeros. With the same key, IV and table as the counter known
    // answer, the output is the same gamma, so a stream split across calls must continue
    // seamlessly.
    ASSERT_EQ(quillon::GOST28147EncryptDataGMode(data.data(), 13, copy.data()), 1);
    ASSERT_EQ(quillon::GOST28147EncryptDataGMode(data.data() + 13, 19, copy.data()), 1);
    EXPECT_EQ(toHex(data), "b4f2e61f21c3dab50eced0311a631b5b7b7a0e77c9e123ddaed967288d3401eb");

    // Restarting at block 2 gives the third gamma block again.
    uint32_t block = 2;
    uint8_t gamma[8] = {};
    // Block numbers count from 0, so block 2 is the third gamma block, which sits at bytes 16 to
    // 23 of the run above.
    ASSERT_EQ(quillon::GOST28147SetStateParameters(copy.data(), &block, QUILLON_GOST28147_BLOCK), 1);
    ASSERT_EQ(quillon::GOST28147EncryptDataGMode(gamma, 8, copy.data()), 1);
    EXPECT_EQ(toHex(gamma, 8), toHex(data.data() + 16, 8));

    // Something that is not a state is refused.
    std::vector<uint8_t> junk(QUILLON_GOST28147_STATE_SIZE, 0);
    // An all-zero buffer of state size must be refused with 0 rather than used.
    EXPECT_EQ(quillon::GOST28147EncryptDataGMode(gamma, 8, junk.data()), 0);
}

TEST(Quillon, Gost28147EntryPointsRefuseMissingKeyOrVector)
{
    void* state = quillon::GOST28147AcquireState();
    uint8_t data[8] = {};
    // With nothing set yet, both the SS-mode call and the MAC call must be refused.
    EXPECT_EQ(quillon::GOST28147EncryptDataSSMode(data, 1, state), 0);
    EXPECT_EQ(quillon::GOST28147GetDataMAC(data, 8, state), 0);
    const auto key = byteRange(32);
    ASSERT_EQ(quillon::GOST28147SetStateParameters(state, key.data(), QUILLON_GOST28147_KEY), 1);
    // With a key but no IV, the G and GOFB modes must still be refused.
    EXPECT_EQ(quillon::GOST28147EncryptDataGMode(data, 8, state), 0);
    EXPECT_EQ(quillon::GOST28147EncryptDataGOFBMode(data, 8, state), 0);
    // An unknown parameter tag must be refused.
    EXPECT_EQ(quillon::GOST28147SetStateParameters(state, data, 7), 0);
    quillon::GOST28147ReleaseState(state);
}

TEST(Quillon, Gost34311StateGivesTheHashOnlyAfterFinalising)
{
    void* state = quillon::GOST34311AcquireState();
    uint8_t packed[64];
    sboxNamed("gostr3411_94_test").toPacked(packed);
    uint8_t out[32];
    ASSERT_EQ(quillon::GOST34311SetStateParameters(state, packed, QUILLON_GOST34311_SBOX), 1);
    const std::string msg = "This is message, length=32 bytes";
    // Only 10 of the 32 bytes are hashed first.
    ASSERT_EQ(quillon::GOST34311HashData(reinterpret_cast<const uint8_t*>(msg.data()), 10, state), 1);
    // Asking for the hash before finalizing must fail.
    EXPECT_EQ(quillon::GOST34311GetStateParameters(state, out, QUILLON_GOST34311_HASH), 0);
    ASSERT_EQ(quillon::GOST34311HashData(reinterpret_cast<const uint8_t*>(msg.data()) + 10, 22, state), 1);
    // Finalizing with a null output is accepted here. The hash is then read back as a state
    // parameter.
    ASSERT_EQ(quillon::GOST34311FinalizeHash(nullptr, state), 1);
    ASSERT_EQ(quillon::GOST34311GetStateParameters(state, out, QUILLON_GOST34311_HASH), 1);
    // The same known answer as the 32-byte message with the gostr3411_94_test table in the 34311
    // tests.
    EXPECT_EQ(toHex(out, 32), "b1c466d37519b82e8319819ff32595e047a28cb6f83eff1c6916a815a637fffa");
    // Once finalized, the state must refuse more data.
    EXPECT_EQ(quillon::GOST34311HashData(out, 1, state), 0);
    quillon::GOST34311ReleaseState(state);
}

TEST(Quillon, GeneratorIsReproducibleAndKeyed)
{
    const auto seed = byteRange(8);
    const auto time = byteRange(8, 0x40);
    auto key = byteRange(32);
    // The same seed, time and key given twice must give identical sequences. Flipping one key bit
    // before the third generator must change its output.
    void* a = quillon::DSTU4145PseudoRNGInitialize(seed.data(), time.data(), key.data(), nullptr);
    void* b = quillon::DSTU4145PseudoRNGInitialize(seed.data(), time.data(), key.data(), nullptr);
    key[0] ^= 1;
    void* c = quillon::DSTU4145PseudoRNGInitialize(seed.data(), time.data(), key.data(), nullptr);
    std::vector<uint8_t> x(64), y(64), z(64);
    ASSERT_EQ(quillon::DSTU4145PseudoRNGGenerateSequence(x.data(), 64, a), 1);
    ASSERT_EQ(quillon::DSTU4145PseudoRNGGenerateSequence(y.data(), 64, b), 1);
    ASSERT_EQ(quillon::DSTU4145PseudoRNGGenerateSequence(z.data(), 64, c), 1);
    EXPECT_EQ(x, y);
    EXPECT_NE(x, z);
    // Its output is not obviously patterned.
    void* stat = nullptr;
    // The length is given in bits: 64 bytes are 512 bits.
    EXPECT_EQ(quilmark::BSTestSequence(&stat, x.data(), 64 * 8), 1);
    quilmark::BSReleaseStatistic(stat);
    // A pointer to data that is not a generator must be refused with 0.
    EXPECT_EQ(quillon::DSTU4145PseudoRNGGenerateSequence(x.data(), 8, const_cast<uint8_t*>(seed.data())), 0)
        << "not a generator";
    for (void* g : {a, b, c}) {
        quillon::DSTU4145PseudoRNGDeinitialize(g);
    }
}

// The generator written out bit by bit with the block cipher: I = E(D); per bit x = E(I ^ s), s = E(x ^ I).
std::vector<uint8_t> referenceSequence(const gost::SBox& sbox,
                                       const std::vector<uint8_t>& key,
                                       const std::vector<uint8_t>& seed,
                                       const std::vector<uint8_t>& time,
                                       std::size_t length)
{
    gost::Gost28147 cipher(sbox);
    cipher.setKey(key.data());
    uint8_t i[8];
    cipher.encryptBlock(time.data(), i);
    uint8_t s[8];
    std::memcpy(s, seed.data(), 8);
    std::vector<uint8_t> out(length);
    // out starts zeroed, so OR-ing bits in builds each byte. Bits fill from bit 0 upward.
    for (uint8_t& byte : out) {
        for (int bit = 0; bit < 8; ++bit) {
            uint8_t x[8];
            // x = E(I XOR s). The low bit of x[0] is the output bit.
            for (int j = 0; j < 8; ++j) {
                x[j] = i[j] ^ s[j];
            }
            cipher.encryptBlock(x, x);
            byte = static_cast<uint8_t>(byte | ((x[0] & 1) << bit));
            // The seed is updated as s = E(x XOR I) before the next bit.
            for (int j = 0; j < 8; ++j) {
                s[j] = x[j] ^ i[j];
            }
            cipher.encryptBlock(s, s);
        }
    }
    return out;
}

// Both ways of evaluating the cipher, every substitution table, and a sequence drawn in pieces: the output
// must be the bit-serial one throughout.
TEST(Quillon, GeneratorMatchesTheBitSerialDefinition)
{
    const auto seed = byteRange(8, 0x91);
    const auto time = byteRange(8, 0x27);
    std::vector<uint8_t> key(32);
    for (std::size_t k = 0; k < key.size(); ++k) {
        // Key bytes come from 0xe1*k+0x35, kept to 8 bits. For example, k=1 gives 0x116, stored as
        // 0x16.
        key[k] = static_cast<uint8_t>(0xe1 * k + 0x35);
    }
    for (const auto kernel : {quillon::GeneratorKernel::Auto,
                              quillon::GeneratorKernel::Portable,
                              quillon::GeneratorKernel::Vector,
                              quillon::GeneratorKernel::WideTable}) {
        if (!quillon::generatorKernelAvailable(kernel)) {
            continue;
        }
        quillon::selectGeneratorKernel(kernel);
        // Every named table in kSBoxes is passed packed to the generator and unpacked to the
        // reference.
        for (const auto& named : kSBoxes) {
            SCOPED_TRACE(std::string(named.name) + " kernel " + std::to_string(static_cast<int>(kernel)));
            uint8_t packed[64];
            named.sbox.toPacked(packed);
            const auto expected = referenceSequence(named.sbox, key, seed, time, 41);
            void* g = quillon::DSTU4145PseudoRNGInitialize(seed.data(), time.data(), key.data(), packed);
            ASSERT_NE(g, nullptr);
            std::vector<uint8_t> got(expected.size());
            std::size_t at = 0;
            // The pieces 1, 0, 7 and 33 add up to the 41 expected bytes. The empty piece must
            // succeed and leave the position where it was.
            for (const std::size_t piece : {1, 0, 7, 33}) {
                ASSERT_EQ(quillon::DSTU4145PseudoRNGGenerateSequence(got.data() + at, static_cast<uint32_t>(piece), g),
                          1);
                at += piece;
            }
            EXPECT_EQ(got, expected);
            quillon::DSTU4145PseudoRNGDeinitialize(g);
        }
    }
    // Puts back the automatic generator kernel for the tests that follow.
    quillon::selectGeneratorKernel(quillon::GeneratorKernel::Auto);
}

TEST(Quillon, KeyAgreementDerivesThePublishedKeyEncryptionKey)
{
    // Both the raw blocks and the Curve object come from standard polynomial curve index 6, so the
    // points and the entry point use the same curve.
    const Blocks b = standardBlocks(6);
    auto curve = dstu4145::Curve::standard(dstu4145::Basis::Polynomial, 6);
    const auto d1 = number("2A45EAFE4CD469F811737780C57253360FBCC58E134C9A1FDCD10B0E4529A143");
    const auto d2 = number("1F2E3D4C5B6A79880123456789ABCDEF0FEDCBA98765432100112233445566");
    const auto q1 = compressedPoint(*curve,
                                    "AFF3EE09CB429284985849E20DE5742E194AA631490F62BA88702505629A6589",
                                    "1B34CEFAF64D56CAEC835CA0355AD54A321CA3803C4AC7B2E6C04861347D41B53");
    const auto q2 = compressedPoint(*curve,
                                    "A38BB0882413D8E7F3306F827BDBE2A19F7E2290F0BF43BB04315272533C218E",
                                    "158AF9C90B87228774F63576B18E985CC705D96F5F8CB706BC555DD23DA1B838C");
    const auto ukm = byteRange(64);
    const auto sharedInfo = fromHex(
        "305d300f060b2a862402010101010101050500a0420440000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d"
        "1e1f202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3fa206040400000100");
    const char* kek = "56c37777b65d2f5126b5eb84089717890034071ed65d572b6cd50f32767c28cb";

    uint8_t built[600];
    std::span<uint8_t> info;
    // Builds the shared info from the 64-byte ukm into built. info is left viewing the bytes
    // written, which must equal the fixed encoding.
    quillon::buildSharedInfo(ukm.data(), 64, info, built, sizeof built);
    EXPECT_EQ(toHex(info.data(), info.size()), toHex(sharedInfo));

    struct Case
    {
        const uint8_t* d;
        const uint8_t* peer;
        const uint8_t* info;
    } cases[] = {
        {d1.data(), q2.data(), nullptr}, {d2.data(), q1.data(), nullptr}, {d1.data(), q2.data(), sharedInfo.data()}};

    // d1 with q2 and d2 with q1 must agree on the same key-encryption key. The third case passes
    // the shared info explicitly, and that must match what the call derives from ukm when info is
    // null.
    for (const auto& c : cases) {
        uint8_t out[32] = {};
        ASSERT_EQ(quillon::ECDHUACalculateSharedKey(b.curve.data(),
                                                    b.params.data(),
                                                    c.d,
                                                    c.peer,
                                                    nullptr,
                                                    ukm.data(),
                                                    64,
                                                    c.info,
                                                    static_cast<uint32_t>(sharedInfo.size()),
                                                    out),
                  1);
        EXPECT_EQ(toHex(out, 32), kek);
    }
}

TEST(Quillon, KeyWrapThroughTheEntryPoints)
{
    const auto kek = fromHex("9c6e6852023b46f499f25b9b0eb7027387fdd5650f5d638ee5f99eb8dc781fde");
    const auto cek = fromHex("11080811020a0d0913040f020111190b04060c101d1c0a0911060e160b121419");
    const auto iv = fromHex("09100509181c0515");
    uint8_t wrapped[44];
    // Through the entry point, wrapping must give the same 44 bytes as the class-level key-wrap
    // test.
    ASSERT_EQ(quillon::GOST28147WrapSharedKey(kek.data(), cek.data(), nullptr, iv.data(), nullptr, wrapped), 1);
    EXPECT_EQ(toHex(wrapped, 44),
              "e90fe95628e715f4d6f3d1151ded367250f7006648ffffde574a4ea38250c1c5a0fdff11f36d9186d3b27c60");
    // Without a vector and without a generator there is nothing to wrap with.
    EXPECT_EQ(quillon::GOST28147WrapSharedKey(kek.data(), cek.data(), nullptr, nullptr, nullptr, wrapped), 0);
    uint8_t back[32];
    // One flipped bit must make unwrapping fail.
    wrapped[10] ^= 1;
    EXPECT_EQ(quillon::GOST28147UnwrapSharedKey(kek.data(), wrapped, nullptr, back), 0);
}

TEST(Quillon, DstuStateSignsAndVerifies)
{
    const Blocks b = standardBlocks(6);
    const auto seed = byteRange(8);
    const auto key = byteRange(32);
    // The seed bytes are passed as both seed and time.
    void* generator = quillon::DSTU4145PseudoRNGInitialize(seed.data(), seed.data(), key.data(), nullptr);
    void* s = quillon::DSTU4145AcquireState(0, 0);
    // Curve, parameters and generator are set before key-pair generation, which draws from that
    // generator.
    ASSERT_EQ(quillon::DSTU4145SetStateParameters(s, b.curve.data(), QUILLON_DSTU_CURVE), 1);
    ASSERT_EQ(quillon::DSTU4145SetStateParameters(s, b.params.data(), QUILLON_DSTU_PARAMETERS), 1);
    ASSERT_EQ(quillon::DSTU4145SetStateParameters(s, generator, QUILLON_DSTU_GENERATOR), 1);
    ASSERT_EQ(quillon::DSTU4145GenerateParameters(s, QUILLON_DSTU_KEY_PAIR), 1);
    const auto hash = byteRange(32, 7);
    // The hash is set after the key pair. Signing then works on the state's key and hash.
    ASSERT_EQ(quillon::DSTU4145SetStateParameters(s, hash.data(), QUILLON_DSTU_HASH), 1);
    ASSERT_EQ(quillon::DSTU4145SignHash(s), 1);
    uint8_t signature[152];
    uint32_t orderLength = 0;
    // The signature is read back from the state along with the order length.
    ASSERT_EQ(quillon::DSTU4145GetStateParameters(s, signature, QUILLON_DSTU_SIGNATURE), 1);
    ASSERT_EQ(quillon::DSTU4145GetStateParameters(s, &orderLength, QUILLON_DSTU_ORDER_LENGTH), 1);
    EXPECT_EQ(orderLength, 256u);
    EXPECT_EQ(quillon::DSTU4145VerifySignature(s), 1);
    // s longer than the order is not a signature.
    signature[76 + 40] = 1;
    // The altered signature replaces the state's own, so the next verify checks it.
    ASSERT_EQ(quillon::DSTU4145SetStateParameters(s, signature, QUILLON_DSTU_SIGNATURE), 1);
    EXPECT_EQ(quillon::DSTU4145VerifySignature(s), 0);
    quillon::DSTU4145ReleaseState(s);
    quillon::DSTU4145PseudoRNGDeinitialize(generator);

    // A broken curve block is refused when the parameters complete it.
    auto broken = b;
    // The curve block alone is accepted. Rejection comes only once the parameter block completes
    // it.
    broken.curve[4] ^= 1;
    s = quillon::DSTU4145AcquireState(1, 0);
    ASSERT_EQ(quillon::DSTU4145SetStateParameters(s, broken.curve.data(), QUILLON_DSTU_CURVE), 1);
    EXPECT_EQ(quillon::DSTU4145SetStateParameters(s, broken.params.data(), QUILLON_DSTU_PARAMETERS), 0);
    quillon::DSTU4145ReleaseState(s);
}

TEST(Quilmark, StatisticalTestsTellRandomFromStuck)
{
    std::vector<uint8_t> random(2500);
    ASSERT_EQ(quilmark::TSCGIsEnable(), 1);
    // 2500 bytes from the system generator, which must be reported enabled first.
    ASSERT_EQ(quilmark::TSCGGenerateSequence(random.data(), static_cast<uint32_t>(random.size())), 1);

    struct Case
    {
        const char* what;
        std::vector<uint8_t> data;
        bool passes;
    } cases[] = {
        {"system generator", random, true},
        {"all zero, 8 bytes", std::vector<uint8_t>(8, 0), false},
        {"all ones", std::vector<uint8_t>(2500, 0xff), false},
        {"alternating bits", std::vector<uint8_t>(2500, 0x55), false},
        {"one nibble repeated", std::vector<uint8_t>(2500, 0x5a), false},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        void* stat = nullptr;
        // The length is passed in bits, the byte count times 8.
        EXPECT_EQ(quilmark::BSTestSequence(&stat, c.data.data(), static_cast<uint32_t>(c.data.size() * 8)),
                  c.passes ? 1 : 0);
        // A statistic handle is stored whether or not the sequence passes, so it is always
        // released.
        ASSERT_NE(stat, nullptr) << "a handle is stored either way";
        // The statistic records how many bits were tested.
        EXPECT_EQ(static_cast<QuilmarkStatistic*>(stat)->bits, c.data.size() * 8);
        quilmark::BSReleaseStatistic(stat);
    }
}

TEST(Quilmark, Crc32)
{
    const std::string check = "123456789";
    // 0xCBF43926 is the usual CRC-32 check value for the nine digits "123456789".
    EXPECT_EQ(quilmark::CRC32Count(reinterpret_cast<const uint8_t*>(check.data()), 9), 0xCBF43926u);
}

} // namespace
