// A pool of threads kept for the life of the process, so that a call pays for starting its
// threads once, not on every phase and every call. Tasks handed to it must not depend on which
// thread runs them, so results are the same for every thread count.
#ifndef PANELBRK_PATHSOLVER_THREAD_POOL_H
#define PANELBRK_PATHSOLVER_THREAD_POOL_H

#include <functional>

namespace panelbrk {
namespace pathsolver {

// Calls task(i) for every i in [0, count), on the calling thread and on up to threads - 1 pool
// threads, and returns when all are done. While another caller is using the pool, or where a
// thread cannot be started, fewer threads (down to the caller alone) do the work. The task must
// not throw.
void runTasks(long long count, int threads, const std::function<void(long long)>& task);

// Threads worth using for `flops` of work: one per `flopsPerThread`, at least one, at most
// `budget`.
int threadsForWork(double flops, double flopsPerThread, int budget);

}  // namespace pathsolver
}  // namespace panelbrk

#endif
