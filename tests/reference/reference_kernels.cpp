/*
 * Computes the products and solutions in freshly allocated vectors that are released on return,
 * leaving the arithmetic to the inline kernels and to the shared elimination template.
 */
#include "tests/reference/reference_kernels.h"

#include <vector>

#include "numerics/solvers.h"

namespace panelbrk {
namespace reference {

void weightedCrossProduct(const double* Z1, Index n, Index k, const double* W, const double* Z2,
                          Index m, double* out) {
    // A non-positive n or k gives empty scratch, not a negative product cast to a huge size. With
    // n = 0 the last product still writes k*m zeros.
    const std::size_t scratchSize = n > 0 && k > 0 ? static_cast<std::size_t>(n * k) : 0;
    std::vector<double> z1Transposed(scratchSize);
    std::vector<double> z1TransposedW(scratchSize);
    transposeMatrix(Z1, n, k, z1Transposed.data());
    matMul(z1Transposed.data(), k, n, W, n, z1TransposedW.data());
    matMul(z1TransposedW.data(), k, n, Z2, m, out);
}

void gaussJordanSolve(double* a, int n, double* b, int m) {
    const std::size_t size = n > 0 ? static_cast<std::size_t>(n) : 0;
    std::vector<int> pivotRow(size), pivotCol(size), pivotCount(size);
    gaussJordanSolveWith<0>(a, n, b, m, pivotRow.data(), pivotCol.data(), pivotCount.data());
}

}  // namespace reference
}  // namespace panelbrk
