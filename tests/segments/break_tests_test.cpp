// The break tests against straightforward computations on the rows: the Wald statistic of equal
// regimes with the sandwich clustered by unit (or by observation) from least squares on regime
// blocks, the F statistic from the SSRs; the bootstrap's draws the same for every thread count;
// the date intervals admitting the estimated date and keeping regimes of h periods.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "segments/break_tests.h"
#include "support/panels.h"

namespace panelbrk {
namespace {

using segments::BreakStatistic;
using segments::BreakTest;
using segments::BreakTestResult;
using segments::BreakTestSettings;
using segments::ScoreClusters;
using segments::SignBlocks;
using testing::Panel;
using testing::WeightShape;

segments::PanelData dataOf(const Panel& p, bool weighted) {
    return segments::PanelData{p.y.data(), p.X.data(), weighted ? p.W.data() : nullptr, p.M, p.T, p.K};
}

// Solves A x = b (n x n, column-major) by Gaussian elimination with partial pivoting.
std::vector<long double> solve(std::vector<long double> A, std::vector<long double> b, int n) {
    for (int c = 0; c < n; ++c) {
        int pivot = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(A[r + n * c]) > std::fabs(A[pivot + n * c])) pivot = r;
        for (int l = 0; l < n; ++l) std::swap(A[c + n * l], A[pivot + n * l]);
        std::swap(b[c], b[pivot]);
        for (int r = c + 1; r < n; ++r) {
            const long double f = A[r + n * c] / A[c + n * c];
            for (int l = c; l < n; ++l) A[r + n * l] -= f * A[c + n * l];
            b[r] -= f * b[c];
        }
    }
    for (int r = n - 1; r >= 0; --r) {
        for (int l = r + 1; l < n; ++l) b[r] -= A[r + n * l] * b[l];
        b[r] /= A[r + n * r];
    }
    return b;
}

// The Wald statistic over the number of breaks, from the rows: Z the regime blocks of X, the
// weighted normal equations, the scores (W Z)'e summed by cluster (unit, period or
// observation), V = c H^-1 S H^-1; classical: V = e'We/(N-P) H^-1.
double referenceWald(const Panel& p, bool weighted, const std::vector<int>& breaks, ScoreClusters clusters) {
    const int M = p.M, T = p.T, K = p.K, R = static_cast<int>(breaks.size()) + 1, P = R * K;
    const std::size_t N = static_cast<std::size_t>(M) * T;
    auto regime = [&](int t) {
        int r = 0;
        while (r < R - 1 && t >= breaks[r]) ++r;
        return r;
    };
    auto w = [&](int i, int j) -> long double {
        if (!weighted) return i == j ? 1.0L : 0.0L;
        return (p.W[i + static_cast<std::size_t>(M) * j] + p.W[j + static_cast<std::size_t>(M) * i]) / 2.0L;
    };
    auto z = [&](int i, int t, int c) -> long double {   // column c of Z at unit i, period t
        const int r = c / K;
        return regime(t) == r ? p.X[static_cast<std::size_t>(i) * T + t + N * (c % K)] : 0.0L;
    };
    std::vector<long double> H(static_cast<std::size_t>(P) * P, 0.0L), g(P, 0.0L);
    for (int t = 0; t < T; ++t)
        for (int i = 0; i < M; ++i)
            for (int j = 0; j < M; ++j)
                for (int a = 0; a < P; ++a) {
                    g[a] += z(i, t, a) * w(i, j) * p.y[static_cast<std::size_t>(j) * T + t];
                    for (int b = 0; b < P; ++b) H[a + P * b] += z(i, t, a) * w(i, j) * z(j, t, b);
                }
    const std::vector<long double> beta = solve(H, g, P);
    std::vector<long double> e(N);   // unit fastest
    for (int t = 0; t < T; ++t)
        for (int i = 0; i < M; ++i) {
            long double r = p.y[static_cast<std::size_t>(i) * T + t];
            for (int a = 0; a < P; ++a) r -= z(i, t, a) * beta[a];
            e[i + static_cast<std::size_t>(M) * t] = r;
        }
    // score(i, t) = sum_j w(i, j) z(j, t) e_it, summed into its cluster; two-way: the meats by
    // unit, by period and by observation weighted G/(G-1), the last subtracted.
    std::vector<long double> S(static_cast<std::size_t>(P) * P, 0.0L);
    long double ssr = 0.0L;
    for (const ScoreClusters by : {ScoreClusters::units, ScoreClusters::periods, ScoreClusters::observations}) {
        if (clusters != by && !(clusters == ScoreClusters::twoway) &&
            !(clusters == ScoreClusters::classical && by == ScoreClusters::observations))
            continue;
        const int G = by == ScoreClusters::units ? M : by == ScoreClusters::periods ? T : M * T;
        std::vector<long double> sums(static_cast<std::size_t>(G) * P, 0.0L);
        for (int t = 0; t < T; ++t)
            for (int i = 0; i < M; ++i) {
                const long double eit = e[i + static_cast<std::size_t>(M) * t];
                const int g = by == ScoreClusters::units ? i : by == ScoreClusters::periods ? t : i + M * t;
                if (by == ScoreClusters::observations)
                    for (int j = 0; j < M; ++j) ssr += eit * w(i, j) * e[j + static_cast<std::size_t>(M) * t];
                for (int a = 0; a < P; ++a)
                    for (int j = 0; j < M; ++j) sums[static_cast<std::size_t>(g) * P + a] += w(i, j) * z(j, t, a) * eit;
            }
        const long double weight = clusters != ScoreClusters::twoway ? 1.0L
                                   : by == ScoreClusters::observations ? -(G / (G - 1.0L))
                                                                       : G / (G - 1.0L);
        for (int g = 0; g < G; ++g)
            for (int a = 0; a < P; ++a)
                for (int b = 0; b < P; ++b)
                    S[a + P * b] += weight * sums[static_cast<std::size_t>(g) * P + a] * sums[static_cast<std::size_t>(g) * P + b];
    }
    if (clusters == ScoreClusters::classical) S = H;   // V = s^2 H^-1 H H^-1
    const long double n = static_cast<long double>(N);
    const long double factor = clusters == ScoreClusters::units     ? (M / (M - 1.0L)) * (n - 1) / (n - P)
                               : clusters == ScoreClusters::periods ? (T / (T - 1.0L)) * (n - 1) / (n - P)
                               : clusters == ScoreClusters::classical ? ssr / (n - P)
                               : clusters == ScoreClusters::twoway    ? (n - 1) / (n - P)
                                                                      : n / (n - P);
    // V = factor H^-1 S H^-1, column by column.
    std::vector<long double> HinvS(static_cast<std::size_t>(P) * P), V(static_cast<std::size_t>(P) * P);
    for (int b = 0; b < P; ++b) {
        const std::vector<long double> column = solve(H, std::vector<long double>(S.begin() + P * b, S.begin() + P * (b + 1)), P);
        for (int a = 0; a < P; ++a) HinvS[a + P * b] = column[a];
    }
    for (int a = 0; a < P; ++a) {   // V' = H^-1 (H^-1 S)' and V is symmetric
        std::vector<long double> row(P);
        for (int b = 0; b < P; ++b) row[b] = HinvS[a + P * b];
        const std::vector<long double> column = solve(H, row, P);
        for (int b = 0; b < P; ++b) V[b + P * a] = factor * column[b];
    }
    const int Q = (R - 1) * K;
    std::vector<long double> d(Q), RVR(static_cast<std::size_t>(Q) * Q);
    for (int q = 0; q < Q; ++q) d[q] = beta[q + K] - beta[q];
    for (int a = 0; a < Q; ++a)
        for (int b = 0; b < Q; ++b)
            RVR[a + Q * b] = V[(a + K) + P * (b + K)] - V[(a + K) + P * b] - V[a + P * (b + K)] + V[a + P * b];
    // NaN when R V R' is not positive definite (a two-way meat can make it so): a pivot of its
    // elimination without exchanges is not positive.
    {
        std::vector<long double> A = RVR;
        for (int c = 0; c < Q; ++c) {
            if (!(A[c + Q * c] > 0.0L)) return std::numeric_limits<double>::quiet_NaN();
            for (int r = c + 1; r < Q; ++r) {
                const long double f = A[r + Q * c] / A[c + Q * c];
                for (int l = c; l < Q; ++l) A[r + Q * l] -= f * A[c + Q * l];
            }
        }
    }
    const std::vector<long double> x = solve(RVR, d, Q);
    long double wald = 0.0L;
    for (int q = 0; q < Q; ++q) wald += d[q] * x[q];
    return static_cast<double>(wald / (R - 1));
}

TEST(BreakTests, WaldAtKnownDatesEqualsTheRowsComputation) {
    for (const bool weighted : {false, true}) {
        for (const ScoreClusters clusters : {ScoreClusters::units, ScoreClusters::observations,
                                             ScoreClusters::periods, ScoreClusters::classical,
                                             ScoreClusters::twoway}) {
            const bool byUnit = clusters == ScoreClusters::units;
            // A W that is not symmetric is used as (W + W')/2.
            const WeightShape shape = clusters == ScoreClusters::observations || clusters == ScoreClusters::classical
                                          ? WeightShape::nonSymmetric
                                          : WeightShape::spd;
            const Panel p = testing::randomPanel(9, 14, 2, 40 + weighted + 2 * byUnit, shape);
            for (const std::vector<int>& breaks : {std::vector<int>{6}, std::vector<int>{3, 10}}) {
                BreakTestSettings settings;
                settings.test = BreakTest::known;
                settings.dates = breaks;
                settings.clusters = clusters;
                BreakTestResult result;
                segments::runBreakTest(dataOf(p, weighted), settings, result);
                const double expected = referenceWald(p, weighted, breaks, clusters);
                if (std::isnan(expected)) {
                    EXPECT_TRUE(std::isnan(result.statistic)) << "clusters " << static_cast<int>(clusters);
                    continue;
                }
                EXPECT_NEAR(result.statistic, expected, 1e-8 * expected)
                    << "weighted " << weighted << ", clusters " << static_cast<int>(clusters) << ", "
                    << breaks.size() << " breaks";
            }
        }
    }
}

// A sparse W acts as the same dense W, on any number of threads (W's products are shared by
// columns among them).
TEST(BreakTests, SparseWGivesTheDenseStatistic) {
    const Panel p = testing::randomPanel(40, 16, 2, 9, WeightShape::banded);
    const SparseStore stored = testing::storedEntriesOf(p);
    BreakTestSettings settings;
    settings.test = BreakTest::known;
    settings.dates = {7};
    BreakTestResult dense, one, many;
    segments::runBreakTest(dataOf(p, true), settings, dense);
    segments::PanelData view = dataOf(p, false);
    view.sparseW = stored.view();
    settings.threads = 1;
    segments::runBreakTest(view, settings, one);
    settings.threads = 6;
    segments::runBreakTest(view, settings, many);
    EXPECT_NEAR(one.statistic, dense.statistic, 1e-10 * dense.statistic);
    EXPECT_EQ(one.statistic, many.statistic);
    segments::IntervalSettings intervals;
    intervals.breaks = {7};
    intervals.minRegimeLength = 2;
    std::vector<int> firstDense, lastDense, first, last;
    segments::dateIntervals(dataOf(p, true), intervals, firstDense, lastDense);
    intervals.threads = 6;
    segments::dateIntervals(view, intervals, first, last);
    EXPECT_EQ(first, firstDense);
    EXPECT_EQ(last, lastDense);
}

TEST(BreakTests, BootstrapDrawsDoNotDependOnTheThreads) {
    const Panel p = testing::randomPanel(15, 20, 2, 7, WeightShape::spd);
    for (const BreakTest test : {BreakTest::sup, BreakTest::udmax, BreakTest::sequential, BreakTest::known}) {
        for (const BreakStatistic statistic : {BreakStatistic::wald, BreakStatistic::f}) {
            // Signs by unit, by period and by observation, with the covariance of each.
            for (const SignBlocks signs : {SignBlocks::units, SignBlocks::periods, SignBlocks::observations}) {
                BreakTestSettings settings;
                settings.test = test;
                settings.breaks = test == BreakTest::udmax ? 3 : 1;
                settings.dates = {10};
                settings.statistic = statistic;
                settings.signs = signs;
                settings.clusters = signs == SignBlocks::units     ? ScoreClusters::units
                                    : signs == SignBlocks::periods ? ScoreClusters::periods
                                                                   : ScoreClusters::classical;
                settings.replications = 64;
                settings.seed = 5;
                BreakTestResult one, many;
                settings.threads = 1;
                segments::runBreakTest(dataOf(p, true), settings, one);
                settings.threads = 6;
                segments::runBreakTest(dataOf(p, true), settings, many);
                EXPECT_EQ(one.replications, many.replications);
                EXPECT_EQ(one.dates, many.dates);
                EXPECT_EQ(one.statistic, many.statistic);
                EXPECT_TRUE(std::isfinite(one.replications[0]));
            }
        }
    }
}

// The one-break sup test's statistic at every date, on a panel large enough for the dates to be
// shared by a team: the same bits on one thread as on several, for every covariance, the F
// statistic and a constant coefficient; NaN where a regime would be shorter than h, and the
// statistic itself at the test's date.
TEST(BreakTests, StatisticByDateDoesNotDependOnTheThreads) {
    const Panel p = testing::randomPanel(300, 80, 2, 11, WeightShape::spd);
    const int h = 4;
    for (const ScoreClusters clusters : {ScoreClusters::units, ScoreClusters::observations, ScoreClusters::periods,
                                         ScoreClusters::classical, ScoreClusters::twoway}) {
        for (int variant = 0; variant < 3; ++variant) {
            BreakTestSettings settings;
            settings.minRegimeLength = h;
            settings.clusters = clusters;
            if (variant == 1) settings.statistic = BreakStatistic::f;
            if (variant == 2) settings.constant = {1, 0};
            BreakTestResult one, many;
            settings.threads = 1;
            segments::runBreakTest(dataOf(p, true), settings, one);
            settings.threads = 6;
            segments::runBreakTest(dataOf(p, true), settings, many);
            ASSERT_EQ(one.byDate.size(), static_cast<std::size_t>(p.T));
            EXPECT_EQ(0, std::memcmp(one.byDate.data(), many.byDate.data(), sizeof(double) * p.T))
                << "clusters " << static_cast<int>(clusters) << ", variant " << variant;
            for (int t = 0; t < p.T; ++t)
                EXPECT_EQ(t >= h && t <= p.T - h, !std::isnan(one.byDate[t])) << "period " << t;
            ASSERT_EQ(one.dates.size(), 1u);
            EXPECT_EQ(one.byDate[one.dates[0]], one.statistic);
        }
    }
}

// Replication b's signs by unit, as the bootstrap draws them (BreakTestSettings: a generator
// of its own seeded by seed and b): splitmix64 from seed * 0x632be59bd9b4e019 + b, one bit a
// sign.
std::vector<double> unitSigns(std::uint64_t seed, long long b, int M) {
    std::uint64_t state = seed * 0x632be59bd9b4e019ULL + static_cast<std::uint64_t>(b);
    const auto next = [&state] {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    };
    state = next();
    std::vector<double> signs(M);
    std::uint64_t bits = 0;
    for (int g = 0; g < M; ++g) {
        if (g % 64 == 0) bits = next();
        signs[g] = (bits >> (g % 64)) & 1U ? 1.0 : -1.0;
    }
    return signs;
}

// The pooled fit of y on X with the weights (W + W')/2 of each period (none: the identity):
// its coefficients and its SSR.
struct PooledFit {
    std::vector<long double> beta;
    long double ssr = 0.0L;
};
PooledFit pooledFit(const Panel& p, bool weighted) {
    const int M = p.M, T = p.T, K = p.K;
    const std::size_t N = static_cast<std::size_t>(M) * T;
    const auto w = [&](int i, int j) -> long double {
        if (!weighted) return i == j ? 1.0L : 0.0L;
        return (p.W[i + static_cast<std::size_t>(M) * j] + p.W[j + static_cast<std::size_t>(M) * i]) / 2.0L;
    };
    std::vector<long double> H(K * K, 0.0L), g(K, 0.0L);
    for (int t = 0; t < T; ++t)
        for (int i = 0; i < M; ++i)
            for (int j = 0; j < M; ++j) {
                const long double wij = w(i, j);
                if (wij == 0.0L) continue;
                for (int a = 0; a < K; ++a) {
                    g[a] += p.X[i * T + t + N * a] * wij * p.y[j * T + t];
                    for (int c = 0; c < K; ++c) H[a + K * c] += p.X[i * T + t + N * a] * wij * p.X[j * T + t + N * c];
                }
            }
    PooledFit fit;
    fit.beta = solve(H, g, K);
    std::vector<long double> r(N);
    for (int i = 0; i < M; ++i)
        for (int t = 0; t < T; ++t) {
            long double v = p.y[i * T + t];
            for (int k = 0; k < K; ++k) v -= p.X[i * T + t + N * k] * fit.beta[k];
            r[i * T + t] = v;
        }
    for (int t = 0; t < T; ++t)
        for (int i = 0; i < M; ++i)
            for (int j = 0; j < M; ++j) fit.ssr += r[i * T + t] * w(i, j) * r[j * T + t];
    return fit;
}

// Each bootstrap statistic is the statistic of its own draw, y* = X b + s_i (y - X b) with b the
// pooled fit and s_i its unit's sign, computed afresh as observed data (F too: each draw's own
// residual variance under the alternative, as the observed statistic's): for sup, udmax and known,
// Wald (by unit) and F, over more units than one tile of the draws taken side by side, with a
// dense W and with none.
TEST(BreakTests, EachBootstrapStatisticIsItsDrawsStatistic) {
    for (const bool weighted : {false, true}) {
        const Panel p = testing::randomPanel(weighted ? 90 : 300, 12, 2, 17, WeightShape::spd);
        const int M = p.M, T = p.T, K = p.K;
        const std::size_t N = static_cast<std::size_t>(M) * T;
        const PooledFit observed = pooledFit(p, weighted);
        for (const BreakTest test : {BreakTest::sup, BreakTest::udmax, BreakTest::known})
            for (const BreakStatistic statistic : {BreakStatistic::wald, BreakStatistic::f}) {
                BreakTestSettings settings;
                settings.test = test;
                settings.breaks = test == BreakTest::udmax ? 3 : 1;
                settings.dates = {4, 8};
                settings.statistic = statistic;
                settings.replications = 40;
                settings.seed = 11;
                settings.threads = 3;
                BreakTestResult boot;
                segments::runBreakTest(dataOf(p, weighted), settings, boot);
                settings.replications = 0;
                for (long long b : {0LL, 17LL, 39LL}) {
                    const std::vector<double> signs = unitSigns(settings.seed, b, M);
                    Panel draw = p;
                    for (int i = 0; i < M; ++i)
                        for (int t = 0; t < T; ++t) {
                            long double fit = 0.0L;
                            for (int k = 0; k < K; ++k) fit += p.X[i * T + t + N * k] * observed.beta[k];
                            draw.y[i * T + t] = static_cast<double>(fit + signs[i] * (p.y[i * T + t] - fit));
                        }
                    BreakTestResult fresh;
                    segments::runBreakTest(dataOf(draw, weighted), settings, fresh);
                    const double expected = fresh.statistic;
                    EXPECT_NEAR(boot.replications[b], expected, 1e-7 * std::fabs(expected))
                        << "replication " << b << (weighted ? ", weighted" : "") << ", test "
                        << static_cast<int>(test) << ", statistic " << static_cast<int>(statistic);
                }
            }
    }
}

// The same with pairs missing (their rows zero), time effects' period weights (every draw
// concentrated again), a constant coefficient (every draw dated by the alternation) and two-way
// effects (every draw projected by the unit effects' normal equations).
TEST(BreakTests, BootstrapDrawsOfTheModelsDoNotDependOnTheThreads) {
    Panel p = testing::randomPanel(15, 20, 3, 9, WeightShape::spd);
    const int M = p.M, T = p.T, K = p.K;
    const std::size_t N = static_cast<std::size_t>(M) * T;
    std::vector<unsigned char> observed(N, 1);
    for (int i = 0; i < M; i += 4) {
        const int t = (3 * i) % T;
        observed[i + static_cast<std::size_t>(M) * t] = 0;
        p.y[static_cast<std::size_t>(i) * T + t] = 0.0;
        for (int k = 0; k < K; ++k) p.X[static_cast<std::size_t>(i) * T + t + N * k] = 0.0;
    }
    std::vector<double> weights(N, 0.0);
    for (int t = 0; t < T; ++t) {
        int count = 0;
        for (int i = 0; i < M; ++i) count += observed[i + static_cast<std::size_t>(M) * t];
        for (int i = 0; i < M; ++i)
            weights[i + static_cast<std::size_t>(M) * t] = observed[i + static_cast<std::size_t>(M) * t] / double(count);
    }
    for (const BreakTest test : {BreakTest::sup, BreakTest::udmax, BreakTest::sequential, BreakTest::known}) {
        // time effects, 'Constant' too, two-way; unit effects with signs by period (each draw
        // demeaned within units again), two-way with signs by observation
        for (const int model : {0, 1, 2, 3, 4}) {
            const bool partial = model == 1;
            BreakTestSettings settings;
            settings.test = test;
            settings.breaks = test == BreakTest::udmax ? 3 : 1;
            settings.dates = {10};
            settings.replications = 48;
            settings.seed = 3;
            settings.observed = observed;
            settings.periodWeights = weights;
            if (partial) settings.constant = {1, 0, 0};
            if (model == 3) {
                settings.unitEffects = true;
                settings.periodWeights.clear();
                settings.signs = SignBlocks::periods;
                settings.clusters = ScoreClusters::periods;
            }
            if (model == 4) {
                settings.signs = SignBlocks::observations;
                settings.clusters = ScoreClusters::classical;
            }
            if (model == 2 || model == 4) {
                // Any M x M matrix exercises the two-way projection of every draw.
                settings.unitEffects = true;
                settings.unitEffectInverse.assign(static_cast<std::size_t>(M) * M, 0.0);
                for (int i = 0; i < M; ++i)
                    for (int j = 0; j < M; ++j)
                        settings.unitEffectInverse[i + static_cast<std::size_t>(M) * j] =
                            (i == j ? 1.0 / T : 0.0) + 0.001 * ((i + j) % 3);
            }
            BreakTestResult one, many;
            settings.threads = 1;
            // A diagonal W (the identity) where the draws are demeaned by the units' means.
            const bool weighted = model != 3;
            segments::runBreakTest(dataOf(p, weighted), settings, one);
            settings.threads = 5;
            segments::runBreakTest(dataOf(p, weighted), settings, many);
            EXPECT_EQ(one.replications, many.replications) << "model " << model;
            EXPECT_EQ(one.dates, many.dates);
            EXPECT_EQ(one.statistic, many.statistic);
            EXPECT_TRUE(std::isfinite(one.statistic));
        }
    }
}

// Ctrl-C during a bootstrap: a hook that asks at its n-th poll ends the test with Interrupted,
// whenever that is; one that never asks leaves the draws as without a hook.
TEST(BreakTests, AnInterruptEndsTheBootstrap) {
    const Panel p = testing::randomPanel(15, 20, 2, 7, WeightShape::spd);
    struct Polls {
        int count = 0, askAt = 0;
    };
    const auto ask = [](void* context) {
        Polls& polls = *static_cast<Polls*>(context);
        return ++polls.count == polls.askAt;
    };
    BreakTestSettings settings;
    settings.replications = 40;
    settings.threads = 3;
    BreakTestResult plain, hooked;
    segments::runBreakTest(dataOf(p, true), settings, plain);
    Polls never;
    settings.interrupt = {ask, &never};
    segments::runBreakTest(dataOf(p, true), settings, hooked);
    EXPECT_EQ(plain.replications, hooked.replications);
    ASSERT_GT(never.count, 1);
    for (const int askAt : {1, 2, never.count}) {
        Polls polls;
        polls.askAt = askAt;
        settings.interrupt = {ask, &polls};
        EXPECT_THROW(segments::runBreakTest(dataOf(p, true), settings, hooked), Interrupted)
            << "asked at poll " << askAt;
    }
}

TEST(BreakTests, IntervalsAdmitTheDateAndKeepRegimesOfH) {
    const Panel p = testing::randomPanel(12, 24, 2, 11, WeightShape::identity);
    segments::IntervalSettings settings;
    settings.breaks = {6, 17};   // the panel's coefficients change at periods 3, 10, 17 (0-based)
    settings.minRegimeLength = 3;
    for (const int model : {0, 1, 2}) {   // by unit, by observation; by unit with a constant
        settings.clusters = model == 1 ? ScoreClusters::observations : ScoreClusters::units;
        if (model == 2) settings.constant = {1, 0};
        std::vector<int> first, last;
        segments::dateIntervals(dataOf(p, false), settings, first, last);
        ASSERT_EQ(first.size(), 2u);
        EXPECT_GE(first[0], 3);
        EXPECT_LE(last[0], 17 - 3);
        EXPECT_GE(first[1], 6 + 3);
        EXPECT_LE(last[1], 24 - 3);
        for (int j = 0; j < 2; ++j) EXPECT_LE(first[j], last[j]);
        EXPECT_LE(first[1], 17);
        EXPECT_GE(last[1], 17);
    }
}

// Bai's interval on a single series with the regime's own variance ('classical') is
// strucchange's confint(breakpoints(...)) with its defaults (het.reg = het.err = TRUE), its
// bounds (last periods of regime 1) plus one. Recorded with R 4.2, strucchange 1.5:
//   bp <- breakpoints(Nile ~ 1, h = 0.15); confint(bp, breaks = 1)      # 25 28 32
//   confint(breakpoints(Nile ~ 1, h = 0.15, breaks = 2), breaks = 2)     # 25 28 31; 33 83 130
//   t <- 1:80; x <- 1 + cos(0.7 * t); e <- 0.6 * sin(1.3 * t^1.1) + 0.3 * cos(2.9 * t)
//   y <- ifelse(t <= 30, 1 + 0.5 * x, 1.8 + 1.2 * x) + e * ifelse(t <= 30, 1, 1.7)
//   bp3 <- breakpoints(y ~ x, h = 0.15, breaks = 1)
//   confint(bp3)                                                          # 26 30 31
//   confint(bp3, level = 0.9)                                             # 27 30 31
// The second break of Nile's two reaches past the series (33..130): cut to the first periods
// that keep both its regimes h = 15 periods long.
segments::PanelData seriesOf(const std::vector<double>& y, const std::vector<double>& X, int K) {
    return segments::PanelData{y.data(), X.data(), nullptr, 1, static_cast<int>(y.size()), K};
}

TEST(BreakTests, BaiIntervalsOnASeriesAreStrucchanges) {
    const std::vector<double> nile = {
        1120, 1160, 963, 1210, 1160, 1160, 813, 1230, 1370, 1140, 995, 935, 1110, 994, 1020, 960, 1180, 799, 958, 1140,
        1100, 1210, 1150, 1250, 1260, 1220, 1030, 1100, 774, 840, 874, 694, 940, 833, 701, 916, 692, 1020, 1050, 969,
        831, 726, 456, 824, 702, 1120, 1100, 832, 764, 821, 768, 845, 864, 862, 698, 845, 744, 796, 1040, 759,
        781, 865, 845, 944, 984, 897, 822, 1010, 771, 676, 649, 846, 812, 742, 801, 1040, 860, 874, 848, 890,
        744, 749, 838, 1050, 918, 986, 797, 923, 975, 815, 1020, 906, 901, 1170, 912, 746, 919, 718, 714, 740,
    };
    const std::vector<double> ones(100, 1.0);
    segments::IntervalSettings settings;
    settings.method = segments::IntervalMethod::bai;
    settings.clusters = ScoreClusters::classical;
    settings.minRegimeLength = 15;
    std::vector<int> first, last;
    settings.breaks = {28};
    segments::dateIntervals(seriesOf(nile, ones, 1), settings, first, last);
    EXPECT_EQ(first, std::vector<int>({25}));
    EXPECT_EQ(last, std::vector<int>({32}));
    settings.breaks = {28, 83};
    segments::dateIntervals(seriesOf(nile, ones, 1), settings, first, last);
    EXPECT_EQ(first, std::vector<int>({25, 28 + 15}));
    EXPECT_EQ(last, std::vector<int>({31, 100 - 15}));

    const int T = 80;
    std::vector<double> y(T), X(2 * T);
    for (int t = 1; t <= T; ++t) {
        const double x = 1.0 + std::cos(0.7 * t);
        const double e = 0.6 * std::sin(1.3 * std::pow(t, 1.1)) + 0.3 * std::cos(2.9 * t);
        y[t - 1] = t <= 30 ? 1.0 + 0.5 * x + e : 1.8 + 1.2 * x + 1.7 * e;
        X[t - 1] = 1.0;
        X[T + t - 1] = x;
    }
    settings.breaks = {30};
    settings.minRegimeLength = 12;
    for (const auto& expected : {std::vector<double>{0.95, 26, 31}, std::vector<double>{0.9, 27, 31}}) {
        settings.level = expected[0];
        segments::dateIntervals(seriesOf(y, X, 2), settings, first, last);
        EXPECT_EQ(first, std::vector<int>({static_cast<int>(expected[1])})) << settings.level;
        EXPECT_EQ(last, std::vector<int>({static_cast<int>(expected[2])})) << settings.level;
    }
}

// The HAC Wald statistic of a single series at known dates is the Wald statistic with R's
// sandwich::kernHAC covariance (R 4.2, sandwich 3.0; the series of the test above):
//   wald <- function(y, Z, K) { Z <- matrix(as.numeric(Z), nrow = length(y)); f <- lm(y ~ 0 + Z)
//     V <- kernHAC(f, kernel = "Quadratic Spectral", bw = bwAndrews, prewhite = FALSE, adjust = TRUE)
//     R <- cbind(-diag(K), diag(K)); d <- R %*% coef(f); c(t(d) %*% solve(R %*% V %*% t(R)) %*% d) }
//   wald(as.numeric(Nile), cbind(1:100 <= 28, 1:100 > 28), 1)              # 62.8158743068168
//   a <- t <= 30; wald(y, cbind(a, a * x, !a, (!a) * x), 2)                # 3720.94980656085
// and the library refuses it with a bootstrap.
TEST(BreakTests, HacWaldOfASeriesIsSandwichs) {
    const std::vector<double> nile = {
        1120, 1160, 963, 1210, 1160, 1160, 813, 1230, 1370, 1140, 995, 935, 1110, 994, 1020, 960, 1180, 799, 958, 1140,
        1100, 1210, 1150, 1250, 1260, 1220, 1030, 1100, 774, 840, 874, 694, 940, 833, 701, 916, 692, 1020, 1050, 969,
        831, 726, 456, 824, 702, 1120, 1100, 832, 764, 821, 768, 845, 864, 862, 698, 845, 744, 796, 1040, 759,
        781, 865, 845, 944, 984, 897, 822, 1010, 771, 676, 649, 846, 812, 742, 801, 1040, 860, 874, 848, 890,
        744, 749, 838, 1050, 918, 986, 797, 923, 975, 815, 1020, 906, 901, 1170, 912, 746, 919, 718, 714, 740,
    };
    const std::vector<double> ones(100, 1.0);
    BreakTestSettings settings;
    settings.test = BreakTest::known;
    settings.clusters = ScoreClusters::hac;
    settings.dates = {28};
    BreakTestResult result;
    segments::runBreakTest(seriesOf(nile, ones, 1), settings, result);
    EXPECT_NEAR(result.statistic, 62.8158743068168, 1e-9 * 62.8158743068168);

    const int T = 80;
    std::vector<double> y(T), X(2 * T);
    for (int t = 1; t <= T; ++t) {
        const double x = 1.0 + std::cos(0.7 * t);
        const double e = 0.6 * std::sin(1.3 * std::pow(t, 1.1)) + 0.3 * std::cos(2.9 * t);
        y[t - 1] = t <= 30 ? 1.0 + 0.5 * x + e : 1.8 + 1.2 * x + 1.7 * e;
        X[t - 1] = 1.0;
        X[T + t - 1] = x;
    }
    settings.dates = {30};
    segments::runBreakTest(seriesOf(y, X, 2), settings, result);
    EXPECT_NEAR(result.statistic, 3720.94980656085, 1e-9 * 3720.94980656085);

    settings.replications = 9;
    EXPECT_THROW(segments::runBreakTest(seriesOf(y, X, 2), settings, result), std::invalid_argument);
}

// The limit distribution of Bai's interval: with equal regimes (xi = phi = 1) it is the
// symmetric law of Yao (1987), P(argmax <= x) = 1 + sqrt(x/(2 pi)) e^(-x/8)
// - (x + 5)/2 Phi(-sqrt(x)/2) + 3/2 e^x Phi(-3 sqrt(x)/2) for x > 0; otherwise continuous at 0
// (the left tail's mass at 0 is the right one's complement) and increasing from 0 to 1.
TEST(BreakTests, BaiArgmaxDistribution) {
    const double pi = 3.14159265358979323846;
    auto Phi = [](double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); };
    for (const double x : {0.01, 0.5, 2.0, 7.0, 20.0}) {
        const double yao = 1.0 + std::sqrt(x / (2.0 * pi)) * std::exp(-x / 8.0) - (x + 5.0) / 2.0 * Phi(-std::sqrt(x) / 2.0) +
                           1.5 * std::exp(x) * Phi(-1.5 * std::sqrt(x));
        EXPECT_NEAR(segments::argmaxDistribution(x, 1.0, 1.0), yao, 1e-12) << x;
        EXPECT_NEAR(segments::argmaxDistribution(-x, 1.0, 1.0), 1.0 - yao, 1e-12) << x;
    }
    for (const auto& shape : {std::vector<double>{0.3, 2.0}, std::vector<double>{4.0, 0.5}, std::vector<double>{1.0, 9.0}}) {
        const double xi = shape[0], phi = shape[1];
        EXPECT_NEAR(segments::argmaxDistribution(-1e-9, xi, phi), segments::argmaxDistribution(1e-9, xi, phi), 1e-6);
        double previous = 0.0;
        for (double x = -2000.0; x <= 2000.0; x += 0.5) {
            const double value = segments::argmaxDistribution(x, xi, phi);
            EXPECT_GE(value, previous - 1e-14) << x;
            previous = value;
        }
        EXPECT_LT(segments::argmaxDistribution(-2000.0, xi, phi), 1e-6);
        EXPECT_GT(previous, 1.0 - 1e-6);
    }
}

