#include "segments/break_tests.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include "numerics/small_dense.h"
#include "numerics/sparse_columns.h"
#include "numerics/thread_budget.h"
#include "segments/residual_moments.h"
#include "segments/segment_engine.h"
#include "segments/team.h"

namespace panelbrk {
namespace segments {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Every segment's Cholesky factor is kept when they fit in this many bytes.
constexpr std::size_t kFactorCacheBytes = std::size_t(256) << 20;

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
    SearchResult search;
    std::vector<int> dates, within;
};

// The panel prepared once for every statistic: regressors and W X_t period by period, the
// residuals of the offset fit b0, the Gram tables and the segment engine built from them.
class PreparedPanel {
public:
    // threads for the residual moments (EngineSettings::threads); the rest runs on one.
    PreparedPanel(const PanelData& panel, int minRegimeLength, int threads,
                  const InterruptHook& interrupt = InterruptHook())
        : M(panel.M), T(panel.T), K(panel.K), h(minRegimeLength) {
        // u = (W + W')/2 x comes with the moments, which are formed from it; x itself for the
        // identity.
        const bool identity = panel.W == nullptr && !panel.sparseW.given();
        ResidualMoments moments;
        buildResidualMoments(panel, moments, threads, interrupt, identity ? nullptr : &u);
        gram.swap(moments.gram);
        for (double q : moments.square) totalSquare += q;
        const std::size_t N = static_cast<std::size_t>(M) * T;
        const std::size_t MK = static_cast<std::size_t>(M) * K;
        x.assign(MK * T, 0.0);
        residual.assign(N, 0.0);
        for (int i = 0; i < M; ++i)
            for (int t = 0; t < T; ++t) {
                const std::size_t row = static_cast<std::size_t>(i) * T + t;
                double r = panel.y[row];
                for (int k = 0; k < K; ++k) {
                    const double value = panel.X[row + N * k];
                    x[at(t, k, i)] = value;
                    r -= value * moments.offset[k];
                }
                residual[static_cast<std::size_t>(t) * M + i] = r;
            }
        if (identity) u = x;
        EngineSettings settings;
        settings.minRegimeLength = h;
        settings.threads = 1;
        settings.factorCacheBytes = kFactorCacheBytes;
        engine.reset(new SegmentEngine(T, K, gram.data(), settings));
    }

    std::size_t at(int t, int k, int i) const {
        return (static_cast<std::size_t>(t) * K + k) * M + i;
    }

