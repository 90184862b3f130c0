// The small panel of the robustness reports: an intercept and one regressor whose coefficients
// break at periods 4 and 8 (0-based), M = 30 units over T = 12 periods, noise 0.3.
#ifndef PANELBRK_TESTS_SUPPORT_BREAK_PANEL_H
#define PANELBRK_TESTS_SUPPORT_BREAK_PANEL_H

#include <random>
#include <vector>

#include "support/panels.h"

namespace panelbrk {
namespace testing {

inline Panel breakPanel(double levelShift = 0.0, unsigned seed = 1) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    Panel p;
    p.M = 30;
    p.T = 12;
    p.K = 2;
    const std::size_t MT = static_cast<std::size_t>(p.M) * p.T;
    p.X.assign(2 * MT, 1.0);
    p.y.assign(MT, 0.0);
    for (int i = 0; i < p.M; ++i)
        for (int t = 0; t < p.T; ++t) {
            const std::size_t r = static_cast<std::size_t>(i) * p.T + t;
            p.X[MT + r] = normal(rng);
            const double b0 = t < 4 ? 1.0 : t < 8 ? 2.0 : 0.5, b1 = t < 4 ? 2.0 : t < 8 ? 1.0 : 2.5;
            p.y[r] = b0 + b1 * p.X[MT + r] + 0.3 * normal(rng) + levelShift;
        }
    p.W.assign(static_cast<std::size_t>(p.M) * p.M, 0.0);
    for (int i = 0; i < p.M; ++i) p.W[i + static_cast<std::size_t>(p.M) * i] = 1.0;
    p.w.assign(static_cast<std::size_t>(p.T - 1), 1.0);
    p.theta0.assign(static_cast<std::size_t>(p.T) * p.K, 0.0);
    return p;
}

}  // namespace testing
}  // namespace panelbrk

#endif
