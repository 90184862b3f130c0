// The lambda grid, in the arithmetic of the toolbox that made it before: compiled without
// contracted multiply-adds (see CMakeLists.txt), so that each level is the same double.
#include <cmath>
#include <vector>

#include "pathsolver/solve_path.h"

namespace panelbrk {
namespace pathsolver {

std::vector<double> lambdaGrid(double lambdaMax, const LambdaGridSettings& grid) {
    const int n = grid.numLambda;
    if (n <= 0) return {};
    if (n == 1) return {lambdaMax};
    // linspace(0, e, n) built from both ends: the first half counts up from 0, the second down
    // from e, and an odd middle is their mean.
    const double e = std::log10(grid.lambdaRatio), delta = e / double(n - 1);
    std::vector<double> exponents(static_cast<std::size_t>(n));
    exponents[0] = 0.0;
    exponents[static_cast<std::size_t>(n - 1)] = e;
    for (int i = 1; i < n / 2; ++i) {
        exponents[static_cast<std::size_t>(i)] = 0.0 + double(i) * delta;
        exponents[static_cast<std::size_t>(n - 1 - i)] = e - double(i) * delta;
    }
    if (n % 2 == 1) exponents[static_cast<std::size_t>(n / 2)] = (0.0 + e) / 2.0;
    std::vector<double> levels(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < levels.size(); ++i)
        levels[i] = lambdaMax * std::pow(10.0, exponents[i]);
    return levels;
}

}  // namespace pathsolver
}  // namespace panelbrk
