#include "FolderWatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace nostrel::stores {

namespace {

// The answer of a reread that kept the store open but could not take every file.
constexpr int kPartial = 1;

constexpr uint32_t kEvents =
    IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;

void drain(int fd)
{
    alignas(inotify_event) char buffer[4096];
    while (::read(fd, buffer, sizeof buffer) > 0) {}
}

} // namespace

FolderWatcher::FolderWatcher(Store& store, std::string folder)
    : store_(store)
    , folder_(std::move(folder))
{}

FolderWatcher::~FolderWatcher()
{
    stop();
    if (thread_.joinable()) {
        thread_.join();
    }
    if (notify_ >= 0) {
        ::close(notify_);
    }
    if (wake_ >= 0) {
        ::close(wake_);
    }
}

bool FolderWatcher::start()
{
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_ < 0) {
        return false;
    }
    // Changes count from the moment the store was read, not from when the thread got going.
    notify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notify_ >= 0 && ::inotify_add_watch(notify_, folder_.c_str(), kEvents) < 0) {
        ::close(notify_);
        notify_ = -1;
    }
    try {
        thread_ = std::thread([this] { run(); });
    } catch (...) {
        return false;
    }
    return true;
}

void FolderWatcher::stop()
{
    stop_.store(true);
    if (wake_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
    }
    if (thread_.joinable() && !onWatcherThread()) {
        thread_.join();
    }
}

void FolderWatcher::run()
{
    int code = 2;
    if (store_.isOpen()) {
        code = notify_ < 0 ? 3 : watch(notify_);
    }
    if (notify_ >= 0) {
        ::close(notify_);
        notify_ = -1;
    }
    result_.store(code);
    finished_.store(true);
}

int FolderWatcher::watch(int notify)
{
    for (;;) {
        pollfd fds[2] = {{notify, POLLIN, 0}, {wake_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, static_cast<int>(kWait.count()));
        if (stop_.load()) {
            return 0;
        }
        if (ready < 0 && errno != EINTR) {
            return 3;
        }
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            if (!store_.wantsWatching() || !store_.isOpen()) {
                return 0;
            }
            drain(notify);
            if (!settle()) {
                return 0;
            }
            // Changes made while the folder settled are in this reread.
            drain(notify);
            // A reread that met files it could not take (1) has set aside those that do not decode and goes on
            // watching: otherwise one bad file dropped into the folder would end automatic refresh for good.
            const int code = store_.reread(stop_);
            if (code != 0 && code != kPartial) {
                return code;
            }
            continue;
        }
        if (!store_.wantsWatching() || !store_.isOpen()) {
            return 0;
        }
    }
}

// Sleeps the settling time; false when asked to stop meanwhile.
bool FolderWatcher::settle()
{
    pollfd fd{wake_, POLLIN, 0};
    const auto until = std::chrono::steady_clock::now() + kSettle;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (stop_.load()) {
            return false;
        }
        if (left.count() <= 0) {
            return true;
        }
        ::poll(&fd, 1, static_cast<int>(left.count()));
    }
}

bool WatcherSlot::ensure(FolderWatcher::Store& store, const std::string& folder)
{
    std::lock_guard<std::mutex> g(mutex_);
    // A watcher that ended (its folder could not be watched or reread) is replaced, so that reopening or
    // rereading the store starts following the folder again.
    if (watcher_ && watcher_->finished()) {
        watcher_.reset();
    }
    if (!watcher_) {
        watcher_ = std::make_unique<FolderWatcher>(store, folder);
        if (!watcher_->start()) {
            watcher_.reset();
            return false;
        }
    }
    return true;
}

void WatcherSlot::stop()
{
    std::unique_ptr<FolderWatcher> ending;
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (!watcher_) {
            return;
        }
        if (watcher_->onWatcherThread()) {
            // Closed by its own reread: the thread ends when the reread returns, and is joined later.
            watcher_->stop();
            return;
        }
        ending = std::move(watcher_);
    }
    ending->stop();
}

bool WatcherSlot::running()
{
    std::lock_guard<std::mutex> g(mutex_);
    return watcher_ && !watcher_->finished();
}

} // namespace nostrel::stores
