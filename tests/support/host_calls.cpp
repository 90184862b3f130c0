#include "tests/support/host_calls.h"

#include "tests/support/counting_allocator.h"

namespace panelbrk {
namespace testing {

namespace {

// The stand-in host runs these just inside the call, so only mexFunction's own work is counted.
long g_failAt = 0;
// The hooks take no arguments, so the failure position and the resulting count travel through
// these globals.
long g_allocations = 0;
void armAllocations() { allocations::arm(g_failAt); }
void disarmAllocations() {
    g_allocations = allocations::counted();
    allocations::disarm();
}

}  // namespace

standin::CallOutcome callCountingAllocations(int nlhs, int nrhs, const mxArray* const* prhs,
                                             long failAt, long& allocationCount) {
    g_failAt = failAt;
    standin::setEntryHooks(armAllocations, disarmAllocations);
    standin::CallOutcome outcome = standin::callMexFunction(nlhs, nrhs, prhs);
    // Later host calls then run without arming the counter.
    standin::setEntryHooks(nullptr, nullptr);
    g_failAt = 0;
    allocationCount = g_allocations;
    return outcome;
}

CallLedger::CallLedger(const std::vector<const mxArray*>& inputs) : inputs_(inputs) {
    for (const mxArray* a : inputs_) snapshots_.push_back(standin::snapshot(a));
    arrays_ = static_cast<long>(standin::liveArrayCount());
    misuse_ = static_cast<long>(standin::hostMisuseCount());
    // Read last, because copying the inputs and taking snapshots allocate blocks that would
    // otherwise count as leaks.
    blocks_ = allocations::liveBlocks();
}

// With 100 blocks at the start, 103 now and 3 kept by the caller, the result is 0.
long CallLedger::leakedBlocks() const { return allocations::liveBlocks() - blocks_ - keptBlocks_; }

long CallLedger::leakedArrays() const {
    return static_cast<long>(standin::liveArrayCount()) - arrays_;
}

long CallLedger::misuse() const { return static_cast<long>(standin::hostMisuseCount()) - misuse_; }

int CallLedger::firstChangedInput() const {
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
        if (standin::snapshot(inputs_[i]) != snapshots_[i]) return static_cast<int>(i);
    }
    return -1;
}

HostArguments::HostArguments(const Panel& p) {
    const mwSize R = static_cast<mwSize>(p.M) * static_cast<mwSize>(p.T);
    // The order is the positional order of the call, so replace(3, ...) swaps lambda.
    arrays_ = {standin::createMatrix(R, 1, p.y),
               standin::createMatrix(R, p.K, p.X),
               standin::createMatrix(p.M, p.M, p.W),
               standin::createScalar(p.lambda),
               standin::createMatrix(p.T, p.K, p.theta0),
               standin::createMatrix(p.T - 1, 1, p.w),
               standin::createScalar(p.tol),
               standin::createScalar(p.maxSweeps)};
}

HostArguments::~HostArguments() {
    for (mxArray* a : arrays_) standin::destroyArray(a);
}

void HostArguments::replace(int position, mxArray* array) {
    // The old array is destroyed first, so the new one must be a different array; this object then
    // owns it.
    standin::destroyArray(arrays_[position]);
    arrays_[position] = array;
}

void HostArguments::append(mxArray* array) { arrays_.push_back(array); }

// The pointers are borrowed: replacing an array or destroying this object leaves them dangling.
std::vector<const mxArray*> HostArguments::pointers() const {
    return std::vector<const mxArray*>(arrays_.begin(), arrays_.end());
}

std::vector<std::vector<unsigned char>> HostArguments::snapshots() const {
    std::vector<std::vector<unsigned char>> out;
    for (const mxArray* a : arrays_) out.push_back(standin::snapshot(a));
    return out;
}

}  // namespace testing
}  // namespace panelbrk
