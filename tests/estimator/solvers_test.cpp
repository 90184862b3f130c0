/*
 * Tests linear solving by Gauss-Jordan elimination, bracketing of a minimum and Brent
 * minimization. The elimination tests fix the results of the reference solver, singular and NaN
 * input included, and then hold the fixed-size form to the same bits. The bracketing tests use
 * objectives that count or record their calls, so they can check which points were tried as well
 * as the result. The Brent tests start from a given bracket and check the return code and the
 * point found, one of them also the number of evaluations.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "numerics/solvers.h"
#include "tests/reference/reference_kernels.h"
#include "tests/support/test_support.h"

namespace panelbrk {
namespace {

using testing::sameBits;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(GaussJordan, OneByOneMultipliesByTheReciprocal) {
    double a = 3.0, b = 1.0;
    reference::gaussJordanSolve(&a, 1, &b, 1);
    EXPECT_EQ(a, 1.0 / 3.0);
    // The solver scales by a rounded reciprocal, and b * (1 / a) can differ from b / a in the last
    // bit. The expected value is therefore written the same way.
    EXPECT_EQ(b, 1.0 * (1.0 / 3.0));
}

TEST(GaussJordan, Diagonal) {
    double a[] = {2, 0, 0, 4}, b[] = {2, 4};
    reference::gaussJordanSolve(a, 2, b, 1);
    EXPECT_EQ(std::vector<double>(a, a + 4), (std::vector<double>{0.5, 0, 0, 0.25}));
    EXPECT_EQ(b[0], 1.0);
    EXPECT_EQ(b[1], 1.0);
}

// The last diagonal entry follows repeated reciprocals of one pivot: 1 / 0 = inf, 1 / inf = 0, 1 /
// 0 = inf. One step (n = 1) leaves inf, two leave 0 and three leave inf. The NaNs come from
// products of 0 and inf.
TEST(GaussJordan, ZeroMatrixReusesItsLastPivot) {
    double a2[4] = {}, b2[] = {1, 1};
    reference::gaussJordanSolve(a2, 2, b2, 1);
    EXPECT_TRUE(std::isnan(a2[0]) && std::isnan(a2[1]) && std::isnan(a2[2]));
    EXPECT_EQ(a2[3], 0.0);
    EXPECT_TRUE(std::isnan(b2[0]) && std::isnan(b2[1]));

    double a3[9] = {}, b3[] = {1, 1, 1};
    reference::gaussJordanSolve(a3, 3, b3, 1);
    EXPECT_EQ(a3[8], kInf);
    for (int e = 0; e < 8; ++e) EXPECT_TRUE(std::isnan(a3[e])) << e;
    for (double v : b3) EXPECT_TRUE(std::isnan(v));

    double a1 = 0.0, b1 = 2.0;
    reference::gaussJordanSolve(&a1, 1, &b1, 1);
    EXPECT_EQ(a1, kInf);
    EXPECT_EQ(b1, kInf);
}

TEST(GaussJordan, AllNaNStaysInsideItsArrays) {
    // Guards on both sides catch any read or write outside a and b.
    std::vector<double> a(3 * 3 + 2, 7.0), b(3 + 2, 7.0);
    // The matrix fills elements 1 to 9 and the right-hand side 1 to 3. Elements 0 and 10 of a, and
    // 0 and 4 of b, keep the guard value 7.
    for (int e = 1; e <= 9; ++e) a[e] = kNaN;
    for (int e = 1; e <= 3; ++e) b[e] = 1.0;
    reference::gaussJordanSolve(a.data() + 1, 3, b.data() + 1, 1);
    EXPECT_EQ(a.front(), 7.0);
    EXPECT_EQ(a.back(), 7.0);
    EXPECT_EQ(b.front(), 7.0);
    EXPECT_EQ(b.back(), 7.0);
    for (int e = 1; e <= 9; ++e) EXPECT_TRUE(std::isnan(a[e]));
    for (int e = 1; e <= 3; ++e) EXPECT_TRUE(std::isnan(b[e]));
}

TEST(GaussJordan, EmptySystemsTouchNothing) {
    double a[] = {2.0}, b[] = {5.0};
    // A size of zero or less must return before anything is read or written.
    reference::gaussJordanSolve(a, 0, b, 1);
    reference::gaussJordanSolve(a, -1, b, 1);
    EXPECT_EQ(a[0], 2.0);
    EXPECT_EQ(b[0], 5.0);
    reference::gaussJordanSolve(a, 1, b, 0);  // no right-hand side: a is still inverted
    EXPECT_EQ(a[0], 0.5);
    EXPECT_EQ(b[0], 5.0);
}

TEST(GaussJordan, SolvesPositiveDefiniteSystems) {
    std::mt19937_64 rng(11);
    std::normal_distribution<double> normal;
    for (int n : {2, 3, 5, 8}) {
        std::vector<double> B(n * n), a(n * n), x(n), b(n, 0.0);
        for (double& v : B) v = normal(rng);
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) {
                // Builds a = I + B * B^T, which is symmetric with eigenvalues of at least 1. It is
                // thus well away from singular, and an absolute error bound of 1e-9 is reasonable.
                double s = r == c ? 1.0 : 0.0;
                for (int l = 0; l < n; ++l) s += B[r * n + l] * B[c * n + l];
                a[r * n + c] = s;
            }
        for (double& v : x) v = normal(rng);
        // b is made from a chosen x, so the right answer is known without a second solver.
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) b[r] += a[r * n + c] * x[c];
        // The solve overwrites a with its inverse, so the check of original * inverse against the
        // identity needs this copy.
        const std::vector<double> original = a;
        reference::gaussJordanSolve(a.data(), n, b.data(), 1);
        for (int r = 0; r < n; ++r) EXPECT_NEAR(b[r], x[r], 1e-9) << n;
        // a now holds the inverse.
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) {
                double s = 0.0;
                for (int l = 0; l < n; ++l) s += original[r * n + l] * a[l * n + c];
                EXPECT_NEAR(s, r == c ? 1.0 : 0.0, 1e-9);
            }
    }
}

template <int N>
void expectFixedSizeMatchesRuntime(std::mt19937_64& rng) {
    std::normal_distribution<double> normal;
    std::uniform_int_distribution<int> pick(0, 19);
    for (int trial = 0; trial < 2000; ++trial) {
        std::vector<double> a(N * N), b(N);
        for (double& v : a) {
            // One draw in 20 gives NaN, one Inf and one zero; the other 17 give a normal value.
            // This mixes ordinary eliminations with those where pivot choice meets special values.
            const int kind = pick(rng);
            v = kind == 0 ? kNaN : kind == 1 ? kInf : kind == 2 ? 0.0 : normal(rng);
        }
        for (double& v : b) v = normal(rng);
        // For N = 3, trials 0, 10, 20 and 30 fill rows 0, 1, 2 and 0 again.
        if (trial % 10 == 0)  // whole rows of NaN make later steps fall back on an earlier pivot
            for (int c = 0; c < N; ++c) a[(trial / 10 % N) * N + c] = kNaN;
        std::vector<double> a2 = a, b2 = b;
        reference::gaussJordanSolve(a.data(), N, b.data(), 1);
        // One block split into three work arrays of N ints each.
        int pivots[3 * N];
        gaussJordanSolveWith<N>(a2.data(), N, b2.data(), 1, pivots, pivots + N, pivots + 2 * N);
        // An ASSERT leaves only this helper, so after a mismatch the remaining sizes are still
        // tried.
        ASSERT_TRUE(sameBits(a, a2)) << "N = " << N;
        ASSERT_TRUE(sameBits(b, b2)) << "N = " << N;
    }
}

TEST(GaussJordan, FixedSizeFormsMatchTheRuntimeForm) {
    // One generator runs through all the calls, so changing their order or the number of trials
    // changes the matrices the later sizes get.
    std::mt19937_64 rng(5);
    expectFixedSizeMatchesRuntime<1>(rng);
    expectFixedSizeMatchesRuntime<2>(rng);
    expectFixedSizeMatchesRuntime<3>(rng);
    expectFixedSizeMatchesRuntime<5>(rng);
    expectFixedSizeMatchesRuntime<6>(rng);
}

struct Bracket {
    double ax, bx, cx, fa, fb, fc;
};

// Starts from ax and bx; bracketMinimum may replace both and fills in cx and the three function
// values. f is passed on as an lvalue, so counters captured by the caller's lambda keep their
// state.
template <class F>
Bracket bracketOf(double ax, double bx, F&& f) {
    Bracket r{ax, bx, 0, 0, 0, 0};
    bracketMinimum(r.ax, r.bx, r.cx, r.fa, r.fb, r.fc, f);
    return r;
}

TEST(BracketMinimum, HoldsAMinimum) {
    int calls = 0;
    const Bracket r = bracketOf(0.0, 1.0, [&](double g) {
        ++calls;
        return (g - 3) * (g - 3);
    });
    EXPECT_LE(r.fb, r.fa);
    EXPECT_LE(r.fb, r.fc);
    EXPECT_TRUE((r.ax < r.bx && r.bx < r.cx) || (r.cx < r.bx && r.bx < r.ax));
    // f falls from 9 at 0 to 4 at 1 and about 0.146 at the third point, 2.618034. The three
    // opening evaluations do not bracket the minimum at 3, so at least one more is needed.
    EXPECT_GT(calls, 3);
}

// f(1) = 0.04 and f(2) = 0.64, so the start runs uphill and the ends are swapped to ax = 2, bx =
// 1. The third point is 1 - 1.618034 = -0.618034, where f is about 3.3, and the bracket is
// complete after three calls.
TEST(BracketMinimum, SwapsAnUphillStartAndStopsAtOnceOnABracket) {
    int calls = 0;
    const Bracket r = bracketOf(1.0, 2.0, [&](double g) {
        ++calls;
        return (g - 1.2) * (g - 1.2);
    });
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(r.ax, 2.0);
    EXPECT_EQ(r.bx, 1.0);
    EXPECT_EQ(r.cx, (1.0 - 2.0) * 1.618034 + 1.0);
    EXPECT_GT(r.ax, r.cx);
}

TEST(BracketMinimum, GuardedDenominatorUsesTheSinglePrecisionFloor) {
    // A linear walk: q - r = 0 at the first step, so den is +9.99999968e-21 and the parabolic
    // point lies far beyond the limit; u is clamped to the limit.
    std::vector<double> trials;
    bracketOf(0.0, 1.0, [&](double g) {
        trials.push_back(g);
        // Four trials follow the line -g; from the fifth on a huge value ends the descent.
        return trials.size() <= 4 ? -g : 1e300;
    });
    ASSERT_GE(trials.size(), 4u);
    const double cx = (1.0 - 0.0) * 1.618034 + 1.0;
    EXPECT_EQ(trials[2], cx);
    // The limit lies 100 steps of cx - bx beyond bx: 1.618034 * 100 + 1 = 162.8034.
    EXPECT_EQ(trials[3], (cx - 1.0) * 100.0 + 1.0);
    EXPECT_EQ(static_cast<double>(1e-20f), 9.99999968e-21f);
}

TEST(BracketMinimum, HugeDenominatorPutsTheParabolicPointOnBx) {
    // fb - fa and fb - fc near the double range make |q - r| overflow single precision: den is
    // infinite and u = bx, which is then not strictly inside (bx, cx).
    std::vector<double> trials;
    bracketOf(0.0, 1.0, [&](double g) {
        trials.push_back(g);
        // The values depend on the call number and not on g: two steep drops followed by a rise
        // that ends the walk.
        if (trials.size() == 1) return 1e300;
        if (trials.size() == 2) return 0.0;
        if (trials.size() == 3) return -1e300;
        return 5e300;
    });
    ASSERT_GE(trials.size(), 4u);
    // u = bx fails the first two tests and meets the third only if u_lim is on bx's side, so the
    // walk takes the golden step from cx.
    const double cx = 1.0 * 1.618034 + 1.0;
    // The golden step gives 1.618034 * 1.618034 + 2.618034, about 5.236.
    EXPECT_EQ(trials[3], (cx - 1.0) * 1.618034 + cx);
}

TEST(BracketMinimum, APathologicalObjectiveCannotWalkForever) {
    // Every value lower than the one before: only the step limit ends the walk.
    long long calls = 0;
    const Bracket r = bracketOf(0.0, 1.0, [&](double) { return -static_cast<double>(++calls); });
    // Three opening evaluations plus at most two for each permitted step.
    EXPECT_LE(calls, 3 + 2LL * kBracketStepLimit);
    EXPECT_GT(r.fb, r.fc);  // returned as it stood, not a bracket
}

TEST(BrentMinimize, FindsTheMinimumFromEitherOrientation) {
    const auto f = [](double g) { return (g - 2) * (g - 2); };
    double x1 = 0, x2 = 0;
    EXPECT_EQ(brentMinimize(0.0, 1.0, 5.0, f, 1e-8, &x1), 1);
    EXPECT_NEAR(x1, 2.0, 1e-7);
    // The same bracket with its ends exchanged. The results must be equal and not just near, so
    // the orientation may not affect the arithmetic.
    EXPECT_EQ(brentMinimize(5.0, 1.0, 0.0, f, 1e-8, &x2), 1);
    EXPECT_EQ(x1, x2);
}

TEST(BrentMinimize, ZeroToleranceStillConvergesOnTheAbsoluteFloor) {
    double x = 0;
    EXPECT_EQ(brentMinimize(0.0, 1.0, 5.0, [](double g) { return (g - 2) * (g - 2); }, 0.0, &x), 1);
    EXPECT_NEAR(x, 2.0, 1e-9);
}

// Comparisons with NaN are false, so no trial point can count as better than the middle one, and
// the result is exactly the starting 1.0.
TEST(BrentMinimize, NaNEverywhereClosesInOnTheMiddlePoint) {
    double x = 0;
    EXPECT_EQ(brentMinimize(0.0, 1.0, 5.0, [](double) { return kNaN; }, 1e-8, &x), 1);
    EXPECT_EQ(x, 1.0);
}

TEST(BrentMinimize, ReportsTheIterationLimit) {
    // A negative tolerance makes the stopping test unreachable.
    int calls = 0;
    double x = 0;
    EXPECT_EQ(brentMinimize(0.0, 1.0, 5.0, [&](double g) { ++calls; return (g - 2) * (g - 2); },
                            -1.0, &x),
              0);
    // Fits one evaluation at the middle point plus one in each of 400 iterations; the return value
    // 0 reports that the limit was reached.
    EXPECT_EQ(calls, 401);
}

}  // namespace
}  // namespace panelbrk
