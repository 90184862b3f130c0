// How much memory a call may still take. With the kernel's overcommit a large allocation can
// succeed and the process be killed when it touches the pages, so a large working copy is
// checked against what the machine (or the process's cgroup, or the user) can give before it is
// allocated.
#ifndef PANELBRK_NUMERICS_MEMORY_BUDGET_H
#define PANELBRK_NUMERICS_MEMORY_BUDGET_H

#include <cstdint>

namespace panelbrk {

// The smallest of: the memory available to new allocations (MemAvailable in /proc/meminfo on
// Linux, the available physical pages or memory elsewhere where the system says), the room
// left under the cgroup's memory limit (v2 memory.max, or v1 memory.limit_in_bytes), and the
// PANELBRK_MEMORY_BUDGET environment variable (bytes, or a number with a K, M, G or T suffix,
// powers of 1024). UINT64_MAX where none of them is known. Read at every call.
std::uint64_t availableMemoryBytes();

// Allocations below this size are not checked: a refusal there would protect nothing.
constexpr std::uint64_t kCheckedAllocationBytes = std::uint64_t(64) << 20;

// Throws std::bad_alloc when an allocation of `bytes` (at least kCheckedAllocationBytes) would
// exceed availableMemoryBytes().
void checkAllocation(std::uint64_t bytes);

// False when an allocation of `bytes` (at least kCheckedAllocationBytes) would exceed
// availableMemoryBytes(): checkAllocation's test, for callers that refuse without throwing.
inline bool allocationFits(std::uint64_t bytes) {
    return bytes < kCheckedAllocationBytes || bytes <= availableMemoryBytes();
}

// The budget that PANELBRK_MEMORY_BUDGET sets, or UINT64_MAX when unset or not a size.
std::uint64_t memoryBudgetFromEnvironment();

}  // namespace panelbrk

#endif
