// Small dense symmetric linear algebra for K x K blocks (column-major).
#ifndef PANELBRK_PATHSOLVER_SMALL_DENSE_H
#define PANELBRK_PATHSOLVER_SMALL_DENSE_H

namespace panelbrk {
namespace pathsolver {

// A = V diag(values) V' by cyclic Jacobi rotations, to full double accuracy. A is symmetric
// n x n; V (n x n) receives orthonormal eigenvectors as columns, unless it is nullptr; work
// needs n*n doubles.
void symmetricEigen(const double* A, int n, double* values, double* V, double* work);

// In place: the lower triangle of A becomes its Cholesky factor L (A = L L'). False when A is not
// numerically positive definite; A is then garbage.
bool choleskyFactor(double* A, int n);

// b <- (L L')^-1 b for the factor of choleskyFactor.
void choleskySolve(const double* L, int n, double* b);

// b <- L^-1 b: the first half of choleskySolve.
void forwardSolve(const double* L, int n, double* b);

// y = A x for an n x n matrix A.
void multiply(const double* A, int n, const double* x, double* y);

double dotProduct(const double* a, const double* b, int n);
double euclideanNorm(const double* a, int n);

}  // namespace pathsolver
}  // namespace panelbrk

#endif
