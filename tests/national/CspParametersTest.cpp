// The adapter's parameter object: standard curves and substitution blocks, and parameter files.

#include "provider/core/algorithms/CspParameters.h"

#include "CspTestSupport.h"
#include "tests/support/SmallDisk.h"

#include "platform/Registry.h"

#include <sys/stat.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

using namespace national_test;

namespace {

// Adds the adapter's parameter object to CspFixture, together with a temporary folder named after
// the process id so parallel test processes do not share files. TearDown deletes that folder and
// everything in it.
class CspParametersTest : public CspFixture
{
protected:
    void SetUp() override
    {
        CspFixture::SetUp();
        p = csp->parameters().object();
        dir = std::filesystem::temp_directory_path() / ("qax-national-params-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }

    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string file(const char* name) const { return (dir / name).string(); }

    // Reads a whole file as bytes. A missing file gives an empty vector, because the failed stream
    // yields no characters.
    static std::vector<uint8_t> bytesOf(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // Replaces the file's contents with exactly the given bytes.
    static void writeBytes(const std::string& path, const std::vector<uint8_t>& data)
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }

    CSPParametersObject* p = nullptr;
    std::filesystem::path dir;
};

TEST_F(CspParametersTest, StandardCurvesEqualThePublishedBlocks)
{
    std::ifstream in(std::string(QAX_SHARED_DIR) + "/vectors/dstu4145_curves.json");
    ASSERT_TRUE(in);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string json = ss.str();
    // Scans the text for every occurrence of "key": " and returns, in order, the text up to the
    // next quote. This is not a JSON parser, so a value containing an escaped quote would be cut
    // short.
    auto valuesOf = [&json](const std::string& key) {
        std::vector<std::string> values;
        const std::string marker = "\"" + key + "\": \"";
        for (auto at = json.find(marker); at != std::string::npos; at = json.find(marker, at + 1)) {
            const auto start = at + marker.size();
            values.push_back(json.substr(start, json.find('"', start) - start));
        }
        return values;
    };
    const auto curves = valuesOf("curve_block_hex");
    const auto params = valuesOf("param_block_hex");
    ASSERT_EQ(curves.size(), 15u);
    ASSERT_EQ(params.size(), 15u);
    // The file lists the ten polynomial-basis curves first and then the five of the other basis,
    // so entry 12 is the other basis, index 2.
    for (std::size_t i = 0; i < 15; ++i) {
        const bool polynomial = i < 10;
        const uint32_t index = static_cast<uint32_t>(polynomial ? i : i - 10);
        SCOPED_TRACE(std::to_string(polynomial) + "/" + std::to_string(index));
        uint8_t curve[100];
        uint8_t param[156];
        ASSERT_EQ(p->ops->GetStandardCurve(p, polynomial, index, curve, param), 1);
        EXPECT_EQ(toHex(curve, 100), curves[i]);
        EXPECT_EQ(toHex(param, 156), params[i]);
        // Each one is a sound domain for the adapter.
        EXPECT_EQ(ops->DSTU4145CheckParameters(self, curve, param), CSP_OK);
    }
    uint8_t curve[100];
    // A null parameter buffer is accepted. Index 9 is the last polynomial curve, while index 5 of
    // the other basis and index 10 of the polynomial basis are out of range.
    EXPECT_EQ(p->ops->GetStandardCurve(p, 1, 9, curve, nullptr), 1);
    EXPECT_EQ(p->ops->GetStandardCurve(p, 0, 5, curve, nullptr), 0);
    EXPECT_EQ(p->ops->GetStandardCurve(p, 1, 10, curve, nullptr), 0);
}

TEST_F(CspParametersTest, CurveInfoAndLookUpByOid)
{
    uint32_t orderLength = 0;
    char name[CSP_PARAMETERS_TEXT_SIZE];
    char oid[CSP_PARAMETERS_TEXT_SIZE];
    ASSERT_EQ(p->ops->GetStandardCurveInfo(p, 1, 1, &orderLength, name, oid), 1);
    EXPECT_EQ(orderLength, 166u);
    EXPECT_STREQ(name, "\xcf\xc1, 167 \xe1\xb3\xf2") << "ПБ, 167 біт in windows-1251";
    EXPECT_STREQ(oid, "1.2.804.2.1.1.1.1.3.1.1.2.1");
    // Null name and oid buffers are accepted when only the order length is wanted.
    EXPECT_EQ(p->ops->GetStandardCurveInfo(p, 0, 4, &orderLength, nullptr, nullptr), 1);
    EXPECT_EQ(orderLength, 430u);
    EXPECT_EQ(p->ops->GetStandardCurveInfo(p, 0, 5, &orderLength, name, oid), 0);

    // The failing rows expect the sentinels 7 and 77 to survive, which proves a failed lookup
    // leaves both outputs untouched. Matching is exact, so a trailing dot, a leading space or an
    // empty string finds nothing.
    struct Case
    {
        const char* oid;
        int32_t found;
        int32_t polynomial;
        uint32_t index;
    } cases[] = {
        {"1.2.804.2.1.1.1.1.3.1.2.2.4", 1, 0, 4},
        {"1.2.804.2.1.1.1.1.3.1.1.2.0", 1, 1, 0},
        {"1.2.804.2.1.1.1.1.3.1.1.2.9", 1, 1, 9},
        {"1.2.804.2.1.1.1.1.3.1.2.2.4.", 0, 7, 77},
        {" 1.2.804.2.1.1.1.1.3.1.2.2.4", 0, 7, 77},
        {"", 0, 7, 77},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.oid);
        int32_t polynomial = 7;
        uint32_t index = 77;
        EXPECT_EQ(p->ops->FindStandardCurveByOID(p, c.oid, &polynomial, &index), c.found);
        EXPECT_EQ(polynomial, c.polynomial);
        EXPECT_EQ(index, c.index);
    }
}

TEST_F(CspParametersTest, DefaultSubstitutionBlocks)
{
    uint8_t block[64];
    ASSERT_EQ(p->ops->GetDefaultSBox(p, 0, block), 1);
    EXPECT_EQ(toHex(block, 64),
              "8a09cd469e6b74b52f3113fc57e0a8d23f86d5986ebbfa042c50c3a742e9117d2f889e7957f200bdcc16d1e5ab34634a1328"
              "3be566d4be8af2acc157799f0d40");
    // Every block is a table of permutations.
    for (uint32_t i = 0; i <= 10; ++i) {
        // fromPacked expands the 64 packed bytes into rows. Each value sets its own bit, so 0xffff
        // means every value from 0 to 15 appears in the row.
        SCOPED_TRACE(i);
        ASSERT_EQ(p->ops->GetDefaultSBox(p, i, block), 1);
        const gost::SBox s = gost::SBox::fromPacked(block);
        for (const auto& row : s.rows) {
            uint32_t seen = 0;
            for (uint8_t v : row) {
                seen |= 1u << v;
            }
            EXPECT_EQ(seen, 0xffffu);
        }
    }
    // The valid indices are 0 to 10, so 11 is out of range.
    EXPECT_EQ(p->ops->GetDefaultSBox(p, 11, block), 0);
}

TEST_F(CspParametersTest, SealedAndHashedFilesRoundTripAndRefuseDamage)
{
    uint8_t curve[100];
    uint8_t param[156];
    uint8_t sbox[64];
    ASSERT_EQ(p->ops->GetStandardCurve(p, 1, 4, curve, param), 1);
    ASSERT_EQ(p->ops->GetDefaultSBox(p, 3, sbox), 1);

    // A sealed substitution block is saved as an 80-byte file whose first 64 bytes differ from the
    // plain block, and loading it gives the block back.
    ASSERT_EQ(p->ops->SaveSBox(p, file("s.bin").c_str(), sbox), 1);
    const auto sealed = bytesOf(file("s.bin"));
    ASSERT_EQ(sealed.size(), 80u);
    EXPECT_EQ(toHex(sealed.data() + 64, 12), std::string(24, '0')) << "tail and tail length zero";
    EXPECT_NE(toHex(sealed.data(), 64), toHex(sbox, 64));
    uint8_t back[64] = {};
    ASSERT_EQ(p->ops->LoadSBox(p, file("s.bin").c_str(), back), 1);
    EXPECT_EQ(toHex(back, 64), toHex(sbox, 64));

    // The hashed substitution file takes 96 bytes and also round-trips.
    ASSERT_EQ(p->ops->SaveHashSBox(p, file("h.bin").c_str(), sbox), 1);
    EXPECT_EQ(bytesOf(file("h.bin")).size(), 96u);
    ASSERT_EQ(p->ops->LoadHashSBox(p, file("h.bin").c_str(), back), 1);
    EXPECT_EQ(toHex(back, 64), toHex(sbox, 64));

    // Both curve file formats share one function signature, so a single loop runs the same round
    // trip and damage checks on each.
    struct Kind
    {
        const char* name;
        std::size_t size;
        decltype(CSPParametersOperations::SaveCurve) save;
        decltype(CSPParametersOperations::LoadCurve) load;
    } kinds[] = {{"hashed", 352, p->ops->SaveCurve, p->ops->LoadCurve},
                 {"sealed", 336, p->ops->SaveSealedCurve, p->ops->LoadSealedCurve}};

    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        const std::string path = file(k.name);
        ASSERT_EQ(k.save(p, path.c_str(), curve, param, sbox), 1);
        const auto bytes = bytesOf(path);
        ASSERT_EQ(bytes.size(), k.size);
        uint8_t c2[100], p2[156], s2[64];
        ASSERT_EQ(k.load(p, path.c_str(), c2, p2, s2), 1);
        EXPECT_EQ(toHex(c2, 100), toHex(curve, 100));
        EXPECT_EQ(toHex(p2, 156), toHex(param, 156));
        EXPECT_EQ(toHex(s2, 64), toHex(sbox, 64));

        // Every damaged copy starts from the good bytes. An extra byte and flipped bits at the
        // start, at offset 150 and at the last byte must each be refused.
        auto longer = bytes;
        longer.push_back(0);
        writeBytes(path, longer);
        EXPECT_EQ(k.load(p, path.c_str(), c2, p2, s2), 0) << "one byte too long";
        for (std::size_t at : {std::size_t{0}, std::size_t{150}, k.size - 1}) {
            auto flipped = bytes;
            flipped[at] ^= 0x01;
            writeBytes(path, flipped);
            EXPECT_EQ(k.load(p, path.c_str(), c2, p2, s2), 0) << "flipped byte " << at;
        }
        EXPECT_EQ(k.load(p, file("missing").c_str(), c2, p2, s2), 0);
    }

