/*
 * Column-major kernels that diagonalise a symmetric matrix, take the trace of an inverse from its
 * Cholesky factor, and measure a vector's length. They share no state and do not call one another;
 * forwardSolve comes from the numerics header. Scratch space belongs to the caller and is
 * overwritten, while the input matrix is only read.
 */
#include "pathsolver/small_dense.h"

#include <algorithm>
#include <cmath>

namespace panelbrk {
namespace pathsolver {

void symmetricEigen(const double* A, int n, double* values, double* V, double* work) {
    double* a = work;
    std::copy_n(A, static_cast<std::size_t>(n) * n, a);  // n = 0 may pass null pointers
    if (V)
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) V[i + n * j] = i == j ? 1.0 : 0.0;
    // Each sweep rotates away every off-diagonal entry that still matters beside its two
    // diagonal entries; convergence is quadratic, and a sweep with nothing left to rotate ends it.
    for (int sweep = 0; sweep < 60; ++sweep) {
        bool rotated = false;
        for (int p = 0; p < n - 1; ++p)
            for (int q = p + 1; q < n; ++q) {
                const double apq = a[p + n * q];
                const double scale = std::fabs(a[p + n * p]) + std::fabs(a[q + n * q]);
                if (std::fabs(apq) <= 1e-18 * scale || apq == 0.0) {
                    a[p + n * q] = a[q + n * p] = 0.0;
                    continue;
                }
                rotated = true;
                const double app = a[p + n * p], aqq = a[q + n * q];
                // The smaller root t of t^2 + 2 theta t - 1 = 0 keeps the rotation within 45
                // degrees. With app = aqq = 2 and apq = 1: theta = 0, t = 1, c = s = 0.7071, and
                // the diagonal becomes 1 and 3.
                const double theta = (aqq - app) / (2.0 * apq);
                const double t = (theta >= 0 ? 1.0 : -1.0) /
                                 (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
                for (int k = 0; k < n; ++k) {
                    const double akp = a[k + n * p], akq = a[k + n * q];
                    a[k + n * p] = c * akp - s * akq;
                    a[k + n * q] = s * akp + c * akq;
                }
                for (int k = 0; k < n; ++k) {
                    const double apk = a[p + n * k], aqk = a[q + n * k];
                    a[p + n * k] = c * apk - s * aqk;
                    a[q + n * k] = s * apk + c * aqk;
                }
                for (int k = 0; V && k < n; ++k) {
                    const double vkp = V[k + n * p], vkq = V[k + n * q];
                    V[k + n * p] = c * vkp - s * vkq;
                    V[k + n * q] = s * vkp + c * vkq;
                }
            }
        if (!rotated) break;
    }
    // The eigenvalues come out unsorted; values[i] belongs to column i of V.
    for (int i = 0; i < n; ++i) values[i] = a[i + n * i];
}




double inverseTrace(const double* L, int n, double* work) {
    // Column j of L^-1 by forward substitution; trace((L L')^-1) = ||L^-1||_F^2.
    double sum = 0.0;
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) work[i] = i == j ? 1.0 : 0.0;
        forwardSolve(L, n, work);
        // L^-1 is lower triangular, so the entries before j are zero and are skipped.
        for (int i = j; i < n; ++i) sum += work[i] * work[i];
    }
    return sum;
}

double euclideanNorm(const double* a, int n) {
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += a[i] * a[i];
    // Rescale only where the squares overflow or underflow.
    if (s < 1e300 && s > 1e-300) return std::sqrt(s);
    double largest = 0.0;
    for (int i = 0; i < n; ++i) largest = std::fmax(largest, std::fabs(a[i]));
    // A zero or infinite largest entry is returned here, since dividing by it would give NaN.
    if (largest == 0.0 || !std::isfinite(largest)) return largest;
    s = 0.0;
    for (int i = 0; i < n; ++i) {
        // For (3e200, 4e200) the ratios are 0.75 and 1, so s = 1.5625 and the result is 4e200 *
        // 1.25 = 5e200.
        const double v = a[i] / largest;
        s += v * v;
    }
    return largest * std::sqrt(s);
}

}  // namespace pathsolver
}  // namespace panelbrk
