// Synthetic panels with planted coefficient breaks, for the benchmarks.
//
// Everything is drawn from a fixed-seed generator of our own (not <random>'s distributions, whose
// output differs between standard libraries), so a named panel is the same on every machine.
#ifndef PANELBRK_BENCH_PANEL_GENERATOR_H
#define PANELBRK_BENCH_PANEL_GENERATOR_H

#include <cstdint>
#include <string>
#include <vector>

namespace panelbrk {
namespace bench {

enum class WeightKind { dense, banded };

struct PanelRecipe {
    std::string name = "custom";
    int M = 200, T = 100, K = 5;
    WeightKind weights = WeightKind::dense;
    double lambda = 0.03;
    double tol = 1e-8;
    double maxSweeps = 10000;
    double noise = 1.0;      // standard deviation of the errors
    double jump = 1.0;       // Euclidean size of each planted break
    int breaks = 3;          // planted break periods (fewer when T is small)
    std::uint64_t seed = 20240601;
};

struct Panel {
    PanelRecipe recipe;
    std::vector<double> y, X, W, theta0, w;
    std::vector<int> breakPeriods;  // j >= 1 with beta_j != beta_{j-1}
    std::vector<double> beta;       // true coefficients, T x K column-major
};

// Named standard panels: "tables", "sweeps", "both". Returns false for an unknown name.
bool standardPanel(const std::string& name, PanelRecipe& recipe);

// Draws the panel; throws std::invalid_argument when the sizes cannot give adaptive weights
// (each period's least-squares fit needs M >= K).
Panel generatePanel(const PanelRecipe& recipe);

const char* weightName(WeightKind kind);

}  // namespace bench
}  // namespace panelbrk

#endif
