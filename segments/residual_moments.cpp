#include "segments/residual_moments.h"

#include <cmath>
#include <limits>

namespace panelbrk {
namespace segments {

namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// A segment's SSR is a difference of sums over its periods; its rounding grows with K (the
// factor and the solve) and with the conditioning of the regressors. Generous on purpose: a
// fit this close to zero is a perfect fit for every purpose of the selection.
constexpr double kSumRounding = 1024.0;

// Solves (X'X) d = X'v for the unweighted pooled fit, adding d to b; false when X'X is
// collinear. v is N long.
bool addPooledFit(const pathsolver::PanelView& p, const std::vector<double>& v, std::vector<double>& b) {
    const int K = p.K;
    const std::size_t N = static_cast<std::size_t>(p.M) * p.T;
    std::vector<double> G(static_cast<std::size_t>(K) * K, 0.0), g(K, 0.0);
    for (int j = 0; j < K; ++j) {
        const double* xj = p.X + N * j;
        for (int i = 0; i <= j; ++i) {
            const double* xi = p.X + N * i;
            double s = 0.0;
            for (std::size_t n = 0; n < N; ++n) s += xi[n] * xj[n];
            G[i + K * j] = s;
            G[j + K * i] = s;
        }
        double s = 0.0;
        for (std::size_t n = 0; n < N; ++n) s += xj[n] * v[n];
        g[j] = s;
    }
    if (!choleskyScaled(G.data(), K)) return false;
    for (int i = 0; i < K; ++i) {
        double s = g[i];
        for (int k = 0; k < i; ++k) s -= G[i + K * k] * g[k];
        g[i] = s / G[i + K * i];
    }
    for (int i = K - 1; i >= 0; --i) {
        double s = g[i];
        for (int k = i + 1; k < K; ++k) s -= G[k + K * i] * g[k];
        g[i] = s / G[i + K * i];
    }
    for (int k = 0; k < K; ++k) b[k] += g[k];
    return true;
}

void residuals(const pathsolver::PanelView& p, const std::vector<double>& b, std::vector<double>& r) {
    const std::size_t N = static_cast<std::size_t>(p.M) * p.T;
    for (std::size_t n = 0; n < N; ++n) {
        double s = p.y[n];
        for (int k = 0; k < p.K; ++k) s -= p.X[n + N * k] * b[k];
        r[n] = s;
    }
}

// The largest absolute row sum of W, a bound on its largest eigenvalue; 1 for the identity.
double weightNorm(const pathsolver::PanelView& p) {
    if (!p.W) return 1.0;
    double norm = 0.0;
    const std::size_t M = static_cast<std::size_t>(p.M);
    for (std::size_t i = 0; i < M; ++i) {
        double s = 0.0;
        for (std::size_t j = 0; j < M; ++j) s += std::fabs(p.W[i + M * j]) + std::fabs(p.W[j + M * i]);
        norm = std::fmax(norm, s / 2.0);
    }
    return norm;
}

}  // namespace

void buildResidualMoments(const pathsolver::PanelView& panel, ResidualMoments& moments, int threads) {
    const int M = panel.M, T = panel.T, K = panel.K;
    const std::size_t N = static_cast<std::size_t>(M) * T;
    moments.M = M;
    moments.T = T;
    moments.K = K;
    moments.offset.assign(K, 0.0);
    std::vector<double> r(panel.y, panel.y + N);
    // The pooled fit, refined once from its own residuals, so that r is as small as the data's
    // rounding allows.
    if (addPooledFit(panel, r, moments.offset)) {
        residuals(panel, moments.offset, r);
        addPooledFit(panel, r, moments.offset);
        residuals(panel, moments.offset, r);
    } else {
        moments.offset.assign(K, 0.0);
    }

    pathsolver::PanelView residualPanel = panel;
    residualPanel.y = r.data();
    pathsolver::PathTables tables;
    pathsolver::buildPathTables(residualPanel, tables, threads);
    const double scale = double(M) * double(T);
    moments.gram.swap(tables.gram);
    moments.cross.swap(tables.cross);
    moments.square.swap(tables.yWy);
    for (double& v : moments.gram) v *= scale;
    for (double& v : moments.cross) v *= scale;
    double total = 0.0;
    for (double& v : moments.square) {
        v *= scale;
        total += std::fabs(v);
    }

    double data = 0.0;
    for (std::size_t n = 0; n < N; ++n) {
        double size = std::fabs(panel.y[n]);
        for (int k = 0; k < K; ++k) size += std::fabs(panel.X[n + N * k] * moments.offset[k]);
        data += size * size;
    }
    const double rounding = (K + 1.0) * kEps;
    moments.tieTolerance = std::fmax(kSumRounding * K * kEps * total,
                                     rounding * rounding * weightNorm(panel) * data);
}

void summarisePeriods(const ResidualMoments& m, PeriodSummary& summary) {
    const int T = m.T, K = m.K;
    const std::size_t KK = static_cast<std::size_t>(K) * K;
    summary.pooled.assign(K, kNaN);
    summary.periodFits.assign(static_cast<std::size_t>(T) * K, kNaN);
    summary.gradients.assign(static_cast<std::size_t>(T > 0 ? T - 1 : 0) * K, 0.0);
    summary.periodSsrSum = 0.0;

    std::vector<double> L(KK), z(K), totalGram(KK, 0.0), totalCross(K, 0.0);
    // b <- A^-1 b from the factor L.
    auto solve = [&](const double* factor, double* b) {
        for (int i = 0; i < K; ++i) {
            double s = b[i];
            for (int k = 0; k < i; ++k) s -= factor[i + K * k] * b[k];
            b[i] = s / factor[i + K * i];
        }
        for (int i = K - 1; i >= 0; --i) {
            double s = b[i];
            for (int k = i + 1; k < K; ++k) s -= factor[k + K * i] * b[k];
            b[i] = s / factor[i + K * i];
        }
    };
    for (int t = 0; t < T; ++t) {
        const double* A = m.gram.data() + KK * t;
        const double* c = m.cross.data() + static_cast<std::size_t>(K) * t;
        for (std::size_t n = 0; n < KK; ++n) totalGram[n] += A[n];
        for (int k = 0; k < K; ++k) totalCross[k] += c[k];
        L.assign(A, A + KK);
        if (!choleskyScaled(L.data(), K)) continue;
        z.assign(c, c + K);
        double explained = 0.0;
        for (int i = 0; i < K; ++i) {
            double s = z[i];
            for (int k = 0; k < i; ++k) s -= L[i + K * k] * z[k];
            z[i] = s / L[i + K * i];
            explained += z[i] * z[i];
        }
        summary.periodSsrSum += std::fmax(m.square[t] - explained, 0.0);
        z.assign(c, c + K);
        solve(L.data(), z.data());
        for (int k = 0; k < K; ++k) summary.periodFits[t + static_cast<std::size_t>(T) * k] = m.offset[k] + z[k];
    }

    // The pooled fit is b0 + delta; the gradient of the change at period j sums, over t >= j,
    // A_t (b0 + delta) - X_t'W y_t = A_t delta - c_t, free of the cancellation in y.
    L = totalGram;
    if (T == 0 || !choleskyScaled(L.data(), K)) return;
    std::vector<double> delta = totalCross;
    solve(L.data(), delta.data());
    for (int k = 0; k < K; ++k) summary.pooled[k] = m.offset[k] + delta[k];
    std::vector<double> running(K, 0.0);
    for (int t = T - 1; t >= 1; --t) {
        const double* A = m.gram.data() + KK * t;
        const double* c = m.cross.data() + static_cast<std::size_t>(K) * t;
        for (int i = 0; i < K; ++i) {
            double s = -c[i];
            for (int k = 0; k < K; ++k) s += A[i + K * k] * delta[k];
            running[i] += s;
            summary.gradients[(t - 1) + static_cast<std::size_t>(T - 1) * i] = running[i];
        }
    }
}

}  // namespace segments
}  // namespace panelbrk
