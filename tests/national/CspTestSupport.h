/*
 * Prepares the adapter for tests. CspFixture builds a nostrel::CSP over the build's libraries,
 * initialises and seeds it before each test, and exposes its operation table and object.
 * fixtureFolder fills fresh folders with chosen builds of the two libraries under the names the
 * adapter loads; the caller deletes each folder after use. ScriptedRandomSource and
 * ScriptedKeyModule fill the adapter's callback tables. Each embeds its callback struct as the
 * first member, so the pointer passed back to a callback can be cast to the whole object. They
 * count calls so tests can check what the adapter asked.
 */
#pragma once

// Adapter fixtures: an initialised and seeded CSP over the libraries in the build, folders holding fixture
// variants of the libraries, and scripted random sources and key modules.

#include "TestSBoxes.h"
#include "provider/core/algorithms/Csp.h"

#include <gtest/gtest.h>

#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace national_test {

inline std::filesystem::path libraryFolder()
{
    // The folder of QUILLON_LIBRARY is taken as the folder for both libraries of the build.
    return std::filesystem::path(QUILLON_LIBRARY).parent_path();
}

// A fresh folder with the given builds of the two libraries under their real names.
inline std::filesystem::path fixtureFolder(const std::string& name, const char* quillon, const char* quilmark)
{
    // The process id and a counter shared by all calls make every folder name unique, within one
    // test process and across several.
    static std::atomic<int> counter{0};
    const auto dir = std::filesystem::temp_directory_path()
                     / ("qax-national-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + name);
    std::filesystem::create_directories(dir);
    // Copies go under fixed names whatever the source files are called, overwriting earlier
    // copies; nothing here removes the folder.
    std::filesystem::copy_file(quillon, dir / "libQuillon.so", std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(quilmark, dir / "libQuilmark.so", std::filesystem::copy_options::overwrite_existing);
    return dir;
}

class CspFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The CSP is held by pointer so that it is built in SetUp and destroyed with the fixture
        // after each test.
        csp = std::make_unique<nostrel::CSP>(libraryFolder());
        ops = csp->object()->ops;
        self = csp->object();
        // A failing ASSERT in SetUp stops the test before its body runs.
        ASSERT_EQ(ops->Initialize(self), CSP_OK);
        const auto seed = byteRange(8, 3);
        const auto key = byteRange(32, 9);
        // A fixed seed and key let every test draw random numbers at once.
        ASSERT_EQ(ops->SeedRandom(self, nullptr, seed.data(), key.data()), CSP_OK);
    }

    std::unique_ptr<nostrel::CSP> csp;
    const CSPOperations* ops = nullptr;
    CSPObject* self = nullptr;
};

// A random source that answers as scripted and counts its calls.
struct ScriptedRandomSource
{
    // base must stay the first member, because generate casts the CSPRandomSource pointer it
    // receives back to the whole struct.
    CSPRandomSource base{&kOperations};
    int calls = 0;
    bool deliver = true;
    uint8_t fill = 0;  // a stuck source repeats this byte
    bool real = false; // the system generator instead

    // Returns 1 when bytes were written and 0 otherwise; calls counts every invocation, failed
    // ones included.
    static int32_t generate(CSPRandomSource* self, uint8_t* out, uint32_t length)
    {
        auto* s = reinterpret_cast<ScriptedRandomSource*>(self);
        ++s->calls;
        if (!s->deliver) {
            return 0;
        }
        if (s->real) {
            // This succeeds only when getrandom fills the whole request in one call.
            return getrandom(out, length, 0) == static_cast<ssize_t>(length) ? 1 : 0;
        }
        std::memset(out, s->fill, length);
        return 1;
    }

    static constexpr CSPRandomSourceOperations kOperations{&generate};
};

// A key module that answers as scripted and records what it was asked.
struct ScriptedKeyModule
{
    // base must stay the first member, because of() casts the CSPKeyModule pointer back to the
    // whole struct.
    CSPKeyModule base{&kOperations};
    int32_t answer = 1;
    int32_t probeAnswer = 1;
    // There is one counter per callback, indexed in kOperations order: 0 and 1 for the two
    // generators through 10 for unwrap.
    int calls[11] = {};
    uint32_t probedOperation = 0;
    uint8_t lastBlock[CSP_VERIFICATION_BLOCK_SIZE] = {};
    void* queryArguments[4] = {};