    // A file sealed under another sealing key does not load.
    ASSERT_EQ(p->ops->SaveSealedCurve(p, file("k.bin").c_str(), curve, param, sbox), 1);
    // Sealing with another 32-byte key shows that a file loads only under the key it was sealed
    // with.
    const auto otherKey = byteRange(32, 0x11);
    // setSealingKey is static, and passing null goes back to the default key, which the next load
    // relies on.
    nostrel::CSPParameters::setSealingKey(otherKey.data());
    uint8_t c2[100], p2[156], s2[64];
    EXPECT_EQ(p->ops->LoadSealedCurve(p, file("k.bin").c_str(), c2, p2, s2), 0);
    nostrel::CSPParameters::setSealingKey(nullptr);
    EXPECT_EQ(p->ops->LoadSealedCurve(p, file("k.bin").c_str(), c2, p2, s2), 1);

    // The key comes from the provider's settings when they hold one.
    const auto registry = dir / "registry";
    std::filesystem::create_directories(registry);
    ::setenv("QAX_REGISTRY_DIR", registry.c_str(), 1);
    {
        // The inner scope closes the registry key before the adapter reads the setting.
        platform::RegistryKey settings;
        ASSERT_TRUE(settings.create(platform::HKEY_LOCAL_MACHINE, "SOFTWARE\\Velmora\\Holvard-1.3\\End User"));
        settings.writeBinary("ParameterSealingKey", otherKey);
    }
    // With the setting present, k.bin, sealed under the default key, no longer loads. A new file
    // is sealed with the setting's key, as loading it under that same explicit key shows.
    EXPECT_EQ(p->ops->LoadSealedCurve(p, file("k.bin").c_str(), c2, p2, s2), 0);
    ASSERT_EQ(p->ops->SaveSealedCurve(p, file("k2.bin").c_str(), curve, param, sbox), 1);
    nostrel::CSPParameters::setSealingKey(otherKey.data());
    EXPECT_EQ(p->ops->LoadSealedCurve(p, file("k2.bin").c_str(), c2, p2, s2), 1);
    nostrel::CSPParameters::setSealingKey(nullptr);
    ::unsetenv("QAX_REGISTRY_DIR");
    // With the variable unset the setting is no longer found.
    EXPECT_EQ(p->ops->LoadSealedCurve(p, file("k.bin").c_str(), c2, p2, s2), 1) << "default value again";

