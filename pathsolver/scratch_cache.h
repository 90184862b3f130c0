// Working memory that outlives a call, so that repeated calls reuse pages the process already
// has instead of faulting fresh ones in on every call.
#ifndef PANELBRK_PATHSOLVER_SCRATCH_CACHE_H
#define PANELBRK_PATHSOLVER_SCRATCH_CACHE_H

#include <cstddef>

namespace panelbrk {
namespace pathsolver {

// Uninitialised doubles, taken from the process's cached block when it is free and large
// enough and handed back to it on destruction; otherwise allocated and freed as usual. At most
// kCacheLimitBytes stay cached between calls. Throws std::bad_alloc.
class ScratchBuffer {
public:
    static constexpr std::size_t kCacheLimitBytes = std::size_t(256) << 20;

    explicit ScratchBuffer(std::size_t doubles);
    ~ScratchBuffer();
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;

    double* data() const { return data_; }

private:
    double* data_ = nullptr;
    std::size_t capacity_ = 0;
    bool cached_ = false;
};

}  // namespace pathsolver
}  // namespace panelbrk

#endif
