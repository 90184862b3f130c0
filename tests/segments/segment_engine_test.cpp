// The segment engine against straightforward computations from the raw panel: each segment's
// weighted least squares solved on its own rows, and an exhaustive search over all partitions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "segments/residual_moments.h"
#include "segments/segment_engine.h"
#include "support/panels.h"
#include "support/plain_segment_row.h"
#include "support/test_support.h"

namespace panelbrk {
namespace {

using segments::CrossMoments;
using segments::EngineSettings;
using segments::ResidualMoments;
using segments::SearchResult;
using segments::SegmentEngine;
using segments::SegmentWork;
using testing::Panel;
using testing::WeightShape;

segments::PanelData viewOf(const Panel& p, bool weighted) {
    return segments::PanelData{p.y.data(), p.X.data(), weighted ? p.W.data() : nullptr, p.M, p.T, p.K};
}

// The weighted SSR of periods first..last fitted alone, from the rows themselves: normal
// equations in long double, then the residuals' own weighted sum of squares.
double referenceSegmentSsr(const Panel& p, bool weighted, int first, int last) {
    const int M = p.M, T = p.T, K = p.K;
    const std::size_t N = static_cast<std::size_t>(M) * T;
    auto x = [&](int i, int t, int k) { return p.X[static_cast<std::size_t>(i) * T + t + N * k]; };
    auto y = [&](int i, int t) { return p.y[static_cast<std::size_t>(i) * T + t]; };
    auto w = [&](int i, int j) -> long double {
        if (!weighted) return i == j ? 1.0L : 0.0L;
        return (p.W[i + static_cast<std::size_t>(M) * j] + p.W[j + static_cast<std::size_t>(M) * i]) / 2.0L;
    };
    std::vector<long double> H(K * K, 0.0L), g(K, 0.0L);
    for (int t = first; t <= last; ++t)
        for (int i = 0; i < M; ++i)
            for (int j = 0; j < M; ++j) {
                const long double wij = w(i, j);
                if (wij == 0.0L) continue;
                for (int a = 0; a < K; ++a) {
                    g[a] += x(i, t, a) * wij * y(j, t);
                    for (int b = 0; b < K; ++b) H[a + K * b] += x(i, t, a) * wij * x(j, t, b);
                }
            }
    // Gaussian elimination with partial pivoting.
    std::vector<long double> beta = g;
    for (int c = 0; c < K; ++c) {
        int pivot = c;
        for (int r = c + 1; r < K; ++r)
            if (std::fabs(H[r + K * c]) > std::fabs(H[pivot + K * c])) pivot = r;
        for (int l = 0; l < K; ++l) std::swap(H[c + K * l], H[pivot + K * l]);
        std::swap(beta[c], beta[pivot]);
        for (int r = c + 1; r < K; ++r) {
            const long double f = H[r + K * c] / H[c + K * c];
            for (int l = c; l < K; ++l) H[r + K * l] -= f * H[c + K * l];
            beta[r] -= f * beta[c];
        }
    }
    for (int r = K - 1; r >= 0; --r) {
        for (int l = r + 1; l < K; ++l) beta[r] -= H[r + K * l] * beta[l];
        beta[r] /= H[r + K * r];
    }
    long double ssr = 0.0L;
    std::vector<long double> e(M);
    for (int t = first; t <= last; ++t) {
        for (int i = 0; i < M; ++i) {
            long double v = y(i, t);
            for (int k = 0; k < K; ++k) v -= x(i, t, k) * beta[k];
            e[i] = v;
        }
        for (int i = 0; i < M; ++i)
            for (int j = 0; j < M; ++j) ssr += e[i] * w(i, j) * e[j];
    }
    return static_cast<double>(ssr);
}

// Every partition of 0..T-1 into m+1 regimes of at least h periods: the least SSR and its breaks.
void exhaustiveSearch(const Panel& p, bool weighted, int m, int h, double& bestSsr, std::vector<int>& bestBreaks) {
    const int T = p.T;
    std::vector<std::vector<double>> ssr(T, std::vector<double>(T, 0.0));
    for (int a = 0; a < T; ++a)
        for (int b = a + h - 1; b < T; ++b) ssr[a][b] = referenceSegmentSsr(p, weighted, a, b);
    bestSsr = INFINITY;
    std::vector<int> breaks;
    std::function<void(int, double)> extend = [&](int first, double sofar) {
        if (static_cast<int>(breaks.size()) == m) {
            if (T - first < h) return;
            const double total = sofar + ssr[first][T - 1];
            if (total < bestSsr) {
                bestSsr = total;
                bestBreaks = breaks;
            }
            return;
        }
        for (int next = first + h; next + h * (m - static_cast<int>(breaks.size())) <= T; ++next) {
            breaks.push_back(next);
            extend(next, sofar + ssr[first][next - 1]);
            breaks.pop_back();
        }
    };
    extend(0, 0.0);
}

struct Built {
    ResidualMoments moments;
    CrossMoments cross() const { return CrossMoments{moments.cross.data(), moments.square.data()}; }
};

Built build(const Panel& p, bool weighted) {
    Built b;
    segments::buildResidualMoments(viewOf(p, weighted), b.moments);
    return b;
}

struct Case {
    int M, T, K, h, maxBreaks;
    bool weighted;
    std::uint64_t seed;
};

class MatchesExhaustiveSearch : public ::testing::TestWithParam<Case> {};

TEST_P(MatchesExhaustiveSearch, EveryNumberOfBreaks) {
    const Case c = GetParam();
    const Panel p = testing::randomPanel(c.M, c.T, c.K, c.seed, WeightShape::spd);
    const Built b = build(p, c.weighted);
    EngineSettings settings;
    settings.minRegimeLength = c.h;
    const SegmentEngine engine(c.T, c.K, b.moments.gram.data(), settings);
    SearchResult result;
    engine.search(b.cross(), c.maxBreaks, result);
    ASSERT_EQ(result.ssr.size(), static_cast<std::size_t>(c.maxBreaks + 1));
    for (int m = 0; m <= c.maxBreaks; ++m) {
        double expected;
        std::vector<int> expectedBreaks;
        exhaustiveSearch(p, c.weighted, m, c.h, expected, expectedBreaks);
        if (std::isinf(expected)) {
            EXPECT_TRUE(std::isinf(result.ssr[m])) << "m = " << m;
            continue;
        }
        EXPECT_NEAR(result.ssr[m], expected, 1e-10 * expected) << "m = " << m;
        EXPECT_EQ(result.breaks[m], expectedBreaks) << "m = " << m;
        // The SSR at the optimum's dates is the optimum.
        EXPECT_NEAR(engine.partitionSsr(b.cross(), result.breaks[m]), result.ssr[m], 1e-12 * expected);
    }
}

INSTANTIATE_TEST_SUITE_P(SmallPanels, MatchesExhaustiveSearch,
                         ::testing::Values(Case{6, 11, 2, 2, 4, false, 1}, Case{6, 11, 2, 2, 4, true, 2},
                                           Case{5, 12, 3, 3, 3, true, 3}, Case{4, 9, 1, 1, 8, false, 4},
                                           Case{8, 10, 2, 4, 2, true, 5}));

// A non-symmetric W acts as its symmetric part. One scratch reused for every segment gives the
// bits of a fresh one.
TEST(SegmentEngine, SegmentSsrMatchesTheRows) {
    for (WeightShape shape : {WeightShape::spd, WeightShape::nonSymmetric})
    for (bool weighted : {false, true}) {
        const Panel p = testing::randomPanel(7, 8, 3, 11, shape);
        const Built b = build(p, weighted);
        const SegmentEngine engine(p.T, p.K, b.moments.gram.data(), EngineSettings{});
        SegmentWork reused;
        for (int a = 0; a < p.T; ++a)
            for (int e = a; e < p.T; ++e) {
                const double expected = referenceSegmentSsr(p, weighted, a, e);
                const double ssr = engine.segmentSsr(b.cross(), a, e);
                EXPECT_NEAR(ssr, expected, 1e-10 * (expected + 1e-3)) << a << ".." << e;
                const double again = engine.segmentSsr(b.cross(), a, e, reused);
                EXPECT_EQ(std::memcmp(&again, &ssr, sizeof(double)), 0) << a << ".." << e;
            }
    }
}

// The same bits for every thread count, with and without the factor cache; a bootstrap's new
// cross moments rerun on the same engine.
TEST(SegmentEngine, SameBitsForThreadsAndCache) {
    // Large enough for the search to want every thread asked for.
    const Panel p = testing::randomPanel(9, 600, 4, 21, WeightShape::spd);
    const Built b = build(p, true);
    SearchResult reference;
    {
        EngineSettings s;
        s.threads = 1;
        SegmentEngine(p.T, p.K, b.moments.gram.data(), s).search(b.cross(), 6, reference);
    }
    for (int threads : {2, 5}) {
        for (std::size_t cache : {std::size_t(0), std::size_t(1) << 30}) {
            EngineSettings s;
            s.threads = threads;
            s.factorCacheBytes = cache;
            const SegmentEngine engine(p.T, p.K, b.moments.gram.data(), s);
            EXPECT_EQ(engine.cachesFactors(), cache > 0);
            SearchResult result;
            engine.search(b.cross(), 6, result);
            EXPECT_EQ(result.breaks, reference.breaks);
            for (int m = 0; m <= 6; ++m)
                EXPECT_EQ(std::memcmp(&result.ssr[m], &reference.ssr[m], sizeof(double)), 0);
            // Without q the values order the partitions alike.
            SearchResult relative;
            engine.search(CrossMoments{b.moments.cross.data(), nullptr}, 6, relative);
            EXPECT_EQ(relative.breaks, reference.breaks);
        }
    }
}

// The tables of a dense W over many units, shared by periods among threads: the same bits.
TEST(ResidualMoments, SameBitsForThreads) {
    const Panel p = testing::randomPanel(200, 30, 3, 22, WeightShape::nonSymmetric);
    ResidualMoments one, many;
    segments::buildResidualMoments(viewOf(p, true), one, 1);
    segments::buildResidualMoments(viewOf(p, true), many, 6);
    EXPECT_TRUE(testing::sameBits(one.gram, many.gram));
    EXPECT_TRUE(testing::sameBits(one.cross, many.cross));
    EXPECT_TRUE(testing::sameBits(one.square, many.square));
}

// The products (W + W')/2 X_t the dense tables are formed from, against the straightforward
// forms, with the same bits (each entry's sums in the same order): for a W that is not
// symmetric, each column z on its own, W z by columns of W and W' z by dot products, halved;
// for a symmetric W, W z by columns, which is also what the stored entries of a sparse W give.
// The products alone (buildWeightedRegressors, without the moments) are the same numbers.
TEST(ResidualMoments, DenseProductsAreTheColumnByColumnProducts) {
    for (WeightShape shape : {WeightShape::nonSymmetric, WeightShape::spd}) {
        const Panel p = testing::randomPanel(37, 5, 3, 24, shape);
        const bool symmetric = shape == WeightShape::spd;
        ResidualMoments moments;
        std::vector<double> weighted;
        segments::buildResidualMoments(viewOf(p, true), moments, 3, InterruptHook(), &weighted);
        const std::size_t M = p.M, N = M * p.T;
        ASSERT_EQ(weighted.size(), N * p.K);
        std::vector<double> z(M), u(M);
        for (int t = 0; t < p.T; ++t)
            for (int k = 0; k < p.K; ++k) {
                for (std::size_t i = 0; i < M; ++i) z[i] = p.X[N * k + i * p.T + t];
                std::fill(u.begin(), u.end(), 0.0);
                for (std::size_t j = 0; j < M; ++j) {
                    double transposed = 0.0;
                    for (std::size_t i = 0; i < M; ++i) {
                        u[i] += p.W[i + M * j] * z[j];
                        transposed += p.W[i + M * j] * z[i];
                    }
                    if (!symmetric) u[j] += transposed;
                }
                if (!symmetric)
                    for (double& v : u) v *= 0.5;
                const std::vector<double> got(weighted.begin() + (t * p.K + k) * M,
                                              weighted.begin() + (t * p.K + k + 1) * M);
                EXPECT_TRUE(testing::sameBits(got, u)) << "period " << t << ", column " << k;
            }
        std::vector<double> alone;
        segments::buildWeightedRegressors(viewOf(p, true), alone, 2);
        EXPECT_TRUE(testing::sameBits(alone, weighted));
        if (!symmetric) continue;
        // The stored entries of the same W give the same products.
        const SparseStore stored = testing::storedEntriesOf(p);
        segments::PanelData view = viewOf(p, false);
        view.sparseW = stored.view();
        ResidualMoments fromSparse;
        std::vector<double> weightedSparse;
        segments::buildResidualMoments(view, fromSparse, 2, InterruptHook(), &weightedSparse);
        EXPECT_TRUE(testing::sameBits(weightedSparse, weighted));
        segments::buildWeightedRegressors(view, alone, 3);
        EXPECT_TRUE(testing::sameBits(alone, weighted));
    }
    // A diagonal W: each unit's rows times its weight, alone or with the moments.
    Panel p = testing::randomPanel(23, 6, 2, 8, WeightShape::identity);
    for (int i = 0; i < p.M; ++i) p.W[i + static_cast<std::size_t>(p.M) * i] = 0.5 + i;
    ResidualMoments moments;
    std::vector<double> weighted, alone;
    segments::buildResidualMoments(viewOf(p, true), moments, 2, InterruptHook(), &weighted);
    segments::buildWeightedRegressors(viewOf(p, true), alone, 1);
    EXPECT_TRUE(testing::sameBits(alone, weighted));
    EXPECT_EQ(alone[3], (0.5 + 3) * p.X[3 * static_cast<std::size_t>(p.T)]);   // unit 3, period 0, column 0
}

// A sparse W (banded, and one whose stored pattern is not symmetric) gives the dense W's tables,
// with the same bits on any number of threads.
TEST(ResidualMoments, SparseWMatchesTheDenseW) {
    for (WeightShape shape : {WeightShape::banded, WeightShape::nonSymmetric}) {
        Panel p = testing::randomPanel(120, 9, 3, 23, shape);
        if (shape == WeightShape::nonSymmetric) p.W[p.M - 1] = 0.0;   // W(M, 1) not stored
        ResidualMoments dense;
        segments::buildResidualMoments(viewOf(p, true), dense, 1);
        const SparseStore stored = testing::storedEntriesOf(p);
        segments::PanelData view = viewOf(p, false);
        view.sparseW = stored.view();
        ResidualMoments one, many;
        segments::buildResidualMoments(view, one, 1);
        segments::buildResidualMoments(view, many, 6);
        for (std::size_t n = 0; n < dense.gram.size(); ++n)
            EXPECT_NEAR(one.gram[n], dense.gram[n], 1e-12 * std::fabs(dense.gram[n]) + 1e-12) << n;
        for (std::size_t n = 0; n < dense.cross.size(); ++n)
            EXPECT_NEAR(one.cross[n], dense.cross[n], 1e-12 * std::fabs(dense.gram[0]) + 1e-12) << n;
        EXPECT_TRUE(testing::sameBits(one.gram, many.gram));
        EXPECT_TRUE(testing::sameBits(one.cross, many.cross));
        EXPECT_TRUE(testing::sameBits(one.square, many.square));
    }
}

// A panel with an intercept and breaks at periods 4 and 8 (0-based), noise scaled by `noise`,
// y shifted by `shift`.
Panel interceptPanel(double noise, double shift) {
    const int M = 30, T = 12, K = 2;
    std::mt19937_64 rng(7);
    std::normal_distribution<double> normal(0.0, 1.0);
    Panel p;
    p.M = M;
    p.T = T;
    p.K = K;
    const std::size_t N = static_cast<std::size_t>(M) * T;
    p.X.assign(N * K, 1.0);
    p.y.resize(N);
    for (int i = 0; i < M; ++i)
        for (int t = 0; t < T; ++t) {
            const std::size_t n = static_cast<std::size_t>(i) * T + t;
            p.X[n + N] = normal(rng);
            const double b0 = t < 4 ? 1.0 : t < 8 ? 2.0 : 0.5;
            const double b1 = t < 4 ? 2.0 : t < 8 ? 1.0 : 2.5;
            p.y[n] = b0 + b1 * p.X[n + N] + noise * normal(rng) + shift;
        }
    return p;
}

TEST(SegmentEngine, LevelShiftChangesNothing) {
    const Panel base = interceptPanel(0.3, 0.0);
    const Built b = build(base, false);
    const SegmentEngine engine(base.T, base.K, b.moments.gram.data(), EngineSettings{});
    SearchResult expected;
    engine.search(b.cross(), 4, expected);
    EXPECT_EQ(expected.breaks[2], (std::vector<int>{4, 8}));
    for (double shift : {1e7, 1e9}) {
        const Built s = build(interceptPanel(0.3, shift), false);
        SearchResult result;
        SegmentEngine(base.T, base.K, s.moments.gram.data(), EngineSettings{}).search(s.cross(), 4, result);
        EXPECT_EQ(result.breaks, expected.breaks) << shift;
        for (int m = 0; m <= 4; ++m) EXPECT_NEAR(result.ssr[m], expected.ssr[m], 1e-5 * expected.ssr[m]);
    }
}

// Noise-free data fits exactly with the true breaks and no fewer: beyond them every SSR is
// rounding, below the tie tolerance. Constant y fits exactly with no break at all.
TEST(SegmentEngine, PerfectFitsAreTies) {
    const Built exact = build(interceptPanel(0.0, 0.0), false);
    SearchResult result;
    SegmentEngine(12, 2, exact.moments.gram.data(), EngineSettings{}).search(exact.cross(), 4, result);
    EXPECT_GT(result.ssr[1], 1e6 * exact.moments.tieTolerance);
    EXPECT_LE(result.ssr[2], exact.moments.tieTolerance);
    EXPECT_EQ(result.breaks[2], (std::vector<int>{4, 8}));

    Panel constant = interceptPanel(0.0, 0.0);
    for (double& v : constant.y) v = 3.7;
    const Built flat = build(constant, false);
    SegmentEngine(12, 2, flat.moments.gram.data(), EngineSettings{}).search(flat.cross(), 4, result);
    EXPECT_GT(flat.moments.tieTolerance, 0.0);
    for (int m = 0; m <= 4; ++m) EXPECT_LE(result.ssr[m], flat.moments.tieTolerance) << m;
}

// With a criterion's penalties the search stops raising m once no larger m can win, and the best
// criterion among the m it searched is the best over all m; the finest admissible partition
// bounds every partition's SSR from below.
TEST(SegmentEngine, PenalisedSearchCertifiesTheSelection) {
    const Panel p = testing::randomPanel(12, 40, 2, 51, WeightShape::identity);
    const Built b = build(p, false);
    const SegmentEngine engine(p.T, p.K, b.moments.gram.data(), EngineSettings{});
    SearchResult all;
    engine.search(b.cross(), engine.mostBreaks(), all);
    const double N = double(p.M) * p.T;
    std::vector<double> penalties(engine.mostBreaks() + 1);
    for (std::size_t m = 0; m < penalties.size(); ++m) penalties[m] = (p.K * (m + 1.0) + m) * std::log(N);
    const auto criterion = [&](const SearchResult& r, std::size_t m) {
        return std::isfinite(r.ssr[m]) ? N * std::log(r.ssr[m]) + penalties[m] : INFINITY;
    };
    std::size_t bestAll = 0;
    for (std::size_t m = 0; m < all.ssr.size(); ++m)
        if (criterion(all, m) < criterion(all, bestAll)) bestAll = m;
    segments::PeriodSummary summary;
    segments::summarisePeriods(b.moments, summary);
    segments::SearchSettings settings;
    settings.maxBreaks = 1;
    settings.penalties = penalties.data();
    settings.penaltyCount = static_cast<int>(penalties.size());
    settings.observations = N;
    settings.ssrLowerBound = summary.periodSsrSum;
    SearchResult certified;
    engine.search(b.cross(), settings, certified);
    ASSERT_EQ(certified.ssr.size(), penalties.size());
    std::size_t searched = 0;
    while (searched < certified.ssr.size() && !std::isnan(certified.ssr[searched])) ++searched;
    EXPECT_GE(searched, 2u);
    EXPECT_LT(searched, penalties.size()) << "the bound should spare some m";
    std::size_t best = 0;
    for (std::size_t m = 0; m < searched; ++m) {
        EXPECT_EQ(certified.ssr[m], all.ssr[m]);
        EXPECT_EQ(certified.breaks[m], all.breaks[m]);
        if (criterion(certified, m) < criterion(certified, best)) best = m;
        EXPECT_LE(certified.finestSsr, all.ssr[m]);
    }
    EXPECT_EQ(best, bestAll);
    for (std::size_t m = searched; m < certified.ssr.size(); ++m) EXPECT_TRUE(std::isnan(certified.ssr[m]));
}

// A panel of M units over T periods whose K coefficients break at T/4, T/2 and 3T/4, N(0,1)
// noise: few breaks, so that a criterion needs few rows of the search.
Panel plantedPanel(int M, int T, int K, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    Panel p;
    p.M = M, p.T = T, p.K = K;
    const std::size_t N = static_cast<std::size_t>(M) * T;
    p.X.resize(N * K);
    p.y.resize(N);
    for (int i = 0; i < M; ++i)
        for (int t = 0; t < T; ++t) {
            const std::size_t n = static_cast<std::size_t>(i) * T + t;
            const double shift = 0.5 * ((4 * t >= T) + (2 * t >= T) + (4 * t >= 3 * T));
            double v = normal(rng);
            for (int k = 0; k < K; ++k) {
                p.X[n + N * k] = k == 0 ? 1.0 : normal(rng);
                v += p.X[n + N * k] * (1.0 + shift);
            }
            p.y[n] = v;
        }
    return p;
}

// The plain dynamic programme over the plain rows (plainSegmentRow): F(m, e) = min over s of
// F(m-1, s-1) + S(s, e), the first s on ties, for m = 0..maxBreaks.
SearchResult plainSearch(const ResidualMoments& moments, int T, int K, int h, int maxBreaks) {
    std::vector<std::vector<double>> table(T, std::vector<double>(T, INFINITY));   // table[e][s]
    std::vector<double> work;
    for (int e = h - 1; e < T; ++e)
        testing::plainSegmentRow(K, h, moments.gram.data(), moments.cross.data(), moments.square.data(), e,
                                 table[e].data(), work);
    std::vector<std::vector<double>> best(maxBreaks + 1, std::vector<double>(T, INFINITY));
    std::vector<std::vector<int>> start(maxBreaks + 1, std::vector<int>(T, -1));
    for (int e = h - 1; e < T; ++e) best[0][e] = table[e][0];
    for (int m = 1; m <= maxBreaks; ++m)
        for (int e = (m + 1) * h - 1; e < T; ++e)
            for (int s = m * h; s <= e - h + 1; ++s)
                if (best[m - 1][s - 1] + table[e][s] < best[m][e]) {
                    best[m][e] = best[m - 1][s - 1] + table[e][s];
                    start[m][e] = s;
                }
    SearchResult result;
    result.ssr.assign(maxBreaks + 1, INFINITY);
    result.breaks.assign(maxBreaks + 1, std::vector<int>());
    for (int m = 0; m <= maxBreaks; ++m) {
        if (!(best[m][T - 1] < INFINITY)) continue;
        result.ssr[m] = std::max(best[m][T - 1], 0.0);
        result.breaks[m].assign(m, 0);
        for (int k = m, e = T - 1; k >= 1; --k) {
            result.breaks[m][k - 1] = start[k][e];
            e = start[k][e] - 1;
        }
    }
    return result;
}

// The row of segments ending at each period, unrolled for K = 1..8 (and the generic form for 9),
// with and without the factor cache: within rounding of the plain Cholesky per segment, and the
// bits of segmentSsr, the form for any K. Collinear segments (a regressor repeating another in
// the first periods) are +Inf in every form.
TEST(SegmentEngine, RowsMatchThePlainCholesky) {
    for (int K = 1; K <= 9; ++K)
        for (int h : {1, 3})
            for (bool cache : {false, true}) {
                Panel p = testing::randomPanel(K + 3, 24, K, 60 + K, WeightShape::identity);
                const std::size_t N = static_cast<std::size_t>(p.M) * p.T;
                if (K > 1)
                    for (int i = 0; i < p.M; ++i)
                        for (int t = 0; t < 6; ++t) p.X[i * p.T + t + N * (K - 1)] = p.X[i * p.T + t];
                const Built b = build(p, false);
                EngineSettings settings;
                settings.minRegimeLength = h;
                settings.factorCacheBytes = cache ? std::size_t(1) << 26 : 0;
                const SegmentEngine engine(p.T, K, b.moments.gram.data(), settings);
                ASSERT_EQ(engine.cachesFactors(), cache);
                std::vector<double> row(p.T), plain(p.T), work;
                SegmentWork scratch;
                for (int last = h - 1; last < p.T; ++last) {
                    engine.segmentRow(b.cross(), last, row.data(), scratch);
                    testing::plainSegmentRow(K, h, b.moments.gram.data(), b.moments.cross.data(),
                                             b.moments.square.data(), last, plain.data(), work);
                    for (int s = 0; s <= last - h + 1; ++s) {
                        const double single = engine.segmentSsr(b.cross(), s, last);
                        EXPECT_EQ(std::memcmp(&row[s], &single, sizeof(double)), 0)
                            << "K " << K << " h " << h << " segment " << s << ".." << last;
                        if (std::isinf(plain[s])) {
                            EXPECT_TRUE(std::isinf(row[s])) << "K " << K << " segment " << s << ".." << last;
                        } else {
                            EXPECT_NEAR(row[s], plain[s], 1e-9 * (std::fabs(plain[s]) + b.moments.square[0]))
                                << "K " << K << " segment " << s << ".." << last;
                        }
                    }
                    if (K > 1 && last < 6) EXPECT_TRUE(std::isinf(row[0]));
                }
            }
}

// kBatch searches at once give each search's own bits (SSRs, breaks, the finest bound), with
// and without the factor cache, for fewer sets than kBatch, more breaks than fit, and exact
// ties (cross moments all zero: every partition ties, the earliest breaks win).
TEST(SegmentEngine, BatchedSearchesAreTheSingleSearches) {
    constexpr int kBatch = SegmentEngine::kBatch;
    struct BatchCase {
        int M, T, K, h, maxBreaks, count;
    };
    const BatchCase cases[] = {{5, 40, 1, 1, 4, kBatch}, {6, 55, 2, 2, 5, 3},  {4, 31, 3, 3, 12, kBatch},
                               {7, 60, 5, 2, 1, 1},      {5, 45, 8, 4, 3, 7},  {3, 30, 9, 3, 2, kBatch},
                               {6, 20, 4, 2, 0, 5}};
    std::mt19937_64 rng(77);
    std::normal_distribution<double> normal(0.0, 1.0);
    for (const BatchCase& c : cases)
        for (bool cache : {false, true}) {
            const Panel p = testing::randomPanel(c.M, c.T, c.K, 100 + c.T, WeightShape::spd);
            const Built b = build(p, true);
            EngineSettings settings;
            settings.minRegimeLength = c.h;
            settings.factorCacheBytes = cache ? std::size_t(1) << 26 : 0;
            const SegmentEngine engine(c.T, c.K, b.moments.gram.data(), settings);
            const std::size_t TK = static_cast<std::size_t>(c.T) * c.K;
            // Set 0 the observed moments, set 1 all zero (ties), the others perturbed draws.
            std::vector<std::vector<double>> sets(kBatch, b.moments.cross);
            std::fill(sets[1].begin(), sets[1].end(), 0.0);
            for (int set = 2; set < kBatch; ++set)
                for (double& v : sets[set]) v *= 1.0 + 0.5 * normal(rng);
            std::vector<double> batch(TK * kBatch, std::nan(""));
            for (int set = 0; set < c.count; ++set)
                for (std::size_t n = 0; n < TK; ++n) batch[n * kBatch + set] = sets[set][n];
            std::vector<SearchResult> batched(kBatch);
            SearchResult* results[kBatch];
            for (int set = 0; set < kBatch; ++set) results[set] = &batched[set];
            SegmentWork work;
            engine.searchBatch(batch.data(), c.count, c.maxBreaks, results, work);
            for (int set = 0; set < c.count; ++set) {
                SearchResult single;
                engine.search(CrossMoments{sets[set].data(), nullptr}, c.maxBreaks, single);
                const std::string where = "T " + std::to_string(c.T) + " K " + std::to_string(c.K) + " set " +
                                          std::to_string(set) + (cache ? " cached" : "");
                ASSERT_EQ(batched[set].ssr.size(), single.ssr.size()) << where;
                EXPECT_EQ(std::memcmp(batched[set].ssr.data(), single.ssr.data(),
                                      single.ssr.size() * sizeof(double)),
                          0)
                    << where;
                EXPECT_EQ(batched[set].breaks, single.breaks) << where;
                EXPECT_EQ(std::memcmp(&batched[set].finestSsr, &single.finestSsr, sizeof(double)), 0) << where;
                if (set == 1 && c.maxBreaks >= 1 && c.maxBreaks <= engine.mostBreaks())
                    EXPECT_EQ(batched[set].breaks[1], std::vector<int>{c.h}) << where;
            }
        }
    SegmentWork work;
    const Built b = build(testing::randomPanel(3, 10, 2, 5, WeightShape::identity), false);
    const SegmentEngine engine(10, 2, b.moments.gram.data(), EngineSettings{});
    SearchResult one;
    SearchResult* results[1] = {&one};
    EXPECT_THROW(engine.searchBatch(b.moments.cross.data(), 0, 2, results, work), std::invalid_argument);
    EXPECT_THROW(engine.searchBatch(b.moments.cross.data(), kBatch + 1, 2, results, work), std::invalid_argument);
}

// The penalised search on panels with three planted breaks, on one thread and on several: every
// m it searches has the plain programme's SSR (to rounding) and dates, and the bits of the
// search of every m; the least criterion over the m searched is the least over every m; and
// the lines of penalised programmes spare all but a few rows.
TEST(SegmentEngine, PenalisedSearchMatchesThePlainProgramme) {
    struct PenalisedCase {
        int M, T, K, h;
    };
    const PenalisedCase cases[] = {{8, 120, 2, 2}, {5, 160, 3, 2}, {12, 90, 1, 3}, {6, 200, 2, 4}, {10, 150, 4, 2}};
    for (const PenalisedCase& c : cases)
        for (std::uint64_t seed : {1u, 2u, 3u}) {
            const Panel p = plantedPanel(c.M, c.T, c.K, seed);
            const Built b = build(p, false);
            EngineSettings one;
            one.minRegimeLength = c.h;
            one.threads = 1;
            const SegmentEngine engine(c.T, c.K, b.moments.gram.data(), one);
            const int most = engine.mostBreaks();
            const SearchResult plain = plainSearch(b.moments, c.T, c.K, c.h, most);
            SearchResult all;
            engine.search(b.cross(), most, all);
            const double N = double(c.M) * c.T;
            std::vector<double> penalties(most + 1);
            for (int m = 0; m <= most; ++m) penalties[m] = (c.K * (m + 1.0) + m) * std::log(N);
            const auto criterion = [&](const SearchResult& r, int m) {
                if (!std::isfinite(r.ssr[m])) return double(INFINITY);
                return N * std::log(std::max(r.ssr[m], b.moments.tieTolerance)) + penalties[m];
            };
            int bestAll = 0;
            for (int m = 0; m <= most; ++m)
                if (criterion(all, m) < criterion(all, bestAll)) bestAll = m;
            segments::PeriodSummary summary;
            segments::summarisePeriods(b.moments, summary);
            segments::SearchSettings settings;
            settings.maxBreaks = 1;
            settings.penalties = penalties.data();
            settings.penaltyCount = most + 1;
            settings.observations = N;
            settings.ssrFloor = b.moments.tieTolerance;
            settings.ssrLowerBound = summary.periodSsrSum;
            SearchResult reference;
            for (int threads : {1, 3, 6}) {
                EngineSettings s = one;
                s.threads = threads;
                SearchResult certified;
                SegmentEngine(c.T, c.K, b.moments.gram.data(), s).search(b.cross(), settings, certified);
                const std::string where = "T " + std::to_string(c.T) + " K " + std::to_string(c.K) + " seed " +
                                          std::to_string(seed) + " threads " + std::to_string(threads);
                int searched = 0;
                while (searched <= most && !std::isnan(certified.ssr[searched])) ++searched;
                for (int m = searched; m <= most; ++m) EXPECT_TRUE(std::isnan(certified.ssr[m])) << where;
                EXPECT_LE(searched, 9) << where;
                int best = 0;
                for (int m = 0; m < searched; ++m) {
                    EXPECT_EQ(std::memcmp(&certified.ssr[m], &all.ssr[m], sizeof(double)), 0) << where << " m " << m;
                    EXPECT_EQ(certified.breaks[m], all.breaks[m]) << where << " m " << m;
                    EXPECT_NEAR(certified.ssr[m], plain.ssr[m], 1e-9 * plain.ssr[0]) << where << " m " << m;
                    EXPECT_EQ(certified.breaks[m], plain.breaks[m]) << where << " m " << m;
                    if (criterion(certified, m) < criterion(certified, best)) best = m;
                }
                EXPECT_EQ(best, bestAll) << where;
                if (threads == 1) reference = certified;
                EXPECT_EQ(certified.breaks, reference.breaks) << where;
                EXPECT_EQ(std::memcmp(certified.ssr.data(), reference.ssr.data(), searched * sizeof(double)), 0)
                    << where;
            }
        }
}

TEST(SegmentEngine, InfeasibleAndCollinear) {
    const Panel p = testing::randomPanel(5, 7, 2, 31, WeightShape::identity);
    const Built b = build(p, false);
    EngineSettings s;
    s.minRegimeLength = 3;
    const SegmentEngine engine(p.T, p.K, b.moments.gram.data(), s);
    EXPECT_EQ(engine.mostBreaks(), 1);
    SearchResult result;
    engine.search(b.cross(), 3, result);
    EXPECT_TRUE(std::isfinite(result.ssr[1]));
    EXPECT_TRUE(std::isinf(result.ssr[2]) && result.breaks[2].empty());
    EXPECT_THROW(engine.partitionSsr(b.cross(), {3, 3}), std::invalid_argument);
    EXPECT_THROW(engine.partitionSsr(b.cross(), {7}), std::invalid_argument);
    // One unit and two regressors: a single period is collinear.
    const Panel single = testing::randomPanel(1, 6, 2, 32, WeightShape::identity);
    const Built one = build(single, false);
    const SegmentEngine tiny(6, 2, one.moments.gram.data(), EngineSettings{});
    EXPECT_TRUE(std::isinf(tiny.segmentSsr(one.cross(), 2, 2)));
    EXPECT_TRUE(std::isfinite(tiny.segmentSsr(one.cross(), 2, 3)));
}

TEST(PeriodSummary, PeriodFitsAndPooledFit) {
    const Panel p = testing::randomPanel(6, 5, 2, 41, WeightShape::spd);
    const Built b = build(p, true);
    segments::PeriodSummary summary;
    segments::summarisePeriods(b.moments, summary);
    // Each period's own fit leaves its own SSR, and their sum bounds every partition's SSR from
    // below.
    double sum = 0.0;
    for (int t = 0; t < p.T; ++t) sum += referenceSegmentSsr(p, true, t, t);
    EXPECT_NEAR(summary.periodSsrSum, sum, 1e-10 * sum);
    const SegmentEngine engine(p.T, p.K, b.moments.gram.data(), EngineSettings{});
    EXPECT_NEAR(engine.segmentSsr(b.cross(), 0, p.T - 1), referenceSegmentSsr(p, true, 0, p.T - 1), 1e-9);
    for (int k = 0; k < p.K; ++k) EXPECT_TRUE(std::isfinite(summary.pooled[k]));
}

}  // namespace
}  // namespace panelbrk
