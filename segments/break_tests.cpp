#include "segments/break_tests.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include "numerics/array_checks.h"
#include "numerics/memory_budget.h"
#include "numerics/small_dense.h"
#include "numerics/sparse_columns.h"
#include "numerics/thread_budget.h"
#include "segments/residual_moments.h"
#include "segments/lanes.h"
#include "segments/segment_engine.h"
#include "segments/team.h"

namespace panelbrk {
namespace segments {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Every segment's Cholesky factor is kept when they fit in this many bytes.
constexpr std::size_t kFactorCacheBytes = std::size_t(256) << 20;
// Units per task where the date intervals share the scores' unit sums among threads.
constexpr long long kUnitBlock = 2048;

std::uint64_t splitmix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// c' A^-1 c of a segment from its sums; -Inf when A is collinear. work: K*K + K.
double explained(const double* gramSum, const double* crossSum, int K, double* work) {
    double* L = work;
    double* z = work + static_cast<std::size_t>(K) * K;
    std::copy(gramSum, gramSum + static_cast<std::size_t>(K) * K, L);
    if (!choleskyScaled(L, K)) return -HUGE_VAL;
    std::copy(crossSum, crossSum + K, z);
    forwardSolve(L, K, z);
    double sum = 0.0;
    for (int i = 0; i < K; ++i) sum += z[i] * z[i];
    return sum;
}

// What one statistic needs besides the panel: the draw's residuals and cross moments and the
// scratch of the Wald statistic, grown once and reused.
struct Workspace {
    std::vector<double> draw;        // T x M: the draw's residuals of the offset fit, period-major
    std::vector<double> cross;       // T x K
    std::vector<double> coef, gramSum, crossSum, scores, meat, inverse, product, covariance;
    std::vector<double> difference, restricted, work;
    std::vector<double> suffixGram, suffixCross;   // bestSplit: the right parts' sums
    std::vector<double> unitSums, weighted, transposed, unitEffects;   // projectTwoWay, demeanUnits
    std::vector<double> periodResidual;   // the classical covariance: one period's residuals
    std::vector<double> periodScores;     // hac: the window's period scores, P per period
    std::vector<double> observationScore; // two-way clusters: one observation's score
    double nullSsr = 0.0;            // BreakStatistic::f: the draw's SSR under the test's null
    SearchResult search;
    std::vector<int> dates, within;
    // Partial structural change: the restricted normal equations (factor) and right-hand side,
    // the breaking columns' cross moments at a value of the constant coefficients, and the
    // alternation's state.
    std::vector<double> factor, rhs, crossB, gamma, pooledGamma, partialExplained;
    SearchResult breakingSearch;
    std::vector<std::vector<int>> partialBest;
    std::vector<int> seen, candidate;   // seen: the alternation's partitions, m breaks each
};

// The HAC meat of n period scores (n x P, period-major): sum_j k(j/b) sum_t s_t s_{t-j}' over
// every lag j = -(n-1)..n-1, k Andrews' (1991) quadratic spectral kernel and b his AR(1) plug-in
// bandwidth 1.3221 (alpha(2) n)^(1/5), alpha(2) = sum_a 4 rho_a^2 s_a^4/(1-rho_a)^8 /
// sum_a s_a^4/(1-rho_a)^4 over the columns a (each weighted 1), rho_a and s_a^2 the slope and
// residual variance of the least-squares AR(1) with an intercept; no prewhitening (R's
// sandwich::kernHAC(kernel = "Quadratic Spectral", bw = bwAndrews, prewhite = FALSE), and the
// toolbox's refit, 'SE', 'hac'). Adds to meat (P x P). O(n^2 P^2).
void quadraticSpectralMeat(const std::vector<double>& scores, int n, int P, std::vector<double>& meat) {
    const double pi = 3.14159265358979323846;
    double numerator = 0.0, denominator = 0.0;
    for (int a = 0; a < P && n > 2; ++a) {
        // v_t on (1, v_{t-1}), t = 1..n-1.
        double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
        const double count = n - 1;
        for (int t = 1; t < n; ++t) {
            const double x = scores[static_cast<std::size_t>(t - 1) * P + a], y = scores[static_cast<std::size_t>(t) * P + a];
            sx += x;
            sy += y;
            sxx += x * x;
            sxy += x * y;
        }
        const double spread = sxx - sx * sx / count;
        if (!(spread > 0.0)) continue;
        const double rho = (sxy - sx * sy / count) / spread, level = (sy - rho * sx) / count;
        double s2 = 0.0;
        for (int t = 1; t < n; ++t) {
            const double u = scores[static_cast<std::size_t>(t) * P + a] - level -
                             rho * scores[static_cast<std::size_t>(t - 1) * P + a];
            s2 += u * u;
        }
        s2 /= count;
        numerator += 4.0 * rho * rho * s2 * s2 / std::pow(1.0 - rho, 8);
        denominator += s2 * s2 / std::pow(1.0 - rho, 4);
    }
    const double bandwidth = 1.3221 * std::pow(numerator / denominator * n, 0.2);
    const bool weighed = std::isfinite(bandwidth) && bandwidth > 0.0;
    for (int j = 0; j < n && (j == 0 || weighed); ++j) {
        double weight = 1.0;
        if (j > 0) {
            const double z = 6.0 * pi / 5.0 * j / bandwidth;
            weight = 3.0 / (z * z) * (std::sin(z) / z - std::cos(z));
        }
        for (int t = j; t < n; ++t) {
            const double* now = scores.data() + static_cast<std::size_t>(t) * P;
            const double* then = scores.data() + static_cast<std::size_t>(t - j) * P;
            for (int b = 0; b < P; ++b)
                for (int a = 0; a < P; ++a) {
                    const double product = weight * now[a] * then[b];
                    meat[a + static_cast<std::size_t>(P) * b] += product;
                    if (j > 0) meat[b + static_cast<std::size_t>(P) * a] += product;
                }
        }
    }
}

// The panel prepared once for every statistic: regressors (in unit columns, unitColumnScales)
// and W X_t period by period, the residuals of the offset fit b0, the Gram tables and the
// segment engine built from them.
class PreparedPanel {
public:
    // threads for the residual moments (EngineSettings::threads); the rest runs on one.
    // observed: M x T (unit fastest) or empty for a balanced panel (BreakTestSettings).
    PreparedPanel(const PanelData& given, int minRegimeLength, int threads,
                  const std::vector<unsigned char>& observed, bool reprojectsDraws,
                  const InterruptHook& interrupt = InterruptHook())
        : M(given.M), T(given.T), K(given.K), h(minRegimeLength) {
        // X's columns in unit scale (exact): nothing depends on a regressor's units.
        const std::vector<double> scales = unitColumnScales(given);
        PanelData panel = given;
        panel.columnScale = scales.empty() ? nullptr : scales.data();
        periodCount.assign(T, M);
        if (!observed.empty()) {
            observedByPeriod.assign(static_cast<std::size_t>(M) * T, 0);
            for (int t = 0; t < T; ++t) {
                int count = 0;
                for (int i = 0; i < M; ++i) {
                    const unsigned char o = observed[i + static_cast<std::size_t>(M) * t] != 0;
                    observedByPeriod[static_cast<std::size_t>(t) * M + i] = o;
                    count += o;
                }
                periodCount[t] = count;
            }
        }
        // u = (W + W')/2 x comes with the moments, which are formed from it; x itself for the
        // identity.
        const bool identity = panel.W == nullptr && !panel.sparseW.given();
        ResidualMoments moments;
        buildResidualMoments(panel, moments, threads, interrupt, identity ? nullptr : &u);
        gram.swap(moments.gram);
        for (double q : moments.square) totalSquare += q;
        tieTolerance = moments.tieTolerance;
        const std::size_t N = static_cast<std::size_t>(M) * T;
        const std::size_t MK = static_cast<std::size_t>(M) * K;
        x.assign(MK * T, 0.0);
        residual.assign(N, 0.0);
        for (int i = 0; i < M; ++i)
            for (int t = 0; t < T; ++t) {
                const std::size_t row = static_cast<std::size_t>(i) * T + t;
                double r = panel.y[row];
                for (int k = 0; k < K; ++k) {
                    const double value = panel.X[row + N * k] * panel.scaleOf(k);
                    x[at(t, k, i)] = value;
                    r -= value * moments.offset[k];
                }
                residual[static_cast<std::size_t>(t) * M + i] = r;
            }
        // W X_t is X_t itself for the identity: read in place, not copied.
        wx = identity ? x.data() : u.data();
        if (reprojectsDraws) prepareWeights(panel);
        EngineSettings settings;
        settings.minRegimeLength = h;
        settings.threads = 1;
        settings.factorCacheBytes = kFactorCacheBytes;
        engine.reset(new SegmentEngine(T, K, gram.data(), settings));
    }

    // The tables alone, from moments built before (the date intervals): the regimes' fits and
    // SSR profiles, no copy of the panel and no segment engine.
    PreparedPanel(const ResidualMoments& moments, int minRegimeLength)
        : M(moments.M), T(moments.T), K(moments.K), h(minRegimeLength), periodCount(T, M),
          gram(moments.gram) {
        for (double q : moments.square) totalSquare += q;
    }

    std::size_t at(int t, int k, int i) const {
        return (static_cast<std::size_t>(t) * K + k) * M + i;
    }

    // Partial structural change: constant (K entries, 1 for a coefficient the same in every
    // regime) fixes the columns and builds the engine over the breaking columns' tables.
    void setConstant(const std::vector<unsigned char>& constant) {
        constantCols.clear();
        breakingCols.clear();
        for (int k = 0; k < K; ++k) (constant[k] ? constantCols : breakingCols).push_back(k);
        if (constantCols.empty() || !engine) return;   // the alternation searches with both
        const int Kb = static_cast<int>(breakingCols.size());
        const std::size_t KK = static_cast<std::size_t>(K) * K;
        std::vector<double> sub(static_cast<std::size_t>(T) * Kb * Kb);
        for (int t = 0; t < T; ++t)
            for (int c = 0; c < Kb; ++c)
                for (int r = 0; r < Kb; ++r)
                    sub[static_cast<std::size_t>(t) * Kb * Kb + r + static_cast<std::size_t>(Kb) * c] =
                        gram[KK * t + breakingCols[r] + static_cast<std::size_t>(K) * breakingCols[c]];
        EngineSettings settings;
        settings.minRegimeLength = h;
        settings.threads = 1;
        settings.factorCacheBytes = kFactorCacheBytes;
        breakingEngine.reset(new SegmentEngine(T, Kb, sub.data(), settings));
    }

    bool partial() const { return !constantCols.empty(); }

    // The weights applyWeights reads, for draws projected again (two-way effects on an
    // unbalanced panel): the symmetrised stored entries of a sparse W, or a dense W with
    // whether it equals its transpose bit for bit (then W'v is W v and one product serves).
    void prepareWeights(const PanelData& panel) {
        denseW = panel.W;
        if (panel.sparseW.given()) {
            symmetriseSparse(panel.sparseW, M, sparseSymmetric);
        } else if (panel.W != nullptr) {
            denseSymmetric = isExactlySymmetric(panel.W, static_cast<Index>(M));
        }
    }

    // out = (W + W')/2 v for one period's M values (W = I: a copy); transposed: M scratch
    // doubles for a dense W that is not symmetric.
    void applyWeights(const double* v, double* out, double* transposed) const {
        const std::size_t MM = static_cast<std::size_t>(M);
        if (sparseSymmetric.columnStart.empty() && denseW == nullptr) {
            std::copy(v, v + MM, out);
            return;
        }
        std::fill(out, out + MM, 0.0);
        if (!sparseSymmetric.columnStart.empty()) {
            const SparseColumns S = sparseSymmetric.view();
            for (std::size_t j = 0; j < MM; ++j) {
                if (v[j] == 0.0) continue;
                for (std::ptrdiff_t q = S.columnStart[j]; q < S.columnStart[j + 1]; ++q)
                    out[S.rowIndex[q]] += S.values[q] * v[j];
            }
            return;
        }
        for (std::size_t j = 0; j < MM; ++j) {
            const double* w = denseW + MM * j;
            if (!denseSymmetric) {
                double dot = 0.0;
                for (std::size_t i = 0; i < MM; ++i) dot += w[i] * v[i];
                transposed[j] = dot;
            }
            if (v[j] == 0.0) continue;
            for (std::size_t i = 0; i < MM; ++i) out[i] += w[i] * v[j];
        }
        if (!denseSymmetric)
            for (std::size_t i = 0; i < MM; ++i) out[i] = (out[i] + transposed[i]) / 2.0;
    }

