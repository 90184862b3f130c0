#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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

struct Fit {
    PathTables tables;
    PathResult result;
};

Fit solve(const Panel& p, bool identity, const std::vector<double>& lambdas,
          PathOptions options = PathOptions{}) {
    Fit fit;
    const pathsolver::PanelView view{p.y.data(), p.X.data(), identity ? nullptr : p.W.data(),
                                     p.M, p.T, p.K};
    pathsolver::buildPathTables(view, fit.tables, options.threads);
    pathsolver::solvePath(fit.tables, p.w.data(), lambdas.data(), (int)lambdas.size(), options,
                          fit.result);
    return fit;
}

std::vector<double> logGrid(double top, double ratio, int count) {
    std::vector<double> grid(count);
    for (int l = 0; l < count; ++l) grid[l] = top * std::pow(ratio, double(l) / (count - 1));
    return grid;
}

const double* slice(const PathResult& r, int l) { return r.theta.data() + (std::size_t)l * r.T * r.K; }

double lambdaMaxOf(const Panel& p, bool identity) {
    PathTables tables;
    pathsolver::buildPathTables({p.y.data(), p.X.data(), identity ? nullptr : p.W.data(), p.M, p.T, p.K},
                                tables);
    return pathsolver::lambdaMax(tables, p.w.data());
}

bool rowIsZero(const double* theta, int T, int K, int j) {
    for (int k = 0; k < K; ++k)
        if (theta[j + (std::size_t)T * k] != 0.0) return false;
    return true;
}

struct PathCase {
    const char* name;
    int M, T, K;
    WeightShape shape;
    bool identity;
};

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
            EXPECT_LE(rawKktResidual(p, pc.identity, slice(fit.result, (int)l), point.lambda), 1e-10);
            EXPECT_GE(point.gap, 0.0);
            EXPECT_NEAR(point.objective,
                        (double)rawObjective(p, pc.identity, slice(fit.result, (int)l), point.lambda),
                        1e-12 * std::fabs(point.objective));
            breaksSeen = std::max(breaksSeen, point.breaks);
        }
        EXPECT_EQ(fit.result.points.front().breaks, 0);
        EXPECT_GT(breaksSeen, 1);
    }
}

TEST(SolvePath, LambdaMaxIsWhereTheFirstBreakAppears) {
    for (const PathCase& pc : kPathCases) {
        SCOPED_TRACE(pc.name);
        const Panel p = randomPanel(pc.M, pc.T, pc.K, 3, pc.shape);
        const double top = lambdaMaxOf(p, pc.identity);
        const Fit fit = solve(p, pc.identity, {top * (1 + 1e-9), top * (1 - 1e-6)});
        EXPECT_EQ(fit.result.lambdaMax, top);
        EXPECT_EQ(fit.result.points[0].breaks, 0);
        EXPECT_GE(fit.result.points[1].breaks, 1);
    }
}

TEST(SolvePath, ZeroBreakWeightMakesLambdaMaxInfinite) {
    Panel p = randomPanel(10, 6, 2, 4, WeightShape::identity);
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
        const long double beta[2] = {(d * e - b * f) / det, (a * f - b * e) / det};
        for (int k = 0; k < p.K; ++k) {
            const double increment = slice(fit.result, 0)[t + (std::size_t)p.T * k];
            EXPECT_NEAR(increment, (double)(beta[k] - previous[k]), 1e-11) << t << " " << k;
            previous[k] = beta[k];
        }
    }
}

// The certificate bounds what it claims: points stopped early against a minimiser solved to
// rounding.
TEST(SolvePath, GapAndDistanceBoundTheErrorOfUnconvergedPoints) {
    const Panel p = randomPanel(30, 15, 3, 13, WeightShape::spd);
    const std::vector<double> lambdas = logGrid(lambdaMaxOf(p, false), 1e-2, 6);
    PathOptions exact;
    exact.tol = 1e-14;
    const Fit reference = solve(p, false, lambdas, exact);
    PathOptions early;
    early.warmStart = false;
    early.maxIterations = 0;
    const Fit stopped = solve(p, false, lambdas, early);
    int unconverged = 0;
    for (std::size_t l = 0; l < lambdas.size(); ++l) {
        SCOPED_TRACE(l);
        const auto& point = stopped.result.points[l];
        unconverged += !point.converged;
        const long double excess = rawObjective(p, false, slice(stopped.result, (int)l), lambdas[l]) -
                                   rawObjective(p, false, slice(reference.result, (int)l), lambdas[l]);
        EXPECT_LE((double)excess, point.gap * (1 + 1e-9) + 1e-15);
        double distance = 0.0;
        for (std::size_t i = 0; i < (std::size_t)p.T * p.K; ++i) {
            const double d = slice(stopped.result, (int)l)[i] - slice(reference.result, (int)l)[i];
            distance += d * d;
        }
        ASSERT_TRUE(std::isfinite(point.distance));
        EXPECT_LE(std::sqrt(distance), point.distance * (1 + 1e-9) + 1e-12);
    }
    EXPECT_GT(unconverged, 0);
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
    EXPECT_TRUE(haveSameBits(one.result.theta, eight.result.theta));
    const Fit warm = solve(p, false, lambdas);
    for (std::size_t i = 0; i < warm.result.theta.size(); ++i)
        EXPECT_NEAR(warm.result.theta[i], one.result.theta[i], 1e-8);
}

// Fewer units than regressors: every period's Gram is singular, so no finite gap or distance
// bound exists; the KKT residual still certifies the point.
TEST(SolvePath, SingularGramsReportNoBoundsButStillConverge) {
    const Panel p = randomPanel(2, 12, 4, 19, WeightShape::identity);
    const Fit fit = solve(p, true, logGrid(lambdaMaxOf(p, true), 1e-2, 5));
    for (const auto& point : fit.result.points) {
        EXPECT_TRUE(point.converged) << point.lambda << " kkt " << point.kkt;
        EXPECT_TRUE(std::isnan(point.distance));
        EXPECT_EQ(point.gap, std::numeric_limits<double>::infinity());
    }
}

TEST(SolvePath, OnePeriodIsTheWeightedLeastSquaresFit) {
    const Panel p = randomPanel(7, 1, 2, 23, WeightShape::spd);
    const Fit fit = solve(p, false, {0.5});
    EXPECT_TRUE(fit.result.points[0].converged);
    EXPECT_EQ(fit.result.lambdaMax, 0.0);
    EXPECT_LE(rawKktResidual(p, false, slice(fit.result, 0), 0.5), 1e-12);
}

TEST(SolvePath, IndefiniteWeightsAreRejected) {
    Panel p = randomPanel(6, 4, 2, 29, WeightShape::identity);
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
        p.lambda = top * fraction;
        p.tol = 1e-10;
        p.maxSweeps = 2e4;
        const Estimate sweeps = estimate(p);
        if (!sweeps.report.converged) continue;
        ++compared;
        const Fit fit = solve(p, false, {p.lambda});
        for (int j = 1; j < p.T; ++j)
            EXPECT_EQ(rowIsZero(sweeps.theta.data(), p.T, p.K, j), rowIsZero(slice(fit.result, 0), p.T, p.K, j))
                << "row " << j;
    }
    EXPECT_GE(compared, 2);
}

}  // namespace
}  // namespace testing
}  // namespace panelbrk
