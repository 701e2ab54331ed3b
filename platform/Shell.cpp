#include "platform/Shell.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <thread>

extern char** environ;

namespace platform {
namespace {

std::mutex gRunnerMutex;
ShellRunner gRunner;
ShellClock gClock;
std::atomic<std::size_t> gWatched{0};

// The started program's id, or -1 when it cannot start.
pid_t spawn(const std::vector<std::string>& argv)
{
    if (argv.empty() || argv[0].empty()) {
        return -1;
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
        return -1;
    }
    return pid;
}

// A background thread collects the exit status so no zombie remains; `done` gets it (-1 when it cannot be had).
void reap(pid_t pid, std::function<void(int)> done = {})
{
    std::thread([pid, done = std::move(done)] {
        int status = 0;
        pid_t got = 0;
        while ((got = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {}
        if (done) {
            done(got == pid ? status : -1);
        }
    }).detach();
}

bool spawnDetached(const std::vector<std::string>& argv)
{
    const pid_t pid = spawn(argv);
    if (pid < 0) {
        return false;
    }
    reap(pid);
    return true;
}

std::chrono::steady_clock::time_point openerNow()
{
    ShellClock clock;
    {
        std::lock_guard lock(gRunnerMutex);
        clock = gClock;
    }
    return clock ? clock() : std::chrono::steady_clock::now();
}

// xdg-open starts in any case and only then finds whether anything can open the target: with no handler it exits
// with a non-zero status, after seconds on a busy machine. It is not awaited, as it stays in the foreground while it
// runs a browser that was not running yet; its end is watched in the background instead. A failure within the
// patience is reported late; one still running by then has handed the target to a program that keeps it, which
// counts as opened.
bool spawnOpener(const std::vector<std::string>& argv, std::function<void()> onLateFailure)
{
    const auto started = openerNow();
    const pid_t pid = spawn(argv);
    if (pid < 0) {
        return false;
    }
    ++gWatched;
    auto judge = [started, onLateFailure = std::move(onLateFailure)](int status) {
        // A status that cannot be had tells nothing against the opener.
        const bool failed = status != -1 && !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        if (failed && onLateFailure && openerNow() - started <= kOpenerPatience) {
            try {
                onLateFailure();
            } catch (...) {
                // Nothing on this thread could handle it.
            }
        }
        --gWatched;
    };
    try {
        reap(pid, std::move(judge));
    } catch (...) {
        --gWatched;
        throw;
    }
    return true;
}

ShellRunner installedRunner()
{
    std::lock_guard lock(gRunnerMutex);
    return gRunner;
}

// "scheme:..." with a scheme of two or more letters (one letter would be a drive, not a scheme).
bool hasUrlScheme(std::string_view target)
{
    const std::size_t colon = target.find(':');
    if (colon == std::string_view::npos || colon < 2) {
        return false;
    }
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = target[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.');
        if (!letter && !other) {
            return false;
        }
    }
    return true;
}

} // namespace

bool shellOpen(std::string_view target, std::function<void()> onLateFailure)
{
    try {
        if (target.empty()) {
            return false;
        }
        std::string arg(target);
        if (!hasUrlScheme(target) && target.front() != '/') {
            arg = std::filesystem::absolute(std::filesystem::path(arg)).string();
        }
        const std::vector<std::string> argv{"xdg-open", arg};
        if (const ShellRunner runner = installedRunner()) {
            return runner(argv);
        }
        return spawnOpener(argv, std::move(onLateFailure));
    } catch (...) {
        return false;
    }
}

bool startDetached(const std::vector<std::string>& argv)
{
    try {
        if (const ShellRunner runner = installedRunner()) {
            return runner(argv);
        }
        return spawnDetached(argv);
    } catch (...) {
        return false;
    }
}

ShellRunner setShellRunner(ShellRunner runner)
{
    std::lock_guard lock(gRunnerMutex);
    ShellRunner previous = std::move(gRunner);
    gRunner = std::move(runner);
    return previous;
}

ShellClock setShellClock(ShellClock clock)
{
    std::lock_guard lock(gRunnerMutex);
    ShellClock previous = std::move(gClock);
    gClock = std::move(clock);
    return previous;
}

std::size_t openersWatched()
{
    return gWatched.load();
}

ShellRecorder::ShellRecorder(bool result)
{
    previous_ = setShellRunner([this, result](const std::vector<std::string>& argv) {
        std::lock_guard lock(mutex_);
        calls_.push_back(argv);
        return result;
    });
}

ShellRecorder::~ShellRecorder()
{
    setShellRunner(std::move(previous_));
}

std::vector<std::vector<std::string>> ShellRecorder::calls() const
{
    std::lock_guard lock(mutex_);
    return calls_;
}

} // namespace platform
