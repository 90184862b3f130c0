// What the path solver's options and its certificate's scale promise: the lambda grid, the
// break limit, the scale a level shift leaves alone, and overflow named as such.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pathsolver/solve_path.h"
#include "support/break_panel.h"
#include "support/same_bits.h"

namespace panelbrk {
namespace testing {
namespace {

using pathsolver::PathOptions;
using pathsolver::PathResult;
using pathsolver::PathTables;

PathTables tablesOf(const Panel& p) {
    PathTables tables;
    pathsolver::buildPathTables({p.y.data(), p.X.data(), nullptr, p.M, p.T, p.K}, tables);
    return tables;
}

PathResult solve(const Panel& p, const std::vector<double>& lambdas, const PathOptions& options) {
    PathResult result;
    pathsolver::solvePath(tablesOf(p), p.w.data(), lambdas.data(), (int)lambdas.size(), options,
                          result);
    return result;
}

// lambdaMax * logspace(0, log10(ratio), n) as Octave 7.3 computed it (printed with %.17g).
TEST(LambdaGrid, IsTheGridTheToolboxMade) {
    struct Case {
        double lambdaMax, ratio;
        std::vector<double> octave;
    };
    const Case cases[] = {
        {1.0, 1e-3,
         {1, 0.83767764006829193, 0.70170382867038283, 0.58780160722749131, 0.49238826317067391,
          0.41246263829013519, 0.3455107294592219, 0.289426612471675, 0.24244620170823283,
          0.20309176209047358, 0.17012542798525887, 0.14251026703029979, 0.11937766417144363,
          0.10000000000000001, 0.083767764006829157, 0.070170382867038264, 0.058780160722749122,
          0.049238826317067393, 0.041246263829013523, 0.034551072945922183, 0.028942661247167517,
          0.024244620170823284, 0.020309176209047358, 0.017012542798525893, 0.014251026703029985,
          0.01193776641714437, 0.01, 0.008376776400682925, 0.0070170382867038297,
          0.0058780160722749115, 0.0049238826317067417, 0.0041246263829013523,
          0.003455107294592218, 0.0028942661247167516, 0.0024244620170823282,
          0.0020309176209047349, 0.0017012542798525892, 0.0014251026703029977,
          0.0011937766417144369, 0.001}},
        {0.37, 1e-2,
         {0.37, 0.17173878684367283, 0.079714083531179702, 0.036999999999999998,
          0.017173878684367275, 0.0079714083531179682, 0.0037000000000000002}},
        {2.5, 5e-4,
         {2.5, 1.0743824314692827, 0.46171904361993926, 0.19842513149602489, 0.085273790096524554,
          0.036646664777802145, 0.015749013123685925, 0.0067681852052269278, 0.0029086477109704521,
          0.0012499999999999998}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.octave.size());
        const std::vector<double> grid =
            pathsolver::lambdaGrid(c.lambdaMax, {(int)c.octave.size(), c.ratio});
        EXPECT_TRUE(haveSameBits(grid, c.octave));
    }
    // The defaults are the toolbox's 40 levels down to a thousandth.
    EXPECT_TRUE(haveSameBits(pathsolver::lambdaGrid(1.0, {}), cases[0].octave));
    EXPECT_EQ(pathsolver::lambdaGrid(0.5, {1, 1e-3}), std::vector<double>{0.5});
    EXPECT_TRUE(pathsolver::lambdaGrid(0.5, {0, 1e-3}).empty());
}

// The path stops after the first lambda with more breaks than the limit, whatever the threads,
// and what it solved is what the whole path gives there.
TEST(SolvePath, StopsAfterTheFirstLambdaOverTheBreakLimit) {
    const Panel p = breakPanel();
    const PathTables tables = tablesOf(p);
    const std::vector<double> lambdas =
        pathsolver::lambdaGrid(pathsolver::lambdaMax(tables, p.w.data()), {30, 1e-4});
    for (bool warm : {true, false}) {
        SCOPED_TRACE(warm);
        PathOptions options;
        options.warmStart = warm;
        const PathResult whole = solve(p, lambdas, options);
        EXPECT_EQ(whole.solved, 30);
        int first = 0;
        while (first < 30 && whole.points[first].breaks <= 2) ++first;
        ASSERT_LT(first, 30);
        options.maxBreaks = 2;
        for (int threads : {1, 4}) {
            options.threads = threads;
            const PathResult limited = solve(p, lambdas, options);
            EXPECT_EQ(limited.solved, first + 1);
            const std::size_t TK = (std::size_t)p.T * p.K, kept = TK * (first + 1);
            EXPECT_TRUE(std::equal(limited.theta.begin(), limited.theta.begin() + kept,
                                   whole.theta.begin()));
            for (std::size_t i = kept; i < limited.theta.size(); ++i) EXPECT_EQ(limited.theta[i], 0.0);
            EXPECT_EQ(limited.points[first].breaks, whole.points[first].breaks);
            EXPECT_EQ(limited.points.back().lambda, first + 1 < 30 ? 0.0 : lambdas.back());
        }
    }
}

// y + shift with an intercept has the same minimiser up to the intercept: a point that says it
// converged must have the breaks of the unshifted panel, and a moderate shift must not change
// the residual's scale.
TEST(SolvePath, ConvergedMeansConvergedUnderALevelShiftOfY) {
    const std::vector<double> lambdas = {0.3, 0.1, 0.01};
    const PathResult base = solve(breakPanel(0.0), lambdas, PathOptions{});
    for (const auto& point : base.points) EXPECT_TRUE(point.converged);
    for (double shift : {1e3, 1e10}) {
        SCOPED_TRACE(shift);
        const PathResult shifted = solve(breakPanel(shift), lambdas, PathOptions{});
        for (std::size_t l = 0; l < lambdas.size(); ++l) {
            if (shifted.points[l].converged) EXPECT_EQ(shifted.points[l].breaks, base.points[l].breaks);
            // Not converged is said as such, and the solver stopped on its own.
            else EXPECT_TRUE(shifted.points[l].stalled);
        }
        EXPECT_NEAR(shifted.lambdaMax, base.lambdaMax, 1e-6 * base.lambdaMax);
    }
    const PathResult moderate = solve(breakPanel(1e3), lambdas, PathOptions{});
    for (std::size_t l = 0; l < lambdas.size(); ++l) EXPECT_TRUE(moderate.points[l].converged);
}

// Tol 0 and no round limit: each lambda stops when rounds stop lowering Q or the residual.
TEST(SolvePath, ToleranceZeroWithoutALimitReturnsStalled) {
    const Panel p = breakPanel();
    PathOptions options;
    options.tol = 0.0;
    options.maxIterations = pathsolver::kNoIterationLimit;
    for (bool warm : {true, false}) {
        options.warmStart = warm;
        const PathResult result = solve(p, {0.3, 0.1, 0.01, 0.001}, options);
        for (const auto& point : result.points) {
            EXPECT_TRUE(point.stalled);
            EXPECT_FALSE(point.converged);
            EXPECT_LT(point.kkt, 1e-12);
        }
    }
}

// Finite data whose squares overflow: the tables say so, rather than calling W indefinite.
TEST(PathTables, OverflowingMomentsAreNamed) {
    Panel p = breakPanel();
    for (double& v : p.X) v *= 1e160;
    PathTables tables;
    EXPECT_THROW(pathsolver::buildPathTables({p.y.data(), p.X.data(), nullptr, p.M, p.T, p.K},
                                             tables),
                 pathsolver::MomentOverflowError);
    EXPECT_THROW(pathsolver::buildPathTables({p.y.data(), p.X.data(), p.W.data(), p.M, p.T, p.K},
                                             tables),
                 pathsolver::MomentOverflowError);
}

}  // namespace
}  // namespace testing
}  // namespace panelbrk