    static ScriptedKeyModule* of(CSPKeyModule* m) { return reinterpret_cast<ScriptedKeyModule*>(m); }

    // A zero 4-byte value at offset 80 of curve marks a probe. The 4 bytes at offset 152 of params
    // then go into probedOperation, and probeAnswer is returned instead of answer.
    static int32_t generate(CSPKeyModule* m, const uint8_t* curve, uint8_t* params, uint8_t*, int op)
    {
        auto* s = of(m);
        ++s->calls[op];
        uint32_t degree;
        std::memcpy(&degree, curve + 80, 4);
        if (degree == 0) {
            std::memcpy(&s->probedOperation, params + 152, 4);
            return s->probeAnswer;
        }
        return s->answer;
    }

    static int32_t generateKey(CSPKeyModule* m, const uint8_t* c, uint8_t* p, uint8_t* q)
    {
        return generate(m, c, p, q, 0);
    }

    static int32_t generateKeyAlt(CSPKeyModule* m, const uint8_t* c, uint8_t* p, uint8_t* q)
    {
        return generate(m, c, p, q, 1);
    }

    // Keeps a copy of the block to be signed so tests can inspect it.
    static int32_t sign(CSPKeyModule* m, const uint8_t* block, uint8_t*, const uint8_t*, uint8_t*)
    {
        ++of(m)->calls[2];
        std::memcpy(of(m)->lastBlock, block, CSP_VERIFICATION_BLOCK_SIZE);
        return of(m)->answer;
    }

    static int32_t
    shared(CSPKeyModule* m, const uint8_t*, uint8_t*, const uint8_t*, uint8_t*, uint8_t*, uint32_t, uint8_t*)
    {
        ++of(m)->calls[3];
        return of(m)->answer;
    }

    static int32_t sharedEx(
        CSPKeyModule* m, const uint8_t*, uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, uint32_t, const uint8_t*)
    {
        ++of(m)->calls[4];
        return of(m)->answer;
    }

    static int32_t check(CSPKeyModule* m, const uint8_t*, uint8_t*, const uint8_t*)
    {
        ++of(m)->calls[5];
        return of(m)->answer;
    }

    static int32_t checkAlt(CSPKeyModule* m, const uint8_t*, uint8_t*, const uint8_t*)
    {
        ++of(m)->calls[6];
        return of(m)->answer;
    }

    // Records the four raw pointers it received so tests can compare them with those they passed.
    static int32_t query(CSPKeyModule* m, void* a, void* b, void* c, void* d)
    {
        ++of(m)->calls[7];
        of(m)->queryArguments[0] = a;
        of(m)->queryArguments[1] = b;
        of(m)->queryArguments[2] = c;
        of(m)->queryArguments[3] = d;
        return of(m)->answer;
    }

    static int32_t hashKey(CSPKeyModule* m, uint8_t*)
    {
        ++of(m)->calls[8];
        return of(m)->answer;
    }

    static int32_t wrap(CSPKeyModule* m,
                        const uint8_t*,
                        uint8_t*,
                        const uint8_t*,
                        const uint8_t*,
                        const uint8_t*,
                        uint32_t,
                        const uint8_t*,
                        const uint8_t*,
                        const uint8_t*,
                        uint8_t*)
    {
        ++of(m)->calls[9];
        return of(m)->answer;
    }

    static int32_t unwrap(CSPKeyModule* m,
                          const uint8_t*,
                          uint8_t*,
                          const uint8_t*,
                          const uint8_t*,
                          const uint8_t*,
                          uint32_t,
                          const uint8_t*,
                          const uint8_t*,
                          const uint8_t*,
                          uint8_t*)
    {
        ++of(m)->calls[10];
        return of(m)->answer;
    }

    // The table is initialised by position, so this order must match the fields of
    // CSPKeyModuleOperations and the indices used in calls.
    static constexpr CSPKeyModuleOperations kOperations{
        &generateKey, &generateKeyAlt, &sign, &shared, &sharedEx, &check, &checkAlt, &query, &hashKey, &wrap, &unwrap};
};

} // namespace national_test
