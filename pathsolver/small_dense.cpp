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
    for (int i = 0; i < n; ++i) values[i] = a[i + n * i];
}




double smallestEigenvalueBound(const double* A, int n, double* work) {
    double trace = 0.0, smallestDiagonal = INFINITY;
    for (int i = 0; i < n; ++i) {
        trace += A[i + n * i];
        smallestDiagonal = std::fmin(smallestDiagonal, A[i + n * i]);
    }
    const auto positiveDefiniteAfterShift = [&](double shift) {
        std::copy_n(A, static_cast<std::size_t>(n) * n, work);
        for (int i = 0; i < n; ++i) work[i + n * i] -= shift;
        return choleskyFactor(work, n);
    };
    if (!positiveDefiniteAfterShift(0.0)) return 0.0;
    // The smallest eigenvalue lies in [lo, hi]: A - lo I is positive definite, and it is at most
    // the smallest diagonal entry. Below 1e-13 of the trace the matrix counts as singular.
    double lo = 0.0, hi = smallestDiagonal;
    while (hi - lo > 1e-2 * hi && hi > 1e-13 * trace) {
        const double mid = 0.5 * (lo + hi);
        // Between subnormal bounds 1e-2 * hi underflows: stop when no double lies between them.
        if (mid <= lo || mid >= hi) break;
        (positiveDefiniteAfterShift(mid) ? lo : hi) = mid;
    }
    return lo;
}

double euclideanNorm(const double* a, int n) {
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += a[i] * a[i];
    // Rescale only where the squares overflow or underflow.
    if (s < 1e300 && s > 1e-300) return std::sqrt(s);
    double largest = 0.0;
    for (int i = 0; i < n; ++i) largest = std::fmax(largest, std::fabs(a[i]));
    if (largest == 0.0 || !std::isfinite(largest)) return largest;
    s = 0.0;
    for (int i = 0; i < n; ++i) {
        const double v = a[i] / largest;
        s += v * v;
    }
    return largest * std::sqrt(s);
}

}  // namespace pathsolver
}  // namespace panelbrk
