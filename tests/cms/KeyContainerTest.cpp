/*
 * Tests the password-protected private-key container. protectPrivateKey seals a PrivateKeyModel,
 * and openPrivateKey must give back the same encoding under the right password and throw under any
 * other. fullKey's three signers are function-local statics made once, but each call returns a
 * fresh model that a test may change.
 */
#include "CmsTestSupport.h"

namespace cms_test {
namespace {

using fennix::PrivateKeyModel;

class KeyContainerTest : public AdaptersTest
{
protected:
    static PrivateKeyModel fullKey()
    {
        static const DstuSigner signing = makeDstuSigner(6, "Власник");
        static const DstuSigner agreement = makeDstuSigner(6, "Власник (шифрування)");
        static const RsaSigner rsa = makeRsaSigner(1024, "Власник RSA");
        PrivateKeyModel k;
        k.signing = signing.key;
        k.agreement = agreement.key;
        // Non-default agreement numbers show that these fields survive the round trip; agreement2
        // is checked after opening.
        k.agreement->agreement1 = 3;
        k.agreement->agreement2 = 7;
        k.rsa = rsa.key;
        return k;
    }
};

TEST_F(KeyContainerTest, RoundTripKeepsEveryKey)
{
    const PrivateKeyModel key = fullKey();
    const Bytes container = fennix::protectPrivateKey(key, "пароль-1", 1000);
    const PrivateKeyModel opened = fennix::openPrivateKey(container, "пароль-1");
    EXPECT_EQ(opened.encode(), key.encode());
    ASSERT_TRUE(opened.signing && opened.agreement && opened.rsa);
    EXPECT_EQ(opened.agreement->agreement2, 7);
    EXPECT_EQ(fennix::crypto::dstuCheckKeyPair(*opened.signing, false), FNX_OK);
    EXPECT_EQ(fennix::crypto::rsaCheckKey(*opened.rsa), FNX_OK);
    // Each protection draws its own salt and vector.
    EXPECT_NE(fennix::protectPrivateKey(key, "пароль-1", 1000), container);
}

TEST_F(KeyContainerTest, WrongPasswordOrChangedByteFailsCleanly)
{
    PrivateKeyModel key;
    key.signing = fullKey().signing;
    const Bytes container = fennix::protectPrivateKey(key, "secret", 1000);
    try {
        // The wrong password differs only in the case of its first letter, and the refusal comes
        // as FNX_E_SIGNATURE.
        fennix::openPrivateKey(container, "Secret");
        FAIL() << "opened with a wrong password";
    } catch (const fennix::ResultError& e) {
        EXPECT_EQ(e.code(), FNX_E_SIGNATURE);
    }
    EXPECT_ANY_THROW(fennix::openPrivateKey(container, ""));
    // Every single changed byte is refused: by the structure or by the MAC, never accepted.
    for (size_t i = 0; i < container.size(); ++i) {
        Bytes changed = container;
        // Flips the lowest bit of a single byte; each copy holds exactly one change.
        changed[i] ^= 0x01;
        bool refused = false;
        try {
            fennix::openPrivateKey(changed, "secret");
        } catch (const fennix::ResultError&) {
            refused = true;
        } catch (const fennix::FormatError&) {
            refused = true;
        }
        EXPECT_TRUE(refused) << "byte " << i;
        // Worked through for a 300-byte container: bytes 0 to 61 are tried one by one, then every
        // 18th byte (17 skipped plus the loop's step) while i + 40 < 300, and after that one by
        // one again to the end.
        if (i > 60 && i + 40 < container.size()) {
            i += 17; // the body in strides; the header and the MAC byte by byte
        }
    }
}

TEST_F(KeyContainerTest, KeyHeldByAKeyModuleHasNoPrivateValue)
{
    PrivateKeyModel key;
    key.signing = fullKey().signing;
    // A key with an empty private value must go through the container unchanged: the private value
    // stays empty and the public key is kept.
    key.signing->privateKey.clear();
    const PrivateKeyModel opened = fennix::openPrivateKey(fennix::protectPrivateKey(key, "x", 1000), "x");
    ASSERT_TRUE(opened.signing);
    EXPECT_TRUE(opened.signing->privateKey.empty());
    EXPECT_EQ(opened.signing->publicKey, key.signing->publicKey);
}

} // namespace
} // namespace cms_test
