// The estimator along a lambda path equals separate estimateBreakPath calls bit for bit: cold,
// each from theta0; warm, chained, each from the previous result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "estimator/estimate_break_path.h"
#include "estimator/estimate_lambda_path.h"
#include "numerics/thread_budget.h"
#include "tests/support/test_support.h"

namespace panelbrk {
namespace {

using testing::Panel;
using testing::randomPanel;
using testing::sameBits;
using testing::WeightShape;

// Reference result for a whole path: theta holds one T x K slice per lambda, in the order of the
// list, and reports[l] belongs to the slice that starts at l * T * K.
struct Separate {
    std::vector<double> theta;  // L slices
    std::vector<BreakPathReport> reports;
};

// One estimateBreakPath call per lambda, the way a user chains panelbrk calls.
Separate separateCalls(const Panel& p, const std::vector<double>& lambdas, bool warm) {
    // The cast comes first, so the product is formed in size_t and not in int.
    const std::size_t slice = static_cast<std::size_t>(p.T) * p.K;
    Separate s;
    s.theta.assign(slice * lambdas.size(), 0.0);
    // A copy, because a warm chain overwrites the start while the panel's theta0 must stay as it
    // is for the other calls.
    std::vector<double> start = p.theta0;
    for (std::size_t l = 0; l < lambdas.size(); ++l) {
        std::vector<double> theta(slice, 0.0);
        BreakPathReport report;
        estimateBreakPath(p.y.data(), p.X.data(), p.W.data(), p.M, p.T, p.K, &lambdas[l],
                          start.data(), p.w.data(), &p.tol, &p.maxSweeps, theta.data(), report);
        std::copy(theta.begin(), theta.end(), s.theta.begin() + l * slice);
        s.reports.push_back(report);
        // The only link between two lambdas. Without it each call begins at theta0, which is the
        // cold path.
        if (warm) start = theta;
    }
    return s;
}

struct PathCall {
    std::vector<double> theta;
    LambdaPathReport report;
};

// Runs the path on the same panel, tolerance and sweep limit as separateCalls, so the two results
// can be compared. identityAsNull drops p.W, so the problem stays the same only for a panel whose
// W is the identity.
PathCall onePath(const Panel& p, const std::vector<double>& lambdas, bool warm, int threads,
                 bool identityAsNull = false) {
    LambdaPathSettings settings;
    settings.tol = p.tol;
    settings.maxSweeps = p.maxSweeps;
    settings.warmStart = warm;
    settings.threads = threads;
    PathCall c;
    // Zeros to begin with, as in separateCalls, so a slice that neither side writes compares
    // equal. With no lambdas the buffer is empty.
    c.theta.assign(static_cast<std::size_t>(p.T) * p.K * lambdas.size(), 0.0);
    estimateLambdaPath(p.y.data(), p.X.data(), identityAsNull ? nullptr : p.W.data(), p.M, p.T,
                       p.K, lambdas.data(), static_cast<int>(lambdas.size()), p.theta0.data(),
                       p.w.data(), settings, c.theta.data(), c.report);
    return c;
}

TEST(LambdaPath, EqualsSeparateCallsBitForBit) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        int M, T, K;
        WeightShape weights;
        std::vector<double> lambdas;
        double tol, maxSweeps;
        bool startNonZero;
    };
    const Case cases[] = {
        {"descending path, dense W", 12, 15, 2, WeightShape::spd, {0.5, 0.1, 0.02, 0.004, 0.0}, 1e-9, 2000, false},
        {"unordered levels, repeats", 8, 10, 3, WeightShape::banded, {0.01, 0.3, 0.01, 1e6, 0.05}, 1e-8, 500, true},
        {"non-symmetric W", 6, 9, 2, WeightShape::nonSymmetric, {0.2, 0.05, 0.01}, 1e-8, 300, false},
        {"sweep limit reached", 10, 20, 3, WeightShape::spd, {0.01, 0.001}, 0.0, 7, true},
        {"tol >= 1: no sweep, zeros", 5, 6, 2, WeightShape::spd, {0.1, 0.01}, 1.0, 100, true},
        {"one period", 7, 1, 3, WeightShape::spd, {0.1, 0.0}, 1e-10, 100, false},
        {"one lambda, infinite", 5, 8, 2, WeightShape::identity, {inf}, 1e-8, 100, false},
    };
    // Each case takes the next seed, so inserting a case in the middle changes the panels of those
    // after it.
    std::uint64_t seed = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Panel p = randomPanel(c.M, c.T, c.K, seed++, c.weights);
        p.tol = c.tol;
        p.maxSweeps = c.maxSweeps;
        // The start repeats 0, 0.05, 0.1, so it mixes zero and nonzero coefficients.
        if (c.startNonZero)
            for (std::size_t i = 0; i < p.theta0.size(); ++i) p.theta0[i] = 0.05 * (i % 3);
        for (bool warm : {false, true}) {
            SCOPED_TRACE(warm ? "warm" : "cold");
            const Separate expected = separateCalls(p, c.lambdas, warm);
            const PathCall path = onePath(p, c.lambdas, warm, 0);
            EXPECT_TRUE(sameBits(path.theta, expected.theta));
            // Fatal, because the loop below indexes points by lambda.
            ASSERT_EQ(path.report.points.size(), c.lambdas.size());
            for (std::size_t l = 0; l < c.lambdas.size(); ++l) {
                EXPECT_EQ(path.report.points[l].sweeps, expected.reports[l].sweeps) << l;
                EXPECT_EQ(path.report.points[l].converged, expected.reports[l].converged) << l;
                // sameBits compares vectors, so each scalar is wrapped in a list of one.
                EXPECT_TRUE(sameBits({path.report.points[l].lastChange},
                                     {expected.reports[l].lastChange}));
            }
        }
    }
}