    // Without an owner nothing is protected or checked.
    nostrel::CSPParameters orphan;
    // A parameter object created on its own, not taken from an adapter, refuses to save.
    EXPECT_EQ(orphan.object()->ops->SaveSBox(orphan.object(), file("o.bin").c_str(), sbox), 0);
    // The refused save leaves no file at all, not even an empty one.
    EXPECT_FALSE(std::filesystem::exists(file("o.bin")));
}

// Every reader refuses a FIFO at once instead of waiting for a writer, and a save that fails (here on a full
// disk) leaves the previous file byte for byte; a saved file is the user's alone.
TEST_F(CspParametersTest, FifosFailAtOnceAndFailedSavesKeepTheOldFile)
{
    const std::string fifo = file("fifo");
    // Nothing ever writes to this FIFO, so a reader that opened it in blocking mode would hang the
    // test instead of failing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    uint8_t curve[100], param[156], sbox[64];
    EXPECT_EQ(p->ops->ReadTextFile(p, fifo.c_str(), sbox), 0);
    EXPECT_EQ(p->ops->LoadFromTextFile(p, fifo.c_str(), curve, param, sbox), 0);
    EXPECT_EQ(p->ops->LoadSBox(p, fifo.c_str(), sbox), 0);
    EXPECT_EQ(p->ops->LoadHashSBox(p, fifo.c_str(), sbox), 0);
    EXPECT_EQ(p->ops->LoadCurve(p, fifo.c_str(), curve, param, sbox), 0);
    EXPECT_EQ(p->ops->LoadSealedCurve(p, fifo.c_str(), curve, param, sbox), 0);

    ASSERT_EQ(p->ops->GetStandardCurve(p, 1, 4, curve, param), 1);
    ASSERT_EQ(p->ops->GetDefaultSBox(p, 3, sbox), 1);
    ASSERT_EQ(p->ops->SaveSBox(p, file("mode.bin").c_str(), sbox), 1);

    struct stat st
    {};

    ASSERT_EQ(::stat(file("mode.bin").c_str(), &st), 0);
    // Masking with 0777 drops the file-type bits and compares only the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    qax::testing::SmallDisk disk;
    QAX_REQUIRE_SMALL_DISK(disk);
    const std::string target = disk.Path("curve.bin");
    ASSERT_EQ(p->ops->SaveCurve(p, target.c_str(), curve, param, sbox), 1);
    const auto before = bytesOf(target);
    // After Fill no space is left, so saving a different substitution block fails, and the earlier
    // file must still read back byte for byte.
    disk.Fill();
    uint8_t other[64];
    ASSERT_EQ(p->ops->GetDefaultSBox(p, 1, other), 1);
    EXPECT_EQ(p->ops->SaveCurve(p, target.c_str(), curve, param, other), 0);
    EXPECT_EQ(bytesOf(target), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(disk.Path("")), {}), 2) << "a temporary file remains";
}

