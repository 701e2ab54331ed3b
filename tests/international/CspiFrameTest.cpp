// The adapter object: slot positions, loading, initialisation, the random operations and the key module.

#include "tests/international/CspiFixture.h"

#include <filesystem>

using namespace cspitest;

// On a fresh adapter that has never been initialised, every call that reaches the library reports
// CSPI_E_NOT_INITIALISED, while SetKeyModule still answers CSPI_OK.
TEST(CspiFrame, EveryOperationNeedingTheLibraryAnswersOneBeforeInitialisation)
{
    nostrel::CSPI adapter;
    CSPIObject* self = adapter.object();
    const CSPIOperations& ops = *self->ops;
    uint8_t buffer[64] = {}, key[32] = {}, iv[16] = {}, tail[16] = {};
    uint32_t tailLength = 0;
    // The braces fill keyBits and then hashBits, here 1024 and 160, which is the order the
    // parameter file round trip checks.
    CSPIRSAParameters rsa{1024, 160};
    CSPIECDSAParameters ec{};
    EXPECT_EQ(ops.SeedRandom(self, nullptr, nullptr, nullptr), CSPI_E_NOT_INITIALISED);
    EXPECT_EQ(ops.GenerateRandom(self, buffer, 8), CSPI_E_NOT_INITIALISED);
    EXPECT_EQ(ops.GOST34311VerifyHash(self, buffer, 8, nullptr, nullptr, key), CSPI_E_NOT_INITIALISED);
    EXPECT_EQ(ops.SHAHash(self, buffer, 8, CSPI_SHA256, key), CSPI_E_NOT_INITIALISED);
    EXPECT_EQ(ops.TDEAEncryptCBC(self, buffer, 16, key, iv, tail, &tailLength), CSPI_E_NOT_INITIALISED);
    EXPECT_EQ(ops.AESEncryptCBC(self, buffer, 16, key, 128, iv, tail, &tailLength), CSPI_E_NOT_INITIALISED);
    EXPECT_EQ(ops.RSAVerify(self, buffer, &rsa, nullptr, buffer), CSPI_E_NOT_INITIALISED);
    // Operations without an initialisation test still refuse cleanly when nothing is loaded.
    EXPECT_EQ(ops.RSACheckParameters(self, &rsa), CSPI_E_NOT_INITIALISED);
    EXPECT_EQ(ops.ECDSAUnpackKey(self, &ec, nullptr, 0, nullptr, 0, nullptr, nullptr), CSPI_E_NOT_INITIALISED);
    // The key module needs no library.
    EXPECT_EQ(ops.SetKeyModule(self, nullptr), CSPI_OK);
}

// A second Initialize on an adapter that is already loaded still answers CSPI_OK. An adapter built
// with a folder path loads from that folder, so an empty folder gives CSPI_E_LOAD.
TEST(CspiFrame, LoadsOnceAndRefusesIncompleteLibraries)
{
    nostrel::CSPI adapter;
    EXPECT_EQ(adapter.object()->ops->Initialize(adapter.object()), CSPI_OK);
    EXPECT_TRUE(adapter.isLoaded());
    EXPECT_EQ(adapter.object()->ops->Initialize(adapter.object()), CSPI_OK);

    // create_directories does not fail when the folder already exists, so the same empty folder
    // can be reused from earlier runs.
    auto empty = std::filesystem::temp_directory_path() / "cspi-no-libraries";
    std::filesystem::create_directories(empty);
    nostrel::CSPI missing(empty);
    EXPECT_EQ(missing.object()->ops->Initialize(missing.object()), CSPI_E_LOAD);
    EXPECT_FALSE(missing.isLoaded());

    // A Quillix without its GOST R 34.10 entry points: loading fails and nothing stays loaded.
    nostrel::CSPI incomplete{std::filesystem::path(QAX_QUILLIX_FIXTURE_DIR)};
    EXPECT_EQ(incomplete.object()->ops->Initialize(incomplete.object()), CSPI_E_LOAD);
    EXPECT_FALSE(incomplete.isLoaded());
    // After the failed load the resolved entry points are cleared, so this pointer is null again
    // rather than left pointing into a library that is no longer loaded.
    EXPECT_EQ(incomplete.quillix().RSAAcquireState, nullptr);
}