TEST(LambdaPath, WarmChainingDiffersFromColdStarts) {
    // Guards the comparison above: on this panel warm and cold slices differ, so the test would
    // see a path that ignored WarmStart.
    Panel p = randomPanel(10, 12, 2, 9);
    // A loose tolerance stops the sweeps early, while the result still depends on where they
    // began. With a tight one both paths would approach the same solution and the difference could
    // vanish.
    p.tol = 1e-4;
    const std::vector<double> lambdas = {0.2, 0.02, 0.002};
    EXPECT_FALSE(sameBits(onePath(p, lambdas, true, 0).theta, onePath(p, lambdas, false, 0).theta));
}

TEST(LambdaPath, NullWeightsAreTheIdentityAndThreadsChangeNoBit) {
    Panel p = randomPanel(40, 9, 3, 5, WeightShape::identity);
    const std::vector<double> lambdas = {0.1, 0.01, 0.001};
    // The run on one thread with W stored is the reference for both claims: the null W and the
    // other thread counts.
    const PathCall explicitIdentity = onePath(p, lambdas, true, 1);
    EXPECT_TRUE(sameBits(onePath(p, lambdas, true, 1, true).theta, explicitIdentity.theta));
    for (int threads : {2, 3, 8})
        EXPECT_TRUE(sameBits(onePath(p, lambdas, true, threads).theta, explicitIdentity.theta))
            << threads;
}

TEST(LambdaPath, EmptyListAndEmptyPanelWriteNothing) {
    Panel p = randomPanel(4, 5, 2, 3);
    EXPECT_TRUE(onePath(p, {}, true, 0).report.points.empty());
    // With M = 0 there are no observations, yet T = 5 and K = 2 still give each lambda a slice of
    // 10 values, so both buffers hold 20.
    Panel none = randomPanel(0, 5, 2, 3);
    const Separate expected = separateCalls(none, {0.1, 0.01}, true);
    EXPECT_TRUE(sameBits(onePath(none, {0.1, 0.01}, true, 0).theta, expected.theta));
}

// ---------------------------------------------------------------------------------------------

// Sets PANELBRK_NUM_THREADS for one scope, then restores it.
class EnvironmentBudget {
public:
    // A null value unsets the variable, which is a different case from setting it to an empty
    // text.
    explicit EnvironmentBudget(const char* value) {
        const char* old = std::getenv("PANELBRK_NUM_THREADS");
        hadValue_ = old != nullptr;
        // Copied into a string, because the pointer from getenv may no longer be valid once the
        // environment is changed.
        if (hadValue_) previous_ = old;
        if (value != nullptr) {
            setenv("PANELBRK_NUM_THREADS", value, 1);
        } else {
            unsetenv("PANELBRK_NUM_THREADS");
        }
    }
    ~EnvironmentBudget() {
        if (hadValue_) {
            setenv("PANELBRK_NUM_THREADS", previous_.c_str(), 1);
        } else {
            unsetenv("PANELBRK_NUM_THREADS");
        }
    }

private:
    // Tells a variable that was unset from one that was set but empty, so the destructor restores
    // the right one of the two.
    bool hadValue_ = false;
    std::string previous_;
};

