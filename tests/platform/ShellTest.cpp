#include "platform/Shell.h"

#include "platform/Service.h"
#include "platform/SystemInfo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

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

// The real runner with an opener of the test's own put first on PATH in place of xdg-open; what it does is told by the
// last part of the address it is given.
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
        const std::string script = "#!/bin/sh\n"
                                   "case \"$1\" in\n"
                                   "*/fails) exit 3 ;;\n" // no method available
                                   "*/killed) kill -9 $$ ;;\n"
                                   "*/opens) exit 0 ;;\n"
                                   "*/stays) sleep 6; exit 3 ;;\n" // runs the browser it started past the patience
                                   "*/waits) n=0; while [ ! -e '"
                                   + Go().string()
                                   + "' ] && [ $n -lt 400 ]; do sleep 0.05; n=$((n+1)); done; exit 3 ;;\n"
                                     "esac\n";
        const auto file = dir_ / "xdg-open";
        std::FILE* f = std::fopen(file.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(script.c_str(), f);
        std::fclose(f);
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    }

    void TearDown() override
    {
        ::setenv("PATH", oldPath_.c_str(), 1);
        std::filesystem::remove_all(dir_);
    }

    // The "waits" opener goes on (and fails) once this file exists.
    std::filesystem::path Go() const { return dir_ / "go"; }

    // The late-failure callback of one opening, and what became of it.
    class Opening
    {
    public:
        // The callback to hand over; only the runner holds it.
        std::function<void()> Callback()
        {
            auto token = std::make_shared<char>();
            held_ = token;
            return [token, called = called_] { called->store(true); };
        }

        bool Called() const { return called_->load(); }

        // Whether the callback was called, once the runner has let go of it (it does once the opener has ended).
        bool Failed() const
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!held_.expired() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_TRUE(held_.expired()) << "the opener's end was not seen";
            return Called();
        }

    private:
        std::shared_ptr<std::atomic<bool>> called_ = std::make_shared<std::atomic<bool>>(false);
        std::weak_ptr<char> held_;
    };

private:
    std::filesystem::path dir_;
    std::string oldPath_;
};

// Every one of these openers starts; a failure of its own within the patience is reported afterwards.
TEST_F(FakeOpener, AnOpenerThatFailsAfterItStartedIsReportedLate)
{
    struct Case
    {
        const char* page;
        bool fails;
        Opening opening{};
    };

    Case cases[] = {{"fails", true}, {"killed", true}, {"opens", false}, {"stays", false}};
    // All at once, so the one that stays costs its time once.
    for (Case& c : cases) {
        EXPECT_TRUE(shellOpen(std::string("https://example.org/help/") + c.page, c.opening.Callback())) << c.page;
    }
    for (const Case& c : cases) {
        EXPECT_EQ(c.opening.Failed(), c.fails) << c.page;
    }
}

TEST_F(FakeOpener, TheCallReturnsWhileTheOpenerRuns)
{
    Opening opening;
    // The opener cannot end before Go() exists, and that is made only once the call has returned.
    EXPECT_TRUE(shellOpen("https://example.org/help/waits", opening.Callback()));
    EXPECT_FALSE(opening.Called());
    std::FILE* go = std::fopen(Go().c_str(), "w");
    ASSERT_NE(go, nullptr);
    std::fclose(go);
    EXPECT_TRUE(opening.Failed());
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