    // The restricted fit of first..last split at breaks: the constant coefficients gamma (Kc)
    // common to the regimes, the breaking ones (Kb) per regime, relative to b0, into w.coef
    // (gamma, then each regime's); w.factor keeps the Cholesky factor of the normal matrix and
    // w.rhs its right-hand side. explained: rhs'coef, the SSR reduction against r'Wr. False
    // when the restricted regressors are collinear.
    bool fitRestricted(Workspace& w, int first, int last, const std::vector<int>& breaks,
                       double& explained) const {
        const int Kc = static_cast<int>(constantCols.size());
        const int Kb = static_cast<int>(breakingCols.size());
        const int R = static_cast<int>(breaks.size()) + 1;
        const int P = Kc + Kb * R;
        const std::size_t KK = static_cast<std::size_t>(K) * K;
        w.factor.assign(static_cast<std::size_t>(P) * P, 0.0);
        w.rhs.assign(P, 0.0);
        double* H = w.factor.data();
        int regime = 0;
        for (int t = first; t <= last; ++t) {
            while (regime + 1 < R && t >= breaks[regime]) ++regime;
            const double* A = gram.data() + KK * t;
            const double* c = w.cross.data() + static_cast<std::size_t>(t) * K;
            const int o = Kc + regime * Kb;
            for (int q = 0; q < Kc; ++q) {
                const int cq = constantCols[q];
                w.rhs[q] += c[cq];
                for (int p = 0; p < Kc; ++p)
                    H[p + static_cast<std::size_t>(P) * q] += A[constantCols[p] + K * cq];
                for (int p = 0; p < Kb; ++p) {
                    const double a = A[breakingCols[p] + K * cq];
                    H[o + p + static_cast<std::size_t>(P) * q] += a;
                    H[q + static_cast<std::size_t>(P) * (o + p)] += a;
                }
            }
            for (int q = 0; q < Kb; ++q) {
                const int bq = breakingCols[q];
                w.rhs[o + q] += c[bq];
                for (int p = 0; p < Kb; ++p)
                    H[o + p + static_cast<std::size_t>(P) * (o + q)] += A[breakingCols[p] + K * bq];
            }
        }
        if (!choleskyScaled(H, P)) return false;
        w.coef.assign(w.rhs.begin(), w.rhs.end());
        choleskySolve(H, P, w.coef.data());
        explained = 0.0;
        for (int p = 0; p < P; ++p) explained += w.rhs[p] * w.coef[p];
        return std::isfinite(explained);
    }

    // The Wald statistic, in the restricted model of first..last split at breaks, of equal
    // breaking coefficients across the regimes (tested < 0) or across regimes tested and
    // tested + 1 only, divided by the breaks tested; from w.draw and w.cross. NaN when the
    // restricted fit or the restricted covariance is singular.
    double partialWald(Workspace& w, int first, int last, const std::vector<int>& breaks,
                       ScoreClusters clusters, int tested) const {
        double explained = 0.0;
        if (!fitRestricted(w, first, last, breaks, explained)) return kNaN;
        const int Kc = static_cast<int>(constantCols.size());
        const int Kb = static_cast<int>(breakingCols.size());
        const int R = static_cast<int>(breaks.size()) + 1;
        const int P = Kc + Kb * R;
        const std::size_t PP = static_cast<std::size_t>(P) * P;
        w.meat.assign(PP, 0.0);
        const bool byUnit = clusters == ScoreClusters::units || clusters == ScoreClusters::twoway;
        w.scores.assign(byUnit ? static_cast<std::size_t>(M) * P : 0, 0.0);
        std::vector<double>& g = w.difference;
        g.assign(P, 0.0);
        if (clusters == ScoreClusters::classical) w.periodResidual.resize(M);
        double ssr = 0.0;   // classical: sum_t e_t'W e_t
        TwoWayWeights weights;
        if (clusters == ScoreClusters::twoway) {
            weights = twoWayWeights(first, last);
            w.observationScore.assign(P, 0.0);
        }
        int regime = 0;
        for (int t = first; t <= last; ++t) {
            while (regime + 1 < R && t >= breaks[regime]) ++regime;
            const int o = Kc + regime * Kb;
            const double* r = w.draw.data() + static_cast<std::size_t>(t) * M;
            for (int i = 0; i < M; ++i) {
                double e = r[i];
                for (int q = 0; q < Kc; ++q) e -= x[at(t, constantCols[q], i)] * w.coef[q];
                for (int q = 0; q < Kb; ++q) e -= x[at(t, breakingCols[q], i)] * w.coef[o + q];
                if (clusters == ScoreClusters::classical) {
                    w.periodResidual[i] = e;
                    continue;
                }
                if (clusters == ScoreClusters::twoway) {
                    // The observation's score into its unit's and its period's sums.
                    double* v = w.observationScore.data();
                    for (int q = 0; q < Kc; ++q) v[q] = wx[at(t, constantCols[q], i)] * e;
                    for (int q = 0; q < Kb; ++q) v[o + q] = wx[at(t, breakingCols[q], i)] * e;
                    double* s = w.scores.data() + static_cast<std::size_t>(i) * P;
                    for (int a = 0; a < P; ++a) {
                        s[a] += v[a];
                        g[a] += v[a];
                    }
                    for (int b = 0; b < P; ++b)
                        for (int a = 0; a < P; ++a)
                            w.meat[a + static_cast<std::size_t>(P) * b] -= weights.observations * v[a] * v[b];
                    for (int q = 0; q < Kb; ++q) v[o + q] = 0.0;
                    continue;
                }
                double* s = clusters == ScoreClusters::units
                                ? w.scores.data() + static_cast<std::size_t>(i) * P
                                : g.data();
                for (int q = 0; q < Kc; ++q) s[q] += wx[at(t, constantCols[q], i)] * e;
                for (int q = 0; q < Kb; ++q) s[o + q] += wx[at(t, breakingCols[q], i)] * e;
                if (clusters == ScoreClusters::observations) {
                    for (int b = 0; b < P; ++b)
                        for (int a = 0; a < P; ++a) w.meat[a + static_cast<std::size_t>(P) * b] += g[a] * g[b];
                    std::fill(g.begin(), g.end(), 0.0);
                }
            }
            if (clusters == ScoreClusters::periods || clusters == ScoreClusters::twoway) {
                const double c = clusters == ScoreClusters::twoway ? weights.periods : 1.0;
                for (int b = 0; b < P; ++b)
                    for (int a = 0; a < P; ++a) w.meat[a + static_cast<std::size_t>(P) * b] += c * g[a] * g[b];
                std::fill(g.begin(), g.end(), 0.0);
            } else if (clusters == ScoreClusters::classical) {
                ssr += periodSquare(w);
            }
        }
        if (clusters == ScoreClusters::units)
            for (int i = 0; i < M; ++i) {
                const double* s = w.scores.data() + static_cast<std::size_t>(i) * P;
                for (int b = 0; b < P; ++b)
                    for (int a = 0; a < P; ++a) w.meat[a + static_cast<std::size_t>(P) * b] += s[a] * s[b];
            }
        if (clusters == ScoreClusters::twoway) addUnitMeat(w, P, weights.units);
        // H^-1 by columns from the factor.
        w.inverse.assign(PP, 0.0);
        for (int c = 0; c < P; ++c) {
            double* column = w.inverse.data() + static_cast<std::size_t>(P) * c;
            column[c] = 1.0;
            choleskySolve(w.factor.data(), P, column);
        }
        sandwich(w, first, last, P, clusters, ssr);
        // The restrictions: differences of adjacent regimes' breaking coefficients (all
        // adjacent pairs, or the pair tested).
        const int lo = tested < 0 ? 0 : tested;
        const int pairs = tested < 0 ? R - 1 : 1;
        const int Q = pairs * Kb;
        const int base = Kc + lo * Kb;
        w.crossSum.assign(Q, 0.0);
        w.restricted.assign(static_cast<std::size_t>(Q) * Q, 0.0);
        for (int q = 0; q < Q; ++q) w.crossSum[q] = w.coef[base + q + Kb] - w.coef[base + q];
        for (int b = 0; b < Q; ++b)
            for (int a = 0; a < Q; ++a) {
                auto v = [&](int i, int j) { return w.covariance[base + i + static_cast<std::size_t>(P) * (base + j)]; };
                w.restricted[a + static_cast<std::size_t>(Q) * b] =
                    v(a + Kb, b + Kb) - v(a + Kb, b) - v(a, b + Kb) + v(a, b);
            }
        if (!choleskyScaled(w.restricted.data(), Q)) return kNaN;
        w.work.assign(w.crossSum.begin(), w.crossSum.end());
        choleskySolve(w.restricted.data(), Q, w.work.data());
        double statistic = 0.0;
        for (int q = 0; q < Q; ++q) statistic += w.crossSum[q] * w.work[q];
        return statistic / pairs;
    }

    // The restricted model's least-SSR partitions of the whole panel for m = 1..maxBreaks
    // breaks, from w.cross, into w.partialBest[m] (empty when none was identified) with their
    // explained sums w.partialExplained[m] (-Inf then). For a value gamma of the constant
    // coefficients the engine over the breaking columns finds the exact best partition of
    // r - X_c gamma; for a partition the restricted fit gives gamma. The two alternate until a
    // partition repeats, from three values of gamma: the pooled fit's, the restricted fit's at
    // the least-SSR partition with every coefficient breaking, and at the best partition found
    // for m - 1 (as panelbrk_breaks dates a partial change). Every step lowers the restricted
    // SSR or keeps it: a partition no single step improves, not a certified optimum.
    void partialSearch(Workspace& w, int maxBreaks) const {
        const int Kc = static_cast<int>(constantCols.size());
        const int Kb = static_cast<int>(breakingCols.size());
        const std::size_t KK = static_cast<std::size_t>(K) * K;
        // Kept between calls (a bootstrap's draws), so that their storage is reused.
        w.partialBest.resize(maxBreaks + 1);
        for (std::vector<int>& dates : w.partialBest) dates.clear();
        w.partialExplained.assign(maxBreaks + 1, -HUGE_VAL);
        double explained = 0.0;
        if (!fitRestricted(w, 0, T - 1, std::vector<int>(), explained)) return;
        w.partialExplained[0] = explained;
        w.pooledGamma.assign(w.coef.begin(), w.coef.begin() + Kc);
        CrossMoments moments;
        moments.cross = w.cross.data();
        engine->search(moments, maxBreaks, w.search);
        w.crossB.resize(static_cast<std::size_t>(T) * Kb);
        for (int m = 1; m <= maxBreaks; ++m) {
            for (int start = 0; start < 3; ++start) {
                if (start == 0) {
                    w.gamma = w.pooledGamma;
                } else {
                    const bool unrestricted = start == 1;
                    if (unrestricted && !(w.search.ssr[m] < HUGE_VAL)) continue;
                    if (!unrestricted && !(w.partialExplained[m - 1] > -HUGE_VAL)) continue;
                    const std::vector<int>& from = unrestricted ? w.search.breaks[m] : w.partialBest[m - 1];
                    if (!fitRestricted(w, 0, T - 1, from, explained)) continue;
                    w.gamma.assign(w.coef.begin(), w.coef.begin() + Kc);
                }
                w.seen.clear();
                while (true) {
                    for (int t = 0; t < T; ++t) {
                        const double* A = gram.data() + KK * t;
                        const double* c = w.cross.data() + static_cast<std::size_t>(t) * K;
                        for (int q = 0; q < Kb; ++q) {
                            double v = c[breakingCols[q]];
                            for (int p = 0; p < Kc; ++p)
                                v -= A[breakingCols[q] + K * constantCols[p]] * w.gamma[p];
                            w.crossB[static_cast<std::size_t>(t) * Kb + q] = v;
                        }
                    }
                    CrossMoments breakingMoments;
                    breakingMoments.cross = w.crossB.data();
                    breakingEngine->search(breakingMoments, m, w.breakingSearch);
                    if (!(w.breakingSearch.ssr[m] < HUGE_VAL)) break;
                    const std::vector<int>& dates = w.breakingSearch.breaks[m];
                    bool repeated = false;
                    for (std::size_t at = 0; at < w.seen.size() && !repeated; at += m)
                        repeated = std::equal(dates.begin(), dates.end(), w.seen.begin() + at);
                    if (repeated) break;
                    w.seen.insert(w.seen.end(), dates.begin(), dates.end());
                    if (!fitRestricted(w, 0, T - 1, dates, explained)) break;
                    if (explained > w.partialExplained[m]) {
                        w.partialExplained[m] = explained;
                        w.partialBest[m] = dates;
                    }
                    w.gamma.assign(w.coef.begin(), w.coef.begin() + Kc);
                }
            }
        }
    }

    // e_t'(W + W')/2 e_t of one period's residuals w.periodResidual (zero where not observed).
    double periodSquare(Workspace& w) const {
        const double* e = w.periodResidual.data();
        const double* v = e;
        if (denseW != nullptr || !sparseSymmetric.columnStart.empty()) {
            w.weighted.resize(M);
            w.transposed.resize(M);
            applyWeights(e, w.weighted.data(), w.transposed.data());
            v = w.weighted.data();
        }
        double sum = 0.0;
        for (int i = 0; i < M; ++i) sum += e[i] * v[i];
        return sum;
    }