// The path stops after the first lambda with more breaks than maxBreaks; what it solved is the
// whole path's, bit for bit, and the rest stays zero.
TEST(LambdaPath, StopsAfterTheFirstLambdaOverTheBreakLimit) {
    const Panel p = randomPanel(12, 22, 2, 5, WeightShape::spd);
    const std::vector<double> lambdas = {1.0, 0.3, 0.1, 0.03, 0.01, 0.003, 0.001, 0.0};
    for (bool warm : {false, true}) {
        SCOPED_TRACE(warm);
        // maxBreaks is left at its default here, and the next line checks that this solves every
        // lambda.
        const PathCall whole = onePath(p, lambdas, warm, 1);
        EXPECT_EQ(whole.report.solved, static_cast<int>(lambdas.size()));
        const std::size_t slice = static_cast<std::size_t>(p.T) * p.K;
        // Counts the periods after the first with a nonzero coefficient. The inner loop stops at
        // the first one, so a period counts once however many coefficients move. Slices are
        // column-major: with T = 22 and K = 2, l = 1, j = 3, k = 1 reads 44 + 3 + 22 = 69.
        const auto breaksAt = [&](std::size_t l) {
            int breaks = 0;
            for (int j = 1; j < p.T; ++j)
                for (int k = 0; k < p.K; ++k)
                    if (whole.theta[l * slice + j + static_cast<std::size_t>(p.T) * k] != 0.0) {
                        ++breaks;
                        break;
                    }
            return breaks;
        };
        std::size_t first = 0;
        while (first < lambdas.size() && breaksAt(first) <= 2) ++first;
        // At least one lambda must lie beyond the stopping point, or the checks on the unsolved
        // rest would test nothing.
        ASSERT_LT(first + 1, lambdas.size());
        LambdaPathSettings settings;
        settings.tol = p.tol;
        settings.maxSweeps = p.maxSweeps;
        settings.warmStart = warm;
        // The same limit as in the search for first above; the two must change together.
        settings.maxBreaks = 2;
        std::vector<double> theta(whole.theta.size(), 0.0);
        LambdaPathReport report;
        estimateLambdaPath(p.view(), p.w.data(), lambdas.data(), static_cast<int>(lambdas.size()),
                           p.theta0.data(), settings, theta.data(), report);
        // The lambda that goes over the limit is itself solved and counted: first = 3 gives solved
        // = 4.
        EXPECT_EQ(report.solved, static_cast<int>(first) + 1);
        const std::vector<double> kept(whole.theta.begin(), whole.theta.begin() + (first + 1) * slice);
        EXPECT_TRUE(sameBits(std::vector<double>(theta.begin(), theta.begin() + kept.size()), kept));
        for (std::size_t i = kept.size(); i < theta.size(); ++i) EXPECT_EQ(theta[i], 0.0);
        // The last lambda lies beyond the stop, so no sweep was made for it.
        EXPECT_EQ(report.points.back().sweeps, 0);
    }
}

// A positive request wins over the environment, and zero or a negative one leaves the choice to
// it: "3" with 7 gives 7, "1" with -4 gives 1. Spaces around the number are accepted; zero,
// negative, fractional, non-numeric, empty or too large texts count as unset.
TEST(ThreadBudget, RequestThenEnvironmentThenProcessCpus) {
    const int cpus = availableThreads();
    struct Case {
        const char* environment;  // nullptr: unset
        int requested, expected;
    };
    // Never past the process's CPUs: on a small machine a request of 12 gets them all.
    const Case cases[] = {
        {nullptr, 0, cpus}, {nullptr, 5, 5},   {"3", 0, 3},       {"3", 7, 7},
        {" 12 ", 0, 12},        {"0", 0, cpus}, {"-2", 0, cpus}, {"2.5", 0, cpus},
        {"four", 0, cpus},  {"", 0, cpus},  {"99999999999", 0, cpus},
        {"1", -4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment ? c.environment : "(unset)");
        // Lives for one pass of the loop, so the caller's value is back before the next case saves
        // it.
        EnvironmentBudget budget(c.environment);
        EXPECT_EQ(threadBudget(c.requested), std::min(c.expected, cpus)) << c.requested;
    }
}

}  // namespace
}  // namespace panelbrk
