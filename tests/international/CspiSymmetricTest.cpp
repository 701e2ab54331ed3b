// Hashes, ciphers and MACs through the adapter: known answers from the public standards, and OpenSSL as the
// independent side for the operations that pick their own keys.

#include "tests/international/CspiFixture.h"

#include <openssl/evp.h>

#include <cstring>

using namespace cspitest;

namespace {

// selector also gives the digest size in bits, because the tests compare selector / 8 bytes.
// message is concatenated repeat times, so "a" with 1000000 makes the million-byte vector.
struct ShaCase
{
    uint32_t selector;
    std::string message;
    std::size_t repeat;
    std::string hash;
};

// FIPS 180 examples.
const ShaCase kShaCases[] = {
    {CSPI_SHA1, "abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {CSPI_SHA1,
     "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     1,
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {CSPI_SHA1, "a", 1000000, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    {CSPI_SHA224, "abc", 1, "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
    {CSPI_SHA256, "abc", 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {CSPI_SHA256,
     "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     1,
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {CSPI_SHA256, "a", 1000000, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    {CSPI_SHA384,
     "abc",
     1,
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
    {CSPI_SHA512,
     "abc",
     1,
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2"
     "a9ac94fa54ca49f"},
};

std::string repeated(const ShaCase& c)
{
    std::string out;
    out.reserve(c.message.size() * c.repeat);
    for (std::size_t i = 0; i < c.repeat; ++i) {
        out += c.message;
    }
    return out;
}

} // namespace

// Each vector is hashed in one call and again in two pieces cut at a third of its length: "abc"
// splits 1 + 2, and the million-byte message splits 333333 + 666667.
TEST_F(CspiTest, ShaKnownAnswersInOneCallAndInPieces)
{
    for (const ShaCase& c : kShaCases) {
        SCOPED_TRACE(c.hash);
        std::string message = repeated(c);
        const auto* data = reinterpret_cast<const uint8_t*>(message.data());
        uint8_t hash[CSPI_SHA_MAX_SIZE] = {};
        ASSERT_EQ(ops().SHAHash(self(), data, static_cast<uint32_t>(message.size()), c.selector, hash), CSPI_OK);
        EXPECT_EQ(toHex(hash, c.selector / 8), c.hash);

        void* context = nullptr;
        ASSERT_EQ(ops().SHAHashBegin(self(), c.selector, &context), CSPI_OK);
        std::size_t cut = message.size() / 3;
        ASSERT_EQ(ops().SHAHashUpdate(self(), data, static_cast<uint32_t>(cut), &context), CSPI_OK);
        ASSERT_EQ(ops().SHAHashUpdate(self(), data + cut, static_cast<uint32_t>(message.size() - cut), &context),
                  CSPI_OK);
        // Cleared so that the second comparison cannot pass on the first call's output.
        std::memset(hash, 0, sizeof hash);
        ASSERT_EQ(ops().SHAHashEnd(self(), hash, &context), CSPI_OK);
        // SHAHashEnd releases the context and nulls the caller's pointer.
        EXPECT_EQ(context, nullptr);
        EXPECT_EQ(toHex(hash, c.selector / 8), c.hash);
    }
}

// Selector values 1 and 100 are not digest sizes the adapter knows, so they give CSPI_E_OUTSIDE,
// and a refused Begin leaves the context null.
TEST_F(CspiTest, UnknownShaSelectorFails)
{
    uint8_t hash[64] = {};
    void* context = nullptr;
    EXPECT_EQ(ops().SHAHash(self(), hash, 1, 1, hash), CSPI_E_OUTSIDE);
    EXPECT_EQ(ops().SHAHashBegin(self(), 100, &context), CSPI_E_OUTSIDE);
    EXPECT_EQ(context, nullptr);
}

TEST_F(CspiTest, GostHashKnownAnswersWithTheDefaultBlock)
{
    // Independent values for the DSTU 4145-2002 table and a zero starting value.
    const std::pair<std::string, std::string> cases[] = {
        {"abc", "a34a53504d8ba070cb73a583146167a0a3c226d793440d9cea24465fe02251f2"},
        {"This is message, length=32 bytes", "317e4f627075d4897ef41380bcb8d48926d29ddafa5816da556543905d2237a9"},
        {"Suppose the original message has length = 50 bytes",
         "3087537a2bb2b9e986fddcc5ed136fd94ac29b9b5ad13f204a66fc631704f3ab"},
    };
    for (const auto& [message, expected] : cases) {
        uint8_t hash[32];
        const auto* data = reinterpret_cast<const uint8_t*>(message.data());
        ASSERT_EQ(ops().GOST34311Hash(self(), data, static_cast<uint32_t>(message.size()), nullptr, nullptr, hash),
                  CSPI_OK);
        EXPECT_EQ(toHex(hash, 32), expected);
        // A null block is the default block.
        uint8_t again[32];
        ASSERT_EQ(ops().GOST34311Hash(
                      self(), data, static_cast<uint32_t>(message.size()), nostrel::CSPI::kDefaultSBox, nullptr, again),
                  CSPI_OK);
        EXPECT_EQ(std::memcmp(hash, again, 32), 0);
        EXPECT_EQ(
            ops().GOST34311VerifyHash(self(), data, static_cast<uint32_t>(message.size()), nullptr, nullptr, hash),
            CSPI_OK);
        // Flipping one bit of the last byte turns verification into CSPI_E_MISMATCH.
        hash[31] ^= 1;
        EXPECT_EQ(
            ops().GOST34311VerifyHash(self(), data, static_cast<uint32_t>(message.size()), nullptr, nullptr, hash),
            CSPI_E_MISMATCH);
    }
}

TEST_F(CspiTest, GostEncryptionWithPasswordOrKeyRoundTrips)
{
    const uint8_t key[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                             17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
    // 16 bytes fill two 8-byte blocks exactly and 13 bytes leave a partial one. The tail is
    // prefilled with 0xEE and tailLength with 99 to show what the call writes.
    for (uint32_t length : {16u, 13u}) {
        SCOPED_TRACE(length);
        uint8_t plain[16], data[16], mac[4], tail[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        for (uint32_t i = 0; i < 16; ++i) {
            plain[i] = data[i] = static_cast<uint8_t>(i * 11);
        }
        uint32_t tailLength = 99;
        ASSERT_EQ(ops().GOST28147EncryptWithPassword(
                      self(), data, length, nullptr, nullptr, mac, tail, &tailLength, "secret", key),
                  CSPI_OK);
        // For 13 bytes, 13 % 8 = 5, so the tail carries 8 - 5 = 3 bytes; for 16 bytes it carries
        // none.
        EXPECT_EQ(tailLength, length % 8 ? 8 - length % 8 : 0);
        if (tailLength == 0) {
            EXPECT_EQ(tail[0], 0xEE); // untouched
        }
        EXPECT_NE(std::memcmp(data, plain, length), 0);
        // The password wins over the key: decrypting with the key alone fails the MAC.
        uint8_t copy[16];
        // Decrypting a copy keeps data unchanged for the decryption that is expected to succeed.
        std::memcpy(copy, data, sizeof copy);
        EXPECT_EQ(ops().GOST28147DecryptWithPassword(
                      self(), copy, length, nullptr, nullptr, mac, tail, tailLength, nullptr, key),
                  CSPI_E_MISMATCH);
        ASSERT_EQ(ops().GOST28147DecryptWithPassword(
                      self(), data, length, nullptr, nullptr, mac, tail, tailLength, "secret", nullptr),
                  CSPI_OK);
        EXPECT_EQ(std::memcmp(data, plain, length), 0);
    }
    // A null block is the default block for the cipher and the password hash alike.
    uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8}, mac[4], tail[8];
    uint32_t tailLength = 0;
    ASSERT_EQ(
        ops().GOST28147EncryptWithPassword(self(), data, 8, nullptr, nullptr, mac, tail, &tailLength, "pw", nullptr),
        CSPI_OK);
    // The encryption used a null block and this decryption passes the default block explicitly; a
    // full 8-byte message needs a tail length of 0.
    EXPECT_EQ(ops().GOST28147DecryptWithPassword(
                  self(), data, 8, nostrel::CSPI::kDefaultSBox, nullptr, mac, tail, 0, "pw", nullptr),
              CSPI_OK);
    EXPECT_EQ(data[7], 8);
    // With neither a password nor a key there is nothing to derive a key from, so the call gives
    // CSPI_E_BAD_ARGUMENT.
    EXPECT_EQ(
        ops().GOST28147EncryptWithPassword(self(), data, 8, nullptr, nullptr, mac, tail, &tailLength, nullptr, nullptr),
        CSPI_E_BAD_ARGUMENT);
}

namespace {

// Decrypts with OpenSSL in CBC mode without padding.
std::vector<uint8_t>
opensslCbc(const EVP_CIPHER* type, const uint8_t* key, const uint8_t* iv, const std::vector<uint8_t>& in, bool encrypt)
{
    // The flag selects encryption or decryption. With padding off the input must be whole blocks,
    // and the output is trimmed to the bytes actually produced.
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex2(ctx, type, key, iv, encrypt ? 1 : 0, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    std::vector<uint8_t> out(in.size() + 32);
    int n = 0, m = 0;
    EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
    EVP_CipherFinal_ex(ctx, out.data() + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<std::size_t>(n + m));
    return out;
}

} // namespace

// Decrypts whole blocks in place with no tail: a null tail and a length of 0.
TEST_F(CspiTest, AesCbcDecryptionKnownAnswers)
{
    // SP 800-38A F.2.2 and F.2.6.
    const std::string iv = "000102030405060708090a0b0c0d0e0f";
    const std::string plain = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                              "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";

    const struct
    {
        uint32_t bits;
        std::string key;
        std::string cipher;
    } cases[] = {
        {128,
         "2b7e151628aed2a6abf7158809cf4f3c",
         "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
         "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
        {256,
         "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
         "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
         "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        auto key = fromHex(c.key), vector = fromHex(iv), data = fromHex(c.cipher);
        ASSERT_EQ(
            ops().AESDecryptCBC(
                self(), data.data(), static_cast<uint32_t>(data.size()), key.data(), c.bits, vector.data(), nullptr, 0),
            CSPI_OK);
        EXPECT_EQ(toHex(data.data(), data.size()), plain);
    }
}

TEST_F(CspiTest, TdeaCbcDecryptionKnownAnswer)
{
    // SP 800-67 example: "The qufck brown fox jump" (the standard's spelling) under K1, K2, K3 in ECB gives these three blocks. Taken as CBC
    // cipher text with a zero vector, block i decrypts to P(i) XOR C(i-1).
    auto key = fromHex("0123456789abcdef23456789abcdef01456789abcdef0123");
    auto cipher = fromHex("a826fd8ce53b855fcce21c8112256fe668d5c05dd9b6b900");
    const std::string text = "The qufck brown fox jump";
    std::vector<uint8_t> expected(text.begin(), text.end());
    // Block 1 XORs with the zero vector and stays unchanged; bytes 8 to 23 XOR with the cipher
    // block that comes before them.
    for (std::size_t i = 8; i < expected.size(); ++i) {
        expected[i] ^= cipher[i - 8];
    }
    uint8_t iv[8] = {};
    auto data = cipher;
    ASSERT_EQ(ops().TDEADecryptCBC(self(), data.data(), 24, key.data(), iv, nullptr, 0), CSPI_OK);
    EXPECT_EQ(data, expected);
}

TEST_F(CspiTest, AesEncryptionKeepsTheTailAndOpensslAgrees)
{
    for (uint32_t bits : {128u, 192u, 256u}) {
        for (uint32_t length : {32u, 20u, 1u}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, " << length << " bytes");
            std::vector<uint8_t> plain(length);
            for (uint32_t i = 0; i < length; ++i) {
                plain[i] = static_cast<uint8_t>(i + 1);
            }
            auto data = plain;
            // key, iv and tail are filled by the encryption, which chooses its own key and vector;
            // OpenSSL then reuses them.
            uint8_t key[32], iv[16], tail[16];
            uint32_t tailLength = 99;
            ASSERT_EQ(ops().AESEncryptCBC(self(), data.data(), length, key, bits, iv, tail, &tailLength), CSPI_OK);
            // 20 bytes leave a tail of 12, 1 byte leaves 15, and 32 bytes leave none.
            EXPECT_EQ(tailLength, length % 16 ? 16 - length % 16 : 0);
            // OpenSSL encrypts the zero-padded data to the same blocks.
            std::vector<uint8_t> padded = plain;
            padded.resize(length + tailLength);
            const EVP_CIPHER* type = bits == 128   ? EVP_aes_128_cbc()
                                     : bits == 192 ? EVP_aes_192_cbc()
                                                   : EVP_aes_256_cbc();
            auto reference = opensslCbc(type, key, iv, padded, true);
            std::vector<uint8_t> ours = data;
            // The data plus the tail must equal OpenSSL's encryption of the zero-padded input, so
            // the tail holds the rest of the last cipher block.
            ours.insert(ours.end(), tail, tail + tailLength);
            EXPECT_EQ(ours, reference);
            ASSERT_EQ(ops().AESDecryptCBC(self(), data.data(), length, key, bits, iv, tail, tailLength), CSPI_OK);
            EXPECT_EQ(data, plain);
        }
    }
    uint8_t data[16] = {}, key[32], iv[16], tail[16];
    uint32_t tailLength = 0;
    // 64 is not an AES key size, so encryption and decryption both refuse it.
    EXPECT_EQ(ops().AESEncryptCBC(self(), data, 16, key, 64, iv, tail, &tailLength), CSPI_E_BAD_ARGUMENT);
    EXPECT_EQ(ops().AESDecryptCBC(self(), data, 16, key, 64, iv, tail, 0), CSPI_E_BAD_ARGUMENT);
}

TEST_F(CspiTest, TdeaEncryptionMakesTwoKeyKeysAndKeepsTheTail)
{
    std::vector<uint8_t> plain(20);
    for (std::size_t i = 0; i < plain.size(); ++i) {
        plain[i] = static_cast<uint8_t>(0xA0 + i);
    }
    auto data = plain;
    uint8_t key[24], iv[8], tail[8];
    uint32_t tailLength = 0;
    ASSERT_EQ(ops().TDEAEncryptCBC(self(), data.data(), 20, key, iv, tail, &tailLength), CSPI_OK);
    // 20 bytes are 2 full blocks and 4 bytes of a third, so the tail carries 4 bytes.
    EXPECT_EQ(tailLength, 4u);
    // The third 8-byte key part equals the first, which makes it a two-key triple-DES key.
    EXPECT_EQ(std::memcmp(key, key + 16, 8), 0);
    auto padded = plain;
    padded.resize(24);
    auto reference = opensslCbc(EVP_des_ede3_cbc(), key, iv, padded, true);
    std::vector<uint8_t> ours = data;
    ours.insert(ours.end(), tail, tail + 4);
    EXPECT_EQ(ours, reference);
    ASSERT_EQ(ops().TDEADecryptCBC(self(), data.data(), 20, key, iv, tail, 4), CSPI_OK);
    EXPECT_EQ(data, plain);
    // A tail that cannot complete the last block is refused.
    EXPECT_EQ(ops().TDEADecryptCBC(self(), data.data(), 20, key, iv, tail, 3), CSPI_E_BAD_ARGUMENT);
}

TEST_F(CspiTest, MacsAreCbcMacsAndDetectChanges)
{
    std::vector<uint8_t> data(37);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 3);
    }
    uint8_t key[32], iv[16], mac[16];
    // The MAC is the last CBC block of the zero-padded data: 37 bytes pad to 48, so the 128-bit
    // MAC is the block at offset 32. AESMAC fills key and iv itself, which the OpenSSL comparison
    // relies on.
    ASSERT_EQ(ops().AESMAC(self(), data.data(), 37, key, 256, iv, 128, mac), CSPI_OK);
    auto padded = data;
    padded.resize(48);
    auto reference = opensslCbc(EVP_aes_256_cbc(), key, iv, padded, true);
    EXPECT_EQ(std::memcmp(mac, reference.data() + 32, 16), 0);
    EXPECT_EQ(ops().AESVerifyMAC(self(), data.data(), 37, key, 256, iv, 128, mac), CSPI_OK);
    mac[15] ^= 1;
    EXPECT_EQ(ops().AESVerifyMAC(self(), data.data(), 37, key, 256, iv, 128, mac), CSPI_E_MISMATCH);
    // A 64-bit key is refused, and so is a 256-bit MAC, which is longer than one 128-bit block.
    EXPECT_EQ(ops().AESMAC(self(), data.data(), 37, key, 64, iv, 128, mac), CSPI_E_BAD_ARGUMENT);
    EXPECT_EQ(ops().AESMAC(self(), data.data(), 37, key, 128, iv, 256, mac), CSPI_E_BAD_ARGUMENT);

    uint8_t tkey[24], tiv[8], tmac[8];
    ASSERT_EQ(ops().TDEAMAC(self(), data.data(), 37, tkey, tiv, tmac), CSPI_OK);
    // Shrinks the 48-byte copy to 40 bytes, which is the 37 data bytes and 3 zeros; the 8-byte
    // triple-DES MAC is the block at offset 32.
    padded.resize(40);
    auto treference = opensslCbc(EVP_des_ede3_cbc(), tkey, tiv, padded, true);
    EXPECT_EQ(std::memcmp(tmac, treference.data() + 32, 8), 0);
    EXPECT_EQ(ops().TDEAVerifyMAC(self(), data.data(), 37, tkey, tiv, tmac), CSPI_OK);
    data[0] ^= 1;
    EXPECT_EQ(ops().TDEAVerifyMAC(self(), data.data(), 37, tkey, tiv, tmac), CSPI_E_MISMATCH);
}

TEST_F(CspiTest, LengthsThatWrapWhenRoundedUpToBlocksAreRefused)
{
    // Rounded up to whole blocks these lengths pass 2^32 and would wrap to a short work buffer.
    uint8_t data[16] = {}, key[32] = {}, iv[16] = {}, mac[4], tail[16] = {};
    uint32_t tailLength = 0;
    // Rounding up to 8-byte blocks, 0xFFFFFFF9 + 7 = 2^32, which wraps to 0; the decrypt calls
    // pass a tail of 7 to reach the same total.
    const uint32_t huge = 0xFFFFFFF9u;
    EXPECT_EQ(
        ops().GOST28147EncryptWithPassword(self(), data, huge, nullptr, nullptr, mac, tail, &tailLength, "pw", nullptr),
        CSPI_E_BAD_ARGUMENT);
    EXPECT_EQ(ops().GOST28147DecryptWithPassword(self(), data, huge, nullptr, nullptr, mac, tail, 7, "pw", nullptr),
              CSPI_E_BAD_ARGUMENT);
    EXPECT_EQ(ops().TDEAEncryptCBC(self(), data, huge, key, iv, tail, &tailLength), CSPI_E_BAD_ARGUMENT);
    EXPECT_EQ(ops().TDEADecryptCBC(self(), data, huge, key, iv, tail, 7), CSPI_E_BAD_ARGUMENT);
    // For 16-byte AES blocks, 0xFFFFFFF1 + 15 = 2^32 wraps to 0 in the same way, and the decrypt
    // call's tail of 15 reaches the same total.
    EXPECT_EQ(ops().AESEncryptCBC(self(), data, 0xFFFFFFF1u, key, 128, iv, tail, &tailLength), CSPI_E_BAD_ARGUMENT);
    EXPECT_EQ(ops().AESDecryptCBC(self(), data, 0xFFFFFFF1u, key, 128, iv, tail, 15), CSPI_E_BAD_ARGUMENT);
}