    // w.covariance = c H^-1 meat H^-1 from w.inverse and w.meat (P x P), or for the classical
    // covariance s^2 H^-1 with s^2 = ssr over the residual degrees of freedom; the counts are
    // those of the window first..last, the effects counted with the coefficients (ScoreClusters).
    void sandwich(Workspace& w, int first, int last, int P, ScoreClusters clusters, double ssr) const {
        const std::size_t PP = static_cast<std::size_t>(P) * P;
        const double N = observationsIn(first, last);
        const int parameters = P + effectsIn(first, last);
        w.covariance.assign(PP, 0.0);
        if (clusters == ScoreClusters::classical) {
            const double dof = N - parameters - (unitEffects ? unitsIn(first, last) : 0);
            const double variance = dof > 0 ? ssr / dof : kNaN;
            for (std::size_t n = 0; n < PP; ++n) w.covariance[n] = w.inverse[n] * variance;
            return;
        }
        double factor = N / (N - parameters);
        if (clusters == ScoreClusters::units) {
            const double G = unitsIn(first, last);
            factor = G / (G - 1) * (N - 1) / (N - parameters);
        } else if (clusters == ScoreClusters::periods || clusters == ScoreClusters::hac) {
            const double G = periodsIn(first, last);
            factor = G / (G - 1) * (N - 1) / (N - parameters);
        } else if (clusters == ScoreClusters::twoway) {
            factor = (N - 1) / (N - parameters);   // the clusterings' weights are in the meat
        }
        w.product.assign(PP, 0.0);
        for (int b = 0; b < P; ++b)
            for (int c = 0; c < P; ++c) {
                const double m = w.meat[c + static_cast<std::size_t>(P) * b];
                if (m == 0.0) continue;
                for (int a = 0; a < P; ++a) w.product[a + static_cast<std::size_t>(P) * b] += w.inverse[a + static_cast<std::size_t>(P) * c] * m;
            }
        for (int b = 0; b < P; ++b)
            for (int c = 0; c < P; ++c) {
                const double m = w.inverse[c + static_cast<std::size_t>(P) * b];
                if (m == 0.0) continue;
                for (int a = 0; a < P; ++a) w.covariance[a + static_cast<std::size_t>(P) * b] += w.product[a + static_cast<std::size_t>(P) * c] * m * factor;
            }
    }

    // The two-way meat's weights of the window: M/(M-1), T/(T-1) and N/(N-1) for its units,
    // periods and observations (Cameron, Gelbach and Miller 2011; the factor (N-1)/(N-P) after).
    struct TwoWayWeights {
        double units = 0.0, periods = 0.0, observations = 0.0;
    };
    TwoWayWeights twoWayWeights(int first, int last) const {
        const double G = unitsIn(first, last), H = periodsIn(first, last), N = observationsIn(first, last);
        TwoWayWeights c;
        c.units = G / (G - 1);
        c.periods = H / (H - 1);
        c.observations = N / (N - 1);
        return c;
    }

    // w.meat += c sum_i s_i s_i' over the units' score sums w.scores (M x P).
    void addUnitMeat(Workspace& w, int P, double c) const {
        for (int i = 0; i < M; ++i) {
            const double* s = w.scores.data() + static_cast<std::size_t>(i) * P;
            for (int b = 0; b < P; ++b)
                for (int a = 0; a < P; ++a) w.meat[a + static_cast<std::size_t>(P) * b] += c * s[a] * s[b];
        }
    }

    // The periods of first..last with an observation (the period clusters).
    int periodsIn(int first, int last) const {
        int periods = 0;
        for (int t = first; t <= last; ++t) periods += periodCount[t] > 0;
        return periods;
    }

    // The observations of periods first..last.
    double observationsIn(int first, int last) const {
        long long count = 0;
        for (int t = first; t <= last; ++t) count += periodCount[t];
        return double(count);
    }

    // The units observed at least once in periods first..last.
    int unitsIn(int first, int last) const {
        if (observedByPeriod.empty()) return M;
        int units = 0;
        for (int i = 0; i < M; ++i)
            for (int t = first; t <= last; ++t)
                if (observedByPeriod[static_cast<std::size_t>(t) * M + i]) {
                    ++units;
                    break;
                }
        return units;
    }

    // The effect parameters of periods first..last counted beside the coefficients: one time
    // effect per period, one fewer with unit effects (the level the two share).
    int effectsIn(int first, int last) const {
        return timeEffects ? (last - first + 1) - (unitEffects ? 1 : 0) : 0;
    }

    void crossOf(Workspace& w) const {
        w.cross.assign(static_cast<std::size_t>(T) * K, 0.0);
        for (int t = 0; t < T; ++t) {
            const double* r = w.draw.data() + static_cast<std::size_t>(t) * M;
            for (int k = 0; k < K; ++k) {
                const double* uk = wx + at(t, k, 0);
                double s = 0.0;
                for (int i = 0; i < M; ++i) s += uk[i] * r[i];
                w.cross[static_cast<std::size_t>(t) * K + k] = s;
            }
        }
    }

    // The coefficients (relative to b0) of the regimes of first..last split at breaks, into
    // w.coef (K per regime); false when a regime is collinear.
    bool fitRegimes(Workspace& w, int first, int last, const std::vector<int>& breaks) const {
        const std::size_t KK = static_cast<std::size_t>(K) * K;
        const int R = static_cast<int>(breaks.size()) + 1;
        w.coef.assign(static_cast<std::size_t>(R) * K, 0.0);
        w.gramSum.resize(KK);
        w.work.resize(KK + K);
        for (int j = 0; j < R; ++j) {
            const int a = j == 0 ? first : breaks[j - 1];
            const int b = j + 1 < R ? breaks[j] - 1 : last;
            std::fill(w.gramSum.begin(), w.gramSum.end(), 0.0);
            double* c = w.coef.data() + static_cast<std::size_t>(j) * K;
            for (int t = a; t <= b; ++t) {
                const double* A = gram.data() + KK * t;
                for (std::size_t n = 0; n < KK; ++n) w.gramSum[n] += A[n];
                for (int k = 0; k < K; ++k) c[k] += w.cross[static_cast<std::size_t>(t) * K + k];
            }
            if (!choleskyScaled(w.gramSum.data(), K)) return false;
            choleskySolve(w.gramSum.data(), K, c);
        }
        return true;
    }

    // The Wald statistic (divided by the number of breaks) of equal coefficients across the regimes of first..last split
    // at breaks, from w.draw and w.cross; NaN when a regime or the restricted covariance is
    // singular.
    double wald(Workspace& w, int first, int last, const std::vector<int>& breaks,
                ScoreClusters clusters) const {
        if (!fitRegimes(w, first, last, breaks)) return kNaN;
        const int R = static_cast<int>(breaks.size()) + 1;
        const int P = R * K;
        const std::size_t PP = static_cast<std::size_t>(P) * P;
        w.meat.assign(PP, 0.0);
        const bool byUnit = clusters == ScoreClusters::units || clusters == ScoreClusters::twoway;
        const bool hac = clusters == ScoreClusters::hac;
        const bool byPeriod = clusters == ScoreClusters::periods || clusters == ScoreClusters::twoway || hac;
        w.scores.assign(byUnit ? static_cast<std::size_t>(M) * P : 0, 0.0);
        w.periodScores.assign(hac ? static_cast<std::size_t>(last - first + 1) * P : 0, 0.0);
        std::vector<double>& g = w.difference;
        g.assign(K, 0.0);
        w.observationScore.resize(K);
        if (clusters == ScoreClusters::classical) w.periodResidual.resize(M);
        double ssr = 0.0;   // classical: sum_t e_t'W e_t
        // Two-way: each clustering's G/(G-1), the observations' subtracted.
        TwoWayWeights weights;
        if (clusters == ScoreClusters::twoway) weights = twoWayWeights(first, last);
        int regime = 0;
        for (int t = first; t <= last; ++t) {
            while (regime + 1 < R && t >= breaks[regime]) ++regime;
            const double* d = w.coef.data() + static_cast<std::size_t>(regime) * K;
            const double* r = w.draw.data() + static_cast<std::size_t>(t) * M;
            double* block = w.meat.data() + static_cast<std::size_t>(regime) * K * (P + 1);
            if (byPeriod) std::fill(g.begin(), g.end(), 0.0);
            for (int i = 0; i < M; ++i) {
                double e = r[i];
                for (int k = 0; k < K; ++k) e -= x[at(t, k, i)] * d[k];
                if (clusters == ScoreClusters::units) {
                    double* s = w.scores.data() + static_cast<std::size_t>(i) * P + regime * K;
                    for (int k = 0; k < K; ++k) s[k] += wx[at(t, k, i)] * e;
                } else if (clusters == ScoreClusters::observations) {
                    for (int k = 0; k < K; ++k) g[k] = wx[at(t, k, i)] * e;
                    for (int b = 0; b < K; ++b)
                        for (int a = 0; a < K; ++a) block[a + static_cast<std::size_t>(P) * b] += g[a] * g[b];
                } else if (clusters == ScoreClusters::periods || hac) {
                    for (int k = 0; k < K; ++k) g[k] += wx[at(t, k, i)] * e;
                } else if (clusters == ScoreClusters::twoway) {
                    double* s = w.scores.data() + static_cast<std::size_t>(i) * P + regime * K;
                    double* o = w.observationScore.data();
                    for (int k = 0; k < K; ++k) {
                        o[k] = wx[at(t, k, i)] * e;
                        s[k] += o[k];
                        g[k] += o[k];
                    }
                    for (int b = 0; b < K; ++b)
                        for (int a = 0; a < K; ++a)
                            block[a + static_cast<std::size_t>(P) * b] -= weights.observations * o[a] * o[b];
                } else {
                    w.periodResidual[i] = e;
                }
            }
            if (hac) {
                // A period's scores lie in its regime's block; the meat weighs them over lags.
                double* s = w.periodScores.data() + static_cast<std::size_t>(t - first) * P + regime * K;
                for (int k = 0; k < K; ++k) s[k] = g[k];
            } else if (byPeriod) {
                // A period's scores lie in its regime's block.
                const double c = clusters == ScoreClusters::twoway ? weights.periods : 1.0;
                for (int b = 0; b < K; ++b)
                    for (int a = 0; a < K; ++a) block[a + static_cast<std::size_t>(P) * b] += c * g[a] * g[b];
            } else if (clusters == ScoreClusters::classical) {
                ssr += periodSquare(w);
            }
        }
        if (clusters == ScoreClusters::units) {
            for (int i = 0; i < M; ++i) {
                const double* s = w.scores.data() + static_cast<std::size_t>(i) * P;
                for (int b = 0; b < P; ++b)
                    for (int a = 0; a < P; ++a) w.meat[a + static_cast<std::size_t>(P) * b] += s[a] * s[b];
            }
        } else if (clusters == ScoreClusters::twoway) {
            addUnitMeat(w, P, weights.units);
        } else if (hac) {
            quadraticSpectralMeat(w.periodScores, last - first + 1, P, w.meat);
        }
        return waldOfMeat(w, first, last, breaks, clusters, ssr);
    }

    // wald's end, from the regimes' coefficients w.coef and the meat w.meat: H^-1, the
    // sandwich and the statistic of the restrictions (ssr: the classical covariance's).
    double waldOfMeat(Workspace& w, int first, int last, const std::vector<int>& breaks, ScoreClusters clusters,
                      double ssr) const {
        const int R = static_cast<int>(breaks.size()) + 1;
        const int P = R * K;
        const std::size_t KK = static_cast<std::size_t>(K) * K;
        const std::size_t PP = static_cast<std::size_t>(P) * P;
        w.inverse.assign(PP, 0.0);
        // H^-1, block by block.
        for (int j = 0; j < R; ++j) {
            const int a0 = j == 0 ? first : breaks[j - 1];
            const int b0 = j + 1 < R ? breaks[j] - 1 : last;
            w.gramSum.assign(KK, 0.0);
            for (int t = a0; t <= b0; ++t) {
                const double* A = gram.data() + KK * t;
                for (std::size_t n = 0; n < KK; ++n) w.gramSum[n] += A[n];
            }
            choleskyScaled(w.gramSum.data(), K);
            for (int c = 0; c < K; ++c) {
                double* column = w.inverse.data() + static_cast<std::size_t>(P) * (j * K + c) + j * K;
                column[c] = 1.0;
                choleskySolve(w.gramSum.data(), K, column);
            }
        }
        // V = factor H^-1 meat H^-1, N the observations and G the units of the window, the
        // effects counted with the coefficients.
        sandwich(w, first, last, P, clusters, ssr);
        // The restrictions: differences of adjacent regimes' coefficients.
        const int Q = (R - 1) * K;
        w.difference.assign(Q, 0.0);
        w.restricted.assign(static_cast<std::size_t>(Q) * Q, 0.0);
        for (int q = 0; q < Q; ++q) w.difference[q] = w.coef[q + K] - w.coef[q];
        for (int b = 0; b < Q; ++b)
            for (int a = 0; a < Q; ++a) {
                auto v = [&](int i, int j) { return w.covariance[i + static_cast<std::size_t>(P) * j]; };
                w.restricted[a + static_cast<std::size_t>(Q) * b] =
                    v(a + K, b + K) - v(a + K, b) - v(a, b + K) + v(a, b);
            }
        if (!choleskyScaled(w.restricted.data(), Q)) return kNaN;
        w.work.assign(w.difference.begin(), w.difference.end());
        choleskySolve(w.restricted.data(), Q, w.work.data());
        double statistic = 0.0;
        for (int q = 0; q < Q; ++q) statistic += w.difference[q] * w.work[q];
        return statistic / (R - 1);
    }

