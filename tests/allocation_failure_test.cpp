// Makes the n-th allocation of an estimation fail, for every n, and checks that the estimator
// throws std::bad_alloc, releases everything and leaves its inputs alone.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "estimator/estimate_break_path.h"
#include "tests/test_support.h"

namespace {

std::atomic<long> allocationsLeft{-1};  // -1: never fail
std::atomic<long> liveAllocations{0};
std::atomic<long> allocationCount{0};

void* allocate(std::size_t size) {
    const long left = allocationsLeft.load();
    if (left == 0) throw std::bad_alloc();
    if (left > 0) allocationsLeft.fetch_sub(1);
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    liveAllocations.fetch_add(1);
    allocationCount.fetch_add(1);
    return p;
}

void release(void* p) noexcept {
    if (!p) return;
    liveAllocations.fetch_sub(1);
    std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace panelbrk {
namespace {

TEST(AllocationFailure, EveryFailurePointThrowsAndReleasesEverything) {
    // Large enough for the tables to use several threads.
    testing::Panel p = testing::randomPanel(60, 24, 3, 8);
    const testing::Panel before = p;
    std::vector<double> theta(static_cast<std::size_t>(p.T) * p.K, 0.0);
    std::vector<double> expected = theta;
    const auto run = [&](std::vector<double>& out) {
        estimateBreakPath(p.y.data(), p.X.data(), p.W.data(), p.M, p.T, p.K, &p.lambda,
                          p.theta0.data(), p.w.data(), &p.tol, &p.maxSweeps, out.data());
    };
    allocationCount = 0;
    run(expected);
    const long total = allocationCount.load();
    ASSERT_GT(total, 5);
    for (long n = 0; n < total; ++n) {
        std::fill(theta.begin(), theta.end(), 0.0);
        const long liveBefore = liveAllocations.load();
        allocationsLeft = n;
        bool threw = false;
        try {
            run(theta);
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        allocationsLeft = -1;
        EXPECT_EQ(liveAllocations.load(), liveBefore) << "failure at allocation " << n;
        // A thread that cannot start only leaves its work to the others: same result.
        if (!threw) EXPECT_TRUE(testing::sameBits(theta, expected)) << n;
        EXPECT_TRUE(testing::sameBits(p.X, before.X));
        EXPECT_TRUE(testing::sameBits(p.theta0, before.theta0));
    }
}

}  // namespace
}  // namespace panelbrk

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
