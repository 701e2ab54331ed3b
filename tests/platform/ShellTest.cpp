#include "platform/Shell.h"

#include "platform/Service.h"
#include "platform/SystemInfo.h"

#include <gtest/gtest.h>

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
