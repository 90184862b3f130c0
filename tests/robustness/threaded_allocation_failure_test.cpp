// Walks every allocation of a gateway call, host's and estimator's, through the stand-in host on
// a panel large enough for the moment tables to start threads of their own, so that a failure to
// start a thread is walked too. Each failure must either raise panelbrk:outOfMemory or the host's
// MATLAB:nomem, or (a thread that could not start) return the same bits; none may leak or change
// an input.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "standin_host.h"
#include "tests/support/counting_allocator.h"
#include "tests/support/host_calls.h"
#include "tests/support/test_support.h"

namespace {

struct Result {
    bool raised = false;
    std::string identifier;
    std::vector<double> theta;
    long allocations = 0;
};

Result call(const std::vector<const mxArray*>& inputs, long failAt) {
    Result r;
    r.identifier.reserve(128);
    r.theta.reserve(1024);
    standin::CallOutcome outcome =
        panelbrk::testing::callCountingAllocations(1, 8, inputs.data(), failAt, r.allocations);
    r.raised = outcome.raised;
    r.identifier.assign(outcome.identifier);
    if (outcome.outputs[0] != nullptr) {
        const std::vector<double> v = standin::doubleValues(outcome.outputs[0]);
        r.theta.assign(v.begin(), v.end());
    }
    standin::destroyOutputs(outcome);
    return r;
}

TEST(ThreadedAllocationFailure, EveryFailureIsReportedOrAbsorbedAndReleased) {
    // M^2*T*K = 8.1e6 multiply-adds: at least two table threads on a machine that has them.
    const panelbrk::testing::HostArguments arguments(panelbrk::testing::randomPanel(300, 30, 3, 17));
    const std::vector<const mxArray*> inputs = arguments.pointers();
    const std::vector<std::vector<unsigned char>> before = arguments.snapshots();

    const Result full = call(inputs, 0);
    ASSERT_FALSE(full.raised) << full.identifier;
    ASSERT_GT(full.allocations, 10);
    std::printf("walking %ld allocation failures of one call\n", full.allocations);

    long reported = 0, absorbed = 0;
    for (long n = 1; n <= full.allocations; ++n) {
        SCOPED_TRACE("failing allocation " + std::to_string(n));
        const long blocksBefore = panelbrk::allocations::liveBlocks();
        const std::size_t arraysBefore = standin::liveArrayCount();
        bool expected = false;
        {
            const Result r = call(inputs, n);
            if (r.raised) {
                ++reported;
                expected = r.identifier == "panelbrk:outOfMemory" || r.identifier == "MATLAB:nomem";
            } else {
                ++absorbed;
                expected = panelbrk::testing::sameBits(r.theta, full.theta);
            }
        }
        const long leaked = panelbrk::allocations::liveBlocks() - blocksBefore;
        EXPECT_TRUE(expected);
        EXPECT_EQ(leaked, 0);
        EXPECT_EQ(standin::liveArrayCount(), arraysBefore);
        for (std::size_t i = 0; i < inputs.size(); ++i)
            EXPECT_TRUE(standin::snapshot(inputs[i]) == before[i]) << "input " << i + 1;
    }
    std::printf("%ld failures raised an out-of-memory error, %ld were absorbed (a thread not started)\n",
                reported, absorbed);
    EXPECT_EQ(standin::hostMisuseCount(), 0u) << standin::lastHostMisuse();
}

}  // namespace
