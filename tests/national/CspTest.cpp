// The national adapter: its table, loading and self-tests, random numbers and the symmetric operations.

#include "CspTestSupport.h"

#include <dlfcn.h>

#include <cstring>
#include <vector>

using namespace national_test;

namespace {

// Drives the national adapter only through its operation table and object pointer. The tests cover
// slot layout, the load-and-initialise lifecycle with broken fixture libraries, the external
// random source and its test, and the GOST 28147 and 34.311 symmetric operations. Each test uses
// either a locally built nostrel::CSP or CspFixture, which has already initialised and seeded one.
// Calls must come after Initialize, and random output must come after SeedRandom. Hash and gamma
// contexts are opaque pointers: Begin fills them, Update advances them, and End resets them to
// null. These constants are the fixed key, vector and block for the known-answer checks.
const auto kKey = fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
const auto kIv = fromHex("f1f2f3f4f5f6f7f8");
const auto kPlain16 = fromHex("0001020304050607f1f2f3f4f5f6f7f8");

// Returns the named substitution table in the 64-byte packed form that the hash and gamma
// operations take as their sbox argument.
std::vector<uint8_t> packed(std::string_view sbox)
{
    std::vector<uint8_t> out(64);
    sboxNamed(sbox).toPacked(out.data());
    return out;
}

// Each X-macro list expands once per slot, and the check proves that slot N sits N pointers into
// its table. A misnumbered or reordered field therefore fails here and names itself.
TEST(CspTable, SlotsSitAtTheirNumbers)
{
#define CHECK_SLOT(number, name, arguments) EXPECT_EQ(offsetof(CSPOperations, name), (number) * sizeof(void*)) << #name;
    CSP_OPERATION_LIST(CHECK_SLOT)
#undef CHECK_SLOT
#define CHECK_MODULE_SLOT(number, name, arguments)                                                                     \
    EXPECT_EQ(offsetof(CSPKeyModuleOperations, name), (number) * sizeof(void*)) << #name;
    CSP_KEY_MODULE_OPERATION_LIST(CHECK_MODULE_SLOT)
#undef CHECK_MODULE_SLOT
#define CHECK_PARAMETERS_SLOT(number, name, arguments)                                                                 \
    EXPECT_EQ(offsetof(CSPParametersOperations, name), (number) * sizeof(void*)) << #name;
    CSP_PARAMETERS_OPERATION_LIST(CHECK_PARAMETERS_SLOT)
#undef CHECK_PARAMETERS_SLOT
    EXPECT_EQ(CSP_SLOT_GOST28147GammaBeginGiven, 19);
    // The slot constants are checked against literal numbers too, because the offset checks only
    // compare the lists with the structs.
    EXPECT_EQ(CSP_SLOT_WrapSharedKey, 44);
}

TEST(CspLifecycle, OperationsAnswerNotInitialisedUntilInitialize)
{
    nostrel::CSP csp(libraryFolder());
    const CSPOperations* ops = csp.object()->ops;
    CSPObject* self = csp.object();
    uint8_t buffer[64] = {};
    void* context = nullptr;
    // Before Initialize, each operation tried here answers CSP_E_NOT_INITIALISED, even with null
    // arguments.
    EXPECT_EQ(ops->SeedRandom(self, nullptr, nullptr, nullptr), CSP_E_NOT_INITIALISED);
    EXPECT_EQ(ops->GenerateRandom(self, buffer, 8), CSP_E_NOT_INITIALISED);
    EXPECT_EQ(ops->GOST34311Hash(self, buffer, 8, nullptr, nullptr, buffer), CSP_E_NOT_INITIALISED);
    EXPECT_EQ(ops->GOST34311VerifyHash(self, buffer, 8, nullptr, nullptr, buffer), CSP_E_NOT_INITIALISED);
    EXPECT_EQ(ops->GOST28147GammaBeginGiven(self, nullptr, buffer, buffer, &context), CSP_E_NOT_INITIALISED);
    EXPECT_EQ(ops->GOFBDecryptBegin(self, nullptr, buffer, buffer, &context), CSP_E_NOT_INITIALISED);
    EXPECT_EQ(ops->DSTU4145CheckParametersAlt(self, buffer, buffer), CSP_E_NOT_INITIALISED);
    // SetKeyModule is the exception: it works before Initialize and accepts null.
    EXPECT_EQ(ops->SetKeyModule(self, nullptr), CSP_OK);

    EXPECT_EQ(ops->Initialize(self), CSP_OK);
    // Initialize can be repeated, and the second call still returns CSP_OK.
    EXPECT_EQ(ops->Initialize(self), CSP_OK);
    // Once initialised, the generator still refuses with CSP_E_NOT_SEEDED until SeedRandom
    // succeeds; all-null seeding is accepted here.
    EXPECT_EQ(ops->GenerateRandom(self, buffer, 8), CSP_E_NOT_SEEDED);
    EXPECT_EQ(ops->SeedRandom(self, nullptr, nullptr, nullptr), CSP_OK);
    EXPECT_EQ(ops->GenerateRandom(self, buffer, 8), CSP_OK);
}

TEST(CspLifecycle, LoadsFromItsOwnFolderByDefault)
{
    // No folder is given, yet Initialize still succeeds, so the default constructor finds the
    // libraries on its own.
    nostrel::CSP csp;
    EXPECT_EQ(csp.object()->ops->Initialize(csp.object()), CSP_OK);
}

TEST(CspLifecycle, FailuresOfTheOutsideLibraries)
{
    // Each case names a fixture folder, the two library builds copied into it, and the codes that
    // Initialize and SeedRandom must then return.
    struct Case
    {
        const char* name;
        const char* quillon;
        const char* quilmark;
        int32_t initialize;
        int32_t seed;
    } cases[] = {
        {"missing-entry", QUILLON_MISSING_ENTRY_LIBRARY, QUILMARK_LIBRARY, CSP_E_LOAD, CSP_E_NOT_INITIALISED},
        {"failing-self-test",
         QUILLON_FAILING_SELF_TEST_LIBRARY,
         QUILMARK_LIBRARY,
         CSP_E_SELF_TEST,
         CSP_E_NOT_INITIALISED},
        {"generator-off", QUILLON_LIBRARY, QUILMARK_GENERATOR_OFF_LIBRARY, CSP_OK, CSP_E_GENERATOR},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // fixtureFolder makes a new folder on every call, so cases never share library files.
        const auto dir = fixtureFolder(c.name, c.quillon, c.quilmark);
        {
            // The CSP lives in an inner scope so that it is destroyed before remove_all deletes
            // the library files it loaded.
            nostrel::CSP csp(dir);
            const CSPOperations* ops = csp.object()->ops;
            EXPECT_EQ(ops->Initialize(csp.object()), c.initialize);
            EXPECT_EQ(ops->Initialize(csp.object()), c.initialize) << "a second call tries again";
            const auto seed = byteRange(8);
            const auto key = byteRange(32);
            // With no random source the generator is asked even when seed and key are both given.
            EXPECT_EQ(ops->SeedRandom(csp.object(), nullptr, seed.data(), key.data()), c.seed);
            // After a load failure, neither library may stay mapped. dlopen with RTLD_NOLOAD
            // returns a handle only for an already loaded library, so null shows that the adapter
            // closed both.
            if (c.initialize == CSP_E_LOAD) {
                for (const char* lib : {"libQuillon.so", "libQuilmark.so"}) {
                    void* handle = dlopen((dir / lib).c_str(), RTLD_NOW | RTLD_NOLOAD);
                    EXPECT_EQ(handle, nullptr) << lib << " stayed loaded";
                    // A handle from RTLD_NOLOAD still adds a reference, so it is closed to balance
                    // that.
                    if (handle) {
                        dlclose(handle);
                    }
                }
            }
        }
        std::filesystem::remove_all(dir);
    }
    // A folder without the random-sequence library.
    const auto dir = fixtureFolder("no-quilmark", QUILLON_LIBRARY, QUILMARK_LIBRARY);
    // Both libraries are copied, then the random-sequence one is deleted, leaving only
    // libQuillon.so; Initialize must then report CSP_E_LOAD.
    std::filesystem::remove(dir / "libQuilmark.so");
    {
        nostrel::CSP csp(dir);
        EXPECT_EQ(csp.object()->ops->Initialize(csp.object()), CSP_E_LOAD);
    }
    std::filesystem::remove_all(dir);
}

using CspRandom = CspFixture;

TEST_F(CspRandom, ExternalSourceIsTestedAndFallsBack)
{
    uint8_t out[64];
    // With no source set, the external path has nothing to draw from and reports CSP_E_NOT_SEEDED.
    EXPECT_EQ(ops->GetExternalRandom(self, out, 8), CSP_E_NOT_SEEDED);

    // A default scripted source is stuck: it fills every request with the byte 0.
    ScriptedRandomSource stuck;
    ASSERT_EQ(ops->SetRandomSource(self, &stuck.base), CSP_OK);
    // Seven bytes come back from a single call with no test applied, whereas eight bytes are
    // tested.
    EXPECT_EQ(ops->GetExternalRandom(self, out, 7), CSP_OK) << "short output is taken untested";
    EXPECT_EQ(stuck.calls, 1);
    stuck.calls = 0;
    // Eight stuck bytes fail the test after 17 calls to the source, so the adapter retries before
    // giving up with CSP_E_RANDOM_TEST.
    EXPECT_EQ(ops->GetExternalRandom(self, out, 8), CSP_E_RANDOM_TEST);
    EXPECT_EQ(stuck.calls, 17);
    EXPECT_EQ(ops->GetRandom(self, out, 8), CSP_OK) << "the generator stands in";
    // SeedRandom with no seed draws from the failing source and passes its CSP_E_RANDOM_TEST on.
    EXPECT_EQ(ops->SeedRandom(self, nullptr, nullptr, nullptr), CSP_E_RANDOM_TEST);

    // A second source does not replace the first; null clears it.
    ScriptedRandomSource real;
    real.real = true;
    // Setting a second source while one is held returns CSP_OK but keeps the stuck source. The
    // next failure and real.calls of 0 show this.
    EXPECT_EQ(ops->SetRandomSource(self, &real.base), CSP_OK);
    stuck.calls = 0;
    EXPECT_EQ(ops->GetExternalRandom(self, out, 8), CSP_E_RANDOM_TEST);
    EXPECT_EQ(real.calls, 0);
    // Null clears the source, which returns the external path to CSP_E_NOT_SEEDED.
    EXPECT_EQ(ops->SetRandomSource(self, nullptr), CSP_OK);
    EXPECT_EQ(ops->GetExternalRandom(self, out, 8), CSP_E_NOT_SEEDED);

    EXPECT_EQ(ops->SetRandomSource(self, &real.base), CSP_OK);
    // A source that passes the test is called once for all 64 bytes.
    EXPECT_EQ(ops->GetExternalRandom(self, out, 64), CSP_OK);
    EXPECT_EQ(real.calls, 1);
    EXPECT_EQ(ops->SeedRandom(self, nullptr, nullptr, nullptr), CSP_OK);
    // The source is cleared before the scripted objects go out of scope.
    ops->SetRandomSource(self, nullptr);

    ScriptedRandomSource silent;
    // A source that returns 0 is a source failure, CSP_E_RANDOM_SOURCE, not a test failure.
    silent.deliver = false;
    ops->SetRandomSource(self, &silent.base);
    EXPECT_EQ(ops->GetExternalRandom(self, out, 8), CSP_E_RANDOM_SOURCE);
    ops->SetRandomSource(self, nullptr);
}

using CspSymmetric = CspFixture;

TEST_F(CspSymmetric, EncryptWithMacKeepsATailForPartialBlocks)
{
    // tailLength counts the bytes from the end of the input up to the next 8-byte boundary. For
    // example, 13 gives 16 - 13 = 3, 1 gives 7, and whole blocks give 0.
    struct Case
    {
        uint32_t length;
        uint32_t tailLength;
    } cases[] = {{16, 0}, {13, 3}, {8, 0}, {1, 7}};

    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const auto plain = byteRange(c.length, 0x30);
        auto data = plain;
        uint8_t mac[4];
        uint8_t tail[8];
        // The tail is pre-filled with 0xee and tailLength set to 99, so the test can see what the
        // call writes.
        std::memset(tail, 0xee, sizeof tail);
        uint32_t tailLength = 99;
        ASSERT_EQ(ops->GOST28147EncryptWithPassword(
                      self, data.data(), c.length, nullptr, nullptr, mac, tail, &tailLength, nullptr, kKey.data()),
                  CSP_OK);
        EXPECT_EQ(tailLength, c.tailLength);
        if (c.tailLength == 0) {
            EXPECT_EQ(toHex(tail, 8), "eeeeeeeeeeeeeeee") << "tail untouched";
        }
        EXPECT_NE(data, plain);
        // Decryption takes back the MAC, the tail and the tail length produced by encryption.
        ASSERT_EQ(ops->GOST28147DecryptWithPassword(
                      self, data.data(), c.length, nullptr, nullptr, mac, tail, tailLength, nullptr, kKey.data()),
                  CSP_OK);
        EXPECT_EQ(data, plain);
        // A MAC changed in one bit is refused with CSP_E_MISMATCH.
        mac[0] ^= 1;
        EXPECT_EQ(ops->GOST28147DecryptWithPassword(
                      self, data.data(), c.length, nullptr, nullptr, mac, tail, tailLength, nullptr, kKey.data()),
                  CSP_E_MISMATCH);
    }
}

