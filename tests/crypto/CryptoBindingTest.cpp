// The binding of the provider library against stub providers built for the tests.
#include "client/core/Core.h"
#include "client/core/Crypto.h"
#include "client/core/CryptoManagerImpl.h"
#include "client/core/Error.h"
#include "tests/crypto/StubProvider.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>

namespace {

using qaxtest::StubProviderFolder;

// InitializeCryptoLibrary's message, or "" when it does not raise.
QString initializeError(bool silent = false)
{
    // Any exception other than qax::Error propagates out of the test.
    try {
        qax::InitializeCryptoLibrary(silent);
    } catch (const qax::Error& e) {
        return e.message();
    }
    // An empty QString means InitializeCryptoLibrary returned normally.
    return QString();
}

TEST(CryptoBinding, NoLibraryRaisesAndBindsNothing)
{
    // An empty folder holds no provider library. InitializeCryptoLibrary raises the load error,
    // and nothing is bound afterwards.
    StubProviderFolder folder({});
    EXPECT_EQ(initializeError(), QString::fromUtf8(qax::CRYPTO_LOAD_ERROR));
    EXPECT_EQ(qax::CryptoFunctions(), nullptr);
    EXPECT_FALSE(qax::LoadCryptoLibrary());
}

TEST(CryptoBinding, LibraryLackingOneEntryIsRejectedAndUnloaded)
{
    // This stub lacks one entry, so loading must fail as a whole and the library must be unloaded
    // rather than left partly bound.
    StubProviderFolder folder(NOSTREL_STUB_WITHOUT_ERROR_DESCR_FILE);
    EXPECT_FALSE(qax::LoadCryptoLibrary());
    EXPECT_EQ(qax::CryptoFunctions(), nullptr);
    EXPECT_FALSE(folder.loaded());
    EXPECT_EQ(initializeError(), QString::fromUtf8(qax::CRYPTO_LOAD_ERROR));
}

// A libNostrel.so the dynamic linker would hand out for the bare name (here: one already loaded under that
// name, as the search path would give it) is not taken when the program's folder has none.
TEST(CryptoBinding, LibraryReachableOnlyByBareNameIsNotLoaded)
{
    StubProviderFolder elsewhere(NOSTREL_STUB_FILE);
    // RTLD_GLOBAL keeps the stub resident so that the bare-name dlopen below finds it.
    // dlclose(byName) drops only that extra reference.
    void* planted = ::dlopen(elsewhere.library().c_str(), RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(planted, nullptr);
    void* byName = ::dlopen(qax::CRYPTO_LIBRARY_NAME, RTLD_NOW);
    ASSERT_NE(byName, nullptr) << "the stub must answer to the bare name for this test to mean anything";
    ::dlclose(byName);

    StubProviderFolder empty({});
    // The loader looks only in the program's folder, which is empty here, so the resident stub is
    // not used.
    EXPECT_FALSE(qax::LoadCryptoLibrary());
    EXPECT_EQ(qax::CryptoFunctions(), nullptr);
    ::dlclose(planted);
}

TEST(CryptoBinding, BindsAllEntriesOnceAndUnloads)
{
    StubProviderFolder folder(NOSTREL_STUB_FILE);
    ASSERT_TRUE(qax::LoadCryptoLibrary());
    const qax::TCryptoFunctions* table = qax::CryptoFunctions();
    ASSERT_NE(table, nullptr);
// QAX_CRYPTO_FUNCTIONS expands the macro once per entry, so every table member gets its own check,
// named in the failure message.
#define QAX_EXPECT_BOUND(name) EXPECT_NE(table->name, nullptr) << #name;
    QAX_CRYPTO_FUNCTIONS(QAX_EXPECT_BOUND)
#undef QAX_EXPECT_BOUND
    EXPECT_TRUE(qax::LoadCryptoLibrary());
    EXPECT_EQ(qax::CryptoFunctions(), table);
    EXPECT_TRUE(folder.loaded());

    qax::UnloadCryptoLibrary();
    EXPECT_EQ(qax::CryptoFunctions(), nullptr);
    EXPECT_FALSE(folder.loaded());
    // A second unload, with nothing loaded, must return without effect.
    qax::UnloadCryptoLibrary();
}

TEST(CryptoBinding, InitializesInTheRequestedModeAndFinalisesOnce)
{
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent);
        StubProviderFolder folder(NOSTREL_STUB_FILE);
        EXPECT_EQ(initializeError(silent), QString());
        // The stub records the mode of its initialisation: -1 when silent, 0 otherwise.
        EXPECT_EQ(folder.state()->initializeSilent, silent ? -1 : 0);
        qax::FinalizeCryptoLibrary();
        EXPECT_EQ(qax::CryptoFunctions(), nullptr);
        EXPECT_FALSE(folder.loaded());
        // Finalising again after the library is gone has no effect.
        qax::FinalizeCryptoLibrary();
        qax::FinalizeCryptoLibrary();
    }
}

TEST(CryptoBinding, FailedInitialisationRaisesAndKeepsTheLibraryUntilFinalisation)
{
    StubProviderFolder folder(NOSTREL_STUB_FILE);
    ASSERT_TRUE(qax::LoadCryptoLibrary());
    // initializeResult 0 makes the stub's initialisation fail, which InitializeCryptoLibrary turns
    // into CRYPTO_INIT_ERROR. The next line pins that constant's text.
    folder.state()->initializeResult = 0;
    EXPECT_EQ(initializeError(), QString::fromUtf8(qax::CRYPTO_INIT_ERROR));
    EXPECT_EQ(initializeError(), QStringLiteral("Невідома помилка при завантажені криптобібліотеки."));
    ASSERT_NE(qax::CryptoFunctions(), nullptr);
    EXPECT_TRUE(folder.loaded());
    // Each failed attempt calls NstInitialize again, and the library stays loaded until
    // FinalizeCryptoLibrary.
    EXPECT_EQ(folder.state()->calls, (std::vector<std::string>{"NstInitialize", "NstInitialize"}));
    qax::FinalizeCryptoLibrary();
    EXPECT_FALSE(folder.loaded());
}

// The manager is created through Core; one whose provider fails to initialise leaves nothing loaded or kept.
TEST(CryptoBinding, ManagerLifetimeInitialisesAndFinalisesTheProvider)
{
    // Drops any manager kept from earlier tests, so that CryptoManager() creates a new one here.
    qax::Core::ReleaseSingletons();
    {
        StubProviderFolder folder(NOSTREL_STUB_FILE);
        ASSERT_TRUE(qax::LoadCryptoLibrary());
        folder.state()->initializeResult = 0;
        // Creation throws, and the library is left unloaded with no table bound.
        EXPECT_THROW(qax::Core::CryptoManager(), qax::Error);
        EXPECT_EQ(qax::CryptoFunctions(), nullptr);
        EXPECT_FALSE(folder.loaded());
    }
    {
        StubProviderFolder folder({});
        EXPECT_THROW(qax::Core::CryptoManager(), qax::Error);
    }
    {
        StubProviderFolder folder(NOSTREL_STUB_FILE);
        qax::ICryptoManagerPtr manager = qax::Core::CryptoManager();
        ASSERT_NE(manager, nullptr);
        // The second call returns the kept manager without initialising the provider again.
        EXPECT_EQ(qax::Core::CryptoManager(), manager);
        EXPECT_EQ(folder.state()->calls, (std::vector<std::string>{"NstInitialize"}));
        // The library stays loaded until both the local pointer and the one Core keeps are gone.
        manager.reset();
        qax::Core::ReleaseSingletons();
        EXPECT_FALSE(folder.loaded());
    }
}

} // namespace
