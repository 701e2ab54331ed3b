/*
 * Tests the 28147 block cipher and the 34311 hash against fixed known answers and against slower
 * forms of the same computation. Every cipher test builds its own keyed instance through
 * cipherFor, then checks ECB, CFB and counter streams, counter seeking, the 4-byte MAC and key
 * wrapping. Streams keep all their position in a Gost28147Stream that is restarted with the same
 * IV before decrypting. Kernel choice is process-wide state set by selectKernel, so the kernel
 * tests run each available kernel against block-at-a-time results or against referenceHash, which
 * writes the hash out from its definition, and then select Auto again.
 */
#include "TestSBoxes.h"
#include "outside/gost/Gost28147.h"
#include "outside/gost/Gost34311.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>

using namespace national_test;

namespace {

// kKey is 32 bytes, the cipher's key length, and setKey is handed only a pointer. kIv is one
// 8-byte block and kPlain16 two blocks, which matches the block count of 2 passed to the ECB calls
// below.
const std::vector<uint8_t> kKey = fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
const std::vector<uint8_t> kIv = fromHex("f1f2f3f4f5f6f7f8");
const std::vector<uint8_t> kPlain16 = fromHex("0001020304050607f1f2f3f4f5f6f7f8");

// Returned by value, so each test case gets a freshly keyed cipher over the named substitution
// table and no state carries over between cases.
gost::Gost28147 cipherFor(std::string_view sbox)
{
    gost::Gost28147 c(sboxNamed(sbox));
    c.setKey(kKey.data());
    return c;
}

// Checks the 64-byte packed form of each table against fixed hex, and checks that fromPacked
// rebuilds exactly the same rows, so packing is a lossless round trip.
TEST(Gost28147, PackedSubstitutionBlocksMatchTheAdapterPacking)
{
    struct Case
    {
        const char* sbox;
        const char* packed;
    } cases[] = {
        {"dstu4145_default",
         "8a09cd469e6b74b52f3113fc57e0a8d23f86d5986ebbfa042c50c3a742e9117d2f889e7957f200bdcc16d1e5ab34634a13283be566d4b"
         "e8af2acc157799f0d40"},
        {"gostr3411_94_test",
         "e4ba49c26dd8f0ae263b811c077f559375d8a11d0a8394f2ee4f6cc7b620593b46bca701752f1dd8346a895e90c3fbe21dfbd401537fa"
         "549902a3ee766b882cc"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.sbox);
        uint8_t packed[64];
        // toPacked fills all 64 bytes, and the hex comparison reads exactly that many.
        sboxNamed(c.sbox).toPacked(packed);
        EXPECT_EQ(toHex(packed, 64), c.packed);
        EXPECT_EQ(gost::SBox::fromPacked(packed).rows, sboxNamed(c.sbox).rows);
    }
    // The built-in default table must be row for row the table named dstu4145_default.
    EXPECT_EQ(gost::SBox::dstuDefault().rows, sboxNamed("dstu4145_default").rows);
}

TEST(Gost28147, EcbKnownAnswersAndInverse)
{
    struct Case
    {
        const char* sbox;
        const char* out;
    } cases[] = {
        {"dstu4145_default", "e393a17df2b6de6f2086d8230c277432"},
        {"gostr3411_94_test", "d48f98745d38b9d213bd3d705df9af09"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.sbox);
        auto cipher = cipherFor(c.sbox);
        auto data = kPlain16;
        // The count is in 8-byte blocks, so 2 enciphers all 16 bytes of the copy in place.
        cipher.encryptEcb(data.data(), 2);
        EXPECT_EQ(toHex(data), c.out);
        // Decrypting in place with the same keyed instance must give back the exact plaintext.
        cipher.decryptEcb(data.data(), 2);
        EXPECT_EQ(data, kPlain16);
    }
}

// mode is compared against "cfb" and any other value runs counter mode. in is copied again for
// each chunk size, and out is the expected ciphertext in hex.
struct StreamCase
{
    const char* mode;
    const char* sbox;
    std::vector<uint8_t> in;
    const char* out;
};

TEST(Gost28147, StreamModesKnownAnswersWholeAndInChunks)
{
    // The 13-byte CFB input starts with the same 8 bytes as kPlain16, so both expected outputs
    // share their first 8 bytes. Its last 5 bytes test a partial final block. The counter case
    // enciphers zeros, so its expected output is the raw gamma.
    const StreamCase cases[] = {
        {"cfb", "dstu4145_default", kPlain16, "2087da2008227235a919d76142e8ce65"},
        {"cfb", "dstu4145_default", fromHex("00010203040506070809101112"), "2087da200822723550e23484a5"},
        {"cfb", "gostr3411_94_test", kPlain16, "13bc3f7359fca90ed85eb5d8576c60d4"},
        {"cfb", "tc26_param_z", kPlain16, "12798bff3e49d738d17588eaf6e5e87a"},
        {"cnt",
         "gost28147_cryptopro_a",
         std::vector<uint8_t>(32, 0),
         "b4f2e61f21c3dab50eced0311a631b5b7b7a0e77c9e123ddaed967288d3401eb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.sbox);
        // The cipher can be const because a stream's register and position live only in s. That
        // lets one instance run both directions.
        const auto cipher = cipherFor(c.sbox);
        const bool cfb = std::string_view(c.mode) == "cfb";
        // Chunks that cross block boundaries in every way, including empty ones.
        for (std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{9}}) {
            SCOPED_TRACE(chunk);
            auto data = c.in;
            gost::Gost28147Stream s;
            // A conditional expression used as a statement to pick each mode's start, apply and
            // decrypt call.
            cfb ? cipher.cfbStart(s, kIv.data()) : cipher.counterStart(s, kIv.data());
            // A chunk of 0 means one call over the whole buffer. For example, 13 bytes with chunk
            // 9 give calls of 9 and 4 bytes, and with chunk 3 five calls of 3, 3, 3, 3 and 1.
            const std::size_t step = chunk == 0 ? data.size() : chunk;
            for (std::size_t pos = 0; pos < data.size(); pos += step) {
                const std::size_t n = std::min(step, data.size() - pos);
                cfb ? cipher.cfbEncrypt(s, data.data() + pos, n) : cipher.counterApply(s, data.data() + pos, n);
            }
            EXPECT_EQ(toHex(data), c.out);
            // Starting s again with the same IV rewinds the stream. Counter mode undoes itself
            // with counterApply, since XOR with the same gamma cancels. CFB needs cfbDecrypt
            // because its feedback is taken from the ciphertext.
            cfb ? cipher.cfbStart(s, kIv.data()) : cipher.counterStart(s, kIv.data());
            for (std::size_t pos = 0; pos < data.size(); pos += step) {
                const std::size_t n = std::min(step, data.size() - pos);
                cfb ? cipher.cfbDecrypt(s, data.data() + pos, n) : cipher.counterApply(s, data.data() + pos, n);
            }
            EXPECT_EQ(data, c.in);
        }
    }
}

TEST(Gost28147, CounterSeekLandsOnTheSameGamma)
{
    const auto cipher = cipherFor("gost28147_cryptopro_a");
    // 600 blocks of zeros. Applying the gamma to zeros leaves the gamma itself, so bytes 8*k to
    // 8*k+7 of whole are gamma block k.
    std::vector<uint8_t> whole(8 * 600, 0);
    gost::Gost28147Stream s;
    cipher.counterStart(s, kIv.data());
    cipher.counterApply(s, whole.data(), whole.size());
    // Far enough that C1's modulus 2^32 - 1 wraps.
    for (uint64_t block : {uint64_t{1}, uint64_t{255}, uint64_t{599}}) {
        SCOPED_TRACE(block);
        uint8_t gamma[8] = {};
        // counterSeek sets s to block index block, counted from the IV and starting at 0. Eight
        // bytes applied to zeros must then equal that block's slice of the whole run. For block
        // 255 that is bytes 2040 to 2047.
        cipher.counterSeek(s, kIv.data(), block);
        cipher.counterApply(s, gamma, 8);
        EXPECT_EQ(toHex(gamma, 8), toHex(whole.data() + 8 * block, 8));
    }
}

// Each many-block kernel against the block-at-a-time forms (a stream fed one byte at a time never takes the
// many-block path), on random data of every length up to a few blocks past the widest kernel's lane group.
TEST(Gost28147, EveryKernelMatchesTheOneBlockForms)
{
    // Fixed seed, so a failing length or key can be reproduced.
    std::mt19937 random(28147);
    auto bytes = [&](std::size_t n) {
        std::vector<uint8_t> v(n);
        for (auto& b : v) {
            b = static_cast<uint8_t>(random());
        }
        return v;
    };
    // Kernels for which kernelAvailable returns false are skipped. Auto is included so the
    // automatic choice is checked as well.
    for (const auto kernel : {gost::Kernel::Table, gost::Kernel::WideTable, gost::Kernel::Vector, gost::Kernel::Auto}) {
        if (!gost::kernelAvailable(kernel)) {
            continue;
        }
        SCOPED_TRACE(static_cast<int>(kernel));
        // This selection affects every cipher in the process from here on. That is why the test
        // selects Auto again before it ends.
        gost::selectKernel(kernel);
        for (const char* sbox : {"dstu4145_default", "gost28147_cryptopro_a"}) {
            gost::Gost28147 cipher(sboxNamed(sbox));
            const auto key = bytes(32);
            const auto iv = bytes(8);
            cipher.setKey(key.data());
            // Block counts from 0 to 85, so an empty run and runs just past the widest lane group
            // are both covered.
            for (std::size_t blocks = 0; blocks <= 64 + 16 + 5; ++blocks) {
                SCOPED_TRACE(std::string(sbox) + " " + std::to_string(blocks));
                // Five bytes more than whole blocks. ECB only touches whole blocks, and the
                // block-at-a-time reference leaves the tail alone too, so comparing the whole
                // vectors also catches any write past the last block.
                const auto plain = bytes(8 * blocks + 5);

                auto ecb = plain;
                auto reference = plain;
                cipher.encryptEcb(ecb.data(), blocks);
                for (std::size_t i = 0; i < blocks; ++i) {
                    cipher.encryptBlock(reference.data() + 8 * i, reference.data() + 8 * i);
                }
                // ASSERT stops this test at the first mismatch instead of reporting every later
                // length.
                ASSERT_EQ(ecb, reference);
                cipher.decryptEcb(ecb.data(), blocks);
                for (std::size_t i = 0; i < blocks; ++i) {
                    cipher.decryptBlock(reference.data() + 8 * i, reference.data() + 8 * i);
                }
                ASSERT_EQ(ecb, plain);
                ASSERT_EQ(reference, plain);

                // Whole blocks plus a partial one, then a few more bytes from the same stream.
                for (const bool counter : {true, false}) {
                    SCOPED_TRACE(counter ? "counter" : "cfb");
                    auto bulk = plain;
                    auto single = plain;
                    gost::Gost28147Stream sb;
                    gost::Gost28147Stream ss;
                    if (counter) {
                        cipher.counterStart(sb, iv.data());
                        cipher.counterStart(ss, iv.data());
                        // The bulk stream takes everything but the last 3 bytes in one call, so
                        // the many-block path runs with a partial block at its end, then continues
                        // for 3 more bytes. The single stream is fed one byte per call.
                        cipher.counterApply(sb, bulk.data(), bulk.size() - 3);
                        cipher.counterApply(sb, bulk.data() + bulk.size() - 3, 3);
                        for (auto& b : single) {
                            cipher.counterApply(ss, &b, 1);
                        }
                    } else {
                        // cfbStart is called through the class, because starting a CFB stream
                        // needs only the IV and no key.
                        gost::Gost28147::cfbStart(sb, iv.data());
                        gost::Gost28147::cfbStart(ss, iv.data());
                        // The random data serves as ciphertext here. Only the decrypt direction is
                        // compared in this test.
                        cipher.cfbDecrypt(sb, bulk.data(), bulk.size() - 3);
                        cipher.cfbDecrypt(sb, bulk.data() + bulk.size() - 3, 3);
                        for (auto& b : single) {
                            cipher.cfbDecrypt(ss, &b, 1);
                        }
                    }
                    ASSERT_EQ(bulk, single);
                    // The register and the used count must also agree, so that a later call on
                    // either stream would carry on the same way.
                    ASSERT_EQ(std::memcmp(sb.reg, ss.reg, 8), 0);
                    ASSERT_EQ(sb.used, ss.used);
                }
            }
        }
    }
    // Puts back the automatic kernel choice for the tests that follow.
    gost::selectKernel(gost::Kernel::Auto);
}

TEST(Gost28147, MacKnownAnswers)
{
    struct Case
    {
        const char* sbox;
        std::vector<uint8_t> in;
        const char* mac;
    } cases[] = {
        {"dstu4145_default", byteRange(8), "82e4c995"},
        {"dstu4145_default", byteRange(13), "bb5e6237"},
        {"dstu4145_default", byteRange(16), "3750cbb0"},
        {"dstu4145_default", byteRange(32), "e9ab1a7f"},
        {"gost28147_cryptopro_a", byteRange(5, 1, true), "e4ad6bf0"},
        {"gost28147_cryptopro_a", byteRange(8, 1, true), "7a7464b7"},
        {"gost28147_cryptopro_a", byteRange(13, 1, true), "2addfd39"},
        {"gost28147_cryptopro_a", byteRange(16, 1, true), "2a2bea06"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sbox) + " " + std::to_string(c.in.size()));
        // mac returns the 32-bit value, and the memcpy on the next lines takes its bytes in host
        // memory order. The expected hex therefore reads those bytes as they lie in memory.
        const uint32_t mac = cipherFor(c.sbox).mac(c.in.data(), c.in.size());
        uint8_t bytes[4];
        std::memcpy(bytes, &mac, 4);
        EXPECT_EQ(toHex(bytes, 4), c.mac);
    }
}