// In a panel Bai's interval uses the panel's moments per period: M copies of one series
// clustered by period are that series by observation (each period's score is M times the
// series', its Gram M times), and the interval shrinks as the panel grows.
TEST(BreakTests, BaiIntervalsOfAPanelUseItsMoments) {
    // A series of 40 periods whose intercept and slope change by 0.8 at period 17.
    const int M = 6, T = 40;
    auto panelOf = [&](int units, std::uint64_t seed) {
        std::mt19937_64 rng(seed);
        std::normal_distribution<double> normal(0.0, 1.0);
        Panel p;
        p.M = units;
        p.T = T;
        p.K = 2;
        const std::size_t N = static_cast<std::size_t>(units) * T;
        p.y.resize(N);
        p.X.resize(2 * N);
        for (std::size_t row = 0; row < N; ++row) {
            const double shift = static_cast<int>(row % T) >= 17 ? 0.8 : 0.0;
            p.X[row] = 1.0;
            p.X[N + row] = normal(rng);
            p.y[row] = 1.0 + shift + (0.5 + shift) * p.X[N + row] + normal(rng);
        }
        return p;
    };
    const Panel single = panelOf(1, 5);
    std::vector<double> y(static_cast<std::size_t>(M) * T), X(2 * y.size());
    for (int i = 0; i < M; ++i)
        for (int t = 0; t < T; ++t) {
            y[i * T + t] = single.y[t];
            for (int k = 0; k < 2; ++k) X[y.size() * k + i * T + t] = single.X[T * k + t];
        }
    segments::IntervalSettings settings;
    settings.method = segments::IntervalMethod::bai;
    settings.breaks = {17};
    settings.minRegimeLength = 4;
    std::vector<int> seriesFirst, seriesLast, first, last;
    settings.clusters = ScoreClusters::observations;
    segments::dateIntervals(dataOf(single, false), settings, seriesFirst, seriesLast);
    settings.clusters = ScoreClusters::periods;
    segments::dateIntervals(segments::PanelData{y.data(), X.data(), nullptr, M, T, 2}, settings, first, last);
    EXPECT_EQ(first, seriesFirst);
    EXPECT_EQ(last, seriesLast);
    EXPECT_LT(seriesFirst[0], seriesLast[0]);
    const Panel wide = panelOf(30, 6);
    for (const ScoreClusters clusters : {ScoreClusters::units, ScoreClusters::observations, ScoreClusters::classical}) {
        settings.clusters = clusters;
        segments::dateIntervals(dataOf(wide, false), settings, first, last);
        EXPECT_LE(first[0], 17);
        EXPECT_GE(last[0], 17);
        EXPECT_LE(last[0] - first[0], seriesLast[0] - seriesFirst[0]);
    }
}

