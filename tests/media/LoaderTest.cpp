/*
 * Drives each shared-library loader through the same sequence against fixture folders, so adding a
 * library means adding one row to kLoaders. Every test sets the provider folder itself, and
 * TearDown clears it so no test inherits another's folder.
 */
#include "provider/core/media/LibraryLoaders.h"
#include "provider/core/settings/RegistryFunctions.h"

#include <gtest/gtest.h>

namespace {

using namespace nostrel;

// One row per library: a name for the trace and the four free functions that load it, hand out its
// interface, release it and report whether it is loaded.
struct LoaderCase
{
    const char* name;
    int (*load)();
    int (*getInterface)(void**);
    void (*release)();
    bool (*loaded)();
};

const LoaderCase kLoaders[] = {
    {"Tendril", LoadTendril, GetTendrilInterface, ReleaseTendril, tendrilLoaded},
    {"Dornick", LoadDornick, GetDornickInterface, ReleaseDornick, dornickLoaded},
};

class LoaderTest : public ::testing::Test
{
protected:
    void TearDown() override { setProviderFolder({}); }
};

TEST_F(LoaderTest, CountedLoadsAndReleases)
{
    setProviderFolder(std::string(MEDIA_FIXTURES) + "/complete/");
    for (const LoaderCase& l : kLoaders) {
        SCOPED_TRACE(l.name);
        // A pointer to itself cannot equal any interface, so an unchanged out proves getInterface
        // wrote nothing.
        void* sentinel = &sentinel;
        void* out = sentinel;
        EXPECT_EQ(l.getInterface(&out), 0); // not loaded: out unchanged
        EXPECT_EQ(out, sentinel);
        l.release(); // nothing loaded: nothing happens
        EXPECT_FALSE(l.loaded());

        // Loads are counted. After two loads the first release keeps the library loaded, and only
        // the second release unloads it.
        ASSERT_EQ(l.load(), 1);
        ASSERT_EQ(l.load(), 1);
        EXPECT_NE(l.getInterface(&out), 0);
        EXPECT_NE(out, sentinel);
        l.release();
        EXPECT_TRUE(l.loaded());
        l.release();
        EXPECT_FALSE(l.loaded());
    }
}

TEST_F(LoaderTest, MissingFileOrEntryPointLoadsNothing)
{
    for (const char* folder : {"/no-entry", "/absent"}) {
        setProviderFolder(std::string(MEDIA_FIXTURES) + folder);
        for (const LoaderCase& l : kLoaders) {
            SCOPED_TRACE(std::string(l.name) + folder);
            EXPECT_EQ(l.load(), 0);
            EXPECT_FALSE(l.loaded());
        }
    }
}

TEST_F(LoaderTest, LibraryPathHasNoDoubledSeparator)
{
    // The .dll name becomes lib<name>.so in the folder, and "/opt/qax" and "/opt/qax/" give the
    // same path.
    EXPECT_EQ(outsideLibraryPath("/", "Dornick.dll").string(), "/libDornick.so");
    EXPECT_EQ(outsideLibraryPath("/opt/qax/", "Tendril.dll").string(), "/opt/qax/libTendril.so");
    EXPECT_EQ(outsideLibraryPath("/opt/qax", "Tendril.dll").string(), "/opt/qax/libTendril.so");
}

} // namespace