TEST_F(CspSymmetric, MacIsOverThePlainTextAndMatchesTheKnownAnswer)
{
    auto data = byteRange(16);
    uint8_t mac[4];
    uint32_t tailLength = 0;
    // A null tail is accepted when the length is a whole number of blocks, as 16 is.
    ASSERT_EQ(ops->GOST28147EncryptWithPassword(
                  self, data.data(), 16, nullptr, nullptr, mac, nullptr, &tailLength, nullptr, kKey.data()),
              CSP_OK);
    EXPECT_EQ(toHex(mac, 4), "3750cbb0");
    // Simple substitution: each block encrypts alone.
    auto ecb = kPlain16;
    // mac is overwritten here; only the cipher text of this call is compared.
    ASSERT_EQ(ops->GOST28147EncryptWithPassword(
                  self, ecb.data(), 16, nullptr, nullptr, mac, nullptr, &tailLength, nullptr, kKey.data()),
              CSP_OK);
    EXPECT_EQ(toHex(ecb), "e393a17df2b6de6f2086d8230c277432");
}

TEST_F(CspSymmetric, PasswordTakesPrecedenceOverKey)
{
    const auto plain = byteRange(24);
    auto data = plain;
    uint8_t mac[4];
    uint32_t tailLength;
    // Both a password and a key are given, and the next two calls show the password decides the
    // key.
    ASSERT_EQ(ops->GOST28147EncryptWithPassword(
                  self, data.data(), 24, nullptr, nullptr, mac, nullptr, &tailLength, "пароль", kKey.data()),
              CSP_OK);
    // A copy is decrypted so that data still holds the cipher text for the password attempt.
    auto copy = data;
    // Decrypting with the key alone does not reproduce the MAC, so that key was not the one used.
    EXPECT_EQ(ops->GOST28147DecryptWithPassword(
                  self, copy.data(), 24, nullptr, nullptr, mac, nullptr, 0, nullptr, kKey.data()),
              CSP_E_MISMATCH);
    EXPECT_EQ(
        ops->GOST28147DecryptWithPassword(self, data.data(), 24, nullptr, nullptr, mac, nullptr, 0, "пароль", nullptr),
        CSP_OK);
    EXPECT_EQ(data, plain);
    // With neither password nor key the call is refused, both at 24 bytes and at 13, which is not
    // a whole number of blocks.
    EXPECT_EQ(ops->GOST28147EncryptWithPassword(
                  self, data.data(), 24, nullptr, nullptr, mac, nullptr, &tailLength, nullptr, nullptr),
              CSP_E_BAD_ARGUMENT);
    EXPECT_EQ(ops->GOST28147EncryptWithPassword(
                  self, data.data(), 13, nullptr, nullptr, mac, nullptr, &tailLength, nullptr, nullptr),
              CSP_E_BAD_ARGUMENT);
}

