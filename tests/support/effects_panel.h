// A panel with unit effects and breaks, some pairs not observed, and the per-period moments the
// unit-effects search takes (segments/effects_search.h), built straightforwardly from its rows.
#ifndef PANELBRK_TESTS_SUPPORT_EFFECTS_PANEL_H
#define PANELBRK_TESTS_SUPPORT_EFFECTS_PANEL_H

#include <cstdint>
#include <random>
#include <vector>

#include "segments/effects_search.h"

namespace panelbrk {
namespace testing {

// Draws a random panel whose slopes break twice and reduces it, period by period, to the weighted
// cross products that the search reads. makePanel fills the rows, the gaps and W, then calls
// buildMoments, which writes the moment arrays into the same EffectsPanel. moments() then wraps
// those arrays as pointers, so the panel must outlive the view and keep its vectors unresized.
// After a change to the data, W, observed, weights or twoWay, buildMoments must run again before
// moments(), since the layout of G depends on the last two.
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

    segments::EffectsMoments moments() const {
        segments::EffectsMoments m;
        m.M = M;
        m.T = T;
        m.K = K;
        m.A = A.data();
        m.b = b.data();
        m.q = q.data();
        m.C = C.data();
        m.d = d.data();
        // Masking keeps a diagonal W diagonal, so M values a period are enough. A dense W without
        // gaps is the same matrix in every period, so W itself serves. Gaps in a dense W, or the
        // time-effect correction, which fills the off-diagonals, need a full M x M block for each
        // period.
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

inline void buildMoments(EffectsPanel& p);

// The same arguments give the same panel. With unbalanced, pairs drop out by a fixed rule, not by
// a draw: i = 0, t = 0 gives 0 and i = 1, t = 5 gives 22, both multiples of 11.
inline EffectsPanel makePanel(int M, int T, int K, std::uint64_t seed, Weights weights, bool twoWay,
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
            // An unobserved row stays zero and takes no draws, so the rows after it differ from
            // those of the balanced panel with the same seed.
            if (!p.observed[i + M * t]) continue;
            double v = effect[i] + 0.5 * normal(rng) + (twoWay ? 0.3 * t : 0.0);
            for (int k = 0; k < K; ++k) {
                // The regressors are correlated with the unit effect, so a fit that ignored the
                // effects would get the slopes wrong.
                const double x = normal(rng) + 0.5 * effect[i];
                p.X[i * T + t + M * T * k] = x;
                // With T = 12 and k = 0 the slope is 1.0, then 1.4 from t = 4 and 0.9 from t = 8.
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

inline void buildMoments(EffectsPanel& p) {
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
        // Each row of the corrected Wt sums to u_i - u_i * total / total = 0, so a shift common to
        // a period's observed units, such as the 0.3 * t above, drops out. u is complete before Wt
        // is overwritten, and total must not be zero.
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
        // With W for Wt, this sums q = y'Wy, b = X'Wy and A = X'WX, and stores d = Wy and C = WX.
        for (int i = 0; i < M; ++i) {
            p.q[t] += yt[i] * Wy[i];
            p.d[i + M * t] = Wy[i];
            for (int k = 0; k < K; ++k) {
                p.b[k + K * t] += Xt[i + M * k] * Wy[i];
                p.C[i + M * k + M * K * t] = WX[i + M * k];
                for (int l = 0; l < K; ++l) p.A[k + K * l + K * K * t] += Xt[i + M * k] * WX[i + M * l];
            }
        }
        // The same test as in moments() and in the sizing of G; the three must agree.
        if (weights != Weights::dense && !twoWay)
            for (int i = 0; i < M; ++i) p.G[i + M * t] = Wt[i + M * i];
        else
            for (int j = 0; j < M * M; ++j) p.G[j + M * M * t] = Wt[j];
    }
}

}  // namespace testing
}  // namespace panelbrk

#endif
