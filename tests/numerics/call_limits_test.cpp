// The limits every long or large call honours: an interrupt leaves with nothing held, a working
// copy the machine cannot give is refused before it is taken, a sweep run without a limit
// returns, and no thread request grows the pool past the machine. The heap is counted, so this
// program runs on its own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <stdexcept>
#include <vector>

#include "estimator/estimate_lambda_path.h"
#include "numerics/interrupt.h"
#include "numerics/memory_budget.h"
#include "numerics/thread_budget.h"
#include "numerics/thread_pool.h"
#include "pathsolver/solve_path.h"
#include "support/break_panel.h"
#include "support/counting_allocator.h"
#include "support/same_bits.h"
#include "support/test_support.h"

namespace panelbrk {
namespace testing {
namespace {

// Says stop at its `stopAt`-th poll; counts the polls.
struct CountingHook {
    long polls = 0, stopAt = 0;
    static bool check(void* self) {
        auto* hook = static_cast<CountingHook*>(self);
        return ++hook->polls >= hook->stopAt;
    }
    InterruptHook hook() { return InterruptHook{&CountingHook::check, this}; }
};

// Runs call with a hook that stops at poll `stopAt`; expects Interrupted and an unchanged heap.
template <class Call>
void expectInterruptedCleanly(Call&& call, long stopAt = 3) {
    call(InterruptHook{});  // warms the thread pool, which lives on
    CountingHook counter;
    counter.stopAt = stopAt;
    const long before = allocations::liveBlocks();
    EXPECT_THROW(call(counter.hook()), Interrupted);
    EXPECT_EQ(allocations::liveBlocks(), before);
    EXPECT_EQ(counter.polls, stopAt);
}

TEST(Interrupt, StopsTheSweepsBetweenSweeps) {
    const Panel p = breakPanel();
    std::vector<double> theta(p.T * p.K);
    expectInterruptedCleanly([&](InterruptHook hook) {
        SweepSettings settings;
        settings.lambda = 0.01;
        settings.breakWeights = p.w.data();
        settings.tol = 0.0;
        settings.maxSweeps = 50;
        settings.interrupt = hook;
        estimateBreakPath(p.view(), settings, p.theta0.data(), theta.data());
    });
}

TEST(Interrupt, StopsTheSweepsPath) {
    const Panel p = breakPanel();
    const std::vector<double> lambdas = {0.3, 0.1, 0.01};
    std::vector<double> theta(p.T * p.K * lambdas.size());
    expectInterruptedCleanly([&](InterruptHook hook) {
        LambdaPathSettings settings;
        settings.interrupt = hook;
        LambdaPathReport report;
        estimateLambdaPath(PanelView{p.y.data(), p.X.data(), nullptr, p.M, p.T, p.K}, p.w.data(),
                           lambdas.data(), 3, p.theta0.data(), settings, theta.data(), report);
    });
}

TEST(Interrupt, StopsTheCertifiedSolverWarmAndCold) {
    const Panel p = breakPanel();
    pathsolver::PathTables tables;
    pathsolver::buildPathTables({p.y.data(), p.X.data(), nullptr, p.M, p.T, p.K}, tables);
    const std::vector<double> lambdas(12, 0.01);
    for (bool warm : {true, false}) {
        SCOPED_TRACE(warm);
        expectInterruptedCleanly([&](InterruptHook hook) {
            pathsolver::PathOptions options;
            options.warmStart = warm;
            options.threads = 4;
            options.interrupt = hook;
            pathsolver::PathResult result;
            pathsolver::solvePath(tables, p.w.data(), lambdas.data(), 12, options, result);
        });
    }
}

// A host query that throws (Octave's turns Ctrl-C into an exception) is a request to stop, even
// when it is asked inside work shared with the pool's threads.
TEST(Interrupt, AThrowingQueryStopsTheCall) {
    const Panel p = breakPanel();
    pathsolver::PathTables tables;
    pathsolver::buildPathTables(p.view(), tables);
    const std::vector<double> lambdas(12, 0.01);
    pathsolver::PathOptions options;
    options.warmStart = false;
    options.threads = 4;
    options.interrupt.check = [](void*) -> bool { throw std::runtime_error("host interrupt"); };
    pathsolver::PathResult result;
    EXPECT_THROW(pathsolver::solvePath(tables, p.w.data(), lambdas.data(), 12, options, result),
                 Interrupted);
}

TEST(Interrupt, StopsTheDenseTablesBetweenPhases) {
    const Panel p = randomPanel(60, 5, 2, 7, WeightShape::spd);
    for (long stopAt : {1, 2}) {
        expectInterruptedCleanly(
            [&](InterruptHook hook) {
                pathsolver::PathTables tables;
                pathsolver::buildPathTables(p.view(), tables, 4, hook);
            },
            stopAt);
    }
}

// Without a limit and with tol 0 the sweeps stop where they stop making progress; a run that
// meets a positive tol is the bounded run, bit for bit.
TEST(SweepLimit, UnboundedSweepsReturn) {
    const Panel p = breakPanel();
    SweepSettings settings;
    settings.breakWeights = p.w.data();
    settings.maxSweeps = INFINITY;
    for (double lambda : {0.3, 0.01, 0.001}) {
        SCOPED_TRACE(lambda);
        settings.lambda = lambda;
        settings.tol = 0.0;
        std::vector<double> theta(p.T * p.K);
        const BreakPathReport stalled = estimateBreakPath(p.view(), settings, p.theta0.data(), theta.data());
        EXPECT_TRUE(stalled.stalled);
        EXPECT_FALSE(stalled.converged);
        EXPECT_LT(stalled.lastChange, 1e-6);

        settings.tol = 1e-8;
        std::vector<double> unbounded(p.T * p.K), bounded(p.T * p.K);
        const BreakPathReport free = estimateBreakPath(p.view(), settings, p.theta0.data(), unbounded.data());
        SweepSettings limited = settings;
        limited.maxSweeps = 1e5;
        const BreakPathReport fixed = estimateBreakPath(p.view(), limited, p.theta0.data(), bounded.data());
        EXPECT_TRUE(free.converged && !free.stalled);
        EXPECT_EQ(free.sweeps, fixed.sweeps);
        EXPECT_TRUE(haveSameBits(unbounded, bounded));
    }
}

TEST(MemoryBudget, ReadsTheVariable) {
    const struct {
        const char* text;
        std::uint64_t bytes;
    } cases[] = {{"123456", 123456}, {"1M", 1u << 20}, {" 2g ", std::uint64_t(2) << 30},
                 {"4KB", 4096}, {"-5", UINT64_MAX}, {"lots", UINT64_MAX}, {"", UINT64_MAX}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        BudgetVariable budget(c.text);
        EXPECT_EQ(memoryBudgetFromEnvironment(), c.bytes);
    }
    BudgetVariable budget("1M");
    EXPECT_LE(availableMemoryBytes(), std::uint64_t(1) << 20);
    EXPECT_THROW(checkAllocation(kCheckedAllocationBytes), std::bad_alloc);
    EXPECT_NO_THROW(checkAllocation(kCheckedAllocationBytes - 1));  // too small to matter
}

// W is read in place, never copied: a budget far below W's size (141 MB) gives the same
// tables, bit for bit.
TEST(MemoryBudget, ReadsADenseWInPlace) {
    // 4195 units leave the last tile of twelve rows partial.
    for (const int M : {4200, 4195}) {
        SCOPED_TRACE(M);
        const int T = 2, K = 2;
        std::mt19937_64 rng(3);
        std::normal_distribution<double> normal(0.0, 1.0);
        std::vector<double> y(M * T), X(M * T * K), W((std::size_t)M * M);
        for (double& v : y) v = normal(rng);
        for (double& v : X) v = normal(rng);
        for (int c = 0; c < M; ++c)
            for (int r = 0; r < M; ++r) W[r + (std::size_t)M * c] = 1.0 / (1.0 + std::abs(r - c));
        const PanelView view{y.data(), X.data(), W.data(), M, T, K};
        pathsolver::PathTables packed, inPlace;
        pathsolver::buildPathTables(view, packed);
        {
            BudgetVariable budget("32M");
            pathsolver::buildPathTables(view, inPlace);
        }
        EXPECT_EQ(inPlace.weights, pathsolver::WeightStructure::symmetric);
        EXPECT_TRUE(haveSameBits(inPlace.gram, packed.gram));
        EXPECT_TRUE(haveSameBits(inPlace.cross, packed.cross));
        EXPECT_TRUE(haveSameBits(inPlace.yWy, packed.yWy));
    }
}

// The dense-W tables' working storage (every period's regressors and their product with W,
// 2 M T (K+1) doubles) and the sweeps' identity for W = [] are refused before they are
// allocated when they exceed the budget, with nothing left held. W itself is never copied: a
// non-symmetric W, used as (W + W')/2, runs within the budget, with the bits of a call without it.
TEST(MemoryBudget, RefusesALargeWorkingCopy) {
    const int M = 4200, T = 2, K = 1;
    std::vector<double> y(M * T, 1.0), X(M * T, 1.0), W((std::size_t)M * M, 0.0), w(T - 1, 1.0);
    for (int i = 0; i < M; ++i) W[i + (std::size_t)M * i] = 2.0;
    W[1] = 0.5;  // not symmetric: used as (W + W')/2
    pathsolver::PathTables unlimited;
    pathsolver::buildPathTables({y.data(), X.data(), W.data(), M, T, K}, unlimited);
    BudgetVariable budget("1M");
    const double lambda = 0.1;
    std::vector<double> theta0(T * K), theta(T * K);
    {
        // The pool's threads and the dense tables' cached scratch block live on: start them first.
        const Panel small = randomPanel(60, 5, 2, 7, WeightShape::spd);
        pathsolver::PathTables tables;
        pathsolver::buildPathTables(small.view(), tables, 64);
        runTasks(64, 64, [](long long) {});
    }
    const long before = allocations::liveBlocks();
    {
        const int longT = 500;  // the working storage: 2 x 4200 x 1000 doubles, 67 MB
        std::vector<double> longY(M * longT, 1.0), longX(M * longT, 1.0);
        pathsolver::PathTables tables;
        EXPECT_THROW(pathsolver::buildPathTables({longY.data(), longX.data(), W.data(), M, longT, K},
                                                 tables),
                     std::bad_alloc);
    }
    EXPECT_EQ(allocations::liveBlocks(), before);
    {
        pathsolver::PathTables withinBudget;
        EXPECT_NO_THROW(
            pathsolver::buildPathTables({y.data(), X.data(), W.data(), M, T, K}, withinBudget));
        EXPECT_EQ(withinBudget.weights, pathsolver::WeightStructure::nonSymmetric);
        EXPECT_TRUE(haveSameBits(withinBudget.gram, unlimited.gram));
        EXPECT_TRUE(haveSameBits(withinBudget.yWy, unlimited.yWy));
    }
    // The sweeps' W = [] is the identity held sparse (M ones), so it needs no M x M copy and runs
    // within the budget; a second call holds no more than the first left (caches that live on).
    long afterFirst = 0;
    for (int call = 0; call < 2; ++call) {
        {
            LambdaPathReport report;
            EXPECT_NO_THROW(estimateLambdaPath(PanelView{y.data(), X.data(), nullptr, M, T, K},
                                               w.data(), &lambda, 1, theta0.data(),
                                               LambdaPathSettings{}, theta.data(), report));
        }
        if (call == 0) afterFirst = allocations::liveBlocks();
    }
    EXPECT_EQ(allocations::liveBlocks(), afterFirst);
}

// Threads of this process, from /proc; -1 where there is none.
int processThreads() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    char line[256];
    int threads = -1;
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::sscanf(line, "Threads: %d", &threads) == 1) break;
    std::fclose(status);
    return threads;
}

TEST(ThreadBudget, NeverExceedsTheProcessCpus) {
    const int cpus = availableThreads();
    EXPECT_EQ(threadBudget(1000000000), cpus);
    EXPECT_EQ(threadBudget(1), 1);
    setenv("PANELBRK_NUM_THREADS", "100000", 1);
    EXPECT_EQ(threadBudget(), cpus);
    unsetenv("PANELBRK_NUM_THREADS");
    // Even a request passed straight to the pool does not grow it past the process's CPUs.
    runTasks(100000, 1000000000, [](long long) {});
    const int threads = processThreads();
    if (threads < 0) GTEST_SKIP() << "no /proc/self/status";
    EXPECT_LE(threads, cpus);
}

}  // namespace
}  // namespace testing
}  // namespace panelbrk
