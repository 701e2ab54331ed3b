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
// last part of the address it is given. The opener's end is timed on a clock of the test's own, which stands still
// until the test moves it on.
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
        // "after-<name>" and the browser go on once the file "go-<name>" exists (for 20 s at most).
        const std::string awaitGo =
            "n=0; while [ ! -e \"" + dir_.string() + "/go-$name\" ] && [ $n -lt 400 ]; do sleep 0.05; n=$((n+1)); done";
        const std::string script = "#!/bin/sh\n"
                                   "name=${1##*/}\n"
                                   "case \"$name\" in\n"
                                   "fails) exit 3 ;;\n" // no method available
                                   "killed) kill -9 $$ ;;\n"
                                   "opens) exit 0 ;;\n" // handed to a browser that was running
                                   "after-*) "
                                   + awaitGo
                                   + "; exit 3 ;;\n"
                                     // Runs the browser it started in the foreground, as xdg-open does, and
                                     // tries no other once it has ended with a failure.
                                     "browser) ("
                                   + awaitGo
                                   + "; exit 1); exit 3 ;;\n"
                                     "esac\n";
        const auto file = dir_ / "xdg-open";
        std::FILE* f = std::fopen(file.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(script.c_str(), f);
        std::fclose(f);
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
        // Shared, as an opener's watch may outlive a test that failed.
        previousClock_ = setShellClock([elapsed = elapsed_] { return kStart + std::chrono::seconds(elapsed->load()); });
    }

    void TearDown() override
    {
        setShellClock(std::move(previousClock_));
        ::setenv("PATH", oldPath_.c_str(), 1);
        std::filesystem::remove_all(dir_);
    }

    // Moves the clock to `seconds` after the start and lets the openers of that name go on.
    void Go(const std::string& name, std::chrono::seconds after)
    {
        elapsed_->store(after.count());
        std::FILE* go = std::fopen((dir_ / ("go-" + name)).c_str(), "w");
        ASSERT_NE(go, nullptr);
        std::fclose(go);
    }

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
    static constexpr std::chrono::steady_clock::time_point kStart{std::chrono::hours(1)};
    std::filesystem::path dir_;
    std::string oldPath_;
    std::shared_ptr<std::atomic<long long>> elapsed_ = std::make_shared<std::atomic<long long>>(0);
    ShellClock previousClock_;
};

// Every one of these openers starts; a failure of its own is reported afterwards while the user can still connect
// it with the click. One that exits 0, or runs the browser it started past the patience, has opened the target.
TEST_F(FakeOpener, AnOpenerThatFailsAfterItStartedIsReportedLate)
{
    using std::chrono::seconds;

    struct Case
    {
        const char* page;
        seconds ends; // after the start, on the test's clock
        bool fails;
        Opening opening{};
    };

    Case cases[] = {
        {"fails", seconds(0), true},
        {"killed", seconds(0), true},
        {"opens", seconds(0), false},
        {"after-8", seconds(8), true}, // a busy machine's opener with no browser to start
        {"after-29", seconds(29), true},
        {"browser", kOpenerPatience + seconds(1), false},
    };
    static_assert(kOpenerPatience >= seconds(30));
    // All start at once; each ends at its time, after those before it have been judged.
    for (Case& c : cases) {
        EXPECT_TRUE(shellOpen(std::string("https://example.org/help/") + c.page, c.opening.Callback())) << c.page;
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.page);
        if (c.ends > seconds(0)) {
            EXPECT_FALSE(c.opening.Called());
            Go(c.page, c.ends);
        }
        EXPECT_EQ(c.opening.Failed(), c.fails);
    }
}

TEST_F(FakeOpener, TheCallReturnsWhileTheOpenerRuns)
{
    Opening opening;
    // The opener cannot end before its go file exists, and that is made only once the call has returned.
    EXPECT_TRUE(shellOpen("https://example.org/help/after-0", opening.Callback()));
    EXPECT_FALSE(opening.Called());
    EXPECT_EQ(openersWatched(), 1u);
    Go("after-0", std::chrono::seconds(0));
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
