/*
 * Runs the Gauss-Jordan template at a run-time size with pivot scratch allocated per call, empty
 * for n <= 0.
 */
#include "numerics/solvers.h"

#include <vector>

namespace panelbrk {

void gaussJordanSolve(double* a, int n, double* b, int m) {
    const std::size_t size = n > 0 ? static_cast<std::size_t>(n) : 0;
    std::vector<int> pivotRow(size), pivotCol(size), pivotCount(size);
    gaussJordanSolveWith<0>(a, n, b, m, pivotRow.data(), pivotCol.data(), pivotCount.data());
}

}  // namespace panelbrk
