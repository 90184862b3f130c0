/*
 * Checks the path solver mainly against answers worked out from the raw panel, so an error in its
 * tables cannot hide on both sides of a comparison. A typical test draws a panel, builds the
 * tables and runs the path through solve, then reads one lambda's increments through slice and
 * hands them to the raw KKT residual, the raw objective or a direct least-squares solve. Many
 * grids start at the panel's own lambdaMax, which takes a table build of its own before the path
 * can run. The later tests repeat the main checks with some columns allowed no change after the
 * first period. No mutable state is shared between tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "estimator/estimate_break_path.h"
#include "pathsolver/solve_path.h"
#include "raw_panel_math.h"
#include "support/panels.h"
#include "support/same_bits.h"

namespace panelbrk {
namespace testing {
namespace {

using pathsolver::PathOptions;
using pathsolver::PathResult;
using pathsolver::PathTables;

// Keeps the tables beside the path solved from them. Pointers returned by slice point into
// result.theta, so a Fit has to outlive them.
struct Fit {
    PathTables tables;
    PathResult result;
};

// The order is fixed: solvePath reads the tables that buildPathTables fills. The thread count
// reaches both steps, so a comparison of thread counts covers the table build as well as the path.
Fit solve(const Panel& p, bool identity, const std::vector<double>& lambdas,
          PathOptions options = PathOptions{}) {
    Fit fit;
    // A null weight pointer stands for identity weights. With identity true, p.W is therefore not
    // passed at all, and a test that edits W must pass false. The view holds raw pointers into p,
    // so p must stay alive while it is used.
    const pathsolver::PanelView view{p.y.data(), p.X.data(), identity ? nullptr : p.W.data(),
                                     p.M, p.T, p.K};
    pathsolver::buildPathTables(view, fit.tables, options.threads);
    pathsolver::solvePath(fit.tables, p.w.data(), lambdas.data(), (int)lambdas.size(), options,
                          fit.result);
    return fit;
}

// Spaces the points evenly in log scale, from top down to top * ratio. With ratio 1e-2 and count 6
// the exponents are 0, 0.2, ..., 1, so the last point is top / 100. count must be at least 2,
// because count - 1 is a divisor.
std::vector<double> logGrid(double top, double ratio, int count) {
    std::vector<double> grid(count);
    for (int l = 0; l < count; ++l) grid[l] = top * std::pow(ratio, double(l) / (count - 1));
    return grid;
}

// Each grid point takes T * K entries, column-major, so the increment of column k in period t is
// at [t + T * k]. With T = 30 and K = 3, point 2 starts at entry 180.
const double* slice(const PathResult& r, int l) { return r.theta.data() + (std::size_t)l * r.T * r.K; }

// Builds tables just for this value and drops them afterwards, since the grid has to be known
// before solve can run.
double lambdaMaxOf(const Panel& p, bool identity) {
    PathTables tables;
    pathsolver::buildPathTables({p.y.data(), p.X.data(), identity ? nullptr : p.W.data(), p.M, p.T, p.K},
                                tables);
    return pathsolver::lambdaMax(tables, p.w.data());
}

// Compares with exact zero, because a break is a row with a nonzero entry, however small; a
// tolerance would hide tiny breaks. The entries of row j lie T apart.
bool rowIsZero(const double* theta, int T, int K, int j) {
    for (int k = 0; k < K; ++k)
        if (theta[j + (std::size_t)T * k] != 0.0) return false;
    return true;
}

// identity is kept apart from shape because it makes both the solver and the raw checks ignore W.
// It has to be true just where the shape is identity, or the case would not test the weights it
// names.
struct PathCase {
    const char* name;
    int M, T, K;
    WeightShape shape;
    bool identity;
};

// The sizes include far more periods than units (12 by 60) and a single regressor, where the row
// norm is just an absolute value. M exceeds K in each case, so a period's Gram can have full rank.
const PathCase kPathCases[] = {
    {"identity", 40, 30, 3, WeightShape::identity, true},
    {"dense_spd", 25, 20, 4, WeightShape::spd, false},
    {"banded_long", 12, 60, 2, WeightShape::banded, false},
    {"non_symmetric", 15, 12, 3, WeightShape::nonSymmetric, false},
    {"one_regressor", 8, 25, 1, WeightShape::identity, true},
};

// The whole path from lambdaMax down to lambdaMax / 1000, checked on the raw panel.
TEST(SolvePath, EveryPointMeetsTheKktConditionsOfTheRawPanel) {
    for (const PathCase& pc : kPathCases) {
        SCOPED_TRACE(pc.name);
        const Panel p = randomPanel(pc.M, pc.T, pc.K, 21, pc.shape);
        const Fit fit = solve(p, pc.identity, logGrid(lambdaMaxOf(p, pc.identity), 1e-3, 20));
        int breaksSeen = 0;
        for (std::size_t l = 0; l < fit.result.points.size(); ++l) {
            const auto& point = fit.result.points[l];
            SCOPED_TRACE(l);
            EXPECT_TRUE(point.converged);
            EXPECT_LE(point.kkt, 1e-10);
            // point.kkt is the solver's own figure. The same bound is put on the residual
            // recomputed from the panel, so a wrong table that made the solver's figure look small
            // would still fail here.
            EXPECT_LE(rawKktResidual(p, pc.identity, slice(fit.result, (int)l), point.lambda), 1e-10);
            EXPECT_GE(point.gap, 0.0);
            // The tolerance scales with the objective: at an objective of 50 the two values may
            // differ by 5e-11.
            EXPECT_NEAR(point.objective,
                        (double)rawObjective(p, pc.identity, slice(fit.result, (int)l), point.lambda),
                        1e-12 * std::fabs(point.objective));
            breaksSeen = std::max(breaksSeen, point.breaks);
        }
        // The first grid point is lambdaMax itself, where no row after the first may be nonzero.
        // Asking for more than one break further down keeps the checks above from passing on a
        // path that never leaves the no-break solution.
        EXPECT_EQ(fit.result.points.front().breaks, 0);
        EXPECT_GT(breaksSeen, 1);
    }
}

TEST(SolvePath, LambdaMaxIsWhereTheFirstBreakAppears) {
    for (const PathCase& pc : kPathCases) {
        SCOPED_TRACE(pc.name);
        const Panel p = randomPanel(pc.M, pc.T, pc.K, 3, pc.shape);
        const double top = lambdaMaxOf(p, pc.identity);
        // The two points lie just either side of the threshold. For top = 2 they are 2.000000002,
        // which must give no break, and 1.999998, which must give at least one.
        const Fit fit = solve(p, pc.identity, {top * (1 + 1e-9), top * (1 - 1e-6)});
        // Exact equality is meant: the value stored with the path must be the one the separate
        // lambdaMax call returns.
        EXPECT_EQ(fit.result.lambdaMax, top);
        EXPECT_EQ(fit.result.points[0].breaks, 0);
        EXPECT_GE(fit.result.points[1].breaks, 1);
    }
}

TEST(SolvePath, ZeroBreakWeightMakesLambdaMaxInfinite) {
    Panel p = randomPanel(10, 6, 2, 4, WeightShape::identity);
    // Break weights start at row 1, so w[2] belongs to row 3. With weight zero that row pays no
    // penalty at any finite lambda, so no finite lambda can hold it at zero.
    p.w[2] = 0.0;
    EXPECT_EQ(lambdaMaxOf(p, true), std::numeric_limits<double>::infinity());
}

// With lambda = 0 every period has its own coefficients: the weighted least-squares fit of each
// period, solved here from the raw panel.
TEST(SolvePath, NoPenaltyGivesThePerPeriodLeastSquaresFit) {
    const Panel p = randomPanel(9, 5, 2, 8, WeightShape::spd);
    const Fit fit = solve(p, false, {0.0});
    std::vector<long double> previous(p.K, 0.0L);
    for (int t = 0; t < p.T; ++t) {
        // The 2 x 2 system is written out by hand, so this test needs K = 2. One off-diagonal sum
        // is enough because the symmetrised weights make both off-diagonal entries equal.
        long double a = 0, b = 0, d = 0, e = 0, f = 0;  // [a b; b d] beta = [e; f]
        for (int i = 0; i < p.M; ++i)
            for (int j = 0; j < p.M; ++j) {
                const long double w = symmetrisedWeight(p, false, i, j);
                const long double xi0 = regressor(p, i, t, 0), xi1 = regressor(p, i, t, 1);
                const long double xj0 = regressor(p, j, t, 0), xj1 = regressor(p, j, t, 1);
                const long double yj = p.y[(std::size_t)j * p.T + t];
                a += xi0 * w * xj0;
                b += xi0 * w * xj1;
                d += xi1 * w * xj1;
                e += xi0 * w * yj;
                f += xi1 * w * yj;
            }
        const long double det = a * d - b * b;
        // Cramer's rule; det is nonzero only when the period's weighted Gram is nonsingular.
        const long double beta[2] = {(d * e - b * f) / det, (a * f - b * e) / det};
        for (int k = 0; k < p.K; ++k) {
            // theta holds changes, not levels: coefficients 3, 5, 4 in successive periods are
            // stored as 3, 2, -1. previous starts at zero, so the first increment is compared with
            // the level itself.
            const double increment = slice(fit.result, 0)[t + (std::size_t)p.T * k];
            EXPECT_NEAR(increment, (double)(beta[k] - previous[k]), 1e-11) << t << " " << k;
            previous[k] = beta[k];
        }
    }
}

// The certificate bounds what it claims: points stopped early against a minimiser solved to
// rounding.
// The gap bounds the excess objective and the distance bound the distance to the minimiser
// (reference, solved to 1e-14) at every point of a path stopped early, some of them unconverged.
void expectBoundsHoldForUnconvergedPoints(const Panel& p, const std::vector<double>& lambdas,
                                          const Fit& stopped, const Fit& reference) {
    // Counts the points that stopped short. At least one is required at the end, since a fully
    // converged path would hardly test the bounds.
    int unconverged = 0;
    for (std::size_t l = 0; l < lambdas.size(); ++l) {
        SCOPED_TRACE(l);
        const auto& point = stopped.result.points[l];
        unconverged += !point.converged;
        // Both objectives are taken from the raw panel with identity false, so callers must have
        // solved with the panel's own W.
        const long double excess = rawObjective(p, false, slice(stopped.result, (int)l), lambdas[l]) -
                                   rawObjective(p, false, slice(reference.result, (int)l), lambdas[l]);
        // The absolute slack matters when the gap is close to zero and the difference of two
        // nearly equal objectives is mostly rounding.
        EXPECT_LE((double)excess, point.gap * (1 + 1e-9) + 1e-15);
        double distance = 0.0;
        for (std::size_t i = 0; i < (std::size_t)p.T * p.K; ++i) {
            const double d = slice(stopped.result, (int)l)[i] - slice(reference.result, (int)l)[i];
            distance += d * d;
        }
        // An infinite bound would pass the next comparison without saying anything. A failed
        // ASSERT leaves this helper only, not the test that called it.
        ASSERT_TRUE(std::isfinite(point.distance));
        EXPECT_LE(std::sqrt(distance), point.distance * (1 + 1e-9) + 1e-12);
    }
    EXPECT_GT(unconverged, 0);
}

TEST(SolvePath, GapAndDistanceBoundTheErrorOfUnconvergedPoints) {
    const Panel p = randomPanel(30, 15, 3, 13, WeightShape::spd);
    const std::vector<double> lambdas = logGrid(lambdaMaxOf(p, false), 1e-2, 6);
    PathOptions exact;
    exact.tol = 1e-14;
    const Fit reference = solve(p, false, lambdas, exact);
    // Zero iterations and no warm start leave points short of the minimiser on purpose, while the
    // grid stays the same as the reference's so that points can be compared by index.
    PathOptions early;
    early.warmStart = false;
    early.maxIterations = 0;
    const Fit stopped = solve(p, false, lambdas, early);
    expectBoundsHoldForUnconvergedPoints(p, lambdas, stopped, reference);
}

TEST(SolvePath, ColdStartsGiveTheSameBitsForEveryThreadCount) {
    const Panel p = randomPanel(20, 25, 3, 17, WeightShape::banded);
    const std::vector<double> lambdas = logGrid(lambdaMaxOf(p, false), 1e-3, 12);
    PathOptions cold;
    cold.warmStart = false;
    cold.threads = 1;
    const Fit one = solve(p, false, lambdas, cold);
    cold.threads = 8;
    const Fit eight = solve(p, false, lambdas, cold);
    // Bit equality is stricter than a tolerance: a sum taken in a different order under 8 threads
    // could change the last bits and fail here.
    EXPECT_TRUE(haveSameBits(one.result.theta, eight.result.theta));
    // The run with default options may take another route to the same minimiser, so it is held to
    // 1e-8 per entry and not to equal bits.
    const Fit warm = solve(p, false, lambdas);
    for (std::size_t i = 0; i < warm.result.theta.size(); ++i)
        EXPECT_NEAR(warm.result.theta[i], one.result.theta[i], 1e-8);
}

// Fewer units than regressors: every period's Gram is singular, so no finite gap or distance
// bound exists; the KKT residual still certifies the point.
TEST(SolvePath, SingularGramsReportNoBoundsButStillConverge) {
    // With 2 units and 4 regressors each period's 4 x 4 Gram has rank 2 at most.
    const Panel p = randomPanel(2, 12, 4, 19, WeightShape::identity);
    const Fit fit = solve(p, true, logGrid(lambdaMaxOf(p, true), 1e-2, 5));
    for (const auto& point : fit.result.points) {
        EXPECT_TRUE(point.converged) << point.lambda << " kkt " << point.kkt;
        // NaN compares unequal to everything, itself included, so the missing distance needs
        // isnan, while the missing gap can be compared with infinity directly.
        EXPECT_TRUE(std::isnan(point.distance));
        EXPECT_EQ(point.gap, std::numeric_limits<double>::infinity());
    }
}

TEST(SolvePath, OnePeriodIsTheWeightedLeastSquaresFit) {
    // With T = 1 there is only row 0, which carries no penalty. Lambda = 0.5 therefore changes
    // nothing, and lambdaMax is 0 because there is no break to suppress.
    const Panel p = randomPanel(7, 1, 2, 23, WeightShape::spd);
    const Fit fit = solve(p, false, {0.5});
    EXPECT_TRUE(fit.result.points[0].converged);
    EXPECT_EQ(fit.result.lambdaMax, 0.0);
    EXPECT_LE(rawKktResidual(p, false, slice(fit.result, 0), 0.5), 1e-12);
}

TEST(SolvePath, IndefiniteWeightsAreRejected) {
    Panel p = randomPanel(6, 4, 2, 29, WeightShape::identity);
    // One negative diagonal entry is enough to rule out a positive semidefinite W. The solve below
    // passes identity as false, since otherwise these weights would not reach the solver.
    for (int i = 0; i < p.M; ++i) p.W[i + (std::size_t)p.M * i] = -1.0;
    EXPECT_THROW(solve(p, false, {0.1}), pathsolver::NotConvexError);
}

// Where a long run of the sweeps converges, it finds the same breaks.
TEST(SolvePath, SupportMatchesAConvergedSweepRun) {
    Panel p = randomPanel(15, 12, 3, 31, WeightShape::spd);
    const double top = lambdaMaxOf(p, false);
    int compared = 0;
    for (double fraction : {0.7, 0.5, 0.2, 0.1, 0.02}) {
        SCOPED_TRACE(fraction);
        // The sweep estimator takes its lambda, tolerance and sweep limit from the panel, so they
        // are set here before each estimate call.
        p.lambda = top * fraction;
        p.tol = 1e-10;
        p.maxSweeps = 2e4;
        const Estimate sweeps = estimate(p);
        // A run that used up its sweeps may have the wrong zero rows, so it is skipped. The count
        // checked after the loop makes sure at least two fractions were really compared.
        if (!sweeps.report.converged) continue;
        ++compared;
        const Fit fit = solve(p, false, {p.lambda});
        for (int j = 1; j < p.T; ++j)
            EXPECT_EQ(rowIsZero(sweeps.theta.data(), p.T, p.K, j), rowIsZero(slice(fit.result, 0), p.T, p.K, j))
                << "row " << j;
    }
    EXPECT_GE(compared, 2);
}

// --- Constant columns: no change allowed in them ----------------------------------------------

struct RestrictedCase {
    // constant lists column indices; the raw checks want one flag per column instead, which maskOf
    // provides.
    const char* name;
    int M, T, K;
    WeightShape shape;
    bool identity;
    std::vector<int> constant;
};

// The last case gives its columns as 2, 0, so the result must not depend on their being in
// ascending order.
const RestrictedCase kRestrictedCases[] = {
    {"identity_intercept", 40, 30, 3, WeightShape::identity, true, {0}},
    {"dense_two_of_four", 25, 20, 4, WeightShape::spd, false, {1, 3}},
    {"banded_long", 12, 60, 2, WeightShape::banded, false, {1}},
    {"non_symmetric", 15, 12, 3, WeightShape::nonSymmetric, false, {2, 0}},
};

// Turns indices into K flags: columns {2, 0} with K = 3 become 1, 0, 1. Each index must lie in
// 0..K-1, as it is used without a check.
std::vector<char> maskOf(const std::vector<int>& columns, int K) {
    std::vector<char> mask(K, 0);
    for (int k : columns) mask[k] = 1;
    return mask;
}

// The restricted threshold needs its own value: gradient entries of constant columns cannot start
// a break, so they must not count towards it.
double restrictedLambdaMax(const Panel& p, bool identity, const std::vector<int>& constant) {
    PathTables tables;
    pathsolver::buildPathTables({p.y.data(), p.X.data(), identity ? nullptr : p.W.data(), p.M, p.T, p.K},
                                tables);
    return pathsolver::lambdaMax(tables, p.w.data(), constant);
}

// The restricted path from its lambdaMax down: the restricted KKT conditions on the raw panel,
// the constant columns' increments exactly zero, and the restriction binding (the unrestricted
// conditions fail somewhere).
TEST(SolvePath, ConstantColumnsMeetTheRestrictedKktConditionsOfTheRawPanel) {
    for (const RestrictedCase& rc : kRestrictedCases) {
        SCOPED_TRACE(rc.name);
        const Panel p = randomPanel(rc.M, rc.T, rc.K, 41, rc.shape);
        const std::vector<char> mask = maskOf(rc.constant, p.K);
        const double top = restrictedLambdaMax(p, rc.identity, rc.constant);
        PathOptions options;
        options.constantColumns = rc.constant;
        // Just below lambdaMax a break is born at the size of rounding: only its count is checked.
        const Fit edge = solve(p, rc.identity, {top * (1 + 1e-9), top * (1 - 1e-6)}, options);
        // The path must have used the same restricted threshold as the separate call, to the last
        // bit.
        EXPECT_EQ(edge.result.lambdaMax, top);
        EXPECT_EQ(edge.result.points[0].breaks, 0);
        EXPECT_GE(edge.result.points[1].breaks, 1);
        const Fit fit = solve(p, rc.identity, logGrid(top, 1e-3, 15), options);
        int breaksSeen = 0;
        double unrestricted = 0.0;
        for (std::size_t l = 0; l < fit.result.points.size(); ++l) {
            SCOPED_TRACE(l);
            const auto& point = fit.result.points[l];
            const double* theta = slice(fit.result, (int)l);
            EXPECT_TRUE(point.converged);
            EXPECT_LE(point.kkt, 1e-10);
            // The mask drops the constant columns from rows 1 onwards only. In row 0 they are
            // still free levels and must meet the ordinary condition.
            EXPECT_LE(rawKktResidual(p, rc.identity, theta, point.lambda, mask), 1e-10);
            EXPECT_GE(point.gap, 0.0);
            EXPECT_NEAR(point.objective, (double)rawObjective(p, rc.identity, theta, point.lambda),
                        1e-12 * std::fabs(point.objective));
            for (int k : rc.constant)
                for (int j = 1; j < p.T; ++j) ASSERT_EQ(theta[j + (std::size_t)p.T * k], 0.0);
            breaksSeen = std::max(breaksSeen, point.breaks);
            // The same point is measured without the mask. A clearly nonzero maximum shows that
            // the constant columns would have changed if allowed, so the restriction is doing
            // something.
            unrestricted = std::max(unrestricted, rawKktResidual(p, rc.identity, theta, point.lambda));
        }
        EXPECT_GT(breaksSeen, 1);
        EXPECT_GT(unrestricted, 1e-6);
    }
}

// Solves the dense system A x = b by Gaussian elimination with partial pivoting.
std::vector<long double> denseSolve(std::vector<long double> A, std::vector<long double> b, int n) {
    // A and b are passed by value, so elimination works on copies and the caller's system
    // survives. A must be nonsingular, since each pivot is used as a divisor.
    for (int c = 0; c < n; ++c) {
        int pivot = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(A[r + (std::size_t)n * c]) > std::fabs(A[pivot + (std::size_t)n * c])) pivot = r;
        for (int k = 0; k < n; ++k) std::swap(A[c + (std::size_t)n * k], A[pivot + (std::size_t)n * k]);
        std::swap(b[c], b[pivot]);
        for (int r = c + 1; r < n; ++r) {
            // The factor is saved first because the loop below starts at column c and overwrites
            // the entry it came from.
            const long double f = A[r + (std::size_t)n * c] / A[c + (std::size_t)n * c];
            for (int k = c; k < n; ++k) A[r + (std::size_t)n * k] -= f * A[c + (std::size_t)n * k];
            b[r] -= f * b[c];
        }
    }
    std::vector<long double> x(n);
    // Back substitution runs from the last row up, so each x[k] with k > r is known when row r
    // needs it.
    for (int r = n - 1; r >= 0; --r) {
        long double v = b[r];
        for (int k = r + 1; k < n; ++k) v -= A[r + (std::size_t)n * k] * x[k];
        x[r] = v / A[r + (std::size_t)n * r];
    }
    return x;
}

// With lambda = 0 the restricted minimiser is weighted least squares with period-specific
// coefficients on the breaking columns and one coefficient on the constant columns: the normal
// equations of that regression, with the breaking columns interacted with period dummies.
TEST(SolvePath, NoPenaltyWithConstantColumnsIsRestrictedLeastSquares) {
    const Panel p = randomPanel(9, 6, 3, 43, WeightShape::spd);
    const std::vector<int> constant = {1};
    const std::vector<char> mask = maskOf(constant, p.K);
    PathOptions options;
    options.constantColumns = constant;
    const Fit fit = solve(p, false, {0.0}, options);
    // Parameter index of column k in period t.
    std::vector<int> freeIndex(p.K, -1);
    // Numbers the breaking columns consecutively. Here K = 3 with column 1 constant, so freeIndex
    // is 0, -1, 1 and Kb is 2.
    int Kb = 0;
    for (int k = 0; k < p.K; ++k)
        if (!mask[k]) freeIndex[k] = Kb++;
    const int n = p.T * Kb + (p.K - Kb);
    // Breaking columns get one parameter per period, and constant columns share one each after all
    // of those. With T = 6 and Kb = 2, column 2 in period 4 is parameter 9, while column 1 is
    // parameter 12 in every period, the last of n = 13.
    const auto parameter = [&](int t, int k) {
        if (!mask[k]) return t * Kb + freeIndex[k];
        int rank = 0;
        for (int c = 0; c < k; ++c) rank += mask[c];
        return p.T * Kb + rank;
    };
    std::vector<long double> A((std::size_t)n * n, 0.0L), b(n, 0.0L);
    for (int t = 0; t < p.T; ++t)
        for (int i = 0; i < p.M; ++i)
            for (int j = 0; j < p.M; ++j) {
                const long double w = symmetrisedWeight(p, false, i, j);
                for (int k = 0; k < p.K; ++k) {
                    // Because a constant column maps to the same index in each period, += pools
                    // all periods into its equation, while a breaking column's equations stay
                    // separate by period.
                    b[parameter(t, k)] += regressor(p, i, t, k) * w * p.y[(std::size_t)j * p.T + t];
                    for (int l = 0; l < p.K; ++l)
                        A[parameter(t, k) + (std::size_t)n * parameter(t, l)] +=
                            regressor(p, i, t, k) * w * regressor(p, j, t, l);
                }
            }
    const std::vector<long double> beta = denseSolve(A, b, n);
    for (int k = 0; k < p.K; ++k) {
        long double coefficient = 0.0L;
        for (int t = 0; t < p.T; ++t) {
            // The running sum turns increments back into period t's level, which is what the
            // regression estimates. For the constant column, each period is compared with the same
            // parameter.
            coefficient += slice(fit.result, 0)[t + (std::size_t)p.T * k];
            EXPECT_NEAR((double)coefficient, (double)beta[parameter(t, k)], 1e-11) << t << " " << k;
        }
    }
}

// The restricted certificate bounds what it claims, against a restricted minimiser solved to
// rounding.
TEST(SolvePath, RestrictedGapAndDistanceBoundTheErrorOfUnconvergedPoints) {
    const Panel p = randomPanel(30, 15, 3, 47, WeightShape::spd);
    const std::vector<int> constant = {0};
    const std::vector<double> lambdas = logGrid(restrictedLambdaMax(p, false, constant), 1e-2, 6);
    PathOptions exact;
    exact.tol = 1e-14;
    exact.constantColumns = constant;
    const Fit reference = solve(p, false, lambdas, exact);
    PathOptions early = exact;
    // early is copied from exact to keep the constant columns, so the 1e-14 tolerance copied along
    // with them has to be put back to the default.
    early.tol = PathOptions{}.tol;
    early.warmStart = false;
    early.maxIterations = 0;
    const Fit stopped = solve(p, false, lambdas, early);
    expectBoundsHoldForUnconvergedPoints(p, lambdas, stopped, reference);
}

TEST(SolvePath, ConstantColumnsOutOfRangeRepeatedOrAllAreRefused) {
    const Panel p = randomPanel(8, 5, 2, 53, WeightShape::identity);
    // With K = 2 these are an index below the range, one just past it, a repeat, and a list that
    // leaves no column free to break. Both entry points must refuse each of them.
    const std::vector<std::vector<int>> bad = {{-1}, {2}, {0, 0}, {0, 1}};
    for (const std::vector<int>& constant : bad) {
        PathOptions options;
        options.constantColumns = constant;
        EXPECT_THROW(solve(p, true, {0.1}, options), std::invalid_argument);
        EXPECT_THROW(restrictedLambdaMax(p, true, constant), std::invalid_argument);
    }
}

}  // namespace
}  // namespace testing
}  // namespace panelbrk
