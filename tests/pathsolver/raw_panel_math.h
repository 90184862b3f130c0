// Straightforward computations of the objective's pieces from the raw panel, in long double,
// independent of the solver's tables.
#ifndef PANELBRK_TESTS_PATHSOLVER_RAW_PANEL_MATH_H
#define PANELBRK_TESTS_PATHSOLVER_RAW_PANEL_MATH_H

#include <cmath>
#include <vector>

#include "support/panels.h"

namespace panelbrk {
namespace testing {

// (W + W')/2 at (r, c); the identity when the panel has no W.
inline long double symmetrisedWeight(const Panel& p, bool identity, int r, int c) {
    if (identity) return r == c ? 1.0L : 0.0L;
    return 0.5L * ((long double)p.W[r + (std::size_t)p.M * c] + p.W[c + (std::size_t)p.M * r]);
}

inline double regressor(const Panel& p, int i, int t, int k) {
    return p.X[(std::size_t)i * p.T + t + (std::size_t)p.M * p.T * k];
}

// Residuals y_t - X_t beta_t of every period for increments theta (T x K, column-major).
inline std::vector<long double> residuals(const Panel& p, const double* theta) {
    std::vector<long double> r((std::size_t)p.M * p.T);
    std::vector<long double> beta(p.K, 0.0L);
    for (int t = 0; t < p.T; ++t) {
        for (int k = 0; k < p.K; ++k) beta[k] += theta[t + (std::size_t)p.T * k];
        for (int i = 0; i < p.M; ++i) {
            long double v = p.y[(std::size_t)i * p.T + t];
            for (int k = 0; k < p.K; ++k) v -= regressor(p, i, t, k) * beta[k];
            r[(std::size_t)t * p.M + i] = v;
        }
    }
    return r;
}

// Gradient of the smooth part of Q: row j is -(1/MT) sum_{t>=j} X_t' Ws r_t.
inline std::vector<long double> rawGradient(const Panel& p, bool identity, const double* theta) {
    const std::vector<long double> r = residuals(p, theta);
    std::vector<long double> perPeriod((std::size_t)p.T * p.K, 0.0L);
    for (int t = 0; t < p.T; ++t)
        for (int a = 0; a < p.M; ++a) {
            long double weighted = 0.0L;  // (Ws r_t)_a
            for (int b = 0; b < p.M; ++b)
                weighted += symmetrisedWeight(p, identity, a, b) * r[(std::size_t)t * p.M + b];
            for (int k = 0; k < p.K; ++k)
                perPeriod[(std::size_t)t * p.K + k] -= regressor(p, a, t, k) * weighted;
        }
    const long double scale = (long double)p.M * p.T;
    std::vector<long double> G((std::size_t)p.T * p.K, 0.0L);
    for (int t = p.T - 1; t >= 0; --t)
        for (int k = 0; k < p.K; ++k)
            G[(std::size_t)t * p.K + k] = perPeriod[(std::size_t)t * p.K + k] / scale +
                                          (t + 1 < p.T ? G[(std::size_t)(t + 1) * p.K + k] : 0.0L);
    return G;
}

inline long double rowNorm(const long double* v, int K) {
    long double s = 0.0L;
    for (int k = 0; k < K; ++k) s += v[k] * v[k];
    return std::sqrt(s);
}

// Largest distance of 0 from a row's subdifferential, relative to the largest gradient row at
// Theta = 0. constant (K flags, or empty): columns in which rows 1..T-1 may not change, whose
// entries those rows' conditions leave out.
inline double rawKktResidual(const Panel& p, bool identity, const double* theta, double lambda,
                             const std::vector<char>& constant = {}) {
    const auto kept = [&](int j, int k) { return j == 0 || constant.empty() || !constant[k]; };
    const std::vector<long double> G = rawGradient(p, identity, theta);
    const std::vector<double> zeros((std::size_t)p.T * p.K, 0.0);
    const std::vector<long double> G0 = rawGradient(p, identity, zeros.data());
    long double scale = 0.0L, largest = 0.0L;
    std::vector<long double> row(p.K), fixed(p.K);
    for (int j = 0; j < p.T; ++j) {
        std::vector<long double> g(p.K), g0(p.K);
        for (int k = 0; k < p.K; ++k) {
            g[k] = kept(j, k) ? G[(std::size_t)j * p.K + k] : 0.0L;
            g0[k] = kept(j, k) ? G0[(std::size_t)j * p.K + k] : 0.0L;
            row[k] = theta[j + (std::size_t)p.T * k];
        }
        scale = std::fmax(scale, rowNorm(g0.data(), p.K));
        const long double normRow = rowNorm(row.data(), p.K);
        const long double normG = rowNorm(g.data(), p.K);
        const long double c = j == 0 ? 0.0L : (long double)lambda * p.w[j - 1];
        long double r = normG;
        if (c > 0 && normRow == 0) {
            r = std::fmax(0.0L, normG - c);
        } else if (c > 0) {
            for (int k = 0; k < p.K; ++k) fixed[k] = g[k] + c * row[k] / normRow;
            r = rowNorm(fixed.data(), p.K);
        }
        largest = std::fmax(largest, r);
    }
    return (double)(largest / (scale > 0 ? scale : 1.0L));
}

// Q(Theta) from the raw panel.
inline long double rawObjective(const Panel& p, bool identity, const double* theta, double lambda) {
    const std::vector<long double> r = residuals(p, theta);
    long double smooth = 0.0L;
    for (int t = 0; t < p.T; ++t)
        for (int a = 0; a < p.M; ++a)
            for (int b = 0; b < p.M; ++b)
                smooth += r[(std::size_t)t * p.M + a] * symmetrisedWeight(p, identity, a, b) *
                          r[(std::size_t)t * p.M + b];
    long double penalty = 0.0L;
    std::vector<long double> row(p.K);
    for (int j = 1; j < p.T; ++j) {
        for (int k = 0; k < p.K; ++k) row[k] = theta[j + (std::size_t)p.T * k];
        penalty += (long double)lambda * p.w[j - 1] * rowNorm(row.data(), p.K);
    }
    return smooth / (2.0L * p.M * p.T) + penalty;
}

}  // namespace testing
}  // namespace panelbrk

#endif