// A regressor's units change nothing: a column times 2^-600 or 2^600 (exact, and squares that
// would leave the doubles) gives the bits of the panel as it is, the draws and the intervals
// included; times 1e-170 (not exact) the same dates and intervals, the statistic to rounding.
TEST(BreakTests, AColumnsUnitsChangeNothing) {
    const Panel p = testing::randomPanel(10, 16, 2, 13, WeightShape::spd);
    BreakTestSettings settings;
    settings.replications = 32;
    settings.seed = 3;
    segments::IntervalSettings intervals;
    intervals.breaks = {8};
    BreakTestResult plain;
    segments::runBreakTest(dataOf(p, true), settings, plain);
    std::vector<int> plainFirst, plainLast;
    segments::dateIntervals(dataOf(p, true), intervals, plainFirst, plainLast);
    ASSERT_TRUE(std::isfinite(plain.statistic));
    for (const double factor : {std::ldexp(1.0, -600), std::ldexp(1.0, 600), 1e-170}) {
        Panel scaled = p;
        const std::size_t N = static_cast<std::size_t>(p.M) * p.T;
        for (std::size_t n = 0; n < N; ++n) scaled.X[N + n] *= factor;
        BreakTestResult result;
        segments::runBreakTest(dataOf(scaled, true), settings, result);
        std::vector<int> first, last;
        segments::dateIntervals(dataOf(scaled, true), intervals, first, last);
        EXPECT_EQ(result.dates, plain.dates) << factor;
        EXPECT_EQ(first, plainFirst) << factor;
        EXPECT_EQ(last, plainLast) << factor;
        if (factor == 1e-170) {
            EXPECT_NEAR(result.statistic, plain.statistic, 1e-9 * plain.statistic);
        } else {
            EXPECT_EQ(result.statistic, plain.statistic) << factor;
            EXPECT_EQ(result.replications, plain.replications) << factor;
        }
    }
}

