// The unit-effects search against least squares on the rows with a dummy per unit (and per
// period, for two-way effects), and its optimum against an exhaustive search over partitions.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "numerics/small_dense.h"
#include "segments/effects_search.h"
#include "tests/support/effects_panel.h"

namespace panelbrk {
namespace {

using segments::EffectsMoments;
using segments::EffectsSearchResult;
using segments::EffectsSearchSettings;
using testing::buildMoments;
using testing::EffectsPanel;
using testing::makePanel;
using testing::Weights;

// Weighted least squares on the rows: a dummy per unit, per period but the first when twoWay,
// the columns of X split by regime (constant columns not split).
double rowsSsr(const EffectsPanel& p, const std::vector<int>& breaks,
               const std::vector<unsigned char>& constant = {}) {
    // Slope k in regime r uses column[k + K * r]. The columns run unit dummies, then period
    // dummies, then unsplit slopes, then one column per split slope and regime. With M = 7, T = 9,
    // two-way effects, one break and constant = {0, 1}, the dummies take columns 0 to 14, the
    // constant slope column 15 and the split slope columns 16 and 17, so n ends at 18.
    const int M = p.M, T = p.T, K = p.K, R = static_cast<int>(breaks.size()) + 1;
    auto isConstant = [&](int k) { return !constant.empty() && constant[k]; };
    std::vector<int> column(K * R);
    int n = M + (p.twoWay ? T - 1 : 0);
    for (int k = 0; k < K; ++k) {
        // A constant slope points every regime at the same column, which is what forces a single
        // coefficient across the breaks.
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
        // A break is the first period of the new regime: breaks {2, 6} put periods 0 and 1 in
        // regime 0, periods 2 to 5 in regime 1 and the rest in regime 2.
        int r = 0;
        while (r < R - 1 && t >= breaks[r]) ++r;
        // Z holds this period's M rows by column. The row of an unobserved unit stays zero.
        std::vector<double> Z(M * n, 0.0), yt(M, 0.0);
        for (int i = 0; i < M; ++i) {
            if (!p.observed[i + M * t]) continue;
            yt[i] = p.y[i * T + t];
            Z[i + M * i] = 1.0;
            // Period 0 gets no dummy: a full set of period dummies would sum to the same column of
            // ones as the unit dummies and make N singular.
            if (p.twoWay && t > 0) Z[i + M * (M + t - 1)] = 1.0;
            for (int k = 0; k < K; ++k) Z[i + M * column[k + K * r]] += p.X[i * T + t + M * T * k];
        }
        for (int i = 0; i < M; ++i)
            for (int j = 0; j < M; ++j) {
                // W links units only within a period, so N, c and q add up period by period. In an
                // unbalanced panel just the entries of W between two observed units enter.
                if (!p.observed[i + M * t] || !p.observed[j + M * t]) continue;
                const double wij = p.w(i, j);
                q += yt[i] * wij * yt[j];
                for (int a = 0; a < n; ++a) {
                    c[a] += Z[i + M * a] * wij * yt[j];
                    for (int e = 0; e < n; ++e) N[a + n * e] += Z[i + M * a] * wij * Z[j + M * e];
                }
            }
    }
    // The solve works in place, so c is copied first; the explained sum of squares below still
    // needs the original right-hand side.
    std::vector<double> solution = c;
    // A failed factorisation means the columns are collinear to within the tolerance. INFINITY
    // then keeps such a partition from winning a minimum.
    if (!choleskyFactor(N.data(), n, 1e-12)) return INFINITY;
    choleskySolve(N.data(), n, solution.data());
    // With N b = c at the solution b, the SSR y'Wy - 2b'c + b'Nb reduces to q - c'b, so no
    // residuals need forming.
    double explained = 0.0;
    for (int a = 0; a < n; ++a) explained += c[a] * solution[a];
    return q - explained;
}

// Every partition into m + 1 regimes of at least h periods.
void forEachPartition(int T, int m, int h, const std::function<void(const std::vector<int>&)>& visit) {
    // One vector is reused for every visit, so a visitor that keeps the dates must copy them.
    // Partitions come in lexicographic order, earliest breaks first.
    std::vector<int> breaks(m);
    std::function<void(int, int)> place = [&](int j, int first) {
        if (j == m) {
            // The bound on s already leaves the last regime h periods when m > 0, so this test
            // matters for m = 0, where the whole sample is the one regime.
            if (T - (m ? breaks[m - 1] : 0) >= h) visit(breaks);
            return;
        }
        // Break j leaves m - j regimes still to fit after it. With T = 11, m = 4 and h = 2, the
        // first break can be 2 or 3, since four regimes of two periods must follow.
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
    // One flag per slope, nonzero where the slope keeps one value over all regimes; empty means
    // that every slope breaks. The flags below have two entries because the tests that use them
    // build panels with K = 2.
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
        // No break up to three on nine periods; {2, 4, 7} gives regimes of 2, 2, 3 and 2 periods.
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
            // Five regimes of two periods need 10 of the 11 periods, so m = 4 is still feasible
            // and all five values of m are compared with finite optima.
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
                    // The strict comparison keeps the first partition visited when two tie.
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
        // This call supplies the dimensions and layout; the loop below overwrites X and y.
        EffectsPanel p = makePanel(15, 16, 2, seed, Weights::identity, false, false);
        std::mt19937_64 rng(seed);
        std::normal_distribution<double> normal(0.0, 1.0);
        for (int i = 0; i < p.M; ++i) {
            const double a = normal(rng);
            for (int t = 0; t < p.T; ++t) {
                // The unit effect a enters both x1 and y, so leaving the effects out would bias
                // the slope of x1.
                const double x1 = normal(rng) + a, x2 = normal(rng);
                p.X[i * p.T + t] = x1;
                p.X[i * p.T + t + p.M * p.T] = x2;
                // The slope of x1 rises from 1 to 1.25 at period 5, and that of x2 falls from 1 to
                // 0.75 at period 10.
                p.y[i * p.T + t] = a + x1 * (1 + 0.25 * (t >= 5)) + x2 * (1 - 0.25 * (t >= 10)) + normal(rng);
            }
        }
        // The moments must be formed again from the new rows, or the search would run on the data
        // that makePanel drew.
        buildMoments(p);
        EffectsSearchSettings settings;
        // minRegimeLength stays at its default, which has to agree with the 2 passed to
        // forEachPartition below.
        settings.maxBreaks = 5;
        EffectsSearchResult result;
        segments::searchEffectsPartitions(p.moments(), settings, result);
        for (int m = 0; m <= 5; ++m) {
            std::vector<std::vector<int>> all;
            forEachPartition(p.T, m, 2, [&](const std::vector<int>& breaks) { all.push_back(breaks); });
            // All partitions are evaluated in one call, 126 of them at m = 5, and ssr[j] belongs
            // to all[j].
            const std::vector<double> ssr = segments::effectsPartitionSsr(p.moments(), all, {});
            std::size_t least = 0;
            for (std::size_t j = 1; j < ssr.size(); ++j)
                if (ssr[j] < ssr[least]) least = j;
            EXPECT_TRUE(result.exact[m]) << "seed " << seed << ", m = " << m;
            // Equality here is exact, without a tolerance: the search has to report the same
            // double that effectsPartitionSsr gives for the winning dates.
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
        // The work count must agree too, so the threads may not change which candidates get
        // examined.
        EXPECT_EQ(one.examined[m], four.examined[m]);
        EXPECT_TRUE(one.exact[m]);
    }
    // A budget too small for the proof: the best found, a bound below the optimum.
    settings.budget = 30;
    segments::searchEffectsPartitions(p.moments(), settings, tight);
    int open = 0;
    for (int m = 0; m <= 5; ++m) {
        // No partition can beat the proven optimum, and no valid lower bound can exceed it; the
        // factors of 1e-12 allow for rounding only.
        EXPECT_GE(tight.ssr[m], one.ssr[m] * (1 - 1e-12));
        EXPECT_LE(tight.lowerBound[m], one.ssr[m] * (1 + 1e-12));
        if (!tight.exact[m]) {
            ++open;
            EXPECT_LT(tight.lowerBound[m], tight.ssr[m]);
        }
    }
    // At least one m must be left unproven, otherwise the budget was never binding and the gap
    // check above tested nothing.
    EXPECT_GT(open, 0);
}

TEST(EffectsSearch, RegimesTooShortOrCollinear) {
    const EffectsPanel p = makePanel(5, 6, 2, 7, Weights::identity, false, false);
    EffectsSearchSettings settings;
    // Five breaks are asked for but six periods hold fewer, so the result is expected to shrink to
    // the feasible values of m.
    settings.maxBreaks = 5;
    settings.minRegimeLength = 2;
    EffectsSearchResult result;
    segments::searchEffectsPartitions(p.moments(), settings, result);
    ASSERT_EQ(result.ssr.size(), 3u);   // three regimes of two periods at most
    EXPECT_TRUE(std::isfinite(result.ssr[2]));
    // Three regimes of two periods fill the sample exactly, so these are the only possible dates.
    EXPECT_EQ(result.breaks[2], (std::vector<int>{2, 4}));
    // A regressor constant within units is not identified beside the effects in any partition.
    EffectsPanel flat = makePanel(5, 6, 1, 7, Weights::identity, false, false);
    // Unit i has the value i + 1 in every period, which is the unit dummies weighted by i + 1 and
    // summed.
    for (int i = 0; i < 5; ++i)
        for (int t = 0; t < 6; ++t) flat.X[i * 6 + t] = i + 1.0;
    buildMoments(flat);
    EXPECT_EQ(segments::effectsPartitionSsr(flat.moments(), {{3}}, {})[0], INFINITY);
    segments::searchEffectsPartitions(flat.moments(), settings, result);
    // With no identified partition the search reports INFINITY and leaves the breaks empty, even
    // for m = 1 and m = 2, instead of returning arbitrary dates.
    for (int m = 0; m <= 2; ++m) {
        EXPECT_EQ(result.ssr[m], INFINITY);
        EXPECT_TRUE(result.breaks[m].empty());
    }
}

}  // namespace
}  // namespace panelbrk
