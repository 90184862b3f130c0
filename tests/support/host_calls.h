// Calls of mexFunction through the stand-in host (gateway/standin_host) with the heap counted
// while mexFunction runs (counting_allocator), for the gateway tests and the fuzzer; and the
// eight inputs of a test panel as stand-in arrays.
#ifndef PANELBRK_TESTS_SUPPORT_HOST_CALLS_H
#define PANELBRK_TESTS_SUPPORT_HOST_CALLS_H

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

// The eight inputs of panelbrk(y, X, W, lambda, Theta0, w, tol, maxSweeps) for the panel, plus
// any appended; owns the arrays.
class HostArguments {
public:
    explicit HostArguments(const Panel& p);
    ~HostArguments();
    HostArguments(const HostArguments&) = delete;
    HostArguments& operator=(const HostArguments&) = delete;

    // Puts array in the given slot (0-based), destroying the one there.
    void replace(int position, mxArray* array);
    void append(mxArray* array);
    const mxArray* operator[](int position) const { return arrays_[position]; }
    std::vector<const mxArray*> pointers() const;
    // Everything the arrays hold, to check that a call left them as they were.
    std::vector<std::vector<unsigned char>> snapshots() const;

private:
    std::vector<mxArray*> arrays_;
};

}  // namespace testing
}  // namespace panelbrk

#endif