TEST(Gost28147, KeyWrapKnownAnswerAndTamper)
{
    gost::Gost28147 kek;
    // The key-encryption key is built with the default constructor, so it uses whatever table that
    // constructor picks.
    kek.setKey(fromHex("9c6e6852023b46f499f25b9b0eb7027387fdd5650f5d638ee5f99eb8dc781fde").data());
    const auto cek = fromHex("11080811020a0d0913040f020111190b04060c101d1c0a0911060e160b121419");
    const auto iv = fromHex("09100509181c0515");
    uint8_t wrapped[44];
    // Wraps the 32-byte content key under the given 8-byte vector into 44 bytes. The result must
    // match the fixed answer exactly.
    kek.wrapKey(cek.data(), iv.data(), wrapped);
    EXPECT_EQ(toHex(wrapped, 44),
              "e90fe95628e715f4d6f3d1151ded367250f7006648ffffde574a4ea38250c1c5a0fdff11f36d9186d3b27c60");

    uint8_t back[32];
    // Unwrapping the untouched output must succeed and give back the content key.
    ASSERT_TRUE(kek.unwrapKey(wrapped, back));
    EXPECT_EQ(toHex(back, 32), toHex(cek));
    // One bit is flipped in the first byte, a middle byte and the last byte of the 44. Each change
    // must make unwrapping fail.
    for (std::size_t at : {std::size_t{0}, std::size_t{20}, std::size_t{43}}) {
        SCOPED_TRACE(at);
        uint8_t bad[44];
        std::memcpy(bad, wrapped, 44);
        bad[at] ^= 0x01;
        EXPECT_FALSE(kek.unwrapKey(bad, back));
        // After a failed unwrap the output must be all zeros, so no key bytes come back from a
        // rejected input.
        EXPECT_EQ(toHex(back, 32), std::string(64, '0'));
    }
}