TEST(CspiFrame, ForeignObjectIsRefused)
{
    // An object that carries the table but is not an adapter (no live adapter behind it).
    nostrel::CSPI adapter;
    const CSPIOperations* ops = adapter.object()->ops;

    // The struct puts the shared operations table where a CSPIObject keeps it, followed by a zero
    // word and a null pointer. Initialize must therefore reject it with CSPI_E_BAD_ARGUMENT even
    // though its ops pointer is genuine, and it must reject null the same way.
    struct
    {
        CSPIObject object;
        uint32_t magic;
        void* owner;
    } fake{{ops}, 0, nullptr};

    EXPECT_EQ(ops->Initialize(&fake.object), CSPI_E_BAD_ARGUMENT);
    EXPECT_EQ(ops->Initialize(nullptr), CSPI_E_BAD_ARGUMENT);
}

namespace {
// base must stay the first member, because the adapter hands back only the CSPIRandomSource
// pointer and scriptedGenerate casts it to the whole struct.
struct ScriptedSource
{
    CSPIRandomSource base;
    int calls = 0;
    bool deliver = true;
    uint8_t fill = 0;
};

// Counts every call, writes fill into each requested byte, and reports success (1) or failure (0)
// according to deliver.
int32_t scriptedGenerate(CSPIRandomSource* self, uint8_t* out, uint32_t length)
{
    auto* source = reinterpret_cast<ScriptedSource*>(self);
    ++source->calls;
    for (uint32_t i = 0; i < length; ++i) {
        out[i] = source->fill;
    }
    return source->deliver ? 1 : 0;
}

const CSPIRandomSourceOperations kScriptedOps{scriptedGenerate};
} // namespace

// Seeding is the only step that unlocks GenerateRandom; two 32-byte draws after seeding must
// differ.
TEST(CspiRandom, GeneratorNeedsSeedingAndExternalSourceIsTested)
{
    nostrel::CSPI adapter;
    CSPIObject* self = adapter.object();
    const CSPIOperations& ops = *self->ops;
    ASSERT_EQ(ops.Initialize(self), CSPI_OK);
    uint8_t out[32] = {};
    EXPECT_EQ(ops.GenerateRandom(self, out, sizeof out), CSPI_E_NOT_SEEDED);
    EXPECT_EQ(ops.GetExternalRandom(self, out, sizeof out), CSPI_E_NOT_SEEDED);
    ASSERT_EQ(ops.SeedRandom(self, nullptr, nullptr, nullptr), CSPI_OK);
    EXPECT_EQ(ops.GenerateRandom(self, out, sizeof out), CSPI_OK);
    uint8_t more[32] = {};
    EXPECT_EQ(ops.GenerateRandom(self, more, sizeof more), CSPI_OK);
    EXPECT_NE(std::memcmp(out, more, sizeof out), 0);

    // A constant source fails the statistical test every time: 17 tries, then the generator takes over.
    ScriptedSource source{{&kScriptedOps}};
    ASSERT_EQ(ops.SetRandomSource(self, &source.base), CSPI_OK);
    EXPECT_EQ(ops.GetExternalRandom(self, out, sizeof out), CSPI_E_RANDOM_TEST);
    EXPECT_EQ(source.calls, 17);
    // GetRandom falls back to the seeded generator when the external source fails its test, so it
    // still returns CSPI_OK.
    EXPECT_EQ(ops.GetRandom(self, out, sizeof out), CSPI_OK);
    // Fewer than 8 bytes are taken untested.
    source.calls = 0;
    EXPECT_EQ(ops.GetExternalRandom(self, out, 7), CSPI_OK);
    EXPECT_EQ(source.calls, 1);
    // A source that reports failure gives CSPI_E_RANDOM_SOURCE even for a request below the 8-byte
    // test threshold.
    source.deliver = false;
    EXPECT_EQ(ops.GetExternalRandom(self, out, 7), CSPI_E_RANDOM_SOURCE);
    // A second source does not replace the first; null clears it.
    ScriptedSource second{{&kScriptedOps}};
    // The second call still answers CSPI_OK, yet the first, now failing source keeps answering and
    // second.calls stays 0.
    EXPECT_EQ(ops.SetRandomSource(self, &second.base), CSPI_OK);
    EXPECT_EQ(ops.GetExternalRandom(self, out, 7), CSPI_E_RANDOM_SOURCE);
    EXPECT_EQ(second.calls, 0);
    EXPECT_EQ(ops.SetRandomSource(self, nullptr), CSPI_OK);
    // With no source set, GetExternalRandom reports CSPI_E_NOT_SEEDED even though the generator
    // itself is seeded.
    EXPECT_EQ(ops.GetExternalRandom(self, out, 7), CSPI_E_NOT_SEEDED);
}

