/*
 * Runs numbered tasks on the calling thread plus helper threads that stay alive between calls.
 * Each parallel call is a round: the caller publishes the task under a mutex, wakes the helpers,
 * works alongside them and returns once they have finished. Indices come from a shared atomic
 * counter, so a slow task does not hold up the rest, and which thread runs which index is not
 * fixed. Small jobs, and calls made while another round is running, are done serially by the
 * caller.
 */
#include "pathsolver/thread_pool.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace panelbrk {
namespace pathsolver {

namespace {

class ThreadPool {
public:
    ThreadPool() = default;
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    ~ThreadPool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : members_) t.join();
    }

    void run(long long count, int threads, const std::function<void(long long)>& task) {
        // A caller that finds a round in progress does not queue for the helpers; it runs its own
        // tasks in order.
        std::unique_lock<std::mutex> exclusive(runMutex_, std::try_to_lock);
        // The caller is one of the threads, hence the minus one: 8 threads for 3 tasks ask for 2
        // helpers.
        const long long wanted = std::min<long long>(threads, count) - 1;
        if (!exclusive.owns_lock() || wanted <= 0) {
            for (long long i = 0; i < count; ++i) task(i);
            return;
        }
        grow(static_cast<std::size_t>(wanted));
        // The pool can be smaller than wanted if a thread failed to start, or larger after an
        // earlier round.
        const int helpers = static_cast<int>(std::min<long long>(wanted, members_.size()));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            task_ = &task;
            count_ = count;
            next_.store(0);
            helpers_ = helpers;
            busy_ = helpers;
            ++round_;
        }
        wake_.notify_all();
        work(task, count);
        std::unique_lock<std::mutex> lock(mutex_);
        // Helpers that have not woken yet are counted too, so none can still read the caller's
        // task, or draw from the counter, once the next round resets it.
        done_.wait(lock, [this] { return busy_ == 0; });
        task_ = nullptr;
    }

private:
    void grow(std::size_t size) {
        try {
            while (members_.size() < size) {
                // The new thread waits for the next round, not for one already begun.
                const int index = static_cast<int>(members_.size());
                // Only run() changes round_, and it holds runMutex_ here, so this read needs no
                // lock on mutex_.
                const long long current = round_;
                members_.emplace_back([this, index, current] { serve(index, current); });
            }
        } catch (...) {
            // A thread that cannot be started leaves its share to the others.
        }
    }

    void work(const std::function<void(long long)>& task, long long count) {
        // Each thread stops at its first index past the end: 3 tasks on 3 threads leave the
        // counter at 6.
        for (long long i = next_.fetch_add(1); i < count; i = next_.fetch_add(1)) task(i);
    }

    void serve(int index, long long seen) {
        for (;;) {
            const std::function<void(long long)>* task;
            long long count;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return closing_ || round_ != seen; });
                if (closing_) return;
                seen = round_;
                // Leaves busy_ alone, as it counts only the members below helpers_.
                if (index >= helpers_) continue;  // not needed this round
                task = task_;
                count = count_;
            }
            work(*task, count);
            std::lock_guard<std::mutex> lock(mutex_);
            if (--busy_ == 0) done_.notify_one();
        }
    }

    std::mutex runMutex_;  // one caller at a time
    std::vector<std::thread> members_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(long long)>* task_ = nullptr;
    long long count_ = 0, round_ = 0;
    std::atomic<long long> next_{0};
    int helpers_ = 0, busy_ = 0;
    bool closing_ = false;
};

// The pool of this process. A child made by fork() has none of its parent's threads, so it
// starts a pool of its own and leaves the parent's untouched. The pool is joined when the module
// is unloaded or the process exits.
struct PoolHolder {
    std::mutex mutex;
    ThreadPool* pool = nullptr;
    pid_t owner = 0;
    ~PoolHolder() {
        // In a forked child the inherited thread handles have no running threads behind them to
        // join.
        if (pool && owner == getpid()) delete pool;
    }
};

ThreadPool& processPool() {
    static PoolHolder holder;
    std::lock_guard<std::mutex> lock(holder.mutex);
    if (!holder.pool || holder.owner != getpid()) {
        holder.pool = new ThreadPool();
        holder.owner = getpid();
    }
    return *holder.pool;
}

}  // namespace

void runTasks(long long count, int threads, const std::function<void(long long)>& task) {
    if (threads <= 1 || count <= 1) {
        for (long long i = 0; i < count; ++i) task(i);
        return;
    }
    processPool().run(count, threads, task);
}

int threadsForWork(double flops, double flopsPerThread, int budget) {
    const double wanted = std::max(1.0, flops / flopsPerThread);
    // The cap is applied before the cast, so a huge quotient cannot overflow int. Fractions are
    // dropped: 2.5 threads' worth of work gives 2.
    return static_cast<int>(std::min<double>(wanted, std::max(1, budget)));
}

int defaultThreadBudget(int requested) {
    if (requested > 0) return requested;
    // hardware_concurrency() may return 0 when the count is unknown; that becomes 1.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace pathsolver
}  // namespace panelbrk