// The search's moments handed on give the intervals built from the panel itself, for every
// model; they are what the intervals read (another panel's give others), and moments of
// another shape are refused.
TEST(BreakTests, IntervalsFromGivenMomentsAreThoseOfThePanel) {
    const Panel p = testing::randomPanel(12, 24, 2, 11, WeightShape::banded);
    const Panel other = testing::randomPanel(12, 24, 2, 5, WeightShape::banded);
    for (const int model : {0, 1, 2, 3}) {   // by unit, by observation, W, a constant column
        SCOPED_TRACE(model);
        const segments::PanelData data = dataOf(p, model == 2);
        segments::IntervalSettings settings;
        settings.breaks = {6, 17};
        settings.minRegimeLength = 3;
        settings.level = 0.5;
        settings.clusters = model == 1 ? ScoreClusters::observations : ScoreClusters::units;
        if (model == 3) settings.constant = {1, 0};
        std::vector<int> first, last, givenFirst, givenLast, otherFirst, otherLast;
        segments::dateIntervals(data, settings, first, last);
        segments::ResidualMoments moments, otherMoments;
        segments::buildResidualMoments(data, moments);
        settings.moments = &moments;
        segments::dateIntervals(data, settings, givenFirst, givenLast);
        EXPECT_EQ(givenFirst, first);
        EXPECT_EQ(givenLast, last);
        segments::buildResidualMoments(dataOf(other, model == 2), otherMoments);
        settings.moments = &otherMoments;
        segments::dateIntervals(data, settings, otherFirst, otherLast);
        EXPECT_TRUE(otherFirst != first || otherLast != last);
    }
    segments::ResidualMoments shorter;
    segments::buildResidualMoments(segments::PanelData{p.y.data(), p.X.data(), nullptr, 24, 12, 2}, shorter);
    segments::IntervalSettings settings;
    settings.breaks = {6, 17};
    settings.moments = &shorter;
    std::vector<int> first, last;
    EXPECT_THROW(segments::dateIntervals(dataOf(p, false), settings, first, last), std::invalid_argument);
}

}  // namespace
}  // namespace panelbrk