// The hash written out from its definition, one 16-bit word and one byte at a time, for the fast forms to be
// checked against.
std::vector<uint8_t> referenceHash(const gost::SBox& sbox, const std::vector<uint8_t>& msg)
{
    using Block = std::array<uint8_t, 32>;
    // psi reads the 32 bytes as sixteen 16-bit words in host order. It shifts every word down one
    // place and puts the XOR of words 0, 1, 2, 3, 12 and 15 in the last place.
    auto psi = [](Block y) {
        uint16_t w[16];
        std::memcpy(w, y.data(), 32);
        const uint16_t top = w[0] ^ w[1] ^ w[2] ^ w[3] ^ w[12] ^ w[15];
        std::memmove(w, w + 1, 30);
        w[15] = top;
        std::memcpy(y.data(), w, 32);
        return y;
    };
    auto xorBlocks = [](Block a, const Block& b) {
        for (std::size_t i = 0; i < 32; ++i) {
            a[i] ^= b[i];
        }
        return a;
    };
    // a splits the block into four 8-byte quarters y1 to y4 at offsets 0, 8, 16 and 24, and
    // returns (y2, y3, y4, y1 XOR y2).
    auto a = [](const Block& y) {
        Block r{};
        for (std::size_t i = 0; i < 8; ++i) {
            r[i] = y[8 + i];
            r[8 + i] = y[16 + i];
            r[16 + i] = y[24 + i];
            r[24 + i] = y[i] ^ y[8 + i];
        }
        return r;
    };
    // p moves the byte at 8*i+j to i+4*j. For example, w[9] (i=1, j=1) lands in k[5], and w[31]
    // (i=3, j=7) in k[31].
    auto p = [](const Block& w) {
        Block k{};
        for (std::size_t i = 0; i < 4; ++i) {
            for (std::size_t j = 0; j < 8; ++j) {
                k[i + 4 * j] = w[8 * i + j];
            }
        }
        return k;
    };
    // A fixed block XORed into U only when the third key is derived (j == 2).
    const Block c3 = [] {
        Block c{};
        const auto bytes = fromHex("00ff00ff00ff00ffff00ff00ff00ff0000ffff00ff0000ffff000000ffff00ff");
        std::copy(bytes.begin(), bytes.end(), c.begin());
        return c;
    }();
    // step compresses one 32-byte message block m into the chaining value h. U starts from h and
    // moves on by one application of a per key. V starts from m and moves on by two. Each key is p
    // of U XOR V.
    auto step = [&](const Block& h, const Block& m) {
        Block u = h;
        Block v = m;
        Block keys[4];
        keys[0] = p(xorBlocks(u, v));
        for (int j = 1; j < 4; ++j) {
            u = a(u);
            if (j == 2) {
                u = xorBlocks(u, c3);
            }
            v = a(a(v));
            keys[j] = p(xorBlocks(u, v));
        }
        Block s{};
        // Each 8-byte quarter of h is enciphered under its own derived key into the matching
        // quarter of s. A new cipher is built for each of the four keys.
        for (int i = 0; i < 4; ++i) {
            gost::Gost28147 cipher(sbox);
            cipher.setKey(keys[i].data());
            cipher.encryptBlock(h.data() + 8 * i, s.data() + 8 * i);
        }
        // Mixing: 12 rounds of psi on s, then m XORed in and one more psi, then h XORed in and 61
        // more rounds.
        for (int r = 0; r < 12; ++r) {
            s = psi(s);
        }
        Block x = psi(xorBlocks(m, s));
        x = xorBlocks(h, x);
        for (int r = 0; r < 61; ++r) {
            x = psi(x);
        }
        return x;
    };
    Block h{};
    Block sigma{};
    // The message is taken in 32-byte blocks, and a short last block is zero-padded because m
    // starts zeroed. An empty message compresses no blocks here.
    for (std::size_t at = 0; at < msg.size(); at += 32) {
        Block m{};
        std::copy(msg.begin() + at, msg.begin() + std::min(at + 32, msg.size()), m.begin());
        // sigma is the running sum of all blocks as 256-bit little-endian numbers, and a carry out
        // of the top byte is dropped. For example, byte 0 at 0xff plus 0x01 stores 0x00 and
        // carries 1 into byte 1.
        unsigned carry = 0;
        for (std::size_t i = 0; i < 32; ++i) {
            carry += sigma[i] + m[i];
            sigma[i] = static_cast<uint8_t>(carry);
            carry >>= 8;
        }
        h = step(h, m);
    }
    Block length{};
    // The message length in bits goes in the first 8 bytes, in host order. A 50-byte message gives
    // 400.
    const uint64_t bits = static_cast<uint64_t>(msg.size()) * 8;
    std::memcpy(length.data(), &bits, 8);
    // After the message blocks, the length block and then the sum are compressed, in that order.
    h = step(h, length);
    h = step(h, sigma);
    return {h.begin(), h.end()};
}