TEST_F(CspSymmetric, LengthsThatWrapWhenRoundedUpToBlocksAreRefused)
{
    // Rounded up to whole blocks this length passes 2^32 and would wrap to a short work buffer.
    auto data = byteRange(16);
    uint8_t mac[4] = {}, tail[8] = {};
    uint32_t tailLength = 0;
    // 0xFFFFFFF9 + 7 = 0x100000000, which is 0 in 32 bits. The buffer holds only 16 bytes, so the
    // call must refuse before touching it.
    EXPECT_EQ(ops->GOST28147EncryptWithPassword(
                  self, data.data(), 0xFFFFFFF9u, nullptr, nullptr, mac, tail, &tailLength, nullptr, kKey.data()),
              CSP_E_BAD_ARGUMENT);
    // Decryption with a tail of 7 rounds to the same wrapped length and is refused too.
    EXPECT_EQ(ops->GOST28147DecryptWithPassword(
                  self, data.data(), 0xFFFFFFF9u, nullptr, nullptr, mac, tail, 7, nullptr, kKey.data()),
              CSP_E_BAD_ARGUMENT);
}

TEST_F(CspSymmetric, HashingWholeInChunksAndVerified)
{
    struct Case
    {
        const char* sbox;
        const char* msg;
        const char* hash;
    } cases[] = {
        {"dstu4145_default", "abc", "a34a53504d8ba070cb73a583146167a0a3c226d793440d9cea24465fe02251f2"},
        {"gostr3411_94_test",
         "Suppose the original message has length = 50 bytes",
         "471aba57a60a770d3a76130635c1fbea4ef14de51f78b4ae57dd893b62f55208"},
        {"gostr3411_94_cryptopro", "", "981e5f3ca30c841487830f84fb433e13ac1101569b9c13584ac483234cd656c0"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.sbox);
        // Each case brings its own substitution table, packed once and used by every call in the
        // case.
        const auto sbox = packed(c.sbox);
        const auto* msg = reinterpret_cast<const uint8_t*>(c.msg);
        const auto length = static_cast<uint32_t>(std::strlen(c.msg));
        uint8_t out[32];
        ASSERT_EQ(ops->GOST34311Hash(self, msg, length, sbox.data(), nullptr, out), CSP_OK);
        EXPECT_EQ(toHex(out, 32), c.hash);
        void* context = nullptr;
        ASSERT_EQ(ops->GOST34311HashBegin(self, sbox.data(), nullptr, &context), CSP_OK);
        // The message goes in 5-byte pieces: the 50-byte message takes ten updates and "abc" one
        // update of 3. The empty message takes none, so End follows Begin directly.
        for (uint32_t pos = 0; pos < length; pos += 5) {
            ASSERT_EQ(ops->GOST34311HashUpdate(self, msg + pos, std::min(5u, length - pos), &context), CSP_OK);
        }
        // HashEnd writes the digest and resets the caller's context pointer to null.
        ASSERT_EQ(ops->GOST34311HashEnd(self, out, &context), CSP_OK);
        EXPECT_EQ(context, nullptr);
        EXPECT_EQ(toHex(out, 32), c.hash);
        // VerifyHash recomputes the hash over the message and compares it with out, so one flipped
        // bit gives CSP_E_MISMATCH.
        EXPECT_EQ(ops->GOST34311VerifyHash(self, msg, length, sbox.data(), nullptr, out), CSP_OK);
        out[31] ^= 1;
        EXPECT_EQ(ops->GOST34311VerifyHash(self, msg, length, sbox.data(), nullptr, out), CSP_E_MISMATCH);
    }
    // Key material is hashed in whole bytes of its bit length.
    const auto key = byteRange(33);
    uint8_t a[32];
    uint8_t b[32];
    // 257 bits become 257 / 8 = 32 bytes, so the 33rd byte is left out and the result equals a
    // plain hash of the first 32.
    ASSERT_EQ(ops->HashKey(self, key.data(), 257, nullptr, nullptr, a), CSP_OK);
    ASSERT_EQ(ops->GOST34311Hash(self, key.data(), 32, nullptr, nullptr, b), CSP_OK);
    EXPECT_EQ(toHex(a, 32), toHex(b, 32));
}

