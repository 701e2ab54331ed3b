#pragma once

// Opening documents, folders, URLs ("mailto:" included) and programs with the desktop's default
// handler: xdg-open runs with the target as its one argument, without a shell, and is not awaited.
// Tests replace the runner to record the commands instead of running them.

#include "platform/Export.h"

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Starts argv[0] (looked up on PATH) with the given arguments, detached: the call returns once the
// program has started; the exit status is collected in the background. False when it cannot start.
using ShellRunner = std::function<bool(const std::vector<std::string>& argv)>;

// Opens `target` (a path, or an URL with a scheme). A relative path is made absolute against the
// current directory so it can never be read as an option. False when the target is empty or the
// opener could not be started; the call returns as soon as it has started. The opener finds only then
// whether anything can open the target: when it ends with a failure (a non-zero status or a signal)
// within 5 s, onLateFailure is called, on a background thread; it is released once the opener has
// ended. One still running by then counts as having opened the target. An installed runner answers
// for the start alone.
PLATFORM_API bool shellOpen(std::string_view target, std::function<void()> onLateFailure = {});

// Starts a program with arguments (no shell), not awaited; goes through the runner as well.
PLATFORM_API bool startDetached(const std::vector<std::string>& argv);

// Installs a runner (an empty one restores the real one) and returns the one it replaces.
PLATFORM_API ShellRunner setShellRunner(ShellRunner runner);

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
