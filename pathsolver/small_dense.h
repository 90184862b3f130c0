// Small dense symmetric linear algebra for K x K blocks (column-major).
#ifndef PANELBRK_PATHSOLVER_SMALL_DENSE_H
#define PANELBRK_PATHSOLVER_SMALL_DENSE_H

#include <cmath>

namespace panelbrk {
namespace pathsolver {

// A = V diag(values) V' by cyclic Jacobi rotations, to full double accuracy. A is symmetric
// n x n; V (n x n) receives orthonormal eigenvectors as columns, unless it is nullptr; work
// needs n*n doubles.
void symmetricEigen(const double* A, int n, double* values, double* V, double* work);

// trace(A^-1) for A = L L', the factor of choleskyFactor. 1 / trace(A^-1) is a lower bound on
// the smallest eigenvalue of A, within a factor n of it. work needs n doubles.
double inverseTrace(const double* L, int n, double* work);

double euclideanNorm(const double* a, int n);

// In place: the lower triangle of A becomes its Cholesky factor L (A = L L'). False when A is not
// numerically positive definite; A is then garbage.
inline bool choleskyFactor(double* A, int n) {
    for (int j = 0; j < n; ++j) {
        double d = A[j + n * j];
        for (int k = 0; k < j; ++k) d -= A[j + n * k] * A[j + n * k];
        if (!(d > 0.0)) return false;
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
inline void forwardSolve(const double* L, int n, double* b) {
    for (int i = 0; i < n; ++i) {
        double s = b[i];
        for (int k = 0; k < i; ++k) s -= L[i + n * k] * b[k];
        b[i] = s / L[i + n * i];
    }
}

// b <- (L L')^-1 b for the factor of choleskyFactor.
inline void choleskySolve(const double* L, int n, double* b) {
    forwardSolve(L, n, b);
    for (int i = n - 1; i >= 0; --i) {
        double s = b[i];
        for (int k = i + 1; k < n; ++k) s -= L[k + n * i] * b[k];
        b[i] = s / L[i + n * i];
    }
}

// y = A x for an n x n matrix A.
inline void multiply(const double* A, int n, const double* x, double* y) {
    for (int i = 0; i < n; ++i) y[i] = 0.0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) y[i] += A[i + n * j] * x[j];
}

inline double dotProduct(const double* a, const double* b, int n) {
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}


}  // namespace pathsolver
}  // namespace panelbrk

#endif
