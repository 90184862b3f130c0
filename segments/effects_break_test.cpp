/*
 * Computes a test for breaks in a panel's regression coefficients, with a sign-flipping bootstrap
 * of the same statistic. runEffectsBreakTest checks its arguments, has prepare reorder the data by
 * period into a Panel, and fits the model without breaks, whose residuals feed the draws.
 * testStatistic then serves the observed data and each draw alike: it searches for the break dates
 * unless they are given, refits at them with statisticAt and turns the SSRs into the statistic
 * with fromSsrs. The Panel is only read once prepare and the tie floor are done, so the bootstrap
 * threads share it, while each thread owns a Scratch. NaN marks a statistic that cannot be
 * computed.
 */
#include "segments/effects_break_test.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "numerics/memory_budget.h"
#include "numerics/small_dense.h"
#include "numerics/thread_budget.h"
#include "segments/team.h"

namespace panelbrk {
namespace segments {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A SplitMix64 step: the state moves by a fixed odd increment and the shifts and multiplications
// mix a copy of it into the output. Overflow is intended, since unsigned arithmetic wraps modulo
// 2^64. The output depends on the state alone, so the number of calls made before a sign is drawn
// decides which sign comes out.
std::uint64_t splitmix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// The panel period by period, with what every fit and every draw's search share.
struct Panel {
    // The arrays are period-major with the unit fastest: coefficient k of unit i in period t sits
    // at X[(t * K + k) * M + i], so one period's regressors form a contiguous M x K block.
    int M = 0, T = 0, K = 0;
    std::vector<double> X;                 // M x K x T: X_t
    std::vector<unsigned char> observed;   // M x T
    std::vector<double> weights;           // M x T, or empty: the time effects' weights
    // Borrowed from the caller, not copied, so it must stay alive for the whole test.
    const double* W = nullptr;             // M x M or nullptr (identity)
    bool diagonalW = true;
    std::vector<unsigned char> constant;   // K
    // Kb counts the coefficients that change at a break, Kc those held constant; a partition with
    // m breaks therefore has Kc + Kb (m + 1) columns.
    int Kb = 0, Kc = 0;
    // N counts the observed pairs and units the units observed at least once; both are doubles
    // because they enter ratios of degrees of freedom.
    double N = 0.0, units = 0.0;
    // SSR reductions up to this are rounding, no evidence (the estimator's tie rule): 64 eps
    // times the data's weighted sum of squares.
    double tieFloor = 0.0;
    // B^-: the diagonal's inverse, a semidefinite factor, or the given pseudo-inverse.
    std::vector<double> inverseDiagonal, factor, givenInverse;
    // Written by factorSemidefinite and handed back to solveSemidefinite, so it belongs with
    // factor and must be kept unchanged beside it.
    std::vector<unsigned char> skipped;
    // The search's fixed moments: A (K x K x T), C (M x K x T) and the effects' normal matrix.
    std::vector<double> A, C, effectDiagonal, effectCommon, effectPeriods;

    bool seen(int i, int t) const { return observed[static_cast<std::size_t>(t) * M + i] != 0; }

    // out = D_t W D_t v (v zero where not observed).
    void weigh(int t, const double* v, double* out) const {
        // Only the rows are masked here. With a full W the sum runs over all j, so v must already
        // be zero at unobserved units or they would leak into the result. out must not overlap v,
        // because v is still read after out[i] is written.
        for (int i = 0; i < M; ++i) {
            if (!seen(i, t)) {
                out[i] = 0.0;
                continue;
            }
            if (W == nullptr) {
                out[i] = v[i];
                continue;
            }
            double s = 0.0;
            if (diagonalW) {
                s = W[i + static_cast<std::size_t>(M) * i] * v[i];
            } else {
                for (int j = 0; j < M; ++j) s += W[i + static_cast<std::size_t>(M) * j] * v[j];
            }
            out[i] = s;
        }
    }

    // v less its weighted mean over period t's observed units (the time effects out again).
    void concentrate(int t, double* v) const {
        // The sum is not divided by the weights' total, so a period's weights must add up to one
        // for it to be a mean, and v must be zero where a unit is unobserved unless its weight is.
        // Weights (0.5, 0.5) and v = (1, 3) give mean 2 and leave (-1, 1). Empty weights mean no
        // time effects, and v stays as it is.
        if (weights.empty()) return;
        const double* w = weights.data() + static_cast<std::size_t>(t) * M;
        double mean = 0.0;
        for (int i = 0; i < M; ++i) mean += w[i] * v[i];
        for (int i = 0; i < M; ++i)
            if (seen(i, t)) v[i] -= mean;
    }

