/*
 * One mutex-guarded block serves a single ScratchBuffer at a time: the constructor marks it in use
 * and the destructor clears the mark, while overlapping or oversized requests get a private
 * allocation.
 */
#include "pathsolver/scratch_cache.h"

#include <mutex>
#include <new>

namespace panelbrk {
namespace pathsolver {

namespace {

struct Cache {
    std::mutex mutex;
    double* block = nullptr;
    std::size_t capacity = 0;
    bool inUse = false;
    ~Cache() { delete[] block; }
};

Cache& cache() {
    static Cache instance;
    return instance;
}

}  // namespace

ScratchBuffer::ScratchBuffer(std::size_t doubles) {
    Cache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.inUse || doubles * sizeof(double) > kCacheLimitBytes) {
        data_ = new double[doubles > 0 ? doubles : 1];
        return;
    }
    if (c.capacity < doubles) {
        delete[] c.block;
        // Pointer and capacity are cleared before the new allocation, so a bad_alloc leaves the
        // cache empty but consistent, with inUse still false.
        c.block = nullptr;
        c.capacity = 0;
        c.block = new double[doubles > 0 ? doubles : 1];
        c.capacity = doubles;
    }
    c.inUse = true;
    cached_ = true;
    data_ = c.block;
    capacity_ = c.capacity;
}

ScratchBuffer::~ScratchBuffer() {
    if (!cached_) {
        delete[] data_;
        return;
    }
    Cache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.inUse = false;
}

}  // namespace pathsolver
}  // namespace panelbrk
