// How many threads a call may use. Users who run many MATLAB or Octave workers at once cap every
// call of the module through the PANELBRK_NUM_THREADS environment variable or a call's option.
#ifndef PANELBRK_NUMERICS_THREAD_BUDGET_H
#define PANELBRK_NUMERICS_THREAD_BUDGET_H

#include <string>

namespace panelbrk {

// The most threads a call may start: requested when positive; else PANELBRK_NUM_THREADS when it
// is a positive integer; else the process's CPUs (availableThreads). Never more than those,
// never fewer than 1: more threads than cores only add switching, and a pool grown past them
// would stay grown. The variable is read at every call, so a change of it takes effect at the
// next call; the CPUs are read once per process.
int threadBudget(int requested = 0);

// The CPUs this process may run on, at least 1, read at the first call: the CPUs of its
// affinity mask (taskset, a container's cpuset), fewer where a cgroup's CPU quota allows
// fewer (v2 cpu.max, v1 cpu.cfs_quota_us over cpu.cfs_period_us, rounded up, the least over the
// process's cgroup and its ancestors); the machine's hardware threads where neither is known.
int availableThreads();

// The budget that PANELBRK_NUM_THREADS gives, or 0 when it is unset or not a positive integer.
int threadBudgetFromEnvironment();

// The CPUs a cgroup CPU quota allows, 0 when none is set or none can be read. cgroupList is a
// file in the form of /proc/self/cgroup, mountRoot the folder where the cgroup file systems are
// mounted (/sys/fs/cgroup): the v2 hierarchy at the root, v1 controllers in folders of their
// own (cpu,cpuacct or cpu). Exposed so that a test can give it a tree of its own.
int cgroupCpuLimit(const std::string& cgroupList, const std::string& mountRoot);

}  // namespace panelbrk

#endif
