/*
 * Replaces the global operator new and delete so that heap use passes through shared atomic
 * counters. The new forms first decide whether to inject a failure, then take memory, then record
 * it; the delete forms undo that record in release. Live blocks and bytes are tracked whether
 * armed or not, while arm and disarm govern the allocation count and the injected failure.
 */
#include "tests/support/counting_allocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

std::atomic<long> liveBlockCount{0};
std::atomic<bool> armed{false};
std::atomic<long> countedAllocations{0};
std::atomic<long> failingAllocation{0};
std::atomic<std::size_t> bytesNow{0};
std::atomic<std::size_t> bytesPeak{0};

std::size_t usableSize(void* p) {
#if defined(__GLIBC__)
    // Gives the same answer at allocation and at release, so no size has to be stored with the
    // block.
    return malloc_usable_size(p);
#else
    (void)p;
    return 0;
#endif
}

void noteAllocated(void* p) {
    liveBlockCount.fetch_add(1);
    const std::size_t size = usableSize(p);
    const std::size_t now = bytesNow.fetch_add(size) + size;
    std::size_t peak = bytesPeak.load();
    // A failed exchange reloads peak, so the loop ends once this total is stored or another thread
    // has stored one as high.
    while (now > peak && !bytesPeak.compare_exchange_weak(peak, now)) {
    }
}

void checkInjectedFailure() {
    if (!armed.load()) return;
    const long n = countedAllocations.fetch_add(1) + 1;
    // Equality limits the failure to one allocation: with failAt 3 the third throws and the fourth
    // proceeds.
    if (n == failingAllocation.load()) throw std::bad_alloc();
}

void* allocate(std::size_t size) {
    checkInjectedFailure();
    // malloc(0) may return null, which would look like exhausted memory.
    void* p = std::malloc(size != 0 ? size : 1);
    if (p == nullptr) throw std::bad_alloc();
    noteAllocated(p);
    return p;
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    checkInjectedFailure();
    std::size_t a = static_cast<std::size_t>(alignment);
    if (a < sizeof(void*)) a = sizeof(void*);
    // Rounds up to a multiple of the alignment for aligned_alloc: size 100 with alignment 64 gives
    // 163 / 64 * 64 = 128.
    const std::size_t rounded = (size + a - 1) / a * a;
    void* p = std::aligned_alloc(a, rounded != 0 ? rounded : a);
    if (p == nullptr) throw std::bad_alloc();
    noteAllocated(p);
    return p;
}

void release(void* p) noexcept {
    if (p == nullptr) return;
    liveBlockCount.fetch_sub(1);
    // Must come before free, since p cannot be queried afterwards.
    bytesNow.fetch_sub(usableSize(p));
    std::free(p);
}

// Turns a real or injected bad_alloc into the null that nothrow callers expect.
template <class Allocate>
void* withoutThrowing(Allocate&& allocateNow) noexcept {
    try {
        return allocateNow();
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

namespace panelbrk {
namespace allocations {

long liveBlocks() { return liveBlockCount.load(); }

void arm(long failAt) {
    countedAllocations = 0;
    failingAllocation = failAt;
    // Set last, so a thread that sees armed also sees the reset count and new threshold.
    armed = true;
}

void disarm() {
    // The count is left alone, so counted() still works after disarming.
    armed = false;
    failingAllocation = 0;
}

long counted() { return countedAllocations.load(); }
std::size_t liveBytes() { return bytesNow.load(); }
std::size_t peakBytes() { return bytesPeak.load(); }
void resetPeakBytes() { bytesPeak = bytesNow.load(); }

}  // namespace allocations
}  // namespace panelbrk

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return withoutThrowing([size] { return allocate(size); });
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return withoutThrowing([size] { return allocate(size); });
}
void* operator new(std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