    // The sums of the Gram tables and of cross (T x K) over s..last for every s in
    // first..last, summed from last down (block s - first): the right part of a split as its
    // own sum, not the whole less the left (which would cancel when the left part dominates).
    void suffixSums(const std::vector<double>& cross, int first, int last, std::vector<double>& gramSums,
                    std::vector<double>& crossSums) const {
        const std::size_t KK = static_cast<std::size_t>(K) * K;
        const std::size_t length = static_cast<std::size_t>(last - first + 1);
        gramSums.resize(KK * (length + 1));
        crossSums.resize(static_cast<std::size_t>(K) * (length + 1));
        std::fill(gramSums.begin() + KK * length, gramSums.end(), 0.0);
        std::fill(crossSums.begin() + static_cast<std::size_t>(K) * length, crossSums.end(), 0.0);
        for (int t = last; t >= first; --t) {
            const std::size_t j = static_cast<std::size_t>(t - first);
            const double* A = gram.data() + KK * t;
            for (std::size_t n = 0; n < KK; ++n) gramSums[KK * j + n] = gramSums[KK * (j + 1) + n] + A[n];
            for (int k = 0; k < K; ++k)
                crossSums[K * j + k] = crossSums[K * (j + 1) + k] + cross[static_cast<std::size_t>(t) * K + k];
        }
    }

    // The SSR-minimising single split of first..last into two regimes of at least h periods,
    // or -1 when none is identified.
    int bestSplit(Workspace& w, int first, int last) const {
        const std::size_t KK = static_cast<std::size_t>(K) * K;
        w.gramSum.assign(KK, 0.0);
        w.crossSum.assign(K, 0.0);
        suffixSums(w.cross, first, last, w.suffixGram, w.suffixCross);
        w.work.resize(KK + K);
        w.meat.resize(KK + K);
        double best = -HUGE_VAL;
        int at = -1;
        for (int s = first + 1; s <= last; ++s) {
            const double* A = gram.data() + KK * (s - 1);
            for (std::size_t n = 0; n < KK; ++n) w.gramSum[n] += A[n];
            for (int k = 0; k < K; ++k) w.crossSum[k] += w.cross[static_cast<std::size_t>(s - 1) * K + k];
            if (s - first < h || last - s + 1 < h) continue;
            const std::size_t right = static_cast<std::size_t>(s - first);
            const double value = explained(w.gramSum.data(), w.crossSum.data(), K, w.work.data()) +
                                 explained(w.suffixGram.data() + KK * right,
                                           w.suffixCross.data() + static_cast<std::size_t>(K) * right, K,
                                           w.meat.data());
            if (value > best) {
                best = value;
                at = s;
            }
        }
        return at;
    }

    // The SSR reduction of splitting first..last at breaks against one regime, from w.cross:
    // the explained sums c'A^-1c of the regimes less that of the whole; NaN when collinear.
    double reduction(Workspace& w, int first, int last, const std::vector<int>& breaks) const {
        const std::size_t KK = static_cast<std::size_t>(K) * K;
        const int R = static_cast<int>(breaks.size()) + 1;
        w.gramSum.resize(KK);
        w.crossSum.resize(K);
        w.work.resize(KK + K);
        double whole = 0.0, parts = 0.0;
        std::vector<double>& totalGram = w.product;
        std::vector<double>& totalCross = w.covariance;
        totalGram.assign(KK, 0.0);
        totalCross.assign(K, 0.0);
        for (int j = 0; j < R; ++j) {
            const int a = j == 0 ? first : breaks[j - 1];
            const int b = j + 1 < R ? breaks[j] - 1 : last;
            std::fill(w.gramSum.begin(), w.gramSum.end(), 0.0);
            std::fill(w.crossSum.begin(), w.crossSum.end(), 0.0);
            for (int t = a; t <= b; ++t) {
                const double* A = gram.data() + KK * t;
                for (std::size_t n = 0; n < KK; ++n) w.gramSum[n] += A[n];
                for (int k = 0; k < K; ++k) w.crossSum[k] += w.cross[static_cast<std::size_t>(t) * K + k];
            }
            for (std::size_t n = 0; n < KK; ++n) totalGram[n] += w.gramSum[n];
            for (int k = 0; k < K; ++k) totalCross[k] += w.crossSum[k];
            parts += explained(w.gramSum.data(), w.crossSum.data(), K, w.work.data());
        }
        whole = explained(totalGram.data(), totalCross.data(), K, w.work.data());
        const double value = parts - whole;
        return std::isfinite(value) ? std::fmax(value, 0.0) : kNaN;
    }

    // The restricted model's SSR reduction of the whole panel split at breaks against none
    // (the pooled fit, where the restriction binds nothing); NaN when collinear.
    double partialReduction(Workspace& w, const std::vector<int>& breaks) const {
        double whole = 0.0, parts = 0.0;
        if (!fitRestricted(w, 0, T - 1, std::vector<int>(), whole) ||
            !fitRestricted(w, 0, T - 1, breaks, parts))
            return kNaN;
        return std::fmax(parts - whole, 0.0);
    }

    // r'Wr of the draw (w.draw), period by period as the classical covariance sums it.
    double drawSquare(Workspace& w) const {
        w.periodResidual.resize(M);
        double sum = 0.0;
        for (int t = 0; t < T; ++t) {
            const double* e = w.draw.data() + static_cast<std::size_t>(t) * M;
            std::copy(e, e + M, w.periodResidual.begin());
            sum += periodSquare(w);
        }
        return sum;
    }

    // w.nullSsr: the draw's SSR in the test's null model, no break or the l breaks nullDates
    // (restricted for a partial change), from w.draw (its r'Wr: square, when given) and w.cross.
    void setNullSsr(Workspace& w, const std::vector<int>& nullDates, const double* square = nullptr) const {
        double explainedNull = kNaN;
        if (partial()) {
            if (!fitRestricted(w, 0, T - 1, nullDates, explainedNull)) explainedNull = kNaN;
        } else {
            const std::size_t KK = static_cast<std::size_t>(K) * K;
            w.gramSum.assign(KK, 0.0);
            w.crossSum.assign(K, 0.0);
            w.work.resize(KK + K);
            for (int t = 0; t < T; ++t) {
                for (std::size_t n = 0; n < KK; ++n) w.gramSum[n] += gram[KK * t + n];
                for (int k = 0; k < K; ++k) w.crossSum[k] += w.cross[static_cast<std::size_t>(t) * K + k];
            }
            explainedNull = explained(w.gramSum.data(), w.crossSum.data(), K, w.work.data());
            if (!nullDates.empty()) explainedNull += reduction(w, 0, T - 1, nullDates);
        }
        w.nullSsr = (square ? *square : drawSquare(w)) - explainedNull;
    }

    // The F statistic of m more breaks that lower the null's SSR by `gain`: (gain / (m Kb)) /
    // (SSR_m / (N - P)) times Kb, on the Wald statistic's scale (divided by m only), SSR_m =
    // nullSsr - gain the alternative's SSR (counted as at least the rounding level, as the
    // estimator counts it) and P its coefficients and effects. A gain at rounding level is no
    // evidence: 0.
    double fStatistic(double gain, double nullSsr, int m) const {
        if (std::isnan(gain)) return kNaN;
        if (!(gain > tieTolerance)) return 0.0;
        const int Kb = K - static_cast<int>(constantCols.size());
        const double dof = nullDof - double(Kb) * m;
        const double ssr = std::fmax(nullSsr - gain, tieTolerance);
        return dof > 0 && ssr > 0.0 ? gain / m / (ssr / dof) : kNaN;
    }

    // The statistic of the partition of first..last at breaks (the whole panel for a partial
    // change). Both statistics follow the estimator's tie rule: a partition whose SSR reduction
    // is at rounding level (tieTolerance) is no evidence of a break, statistic 0.
    double statistic(Workspace& w, int first, int last, const std::vector<int>& breaks,
                     const BreakTestSettings& s) const {
        const int m = static_cast<int>(breaks.size());
        const double gain = partial() ? partialReduction(w, breaks) : reduction(w, first, last, breaks);
        if (s.statistic == BreakStatistic::f) return fStatistic(gain, w.nullSsr, m);
        if (gain <= tieTolerance) return 0.0;
        return partial() ? partialWald(w, first, last, breaks, s.clusters, -1)
                         : wald(w, first, last, breaks, s.clusters);
    }

