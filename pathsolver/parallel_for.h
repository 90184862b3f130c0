// Runs independent tasks on a team of threads. Each task's result must not depend on which thread
// runs it, so the outcome is the same for every thread count.
#ifndef PANELBRK_PATHSOLVER_PARALLEL_FOR_H
#define PANELBRK_PATHSOLVER_PARALLEL_FOR_H

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace panelbrk {
namespace pathsolver {

// Threads started once and reused for several rounds of tasks, so that a computation in a few
// phases pays for starting its threads once. A thread that cannot be started leaves its share to
// the others. Tasks must not throw.
class ThreadTeam {
public:
    explicit ThreadTeam(int size) {
        try {
            for (int i = 1; i < size; ++i) members_.emplace_back([this] { serve(); });
        } catch (...) {
        }
    }
    ~ThreadTeam() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : members_) t.join();
    }
    ThreadTeam(const ThreadTeam&) = delete;
    ThreadTeam& operator=(const ThreadTeam&) = delete;

    int size() const { return static_cast<int>(members_.size()) + 1; }

    // Calls task(i) for every i in [0, count), on the calling thread and the team; returns when
    // all are done.
    void run(long long count, const std::function<void(long long)>& task) {
        if (members_.empty() || count <= 1) {
            for (long long i = 0; i < count; ++i) task(i);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            task_ = &task;
            count_ = count;
            next_.store(0);
            busy_ = static_cast<int>(members_.size());
            ++round_;
        }
        wake_.notify_all();
        work(task, count);
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return busy_ == 0; });
        task_ = nullptr;
    }

private:
    void work(const std::function<void(long long)>& task, long long count) {
        for (long long i = next_.fetch_add(1); i < count; i = next_.fetch_add(1)) task(i);
    }
    void serve() {
        long long seen = 0;
        for (;;) {
            const std::function<void(long long)>* task;
            long long count;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return closing_ || round_ != seen; });
                if (closing_) return;
                seen = round_;
                task = task_;
                count = count_;
            }
            work(*task, count);
            std::lock_guard<std::mutex> lock(mutex_);
            if (--busy_ == 0) done_.notify_one();
        }
    }

    std::vector<std::thread> members_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(long long)>* task_ = nullptr;
    long long count_ = 0, round_ = 0;
    std::atomic<long long> next_{0};
    int busy_ = 0;
    bool closing_ = false;
};

// Threads worth starting for `flops` of work: one per `flopsPerThread`, at least one, at most
// `budget`.
inline int threadsForWork(double flops, double flopsPerThread, int budget) {
    const double wanted = std::max(1.0, flops / flopsPerThread);
    return static_cast<int>(std::min<double>(wanted, std::max(1, budget)));
}

// The budget when the caller asked for none: the machine's hardware threads.
inline int defaultThreadBudget(int requested) {
    if (requested > 0) return requested;
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace pathsolver
}  // namespace panelbrk

#endif
