// The Cholesky factor of a small dense symmetric matrix and its solves (n x n, column-major),
// for the path solver's K x K blocks and the segment engine's segment sums.
//
// Internal linkage on purpose: the path solver is compiled with contracted multiply-adds and
// segments/ without, so each translation unit keeps the copy its own flags compile rather than
// one the linker picks from either.
#ifndef PANELBRK_NUMERICS_SMALL_DENSE_H
#define PANELBRK_NUMERICS_SMALL_DENSE_H

#include <cmath>

namespace panelbrk {

// In place: the lower triangle of A becomes its Cholesky factor L (A = L L'). False when a pivot
// is not positive or, with minPivotRatio > 0, not above that share of its diagonal element of A
// (a scale-invariant test of collinearity); A is then garbage.
static inline bool choleskyFactor(double* A, int n, double minPivotRatio = 0.0) {
    for (int j = 0; j < n; ++j) {
        const double diagonal = A[j + n * j];
        double d = diagonal;
        for (int k = 0; k < j; ++k) d -= A[j + n * k] * A[j + n * k];
        if (!(d > 0.0) || (minPivotRatio > 0.0 && !(d > minPivotRatio * diagonal))) return false;
        const double l = std::sqrt(d);
        A[j + n * j] = l;
        for (int i = j + 1; i < n; ++i) {
            double s = A[i + n * j];
            for (int k = 0; k < j; ++k) s -= A[i + n * k] * A[j + n * k];
            A[i + n * j] = s / l;
        }
    }
    return true;
}

// b <- L^-1 b: the first half of choleskySolve.
static inline void forwardSolve(const double* L, int n, double* b) {
    for (int i = 0; i < n; ++i) {
        double s = b[i];
        for (int k = 0; k < i; ++k) s -= L[i + n * k] * b[k];
        b[i] = s / L[i + n * i];
    }
}

// b <- (L L')^-1 b for the factor of choleskyFactor.
static inline void choleskySolve(const double* L, int n, double* b) {
    forwardSolve(L, n, b);
    for (int i = n - 1; i >= 0; --i) {
        double s = b[i];
        for (int k = i + 1; k < n; ++k) s -= L[k + n * i] * b[k];
        b[i] = s / L[i + n * i];
    }
}

}  // namespace panelbrk

#endif