    void crossOf(Workspace& w) const {
        w.cross.assign(static_cast<std::size_t>(T) * K, 0.0);
        for (int t = 0; t < T; ++t) {
            const double* r = w.draw.data() + static_cast<std::size_t>(t) * M;
            for (int k = 0; k < K; ++k) {
                const double* uk = u.data() + at(t, k, 0);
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
        const std::size_t KK = static_cast<std::size_t>(K) * K;
        const std::size_t PP = static_cast<std::size_t>(P) * P;
        w.meat.assign(PP, 0.0);
        w.scores.assign(clusters == ScoreClusters::units ? static_cast<std::size_t>(M) * P : 0, 0.0);
        w.inverse.assign(PP, 0.0);
        std::vector<double>& g = w.difference;
        g.assign(K, 0.0);
        int regime = 0;
        for (int t = first; t <= last; ++t) {
            while (regime + 1 < R && t >= breaks[regime]) ++regime;
            const double* d = w.coef.data() + static_cast<std::size_t>(regime) * K;
            const double* r = w.draw.data() + static_cast<std::size_t>(t) * M;
            for (int i = 0; i < M; ++i) {
                double e = r[i];
                for (int k = 0; k < K; ++k) e -= x[at(t, k, i)] * d[k];
                if (clusters == ScoreClusters::units) {
                    double* s = w.scores.data() + static_cast<std::size_t>(i) * P + regime * K;
                    for (int k = 0; k < K; ++k) s[k] += u[at(t, k, i)] * e;
                } else {
                    for (int k = 0; k < K; ++k) g[k] = u[at(t, k, i)] * e;
                    double* block = w.meat.data() + static_cast<std::size_t>(regime) * K * (P + 1);
                    for (int b = 0; b < K; ++b)
                        for (int a = 0; a < K; ++a) block[a + static_cast<std::size_t>(P) * b] += g[a] * g[b];
                }
            }
        }
        if (clusters == ScoreClusters::units) {
            for (int i = 0; i < M; ++i) {
                const double* s = w.scores.data() + static_cast<std::size_t>(i) * P;
                for (int b = 0; b < P; ++b)
                    for (int a = 0; a < P; ++a) w.meat[a + static_cast<std::size_t>(P) * b] += s[a] * s[b];
            }
        }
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
        // V = factor H^-1 meat H^-1.
        const double N = double(M) * (last - first + 1);
        const double factor = clusters == ScoreClusters::units
                                  ? double(M) / (M - 1) * (N - 1) / (N - P)
                                  : N / (N - P);
        w.product.assign(PP, 0.0);
        w.covariance.assign(PP, 0.0);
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

    // The SSR-minimising single split of first..last into two regimes of at least h periods,
    // or -1 when none is identified.
    int bestSplit(Workspace& w, int first, int last) const {
        const std::size_t KK = static_cast<std::size_t>(K) * K;
        w.gramSum.assign(KK, 0.0);
        w.crossSum.assign(K, 0.0);
        std::vector<double>& totalGram = w.product;
        std::vector<double>& totalCross = w.covariance;
        totalGram.assign(KK, 0.0);
        totalCross.assign(K, 0.0);
        for (int t = first; t <= last; ++t) {
            const double* A = gram.data() + KK * t;
            for (std::size_t n = 0; n < KK; ++n) totalGram[n] += A[n];
            for (int k = 0; k < K; ++k) totalCross[k] += w.cross[static_cast<std::size_t>(t) * K + k];
        }
        w.work.resize(KK + K);
        w.meat.resize(KK + K);
        std::vector<double>& rightGram = w.inverse;
        std::vector<double>& rightCross = w.restricted;
        rightGram.resize(KK);
        rightCross.resize(K);
        double best = -HUGE_VAL;
        int at = -1;
        for (int s = first + 1; s <= last; ++s) {
            const double* A = gram.data() + KK * (s - 1);
            for (std::size_t n = 0; n < KK; ++n) w.gramSum[n] += A[n];
            for (int k = 0; k < K; ++k) w.crossSum[k] += w.cross[static_cast<std::size_t>(s - 1) * K + k];
            if (s - first < h || last - s + 1 < h) continue;
            for (std::size_t n = 0; n < KK; ++n) rightGram[n] = totalGram[n] - w.gramSum[n];
            for (int k = 0; k < K; ++k) rightCross[k] = totalCross[k] - w.crossSum[k];
            const double value = explained(w.gramSum.data(), w.crossSum.data(), K, w.work.data()) +
                                 explained(rightGram.data(), rightCross.data(), K, w.meat.data());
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

    // The statistic of the partition of first..last at breaks.
    double statistic(Workspace& w, int first, int last, const std::vector<int>& breaks,
                     const BreakTestSettings& s) const {
        if (s.statistic == BreakStatistic::wald) return wald(w, first, last, breaks, s.clusters);
        return reduction(w, first, last, breaks) / static_cast<double>(breaks.size()) / noiseScale;
    }

    int M, T, K, h;
    double totalSquare = 0.0;      // sum_t r_t'W r_t of the observed residuals r = y - X b0
    double noiseScale = 1.0;       // the null model's SSR / (N - K(l+1)), for BreakStatistic::f
    std::vector<double> gram;      // T blocks A_t (K x K)
    std::vector<double> x, u;      // T x K x M: X_t and W X_t, unit fastest
    std::vector<double> residual;  // T x M: y - X b0, period-major
    std::unique_ptr<SegmentEngine> engine;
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

// The statistic of the test on w.draw; dates and byBreaks as in BreakTestResult.
double statisticOf(const PreparedPanel& p, const BreakTestSettings& s, const std::vector<int>& nullDates,
                   Workspace& w, std::vector<int>& dates, std::vector<double>* byBreaks) {
    p.crossOf(w);
    const int T = p.T;
    switch (s.test) {
    case BreakTest::known:
        dates = s.dates;
        return p.statistic(w, 0, T - 1, s.dates, s);
    case BreakTest::sup:
    case BreakTest::udmax: {
        CrossMoments moments;
        moments.cross = w.cross.data();
        p.engine->search(moments, s.breaks, w.search);
        const int smallest = s.test == BreakTest::sup ? s.breaks : 1;
        double best = kNaN;
        if (byBreaks) byBreaks->assign(s.breaks, kNaN);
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
        dates = nullDates;
        if (bestSplit >= 0) {
            dates.push_back(bestSplit);
            std::sort(dates.begin(), dates.end());
        }
        return best;
    }
    }
    return kNaN;
}

}  // namespace

void runBreakTest(const PanelData& panel, const BreakTestSettings& settings,
                  BreakTestResult& result) {
    const int T = panel.T, M = panel.M, K = panel.K, h = settings.minRegimeLength;
    if (M < 1 || T < 1 || K < 1 || h < 1 || h > T)
        throw std::invalid_argument("runBreakTest: needs M, T, K >= 1 and 1 <= h <= T");
    if (settings.replications < 0) throw std::invalid_argument("runBreakTest: replications < 0");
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

    PreparedPanel p(panel, h, settings.threads, settings.interrupt);
    Workspace observed;
    observed.draw = p.residual;
    std::vector<int> nullDates;
    if (settings.test == BreakTest::sequential && settings.breaks > 0) {
        p.crossOf(observed);
        CrossMoments moments;
        moments.cross = observed.cross.data();
        p.engine->search(moments, settings.breaks, observed.search);
        if (!(observed.search.ssr[settings.breaks] < HUGE_VAL)) {
            result.statistic = kNaN;
            result.dates.clear();
            result.nullDates.clear();
            result.replications.assign(settings.replications, kNaN);
            return;
        }
        nullDates = observed.search.breaks[settings.breaks];
    }
    {
        // The residual variance of the null model (no break, or the null's l breaks): r'Wr less
        // the explained sums of its regimes.
        p.crossOf(observed);
        std::vector<double> allGram(static_cast<std::size_t>(K) * K, 0.0), allCross(K, 0.0), work(K * K + K);
        for (int t = 0; t < T; ++t) {
            for (std::size_t n = 0; n < allGram.size(); ++n) allGram[n] += p.gram[allGram.size() * t + n];
            for (int k = 0; k < K; ++k) allCross[k] += observed.cross[static_cast<std::size_t>(t) * K + k];
        }
        double ssr = p.totalSquare - explained(allGram.data(), allCross.data(), K, work.data());
        if (!nullDates.empty()) ssr -= p.reduction(observed, 0, T - 1, nullDates);
        const double dof = double(M) * T - double(K) * double(nullDates.size() + 1);
        p.noiseScale = dof > 0 && ssr > 0.0 ? ssr / dof : kNaN;
    }
    result.nullDates = nullDates;
    result.byBreaks.clear();
    result.statistic = statisticOf(p, settings, nullDates, observed, result.dates,
                                   settings.test == BreakTest::udmax ? &result.byBreaks : nullptr);

    result.replications.assign(settings.replications, kNaN);
    if (settings.replications == 0) return;

    // The null fit: fitted values and residuals of the regimes of nullDates.
    observed.draw = p.residual;
    p.crossOf(observed);
    const std::size_t N = static_cast<std::size_t>(M) * T;
    std::vector<double> fitted(N, 0.0), noise(N, 0.0);
    if (!p.fitRegimes(observed, 0, T - 1, nullDates)) return;
    {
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
    Team::run(threads, [&](Team& team) {
        Workspace w;
        std::vector<int> dates;
        std::vector<double> signs(M);
        w.draw.resize(N);
        team.share(0, settings.replications, [&](long long b) {
            if (interrupted.stopped()) return;
            std::uint64_t state = settings.seed * 0x632be59bd9b4e019ULL + static_cast<std::uint64_t>(b);
            state = splitmix64(state);
            std::uint64_t bits = 0;
            for (int i = 0; i < M; ++i) {
                if (i % 64 == 0) bits = splitmix64(state);
                signs[i] = (bits >> (i % 64)) & 1U ? 1.0 : -1.0;
            }
            for (int t = 0; t < T; ++t)
                for (int i = 0; i < M; ++i) {
                    const std::size_t n = static_cast<std::size_t>(t) * M + i;
                    w.draw[n] = fitted[n] + signs[i] * noise[n];
                }
            result.replications[b] = statisticOf(p, settings, nullDates, w, dates, nullptr);
        });
    });
    interrupted.throwIfStopped();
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

    const PreparedPanel p(panel, h, settings.threads);
    Workspace w;
    w.draw = p.residual;
    p.crossOf(w);
    const double critical = -2.0 * std::log(1.0 - std::sqrt(settings.level));
    const std::size_t KK = static_cast<std::size_t>(K) * K;
    std::vector<double> coef, shift(K), profile(T), gramSum(KK), crossSum(K), totalGram(KK),
        totalCross(K), rightGram(KK), rightCross(K), work(KK + K), clusterSums(M);
    if (!p.fitRegimes(w, 0, T - 1, breaks)) {
        for (int j = 0; j < m; ++j) {
            first[j] = (j == 0 ? 0 : breaks[j - 1]) + h;
            last[j] = (j + 1 < m ? breaks[j + 1] : T) - h;
        }
        return;
    }
    coef = w.coef;
    for (int j = 0; j < m; ++j) {
        const int a = j == 0 ? 0 : breaks[j - 1];
        const int b = j + 1 < m ? breaks[j + 1] - 1 : T - 1;
        for (int k = 0; k < K; ++k) shift[k] = coef[(j + 1) * K + k] - coef[j * K + k];
        // phi: the scores' noise in the direction of the shift over the information.
        double information = 0.0, noise = 0.0;
        std::fill(clusterSums.begin(), clusterSums.end(), 0.0);
        for (int t = a; t <= b; ++t) {
            const int regime = t < breaks[j] ? j : j + 1;
            const double* d = coef.data() + static_cast<std::size_t>(regime) * K;
            const double* A = p.gram.data() + KK * t;
            for (int c = 0; c < K; ++c)
                for (int r = 0; r < K; ++r) information += shift[r] * A[r + K * c] * shift[c];
            for (int i = 0; i < M; ++i) {
                double e = w.draw[static_cast<std::size_t>(t) * M + i];
                double projected = 0.0;
                for (int k = 0; k < K; ++k) {
                    e -= p.x[p.at(t, k, i)] * d[k];
                    projected += p.u[p.at(t, k, i)] * shift[k];
                }
                if (settings.clusters == ScoreClusters::units) {
                    clusterSums[i] += projected * e;
                } else {
                    noise += projected * e * projected * e;
                }
            }
        }
        if (settings.clusters == ScoreClusters::units)
            for (double s : clusterSums) noise += s * s;
        const double phi = noise / information;

        // The SSR profile of this break's date, as explained sums (larger is better).
        std::fill(gramSum.begin(), gramSum.end(), 0.0);
        std::fill(crossSum.begin(), crossSum.end(), 0.0);
        std::fill(totalGram.begin(), totalGram.end(), 0.0);
        std::fill(totalCross.begin(), totalCross.end(), 0.0);
        for (int t = a; t <= b; ++t) {
            const double* A = p.gram.data() + KK * t;
            for (std::size_t n = 0; n < KK; ++n) totalGram[n] += A[n];
            for (int k = 0; k < K; ++k) totalCross[k] += w.cross[static_cast<std::size_t>(t) * K + k];
        }
        double best = -HUGE_VAL;
        for (int s = a + 1; s <= b; ++s) {
            const double* A = p.gram.data() + KK * (s - 1);
            for (std::size_t n = 0; n < KK; ++n) gramSum[n] += A[n];
            for (int k = 0; k < K; ++k) crossSum[k] += w.cross[static_cast<std::size_t>(s - 1) * K + k];
            profile[s] = -HUGE_VAL;
            if (s - a < h || b - s + 1 < h) continue;
            for (std::size_t n = 0; n < KK; ++n) rightGram[n] = totalGram[n] - gramSum[n];
            for (int k = 0; k < K; ++k) rightCross[k] = totalCross[k] - crossSum[k];
            profile[s] = explained(gramSum.data(), crossSum.data(), K, work.data()) +
                         explained(rightGram.data(), rightCross.data(), K, work.data());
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
