/*
 * Tests the penalised break-path estimator against hand-solved panels, its optimality conditions
 * and a reference implementation. Theta is T x K, column-major: row 0 is the first period's
 * coefficient vector and each later row the change at that period, so a period's coefficients are
 * the running sum of the rows. Row 0 carries no penalty; row j >= 1 has lambda * w[j-1].
 * Comparisons by sameBits demand the same floating-point operations in the same order as the
 * reference, so a regrouped sum can fail them even when it is as accurate.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "estimator/block_sweep.h"
#include "estimator/estimate_break_path.h"
#include "estimator/moment_tables.h"
#include "tests/reference/reference_estimator.h"
#include "tests/reference/reference_kernels.h"
#include "tests/support/test_support.h"

namespace panelbrk {
namespace {

using testing::estimate;
using testing::Estimate;
using testing::Panel;
using testing::randomPanel;
using testing::sameBits;
using testing::WeightShape;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();


// The panel of the worked examples: one unit, two periods, one regressor.
Panel tinyPanel(double lambda) {
    Panel p;
    p.M = 1;
    p.T = 2;
    p.K = 1;
    p.y = {1, 2};
    p.X = {1, 1};
    p.W = {1};
    p.theta0 = {0, 0};
    p.w = {1};
    p.lambda = lambda;
    p.tol = 1e-10;
    p.maxSweeps = 1e6;
    return p;
}

TEST(Estimator, WorkedExamples) {
    struct Case {
        double lambda, maxSweeps, theta0, theta1;
    };
    // With both periods moving, the conditions are theta0 + theta1/2 = 1.5 and (theta0 + theta1)/2
    // = 1 - lambda. For lambda = 0.2 the sum is 1.6, so theta1 = 0.2 and theta0 = 1.4. For lambda
    // = 1 the gradient of row 1 at theta0 = 1.5 is only -0.25, so that row stays zero. The last
    // case stops after one sweep: row 0 is solved first with theta1 = 0, giving 1.5, then row 1
    // gives 2 * 0.9 - 1.5 = 0.3.
    const Case cases[] = {{1.0, 1e6, 1.5, 0.0}, {0.2, 1e6, 1.4, 0.2}, {0.1, 1e6, 1.2, 0.6},
                          {0.1, 1.0, 1.5, 0.3}};
    for (const Case& c : cases) {
        Panel p = tinyPanel(c.lambda);
        p.maxSweeps = c.maxSweeps;
        const Estimate e = estimate(p);
        // The line search places gamma to about 1e-10, which moves the row by up to ~2e-9.
        EXPECT_NEAR(e.theta[0], c.theta0, 2e-9) << c.lambda;
        EXPECT_NEAR(e.theta[1], c.theta1, 2e-9) << c.lambda;
    }
    const Estimate pooled = estimate(tinyPanel(1.0));
    EXPECT_EQ(pooled.theta[0], 1.5);
    EXPECT_EQ(pooled.theta[1], 0.0);
    // The first sweep moves row 0 from 0 to 1.5; it takes a second one, which changes nothing, to
    // establish convergence.
    EXPECT_EQ(pooled.report.sweeps, 2);
    EXPECT_TRUE(pooled.report.converged);
}

TEST(Estimator, NoSweepLeavesTheOutputZero) {
    struct Case {
        double tol, maxSweeps;
    };
    // A tolerance of 1 already ends the loop before its first sweep, as do a NaN in either setting
    // and a limit of zero or less.
    const Case cases[] = {{1.0, 100}, {5.0, 100}, {kNaN, 100}, {1e-8, 0.0}, {1e-8, -2.0},
                          {1e-8, kNaN}};
    for (const Case& c : cases) {
        Panel p = randomPanel(4, 5, 2, 3);
        p.tol = c.tol;
        p.maxSweeps = c.maxSweeps;
        // Nonzero starting values tell an output left at zero from one that received a copy of
        // them.
        for (double& v : p.theta0) v = 1.0;
        const Estimate e = estimate(p);
        EXPECT_EQ(e.theta, std::vector<double>(e.theta.size(), 0.0)) << c.tol << " " << c.maxSweeps;
        EXPECT_EQ(e.report.sweeps, 0);
    }
}

TEST(Estimator, SweepLimitIsARealNumber) {
    Panel p = randomPanel(3, 4, 2, 9);
    p.tol = -1.0;  // only the limit ends the loop
    // The limit is compared without rounding: after 2 sweeps 2 < 2.5 still holds, so a third runs,
    // while a limit of 3.0 stops at exactly 3.
    for (const auto& [limit, sweeps] : {std::pair{1.0, 1LL}, {2.5, 3LL}, {3.0, 3LL}}) {
        p.maxSweeps = limit;
        EXPECT_EQ(estimate(p).report.sweeps, sweeps) << limit;
    }
}

TEST(Estimator, SinglePeriodIsWeightedLeastSquares) {
    Panel p = randomPanel(12, 1, 3, 21);
    // One period leaves only the unpenalised row 0, so there are no weights to supply.
    p.w.clear();
    // Normal equations X'WX beta = X'Wy, formed and solved here independently.
    std::vector<double> a(9, 0.0), b(3, 0.0);
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < p.M; ++i)
            for (int l = 0; l < p.M; ++l) {
                const double xw = p.X[i + p.M * r] * p.W[i + p.M * l];
                b[r] += xw * p.y[l];
                for (int c = 0; c < 3; ++c) a[r * 3 + c] += xw * p.X[l + p.M * c];
            }
    reference::gaussJordanSolve(a.data(), 3, b.data(), 1);
    const Estimate e = estimate(p);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(e.theta[k], b[k], 1e-10);
    EXPECT_EQ(e.report.sweeps, 2);
    // Nothing but row 0 enters the system, so the second sweep solves the same equations and must
    // reproduce the same bits, a change of exactly 0.
    EXPECT_EQ(e.report.lastChange, 0.0);
}

TEST(Estimator, AHugePenaltyGivesThePooledFit) {
    Panel p = randomPanel(8, 6, 2, 5);
    // The penalty exceeds any gradient of this panel, so rows 1 onwards must be exactly zero, not
    // merely small.
    p.lambda = 1e12;
    const Estimate e = estimate(p);
    for (int t = 1; t < p.T; ++t)
        for (int k = 0; k < p.K; ++k) EXPECT_EQ(e.theta[t + p.T * k], 0.0);
    // With zero starting values every sweep solves S_0 theta_0 = c_0 for row 0.
    MomentTables tables;
    buildMomentTables(p.y.data(), p.X.data(), p.W.data(), p.M, p.T, p.K, tables);
    std::vector<double> S0(tables.gramTailAt(0), tables.gramTailAt(0) + 4);
    std::vector<double> c0(tables.crossTailAt(0), tables.crossTailAt(0) + 2);
    reference::gaussJordanSolve(S0.data(), 2, c0.data(), 1);
    // Row 0 of the 6 x 2 theta lies at indices 0 and T. Equality of bits also ties the estimator's
    // solve to the elimination order of gaussJordanSolve.
    EXPECT_TRUE(sameBits({e.theta[0], e.theta[p.T]}, c0));
    EXPECT_EQ(e.report.sweeps, 2);
}

TEST(Estimator, InputsAreUnchanged) {
    Panel p = randomPanel(6, 8, 3, 31);
    for (double& v : p.theta0) v = 0.25;
    // A NaN must survive untouched too; the comparison is by bits because NaN never equals itself.
    p.X[3] = kNaN;
    const Panel before = p;
    estimate(p);
    EXPECT_TRUE(sameBits(p.y, before.y));
    EXPECT_TRUE(sameBits(p.X, before.X));
    EXPECT_TRUE(sameBits(p.W, before.W));
    EXPECT_TRUE(sameBits(p.theta0, before.theta0));
    EXPECT_TRUE(sameBits(p.w, before.w));
}

TEST(Estimator, EmptyPanelGivesNaNsOrZerosWithoutFailing) {
    Panel p = randomPanel(0, 3, 2, 1);
    const Estimate e = estimate(p);
    // Without units no row is identified, so either outcome is accepted; what matters is that the
    // call returns.
    for (double v : e.theta) EXPECT_TRUE(std::isnan(v) || v == 0.0);
}

// The estimate satisfies the optimality conditions of the penalised objective, evaluated here
// from the raw data. With tol = 1e-9 the last sweep moved the increments by at most 1e-9, and each
// line search places its row to about 1e-9; multiplied by the size of the Gram tails (of order T
// for standardised regressors) that leaves residuals far below 1e-5, while the gradients
// themselves are of order 1.
TEST(Estimator, SatisfiesTheOptimalityConditions) {
    Panel p = randomPanel(15, 12, 3, 77);
    p.lambda = 0.01;
    p.tol = 1e-9;
    p.maxSweeps = 100000;
    const Estimate e = estimate(p);
    ASSERT_TRUE(e.report.converged);
    const int M = p.M, T = p.T, K = p.K;
    const double scale = static_cast<double>(M) * T;
    // Smooth gradient of row j: G_j = sum_{t >= j} X_t' W (X_t beta_t - y_t) / (M T).
    std::vector<double> beta(K, 0.0), periodGradient(static_cast<std::size_t>(T) * K);
    for (int t = 0; t < T; ++t) {
        // beta is not reset between periods: after adding row t it holds the coefficients of
        // period t.
        for (int k = 0; k < K; ++k) beta[k] += e.theta[t + T * k];
        std::vector<double> residual(M);
        for (int i = 0; i < M; ++i) {
            double fit = 0.0;
            // The periods of a unit are contiguous: unit i, period t, regressor k lies at i*T + t
            // + M*T*k.
            for (int k = 0; k < K; ++k) fit += p.X[i * T + t + Index{M} * T * k] * beta[k];
            residual[i] = fit - p.y[i * T + t];
        }
        for (int k = 0; k < K; ++k) {
            double g = 0.0;
            for (int i = 0; i < M; ++i)
                for (int l = 0; l < M; ++l)
                    g += p.X[i * T + t + Index{M} * T * k] * p.W[i + M * l] * residual[l];
            periodGradient[t * K + k] = g / scale;
        }
    }
    int zeroRows = 0, movingRows = 0;
    for (int j = 0; j < T; ++j) {
        std::vector<double> G(K, 0.0);
        // Row j enters the coefficients of every period from j on, so its gradient is the tail sum
        // of the period gradients.
        for (int t = j; t < T; ++t)
            for (int k = 0; k < K; ++k) G[k] += periodGradient[t * K + k];
        double thetaNorm = 0.0, gradientNorm = 0.0;
        for (int k = 0; k < K; ++k) {
            thetaNorm += e.theta[j + T * k] * e.theta[j + T * k];
            gradientNorm += G[k] * G[k];
        }
        thetaNorm = std::sqrt(thetaNorm);
        gradientNorm = std::sqrt(gradientNorm);
        if (j == 0) {
            EXPECT_LT(gradientNorm, 1e-5);
            continue;
        }
        // The penalty lambda * w * |theta_j| has no derivative at zero. A zero row is therefore
        // optimal when its gradient norm is within the threshold, and a nonzero row when the
        // gradient cancels the threshold times the row's unit vector.
        const double threshold = p.lambda * p.w[j - 1];
        if (thetaNorm == 0.0) {
            ++zeroRows;
            EXPECT_LE(gradientNorm, threshold + 1e-5) << "row " << j;
        } else {
            ++movingRows;
            for (int k = 0; k < K; ++k)
                EXPECT_NEAR(G[k] + threshold * e.theta[j + T * k] / thetaNorm, 0.0, 1e-5)
                    << "row " << j;
        }
    }
    // Both kinds of row must occur, otherwise one of the two conditions would have gone untested.
    EXPECT_GT(zeroRows, 0);
    EXPECT_GT(movingRows, 0);
}

TEST(PenalisedBlock, WorkedExample) {
    const double S[] = {0.5}, g[] = {-0.25};
    LineSearchScratch scratch(1);
    // The expected values fit gamma * (1 - g^2 / (2 * (gamma*S + c^2/2))) with c = 0.1. At gamma =
    // 0.01 the bracket is 0.005 + 0.005 = 0.01, so the value is 0.01 * (1 - 3.125) = -0.02125. At
    // gamma = 0 the factor is 1 - 6.25 < 0, hence a negative zero; with c = 0 as well the division
    // is by zero and the result NaN. A negative gamma gets the constant 1e6.
    EXPECT_EQ(blockObjective(-1.0, S, 1, 0.1, g, scratch), 1000000.0);
    EXPECT_NEAR(blockObjective(0.01, S, 1, 0.1, g, scratch), -0.02125, 1e-12);
    EXPECT_NEAR(blockObjective(0.1, S, 1, 0.1, g, scratch), 0.0431818, 1e-7);
    const double atZero = blockObjective(0.0, S, 1, 0.1, g, scratch);
    EXPECT_EQ(atZero, 0.0);
    EXPECT_TRUE(std::signbit(atZero));
    EXPECT_TRUE(std::isnan(blockObjective(0.0, S, 1, 0.0, g, scratch)));

    BracketSeeds seeds;
    double gradient[] = {0.25}, block[] = {0.5}, row[] = {9.0};
    // The gradient passed here has the opposite sign to g above. The solution is (0.25 - 0.1) /
    // 0.5 = 0.3, and the 9.0 already in row must not influence it.
    updatePenalisedBlock(gradient, block, 1, 0.1, 1e-10, seeds, scratch, row);
    EXPECT_NEAR(row[0], 0.3, 2e-9);
    EXPECT_EQ(seeds.a, 1e6);
    EXPECT_EQ(seeds.b, 1e-16);
}

TEST(PenalisedBlock, SoftThresholdsAScalarBlock) {
    LineSearchScratch scratch(1);
    // Each |o| exceeds its c, so no row is thresholded to zero. The first case gives 3 * (1 - 1/3)
    // / 2 = 1; the second keeps the negative sign of o.
    for (const auto& [s, o, c] : {std::tuple{2.0, 3.0, 1.0}, {0.7, -0.4, 0.1}, {5.0, 1.0, 0.9}}) {
        BracketSeeds seeds;
        double gradient[] = {o}, block[] = {s}, row[] = {0.0};
        updatePenalisedBlock(gradient, block, 1, c, 1e-10, seeds, scratch, row);
        EXPECT_NEAR(row[0], o * (1 - c / std::fabs(o)) / s, 1e-8) << s << " " << o << " " << c;
    }
}

TEST(PenalisedBlock, MatchesTheReferenceObjectiveBitForBit) {
    std::mt19937_64 rng(3);
    std::normal_distribution<double> normal;
    for (int K : {1, 2, 3, 4, 5, 6, 7}) {
        std::vector<double> S(K * K), g(K);
        // S is neither symmetric nor positive definite in general, so agreement cannot rest on
        // either property.
        for (double& v : S) v = normal(rng);
        for (double& v : g) v = normal(rng);
        LineSearchScratch scratch(K);
        for (double gamma : {0.0, 1e-16, 0.3, 2.0, 1e6, kInf, kNaN}) {
            const double fast = blockObjective(gamma, S.data(), K, 0.2, g.data(), scratch);
            const double referenceValue = reference::blockObjective(gamma, S.data(), K, 0.2, g.data());
            EXPECT_TRUE(sameBits({fast}, {referenceValue})) << "K=" << K << " gamma=" << gamma;
        }
    }
}

// The estimator against the reference on random panels: every bit and the sweep count.
TEST(Estimator, MatchesTheReferenceBitForBit) {
    struct Case {
        int M, T, K;
        WeightShape shape;
        double lambda;
        bool specials;
    };
    // The shapes include a single period, lambda = 0, and K = 9 regressors on M = 3 units, where
    // one period's Gram matrix is singular.
    const Case cases[] = {
        {1, 1, 1, WeightShape::identity, 0.02, false},  {5, 2, 2, WeightShape::spd, 0.02, false},
        {9, 3, 3, WeightShape::nonSymmetric, 0.01, false}, {7, 17, 5, WeightShape::spd, 0.01, false},
        {6, 12, 7, WeightShape::banded, 0.005, false},  {11, 23, 3, WeightShape::spd, 0.03, false},
        {4, 9, 1, WeightShape::spd, 0.0, false},        {5, 10, 2, WeightShape::spd, 0.02, true},
        {13, 30, 4, WeightShape::banded, 0.02, false},  {3, 8, 9, WeightShape::nonSymmetric, 0.02, false},
    };
    std::uint64_t seed = 500;
    for (const Case& c : cases) {
        Panel p = randomPanel(c.M, c.T, c.K, ++seed, c.shape);
        p.lambda = c.lambda;
        p.maxSweeps = 200;
        if (c.specials) {
            // Non-finite data must spread through the sums and the stopping rule exactly as in the
            // reference, down to the sweep count.
            p.X[5] = kInf;
            p.y[2] = kNaN;
        }
        SCOPED_TRACE(::testing::Message() << "M=" << c.M << " T=" << c.T << " K=" << c.K);
        std::vector<double> expected(static_cast<std::size_t>(c.T) * c.K, 0.0);
        const long long sweeps =
            reference::estimateBreakPath(p.y.data(), p.X.data(), p.W.data(), p.M, p.T, p.K, &p.lambda,
                                     p.theta0.data(), p.w.data(), &p.tol, &p.maxSweeps,
                                     expected.data());
        const Estimate e = estimate(p);
        EXPECT_TRUE(sameBits(e.theta, expected));
        EXPECT_EQ(e.report.sweeps, sweeps);
    }
}

// Both builds of the sweeps' vector kernel, on every block size they take, with the periods
// short enough that loads meet the ends of the tables.
TEST(Estimator, SweepKernelsMatchTheReferenceOnEveryPath) {
    std::uint64_t seed = 900;
    for (int K = 1; K <= 7; ++K)
        for (int T : {1, 2, 3, 9}) {
            Panel p = randomPanel(6, T, K, ++seed, WeightShape::nonSymmetric);
            p.lambda = 0.01;
            p.maxSweeps = 50;
            std::vector<double> expected(static_cast<std::size_t>(T) * K, 0.0);
            reference::estimateBreakPath(p.y.data(), p.X.data(), p.W.data(), p.M, p.T, p.K, &p.lambda,
                                     p.theta0.data(), p.w.data(), &p.tol, &p.maxSweeps,
                                     expected.data());
            MomentTables tables;
            // The tables are built once and shared by both paths, so a mismatch points to the
            // sweeps and not to the moments.
            buildMomentTables(p.y.data(), p.X.data(), p.W.data(), p.M, p.T, p.K, tables);
            for (KernelPath path : {KernelPath::portable, KernelPath::avx2}) {
                if (path == KernelPath::avx2 && !avx2Available()) continue;
                std::vector<double> theta(expected.size(), 0.0);
                // Seeds are passed by reference and can be changed by a run, so each path starts
                // from fresh ones, as it does from a zero theta.
                BracketSeeds seeds;
                runSweeps(tables, p.settings(), p.theta0.data(), seeds, theta.data(), path);
                EXPECT_TRUE(sameBits(theta, expected))
                    << "K=" << K << " T=" << T << " avx2=" << (path == KernelPath::avx2);
            }
        }
}

}  // namespace
}  // namespace panelbrk
