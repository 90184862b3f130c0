// The one pool of threads of both solvers, kept for the life of the process, so that a call
// pays for starting its threads once, not on every phase and every call. Tasks handed to it must not depend on which
// thread runs them, so results are the same for every thread count.
#ifndef PANELBRK_NUMERICS_THREAD_POOL_H
#define PANELBRK_NUMERICS_THREAD_POOL_H

#include <functional>

namespace panelbrk {

// Calls task(i) for every i in [0, count), on the calling thread and on up to threads - 1 pool
// threads, and returns when all are done. While another caller is using the pool, or where a
// thread cannot be started, fewer threads (down to the caller alone) do the work. The task must
// not throw.
void runTasks(long long count, int threads, const std::function<void(long long)>& task);

// The work that repays one more thread, in multiply-adds: below it starting and joining a
// thread costs more than it saves. One threshold for every phase of both solvers.
constexpr double kWorkPerThread = 2.0e6;

// Threads worth using for `work` multiply-adds: one per kWorkPerThread, at least one, at most
// `budget`.
int threadsForWork(double work, int budget);

}  // namespace panelbrk

#endif
