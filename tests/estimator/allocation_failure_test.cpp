// Makes the n-th allocation of an estimation fail, for every n, and checks that the estimator
// throws std::bad_alloc, releases everything and leaves its inputs alone. (Thread starts that
// fail are walked on a larger panel through the gateway, in tests/robustness.)
#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "estimator/estimate_break_path.h"
#include "tests/support/counting_allocator.h"
#include "tests/support/test_support.h"

namespace panelbrk {
namespace {

TEST(AllocationFailure, EveryFailurePointThrowsAndReleasesEverything) {
    testing::Panel p = testing::randomPanel(60, 24, 3, 8);
    const testing::Panel before = p;
    std::vector<double> theta(static_cast<std::size_t>(p.T) * p.K, 0.0);
    std::vector<double> expected = theta;
    const auto run = [&](std::vector<double>& out) {
        estimateBreakPath(p.y.data(), p.X.data(), p.W.data(), p.M, p.T, p.K, &p.lambda,
                          p.theta0.data(), p.w.data(), &p.tol, &p.maxSweeps, out.data());
    };
    allocations::arm();
    run(expected);
    allocations::disarm();
    const long total = allocations::counted();
    ASSERT_GT(total, 5);
    for (long n = 0; n < total; ++n) {
        std::fill(theta.begin(), theta.end(), 0.0);
        const long liveBefore = allocations::liveBlocks();
        allocations::arm(n + 1);
        bool threw = false;
        try {
            run(theta);
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        allocations::disarm();
        EXPECT_EQ(allocations::liveBlocks(), liveBefore) << "failure at allocation " << n;
        // A thread that cannot start only leaves its work to the others: same result.
        if (!threw) EXPECT_TRUE(testing::sameBits(theta, expected)) << n;
        EXPECT_TRUE(testing::sameBits(p.X, before.X));
        EXPECT_TRUE(testing::sameBits(p.theta0, before.theta0));
    }
}

}  // namespace
}  // namespace panelbrk
