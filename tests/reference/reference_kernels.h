// Dense kernels that only the reference estimator uses: whole-matrix products, transposes, row
// extraction from column-major period tables, and the solver that allocates its own scratch.
// Same rules as numerics/array_kernels.h: every sum starts at 0.0 and adds one term at a time in
// increasing index order.
#ifndef PANELBRK_TESTS_REFERENCE_REFERENCE_KERNELS_H
#define PANELBRK_TESTS_REFERENCE_REFERENCE_KERNELS_H

#include "numerics/array_kernels.h"

namespace panelbrk {
namespace reference {

// out[m] = table[row + nRows*m]: one row of a column-major table with nRows rows.
inline void extractRow(const double* table, Index nRows, Index length, Index row, double* out) {
    for (Index m = 0; m < length; ++m) out[m] = table[row + nRows * m];
}

// out (cols x rows) = transpose of A (rows x cols).
inline void transposeMatrix(const double* A, Index rows, Index cols, double* out) {
    for (Index r = 0; r < rows; ++r)
        for (Index c = 0; c < cols; ++c) out[c + cols * r] = A[r + rows * c];
}

// out (rows x cols) = A (rows x inner) * B (inner x cols).
inline void matMul(const double* A, Index rows, Index inner, const double* B, Index cols,
                   double* out) {
    for (Index c = 0; c < cols; ++c)
        for (Index r = 0; r < rows; ++r) {
            double s = 0.0;
            for (Index l = 0; l < inner; ++l) s = s + A[r + rows * l] * B[l + inner * c];
            out[r + rows * c] = s;
        }
}

// out[r + nRows*c] = src[(nRows-1-r) + nRows*c].
inline void reverseColumns(const double* src, Index nRows, Index nCols, double* out) {
    for (Index c = 0; c < nCols; ++c)
        for (Index r = 0; r < nRows; ++r) out[r + nRows * c] = src[(nRows - 1 - r) + nRows * c];
}

// Running sum down each column, starting from 0.
inline void cumsumColumns(const double* src, Index nRows, Index nCols, double* out) {
    for (Index c = 0; c < nCols; ++c) {
        double run = 0.0;
        for (Index r = 0; r < nRows; ++r) {
            run = run + src[r + nRows * c];
            out[r + nRows * c] = run;
        }
    }
}

// out (k x m) = Z1' * W * Z2 for Z1 (n x k), W (n x n), Z2 (n x m), always grouped as
// (Z1' W) Z2 with W read as stored. Allocates 2*n*k doubles of scratch; throws std::bad_alloc.
void weightedCrossProduct(const double* Z1, Index n, Index k, const double* W, const double* Z2,
                          Index m, double* out);

// gaussJordanSolveWith<0> (numerics/solvers.h) with its scratch allocated here; throws
// std::bad_alloc.
void gaussJordanSolve(double* a, int n, double* b, int m);

}  // namespace reference
}  // namespace panelbrk

#endif
