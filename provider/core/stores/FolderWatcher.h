#pragma once

// The thread that watches a store folder (not its subfolders) and has the store reread it after a change.
//
// It waits up to 250 ms at a time for a change of a file name, size or write time; after a change it lets the
// folder settle for 500 ms, so that a file being written is complete, and asks the store to reread. A reread
// that answers neither 0 nor 1 (some files not taken) ends the thread with that answer. Between changes it ends
// as soon as the store no longer wants watching. Stopping is cooperative: stop() wakes the thread and joins it;
// nothing is killed.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace nostrel::stores {

class FolderWatcher
{
public:
    // What the thread asks of its store.
    class Store
    {
    public:
        virtual ~Store() = default;
        // Plain reads of the open and keep-watching flags.
        virtual bool isOpen() const = 0;
        virtual bool wantsWatching() const = 0;
        // Rereads under the store's lock when it is still open and watching; gives up (0) when stop becomes
        // set while it waits for the lock.
        virtual int reread(const std::atomic<bool>& stop) = 0;
    };

    static constexpr std::chrono::milliseconds kWait{250};
    static constexpr std::chrono::milliseconds kSettle{500};

    FolderWatcher(Store& store, std::string folder);
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    // Starts the thread; false when it cannot be started.
    bool start();
    // Asks the thread to end; joins it unless called on the thread itself.
    void stop();

    bool onWatcherThread() const { return std::this_thread::get_id() == thread_.get_id(); }

    // 0 while running or after a clean end; else the code it ended with (2 store closed, 3 no notification).
    int result() const { return result_.load(); }

    bool finished() const { return finished_.load(); }

private:
    void run();
    int watch(int notify);
    bool settle();

    Store& store_;
    std::string folder_;
    std::thread thread_;
    int wake_ = -1;
    int notify_ = -1; // owned by the thread once it runs
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::atomic<int> result_{0};
};

// A store's one watcher, under a lock of its own.
class WatcherSlot
{
public:
    // Starts a watcher over folder when none runs (replacing one that ended); false when it cannot be started.
    bool ensure(FolderWatcher::Store& store, const std::string& folder);
    // Ends the watcher: joined here, or, when its own reread closes the store, asked to end and joined later.
    void stop();
    bool running();

private:
    std::mutex mutex_;
    std::unique_ptr<FolderWatcher> watcher_;
};

} // namespace nostrel::stores
