#include "platform/Shell.h"

#include "platform/Service.h"
#include "platform/SystemInfo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

using namespace platform;

TEST(Shell, OpensThroughXdgOpenWithOneArgument)
{
    ShellRecorder recorder;
    const auto cwd = std::filesystem::current_path();
    const std::pair<const char*, std::string> cases[] = {
        {"/srv/data/qaxHelp.chm", "/srv/data/qaxHelp.chm"},
        {"mailto:a@b.example?subject=x; rm -rf ~", "mailto:a@b.example?subject=x; rm -rf ~"},
        {"https://example.org/update", "https://example.org/update"},
        {"report 1.xml", (cwd / "report 1.xml").string()},
        {"--help", (cwd / "--help").string()}, // never read as an option
    };
    for (const auto& [target, arg] : cases) {
        EXPECT_TRUE(shellOpen(target));
        ASSERT_FALSE(recorder.calls().empty());
        EXPECT_EQ(recorder.calls().back(), (std::vector<std::string>{"xdg-open", arg})) << target;
    }
    EXPECT_FALSE(shellOpen(""));
    EXPECT_EQ(recorder.calls().size(), std::size(cases));
}

TEST(Shell, StartsProgramsWithoutWaiting)
{
    EXPECT_TRUE(startDetached({"true"}));
    EXPECT_FALSE(startDetached({"qax-no-such-program-here"}));
    EXPECT_FALSE(startDetached({}));
    ShellRecorder failing(false);
    EXPECT_FALSE(shellOpen("/tmp/x"));
}

// The real runner with an opener of the test's own put first on PATH in place of xdg-open.
class FakeOpener : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/qax-opener-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        const char* path = std::getenv("PATH");
        oldPath_ = path != nullptr ? path : "";
        ::setenv("PATH", (dir_.string() + ":" + oldPath_).c_str(), 1);
    }

    void TearDown() override
    {
        ::setenv("PATH", oldPath_.c_str(), 1);
        std::filesystem::remove_all(dir_);
    }

    // xdg-open as a script with this body.
    void Opener(const std::string& body)
    {
        const auto script = dir_ / "xdg-open";
        std::FILE* f = std::fopen(script.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(("#!/bin/sh\n" + body + "\n").c_str(), f);
        std::fclose(f);
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }

private:
    std::filesystem::path dir_;
    std::string oldPath_;
};

TEST_F(FakeOpener, AnOpenerThatFailsAfterItStartedFails)
{
    const std::pair<const char*, bool> cases[] = {
        {"exit 3", false},      // no method available
        {"kill -9 $$", false},  // killed
        {"exit 0", true},       // handed over
        {"exec sleep 7", true}, // a browser kept running in its place
    };
    for (const auto& [body, opened] : cases) {
        Opener(body);
        EXPECT_EQ(shellOpen("https://example.org/help"), opened) << body;
    }
}

TEST(Service, OnlyWhenSetToOne)
{
    const std::pair<const char*, bool> cases[] = {
        {"1", true}, {"0", false}, {"yes", false}, {"", false}, {"11", false}};
    for (const auto& [value, service] : cases) {
        ::setenv("QAX_SERVICE", value, 1);
        EXPECT_EQ(isServiceProcess(), service) << value;
    }
    ::unsetenv("QAX_SERVICE");
    EXPECT_FALSE(isServiceProcess());
}

TEST(SystemInfo, NamesAreKnown)
{
    EXPECT_FALSE(userName().empty());
    EXPECT_FALSE(computerName().empty());
    EXPECT_FALSE(operatingSystemName().empty());
}

} // namespace
