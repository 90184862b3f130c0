// Small dense symmetric linear algebra for K x K blocks (column-major); the Cholesky factor and
// its solves, which segments/ uses too, are numerics/small_dense.h.
#ifndef PANELBRK_PATHSOLVER_SMALL_DENSE_H
#define PANELBRK_PATHSOLVER_SMALL_DENSE_H

#include <cmath>

#include "numerics/small_dense.h"

namespace panelbrk {
namespace pathsolver {

// A = V diag(values) V' by cyclic Jacobi rotations, to full double accuracy. A is symmetric
// n x n; V (n x n) receives orthonormal eigenvectors as columns, unless it is nullptr; work
// needs n*n doubles.
void symmetricEigen(const double* A, int n, double* values, double* V, double* work);

// trace(A^-1) for A = L L', the factor of choleskyFactor. 1 / trace(A^-1) is a lower bound on the
// smallest eigenvalue of A, within a factor n of it. work needs n doubles.
double inverseTrace(const double* L, int n, double* work);

double euclideanNorm(const double* a, int n);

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