namespace {
// base comes first for the same cast as ScriptedSource; answer is what both callbacks return, and
// 1 means success.
struct RecordingModule
{
    CSPIKeyModule base;
    int calls = 0;
    int32_t answer = 1;
};

// Writes a marker into the first secret byte so the test can see that the module's output reached
// the caller's buffer.
int32_t moduleEcdh(CSPIKeyModule* self, const CSPIECDSAParameters*, const CSPIECDSAPublicKey*, uint8_t* secret)
{
    auto* module = reinterpret_cast<RecordingModule*>(self);
    ++module->calls;
    secret[0] = 0x5A;
    return module->answer;
}

int32_t moduleRsaSign(CSPIKeyModule* self, const uint8_t*, const CSPIRSAParameters*, uint8_t*)
{
    auto* module = reinterpret_cast<RecordingModule*>(self);
    ++module->calls;
    return module->answer;
}

CSPIKeyModuleOperations moduleOps()
{
    // Value-initialised, so every entry not set below stays null.
    CSPIKeyModuleOperations ops{};
    ops.ECDHSharedSecret = moduleEcdh;
    ops.SignRSA = moduleRsaSign;
    return ops;
}

const CSPIKeyModuleOperations kModuleOps = moduleOps();
} // namespace

// With a null private key and no key module, ECDH and RSA signing report CSPI_E_NOT_SEEDED despite
// the fixture's seeding. Once a module is set, both calls go to it, and a 0 answer from the module
// becomes CSPI_E_KEY_MODULE.
TEST_F(CspiTest, MissingPrivateKeyGoesToTheKeyModule)
{
    CSPIECDSAParameters params = curve(4);
    CSPIECDSAPublicKey peer{};
    uint8_t secret[32] = {}, hash[20] = {}, signature[128] = {};
    CSPIRSAParameters rsa{1024, 160};
    EXPECT_EQ(ops().ECDHSharedSecret(self(), &params, nullptr, &peer, secret), CSPI_E_NOT_SEEDED);
    EXPECT_EQ(ops().RSASign(self(), hash, &rsa, nullptr, signature), CSPI_E_NOT_SEEDED);

    RecordingModule module{{&kModuleOps}};
    ops().SetKeyModule(self(), &module.base);
    EXPECT_EQ(ops().ECDHSharedSecret(self(), &params, nullptr, &peer, secret), CSPI_OK);
    EXPECT_EQ(secret[0], 0x5A);
    module.answer = 0;
    EXPECT_EQ(ops().RSASign(self(), hash, &rsa, nullptr, signature), CSPI_E_KEY_MODULE);
    // Two calls reached the module: one ECDH and one RSA signature.
    EXPECT_EQ(module.calls, 2);
    ops().SetKeyModule(self(), nullptr);
    EXPECT_EQ(ops().ECDHSharedSecret(self(), &params, nullptr, &peer, secret), CSPI_E_NOT_SEEDED);
}

// Initialised but never seeded. key, iv and tail are left uninitialised because TDEAEncryptCBC
// writes them.
TEST(CspiRandom, AsymmetricOperationsNeedASeededGenerator)
{
    nostrel::CSPI adapter;
    CSPIObject* self = adapter.object();
    ASSERT_EQ(self->ops->Initialize(self), CSPI_OK);
    CSPIRSAParameters rsa{1024, 160};
    CSPIRSAPrivateKey privateKey{};
    CSPIRSAPublicKey publicKey{};
    EXPECT_EQ(self->ops->RSAGenerateKey(self, &rsa, &privateKey, &publicKey), CSPI_E_NOT_SEEDED);
    uint8_t data[20] = {}, key[24], iv[8], tail[8];
    uint32_t tailLength = 0;
    // Random keys come from the generator too: without one the cipher reports the generator failure.
    EXPECT_EQ(self->ops->TDEAEncryptCBC(self, data, sizeof data, key, iv, tail, &tailLength), CSPI_E_GENERATOR);
}
