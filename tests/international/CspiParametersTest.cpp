// The international parameter object: standard sets equal to OpenSSL's built-in ones, OIDs, and parameter files
// that round trip and refuse damage.

#include "provider/core/algorithms/CspParameters.h"
#include "tests/international/CspiFixture.h"
#include "tests/support/SmallDisk.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

using namespace cspitest;

namespace {

std::vector<uint8_t> wordsToBytes(const uint32_t* words, std::size_t count)
{
    std::vector<uint8_t> out(count * 4);
    // The comparisons below hold only if these bytes come out in the same order as BN_bn2binpad's
    // big-endian, zero-padded output.
    CSPI_BytesFromWords(words, count, out.data(), out.size());
    return out;
}

std::vector<uint8_t> bnBytes(const BIGNUM* bn, std::size_t length)
{
    std::vector<uint8_t> out(length);
    BN_bn2binpad(bn, out.data(), static_cast<int>(length));
    return out;
}

// The name combines the process id and the test name so that concurrent runs and different tests
// never share a folder. It is removed before use to drop leftovers and removed again on
// destruction.
class TempFolder
{
public:
    TempFolder()
    {
        path_ = std::filesystem::temp_directory_path()
                / ("cspi-parameters-" + std::to_string(::getpid()) + "-"
                   + testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }

    ~TempFolder() { std::filesystem::remove_all(path_); }

    std::string file(const char* name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

std::vector<uint8_t> readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file yields an empty vector, because the stream iterator starts at
    // its end.
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeAll(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // Truncates, so the file is replaced as a whole by exactly these bytes.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

// For each standard curve, the info call, the OID lookup and the full set must agree with each
// other and with the curve OpenSSL builds from the same OID: degree, p, a, b, generator
// coordinates and order.
TEST_F(CspiTest, EveryStandardCurveIsOpensslsBuiltInCurve)
{
    for (uint32_t index = 0; index < CSPI_ECDSA_STANDARD_COUNT; ++index) {
        char name[CSPI_PARAMETERS_TEXT_SIZE], oid[CSPI_PARAMETERS_TEXT_SIZE];
        uint32_t bits = 0, hashBits = 0, found = 99;
        ASSERT_EQ(pops().GetECDSAStandardInfo(parameters(), index, &bits, &hashBits, name, oid), 1);
        SCOPED_TRACE(name);
        ASSERT_EQ(pops().FindECDSAStandardByOID(parameters(), oid, &found), 1);
        EXPECT_EQ(found, index);
        int nid = OBJ_txt2nid(oid);
        ASSERT_NE(nid, NID_undef);
        EC_GROUP* group = EC_GROUP_new_by_curve_name(nid);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(static_cast<uint32_t>(EC_GROUP_get_degree(group)), bits);

        CSPIECDSAParameters params{};
        uint32_t hashFromSet = 0;
        ASSERT_EQ(pops().GetECDSAStandard(parameters(), index, &params, &hashFromSet), 1);
        EXPECT_EQ(hashFromSet, hashBits);
        EXPECT_EQ(params.bits, bits);
        EXPECT_EQ(params.cofactor, 1);
        // Word count for the curve size: P-521 gives (521 + 31) / 32 = 17 words, which is 68
        // bytes, so OpenSSL's values are padded to 68 bytes for comparison.
        std::size_t w = (bits + 31) / 32;
        BIGNUM *p = BN_new(), *a = BN_new(), *b = BN_new(), *x = BN_new(), *y = BN_new();
        EC_GROUP_get_curve(group, p, a, b, nullptr);
        EC_POINT_get_affine_coordinates(group, EC_GROUP_get0_generator(group), x, y, nullptr);
        EXPECT_EQ(wordsToBytes(params.p, w), bnBytes(p, 4 * w));
        EXPECT_EQ(wordsToBytes(params.a, w), bnBytes(a, 4 * w));
        EXPECT_EQ(wordsToBytes(params.b, w), bnBytes(b, 4 * w));
        EXPECT_EQ(wordsToBytes(params.gx, w), bnBytes(x, 4 * w));
        EXPECT_EQ(wordsToBytes(params.gy, w), bnBytes(y, 4 * w));
        EXPECT_EQ(wordsToBytes(params.n, w), bnBytes(EC_GROUP_get0_order(group), 4 * w));
        // The z array must hold 1 in its last used word, z[16] for P-521.
        EXPECT_EQ(params.z[w - 1], 1u);
        for (BIGNUM* bn : {p, a, b, x, y}) {
            BN_free(bn);
        }
        EC_GROUP_free(group);
    }
    char name[CSPI_PARAMETERS_TEXT_SIZE];
    uint32_t bits = 0, hashBits = 0;
    // Index 10 answers and index 11 is refused, so the list of standard curves ends at 10. A null
    // OID buffer is accepted by the info call.
    ASSERT_EQ(pops().GetECDSAStandardInfo(parameters(), 10, &bits, &hashBits, name, nullptr), 1);
    EXPECT_EQ(bits, 521u);
    EXPECT_EQ(hashBits, 512u);
    EXPECT_STREQ(name, "NIST P-521 (secp521r1), 521 біт");
    CSPIECDSAParameters params{};
    EXPECT_EQ(pops().GetECDSAStandard(parameters(), 11, &params, nullptr), 0);
}

// The OID lookup accepts only an exact match: a trailing dot, a leading space, a shorter prefix
// and the empty string are all refused.
TEST_F(CspiTest, FindCurveByOidComparesExactly)
{
    const std::pair<const char*, int> cases[] = {{"1.3.132.0.34", 7},
                                                 {"1.2.840.10045.3.1.7", 4},
                                                 {"1.3.132.0.34.", -1},
                                                 {" 1.3.132.0.34", -1},
                                                 {"1.2.840.10045.3.1", -1},
                                                 {"", -1}};
    for (const auto& [oid, expected] : cases) {
        SCOPED_TRACE(oid);
        uint32_t index = 99;
        EXPECT_EQ(pops().FindECDSAStandardByOID(parameters(), oid, &index), expected >= 0 ? 1 : 0);
        // A refused lookup leaves the output index untouched at its starting value of 99.
        EXPECT_EQ(index, expected >= 0 ? static_cast<uint32_t>(expected) : 99u);
    }
}

TEST_F(CspiTest, DsaSetsAreTheRfc5114GroupsOpensslKnows)
{
    const char* groups[] = {"dh_1024_160", "dh_2048_224", "dh_2048_256"};
    // Each row holds L, N and hash bits for the group of the same position. The 2048/224 set is
    // paired with a 256-bit hash.
    const uint32_t lengths[][3] = {{1024, 160, 160}, {2048, 224, 256}, {2048, 256, 256}};
    for (uint32_t index = 0; index < CSPI_DSA_STANDARD_COUNT; ++index) {
        SCOPED_TRACE(groups[index]);
        auto params = std::make_unique<CSPIDSAParameters>();
        uint32_t hashBits = 0, l = 0;
        ASSERT_EQ(pops().GetDSAStandard(parameters(), index, params.get(), &hashBits), 1);
        ASSERT_EQ(pops().GetDSAStandardInfo(parameters(), index, &l, nullptr, nullptr, nullptr), 1);
        EXPECT_EQ(params->L, lengths[index][0]);
        EXPECT_EQ(l, lengths[index][0]);
        EXPECT_EQ(params->N, lengths[index][1]);
        EXPECT_EQ(hashBits, lengths[index][2]);

        // Asking DHX parameter generation for a named group returns that group's fixed p, q and g,
        // which serve as the independent reference.
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "DHX", nullptr);
        ASSERT_EQ(EVP_PKEY_paramgen_init(ctx), 1);
        OSSL_PARAM request[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>(groups[index]), 0),
            OSSL_PARAM_construct_end()};
        ASSERT_EQ(EVP_PKEY_CTX_set_params(ctx, request), 1);
        EVP_PKEY* key = nullptr;
        ASSERT_EQ(EVP_PKEY_generate(ctx, &key), 1);
        BIGNUM *p = nullptr, *q = nullptr, *g = nullptr;
        EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_FFC_P, &p);
        EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_FFC_Q, &q);
        EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_FFC_G, &g);
        // p and g use L/32 words against L/8 bytes, and q uses N/32 against N/8; for L = 2048 that
        // is 64 words, or 256 bytes.
        EXPECT_EQ(wordsToBytes(params->p, params->L / 32), bnBytes(p, params->L / 8));
        EXPECT_EQ(wordsToBytes(params->q, params->N / 32), bnBytes(q, params->N / 8));
        EXPECT_EQ(wordsToBytes(params->g, params->L / 32), bnBytes(g, params->L / 8));
        BN_free(p);
        BN_free(q);
        BN_free(g);
        EVP_PKEY_free(key);
        EVP_PKEY_CTX_free(ctx);
    }
    CSPIRSAParameters rsa{};
    // RSA index 4 is refused and index 3 is the largest set, 4096-bit keys with a 512-bit hash.
    EXPECT_EQ(pops().GetRSAStandard(parameters(), 4, &rsa), 0);
    ASSERT_EQ(pops().GetRSAStandard(parameters(), 3, &rsa), 1);
    EXPECT_EQ(rsa.keyBits, 4096u);
    EXPECT_EQ(rsa.hashBits, 512u);
    char oid[CSPI_PARAMETERS_TEXT_SIZE];
    ASSERT_EQ(pops().GetRSAStandardInfo(parameters(), 1, nullptr, nullptr, nullptr, oid), 1);
    EXPECT_STREQ(oid, "1.2.840.113549.1.1.11");
}