    int M, T, K, h;
    bool timeEffects = false, unitEffects = false;   // as counted by effectsIn
    std::vector<int> periodCount;                   // T: the units observed in each period
    std::vector<unsigned char> observedByPeriod;    // T x M, period-major; empty if balanced
    double totalSquare = 0.0;      // sum_t r_t'W r_t of the observed residuals r = y - X b0
    double nullDof = 0.0;          // the null model's residual degrees of freedom (BreakStatistic::f)
    double tieTolerance = 0.0;     // SSR differences below this are rounding (ResidualMoments)
    std::vector<double> gram;      // T blocks A_t (K x K)
    std::vector<double> x, u;      // T x K x M: X_t and W X_t, unit fastest (u empty for the identity)
    const double* wx = nullptr;    // W X_t: u, or x for the identity
    std::vector<double> residual;  // T x M: y - X b0, period-major
    std::unique_ptr<SegmentEngine> engine;
    const double* denseW = nullptr;                 // the weights, for applyWeights
    bool denseSymmetric = true;
    SparseStore sparseSymmetric;                    // (W + W')/2 of a sparse W
    std::vector<int> constantCols, breakingCols;    // partial structural change (setConstant)
    std::unique_ptr<SegmentEngine> breakingEngine;  // over the breaking columns' tables
};

void checkPartition(const std::vector<int>& breaks, int T, int h, const char* what) {
    int previous = 0;
    for (int b : breaks) {
        if (b - previous < h || b >= T)
            throw std::invalid_argument(std::string(what) + ": breaks out of range, not increasing or "
                                        "making a regime shorter than h");
        previous = b;
    }
    if (T - previous < h)
        throw std::invalid_argument(std::string(what) + ": the last regime is shorter than h");
}

// The time effects concentrated out of a draw (T x M, period-major) again: each period's
// draw less its weighted mean over the period's observed units (weights: M x T, zero where not
// observed, so the mean is over the observed units only). The fitted values X_t d are already
// concentrated (X is), so this takes out what the signs moved out of the effects' space.
void concentratePeriods(const PreparedPanel& p, const std::vector<double>& weights,
                        std::vector<double>& draw) {
    const int M = p.M;
    for (int t = 0; t < p.T; ++t) {
        double* d = draw.data() + static_cast<std::size_t>(t) * M;
        const double* w = weights.data() + static_cast<std::size_t>(t) * M;
        double mean = 0.0;
        for (int i = 0; i < M; ++i) mean += w[i] * d[i];
        if (p.observedByPeriod.empty()) {
            for (int i = 0; i < M; ++i) d[i] -= mean;
        } else {
            const unsigned char* o = p.observedByPeriod.data() + static_cast<std::size_t>(t) * M;
            for (int i = 0; i < M; ++i)
                if (o[i]) d[i] -= mean;
        }
    }
}

// True when W is the identity or diagonal (the unit effects' profile is then each unit's mean).
bool diagonalWeights(const PanelData& panel) {
    const std::size_t M = static_cast<std::size_t>(panel.M);
    if (panel.sparseW.given()) {
        for (std::size_t j = 0; j < M; ++j)
            for (std::ptrdiff_t q = panel.sparseW.columnStart[j]; q < panel.sparseW.columnStart[j + 1]; ++q)
                if (static_cast<std::size_t>(panel.sparseW.rowIndex[q]) != j && panel.sparseW.values[q] != 0.0)
                    return false;
        return true;
    }
    if (panel.W == nullptr) return true;
    for (std::size_t j = 0; j < M; ++j)
        for (std::size_t i = 0; i < M; ++i)
            if (i != j && panel.W[i + M * j] != 0.0) return false;
    return true;
}

// The unit effects taken out of a draw (T x M, period-major) again: each unit's draw less its
// mean over the unit's observed periods (the exact profile of the effects on a balanced panel or
// with a diagonal W; SignBlocks). In w's buffers.
void demeanUnits(const PreparedPanel& p, Workspace& w) {
    const int M = p.M;
    w.unitSums.assign(M, 0.0);
    w.weighted.assign(M, 0.0);   // the unit's observed periods
    for (int t = 0; t < p.T; ++t) {
        const std::size_t row = static_cast<std::size_t>(t) * M;
        for (int i = 0; i < M; ++i) {
            if (!p.observedByPeriod.empty() && !p.observedByPeriod[row + i]) continue;
            w.unitSums[i] += w.draw[row + i];
            w.weighted[i] += 1.0;
        }
    }
    for (int i = 0; i < M; ++i)
        if (w.weighted[i] > 0.0) w.unitSums[i] /= w.weighted[i];
    for (int t = 0; t < p.T; ++t) {
        const std::size_t row = static_cast<std::size_t>(t) * M;
        for (int i = 0; i < M; ++i)
            if (p.observedByPeriod.empty() || p.observedByPeriod[row + i]) w.draw[row + i] -= w.unitSums[i];
    }
}

// The sequential test's alternative: the null's breaks and the best split found (none when
// no regime could be split), in order.
void nullDatesWithSplit(const std::vector<int>& nullDates, int bestSplit, std::vector<int>& dates) {
    dates = nullDates;
    if (bestSplit >= 0) {
        dates.push_back(bestSplit);
        std::sort(dates.begin(), dates.end());
    }
}

// The sequential statistic of a partial change: for each regime of the null's l breaks, the
// split of that regime that most lowers the restricted SSR of the whole panel (the constant
// coefficients common to all l + 2 regimes), and the statistic of equal breaking
// coefficients across the split regime's two parts in that model (Wald), or its SSR
// reduction against the null (F); the largest over the regimes. dates: the null's breaks and
// the split, in order.
double partialSequential(const PreparedPanel& p, const BreakTestSettings& s,
                         const std::vector<int>& nullDates, Workspace& w, std::vector<int>& dates) {
    const int T = p.T, h = p.h;
    const int R = static_cast<int>(nullDates.size()) + 1;
    double nullExplained = 0.0;
    if (!p.fitRestricted(w, 0, T - 1, nullDates, nullExplained)) return kNaN;
    double best = kNaN;
    int bestSplit = -1;
    for (int j = 0; j < R; ++j) {
        const int a = j == 0 ? 0 : nullDates[j - 1];
        const int b = j + 1 < R ? nullDates[j] - 1 : T - 1;
        double most = -HUGE_VAL;
        int split = -1;
        for (int at = a + h; at <= b - h + 1; ++at) {
            w.candidate = nullDates;
            w.candidate.insert(w.candidate.begin() + j, at);
            double explained = 0.0;
            if (p.fitRestricted(w, 0, T - 1, w.candidate, explained) && explained > most) {
                most = explained;
                split = at;
            }
        }
        if (split < 0) continue;
        w.candidate = nullDates;
        w.candidate.insert(w.candidate.begin() + j, split);
        const double gain = std::fmax(most - nullExplained, 0.0);
        const double value = s.statistic == BreakStatistic::f ? p.fStatistic(gain, w.nullSsr, 1)
                             : gain <= p.tieTolerance   ? 0.0
                                                        : p.partialWald(w, 0, T - 1, w.candidate, s.clusters, j);
        if (!std::isnan(value) && (std::isnan(best) || value > best)) {
            best = value;
            bestSplit = split;
        }
    }
    nullDatesWithSplit(nullDates, bestSplit, dates);
    return best;
}

// Two-way effects on an unbalanced panel, projected out of a draw again as the observed data
// were: the time effects concentrated out; the unit effects a = S^+ sum_t D_t W y*_t (their
// normal equations, S^+ settings.unitEffectInverse) taken out of the observed pairs; the time
// effects concentrated out again. O(M^2 + T (M + W's products)) a draw, in w's buffers.
void projectTwoWay(const PreparedPanel& p, const BreakTestSettings& settings, Workspace& w) {
    const int M = p.M;
    const std::size_t MM = static_cast<std::size_t>(M);
    concentratePeriods(p, settings.periodWeights, w.draw);
    w.unitSums.assign(MM, 0.0);
    w.weighted.resize(MM);
    w.transposed.resize(MM);
    for (int t = 0; t < p.T; ++t) {
        const std::size_t row = static_cast<std::size_t>(t) * MM;
        p.applyWeights(w.draw.data() + row, w.weighted.data(), w.transposed.data());
        for (std::size_t i = 0; i < MM; ++i)
            if (p.observedByPeriod[row + i]) w.unitSums[i] += w.weighted[i];
    }
    w.unitEffects.assign(MM, 0.0);
    for (std::size_t j = 0; j < MM; ++j) {
        const double sum = w.unitSums[j];
        if (sum == 0.0) continue;
        const double* column = settings.unitEffectInverse.data() + MM * j;
        for (std::size_t i = 0; i < MM; ++i) w.unitEffects[i] += column[i] * sum;
    }
    for (int t = 0; t < p.T; ++t) {
        const std::size_t row = static_cast<std::size_t>(t) * MM;
        for (std::size_t i = 0; i < MM; ++i)
            if (p.observedByPeriod[row + i]) w.draw[row + i] -= w.unitEffects[i];
    }
    concentratePeriods(p, settings.periodWeights, w.draw);
}

// Whether the search of sup and udmax may take a bootstrap's draws kBatch at a time
// (searchBatch): with the full model, and where the search outweighs drawing (O(T^2 K^2)
// against O(N K) a draw), so that kBatch draws in memory cost little.
bool searchesInBatches(const PreparedPanel& p, const BreakTestSettings& s) {
    const double segments = 0.5 * double(p.T) * double(p.T);
    return !p.partial() && (s.test == BreakTest::sup || s.test == BreakTest::udmax) &&
           segments * p.K > double(p.M) * p.T;
}

// The statistic of the test on w.draw; dates and byBreaks as in BreakTestResult. searched: w.cross
// and, for sup and udmax, w.search hold the draw's already (searchesInBatches).
double statisticOf(const PreparedPanel& p, const BreakTestSettings& s, const std::vector<int>& nullDates,
                   Workspace& w, std::vector<int>& dates, std::vector<double>* byBreaks, bool searched = false) {
    if (!searched) p.crossOf(w);
    if (s.statistic == BreakStatistic::f) p.setNullSsr(w, nullDates);
    const int T = p.T;
    switch (s.test) {
    case BreakTest::known:
        dates = s.dates;
        return p.statistic(w, 0, T - 1, s.dates, s);
    case BreakTest::sup:
    case BreakTest::udmax: {
        const int smallest = s.test == BreakTest::sup ? s.breaks : 1;
        double best = kNaN;
        if (byBreaks) byBreaks->assign(s.breaks, kNaN);
        if (p.partial()) {
            p.partialSearch(w, s.breaks);
            for (int m = smallest; m <= s.breaks; ++m) {
                if (!(w.partialExplained[m] > -HUGE_VAL)) continue;
                w.candidate = w.partialBest[m];
                const double value = p.statistic(w, 0, T - 1, w.candidate, s);
                if (byBreaks) (*byBreaks)[m - 1] = value;
                if (std::isnan(best) || value > best) {
                    best = value;
                    dates = w.candidate;
                }
            }
            return best;
        }
        if (!searched) {
            CrossMoments moments;
            moments.cross = w.cross.data();
            p.engine->search(moments, s.breaks, w.search);
        }
        for (int m = smallest; m <= s.breaks; ++m) {
            if (!(w.search.ssr[m] < HUGE_VAL)) continue;
            const double value = p.statistic(w, 0, T - 1, w.search.breaks[m], s);
            if (byBreaks) (*byBreaks)[m - 1] = value;
            if (std::isnan(best) || value > best) {
                best = value;
                dates = w.search.breaks[m];
            }
        }
        return best;
    }
    case BreakTest::sequential: {
        if (p.partial()) return partialSequential(p, s, nullDates, w, dates);
        double best = kNaN;
        int bestSplit = -1;
        const int R = static_cast<int>(nullDates.size()) + 1;
        for (int j = 0; j < R; ++j) {
            const int a = j == 0 ? 0 : nullDates[j - 1];
            const int b = j + 1 < R ? nullDates[j] - 1 : T - 1;
            const int split = p.bestSplit(w, a, b);
            if (split < 0) continue;
            w.within.assign(1, split);
            const double value = p.statistic(w, a, b, w.within, s);
            if (!std::isnan(value) && (std::isnan(best) || value > best)) {
                best = value;
                bestSplit = split;
            }
        }
        nullDatesWithSplit(nullDates, bestSplit, dates);
        return best;
    }
    }
    return kNaN;
}

// Whether the bootstrap may take its draws SegmentEngine::kBatch at a time without storing
// them (unitDrawStatistics): signs by unit and the draw not projected again (then y* = fitted
// + sign_i noise), and a statistic of sup, udmax or known from scores by unit (Wald) or from
// the cross moments and the draw's sum of squares (F, W the identity) of the full model.
bool drawsInPasses(const PreparedPanel& p, const BreakTestSettings& s) {
    const bool identity = p.wx == p.x.data();
    return s.signs == SignBlocks::units && s.unitEffectInverse.empty() && !p.timeEffects && !p.partial() &&
           s.test != BreakTest::sequential &&
           (s.statistic == BreakStatistic::wald ? s.clusters == ScoreClusters::units : identity);
}

// What unitDrawStatistics keeps between calls: the lanes' signs and cross moments, one
// workspace per lane, and the scores and meat of the lanes (lane fastest).
struct LaneDraws {
    static constexpr int kLanes = 2 * SegmentEngine::kBatch;   // two searches' batches a pass
    static constexpr int kTileUnits = 256;
    std::vector<double> signs;                 // M x kLanes
    std::vector<double> cross;                 // T x K x kLanes
    std::vector<double> squares;               // kLanes: each draw's r'r (F)
    std::vector<double> searchCross;           // T x K x kBatch: one batch of searchBatch
    std::vector<Workspace> lanes = std::vector<Workspace>(kLanes);
    std::vector<double> running;               // kTileUnits x K x kLanes: the current regime's scores
    std::vector<double> scores;                // kTileUnits x P x kLanes: every regime's
    std::vector<double> meat;                  // P x P x kLanes
    std::vector<double> coef;                  // K x kLanes: each lane's coefficients in period t
    std::vector<std::vector<int>> regimes = std::vector<std::vector<int>>(kLanes);   // each period's
    std::vector<double> best;
    SegmentWork searchWork;
};

constexpr int kLanes = LaneDraws::kLanes;

// The lanes' cross moments c_t(k) = sum_i u(t, k, i) (fitted + sign_i noise)(t, i), summed over
// the units in order as crossOf: u, fitted and noise as PreparedPanel's (T x K x M, T x M).
PANELBRK_LANE_CLONES void laneCross(const double* __restrict u, const double* __restrict fitted,
                                    const double* __restrict noise, const double* __restrict signs, int M, int T,
                                    int K, double* __restrict cross) {
    for (int t = 0; t < T; ++t) {
        const double* f = fitted + static_cast<std::size_t>(t) * M;
        const double* e = noise + static_cast<std::size_t>(t) * M;
        for (int k = 0; k < K; ++k) {
            const double* uk = u + (static_cast<std::size_t>(t) * K + k) * M;
            double sum[kLanes] = {};
            for (int i = 0; i < M; ++i) {
                const double* sign = signs + static_cast<std::size_t>(i) * kLanes;
                for (int b = 0; b < kLanes; ++b) sum[b] += uk[i] * (f[i] + sign[b] * e[i]);
            }
            for (int b = 0; b < kLanes; ++b) cross[(static_cast<std::size_t>(t) * K + k) * kLanes + b] = sum[b];
        }
    }
}

// The lanes' sums of squares r*'r* of the draws fitted + sign_i noise (T x M, period-major),
// period by period in drawSquare's order with W the identity.
PANELBRK_LANE_CLONES void laneSquares(const double* __restrict fitted, const double* __restrict noise,
                                      const double* __restrict signs, int M, int T, double* __restrict squares) {
    for (int b = 0; b < kLanes; ++b) squares[b] = 0.0;
    for (int t = 0; t < T; ++t) {
        const double* f = fitted + static_cast<std::size_t>(t) * M;
        const double* e = noise + static_cast<std::size_t>(t) * M;
        double sum[kLanes] = {};
        for (int i = 0; i < M; ++i) {
            const double* sign = signs + static_cast<std::size_t>(i) * kLanes;
            for (int b = 0; b < kLanes; ++b) {
                const double v = f[i] + sign[b] * e[i];
                sum[b] += v * v;
            }
        }
        for (int b = 0; b < kLanes; ++b) squares[b] += sum[b];
    }
}

// One period of a tile of units: each lane's residual (fitted + sign noise - x'coef) and its
// running score u e, added in wald's order. x, u: the period's K columns of M (from the tile's
// first unit); f, e: its fitted values and noise; signs: the tile's. KC > 0 fixes K (KC = Kr).
template <int KC>
PANELBRK_LANE_CLONES void laneScores(const double* __restrict x, const double* __restrict u,
                                     const double* __restrict f, const double* __restrict e,
                                     const double* __restrict signs, const double* __restrict coef, int M, int Kr,
                                     int units, double* __restrict running) {
    const int K = KC > 0 ? KC : Kr;
    for (int i = 0; i < units; ++i) {
        const double* sign = signs + static_cast<std::size_t>(i) * kLanes;
        double residual[kLanes];
        for (int b = 0; b < kLanes; ++b) residual[b] = f[i] + sign[b] * e[i];
        for (int k = 0; k < K; ++k) {
            const double value = x[static_cast<std::size_t>(k) * M + i];
            for (int b = 0; b < kLanes; ++b) residual[b] -= value * coef[k * kLanes + b];
        }
        double* score = running + static_cast<std::size_t>(i) * K * kLanes;
        for (int k = 0; k < K; ++k) {
            const double weight = u[static_cast<std::size_t>(k) * M + i];
            for (int b = 0; b < kLanes; ++b) score[k * kLanes + b] += weight * residual[b];
        }
    }
}

using LaneScorer = void (*)(const double*, const double*, const double*, const double*, const double*, const double*,
                            int, int, int, double*);

LaneScorer laneScorer(int K) {
    switch (K) {
    case 1: return laneScores<1>;
    case 2: return laneScores<2>;
    case 3: return laneScores<3>;
    case 4: return laneScores<4>;
    case 5: return laneScores<5>;
    case 6: return laneScores<6>;
    case 7: return laneScores<7>;
    case 8: return laneScores<8>;
    default: return laneScores<0>;
    }
}

// meat += sum over the tile's units of s s' (P x P), in wald's order, every lane at once.
PANELBRK_LANE_CLONES void laneMeat(const double* __restrict scores, int P, int units, double* __restrict meat) {
    for (int i = 0; i < units; ++i) {
        const double* s = scores + static_cast<std::size_t>(i) * P * kLanes;
        for (int c = 0; c < P; ++c)
            for (int a = 0; a < P; ++a) {
                double* out = meat + (static_cast<std::size_t>(a) + static_cast<std::size_t>(P) * c) * kLanes;
                for (int b = 0; b < kLanes; ++b) out[b] += s[a * kLanes + b] * s[c * kLanes + b];
            }
    }
}

// The statistics of the draws y* = fitted + sign_i noise of `count` lanes (signs in d.signs),
// each pass over the panel serving every lane: the cross moments, the search (searchBatch) and
// the Wald statistic's scores by unit, each lane's sums in the order of crossOf and wald, so
// that each lane gets the bits of statisticOf on its stored draw. out: count values.
void unitDrawStatistics(const PreparedPanel& p, const BreakTestSettings& s, const std::vector<double>& fitted,
                        const std::vector<double>& noise, int count, LaneDraws& d, double* out) {
    constexpr int L = kLanes;
    constexpr int U = LaneDraws::kTileUnits;
    const int M = p.M, T = p.T, K = p.K;
    const std::size_t TK = static_cast<std::size_t>(T) * K;
    d.cross.resize(TK * L);
    laneCross(p.wx, fitted.data(), noise.data(), d.signs.data(), M, T, K, d.cross.data());
    const bool byF = s.statistic == BreakStatistic::f;
    if (byF) {
        d.squares.resize(L);
        laneSquares(fitted.data(), noise.data(), d.signs.data(), M, T, d.squares.data());
    }
    for (int b = 0; b < count; ++b) {
        Workspace& w = d.lanes[b];
        w.cross.resize(TK);
        for (std::size_t n = 0; n < TK; ++n) w.cross[n] = d.cross[n * L + b];
        if (byF) p.setNullSsr(w, std::vector<int>(), &d.squares[b]);
    }
    const bool known = s.test == BreakTest::known;
    if (!known) {
        constexpr int B = SegmentEngine::kBatch;
        d.searchCross.resize(TK * B);
        for (int group = 0; group * B < count; ++group) {
            SearchResult* results[B] = {};
            const int members = std::min(B, count - group * B);
            for (int j = 0; j < members; ++j) results[j] = &d.lanes[group * B + j].search;
            for (std::size_t n = 0; n < TK; ++n)
                for (int j = 0; j < B; ++j) d.searchCross[n * B + j] = d.cross[n * L + group * B + j];
            p.engine->searchBatch(d.searchCross.data(), members, s.breaks, results, d.searchWork);
        }
    }
    d.best.assign(count, kNaN);
    const int smallest = known ? 0 : s.test == BreakTest::sup ? s.breaks : 1;
    const int largest = known ? 0 : s.breaks;
    for (int m = smallest; m <= largest; ++m) {
        // The lanes with a partition of m breaks (known: the dates) and, for the Wald
        // statistic, their regimes' coefficients; the others keep zeros and are not read.
        bool active[L] = {};
        bool any = false;
        const int P = (known ? static_cast<int>(s.dates.size()) + 1 : m + 1) * K;
        for (int b = 0; b < count; ++b) {
            Workspace& w = d.lanes[b];
            if (!known && !(w.search.ssr[m] < HUGE_VAL)) continue;
            w.dates = known ? s.dates : w.search.breaks[m];
            if (byF) {
                const double value = p.statistic(w, 0, T - 1, w.dates, s);
                if (std::isnan(d.best[b]) || value > d.best[b]) d.best[b] = value;
                continue;
            }
            if (p.reduction(w, 0, T - 1, w.dates) <= p.tieTolerance) {   // the tie rule of statistic
                if (std::isnan(d.best[b]) || 0.0 > d.best[b]) d.best[b] = 0.0;
                continue;
            }
            if (!p.fitRegimes(w, 0, T - 1, w.dates)) continue;   // NaN, as wald
            std::vector<int>& regime = d.regimes[b];
            regime.assign(T, 0);
            for (int t = 0, r = 0; t < T; ++t) {
                while (r < static_cast<int>(w.dates.size()) && t >= w.dates[r]) ++r;
                regime[t] = r;
            }
            active[b] = any = true;
        }
        if (!any) continue;
        d.running.resize(static_cast<std::size_t>(U) * K * L);
        d.scores.assign(static_cast<std::size_t>(U) * P * L, 0.0);
        d.meat.assign(static_cast<std::size_t>(P) * P * L, 0.0);
        d.coef.assign(static_cast<std::size_t>(K) * L, 0.0);
        // The running scores of a lane's regime, into its block once the regime ends.
        const auto close = [&](int b, int r, int units) {
            for (int i = 0; i < units; ++i)
                for (int k = 0; k < K; ++k) {
                    double& running = d.running[(static_cast<std::size_t>(i) * K + k) * L + b];
                    d.scores[(static_cast<std::size_t>(i) * P + r * K + k) * L + b] = running;
                    running = 0.0;
                }
        };
        const LaneScorer scoresOf = laneScorer(K);
        for (int first = 0; first < M; first += U) {
            const int units = std::min(U, M - first);
            std::fill(d.running.begin(), d.running.end(), 0.0);
            for (int t = 0; t < T; ++t) {
                for (int b = 0; b < count; ++b) {
                    if (!active[b]) continue;
                    const int r = d.regimes[b][t];
                    if (t > 0 && r != d.regimes[b][t - 1]) close(b, d.regimes[b][t - 1], units);
                    if (t == 0 || r != d.regimes[b][t - 1])
                        for (int k = 0; k < K; ++k)
                            d.coef[static_cast<std::size_t>(k) * L + b] =
                                d.lanes[b].coef[static_cast<std::size_t>(r) * K + k];
                }
                const std::size_t row = static_cast<std::size_t>(t) * M + first;
                scoresOf(p.x.data() + p.at(t, 0, first), p.wx + p.at(t, 0, first), fitted.data() + row,
                         noise.data() + row, d.signs.data() + static_cast<std::size_t>(first) * L, d.coef.data(),
                         M, K, units, d.running.data());
            }
            for (int b = 0; b < count; ++b)
                if (active[b]) close(b, d.regimes[b][T - 1], units);
            laneMeat(d.scores.data(), P, units, d.meat.data());
        }
        for (int b = 0; b < count; ++b) {
            if (!active[b]) continue;
            Workspace& w = d.lanes[b];
            w.meat.resize(static_cast<std::size_t>(P) * P);
            for (std::size_t n = 0; n < w.meat.size(); ++n) w.meat[n] = d.meat[n * L + b];
            const double value = p.waldOfMeat(w, 0, T - 1, w.dates, ScoreClusters::units, 0.0);
            if (std::isnan(d.best[b]) || value > d.best[b]) d.best[b] = value;
        }
    }
    for (int b = 0; b < count; ++b) out[b] = d.best[b];
}

}  // namespace

namespace {

// Room for the bootstrap statistics, all NaN until drawn: the caller's, or result.replications
// when the process may still take it.
double* storeReplications(const BreakTestSettings& settings, BreakTestResult& result) {
    const std::size_t count = static_cast<std::size_t>(settings.replications);
    result.replications.clear();
    if (result.replicationTarget != nullptr) {
        std::fill(result.replicationTarget, result.replicationTarget + count, kNaN);
        return result.replicationTarget;
    }
    checkAllocation(static_cast<std::uint64_t>(count) * sizeof(double));
    result.replications.assign(count, kNaN);
    return result.replications.data();
}

}  // namespace

void runBreakTest(const PanelData& panel, const BreakTestSettings& settings,
                  BreakTestResult& result) {
    const int T = panel.T, M = panel.M, K = panel.K, h = settings.minRegimeLength;
    if (M < 1 || T < 1 || K < 1 || h < 1 || h > T)
        throw std::invalid_argument("runBreakTest: needs M, T, K >= 1 and 1 <= h <= T");
    if (settings.replications < 0) throw std::invalid_argument("runBreakTest: replications < 0");
    if (settings.clusters == ScoreClusters::hac &&
        (settings.replications > 0 || !settings.constant.empty() || settings.statistic != BreakStatistic::wald))
        throw std::invalid_argument("runBreakTest: hac is for the Wald statistic without a bootstrap or constant columns");
    switch (settings.test) {
    case BreakTest::known:
        if (settings.dates.empty()) throw std::invalid_argument("runBreakTest: known needs dates");
        checkPartition(settings.dates, T, h, "runBreakTest");
        break;
    case BreakTest::sup:
    case BreakTest::udmax:
        if (settings.breaks < 1 || (settings.breaks + 1) * h > T)
            throw std::invalid_argument("runBreakTest: breaks must be 1..floor(T/h)-1");
        break;
    case BreakTest::sequential:
        if (settings.breaks < 0 || (settings.breaks + 2) * h > T)
            throw std::invalid_argument("runBreakTest: l + 1 breaks must fit regimes of h periods");
        break;
    }

    const std::size_t N = static_cast<std::size_t>(M) * T;
    if ((!settings.observed.empty() && settings.observed.size() != N) ||
        (!settings.periodWeights.empty() && settings.periodWeights.size() != N))
        throw std::invalid_argument("runBreakTest: observed and periodWeights must be M x T");
    if (!settings.unitEffectInverse.empty() &&
        (settings.unitEffectInverse.size() != static_cast<std::size_t>(M) * M ||
         settings.periodWeights.empty() || settings.observed.empty() || !settings.unitEffects))
        throw std::invalid_argument("runBreakTest: unitEffectInverse is M x M, with the observed "
                                    "pairs, the period weights and unit effects");
    if (!settings.constant.empty() &&
        (settings.constant.size() != static_cast<std::size_t>(K) ||
         std::count(settings.constant.begin(), settings.constant.end(), 0) == 0))
        throw std::invalid_argument("runBreakTest: constant must have K entries, one of them 0");
    if (settings.unitEffects && settings.signs != SignBlocks::units && settings.replications > 0 &&
        settings.unitEffectInverse.empty() && !settings.observed.empty() &&
        std::count(settings.observed.begin(), settings.observed.end(), 0) > 0 && !diagonalWeights(panel))
        throw std::invalid_argument("runBreakTest: signs other than by unit with unit effects on an "
                                    "unbalanced panel need a diagonal W or unitEffectInverse");
    // W itself is read by the two-way projection of the draws and by the classical
    // covariance's and the F statistic's e_t'W e_t.
    PreparedPanel p(panel, h, settings.threads, settings.observed,
                    !settings.unitEffectInverse.empty() || settings.clusters == ScoreClusters::classical ||
                        settings.statistic == BreakStatistic::f,
                    settings.interrupt);
    p.timeEffects = !settings.periodWeights.empty();
    p.unitEffects = settings.unitEffects;
    if (!settings.constant.empty()) p.setConstant(settings.constant);
    const int Kc = static_cast<int>(p.constantCols.size());
    const int Kb = K - Kc;
    Workspace observed;
    observed.draw = p.residual;
    std::vector<int> nullDates;
    if (settings.test == BreakTest::sequential && settings.breaks > 0) {
        p.crossOf(observed);
        bool found = false;
        if (p.partial()) {
            p.partialSearch(observed, settings.breaks);
            found = observed.partialExplained[settings.breaks] > -HUGE_VAL;
            if (found) nullDates = observed.partialBest[settings.breaks];
        } else {
            CrossMoments moments;
            moments.cross = observed.cross.data();
            p.engine->search(moments, settings.breaks, observed.search);
            found = observed.search.ssr[settings.breaks] < HUGE_VAL;
            if (found) nullDates = observed.search.breaks[settings.breaks];
        }
        if (!found) {
            result.statistic = kNaN;
            result.dates.clear();
            result.nullDates.clear();
            storeReplications(settings, result);
            return;
        }
    }
    // The null model's residual degrees of freedom: its coefficients and every effect (with unit
    // effects also one per unit observed, as the classical variance counts them).
    p.nullDof = p.observationsIn(0, T - 1) - double(Kc) - double(Kb) * double(nullDates.size() + 1) -
                p.effectsIn(0, T - 1) - (p.unitEffects ? p.unitsIn(0, T - 1) : 0.0);
    result.nullDates = nullDates;
    result.byBreaks.clear();
    result.statistic = statisticOf(p, settings, nullDates, observed, result.dates,
                                   settings.test == BreakTest::udmax ? &result.byBreaks : nullptr);
    result.byDate.clear();
    if (settings.test == BreakTest::sup && settings.breaks == 1) {
        // The sequence a plot of the one-break test draws, from the observed residuals and the
        // cross moments statisticOf left in place; each date on its own, so the team's size
        // changes nothing.
        result.byDate.assign(T, kNaN);
        InterruptFlag interrupted(settings.interrupt);
        const double work = double(N) * K * 4.0 * double(T - 2 * h + 1);
        const int threads = static_cast<int>(
            std::min<double>(std::max(1.0, work / 2.0e6), threadBudget(settings.threads)));
        Team::run(threads, [&](Team& team) {
            Workspace w;
            w.draw = observed.draw;
            w.cross = observed.cross;
            w.nullSsr = observed.nullSsr;
            std::vector<int> date(1);
            team.share(h, T - h + 1, [&](long long t) {
                if (interrupted.stopped()) return;
                date[0] = static_cast<int>(t);
                result.byDate[t] = p.statistic(w, 0, T - 1, date, settings);
            });
        });
        interrupted.throwIfStopped();
    }

    double* const draws = storeReplications(settings, result);
    if (settings.replications == 0) return;

    // The null fit: fitted values and residuals of the regimes of nullDates (restricted for a
    // partial change; with no break the restriction binds nothing).
    observed.draw = p.residual;
    p.crossOf(observed);
    std::vector<double> fitted(N, 0.0), noise(N, 0.0);
    if (p.partial() && !nullDates.empty()) {
        double unused = 0.0;
        if (!p.fitRestricted(observed, 0, T - 1, nullDates, unused)) return;
        int regime = 0;
        const int R = static_cast<int>(nullDates.size()) + 1;
        for (int t = 0; t < T; ++t) {
            while (regime + 1 < R && t >= nullDates[regime]) ++regime;
            const double* d = observed.coef.data() + Kc + static_cast<std::size_t>(regime) * Kb;
            for (int i = 0; i < M; ++i) {
                double f = 0.0;
                for (int q = 0; q < Kc; ++q) f += p.x[p.at(t, p.constantCols[q], i)] * observed.coef[q];
                for (int q = 0; q < Kb; ++q) f += p.x[p.at(t, p.breakingCols[q], i)] * d[q];
                const std::size_t n = static_cast<std::size_t>(t) * M + i;
                fitted[n] = f;
                noise[n] = p.residual[n] - f;
            }
        }
    } else if (!p.fitRegimes(observed, 0, T - 1, nullDates)) {
        return;
    } else {
        int regime = 0;
        const int R = static_cast<int>(nullDates.size()) + 1;
        for (int t = 0; t < T; ++t) {
            while (regime + 1 < R && t >= nullDates[regime]) ++regime;
            const double* d = observed.coef.data() + static_cast<std::size_t>(regime) * K;
            for (int i = 0; i < M; ++i) {
                double f = 0.0;
                for (int k = 0; k < K; ++k) f += p.x[p.at(t, k, i)] * d[k];
                const std::size_t n = static_cast<std::size_t>(t) * M + i;
                fitted[n] = f;
                noise[n] = p.residual[n] - f;
            }
        }
    }

    // Replications shared by the team, one workspace per member; each replication's signs come
    // from its own generator, so which member draws it changes nothing. Only the caller asks
    // the hook; a request leaves the replications not yet begun undrawn.
    InterruptFlag interrupted(settings.interrupt);
    const double perReplication = double(N) * K * 4.0 + double(T) * T * K * K;
    const int threads = static_cast<int>(std::min<double>(
        std::max(1.0, perReplication * double(settings.replications) / 2.0e6), threadBudget(settings.threads)));
    // Searches in batches: the draws of replications j kBatch .. (j + 1) kBatch - 1 share one
    // pass over the segments; each gets the bits of its own search.
    constexpr int kBatch = SegmentEngine::kBatch;
    const bool inPasses = drawsInPasses(p, settings);
    const bool batched = !inPasses && searchesInBatches(p, settings);
    const int lanes = inPasses ? LaneDraws::kLanes : batched ? kBatch : 1;
    const long long tasks = (settings.replications + lanes - 1) / lanes;
    Team::run(threads, [&](Team& team) {
        std::vector<Workspace> work(inPasses ? 0 : lanes);
        std::vector<int> dates;
        // One sign per unit, per period or per observation (period-major), in that order.
        const std::size_t blocks = settings.signs == SignBlocks::units     ? static_cast<std::size_t>(M)
                                   : settings.signs == SignBlocks::periods ? static_cast<std::size_t>(T)
                                                                           : N;
        std::vector<double> signs(blocks);
        for (Workspace& w : work) w.draw.resize(N);
        const std::size_t TK = static_cast<std::size_t>(T) * K;
        std::vector<double> crossBatch(batched ? TK * kBatch : 0, 0.0);
        SearchResult* searches[kBatch] = {};
        if (batched)
            for (int lane = 0; lane < kBatch; ++lane) searches[lane] = &work[lane].search;
        SegmentWork searchWork;
        std::unique_ptr<LaneDraws> laneDraws(inPasses ? new LaneDraws : nullptr);
        if (inPasses) laneDraws->signs.assign(static_cast<std::size_t>(M) * LaneDraws::kLanes, 0.0);
        const auto drawSigns = [&](long long b) {
            std::uint64_t state = settings.seed * 0x632be59bd9b4e019ULL + static_cast<std::uint64_t>(b);
            state = splitmix64(state);
            std::uint64_t bits = 0;
            for (std::size_t g = 0; g < blocks; ++g) {
                if (g % 64 == 0) bits = splitmix64(state);
                signs[g] = (bits >> (g % 64)) & 1U ? 1.0 : -1.0;
            }
        };
        const auto drawInto = [&](long long b, Workspace& w) {
            drawSigns(b);
            // A pair not observed has zero fitted value and residual: its draw stays zero.
            for (int t = 0; t < T; ++t)
                for (int i = 0; i < M; ++i) {
                    const std::size_t n = static_cast<std::size_t>(t) * M + i;
                    const double sign = settings.signs == SignBlocks::units     ? signs[i]
                                        : settings.signs == SignBlocks::periods ? signs[t]
                                                                                : signs[n];
                    w.draw[n] = fitted[n] + sign * noise[n];
                }
            if (!settings.unitEffectInverse.empty()) {
                projectTwoWay(p, settings, w);
            } else {
                // Signs by unit keep each unit's residuals summing to zero; the others do not.
                if (p.unitEffects && settings.signs != SignBlocks::units) demeanUnits(p, w);
                if (p.timeEffects) concentratePeriods(p, settings.periodWeights, w.draw);
            }
        };
        team.share(0, tasks, [&](long long task) {
            if (interrupted.stopped()) return;
            const long long first = task * lanes;
            const int count = static_cast<int>(std::min<long long>(lanes, settings.replications - first));
            // The hook is asked once a replication, in batches too.
            if (inPasses) {
                for (int lane = 0; lane < count; ++lane) {
                    if (lane > 0 && interrupted.stopped()) return;
                    drawSigns(first + lane);
                    for (int i = 0; i < M; ++i)
                        laneDraws->signs[static_cast<std::size_t>(i) * LaneDraws::kLanes + lane] = signs[i];
                }
                unitDrawStatistics(p, settings, fitted, noise, count, *laneDraws,
                                   draws + first);
                return;
            }
            if (!batched) {
                drawInto(first, work[0]);
                draws[first] = statisticOf(p, settings, nullDates, work[0], dates, nullptr);
                return;
            }
            for (int lane = 0; lane < count; ++lane) {
                if (lane > 0 && interrupted.stopped()) return;
                Workspace& w = work[lane];
                drawInto(first + lane, w);
                p.crossOf(w);
                for (std::size_t n = 0; n < TK; ++n) crossBatch[n * kBatch + lane] = w.cross[n];
            }
            p.engine->searchBatch(crossBatch.data(), count, settings.breaks, searches, searchWork);
            for (int lane = 0; lane < count; ++lane)
                draws[first + lane] =
                    statisticOf(p, settings, nullDates, work[lane], dates, nullptr, true);
        });
    });
    interrupted.throwIfStopped();
}

namespace {

constexpr double kPi = 3.14159265358979323846;

// log P(Z > z) for a standard normal Z, without underflow far in the tail (Mills' ratio).
double logUpperTail(double z) {
    if (z < 20.0) return std::log(0.5 * std::erfc(z / std::sqrt(2.0)));
    const double z2 = z * z;
    return -0.5 * z2 - std::log(z) - 0.5 * std::log(2.0 * kPi) +
           std::log1p(-1.0 / z2 + 3.0 / (z2 * z2) - 15.0 / (z2 * z2 * z2));
}

// P(argmax V <= -y), y >= 0, of V(s) = W_1(-s) - |s|/2 (s < 0), sqrt(phi) W_2(s) - xi s/2
// (s > 0) (Bai 1997, Appendix B).
double leftTail(double y, double xi, double phi) {
    if (y <= 0.0) y = 0.0;
    const double ratio = xi / phi;
    const double gaussian = std::sqrt(y / (2.0 * kPi)) * std::exp(-y / 8.0);
    const double drift = (phi / xi) * (phi + 2.0 * xi) / (phi + xi) *
                         std::exp(ratio * (1.0 + ratio) * y / 2.0 + logUpperTail((0.5 + ratio) * std::sqrt(y)));
    const double level = (y / 2.0 - 2.0 + (phi + 2.0 * xi) * (phi + 2.0 * xi) / ((phi + xi) * xi)) *
                         std::exp(logUpperTail(std::sqrt(y) / 2.0));
    return -gaussian - drift + level;
}

// The x with argmaxDistribution(x) = probability, by bisection (the distribution is continuous
// and increasing; its tails fall exponentially, so the bracket doubles a few times at most).
double argmaxQuantile(double probability, double xi, double phi) {
    double lo = -1.0, hi = 1.0;
    while (argmaxDistribution(lo, xi, phi) > probability && lo > -1e12) lo *= 2.0;
    while (argmaxDistribution(hi, xi, phi) < probability && hi < 1e12) hi *= 2.0;
    for (int n = 0; n < 200 && hi - lo > 1e-12 * (1.0 + std::fabs(lo) + std::fabs(hi)); ++n) {
        const double mid = 0.5 * (lo + hi);
        (argmaxDistribution(mid, xi, phi) < probability ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

// Bai's interval of one break at tau (first period of regime 2) between the regimes a..tau-1
// and tau..b, from each regime's information delta'sum_t A_t delta and noise (IntervalSettings):
// first and last cut to a + h .. b - h + 1, all of it where the moments say nothing.
void baiInterval(const double information[2], const double noise[2], int a, int tau, int b, int h,
                 double level, int& first, int& last) {
    const double n1 = tau - a, n2 = b - tau + 1;
    const double q1 = information[0] / n1, q2 = information[1] / n2;
    const double o1 = noise[0] / n1, o2 = noise[1] / n2;
    const int lowest = a + h, highest = b - h + 1;
    first = lowest;
    last = highest;
    if (!(q1 > 0.0 && q2 > 0.0 && o1 > 0.0 && o2 > 0.0) || !std::isfinite(q1 * q2 * o1 * o2)) return;
    const double scale = q1 * q1 / o1, xi = q2 / q1, phi = o2 / o1;
    const double upper = argmaxQuantile(0.5 + 0.5 * level, xi, phi) / scale;
    const double lower = argmaxQuantile(0.5 - 0.5 * level, xi, phi) / scale;
    const double from = tau - std::ceil(upper), to = tau - std::floor(lower);
    first = static_cast<int>(std::max<double>(lowest, std::min<double>(from, tau)));
    last = static_cast<int>(std::min<double>(highest, std::max<double>(to, tau)));
}

}  // namespace

double argmaxDistribution(double x, double xi, double phi) {
    // The right side is the left side's of the mirrored process: with s = u phi / xi^2 and V
    // scaled by xi / phi, the right half becomes W(u) - u/2 and the left one has variance
    // 1/phi and drift 1/(2 xi).
    if (x < 0.0) return leftTail(-x, xi, phi);
    return 1.0 - leftTail(x * xi * xi / phi, 1.0 / xi, 1.0 / phi);
}

void dateIntervals(const PanelData& panel, const IntervalSettings& settings,
                   std::vector<int>& first, std::vector<int>& last) {
    const int T = panel.T, M = panel.M, K = panel.K, h = settings.minRegimeLength;
    if (!(settings.level > 0.0 && settings.level < 1.0))
        throw std::invalid_argument("dateIntervals: level must be in (0, 1)");
    if (h < 1 || h > T) throw std::invalid_argument("dateIntervals: needs 1 <= h <= T");
    checkPartition(settings.breaks, T, h, "dateIntervals");
    const std::vector<int>& breaks = settings.breaks;
    const int m = static_cast<int>(breaks.size());
    first.assign(m, 0);
    last.assign(m, 0);
    if (m == 0) return;

    if (!settings.constant.empty() &&
        (settings.constant.size() != static_cast<std::size_t>(K) ||
         std::count(settings.constant.begin(), settings.constant.end(), 0) == 0))
        throw std::invalid_argument("dateIntervals: constant must have K entries, one of them 0");
    if (settings.clusters == ScoreClusters::twoway || settings.clusters == ScoreClusters::hac)
        throw std::invalid_argument("dateIntervals: no two-way or HAC noise for the intervals");
    if (!settings.observed.empty() && settings.observed.size() != static_cast<std::size_t>(M) * T)
        throw std::invalid_argument("dateIntervals: observed must have M x T entries");
    // The moments given, or built here; with a W other than the identity also (W + W')/2 X_t,
    // which the scores need (period-major, column k of period t at (t K + k) M). Built here,
    // they are of X's columns in unit scale (exact, as the tests': nothing then depends on a
    // regressor's units); given, they are the panel's as given (the search's), and X is read as
    // they were formed from it.
    std::vector<double> scales;
    PanelData data = panel;
    if (settings.moments == nullptr) {
        scales = unitColumnScales(panel);
        data.columnScale = scales.empty() ? nullptr : scales.data();
    }
    const bool identity = panel.W == nullptr && !panel.sparseW.given();
    const ResidualMoments* moments = settings.moments;
    ResidualMoments built;
    std::vector<double> weightedX;
    if (moments == nullptr)
        buildResidualMoments(data, built, settings.threads, InterruptHook(), identity ? nullptr : &weightedX);
    else if (!identity)
        buildWeightedRegressors(data, weightedX, settings.threads);
    if (moments == nullptr) moments = &built;
    if (moments->M != M || moments->T != T || moments->K != K ||
        moments->gram.size() != static_cast<std::size_t>(T) * K * K ||
        moments->cross.size() != static_cast<std::size_t>(T) * K || moments->offset.size() != static_cast<std::size_t>(K))
        throw std::invalid_argument("dateIntervals: the moments are not of an M x T panel with K regressors");
    PreparedPanel p(*moments, h);
    if (!settings.constant.empty()) p.setConstant(settings.constant);
    Workspace w;
    w.cross = moments->cross;
    const std::vector<double>& offset = moments->offset;
    const std::size_t N = static_cast<std::size_t>(M) * T;
    // Observation (i, t): its residual of the regime fit d (from the offset fit's, as the
    // moments form it) and its score in the direction of the shift, (W X_t)(i,:) shift.
    const auto score = [&](int i, int t, const double* d, const double* shift, double& e, double& projected) {
        const std::size_t row = static_cast<std::size_t>(i) * T + t;
        double r = panel.y[row];
        for (int k = 0; k < K; ++k) r -= panel.X[row + N * k] * data.scaleOf(k) * offset[k];
        e = r;
        projected = 0.0;
        for (int k = 0; k < K; ++k) {
            const double x = panel.X[row + N * k] * data.scaleOf(k);
            e -= x * d[k];
            const double u = identity ? x : weightedX[(static_cast<std::size_t>(t) * K + k) * M + i];
            projected += u * shift[k];
        }
    };
    const double critical = -2.0 * std::log(1.0 - std::sqrt(settings.level));
    const std::size_t KK = static_cast<std::size_t>(K) * K;
    std::vector<double> coef, shift(K), profile(T), gramSum(KK), crossSum(K), suffixGram, suffixCross,
        work(KK + K), unitSums(settings.clusters == ScoreClusters::units ? M : 0);
    // The regimes' coefficients, K each (a partial change: the restricted fit's, the constant
    // columns the same in every regime, so that the shifts are zero there).
    double unused = 0.0;
    const bool fitted = p.partial() ? p.fitRestricted(w, 0, T - 1, breaks, unused)
                                    : p.fitRegimes(w, 0, T - 1, breaks);
    if (!fitted) {
        for (int j = 0; j < m; ++j) {
            first[j] = (j == 0 ? 0 : breaks[j - 1]) + h;
            last[j] = (j + 1 < m ? breaks[j + 1] : T) - h;
        }
        return;
    }
    coef = w.coef;
    if (p.partial()) {
        const int Kc = static_cast<int>(p.constantCols.size()), Kb = K - Kc;
        coef.assign(static_cast<std::size_t>(m + 1) * K, 0.0);
        for (int r = 0; r <= m; ++r) {
            for (int q = 0; q < Kc; ++q) coef[r * K + p.constantCols[q]] = w.coef[q];
            for (int q = 0; q < Kb; ++q) coef[r * K + p.breakingCols[q]] = w.coef[Kc + r * Kb + q];
        }
    }
    std::vector<int> moved;
    for (int j = 0; j < m; ++j) {
        const int a = j == 0 ? 0 : breaks[j - 1];
        const int b = j + 1 < m ? breaks[j + 1] - 1 : T - 1;
        for (int k = 0; k < K; ++k) shift[k] = coef[(j + 1) * K + k] - coef[j * K + k];
        // The scores' noise in the direction of the shift over periods from..to and the
        // information there. By unit: each unit's periods in order (contiguous rows), its sum
        // squared into the noise; by observation: period by period, as the sum has always run;
        // by period: each period's sum squared; classical: the information times the SSR
        // (e_t'W e_t = q_t - 2 d'c_t + d'A_t d from the moments) over the observations.
        const auto regimeOf = [&](int t) { return coef.data() + static_cast<std::size_t>(t < breaks[j] ? j : j + 1) * K; };
        const auto noiseOver = [&](int from, int to, double& information) {
            information = 0.0;
            for (int t = from; t <= to; ++t) {
                const double* A = p.gram.data() + KK * t;
                for (int c = 0; c < K; ++c)
                    for (int r = 0; r < K; ++r) information += shift[r] * A[r + K * c] * shift[c];
            }
            double noise = 0.0, e = 0.0, projected = 0.0;
            if (settings.clusters == ScoreClusters::units) {
                // The units' sums in blocks on the team, squared into the noise in unit order.
                const long long blocks = (M + kUnitBlock - 1) / kUnitBlock;
                const double flops = 4.0 * double(M) * (to - from + 1) * K;
                const int members = static_cast<int>(std::min<double>(
                    std::min<double>(std::max(1.0, flops / 2.0e6), double(blocks)), threadBudget(settings.threads)));
                Team::run(members, [&](Team& team) {
                    team.share(0, blocks, [&](long long block) {
                        const int end = static_cast<int>(std::min<long long>(M, (block + 1) * kUnitBlock));
                        double unitE = 0.0, unitProjected = 0.0;
                        for (int i = static_cast<int>(block * kUnitBlock); i < end; ++i) {
                            double unitSum = 0.0;
                            for (int t = from; t <= to; ++t) {
                                score(i, t, regimeOf(t), shift.data(), unitE, unitProjected);
                                unitSum += unitProjected * unitE;
                            }
                            unitSums[i] = unitSum;
                        }
                    });
                });
                for (const double unitSum : unitSums) noise += unitSum * unitSum;
            } else if (settings.clusters == ScoreClusters::classical) {
                double ssr = 0.0, observations = 0.0;
                for (int t = from; t <= to; ++t) {
                    const double* d = regimeOf(t);
                    const double* A = p.gram.data() + KK * t;
                    const double* c = moments->cross.data() + static_cast<std::size_t>(t) * K;
                    double fit = 0.0, crossed = 0.0;
                    for (int col = 0; col < K; ++col) {
                        crossed += d[col] * c[col];
                        for (int r = 0; r < K; ++r) fit += d[r] * A[r + K * col] * d[col];
                    }
                    ssr += moments->square[t] - 2.0 * crossed + fit;
                    if (settings.observed.empty()) {
                        observations += M;
                    } else {
                        for (int i = 0; i < M; ++i) observations += settings.observed[i + static_cast<std::size_t>(M) * t] != 0;
                    }
                }
                noise = std::max(ssr, 0.0) / observations * information;
            } else {
                for (int t = from; t <= to; ++t) {
                    double periodSum = 0.0;
                    for (int i = 0; i < M; ++i) {
                        score(i, t, regimeOf(t), shift.data(), e, projected);
                        if (settings.clusters == ScoreClusters::periods) {
                            periodSum += projected * e;
                        } else {
                            noise += projected * e * projected * e;
                        }
                    }
                    if (settings.clusters == ScoreClusters::periods) noise += periodSum * periodSum;
                }
            }
            return noise;
        };
        if (settings.method == IntervalMethod::bai) {
            double information[2], noise[2];
            noise[0] = noiseOver(a, breaks[j] - 1, information[0]);
            noise[1] = noiseOver(breaks[j], b, information[1]);
            baiInterval(information, noise, a, breaks[j], b, h, settings.level, first[j], last[j]);
            continue;
        }
        double information = 0.0;
        const double noise = noiseOver(a, b, information);
        const double phi = noise / information;

        // The SSR profile of this break's date, as explained sums (larger is better); for a
        // partial change the restricted fit of the whole panel with the break moved (the
        // constant coefficients are shared by every regime).
        double best = -HUGE_VAL;
        if (p.partial()) {
            moved = breaks;
            for (int s = a + h; s <= b - h + 1; ++s) {
                moved[j] = s;
                double value = 0.0;
                profile[s] = p.fitRestricted(w, 0, T - 1, moved, value) ? value : -HUGE_VAL;
                best = std::max(best, profile[s]);
            }
        }
        std::fill(gramSum.begin(), gramSum.end(), 0.0);
        std::fill(crossSum.begin(), crossSum.end(), 0.0);
        p.suffixSums(w.cross, a, b, suffixGram, suffixCross);
        for (int s = a + 1; s <= b && !p.partial(); ++s) {
            const double* A = p.gram.data() + KK * (s - 1);
            for (std::size_t n = 0; n < KK; ++n) gramSum[n] += A[n];
            for (int k = 0; k < K; ++k) crossSum[k] += w.cross[static_cast<std::size_t>(s - 1) * K + k];
            profile[s] = -HUGE_VAL;
            if (s - a < h || b - s + 1 < h) continue;
            const std::size_t right = static_cast<std::size_t>(s - a);
            profile[s] = explained(gramSum.data(), crossSum.data(), K, work.data()) +
                         explained(suffixGram.data() + KK * right, suffixCross.data() + K * right, K,
                                   work.data());
            best = std::max(best, profile[s]);
        }
        int lo = breaks[j], hi = breaks[j];
        if (!(phi > 0.0) || !std::isfinite(phi)) {
            if (std::isnan(phi)) {
                lo = a + h;
                hi = b - h + 1;
            }
        } else {
            for (int s = a + h; s <= b - h + 1; ++s) {
                if ((best - profile[s]) / phi <= critical) {
                    lo = std::min(lo, s);
                    hi = std::max(hi, s);
                }
            }
        }
        first[j] = lo;
        last[j] = hi;
    }
}

}  // namespace segments
}  // namespace panelbrk
