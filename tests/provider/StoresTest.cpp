// The provider's start, open, reread and stop of its two file stores on the settings' folder.

#include "provider/core/engine/Stores.h"

#include "SettingsWriter.h"
#include "provider/core/engine/Engine.h"
#include "provider/core/settings/SettingsCache.h"
#include "provider/formats/SFennix.h"

#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using namespace nostrel;

class StoresTest : public ::testing::Test
{
protected:
    // registry_ is constructed before SetUp runs, so the settings written here go to the test's
    // own registry folder. LoadSettings then reads them back, and the engine uses formats_ as its
    // format object.
    void SetUp() override
    {
        char pattern[] = "/tmp/qax-stores-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        ASSERT_TRUE(qaxtest::writeMachineSettings(folder_.string()));
        ASSERT_EQ(LoadSettings(platform::HKEY_LOCAL_MACHINE, nullptr, 0, nullptr), 0);
        engine().formats = &formats_;
    }

    void TearDown() override
    {
        // Settings and the engine objects are reset before the folder is removed, so the next test
        // starts from an empty engine.
        FreeSettings();
        engine() = EngineObjects{};
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    qaxtest::ScopedRegistry registry_;
    SFennix formats_{nullptr, nullptr, nullptr};
    std::filesystem::path folder_;
};

TEST_F(StoresTest, OpenCloseAndRereadFollowTheStoresState)
{
    // Before InitializeStores, both open calls answer 1.
    EXPECT_EQ(OpenFileStores(), 1);
    EXPECT_EQ(OpenStores(true), 1);

    ASSERT_EQ(InitializeStores(0x100), 0);
    EXPECT_TRUE(engine().dialogCheck);
    ASSERT_NE(engine().certificateStore, nullptr);
    ASSERT_NE(engine().crlStore, nullptr);
    // After the start but before any full open, a reread answers 49.
    EXPECT_EQ(OpenStores(false), 49); // not open yet
    ASSERT_EQ(OpenStores(true), 0);
    EXPECT_TRUE(engine().storesOpen);
    EXPECT_TRUE(engine().probeStoresOpen());
    EXPECT_EQ(OpenFileStores(), 0); // already open
    EXPECT_EQ(OpenStores(false), 0);

    // A second start only counts.
    ASSERT_EQ(InitializeStores(0), 0);
    // This FinalizeStores balances the second InitializeStores, so the stores still exist.
    FinalizeStores();
    EXPECT_NE(engine().certificateStore, nullptr);

    EXPECT_EQ(CloseFileStores(), 0);
    EXPECT_FALSE(engine().probeStoresOpen());
    // A second close answers 49, the same code a reread gives when nothing is open.
    EXPECT_EQ(CloseFileStores(), 49);

    // A folder that went away: the stores stay closed.
    std::filesystem::remove_all(folder_);
    EXPECT_EQ(OpenStores(true), 49);
    EXPECT_FALSE(engine().storesOpen);

    // This FinalizeStores matches the first start and drops the stores, so opening answers 1
    // again, as it did before the start.
    FinalizeStores();
    EXPECT_EQ(engine().certificateStore, nullptr);
    EXPECT_EQ(OpenFileStores(), 1);
}

TEST_F(StoresTest, FilesThatDoNotDecodeAreSetAsideWhenTheStoresOpen)
{
    ASSERT_EQ(InitializeStores(0), 0);
    // Both undecodable files end up in the .undecodable subfolder. The full open moves these two,
    // and the later reread moves late.cer.
    for (const char* name : {"junk.cer", "junk.crl"}) {
        std::ofstream(folder_ / name, std::ios::binary) << "not a certificate";
    }
    // Left in the folder, they would make every reread a problem.
    ASSERT_EQ(OpenStores(true), 0);
    EXPECT_TRUE(std::filesystem::exists(folder_ / ".undecodable" / "junk.cer"));
    EXPECT_TRUE(std::filesystem::exists(folder_ / ".undecodable" / "junk.crl"));
    std::ofstream(folder_ / "late.cer", std::ios::binary) << "not one either";
    ASSERT_EQ(OpenStores(false), 0);
    EXPECT_TRUE(std::filesystem::exists(folder_ / ".undecodable" / "late.cer"));
    FinalizeStores();
}

} // namespace