TEST_F(CspSymmetric, GammaOneShotAndContexts)
{
    const auto sbox = packed("gost28147_cryptopro_a");
    std::vector<uint8_t> data(32, 0);
    // Gamma over zeros yields the key stream itself, and the same call repeated undoes it, leaving
    // zeros.
    ASSERT_EQ(ops->GOST28147CryptGamma(self, data.data(), 32, sbox.data(), kKey.data(), kIv.data()), CSP_OK);
    EXPECT_EQ(toHex(data), "b4f2e61f21c3dab50eced0311a631b5b7b7a0e77c9e123ddaed967288d3401eb");
    const auto gamma = data;
    ASSERT_EQ(ops->GOST28147CryptGamma(self, data.data(), 32, sbox.data(), kKey.data(), kIv.data()), CSP_OK);
    EXPECT_EQ(data, std::vector<uint8_t>(32, 0));

    // A context in chunks gives the same stream; a resync lands on a given block.
    void* context = nullptr;
    ASSERT_EQ(ops->GOST28147GammaBeginGiven(self, sbox.data(), kKey.data(), kIv.data(), &context), CSP_OK);
    // The stream continues across a 5-byte split, and the decrypt update gives the same bytes as
    // the plain update on a gamma context.
    ASSERT_EQ(ops->GOST28147GammaUpdate(self, data.data(), 5, &context), CSP_OK);
    ASSERT_EQ(ops->GOST28147GammaDecryptUpdate(self, data.data() + 5, 27, &context), CSP_OK);
    EXPECT_EQ(data, gamma);
    std::vector<uint8_t> block(8, 0);
    // UpdateSync with block number 2 restarts at byte 2 * 8 = 16, so it matches bytes 16 to 23 of
    // the one-shot stream.
    ASSERT_EQ(ops->GOST28147GammaUpdateSync(self, block.data(), 8, 2, 0, &context), CSP_OK);
    EXPECT_EQ(toHex(block), toHex(gamma.data() + 16, 8));
    EXPECT_EQ(ops->GOST28147GammaEnd(self, &context), CSP_OK);
    EXPECT_EQ(context, nullptr);
    // Ending an already cleared context still returns CSP_OK.
    EXPECT_EQ(ops->GOST28147GammaEnd(self, &context), CSP_OK);

    // A generated key and vector reach the caller and drive the same stream as a given context.
    uint8_t key[32] = {};
    uint8_t iv[8] = {};
    void* generated = nullptr;
    void* given = nullptr;
    // With its flag set to 1, Begin writes a generated key and vector into key and iv, which start
    // as zeros; the next check shows the key changed.
    ASSERT_EQ(ops->GOST28147GammaBegin(self, nullptr, key, iv, 1, &generated), CSP_OK);
    EXPECT_NE(toHex(key, 32), std::string(64, '0'));
    // The returned pair goes to BeginGiven, and both contexts must then give the same 40 bytes of
    // stream.
    ASSERT_EQ(ops->GOST28147GammaBeginGiven(self, nullptr, key, iv, &given), CSP_OK);
    std::vector<uint8_t> x(40, 0), y(40, 0);
    ASSERT_EQ(ops->GOST28147GammaUpdate(self, x.data(), 40, &generated), CSP_OK);
    ASSERT_EQ(ops->GOST28147GammaUpdate(self, y.data(), 40, &given), CSP_OK);
    EXPECT_EQ(x, y);
    // These end calls close the two contexts; their results are not checked.
    ops->GOST28147GammaEnd(self, &generated);
    ops->GOST28147GammaDecryptEnd(self, &given);

    uint8_t newKey[32];
    uint8_t newIv[8];
    auto text = byteRange(21);
    // A fresh key and vector are returned with the cipher text, and CryptGamma with them restores
    // the original 21 bytes.
    ASSERT_EQ(ops->GOST28147EncryptGammaNewKey(self, text.data(), 21, nullptr, newKey, newIv), CSP_OK);
    ASSERT_EQ(ops->GOST28147CryptGamma(self, text.data(), 21, nullptr, newKey, newIv), CSP_OK);
    EXPECT_EQ(text, byteRange(21));
}

