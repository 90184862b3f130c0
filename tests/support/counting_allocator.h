// Counts every operator new and delete of a program linked with counting_allocator.cpp, and can
// make one allocation fail: for leak checks, allocation-failure walks and memory figures in the
// tests, the fuzzer and the benchmarks. Thread-safe.
#ifndef PANELBRK_TESTS_SUPPORT_COUNTING_ALLOCATOR_H
#define PANELBRK_TESTS_SUPPORT_COUNTING_ALLOCATOR_H

#include <cstddef>

namespace panelbrk {
namespace allocations {

// Heap blocks allocated and not yet freed.
long liveBlocks();

// Starts counting allocations from zero; the failAt-th allocation from now on (1: the next one)
// throws std::bad_alloc. failAt 0: none fails.
void arm(long failAt = 0);

// Stops counting and failing.
void disarm();

// Allocations counted since arm(), up to disarm().
long counted();

// Bytes held now, and the most held at once since resetPeakBytes().
std::size_t liveBytes();
std::size_t peakBytes();
void resetPeakBytes();

}  // namespace allocations
}  // namespace panelbrk

#endif
