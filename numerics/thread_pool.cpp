#include "numerics/thread_pool.h"

#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#define PANELBRK_HAVE_FORK 1
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "numerics/thread_budget.h"

namespace panelbrk {

namespace {

// Between the rounds of one computation, which follow each other closely, the threads spin
// briefly instead of sleeping, so that a round starts without waiting for threads to wake.
class ThreadPool {
public:
    ThreadPool() = default;
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    ~ThreadPool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_.store(true);
        }
        wake_.notify_all();
        for (std::thread& t : members_) t.join();
    }

    void run(long long count, int threads, const std::function<void(long long)>& task) {
        std::unique_lock<std::mutex> exclusive(runMutex_, std::try_to_lock);
        const long long wanted = std::min<long long>(threads, count) - 1;
        if (!exclusive.owns_lock() || wanted <= 0) {
            for (long long i = 0; i < count; ++i) task(i);
            return;
        }
        grow(static_cast<std::size_t>(wanted));
        const int helpers = static_cast<int>(std::min<long long>(wanted, members_.size()));
        task_ = &task;
        count_ = count;
        next_.store(0);
        helpers_ = helpers;
        busy_.store(helpers);
        round_.fetch_add(1);  // publishes the fields above
        if (sleepers_.load() > 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            wake_.notify_all();
        }
        work(task, count);
        for (long long spins = 0; busy_.load() != 0; ++spins)
            if (spins > kSpins) std::this_thread::yield();
    }

private:
    static constexpr long long kSpins = 20000;

    void grow(std::size_t size) {
        try {
            while (members_.size() < size) {
                // The new thread waits for the next round, not for one already begun.
                const int index = static_cast<int>(members_.size());
                const long long current = round_.load();
                members_.emplace_back([this, index, current] { serve(index, current); });
            }
        } catch (...) {
            // A thread that cannot be started leaves its share to the others.
        }
    }

    void work(const std::function<void(long long)>& task, long long count) {
        for (long long i = next_.fetch_add(1); i < count; i = next_.fetch_add(1)) task(i);
    }

    void serve(int index, long long seen) {
        for (;;) {
            for (long long spins = 0; round_.load() == seen && spins < kSpins; ++spins) {
            }
            if (round_.load() == seen) {
                std::unique_lock<std::mutex> lock(mutex_);
                sleepers_.fetch_add(1);
                wake_.wait(lock, [&] { return closing_.load() || round_.load() != seen; });
                sleepers_.fetch_sub(1);
            }
            if (closing_.load()) return;
            seen = round_.load();
            if (index >= helpers_) continue;  // not needed this round
            work(*task_, count_);
            busy_.fetch_sub(1);
        }
    }

    std::mutex runMutex_;  // one caller at a time
    std::vector<std::thread> members_;
    std::mutex mutex_;
    std::condition_variable wake_;
    // Written by the caller before round_ is advanced, read by the members after.
    const std::function<void(long long)>* task_ = nullptr;
    long long count_ = 0;
    int helpers_ = 0;
    std::atomic<long long> round_{0}, next_{0};
    std::atomic<int> busy_{0}, sleepers_{0};
    std::atomic<bool> closing_{false};
};

// Which process the pool belongs to: where processes fork, a child has none of its parent's
// threads. Elsewhere there is one process.
#if defined(PANELBRK_HAVE_FORK)
long currentProcess() { return static_cast<long>(getpid()); }
#else
long currentProcess() { return 0; }
#endif

// The pool of this process. A child made by fork() starts a pool of its own and leaves the
// parent's untouched. The pool is joined when the module is unloaded or the process exits.
struct PoolHolder {
    std::mutex mutex;
    ThreadPool* pool = nullptr;
    long owner = 0;
    ~PoolHolder() {
        if (pool && owner == currentProcess()) delete pool;
    }
};

ThreadPool& processPool() {
    static PoolHolder holder;
    std::lock_guard<std::mutex> lock(holder.mutex);
    if (!holder.pool || holder.owner != currentProcess()) {
        holder.pool = new ThreadPool();
        holder.owner = currentProcess();
    }
    return *holder.pool;
}

}  // namespace

void runTasks(long long count, int threads, const std::function<void(long long)>& task) {
    // Threads kept past the process's CPUs would only add switching, for the rest of the process.
    threads = std::min(threads, availableThreads());
    if (threads <= 1 || count <= 1) {
        for (long long i = 0; i < count; ++i) task(i);
        return;
    }
    processPool().run(count, threads, task);
}

int threadsForWork(double work, int budget) {
    const double wanted = std::max(1.0, work / kWorkPerThread);
    return static_cast<int>(std::min<double>(wanted, std::max(1, budget)));
}

}  // namespace panelbrk