TEST_F(CspParametersTest, TextFiles)
{
    std::ostringstream sboxText;
    // A leading word comes before the table values, and the file still reads as the expected
    // table.
    sboxText << "Таблиця";
    const auto& rows = sboxNamed("gostr3411_94_test").rows;
    for (const auto& row : rows) {
        for (uint8_t v : row) {
            sboxText << ' ' << std::hex << (0x10 | v); // only the low four bits count
        }
        sboxText << '\n';
    }
    {
        std::ofstream(file("sbox.txt")) << sboxText.str();
    }
    uint8_t sbox[64];
    ASSERT_EQ(p->ops->ReadTextFile(p, file("sbox.txt").c_str(), sbox), 1);
    uint8_t expected[64];
    sboxNamed("gostr3411_94_test").toPacked(expected);
    EXPECT_EQ(toHex(sbox, 64), toHex(expected, 64));

    // m = 163: six words each for B, the base point and the order.
    std::ostringstream curveText;
    // Values are hex words. B's six words land in B[0] to B[5] with B[6] left zero, P fills
    // basePoint, n fills order, and h becomes cofactor. The substitution table follows the curve
    // line in the same file.
    curveText << "Curve m 163 A 1 B 11 22 33 44 55 66 k 7 j 6 l 3 h 2 P a1 a2 a3 a4 a5 a6 n b1 b2 b3 b4 b5 b6\n"
              << sboxText.str();
    {
        std::ofstream(file("curve.txt")) << curveText.str();
    }
    CSPCurveBlock curve;
    CSPParamBlock params;
    ASSERT_EQ(p->ops->LoadFromTextFile(p,
                                       file("curve.txt").c_str(),
                                       reinterpret_cast<uint8_t*>(&curve),
                                       reinterpret_cast<uint8_t*>(&params),
                                       sbox),
              1);
    EXPECT_EQ(curve.m, 163u);
    EXPECT_EQ(curve.A, 1u);
    EXPECT_EQ(curve.B[0], 0x11u);
    EXPECT_EQ(curve.B[5], 0x66u);
    EXPECT_EQ(curve.B[6], 0u);
    EXPECT_EQ(curve.k, 7u);
    EXPECT_EQ(curve.j, 6u);
    EXPECT_EQ(curve.l, 3u);
    EXPECT_EQ(curve.cofactor, 2u);
    EXPECT_EQ(params.basePoint[5], 0xa6u);
    EXPECT_EQ(params.order[5], 0xb6u);
    // The text gives no order length, so it stays zero.
    EXPECT_EQ(params.orderLength, 0u);
    // The table after the curve line is read into sbox as well.
    EXPECT_EQ(toHex(sbox, 64), toHex(expected, 64));

    // A degree the blocks cannot hold, and a text cut short, are refused.
    {
        std::ofstream(file("huge.txt")) << "Curve m 700 A 1 B 1\n";
        std::ofstream(file("short.txt")) << "Curve m 163 A 1 B 11 22\n";
    }
    // The Alt loader is checked here with the degree of 700, and the main loader below with the
    // short text.
    EXPECT_EQ(
        p->ops->LoadFromTextFileAlt(
            p, file("huge.txt").c_str(), reinterpret_cast<uint8_t*>(&curve), reinterpret_cast<uint8_t*>(&params), sbox),
        0);
    EXPECT_EQ(p->ops->LoadFromTextFile(p,
                                       file("short.txt").c_str(),
                                       reinterpret_cast<uint8_t*>(&curve),
                                       reinterpret_cast<uint8_t*>(&params),
                                       sbox),
              0);
    // A missing text file is refused.
    EXPECT_EQ(p->ops->ReadTextFile(p, file("missing.txt").c_str(), sbox), 0);
}

} // namespace