    // v <- B^- v.
    void solveEffects(double* v, std::vector<double>& scratch) const {
        // Whichever vector prepare filled picks the form of B^-, with the factor as the last
        // resort. A new form needs its own branch ahead of that one.
        if (!inverseDiagonal.empty()) {
            for (int i = 0; i < M; ++i) v[i] *= inverseDiagonal[i];
        } else if (!givenInverse.empty()) {
            // v is both input and output, so the product reads from a copy; writing v[i] directly
            // would spoil the later rows.
            scratch.assign(v, v + M);
            for (int i = 0; i < M; ++i) {
                double s = 0.0;
                for (int j = 0; j < M; ++j) s += givenInverse[i + static_cast<std::size_t>(M) * j] * scratch[j];
                v[i] = s;
            }
        } else {
            solveSemidefinite(factor.data(), skipped.data(), M, v);
        }
    }
};

// Work buffers kept between fits to save allocations. statisticAt overwrites its buffers on each
// call, so anything needed afterwards, such as the residuals in e, must be copied first. Two
// threads must not share one object.
struct Scratch {
    std::vector<double> Cz, F, f, Z, WZ, yt, e, H, L, g, beta, scores, unitScores, periodScore,
        meat, inverse, product, restricted, rb, tmp, solve;
    std::vector<double> b, q, d, Wy;   // a draw's search moments
};

// The fit and statistic at the partition `breaks` of the draw y (M x T, period-major).
// Returns the Wald statistic (0 for F, which fromSsrs takes from the SSRs); ssr: the
// fit's weighted SSR.
double statisticAt(const Panel& p, const EffectsTestSettings& s, const double* y, const std::vector<int>& breaks,
                   Scratch& w, double& ssr) {
    const int M = p.M, T = p.T, K = p.K;
    const int m = static_cast<int>(breaks.size());
    const int R = m + 1;
    const int P = p.Kc + p.Kb * R;
    // breaks must ascend, each entry being the first period of the next regime. With T = 6 and
    // breaks {2, 4} the periods get regimes 0, 0, 1, 1, 2, 2.
    std::vector<int> regimeOf(T, 0);
    for (int t = 0, r = 0; t < T; ++t) {
        while (r < m && t >= breaks[r]) ++r;
        regimeOf[t] = r;
    }
    // Column j: coefficient columnK[j], in regime columnRegime[j] (-1: every regime).
    std::vector<int> columnK(P), columnRegime(P);
    {
        // Constant coefficients come first, then the breaking ones regime by regime. The column
        // lambda further down computes positions from this order, so the two must change together.
        int j = 0;
        for (int k = 0; k < K; ++k)
            if (!p.constant.empty() && p.constant[k]) {
                columnK[j] = k;
                columnRegime[j++] = -1;
            }
        for (int r = 0; r < R; ++r)
            for (int k = 0; k < K; ++k)
                if (p.constant.empty() || !p.constant[k]) {
                    columnK[j] = k;
                    columnRegime[j++] = r;
                }
    }
    const std::size_t MP = static_cast<std::size_t>(M) * P, PP = static_cast<std::size_t>(P) * P;
    // F = B^- sum_{t in S_j} D_t W X_t(:, k_j), f = B^- sum_t D_t W y_t.
    w.F.assign(MP, 0.0);
    // f is the response's counterpart of a column of F: the unit effects that y alone would get.
    // Both are sums over periods first and are multiplied by B^- once, after the loop.
    w.f.assign(M, 0.0);
    w.Wy.resize(M);
    for (int t = 0; t < T; ++t) {
        p.weigh(t, y + static_cast<std::size_t>(t) * M, w.Wy.data());
        for (int i = 0; i < M; ++i) w.f[i] += w.Wy[i];
        for (int j = 0; j < P; ++j) {
            // A breaking column is zero outside its regime and adds nothing there. The weighted
            // regressors come ready-made from C, as they do not depend on the partition or on y.
            if (columnRegime[j] >= 0 && columnRegime[j] != regimeOf[t]) continue;
            const double* c = p.C.data() + (static_cast<std::size_t>(t) * K + columnK[j]) * M;
            double* Fj = w.F.data() + static_cast<std::size_t>(j) * M;
            for (int i = 0; i < M; ++i) Fj[i] += c[i];
        }
    }
    for (int j = 0; j < P; ++j) p.solveEffects(w.F.data() + static_cast<std::size_t>(j) * M, w.solve);
    p.solveEffects(w.f.data(), w.solve);
    // The profiled design and response, period by period, and the normal equations.
    checkAllocation(static_cast<std::uint64_t>(3) * MP * T * sizeof(double));   // Z, WZ, scores
    w.Z.assign(MP * T, 0.0);
    w.WZ.assign(MP * T, 0.0);
    w.yt.assign(static_cast<std::size_t>(M) * T, 0.0);
    w.H.assign(PP, 0.0);
    w.g.assign(P, 0.0);
    for (int t = 0; t < T; ++t) {
        double* Zt = w.Z.data() + MP * t;
        double* WZt = w.WZ.data() + MP * t;
        double* yt = w.yt.data() + static_cast<std::size_t>(M) * t;
        const double* Xt = p.X.data() + static_cast<std::size_t>(t) * K * M;
        for (int j = 0; j < P; ++j) {
            double* z = Zt + static_cast<std::size_t>(j) * M;
            const bool in = columnRegime[j] < 0 || columnRegime[j] == regimeOf[t];
            const double* x = Xt + static_cast<std::size_t>(columnK[j]) * M;
            const double* Fj = w.F.data() + static_cast<std::size_t>(j) * M;
            // Outside its regime a column is -F, not zero: the unit effects are shared by all
            // regimes, so taking them out of one regime's regressor spreads over every period.
            // Skipping those periods would give a different fit. Unobserved entries are set to
            // zero, as weigh requires.
            for (int i = 0; i < M; ++i) z[i] = p.seen(i, t) ? (in ? x[i] : 0.0) - Fj[i] : 0.0;
            // The time effects must go before weighing, since WZ has to belong to the final
            // column: the normal equations and the scores both use it.
            p.concentrate(t, z);
            p.weigh(t, z, WZt + static_cast<std::size_t>(j) * M);
        }
        const double* yIn = y + static_cast<std::size_t>(t) * M;
        for (int i = 0; i < M; ++i) yt[i] = p.seen(i, t) ? yIn[i] - w.f[i] : 0.0;
        p.concentrate(t, yt);
        for (int a = 0; a < P; ++a) {
            const double* wz = WZt + static_cast<std::size_t>(a) * M;
            double gs = 0.0;
            for (int i = 0; i < M; ++i) gs += wz[i] * yt[i];
            w.g[a] += gs;
            // Only the lower triangle is accumulated, as H is symmetric; it is mirrored after the
            // loop over the periods.
            for (int b = 0; b <= a; ++b) {
                const double* z = Zt + static_cast<std::size_t>(b) * M;
                double hs = 0.0;
                for (int i = 0; i < M; ++i) hs += wz[i] * z[i];
                w.H[a + P * static_cast<std::size_t>(b)] += hs;
            }
        }
    }
    for (int a = 0; a < P; ++a)
        for (int b = 0; b < a; ++b) w.H[b + P * static_cast<std::size_t>(a)] = w.H[a + P * static_cast<std::size_t>(b)];
    // choleskyFactor works in place, so it gets a copy. ssr is set to NaN beforehand, so that a
    // singular design leaves through the next return with both results marked as missing, which
    // fromSsrs and runEffectsBreakTest test for.
    w.L = w.H;
    ssr = kNaN;
    if (!choleskyFactor(w.L.data(), P, 1e-12)) return kNaN;
    w.beta = w.g;
    choleskySolve(w.L.data(), P, w.beta.data());
    // Residuals, SSR and scores.
    w.e.assign(static_cast<std::size_t>(M) * T, 0.0);
    // Stored with the P entries of one observation side by side, unlike Z and WZ, so that addOuter
    // can take a pointer straight into the array. Unobserved pairs have zero scores.
    w.scores.assign(MP * T, 0.0);   // s_it: P per observation, (t, i) order
    ssr = 0.0;
    for (int t = 0; t < T; ++t) {
        const double* Zt = w.Z.data() + MP * t;
        const double* WZt = w.WZ.data() + MP * t;
        double* e = w.e.data() + static_cast<std::size_t>(M) * t;
        const double* yt = w.yt.data() + static_cast<std::size_t>(M) * t;
        for (int i = 0; i < M; ++i) e[i] = yt[i];
        for (int j = 0; j < P; ++j) {
            const double* z = Zt + static_cast<std::size_t>(j) * M;
            for (int i = 0; i < M; ++i) e[i] -= z[i] * w.beta[j];
        }
        // The SSR is e'We summed over periods, the quantity the normal equations minimise, so it
        // is comparable between partitions of the same y.
        p.weigh(t, e, w.Wy.data());
        for (int i = 0; i < M; ++i) ssr += e[i] * w.Wy[i];
        for (int i = 0; i < M; ++i) {
            double* sc = w.scores.data() + (static_cast<std::size_t>(t) * M + i) * P;
            for (int j = 0; j < P; ++j) sc[j] = WZt[static_cast<std::size_t>(j) * M + i] * e[i];
        }
    }
    // The fit without breaks has nothing to test. Callers use it for ssr and for the residuals
    // left in w.e, which are both set by now.
    if (m == 0) return 0.0;
    // With time effects, T - 1 further parameters are counted; the unit effects are kept apart in
    // p.units because only some of the variance formulas subtract them.
    const double effects = p.weights.empty() ? 0.0 : double(T - 1);
    const double parameters = P + effects;
    if (s.statistic == BreakStatistic::f) return 0.0;   // from the SSRs, by the caller (fromSsrs)
    // H^-1.
    w.inverse.assign(PP, 0.0);
    // Column j of the inverse is the solution for the j-th unit vector, which the Cholesky factor
    // gives in place.
    for (int j = 0; j < P; ++j) {
        double* col = w.inverse.data() + static_cast<std::size_t>(j) * P;
        col[j] = 1.0;
        choleskySolve(w.L.data(), P, col);
    }
    std::vector<double>& V = w.product;
    V.assign(PP, 0.0);
    if (s.clusters == ScoreClusters::classical) {
        // The classical variance does subtract the unit effects. Written as !(dof > 0.0), the
        // check also stops a NaN.
        const double dof = p.N - parameters - p.units;
        if (!(dof > 0.0)) return kNaN;
        for (std::size_t n = 0; n < PP; ++n) V[n] = w.inverse[n] * ssr / dof;
    } else {
        w.meat.assign(PP, 0.0);
        // Adds c v v' to the middle matrix of the sandwich; v is the score sum of one cluster and
        // c its sign and scale.
        auto addOuter = [&](const double* v, double c) {
            for (int b = 0; b < P; ++b)
                for (int a = 0; a < P; ++a) w.meat[a + P * static_cast<std::size_t>(b)] += c * v[a] * v[b];
        };
        const double N = p.N;
        const bool twoway = s.clusters == ScoreClusters::twoway;
        // This is the factor for clustering by observation; the branches below replace it for the
        // other choices. With 100 observations in 10 units, 4 columns and no time effects,
        // clustering by unit gives 10/9 * 99/96, about 1.146.
        double factor = N / (N - parameters);
        if (s.clusters == ScoreClusters::units || twoway) {
            const double G = p.units;
            const double c = twoway ? G / (G - 1) : 1.0;
            if (!twoway) factor = G / (G - 1) * (N - 1) / (N - parameters);
            // Scores are summed over a unit's periods before the outer product is taken; this is
            // what lets errors of the same unit be correlated over time.
            w.unitScores.assign(MP, 0.0);
            for (int t = 0; t < T; ++t)
                for (int i = 0; i < M; ++i) {
                    const double* sc = w.scores.data() + (static_cast<std::size_t>(t) * M + i) * P;
                    for (int j = 0; j < P; ++j) w.unitScores[static_cast<std::size_t>(i) * P + j] += sc[j];
                }
            for (int i = 0; i < M; ++i) addOuter(w.unitScores.data() + static_cast<std::size_t>(i) * P, c);
        }
        if (s.clusters == ScoreClusters::periods || twoway) {
            const double G = T;
            const double c = twoway ? G / (G - 1) : 1.0;
            if (!twoway) factor = G / (G - 1) * (N - 1) / (N - parameters);
            w.periodScore.resize(P);
            for (int t = 0; t < T; ++t) {
                std::fill(w.periodScore.begin(), w.periodScore.end(), 0.0);
                for (int i = 0; i < M; ++i) {
                    const double* sc = w.scores.data() + (static_cast<std::size_t>(t) * M + i) * P;
                    for (int j = 0; j < P; ++j) w.periodScore[j] += sc[j];
                }
                addOuter(w.periodScore.data(), c);
            }
        }
        if (s.clusters == ScoreClusters::observations || twoway) {
            // Two-way clustering adds the unit and the period parts and subtracts this one,
            // because an observation's own outer product is in both. Each part carries its own
            // small-sample ratio in c, so only (N - 1) / (N - parameters) remains for the common
            // factor.
            const double c = twoway ? -N / (N - 1) : 1.0;
            for (int t = 0; t < T; ++t)
                for (int i = 0; i < M; ++i)
                    if (p.seen(i, t)) addOuter(w.scores.data() + (static_cast<std::size_t>(t) * M + i) * P, c);
        }
        if (twoway) factor = (N - 1) / (N - parameters);
        // The sandwich H^-1 meat H^-1 in two products: tmp holds the left one, and the factor
        // enters with the right one. The loops keep a innermost to run down the columns.
        w.tmp.assign(PP, 0.0);
        for (int b = 0; b < P; ++b)
            for (int c = 0; c < P; ++c) {
                const double v = w.meat[c + P * static_cast<std::size_t>(b)];
                for (int a = 0; a < P; ++a) w.tmp[a + P * static_cast<std::size_t>(b)] += w.inverse[a + P * static_cast<std::size_t>(c)] * v;
            }
        for (int b = 0; b < P; ++b)
            for (int c = 0; c < P; ++c) {
                const double v = w.inverse[c + P * static_cast<std::size_t>(b)] * factor;
                for (int a = 0; a < P; ++a) V[a + P * static_cast<std::size_t>(b)] += w.tmp[a + P * static_cast<std::size_t>(c)] * v;
            }
    }
    // R beta and R V R': breaking coefficient k of regime r less that of regime r - 1.
    const int Q = m * p.Kb;
    // With Kc = 1, Kb = 1 and two breaks, the regimes' coefficients are columns 1, 2 and 3, and rb
    // becomes beta[2] - beta[1] and beta[3] - beta[2].
    auto column = [&](int r, int kb) { return p.Kc + r * p.Kb + kb; };
    w.rb.assign(Q, 0.0);
    w.restricted.assign(static_cast<std::size_t>(Q) * Q, 0.0);
    for (int r = 1; r <= m; ++r)
        for (int kb = 0; kb < p.Kb; ++kb) {
            const int q1 = (r - 1) * p.Kb + kb;
            const int a1 = column(r, kb), a0 = column(r - 1, kb);
            w.rb[q1] = w.beta[a1] - w.beta[a0];
            for (int r2 = 1; r2 <= m; ++r2)
                for (int kb2 = 0; kb2 < p.Kb; ++kb2) {
                    const int q2 = (r2 - 1) * p.Kb + kb2;
                    const int b1 = column(r2, kb2), b0 = column(r2 - 1, kb2);
                    auto v = [&](int a, int b) { return V[a + P * static_cast<std::size_t>(b)]; };
                    // The covariance of two differences, (a1 - a0) with (b1 - b0), expands into
                    // these four entries of V. Neighbouring breaks share a regime, so the blocks
                    // between them are generally not zero.
                    w.restricted[q1 + static_cast<std::size_t>(Q) * q2] = v(a1, b1) - v(a1, b0) - v(a0, b1) + v(a0, b0);
                }
        }
    // A covariance that is not positive definite gives no statistic. The two-way form can end
    // here, since subtracting a part may leave it indefinite.
    if (!choleskyFactor(w.restricted.data(), Q, 1e-12)) return kNaN;
    w.solve = w.rb;
    // With the covariance factored as LL', solving L x = rb makes x'x equal to the quadratic form
    // rb'(LL')^-1 rb, so no inverse is needed. The result is divided by the number of breaks m,
    // not by the Q restrictions.
    forwardSolve(w.restricted.data(), Q, w.solve.data());
    double wald = 0.0;
    for (int q = 0; q < Q; ++q) wald += w.solve[q] * w.solve[q];
    return wald / m;
}

// The statistic of m breaks from the null's and the alternative's SSRs: 0 where the reduction
// is at the rounding level (tieFloor); else the Wald statistic, or F, the reduction over m and
// the alternative's residual variance SSR_m / (N - P - effects - units), SSR_m at least tieFloor.
double fromSsrs(const Panel& p, const EffectsTestSettings& s, double ssr0, double ssr, int m, double wald) {
    // This must come first: a comparison with NaN is false, so the rounding check below would turn
    // a failed fit into a statistic of 0.
    if (std::isnan(ssr) || std::isnan(ssr0)) return kNaN;
    const double reduction = ssr0 - ssr;
    // Applies to both statistics. It also returns 0 when the alternative's SSR comes out above the
    // null's through rounding, and it hides a NaN Wald value where there is no reduction to
    // explain.
    if (!(reduction > p.tieFloor)) return 0.0;
    if (s.statistic == BreakStatistic::wald) return wald;
    // Counts the parameters as statisticAt does, P columns plus the time effects; a change there
    // must be repeated here.
    const double parameters = p.Kc + p.Kb * (m + 1.0) + (p.weights.empty() ? 0.0 : p.T - 1.0);
    const double dof = p.N - parameters - p.units;
    if (!(dof > 0.0)) return kNaN;
    // With ssr0 = 120, ssr = 100, two breaks and 50 degrees of freedom this is 20 / 2 / (100 / 50)
    // = 5. The floor under ssr keeps a nearly perfect fit from being divided by rounding noise.
    return reduction / m / (std::max(ssr, p.tieFloor) / dof);
}

// The draw's moments for the search: b_t, q_t and d_t from y (A, C and G are the panel's).
void drawMoments(const Panel& p, const double* y, Scratch& w, EffectsMoments& moments) {
    const int M = p.M, T = p.T, K = p.K;
    // b, q and d are buffers that statisticAt does not touch. moments only points into w and p, so
    // it is valid until the next call with the same w, which may reallocate them.
    w.b.assign(static_cast<std::size_t>(K) * T, 0.0);
    w.q.assign(T, 0.0);
    w.d.assign(static_cast<std::size_t>(M) * T, 0.0);
    for (int t = 0; t < T; ++t) {
        const double* yt = y + static_cast<std::size_t>(t) * M;
        double* d = w.d.data() + static_cast<std::size_t>(t) * M;
        p.weigh(t, yt, d);
        double q = 0.0;
        for (int i = 0; i < M; ++i) q += yt[i] * d[i];
        w.q[t] = q;
        for (int k = 0; k < K; ++k) {
            const double* x = p.X.data() + (static_cast<std::size_t>(t) * K + k) * M;
            double b = 0.0;
            for (int i = 0; i < M; ++i) b += x[i] * d[i];
            w.b[static_cast<std::size_t>(t) * K + k] = b;
        }
    }
    moments.M = M;
    moments.T = T;
    moments.K = K;
    moments.A = p.A.data();
    moments.b = w.b.data();
    moments.q = w.q.data();
    moments.C = p.C.data();
    moments.d = w.d.data();
    // prepare fills one of these three forms of the effects' normal matrix; the others are passed
    // as null pointers.
    moments.effectDiagonal = p.effectDiagonal.empty() ? nullptr : p.effectDiagonal.data();
    moments.effectCommon = p.effectCommon.empty() ? nullptr : p.effectCommon.data();
    moments.effectPeriods = p.effectPeriods.empty() ? nullptr : p.effectPeriods.data();
}

// The test's statistic on the draw y, with its dates (and byBreaks for udmax).
double testStatistic(const Panel& p, const EffectsTestSettings& s, const double* y, Scratch& w,
                     std::vector<int>& dates, std::vector<double>* byBreaks, bool* exact) {
    // The null is refitted for each y, as a draw has its own SSR without breaks. ssr0 is kept in a
    // local because the later fits reuse w.
    std::vector<int> none;
    double ssr0 = 0.0;
    statisticAt(p, s, y, none, w, ssr0);
    auto statistic = [&](const std::vector<int>& breaks) {
        double ssr = 0.0;
        const double wald = statisticAt(p, s, y, breaks, w, ssr);
        return fromSsrs(p, s, ssr0, ssr, static_cast<int>(breaks.size()), wald);
    };
    if (s.test == BreakTest::known) {
        dates = s.dates;
        return statistic(s.dates);
    }
    EffectsMoments moments;
    drawMoments(p, y, w, moments);
    EffectsSearchSettings search;
    search.maxBreaks = s.breaks;
    search.minRegimeLength = s.minRegimeLength;
    search.constant = s.constant;
    search.budget = s.budget;
    search.ssrFloor = s.ssrFloor;
    // The draws already run in parallel, so each search stays on the thread that asked for it.
    search.threads = 1;
    EffectsSearchResult found;
    searchEffectsPartitions(moments, search, found);
    // sup looks at exactly s.breaks breaks, while udmax takes the largest value over 1 to
    // s.breaks.
    const int first = s.test == BreakTest::sup ? s.breaks : 1;
    double best = -HUGE_VAL;
    if (byBreaks) byBreaks->assign(s.breaks, kNaN);
    dates.clear();
    for (int m = first; m <= s.breaks; ++m) {
        // Checked before the skips below, so an unproven search clears the flag even if its
        // partition is then not used. The flag is only ever cleared here, so the caller must start
        // it as true.
        if (exact && !found.exact[m]) *exact = false;
        // No usable partition was found for this m; its byBreaks entry keeps the NaN it was given
        // above.
        if (!std::isfinite(found.ssr[m])) continue;
        const double value = statistic(found.breaks[m]);
        if (byBreaks) (*byBreaks)[m - 1] = value;
        if (std::isnan(value)) continue;
        // The strict comparison keeps the smaller number of breaks on a tie, for instance when all
        // values are 0. An empty dates means nothing has been accepted yet, which is also what
        // makes the function return NaN.
        if (value > best || dates.empty()) {
            best = value;
            dates = found.breaks[m];
        }
    }
    return dates.empty() ? kNaN : best;
}

void prepare(const double* y, const double* X, const double* W, int M, int T, int K, const EffectsTestSettings& s,
             Panel& p, std::vector<double>& Yp) {
    p.M = M;
    p.T = T;
    p.K = K;
    p.W = W;
    p.constant = s.constant;
    // The conditional yields a reference to one of the two counters, and the increment applies to
    // that one. An empty constant makes every coefficient a breaking one.
    for (int k = 0; k < K; ++k) (s.constant.empty() || !s.constant[k] ? p.Kb : p.Kc)++;
    const std::size_t MT = static_cast<std::size_t>(M) * T;
    p.observed.assign(MT, 1);
    if (!s.observed.empty()) {
        if (s.observed.size() != MT) throw std::invalid_argument("observed must be M x T");
        for (int t = 0; t < T; ++t)
            for (int i = 0; i < M; ++i) p.observed[static_cast<std::size_t>(t) * M + i] = s.observed[i + static_cast<std::size_t>(M) * t];
    }
    if (!s.periodWeights.empty()) {
        if (s.periodWeights.size() != MT) throw std::invalid_argument("periodWeights must be M x T");
        p.weights.resize(MT);
        for (int t = 0; t < T; ++t)
            for (int i = 0; i < M; ++i) p.weights[static_cast<std::size_t>(t) * M + i] = s.periodWeights[i + static_cast<std::size_t>(M) * t];
    }
    // One nonzero entry off the diagonal is enough to need the full products. A null W leaves
    // diagonalW true, so the later branches for a full W can read it without a check.
    if (W != nullptr)
        for (int j = 0; j < M && p.diagonalW; ++j)
            for (int i = 0; i < M; ++i)
                if (i != j && W[i + static_cast<std::size_t>(M) * j] != 0.0) {
                    p.diagonalW = false;
                    break;
                }
    const std::size_t N = MT;
    p.X.assign(MT * K, 0.0);
    Yp.assign(MT, 0.0);
    for (int i = 0; i < M; ++i)
        for (int t = 0; t < T; ++t) {
            // The input runs unit by unit, the Panel period by period. With M = 4 and T = 5, unit
            // 2 in period 3 moves from row 13 to position 14.
            const std::size_t row = static_cast<std::size_t>(i) * T + t;
            Yp[static_cast<std::size_t>(t) * M + i] = y[row];
            for (int k = 0; k < K; ++k) p.X[(static_cast<std::size_t>(t) * K + k) * M + i] = X[row + N * k];
        }
    std::vector<bool> unitSeen(M, false);
    for (int t = 0; t < T; ++t)
        for (int i = 0; i < M; ++i)
            if (p.seen(i, t)) {
                p.N += 1.0;
                unitSeen[i] = true;
            }
    for (int i = 0; i < M; ++i) p.units += unitSeen[i];
    // The search's moments that do not depend on y: A_t = X_t'W_t X_t, C_t = D_t W X_t, G_t.
    p.A.assign(static_cast<std::size_t>(K) * K * T, 0.0);
    p.C.assign(MT * K, 0.0);
    for (int t = 0; t < T; ++t)
        for (int k = 0; k < K; ++k) {
            const double* x = p.X.data() + (static_cast<std::size_t>(t) * K + k) * M;
            double* c = p.C.data() + (static_cast<std::size_t>(t) * K + k) * M;
            p.weigh(t, x, c);
            for (int l = 0; l < K; ++l) {
                const double* xl = p.X.data() + (static_cast<std::size_t>(t) * K + l) * M;
                double sum = 0.0;
                for (int i = 0; i < M; ++i) sum += xl[i] * c[i];
                p.A[(static_cast<std::size_t>(t) * K + k) * K + l] = sum;
            }
        }
    for (int t = 0; t < T; ++t)   // symmetric to the bit
        for (int k = 0; k < K; ++k)
            for (int l = 0; l < k; ++l) {
                double* a = p.A.data() + static_cast<std::size_t>(t) * K * K;
                // The two halves come from different sums and can differ in the last bits;
                // averaging makes them identical.
                const double mean = (a[l + K * k] + a[k + K * l]) / 2;
                a[l + K * k] = a[k + K * l] = mean;
            }
    const bool coupled = !s.unitEffectInverse.empty();
    bool balanced = true;
    for (unsigned char o : p.observed) balanced = balanced && o;
    const std::size_t MM = static_cast<std::size_t>(M) * M;
    std::vector<double> B(MM, 0.0);
    // The cheapest form: without coupling between units B is diagonal, and its inverse is taken
    // entry by entry. A unit never observed gets 0 in place of a division by zero, so its effect
    // is 0.
    if (p.diagonalW && !coupled) {
        p.effectDiagonal.assign(MT, 0.0);
        p.inverseDiagonal.assign(M, 0.0);
        for (int t = 0; t < T; ++t)
            for (int i = 0; i < M; ++i)
                if (p.seen(i, t)) {
                    const double g = W == nullptr ? 1.0 : W[i + static_cast<std::size_t>(M) * i];
                    p.effectDiagonal[static_cast<std::size_t>(t) * M + i] = g;
                    p.inverseDiagonal[i] += g;
                }
        for (double& v : p.inverseDiagonal) v = v > 0.0 ? 1.0 / v : 0.0;
        return;
    }
    if (balanced && !coupled) {
        // With every pair observed the periods share the same matrix W, so it is stored once and B
        // is T times it.
        p.effectCommon.assign(W, W + MM);
        for (std::size_t n = 0; n < MM; ++n) B[n] = W[n] * T;
    } else {
        p.effectPeriods.assign(MM * T, 0.0);
        for (int t = 0; t < T; ++t) {
            double* G = p.effectPeriods.data() + MM * t;
            for (int j = 0; j < M; ++j)
                for (int i = 0; i < M; ++i)
                    if (p.seen(i, t) && p.seen(j, t))
                        G[i + static_cast<std::size_t>(M) * j] = W == nullptr ? (i == j ? 1.0 : 0.0) : W[i + static_cast<std::size_t>(M) * j];
            if (coupled) {
                // Takes the time effect out of this period's matrix: G - u u' / total, with u the
                // row sums of G. For two observed units and identity weights u = (1, 1) and total
                // = 2, which leaves 0.5 on the diagonal and -0.5 off it. A period without
                // observations has total 0 and is left alone.
                std::vector<double> u(M, 0.0);
                double total = 0.0;
                for (int j = 0; j < M; ++j)
                    for (int i = 0; i < M; ++i) u[i] += G[i + static_cast<std::size_t>(M) * j];
                for (double v : u) total += v;
                if (total > 0.0)
                    for (int j = 0; j < M; ++j)
                        for (int i = 0; i < M; ++i) G[i + static_cast<std::size_t>(M) * j] -= u[i] * u[j] / total;
            }
            for (int j = 0; j < M; ++j)
                for (int i = 0; i < j; ++i) {
                    const double mean = (G[i + static_cast<std::size_t>(M) * j] + G[j + static_cast<std::size_t>(M) * i]) / 2;
                    G[i + static_cast<std::size_t>(M) * j] = G[j + static_cast<std::size_t>(M) * i] = mean;
                }
            for (std::size_t n = 0; n < MM; ++n) B[n] += G[n];
        }
    }
    if (coupled) {
        if (s.unitEffectInverse.size() != MM) throw std::invalid_argument("unitEffectInverse must be M x M");
        p.givenInverse = s.unitEffectInverse;
        return;
    }
    p.factor = B;
    p.skipped.assign(M, 0);
    // The semidefinite routine is needed because B has a zero row and column for a unit that is
    // never observed, which an ordinary Cholesky factorisation would reject.
    factorSemidefinite(p.factor.data(), M, p.skipped.data());
}

}  // namespace

void runEffectsBreakTest(const double* y, const double* X, const double* W, int M, int T, int K,
                         const EffectsTestSettings& s, EffectsTestResult& result) {
    if (M < 1 || T < 2 || K < 1) throw std::invalid_argument("the panel needs M >= 1, T >= 2 and K >= 1");
    if (s.test == BreakTest::sequential) throw std::invalid_argument("the sequential test has no effects form");
    if (s.clusters == ScoreClusters::hac) throw std::invalid_argument("the HAC covariance has no shared-effects form");
    if (s.breaks < 1 && s.test != BreakTest::known) throw std::invalid_argument("breaks must be at least 1");
    if (!s.constant.empty() && s.constant.size() != static_cast<std::size_t>(K))
        throw std::invalid_argument("constant must have K flags");
    const int h = s.minRegimeLength;
    if (h < 1 || h > T) throw std::invalid_argument("minRegimeLength must be 1..T");
    // Integer division gives the most regimes that fit, and the breaks are one fewer. T = 20 and h
    // = 3 allow 6 regimes, hence at most 5 breaks.
    if (s.test != BreakTest::known && s.breaks > T / h - 1)
        throw std::invalid_argument("more breaks than regimes of minRegimeLength periods allow");
    if (s.test == BreakTest::known) {
        if (s.dates.empty()) throw std::invalid_argument("the known test needs dates");
        int previous = 0;
        for (int d : s.dates) {
            // As h is at least 1, this also forces the dates to ascend strictly, which statisticAt
            // relies on. The check after the loop covers the last regime.
            if (d - previous < h) throw std::invalid_argument("dates must make regimes of minRegimeLength periods");
            previous = d;
        }
        if (T - previous < h) throw std::invalid_argument("dates must make regimes of minRegimeLength periods");
    }
    Panel p;
    std::vector<double> Yp;
    prepare(y, X, W, M, T, K, s, p, Yp);
    if (p.Kb == 0) throw std::invalid_argument("at least one coefficient must break");
    const std::size_t MT = static_cast<std::size_t>(M) * T;
    Scratch w;
    // The null fit: its residuals, fitted values and (for F) residual variance.
    std::vector<int> none;
    double ssr0 = 0.0;
    for (int t = 0; t < T; ++t) {
        w.Wy.resize(M);
        p.weigh(t, Yp.data() + static_cast<std::size_t>(t) * M, w.Wy.data());
        // The floor comes from the observed y and must be complete before the first call of
        // fromSsrs. The draws use the same value, so their ties are judged on the same scale.
        for (int i = 0; i < M; ++i) p.tieFloor += Yp[static_cast<std::size_t>(t) * M + i] * w.Wy[i];
    }
    p.tieFloor *= 64.0 * std::numeric_limits<double>::epsilon();
    statisticAt(p, s, Yp.data(), none, w, ssr0);
    result = EffectsTestResult();
    if (std::isnan(ssr0)) {
        // The fit without a break is not identified: no statistic, no draws.
        result.statistic = kNaN;
        result.replications.assign(static_cast<std::size_t>(std::max(s.replications, 0LL)), kNaN);
        if (s.test == BreakTest::sup && s.breaks == 1) result.byDate.assign(T, kNaN);
        if (s.test == BreakTest::udmax) result.byBreaks.assign(s.breaks, kNaN);
        return;
    }
    // A copy, because the fits in testStatistic overwrite w.e while the draws need the null's
    // residuals to the end.
    const std::vector<double> noise = w.e;
    std::vector<double> fitted(MT);
    for (std::size_t n = 0; n < MT; ++n) fitted[n] = Yp[n] - noise[n];

    std::vector<double>* byBreaks = s.test == BreakTest::udmax ? &result.byBreaks : nullptr;
    result.statistic = testStatistic(p, s, Yp.data(), w, result.dates, byBreaks, &result.exact);
    if (s.test == BreakTest::sup && s.breaks == 1) {
        result.byDate.assign(T, kNaN);
        double ssr = 0.0;
        // b is the first period of the second regime, and both regimes need minRegimeLength
        // periods. With T = 10 and a minimum of 2, b runs from 2 to 8 and the other entries stay
        // NaN.
        for (int b = s.minRegimeLength; b + s.minRegimeLength <= T; ++b) {
            const std::vector<int> one = {b};
            const double wald = statisticAt(p, s, Yp.data(), one, w, ssr);
            result.byDate[b] = fromSsrs(p, s, ssr0, ssr, 1, wald);
        }
    }
    if (s.replications <= 0) return;
    result.replications.assign(static_cast<std::size_t>(s.replications), kNaN);
    std::atomic<bool> stop(false);
    const int threads = threadBudget(s.threads);
    Team::run(threads, [&](Team& team) {
        // Private to the team member and reused over its draws. fitted, noise and p are shared but
        // only read.
        Scratch own;
        std::vector<double> draw(MT);
        std::vector<int> dates;
        team.share(0, s.replications, [&](long long r) {
            if (stop.load()) return;
            // Only member 0 polls the hook; the others see the flag and skip their remaining
            // draws. Interrupted is thrown after the team has finished, not from inside a draw.
            if (team.member() == 0 && s.interrupt.requested()) {
                stop.store(true);
                return;
            }
            // The order of the calls is part of the result: one output is discarded, then come M
            // unit signs and T period signs, drawn even when s.signs does not use them, then any
            // signs per observation. Reordering them would change the draws for a given seed.
            std::uint64_t state = s.seed * 0x9e3779b97f4a7c15ULL + static_cast<std::uint64_t>(r);
            splitmix(state);
            std::vector<double> unitSign(M), periodSign(T);
            for (int i = 0; i < M; ++i) unitSign[i] = (splitmix(state) >> 63) ? 1.0 : -1.0;
            for (int t = 0; t < T; ++t) periodSign[t] = (splitmix(state) >> 63) ? 1.0 : -1.0;
            for (int t = 0; t < T; ++t) {
                double* d = draw.data() + static_cast<std::size_t>(t) * M;
                for (int i = 0; i < M; ++i) {
                    const std::size_t n = static_cast<std::size_t>(t) * M + i;
                    double sg = unitSign[i];
                    if (s.signs == SignBlocks::periods) sg = periodSign[t];
                    // Drawn before looking at whether the pair is observed, so gaps in the panel
                    // do not shift the signs of later observations.
                    if (s.signs == SignBlocks::observations) sg = (splitmix(state) >> 63) ? 1.0 : -1.0;
                    d[i] = p.seen(i, t) ? fitted[n] + sg * noise[n] : 0.0;
                }
                // Flipped residuals need not have a zero weighted mean within the period any more,
                // so the time effects are taken out again.
                p.concentrate(t, d);
            }
            // Each draw writes only its own element, so no lock is needed and the order in which
            // threads finish does not matter.
            result.replications[static_cast<std::size_t>(r)] =
                testStatistic(p, s, draw.data(), own, dates, nullptr, nullptr);
        });
    });
    if (stop.load()) throw Interrupted();
}

}  // namespace segments
}  // namespace panelbrk
