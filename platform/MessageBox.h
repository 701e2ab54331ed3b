#pragma once

// Message boxes of libraries and core code go through one process-wide, replaceable handler. The client
// installs a handler that shows a real box; with none installed the text is written to standard error
// and the box's default button is the answer. Tests install a MessageBoxRecorder.

#include "platform/Export.h"

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Buttons (Win32 numbers).
inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_OKCANCEL = 0x1;
inline constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
inline constexpr unsigned MB_YESNOCANCEL = 0x3;
inline constexpr unsigned MB_YESNO = 0x4;
inline constexpr unsigned MB_RETRYCANCEL = 0x5;
inline constexpr unsigned MB_TYPEMASK = 0xF;
// Icons.
inline constexpr unsigned MB_ICONHAND = 0x10;
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONSTOP = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONEXCLAMATION = 0x30;
inline constexpr unsigned MB_ICONWARNING = 0x30;
inline constexpr unsigned MB_ICONASTERISK = 0x40;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;
inline constexpr unsigned MB_ICONMASK = 0xF0;
// Default button.
inline constexpr unsigned MB_DEFBUTTON1 = 0x000;
inline constexpr unsigned MB_DEFBUTTON2 = 0x100;
inline constexpr unsigned MB_DEFBUTTON3 = 0x200;
inline constexpr unsigned MB_DEFMASK = 0xF00;
// Modality and placement (passed on to the handler, otherwise without effect).
inline constexpr unsigned MB_APPLMODAL = 0x0000;
inline constexpr unsigned MB_SYSTEMMODAL = 0x1000;
inline constexpr unsigned MB_TASKMODAL = 0x2000;
inline constexpr unsigned MB_SETFOREGROUND = 0x10000;
inline constexpr unsigned MB_TOPMOST = 0x40000;

// Answers (Win32 numbers).
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

struct MessageBoxRequest
{
    std::string text;    // UTF-8
    std::string caption; // UTF-8
    unsigned flags = MB_OK;
    void* owner = nullptr; // the caller's window (a QWidget* in the client), or null
};

using MessageBoxHandler = std::function<int(const MessageBoxRequest&)>;

// Shows a box through the installed handler and returns the button pressed. Thread-safe; the handler
// runs on the calling thread.
PLATFORM_API int messageBox(std::string_view text, std::string_view caption, unsigned flags, void* owner = nullptr);

// Installs `handler` (an empty one restores the standard-error fallback) and returns the one it replaces.
PLATFORM_API MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler);

// The answer of the box's default button (MB_DEFBUTTONn of the button set); IDOK for unknown sets.
PLATFORM_API int defaultMessageBoxAnswer(unsigned flags);

// Test helper: installed for its lifetime (the previous handler comes back on destruction). Answers with
// the scripted answers in order, then with the default button; records every request.
class PLATFORM_API MessageBoxRecorder
{
public:
    MessageBoxRecorder();
    explicit MessageBoxRecorder(std::vector<int> answers);
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    void pushAnswer(int answer);
    std::vector<MessageBoxRequest> calls() const;
    std::size_t count() const;
    // The most recent request; an empty one when none was made.
    MessageBoxRequest last() const;
    void clear();

private:
    int answer(const MessageBoxRequest& request);

    mutable std::mutex mutex_;
    std::deque<int> answers_;
    std::vector<MessageBoxRequest> calls_;
    MessageBoxHandler previous_;
};

} // namespace platform