TEST_F(CspiTest, ParameterFilesRoundTripAndRefuseDamage)
{
    TempFolder folder;
    uint8_t sbox[CSPI_SBOX_SIZE];
    // One byte is changed so that a load which merely returned the default table could not pass
    // the comparison.
    std::memcpy(sbox, nostrel::CSPI::kDefaultSBox, sizeof sbox);
    sbox[5] ^= 0x33;
    CSPIRSAParameters rsa{2048, 256};
    auto dsa = std::make_unique<CSPIDSAParameters>();
    ASSERT_EQ(pops().GetDSAStandard(parameters(), 2, dsa.get(), nullptr), 1);
    CSPIECDSAParameters ecdsa = curve(10);

    // size is the exact file length a save must produce. save returns 1 on success, and loadsBack
    // is true only if the load succeeds and the loaded data equals what was saved.
    struct FileCase
    {
        const char* name;
        std::size_t size;
        std::function<int32_t(const char*)> save;
        std::function<bool(const char*)> loadsBack; // loads and equals what was saved
    };

    const FileCase cases[] = {
        {"sealed-sbox",
         CSPI_SEALED_SBOX_FILE_SIZE,
         [&](const char* f) { return pops().SaveSBox(parameters(), f, sbox); },
         [&](const char* f) {
             uint8_t out[CSPI_SBOX_SIZE] = {};
             return pops().LoadSBox(parameters(), f, out) == 1 && std::memcmp(out, sbox, sizeof out) == 0;
         }},
        {"hashed-sbox",
         CSPI_HASHED_SBOX_FILE_SIZE,
         [&](const char* f) { return pops().SaveHashSBox(parameters(), f, sbox); },
         [&](const char* f) {
             uint8_t out[CSPI_SBOX_SIZE] = {};
             return pops().LoadHashSBox(parameters(), f, out) == 1 && std::memcmp(out, sbox, sizeof out) == 0;
         }},
        {"rsa",
         CSPI_RSA_FILE_SIZE,
         [&](const char* f) { return pops().SaveRSAParameters(parameters(), f, &rsa); },
         [&](const char* f) {
             CSPIRSAParameters out{};
             return pops().LoadRSAParameters(parameters(), f, &out) == 1 && out.keyBits == 2048 && out.hashBits == 256;
         }},
        {"dsa",
         CSPI_DSA_FILE_SIZE,
         [&](const char* f) { return pops().SaveDSAParameters(parameters(), f, dsa.get()); },
         [&](const char* f) {
             auto out = std::make_unique<CSPIDSAParameters>();
             return pops().LoadDSAParameters(parameters(), f, out.get()) == 1
                    && std::memcmp(out.get(), dsa.get(), sizeof *out) == 0;
         }},
        {"ecdsa",
         CSPI_ECDSA_FILE_SIZE,
         [&](const char* f) { return pops().SaveECDSAParameters(parameters(), f, &ecdsa); },
         [&](const char* f) {
             CSPIECDSAParameters out{};
             // The whole curve comes back: the loaded record is usable as it was saved.
             return pops().LoadECDSAParameters(parameters(), f, &out) == 1
                    && std::memcmp(&out, &ecdsa, offsetof(CSPIECDSAParameters, reserved1)) == 0
                    && std::memcmp(out.n, ecdsa.n, sizeof out.n) == 0 && std::memcmp(out.z, ecdsa.z, sizeof out.z) == 0
                    && ops().ECDSACheckParameters(self(), &out) == CSPI_OK;
         }},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = folder.file(c.name);
        ASSERT_EQ(c.save(path.c_str()), 1);
        auto bytes = readAll(path);
        ASSERT_EQ(bytes.size(), c.size);
        EXPECT_TRUE(c.loadsBack(path.c_str()));
        // A flipped byte anywhere (content, the library's stretch of the curve file, or the check value) fails.
        for (std::size_t position : {std::size_t{2}, std::size_t{100} % c.size, c.size - 1}) {
            SCOPED_TRACE(position);
            auto damaged = bytes;
            damaged[position] ^= 0x01;
            writeAll(path, damaged);
            EXPECT_FALSE(c.loadsBack(path.c_str()));
        }
        // Even a single trailing zero byte makes the load fail, so the length must match exactly;
        // a missing file fails too.
        auto longer = bytes;
        longer.push_back(0);
        writeAll(path, longer);
        EXPECT_FALSE(c.loadsBack(path.c_str()));
        EXPECT_FALSE(c.loadsBack(folder.file("missing").c_str()));
    }
    // After the loop the file holds the one-byte-longer copy, whose first bytes equal the saved
    // file; the twelve bytes from offset 64 must be zero.
    auto sealed = readAll(folder.file("sealed-sbox"));
    EXPECT_TRUE(std::all_of(sealed.begin() + 64, sealed.begin() + 76, [](uint8_t b) { return b == 0; }));

    // A FIFO fails at once in every reader, never waiting for a writer.
    const std::string fifo = folder.file("fifo");
    // Opening a FIFO for reading normally blocks until a writer appears, so a reader that opened
    // it plainly would hang this test instead of failing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.loadsBack(fifo.c_str()));
    }
    uint8_t text[CSPI_SBOX_SIZE];
    EXPECT_EQ(pops().ReadTextFile(parameters(), fifo.c_str(), text), 0);

    // On a full disk every save fails and leaves the previous file byte for byte.
    qax::testing::SmallDisk disk;
    QAX_REQUIRE_SMALL_DISK(disk);
    // Each file is first saved while space remains, so after Fill a failing save has a previous
    // version to leave intact and to load again.
    for (const FileCase& c : cases) {
        ASSERT_EQ(c.save(disk.Path(c.name).c_str()), 1);
    }
    disk.Fill();
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = readAll(disk.Path(c.name));
        EXPECT_EQ(c.save(disk.Path(c.name).c_str()), 0);
        EXPECT_EQ(readAll(disk.Path(c.name)), before);
        EXPECT_TRUE(c.loadsBack(disk.Path(c.name).c_str()));
    }
}

