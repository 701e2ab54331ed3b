// The library's own entry points where the adapter does not reach: refused families, handles of the wrong kind,
// and the self-tests.

#include "outside/quillix/Api.h"

#include <gtest/gtest.h>

#include <cstring>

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
    const uint8_t iv[16] = {
        0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa, 0xfb, 0xfc, 0xfd, 0xfe, 0xff};
    using Mode = int32_t (*)(uint8_t*, uint32_t, void*);
    for (Mode mode : {static_cast<Mode>(AESEnDecryptDataCTRMode),
                      static_cast<Mode>(AESEncryptDataCFB8Mode),
                      static_cast<Mode>(AESEnDecryptDataOFBMode)}) {
        uint8_t whole[40], pieces[40];
        for (int i = 0; i < 40; ++i) {
            whole[i] = pieces[i] = static_cast<uint8_t>(i);
        }
        void* a = AESAcquireState();
        void* b = AESAcquireState();
        for (void* s : {a, b}) {
            ASSERT_EQ(AESSetStateParameters(s, key, 128), 1);
            ASSERT_EQ(AESSetStateParameters(s, iv, QX_AES_IV), 1);
        }
        ASSERT_EQ(mode(whole, 40, a), 1);
        ASSERT_EQ(mode(pieces, 7, b), 1);
        ASSERT_EQ(mode(pieces + 7, 33, b), 1);
        EXPECT_EQ(std::memcmp(whole, pieces, 40), 0);
        AESReleaseState(a);
        AESReleaseState(b);
    }
}
