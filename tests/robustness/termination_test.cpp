// Hostile but valid inputs: each call must return (within a generous deadline), run no more
// sweeps than its limit allows and leave its inputs alone. Cases whose outcome the estimator's
// rules fix check that too. Each case prints one line: sweeps, time and what the result holds.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "estimator/estimate_break_path.h"
#include "tests/support/test_support.h"

namespace panelbrk {
namespace {

using testing::Panel;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
// Applies to each case separately, not to the whole table.
const auto kDeadline = std::chrono::seconds(60);

// What one call produced; seconds covers the estimator call alone, not the start of its thread.
struct Outcome {
    std::vector<double> theta;
    BreakPathReport report;
    double seconds = 0.0;
};

// Four disjoint classes whose sum is the size of the vector; finite leaves out the zeros.
struct Counts {
    std::size_t nan = 0, inf = 0, zero = 0, finite = 0;
};

// NaN has to be tested before the comparison with 0.0, which is false for it, or it would fall
// through to finite. Negative zero compares equal to 0.0 and counts as zero.
Counts count(const std::vector<double>& v) {
    Counts c;
    for (double x : v) {
        if (std::isnan(x)) ++c.nan;
        else if (std::isinf(x)) ++c.inf;
        else if (x == 0.0) ++c.zero;
        else ++c.finite;
    }
    return c;
}

// True when each row of theta after row 0 is exactly zero; row 0 itself is not looked at. Theta is
// column-major with T rows, so for T = 8 row 3 of column 1 is entry 3 + 8*1 = 11. A NaN differs
// from 0.0 and gives false, while T = 1 or K = 0 leaves nothing to check and gives true.
bool rowsAfterFirstZero(const Outcome& r, int T, int K) {
    for (int j = 1; j < T; ++j)
        for (int k = 0; k < K; ++k)
            if (r.theta[j + static_cast<std::size_t>(T) * k] != 0.0) return false;
    return true;
}

// make edits the base panel in place or replaces it whole. expect is optional: left out, it is an
// empty function, which the loop must test before calling because calling it would throw.
struct HostileCase {
    const char* name;
    std::function<void(Panel&)> make;
    std::function<void(const Panel&, const Outcome&)> expect = {};
};

// The common starting point, built anew for each case. The limit of 1000 sweeps bounds cases such
// as tol = 0. A case that assigns a new random panel also drops the tol and maxSweeps set here.
Panel base() {
    Panel p = testing::randomPanel(6, 8, 2, 42);
    p.tol = 1e-8;
    p.maxSweeps = 1000;
    return p;
}

// Runs the estimation on a thread of its own; a call that misses the deadline ends the process,
// since a thread cannot be stopped.
Outcome runWithDeadline(const char* name, const Panel& panel) {
    // Shared ownership keeps the panel alive for as long as the detached thread needs it, whatever
    // happens to the caller's reference.
    auto p = std::make_shared<Panel>(panel);
    // The task hands back either the outcome or an exception, which get() below rethrows on the
    // test's own thread; an exception leaving a bare thread would end the process.
    std::packaged_task<Outcome()> task([p] {
        Outcome r;
        r.theta.assign(static_cast<std::size_t>(p->T) * p->K, 0.0);
        const auto start = std::chrono::steady_clock::now();
        r.report = estimateBreakPath(p->view(), p->settings(), p->theta0.data(), r.theta.data());
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return r;
    });
    // The future must be taken before the task is moved into the thread.
    std::future<Outcome> result = task.get_future();
    // Detached because destroying a joinable thread terminates the program, and joining would wait
    // past the deadline. A future from a packaged task does not block when destroyed, unlike one
    // from std::async.
    std::thread(std::move(task)).detach();
    if (result.wait_for(kDeadline) != std::future_status::ready) {
        std::fprintf(stderr, "hostile case '%s' did not return within %lld s\n", name,
                     static_cast<long long>(kDeadline.count()));
        std::abort();
    }
    return result.get();
}

TEST(Termination, HostileButValidInputsAllReturn) {
    // The extreme scales follow from the range of double. For entries near 1, 1e160 squared is
    // 1e320, above the largest double of about 1.8e308, and 1e-170 squared is 1e-340, below the
    // smallest subnormal of about 4.9e-324.
    const HostileCase cases[] = {
        {"all-NaN data",
         [](Panel& p) {
             for (auto* v : {&p.y, &p.X, &p.W}) v->assign(v->size(), kNaN);
         },
         [](const Panel&, const Outcome& r) { EXPECT_EQ(r.report.sweeps, 1); }},
        {"Inf in X", [](Panel& p) { p.X[3] = kInf; }},
        {"-Inf in y and NaN in W", [](Panel& p) { p.y[0] = -kInf; p.W[1] = kNaN; }},
        {"zero W", [](Panel& p) { p.W.assign(p.W.size(), 0.0); }},
        {"rank-one W",
         [](Panel& p) {
             // The outer product of (1, ..., M) with itself: for M = 6, entry (1, 2) is 2*3 = 6,
             // stored at 1 + 6*2 = 13.
             for (int r = 0; r < p.M; ++r)
                 for (int c = 0; c < p.M; ++c) p.W[r + p.M * c] = (r + 1.0) * (c + 1.0);
         }},
        {"negative definite W",
         [](Panel& p) { for (double& v : p.W) v = -v; }},
        {"subnormal W",
         [](Panel& p) { for (double& v : p.W) v *= std::numeric_limits<double>::denorm_min(); }},
        {"lambda = 0", [](Panel& p) { p.lambda = 0.0; }},
        {"lambda = Inf", [](Panel& p) { p.lambda = kInf; },
         [](const Panel& p, const Outcome& r) { EXPECT_TRUE(rowsAfterFirstZero(r, p.T, p.K)); }},
        {"lambda = NaN", [](Panel& p) { p.lambda = kNaN; }},
        {"zero break weights", [](Panel& p) { p.w.assign(p.w.size(), 0.0); }},
        {"lambda = Inf with zero weights",
         [](Panel& p) { p.lambda = kInf; p.w.assign(p.w.size(), 0.0); }},
        {"negative lambda", [](Panel& p) { p.lambda = -1.0; }},
        {"tol = 0", [](Panel& p) { p.tol = 0.0; }},
        {"tol = -1, maxSweeps = 5", [](Panel& p) { p.tol = -1.0; p.maxSweeps = 5; },
         [](const Panel&, const Outcome& r) {
             // Only the limit ends the loop, unless a NaN does.
             if (count(r.theta).nan == 0) EXPECT_EQ(r.report.sweeps, 5);
         }},
        {"tol = -Inf, maxSweeps = 3", [](Panel& p) { p.tol = -kInf; p.maxSweeps = 3; }},
        {"tol = NaN", [](Panel& p) { p.tol = kNaN; },
         [](const Panel&, const Outcome& r) {
             EXPECT_EQ(r.report.sweeps, 0);
             // Equality with the full size means that no entry is NaN, infinite or nonzero.
             EXPECT_EQ(count(r.theta).zero, r.theta.size());
         }},
        {"maxSweeps = NaN", [](Panel& p) { p.maxSweeps = kNaN; },
         [](const Panel&, const Outcome& r) { EXPECT_EQ(r.report.sweeps, 0); }},
        {"maxSweeps = Inf", [](Panel& p) { p.maxSweeps = kInf; }},
        {"collinear regressors",
         [](Panel& p) {
             // X has R = M*T rows per regressor, 6*8 = 48 here, so X[48 + i] belongs to the second
             // one. Doubling is exact in binary unless it overflows, so the columns are exactly
             // collinear.
             const std::size_t R = static_cast<std::size_t>(p.M) * p.T;
             for (std::size_t i = 0; i < R; ++i) p.X[R + i] = 2.0 * p.X[i];
         }},
        {"constant zero regressor",
         [](Panel& p) {
             const std::size_t R = static_cast<std::size_t>(p.M) * p.T;
             for (std::size_t i = 0; i < R; ++i) p.X[R + i] = 0.0;
         }},
        {"more regressors than observations",
         [](Panel& p) { p = testing::randomPanel(1, 3, 5, 9); p.lambda = 0.01; }},
        {"huge magnitudes (1e200)",
         [](Panel& p) { for (double& v : p.X) v *= 1e200; for (double& v : p.y) v *= 1e200; }},
        {"large magnitudes (1e160, Gram overflows)",
         [](Panel& p) { for (double& v : p.X) v *= 1e160; }},
        {"tiny magnitudes (1e-170, Gram underflows)",
         [](Panel& p) { for (double& v : p.X) v *= 1e-170; }},
        {"huge starting values", [](Panel& p) { for (double& v : p.theta0) v = 1e300; }},
        {"NaN starting values", [](Panel& p) { for (double& v : p.theta0) v = kNaN; }},
        {"empty panel M = 0", [](Panel& p) { p = testing::randomPanel(0, 8, 2, 5); }},
        {"one period", [](Panel& p) { p = testing::randomPanel(6, 1, 2, 5); }},
        {"no regressors K = 0", [](Panel& p) { p = testing::randomPanel(6, 8, 0, 5); }},
        {"long panel T = 200, tol = 0",
         [](Panel& p) { p = testing::randomPanel(2, 200, 2, 6); p.tol = 0.0; p.maxSweeps = 20; }},
    };
    std::printf("%-42s %7s %9s  %s\n", "case", "sweeps", "seconds", "result");
    for (const HostileCase& c : cases) {
        // Adds the case name to failures reported below, including those raised inside expect.
        SCOPED_TRACE(c.name);
        Panel p = base();
        c.make(p);
        const Panel before = p;
        const Outcome r = runWithDeadline(c.name, p);
        const Counts n = count(r.theta);
        std::printf("%-42s %7lld %9.4f  %zu NaN, %zu Inf, %zu zero, %zu finite nonzero%s\n", c.name,
                    r.report.sweeps, r.seconds, n.nan, n.inf, n.zero, n.finite,
                    r.report.converged ? " (converged)" : "");
        // An infinite or NaN limit gives no number to compare with. A fractional limit rounds up,
        // so 2.5 allows 3 sweeps, and a negative one allows none.
        if (std::isfinite(p.maxSweeps)) {
            EXPECT_LE(static_cast<double>(r.report.sweeps), std::max(0.0, std::ceil(p.maxSweeps)));
        }
        EXPECT_TRUE(testing::sameBits(p.y, before.y) && testing::sameBits(p.X, before.X) &&
                    testing::sameBits(p.W, before.W) && testing::sameBits(p.theta0, before.theta0) &&
                    testing::sameBits(p.w, before.w));
        if (c.expect) c.expect(p, r);
    }
}

}  // namespace
}  // namespace panelbrk