TEST_F(CspSymmetric, GammaWithFeedbackOneShotAndContexts)
{
    auto data = fromHex("2087da200822723550e23484a5");
    // Known answer for the feedback mode over 13 bytes, which is not a whole number of blocks.
    ASSERT_EQ(ops->GOST28147DecryptGOFB(self, data.data(), 13, nullptr, kKey.data(), kIv.data()), CSP_OK);
    EXPECT_EQ(toHex(data), "00010203040506070809101112");

    uint8_t key[32];
    uint8_t iv[8];
    const auto plain = byteRange(45);
    auto whole = plain;
    // key and iv start uninitialised because this call fills them with a generated pair, which the
    // contexts below reuse.
    ASSERT_EQ(ops->GOST28147EncryptGOFB(self, whole.data(), 45, nullptr, key, iv), CSP_OK);
    void* enc = nullptr;
    // Given that pair with flag 0, the chunked encryptor must match the one-shot cipher text. Its
    // 45 bytes go in as seven pieces of 6 and a last piece of 3.
    ASSERT_EQ(ops->GOFBEncryptBegin(self, nullptr, key, iv, 0, &enc), CSP_OK);
    auto chunks = plain;
    for (uint32_t pos = 0; pos < 45; pos += 6) {
        ASSERT_EQ(ops->GOFBEncryptUpdate(self, chunks.data() + pos, std::min(6u, 45 - pos), &enc), CSP_OK);
    }
    EXPECT_EQ(chunks, whole);
    EXPECT_EQ(ops->GOFBEncryptEnd(self, &enc), CSP_OK);
    void* dec = nullptr;
    ASSERT_EQ(ops->GOFBDecryptBegin(self, nullptr, key, iv, &dec), CSP_OK);
    // Decryption splits at 3 and 42, boundaries unlike those of encryption, so the feedback state
    // must carry across uneven pieces.
    ASSERT_EQ(ops->GOFBDecryptUpdate(self, chunks.data(), 3, &dec), CSP_OK);
    ASSERT_EQ(ops->GOFBDecryptUpdate(self, chunks.data() + 3, 42, &dec), CSP_OK);
    EXPECT_EQ(chunks, plain);
    EXPECT_EQ(ops->GOFBDecryptEnd(self, &dec), CSP_OK);
    EXPECT_EQ(dec, nullptr);
}

} // namespace
