#pragma once

// Opening documents, folders, URLs ("mailto:" included) and programs with the desktop's default
// handler: xdg-open runs with the target as its one argument, without a shell, and is not awaited.
// Tests replace the runner to record the commands instead of running them.

#include "platform/Export.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Starts argv[0] (looked up on PATH) with the given arguments, detached: the call returns once the
// program has started; the exit status is collected in the background. False when it cannot start.
using ShellRunner = std::function<bool(const std::vector<std::string>& argv)>;

// How long after its start a failure of the opener is still said: long enough for a busy machine's opener to find
// that nothing can open the target, short enough for the user to connect the message with the click.
inline constexpr std::chrono::seconds kOpenerPatience{30};

// Opens `target` (a path, or an URL with a scheme). A relative path is made absolute against the
// current directory so it can never be read as an option. False when the target is empty or the
// opener could not be started; the call returns as soon as it has started. The opener finds only then
// whether anything can open the target: when it ends with a failure (a non-zero status or a signal)
// within kOpenerPatience, onLateFailure is called, on a background thread; it is released once the opener
// has ended. One still running by then has started a program that keeps the target, which counts as
// opened. An installed runner answers for the start alone.
PLATFORM_API bool shellOpen(std::string_view target, std::function<void()> onLateFailure = {});

// Starts a program with arguments (no shell), not awaited; goes through the runner as well.
PLATFORM_API bool startDetached(const std::vector<std::string>& argv);

// Installs a runner (an empty one restores the real one) and returns the one it replaces.
PLATFORM_API ShellRunner setShellRunner(ShellRunner runner);

// Test seam: replaces the clock that times an opener's end against its start (an empty one restores the steady
// clock) and returns the one it replaces.
using ShellClock = std::function<std::chrono::steady_clock::time_point()>;
PLATFORM_API ShellClock setShellClock(ShellClock clock);

// Openers started by shellOpen whose end has not been seen yet; a test waits for none before it judges what was
// said of them.
PLATFORM_API std::size_t openersWatched();

// Test helper: records every command instead of running it, for its lifetime; answers `result`.
class PLATFORM_API ShellRecorder
{
public:
    explicit ShellRecorder(bool result = true);
    ~ShellRecorder();
    ShellRecorder(const ShellRecorder&) = delete;
    ShellRecorder& operator=(const ShellRecorder&) = delete;

    std::vector<std::vector<std::string>> calls() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::vector<std::string>> calls_;
    ShellRunner previous_;
};

} // namespace platform
