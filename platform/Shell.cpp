#include "platform/Shell.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <thread>

extern char** environ;

namespace platform {
namespace {

std::mutex gRunnerMutex;
ShellRunner gRunner;

bool spawnDetached(const std::vector<std::string>& argv)
{
    if (argv.empty() || argv[0].empty()) {
        return false;
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
        return false;
    }
    // Not awaited by the caller; a background thread collects the exit status so no zombie remains.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }).detach();
    return true;
}

bool run(const std::vector<std::string>& argv)
{
    ShellRunner runner;
    {
        std::lock_guard lock(gRunnerMutex);
        runner = gRunner;
    }
    return runner ? runner(argv) : spawnDetached(argv);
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

bool shellOpen(std::string_view target)
{
    try {
        if (target.empty()) {
            return false;
        }
        std::string arg(target);
        if (!hasUrlScheme(target) && target.front() != '/') {
            arg = std::filesystem::absolute(std::filesystem::path(arg)).string();
        }
        return run({"xdg-open", arg});
    } catch (...) {
        return false;
    }
}

bool startDetached(const std::vector<std::string>& argv)
{
    try {
        return run(argv);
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
