/*
 * Routes every message box through one handler kept in a process-wide variable under a mutex. With
 * no handler, it writes a line to standard error and answers with the default button.
 * MessageBoxRecorder installs itself as that handler on construction and puts the previous one
 * back on destruction. It queues scripted answers and records each request under its own mutex.
 */
#include "platform/MessageBox.h"

#include <cstdio>

namespace platform {
namespace {

std::mutex gHandlerMutex;
MessageBoxHandler gHandler;

int standardErrorBox(const MessageBoxRequest& request)
{
    std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
    std::fflush(stderr);
    return defaultMessageBoxAnswer(request.flags);
}

} // namespace

int defaultMessageBoxAnswer(unsigned flags)
{
    // Rows follow the MB_ button-set number and columns the default-button number. Example:
    // MB_YESNOCANCEL | MB_DEFBUTTON3 is 0x203, giving type 3 and default 2, so the answer is
    // IDCANCEL.
    static constexpr int kButtons[][3] = {
        {IDOK, IDOK, IDOK},            // MB_OK
        {IDOK, IDCANCEL, IDCANCEL},    // MB_OKCANCEL
        {IDABORT, IDRETRY, IDIGNORE},  // MB_ABORTRETRYIGNORE
        {IDYES, IDNO, IDCANCEL},       // MB_YESNOCANCEL
        {IDYES, IDNO, IDNO},           // MB_YESNO
        {IDRETRY, IDCANCEL, IDCANCEL}, // MB_RETRYCANCEL
    };
    const unsigned type = flags & MB_TYPEMASK;
    if (type >= std::size(kButtons)) {
        return IDOK;
    }
    unsigned def = (flags & MB_DEFMASK) >> 8;
    // A default-button value beyond the third, such as 0x300, falls back to the first button.
    if (def > 2) {
        def = 0;
    }
    return kButtons[type][def];
}

int messageBox(std::string_view text, std::string_view caption, unsigned flags, void* owner)
{
    MessageBoxRequest request{std::string(text), std::string(caption), flags, owner};
    MessageBoxHandler handler;
    {
        std::lock_guard lock(gHandlerMutex);
        // The handler is copied under the lock and called after the lock is released, so a handler
        // can show another box or replace the handler without deadlock.
        handler = gHandler;
    }
    return handler ? handler(request) : standardErrorBox(request);
}

MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler)
{
    std::lock_guard lock(gHandlerMutex);
    MessageBoxHandler previous = std::move(gHandler);
    gHandler = std::move(handler);
    return previous;
}

// ---- MessageBoxRecorder ---------------------------------------------------------------------------

MessageBoxRecorder::MessageBoxRecorder()
    : MessageBoxRecorder(std::vector<int>{})
{}

MessageBoxRecorder::MessageBoxRecorder(std::vector<int> answers)
    : answers_(answers.begin(), answers.end())
{
    // Requests reach answer() through a lambda that holds this; the handler it replaces is kept
    // for the destructor to put back.
    previous_ = setMessageBoxHandler([this](const MessageBoxRequest& request) { return answer(request); });
}

MessageBoxRecorder::~MessageBoxRecorder()
{
    setMessageBoxHandler(std::move(previous_));
}

int MessageBoxRecorder::answer(const MessageBoxRequest& request)
{
    std::lock_guard lock(mutex_);
    calls_.push_back(request);
    // With no scripted answer left, the box's default button answers.
    if (answers_.empty()) {
        return defaultMessageBoxAnswer(request.flags);
    }
    const int a = answers_.front();
    answers_.pop_front();
    return a;
}

void MessageBoxRecorder::pushAnswer(int a)
{
    std::lock_guard lock(mutex_);
    answers_.push_back(a);
}

std::vector<MessageBoxRequest> MessageBoxRecorder::calls() const
{
    std::lock_guard lock(mutex_);
    return calls_;
}

std::size_t MessageBoxRecorder::count() const
{
    std::lock_guard lock(mutex_);
    return calls_.size();
}

MessageBoxRequest MessageBoxRecorder::last() const
{
    std::lock_guard lock(mutex_);
    return calls_.empty() ? MessageBoxRequest{} : calls_.back();
}

void MessageBoxRecorder::clear()
{
    std::lock_guard lock(mutex_);
    calls_.clear();
    // Drops the scripted answers as well as the recorded calls.
    answers_.clear();
}

} // namespace platform
