// The unit-effects search against least squares on the rows with a dummy per unit (and per
// period, for two-way effects), and its optimum against an exhaustive search over partitions.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "numerics/small_dense.h"
#include "segments/effects_search.h"

namespace panelbrk {
namespace {

using segments::EffectsMoments;
using segments::EffectsSearchResult;
using segments::EffectsSearchSettings;

enum class Weights { identity, diagonal, dense };

// A panel with unit effects and breaks, some pairs not observed, W shared by the periods.
struct EffectsPanel {
    int M = 0, T = 0, K = 0;
    std::vector<double> y, X, W;          // rows unit by unit: row i*T + t
    std::vector<unsigned char> observed;  // i + M*t
    bool twoWay = false;
    // The moments the search takes (time effects concentrated out when twoWay).
    std::vector<double> A, b, q, C, d, G;
    Weights weights = Weights::identity;

    EffectsMoments moments() const {
        EffectsMoments m;
        m.M = M;
        m.T = T;
        m.K = K;
        m.A = A.data();
        m.b = b.data();
        m.q = q.data();
        m.C = C.data();
        m.d = d.data();
        if (weights != Weights::dense && !twoWay)
            m.effectDiagonal = G.data();
        else if (!twoWay && allObserved())
            m.effectCommon = W.data();
        else
            m.effectPeriods = G.data();
        return m;
    }
    bool allObserved() const {
        for (unsigned char o : observed)
            if (!o) return false;
        return true;
    }
    double w(int i, int j) const { return W[i + M * j]; }
};

void buildMoments(EffectsPanel& p);

EffectsPanel makePanel(int M, int T, int K, std::uint64_t seed, Weights weights, bool twoWay,
                       bool unbalanced) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    EffectsPanel p;
    p.M = M;
    p.T = T;
    p.K = K;
    p.twoWay = twoWay;
    p.weights = weights;
    p.observed.assign(M * T, 1);
    if (unbalanced)
        for (int i = 0; i < M; ++i)
            for (int t = 0; t < T; ++t)
                if ((i * 7 + t * 3) % 11 == 0) p.observed[i + M * t] = 0;
    std::vector<double> effect(M);
    for (double& a : effect) a = 2.0 * normal(rng);
    p.X.assign(M * T * K, 0.0);
    p.y.assign(M * T, 0.0);
    for (int i = 0; i < M; ++i)
        for (int t = 0; t < T; ++t) {
            if (!p.observed[i + M * t]) continue;
            double v = effect[i] + 0.5 * normal(rng) + (twoWay ? 0.3 * t : 0.0);
            for (int k = 0; k < K; ++k) {
                const double x = normal(rng) + 0.5 * effect[i];
                p.X[i * T + t + M * T * k] = x;
                v += x * (1.0 + (t >= T / 3 ? 0.4 * (k + 1) : 0.0) - (t >= 2 * T / 3 ? 0.5 : 0.0));
            }
            p.y[i * T + t] = v;
        }
    p.W.assign(M * M, 0.0);
    for (int i = 0; i < M; ++i) p.W[i + M * i] = weights == Weights::identity ? 1.0 : 0.5 + (i % 3);
    if (weights == Weights::dense)
        for (int i = 0; i + 1 < M; ++i) p.W[i + M * (i + 1)] = p.W[i + 1 + M * i] = 0.4;
    buildMoments(p);
    return p;
}

void buildMoments(EffectsPanel& p) {
    const int M = p.M, T = p.T, K = p.K;
    const bool twoWay = p.twoWay;
    const Weights weights = p.weights;
    // Each period's data on its observed units, time effects concentrated out in W's metric.
    p.A.assign(K * K * T, 0.0);
    p.b.assign(K * T, 0.0);
    p.q.assign(T, 0.0);
    p.C.assign(M * K * T, 0.0);
    p.d.assign(M * T, 0.0);
    p.G.assign((weights != Weights::dense && !twoWay) ? M * T : M * M * T, 0.0);
    for (int t = 0; t < T; ++t) {
        std::vector<double> yt(M, 0.0), Xt(M * K, 0.0), mask(M, 0.0);
        for (int i = 0; i < M; ++i) {
            if (!p.observed[i + M * t]) continue;
            mask[i] = 1.0;
            yt[i] = p.y[i * T + t];
            for (int k = 0; k < K; ++k) Xt[i + M * k] = p.X[i * T + t + M * T * k];
        }
        // Wt = D W D; with time effects Wt - u u'/(1'u), u = D W D 1.
        std::vector<double> Wt(M * M, 0.0);
        for (int i = 0; i < M; ++i)
            for (int j = 0; j < M; ++j) Wt[i + M * j] = mask[i] * mask[j] * p.w(i, j);
        if (twoWay) {
            std::vector<double> u(M, 0.0);
            double total = 0.0;
            for (int i = 0; i < M; ++i) {
                for (int j = 0; j < M; ++j) u[i] += Wt[i + M * j];
                total += u[i];
            }
            for (int i = 0; i < M; ++i)
                for (int j = 0; j < M; ++j) Wt[i + M * j] -= u[i] * u[j] / total;
        }
        auto times = [&](const double* v, double* out) {
            for (int i = 0; i < M; ++i) {
                out[i] = 0.0;
                for (int j = 0; j < M; ++j) out[i] += Wt[i + M * j] * v[j];
            }
        };
        std::vector<double> Wy(M), WX(M * K);
        times(yt.data(), Wy.data());
        for (int k = 0; k < K; ++k) times(&Xt[M * k], &WX[M * k]);
        for (int i = 0; i < M; ++i) {
            p.q[t] += yt[i] * Wy[i];
            p.d[i + M * t] = Wy[i];
            for (int k = 0; k < K; ++k) {
                p.b[k + K * t] += Xt[i + M * k] * Wy[i];
                p.C[i + M * k + M * K * t] = WX[i + M * k];
                for (int l = 0; l < K; ++l) p.A[k + K * l + K * K * t] += Xt[i + M * k] * WX[i + M * l];
            }
        }
        if (weights != Weights::dense && !twoWay)
            for (int i = 0; i < M; ++i) p.G[i + M * t] = Wt[i + M * i];
        else
            for (int j = 0; j < M * M; ++j) p.G[j + M * M * t] = Wt[j];
    }
}

// Weighted least squares on the rows: a dummy per unit, per period but the first when twoWay,
// the columns of X split by regime (constant columns not split).
double rowsSsr(const EffectsPanel& p, const std::vector<int>& breaks,
               const std::vector<unsigned char>& constant = {}) {
    const int M = p.M, T = p.T, K = p.K, R = static_cast<int>(breaks.size()) + 1;
    auto isConstant = [&](int k) { return !constant.empty() && constant[k]; };
    std::vector<int> column(K * R);
    int n = M + (p.twoWay ? T - 1 : 0);
    for (int k = 0; k < K; ++k) {
        if (!isConstant(k)) continue;
        for (int r = 0; r < R; ++r) column[k + K * r] = n;
        ++n;
    }
    for (int r = 0; r < R; ++r)
        for (int k = 0; k < K; ++k)
            if (!isConstant(k)) column[k + K * r] = n++;
    std::vector<double> N(n * n, 0.0), c(n, 0.0);
    double q = 0.0;
    for (int t = 0; t < T; ++t) {
        int r = 0;
        while (r < R - 1 && t >= breaks[r]) ++r;
        std::vector<double> Z(M * n, 0.0), yt(M, 0.0);
        for (int i = 0; i < M; ++i) {
            if (!p.observed[i + M * t]) continue;
            yt[i] = p.y[i * T + t];
            Z[i + M * i] = 1.0;
            if (p.twoWay && t > 0) Z[i + M * (M + t - 1)] = 1.0;
            for (int k = 0; k < K; ++k) Z[i + M * column[k + K * r]] += p.X[i * T + t + M * T * k];
        }
        for (int i = 0; i < M; ++i)
            for (int j = 0; j < M; ++j) {
                if (!p.observed[i + M * t] || !p.observed[j + M * t]) continue;
                const double wij = p.w(i, j);
                q += yt[i] * wij * yt[j];
                for (int a = 0; a < n; ++a) {
                    c[a] += Z[i + M * a] * wij * yt[j];
                    for (int e = 0; e < n; ++e) N[a + n * e] += Z[i + M * a] * wij * Z[j + M * e];
                }
            }
    }
    std::vector<double> solution = c;
    if (!choleskyFactor(N.data(), n, 1e-12)) return INFINITY;
    choleskySolve(N.data(), n, solution.data());
    double explained = 0.0;
    for (int a = 0; a < n; ++a) explained += c[a] * solution[a];
    return q - explained;
}

// Every partition into m + 1 regimes of at least h periods.
void forEachPartition(int T, int m, int h, const std::function<void(const std::vector<int>&)>& visit) {
    std::vector<int> breaks(m);
    std::function<void(int, int)> place = [&](int j, int first) {
        if (j == m) {
            if (T - (m ? breaks[m - 1] : 0) >= h) visit(breaks);
            return;
        }
        for (int s = first; s <= T - h * (m - j); ++s) {
            breaks[j] = s;
            place(j + 1, s + h);
        }
    };
    place(0, h);
}

struct Case {
    const char* name;
    Weights weights;
    bool twoWay, unbalanced;
    std::vector<unsigned char> constant;
};

const Case kCases[] = {
    {"one-way", Weights::identity, false, false, {}},
    {"one-way unbalanced", Weights::identity, false, true, {}},
    {"diagonal W unbalanced", Weights::diagonal, false, true, {}},
    {"dense W balanced", Weights::dense, false, false, {}},
    {"dense W unbalanced", Weights::dense, false, true, {}},
    {"two-way balanced", Weights::identity, true, false, {}},
    {"two-way unbalanced", Weights::identity, true, true, {}},
    {"one-way, first slope constant", Weights::identity, false, true, {1, 0}},
    {"two-way unbalanced, second slope constant", Weights::diagonal, true, true, {0, 1}},
};

TEST(EffectsSearch, PartitionSsrIsLeastSquaresWithDummies) {
    for (const Case& c : kCases) {
        const EffectsPanel p = makePanel(7, 9, 2, 3, c.weights, c.twoWay, c.unbalanced);
        for (const std::vector<int>& breaks : {std::vector<int>{}, {3}, {2, 6}, {2, 4, 7}}) {
            const double expected = rowsSsr(p, breaks, c.constant);
            const double got = segments::effectsPartitionSsr(p.moments(), {breaks}, c.constant)[0];
            EXPECT_NEAR(got, expected, 1e-9 * expected) << c.name << ", " << breaks.size() << " breaks";
        }
    }
}

TEST(EffectsSearch, OptimumOfEveryNumberOfBreaksIsTheExhaustiveOne) {
    for (const Case& c : kCases) {
        for (std::uint64_t seed : {1u, 2u}) {
            const EffectsPanel p = makePanel(6, 11, 2, seed, c.weights, c.twoWay, c.unbalanced);
            EffectsSearchSettings settings;
            settings.maxBreaks = 4;
            settings.minRegimeLength = 2;
            settings.constant = c.constant;
            EffectsSearchResult result;
            segments::searchEffectsPartitions(p.moments(), settings, result);
            ASSERT_EQ(result.ssr.size(), 5u);
            for (int m = 0; m <= 4; ++m) {
                double best = INFINITY;
                std::vector<int> bestBreaks;
                forEachPartition(p.T, m, 2, [&](const std::vector<int>& breaks) {
                    const double v = rowsSsr(p, breaks, c.constant);
                    if (v < best) {
                        best = v;
                        bestBreaks = breaks;
                    }
                });
                EXPECT_TRUE(result.exact[m]) << c.name << ", m = " << m;
                EXPECT_NEAR(result.ssr[m], best, 1e-9 * best) << c.name << ", seed " << seed << ", m = " << m;
                EXPECT_EQ(result.breaks[m], bestBreaks) << c.name << ", seed " << seed << ", m = " << m;
                EXPECT_LE(result.lowerBound[m], result.ssr[m]);
                EXPECT_GT(result.examined[m], 0);
            }
        }
    }
}

// Small breaks and regressors correlated with the effects, where the data demeaned within units
// date the breaks elsewhere: every m against every partition's SSR (checked on the rows above).
TEST(EffectsSearch, OptimumWhereTheBreaksAreFaint) {
    for (std::uint64_t seed : {11u, 12u, 13u}) {
        EffectsPanel p = makePanel(15, 16, 2, seed, Weights::identity, false, false);
        std::mt19937_64 rng(seed);
        std::normal_distribution<double> normal(0.0, 1.0);
        for (int i = 0; i < p.M; ++i) {
            const double a = normal(rng);
            for (int t = 0; t < p.T; ++t) {
                const double x1 = normal(rng) + a, x2 = normal(rng);
                p.X[i * p.T + t] = x1;
                p.X[i * p.T + t + p.M * p.T] = x2;
                p.y[i * p.T + t] = a + x1 * (1 + 0.25 * (t >= 5)) + x2 * (1 - 0.25 * (t >= 10)) + normal(rng);
            }
        }
        buildMoments(p);
        EffectsSearchSettings settings;
        settings.maxBreaks = 5;
        EffectsSearchResult result;
        segments::searchEffectsPartitions(p.moments(), settings, result);
        for (int m = 0; m <= 5; ++m) {
            std::vector<std::vector<int>> all;
            forEachPartition(p.T, m, 2, [&](const std::vector<int>& breaks) { all.push_back(breaks); });
            const std::vector<double> ssr = segments::effectsPartitionSsr(p.moments(), all, {});
            std::size_t least = 0;
            for (std::size_t j = 1; j < ssr.size(); ++j)
                if (ssr[j] < ssr[least]) least = j;
            EXPECT_TRUE(result.exact[m]) << "seed " << seed << ", m = " << m;
            EXPECT_EQ(result.ssr[m], ssr[least]) << "seed " << seed << ", m = " << m;
            EXPECT_EQ(result.breaks[m], all[least]) << "seed " << seed << ", m = " << m;
        }
    }
}

TEST(EffectsSearch, SameBitsForThreadsAndAnHonestGapAtTheBudget) {
    const EffectsPanel p = makePanel(12, 24, 3, 5, Weights::identity, false, true);
    EffectsSearchSettings settings;
    settings.maxBreaks = 5;
    EffectsSearchResult one, four, tight;
    settings.threads = 1;
    segments::searchEffectsPartitions(p.moments(), settings, one);
    settings.threads = 4;
    segments::searchEffectsPartitions(p.moments(), settings, four);
    for (int m = 0; m <= 5; ++m) {
        EXPECT_EQ(one.ssr[m], four.ssr[m]);
        EXPECT_EQ(one.breaks[m], four.breaks[m]);
        EXPECT_EQ(one.examined[m], four.examined[m]);
        EXPECT_TRUE(one.exact[m]);
    }
    // A budget too small for the proof: the best found, a bound below the optimum.
    settings.budget = 30;
    segments::searchEffectsPartitions(p.moments(), settings, tight);
    int open = 0;
    for (int m = 0; m <= 5; ++m) {
        EXPECT_GE(tight.ssr[m], one.ssr[m] * (1 - 1e-12));
        EXPECT_LE(tight.lowerBound[m], one.ssr[m] * (1 + 1e-12));
        if (!tight.exact[m]) {
            ++open;
            EXPECT_LT(tight.lowerBound[m], tight.ssr[m]);
        }
    }
    EXPECT_GT(open, 0);
}

TEST(EffectsSearch, RegimesTooShortOrCollinear) {
    const EffectsPanel p = makePanel(5, 6, 2, 7, Weights::identity, false, false);
    EffectsSearchSettings settings;
    settings.maxBreaks = 5;
    settings.minRegimeLength = 2;
    EffectsSearchResult result;
    segments::searchEffectsPartitions(p.moments(), settings, result);
    ASSERT_EQ(result.ssr.size(), 3u);   // three regimes of two periods at most
    EXPECT_TRUE(std::isfinite(result.ssr[2]));
    EXPECT_EQ(result.breaks[2], (std::vector<int>{2, 4}));
    // A regressor constant within units is not identified beside the effects in any partition.
    EffectsPanel flat = makePanel(5, 6, 1, 7, Weights::identity, false, false);
    for (int i = 0; i < 5; ++i)
        for (int t = 0; t < 6; ++t) flat.X[i * 6 + t] = i + 1.0;
    buildMoments(flat);
    EXPECT_EQ(segments::effectsPartitionSsr(flat.moments(), {{3}}, {})[0], INFINITY);
    segments::searchEffectsPartitions(flat.moments(), settings, result);
    for (int m = 0; m <= 2; ++m) {
        EXPECT_EQ(result.ssr[m], INFINITY);
        EXPECT_TRUE(result.breaks[m].empty());
    }
}

}  // namespace
}  // namespace panelbrk
