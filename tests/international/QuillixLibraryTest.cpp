// The library's own entry points where the adapter does not reach: refused families, handles of the wrong kind,
// and the self-tests.

#include "outside/quillix/Api.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

// The GOSTR3410 entry points link and can be called, but each returns 0 or null, the self-test
// included. Releasing a null state must return without crashing.
TEST(QuillixLibrary, GostR3410IsPresentAndRefusesEverything)
{
    EXPECT_EQ(GOSTR3410SelfTest(1), 0);
    EXPECT_EQ(GOSTR3410AcquireState(0, 0), nullptr);
    EXPECT_EQ(GOSTR3410SetStateParameters(nullptr, nullptr, 1), 0);
    EXPECT_EQ(GOSTR3410SignHash(nullptr), 0);
    EXPECT_EQ(GOSTR3410VerifySignature(nullptr), 0);
    EXPECT_EQ(GOSTR3410TestOnStandartParameters(), 0);
    GOSTR3410ReleaseState(nullptr);
}

// A SHA state handed to the TDEA, AES and RSA calls must be refused with 0, so each family checks
// which kind of state it gets. After the release, SHAHashData with a null third argument also
// returns 0.
TEST(QuillixLibrary, AStateOfAnotherFamilyIsRefused)
{
    void* sha = SHAAcquireState();
    ASSERT_NE(sha, nullptr);
    uint8_t key[24] = {};
    EXPECT_EQ(TDEASetStateParameters(sha, key, QX_TDEA_KEY), 0);
    EXPECT_EQ(AESSetStateParameters(sha, key, 128), 0);
    EXPECT_EQ(RSAVerifySignature(sha), 0);
    SHAReleaseState(sha);
    EXPECT_EQ(SHAHashData(key, 1, nullptr), 0);
}

// Each self-test must report 1.
TEST(QuillixLibrary, SelfTestsPass)
{
    EXPECT_EQ(SHASelfTest(), 1);
    EXPECT_EQ(AESSelfTest(), 1);
    EXPECT_EQ(TDEASelfTest(), 1);
    EXPECT_EQ(GOST28147SelfTest(), 1);
    EXPECT_EQ(GOST34311SelfTest(), 1);
    EXPECT_EQ(DSTU4145PseudoRNGSelfTest(), 1);
    EXPECT_EQ(RSASelfTest(1), 1);
    EXPECT_EQ(DSASelfTest(1), 1);
    EXPECT_EQ(DHSelfTest(1), 1);
    EXPECT_EQ(ECDSASelfTest(1), 1);
    EXPECT_EQ(ECDHSelfTest(1), 1);
    EXPECT_EQ(ECDSATestOnStandartParameters(), 1);
}

TEST(QuillixLibrary, AesStreamModesCutAnywhere)
{
    // CTR and CFB8 over one buffer equal the same modes over two pieces cut mid-block.
    const uint8_t key[16] = {
        0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6, 0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
    // The same key and IV go into both states, so any difference between whole and pieces comes
    // only from where the data was split.
    const uint8_t iv[16] = {
        0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa, 0xfb, 0xfc, 0xfd, 0xfe, 0xff};
    using Mode = int32_t (*)(uint8_t*, uint32_t, void*);
    // The three mode functions are cast to one pointer type so they can share the loop. Each takes
    // a buffer, a length and a state.
    for (Mode mode : {static_cast<Mode>(AESEnDecryptDataCTRMode),
                      static_cast<Mode>(AESEncryptDataCFB8Mode),
                      static_cast<Mode>(AESEnDecryptDataOFBMode)}) {
        // Both buffers start as the bytes 0 to 39, so they match after the run only if the split
        // does not change the output.
        uint8_t whole[40], pieces[40];
        for (int i = 0; i < 40; ++i) {
            whole[i] = pieces[i] = static_cast<uint8_t>(i);
        }
        // State a processes all 40 bytes at once, while b processes 7 bytes and then 33. b must
        // therefore carry its position within the block from one call to the next.
        void* a = AESAcquireState();
        void* b = AESAcquireState();
        for (void* s : {a, b}) {
            ASSERT_EQ(AESSetStateParameters(s, key, 128), 1);
            ASSERT_EQ(AESSetStateParameters(s, iv, QX_AES_IV), 1);
        }
        ASSERT_EQ(mode(whole, 40, a), 1);
        // 7 is not a multiple of 16, so the second call starts in the middle of a block.
        ASSERT_EQ(mode(pieces, 7, b), 1);
        ASSERT_EQ(mode(pieces + 7, 33, b), 1);
        EXPECT_EQ(std::memcmp(whole, pieces, 40), 0);
        AESReleaseState(a);
        AESReleaseState(b);
    }
}

namespace {

// A big-endian hexadecimal number into the record's eight words of a 256-bit curve (most significant first).
void putWords(uint32_t* words, const char* hex)
{
    const std::size_t digits = std::strlen(hex);
    // Digits are read from the least significant end, four bits each, and at most 64 digits (256
    // bits) are taken. Because |= only sets bits, words must start zeroed. For example, "1" sets
    // bit 0 of words[7], and a 57-digit number puts its top digit into bits 0 to 3 of words[0].
    for (std::size_t i = 0; i < digits && i < 64; ++i) {
        const char c = hex[digits - 1 - i];
        // Handles only decimal digits and uppercase A to F.
        const uint32_t v = static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'A' + 10);
        words[7 - i / 8] |= v << (4 * (i % 8));
    }
}

// Fills fixed curve fields around a caller-chosen order n, with cofactor 1 and z[7] = 1. r{}
// zeroes every array first, which putWords relies on.
CSPIECDSAParameters p256Record(const char* order)
{
    CSPIECDSAParameters r{};
    r.bits = 256;
    r.cofactor = 1;
    putWords(r.p, "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF");
    putWords(r.a, "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFC");
    putWords(r.b, "5AC635D8AA3A93E7B3EBBD55769886BC651D06B0CC53B0F63BCE3C3E27D2604B");
    putWords(r.gx, "6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296");
    putWords(r.gy, "4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5");
    putWords(r.n, order);
    r.z[7] = 1;
    return r;
}

} // namespace

TEST(QuillixLibrary, CurveRecordsWhoseOrderNoCurveCanHaveAreRefused)
{
    // The group order times the cofactor must lie within Hasse's bound around p + 1; an order far off it (here a
    // power of two, or 1) once kept key generation busy for good.
    const struct
    {
        // The value that ECDSASetStateParameters must return for this order.
        const char* order;
        int32_t accepted;
    } cases[] = {
        {"FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551", 1},
        {"100000000000000000000000000000000000000000000000000000000", 0},
        {"1", 0},
        {"FFFFFFFF00000001FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551", 0},
    };

    // Only the first order is accepted. The last one differs from it in a single hex digit, and
    // the second is 57 digits long, a 1 followed by zeros.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        CSPIECDSAParameters record = p256Record(c.order);
        // Each order is tried with both values of the first acquire argument, and the expected
        // answer is the same for both.
        for (int32_t checking : {0, 1}) {
            void* state = ECDSAAcquireState(checking, 0);
            ASSERT_NE(state, nullptr);
            EXPECT_EQ(ECDSASetStateParameters(state, &record, QX_EC_PARAMETERS), c.accepted);
            ECDSAReleaseState(state);
        }
    }
}
