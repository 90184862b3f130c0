/*
 * Computes Z1' W Z2 into out from left to right, through two k x n scratch arrays.
 */
#include "numerics/array_kernels.h"

#include <vector>

namespace panelbrk {

void weightedCrossProduct(const double* Z1, Index n, Index k, const double* W, const double* Z2,
                          Index m, double* out) {
    // A negative n or k could turn into a huge unsigned size; the scratch is empty instead.
    const std::size_t scratchSize = n > 0 && k > 0 ? static_cast<std::size_t>(n * k) : 0;
    std::vector<double> z1Transposed(scratchSize);
    std::vector<double> z1TransposedW(scratchSize);
    transposeMatrix(Z1, n, k, z1Transposed.data());
    matMul(z1Transposed.data(), k, n, W, n, z1TransposedW.data());
    matMul(z1TransposedW.data(), k, n, Z2, m, out);
}

}  // namespace panelbrk