// A parameter object with no owning adapter refuses file saves and standard curves, but still
// returns standard RSA sets.
TEST_F(CspiTest, FilesNeedAnOwner)
{
    TempFolder folder;
    nostrel::CSPIParameters orphan;
    CSPIRSAParameters rsa{1024, 160};
    EXPECT_EQ(orphan.object()->ops->SaveRSAParameters(orphan.object(), folder.file("rsa").c_str(), &rsa), 0);
    CSPIECDSAParameters params{};
    EXPECT_EQ(orphan.object()->ops->GetECDSAStandard(orphan.object(), 4, &params, nullptr), 0);
    EXPECT_EQ(orphan.object()->ops->GetRSAStandard(orphan.object(), 0, &rsa), 1);
}

// The text is a label line followed by eight rows of sixteen numbers. Writing 0x10 | v produces
// two digits, for example 10 becomes "1A", so parsing must keep only the low four bits to rebuild
// the default table.
TEST(CspiSBoxText, ReadsLabelThenRowsOfHexNumbers)
{
    std::string text = "DSTU\n";
    const uint8_t rows[8][16] = {{10, 9, 13, 6, 14, 11, 4, 5, 15, 1, 3, 12, 7, 0, 8, 2},
                                 {8, 0, 12, 4, 9, 6, 7, 11, 2, 3, 1, 15, 5, 14, 10, 13},
                                 {15, 6, 5, 8, 14, 11, 10, 4, 12, 0, 3, 7, 2, 9, 1, 13},
                                 {3, 8, 13, 9, 6, 11, 15, 0, 2, 5, 12, 10, 4, 14, 1, 7},
                                 {15, 8, 14, 9, 7, 2, 0, 13, 12, 6, 1, 5, 11, 4, 3, 10},
                                 {2, 8, 9, 7, 5, 15, 0, 11, 12, 1, 13, 14, 10, 3, 6, 4},
                                 {3, 8, 11, 5, 6, 4, 14, 10, 2, 12, 1, 7, 9, 15, 13, 0},
                                 {1, 2, 3, 14, 6, 13, 11, 8, 15, 10, 12, 5, 7, 9, 0, 4}};
    char number[8];
    for (const auto& row : rows) {
        for (uint8_t v : row) {
            std::snprintf(number, sizeof number, "%X ", 0x10 | v); // only the low four bits count
            text += number;
        }
        text += "\n";
    }
    uint8_t sbox[CSPI_SBOX_SIZE];
    ASSERT_TRUE(nostrel::parseSBoxText(text, sbox));
    EXPECT_EQ(std::memcmp(sbox, nostrel::CSPI::kDefaultSBox, sizeof sbox), 0);
    // Cutting four characters removes the final "14 " and the newline, which leaves 127 numbers,
    // one short of a full table.
    EXPECT_FALSE(nostrel::parseSBoxText(text.substr(0, text.size() - 4), sbox));
    // "G" is not a hex digit, so that text is refused.
    EXPECT_FALSE(nostrel::parseSBoxText("label 1 2 G", sbox));
    EXPECT_FALSE(nostrel::parseSBoxText("", sbox));
}

// The sealing key is a static setting shared by every parameter object. The final null call
// restores the key used for the save, so the load succeeds again and later tests see the same key.
TEST_F(CspiTest, SealedFilesUseTheSealingKeySetting)
{
    TempFolder folder;
    std::string path = folder.file("sealed");
    ASSERT_EQ(pops().SaveSBox(parameters(), path.c_str(), nostrel::CSPI::kDefaultSBox), 1);
    uint8_t other[32];
    nostrel::CSPParameters::sealingKey(other);
    other[0] ^= 0xFF;
    nostrel::CSPParameters::setSealingKey(other);
    uint8_t out[CSPI_SBOX_SIZE];
    EXPECT_EQ(pops().LoadSBox(parameters(), path.c_str(), out), 0);
    nostrel::CSPParameters::setSealingKey(nullptr);
    EXPECT_EQ(pops().LoadSBox(parameters(), path.c_str(), out), 1);
}
