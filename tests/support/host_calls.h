// Calls of mexFunction through the stand-in host (gateway/standin_host) with the heap counted
// while mexFunction runs (counting_allocator), for the gateway tests and the fuzzers; what a call
// left behind; and a call's inputs as stand-in arrays, the eight of panelbrk for a test panel.
#ifndef PANELBRK_TESTS_SUPPORT_HOST_CALLS_H
#define PANELBRK_TESTS_SUPPORT_HOST_CALLS_H

#include <utility>
#include <vector>

#include "standin_host.h"
#include "tests/support/panels.h"

namespace panelbrk {
namespace testing {

// Calls mexFunction as standin::callMexFunction does. The failAt-th operator new made while
// mexFunction runs (counting from 1) throws std::bad_alloc; 0 makes none fail. allocations
// receives the number of operator new calls mexFunction made.
standin::CallOutcome callCountingAllocations(int nlhs, int nrhs, const mxArray* const* prhs,
                                             long failAt, long& allocations);

// What a call left behind, against the moment this was made: heap blocks, host arrays and host
// misuse, and whether the inputs still hold what they held. Made last before the call, so that
// nothing the caller made earlier counts.
class CallLedger {
public:
    explicit CallLedger(const std::vector<const mxArray*>& inputs);

    // Blocks the caller made since and keeps (its copies of what the call returned).
    void keepBlocks(long blocks) { keptBlocks_ += blocks; }

    long leakedBlocks() const;
    long leakedArrays() const;
    long misuse() const;
    // 0-based position of the first input that changed, or -1.
    int firstChangedInput() const;

private:
    std::vector<const mxArray*> inputs_;
    std::vector<std::vector<unsigned char>> snapshots_;
    long arrays_ = 0;
    long misuse_ = 0;
    long blocks_ = 0;
    long keptBlocks_ = 0;
};

// A call's inputs, any appended; owns the arrays. Made from a panel: the eight inputs of
// panelbrk(y, X, W, lambda, Theta0, w, tol, maxSweeps).
class HostArguments {
public:
    explicit HostArguments(const Panel& p);
    explicit HostArguments(std::vector<mxArray*> arrays) : arrays_(std::move(arrays)) {}
    ~HostArguments();
    HostArguments(const HostArguments&) = delete;
    HostArguments& operator=(const HostArguments&) = delete;

    // Puts array in the given slot (0-based), destroying the one there.
    void replace(int position, mxArray* array);
    void append(mxArray* array);
    const mxArray* operator[](int position) const { return arrays_[position]; }
    int count() const { return static_cast<int>(arrays_.size()); }
    std::vector<const mxArray*> pointers() const;
    // Everything the arrays hold, to check that a call left them as they were.
    std::vector<std::vector<unsigned char>> snapshots() const;

private:
    std::vector<mxArray*> arrays_;
};

}  // namespace testing
}  // namespace panelbrk

#endif