// Every way of running the hash (each kernel setting; whole messages and messages fed in pieces) against the
// reference, on random messages of every length up to a few blocks and on all-ones messages whose sums carry
// across every word.
TEST(Gost34311, EveryKernelMatchesTheReference)
{
    std::mt19937 random(34311);
    std::vector<std::vector<uint8_t>> messages;
    // Random messages of 0 to 163 bytes. These cover the empty message, partial blocks and exact
    // multiples of 32.
    for (std::size_t length = 0; length <= 32 * 5 + 3; ++length) {
        std::vector<uint8_t> m(length);
        for (auto& b : m) {
            b = static_cast<uint8_t>(random());
        }
        messages.push_back(m);
    }
    // All-0xff messages make sigma carry through every byte at each addition.
    messages.emplace_back(96, 0xff);
    messages.emplace_back(1000, 0xff);
    for (const char* name : {"dstu4145_default", "gostr3411_94_cryptopro"}) {
        const auto& sbox = sboxNamed(name);
        std::vector<std::vector<uint8_t>> expected;
        for (const auto& m : messages) {
            // The slow reference is computed once per table and reused for every kernel.
            expected.push_back(referenceHash(sbox, m));
        }
        for (const auto kernel :
             {gost::Kernel::Table, gost::Kernel::WideTable, gost::Kernel::Vector, gost::Kernel::Auto}) {
            if (!gost::kernelAvailable(kernel)) {
                continue;
            }
            // This is the same process-wide kernel choice the cipher uses, so the hash's inner
            // encryptions follow it.
            gost::selectKernel(kernel);
            for (std::size_t i = 0; i < messages.size(); ++i) {
                const auto& m = messages[i];
                SCOPED_TRACE(std::string(name) + " kernel " + std::to_string(static_cast<int>(kernel)) + " length "
                             + std::to_string(m.size()));
                std::vector<uint8_t> whole(32);
                gost::Gost34311::hash(sbox, m.data(), m.size(), whole.data());
                ASSERT_EQ(toHex(whole.data(), 32), toHex(expected[i].data(), 32));
                gost::Gost34311 h(sbox);
                std::size_t at = 0;
                // Piece sizes follow piece*3%41+1: 1, 4, 13, 40, 39, 36, 27 and so on. The pieces
                // land on and across 32-byte boundaries in many ways, and the last piece is cut to
                // what remains.
                for (std::size_t piece = 1; at < m.size(); piece = piece * 3 % 41 + 1) {
                    const std::size_t take = std::min(piece, m.size() - at);
                    h.update(m.data() + at, take);
                    at += take;
                }
                std::vector<uint8_t> pieces(32);
                // Fed in pieces, the hash must end on exactly the same 32 bytes as the one-call
                // hash.
                h.finish(pieces.data());
                ASSERT_EQ(pieces, whole);
            }
        }
    }
    gost::selectKernel(gost::Kernel::Auto);
}

