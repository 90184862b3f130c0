// Random panels laid out as the estimator takes them, and their estimates through the named
// form of the C++ API.
#ifndef PANELBRK_TESTS_SUPPORT_PANELS_H
#define PANELBRK_TESTS_SUPPORT_PANELS_H

#include <cstdint>
#include <random>
#include <vector>

#include "estimator/estimate_break_path.h"
#include "numerics/sparse_columns.h"

namespace panelbrk {
namespace testing {

// A panel with its arguments, laid out as the estimator takes them: W the unit weights (M x M),
// w the break weights (T-1).
struct Panel {
    int M = 0, T = 0, K = 0;
    std::vector<double> y, X, W, theta0, w;
    double lambda = 0.0, tol = 1e-8, maxSweeps = 1000.0;

    PanelView view() const { return PanelView{y.data(), X.data(), W.data(), M, T, K}; }
    SweepSettings settings() const { return SweepSettings{lambda, w.data(), tol, maxSweeps}; }
};

enum class WeightShape { identity, spd, nonSymmetric, banded };

// Random panel whose coefficients break at a few periods. W is the weight matrix asked for;
// the break weights are positive and varied.
inline Panel randomPanel(int M, int T, int K, std::uint64_t seed,
                         WeightShape shape = WeightShape::spd) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_real_distribution<double> uniform(0.5, 2.0);
    Panel p;
    p.M = M;
    p.T = T;
    p.K = K;
    const std::size_t MT = static_cast<std::size_t>(M) * T;
    p.X.resize(MT * K);
    for (double& v : p.X) v = normal(rng);
    std::vector<double> beta(static_cast<std::size_t>(K));
    for (double& b : beta) b = normal(rng);
    p.y.resize(MT);
    for (int t = 0; t < T; ++t) {
        if (t > 0 && t % 7 == 3)
            for (double& b : beta) b += normal(rng);
        for (int i = 0; i < M; ++i) {
            double v = 0.1 * normal(rng);
            for (int k = 0; k < K; ++k) v += p.X[(std::size_t)i * T + t + MT * k] * beta[k];
            p.y[(std::size_t)i * T + t] = v;
        }
    }
    p.W.assign(static_cast<std::size_t>(M) * M, 0.0);
    auto at = [&](int r, int c) -> double& { return p.W[r + (std::size_t)M * c]; };
    switch (shape) {
        case WeightShape::identity:
            for (int i = 0; i < M; ++i) at(i, i) = 1.0;
            break;
        case WeightShape::spd: {
            std::vector<double> B(static_cast<std::size_t>(M) * M);
            for (double& v : B) v = normal(rng);
            for (int r = 0; r < M; ++r)
                for (int c = 0; c < M; ++c) {
                    double s = 0.0;
                    for (int l = 0; l < M; ++l) s += B[r + (std::size_t)M * l] * B[c + (std::size_t)M * l];
                    at(r, c) = s / M + (r == c ? 1.0 : 0.0);
                }
            break;
        }
        case WeightShape::nonSymmetric:
            for (double& v : p.W) v = normal(rng);
            for (int i = 0; i < M; ++i) at(i, i) += M;
            break;
        case WeightShape::banded:
            for (int i = 0; i < M; ++i) {
                at(i, i) = 1.0;
                if (i + 1 < M) at(i, i + 1) = at(i + 1, i) = 0.3;
            }
            break;
    }
    p.theta0.assign(static_cast<std::size_t>(T) * K, 0.0);
    p.w.resize(T > 0 ? static_cast<std::size_t>(T - 1) : 0);
    for (double& v : p.w) v = uniform(rng);
    p.lambda = 0.02;
    return p;
}

// The panel's W in compressed columns: its non-zero entries, rows increasing in each column.
inline SparseStore storedEntriesOf(const Panel& p) {
    SparseStore W;
    W.columnStart.push_back(0);
    for (int c = 0; c < p.M; ++c) {
        for (int r = 0; r < p.M; ++r) {
            const double w = p.W[r + static_cast<std::size_t>(p.M) * c];
            if (w == 0.0) continue;
            W.values.push_back(w);
            W.rowIndex.push_back(r);
        }
        W.columnStart.push_back(static_cast<std::ptrdiff_t>(W.values.size()));
    }
    return W;
}

struct Estimate {
    std::vector<double> theta;
    BreakPathReport report;
};

// The estimator's result for the panel, through the named form.
inline Estimate estimate(const Panel& p) {
    Estimate e;
    e.theta.assign(static_cast<std::size_t>(p.T > 0 ? p.T : 0) * (p.K > 0 ? p.K : 0), 0.0);
    e.report = estimateBreakPath(p.view(), p.settings(), p.theta0.data(), e.theta.data());
    return e;
}

}  // namespace testing
}  // namespace panelbrk

#endif