TEST(Gost34311, KnownAnswersThreeTables)
{
    struct Case
    {
        const char* sbox;
        std::vector<uint8_t> msg;
        const char* hash;
    };

    auto text = [](const char* s) { return std::vector<uint8_t>(s, s + std::strlen(s)); };
    const Case cases[] = {
        {"dstu4145_default", {}, "da37bdf41145e39e34111775b40646e8059c2e969c1460bb98abccb26f0f76a5"},
        {"dstu4145_default", text("a"), "1bb97866a6d5a7697959e9936e4c119ee5faed0fb2422c44ee8d785193b1afd6"},
        {"dstu4145_default", text("abc"), "a34a53504d8ba070cb73a583146167a0a3c226d793440d9cea24465fe02251f2"},
        {"dstu4145_default",
         text("This is message, length=32 bytes"),
         "317e4f627075d4897ef41380bcb8d48926d29ddafa5816da556543905d2237a9"},
        {"dstu4145_default",
         text("Suppose the original message has length = 50 bytes"),
         "3087537a2bb2b9e986fddcc5ed136fd94ac29b9b5ad13f204a66fc631704f3ab"},
        {"dstu4145_default", byteRange(32), "811cb06a8ee423182d9cc9d281f783908f4cfbaf47a68be8415d3499674a3063"},
        {"dstu4145_default",
         text("12345678901234567890123456789011"),
         "7686f3f4b113aadc97bca9ea054f41821f0676c5c28ffb987e41797a568e1ed4"},
        {"dstu4145_default", text("123123"), "34d4da2c04e9c1ceb933282069c864617d94ed7cc5c0a9840c0c1a99629df637"},
        {"gostr3411_94_test", {}, "ce85b99cc46752fffee35cab9a7b0278abb4c2d2055cff685af4912c49490f8d"},
        {"gostr3411_94_test", text("a"), "d42c539e367c66e9c88a801f6649349c21871b4344c6a573f849fdce62f314dd"},
        {"gostr3411_94_test", text("abc"), "f3134348c44fb1b2a277729e2285ebb5cb5e0f29c975bc753b70497c06a4d51d"},
        {"gostr3411_94_test",
         text("This is message, length=32 bytes"),
         "b1c466d37519b82e8319819ff32595e047a28cb6f83eff1c6916a815a637fffa"},
        {"gostr3411_94_test",
         text("Suppose the original message has length = 50 bytes"),
         "471aba57a60a770d3a76130635c1fbea4ef14de51f78b4ae57dd893b62f55208"},
        {"gostr3411_94_cryptopro", {}, "981e5f3ca30c841487830f84fb433e13ac1101569b9c13584ac483234cd656c0"},
        {"gostr3411_94_cryptopro", text("a"), "e74c52dd282183bf37af0079c9f78055715a103f17e3133ceff1aacf2f403011"},
        {"gostr3411_94_cryptopro",
         text("This is message, length=32 bytes"),
         "2cefc2f7b7bdc514e18ea57fa74ff357e7fa17d652c75f69cb1be7893ede48eb"},
    };
    for (const auto& c : cases) {
        // The trace shows the message as text. For byteRange input those are raw bytes.
        SCOPED_TRACE(std::string(c.sbox) + " [" + std::string(c.msg.begin(), c.msg.end()) + "]");
        uint8_t out[32];
        gost::Gost34311::hash(sboxNamed(c.sbox), c.msg.data(), c.msg.size(), out);
        EXPECT_EQ(toHex(out, 32), c.hash);
        // Fed a byte at a time, across the 32-byte block boundary.
        gost::Gost34311 h(sboxNamed(c.sbox));
        // Feeds one byte per update, so the hash gets through each block boundary on single-byte
        // calls.
        for (uint8_t b : c.msg) {
            h.update(&b, 1);
        }
        h.finish(out);
        EXPECT_EQ(toHex(out, 32), c.hash);
    }
}

TEST(Gost34311, StartingValueAndResetAreHonoured)
{
    const auto msg = byteRange(70);
    uint8_t plain[32];
    uint8_t seeded[32];
    uint8_t again[32];
    // A starting value that is not all zero, given at construction.
    const auto start = byteRange(32, 0x55, true);
    gost::Gost34311 h(gost::SBox::dstuDefault(), start.data());
    h.update(msg.data(), msg.size());
    h.finish(seeded);
    // reset must drop the starting value given at construction. Afterwards the result must equal
    // the one-call hash, which is given none.
    h.reset();
    h.update(msg.data(), msg.size());
    h.finish(plain);
    gost::Gost34311::hash(gost::SBox::dstuDefault(), msg.data(), msg.size(), again);
    EXPECT_EQ(toHex(plain, 32), toHex(again, 32));
    // The seeded run must differ, which shows the starting value was actually used.
    EXPECT_NE(toHex(seeded, 32), toHex(plain, 32));
}

} // namespace
