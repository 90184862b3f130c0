// Dense column-major array kernels.
//
// Every sum starts at 0.0 and adds one term at a time in increasing index order, each product
// formed before it is added; results therefore depend only on the data, never on how a loop is
// compiled (the build forbids contracting a*b + c into a fused multiply-add). Sizes of zero or less
// make a loop run zero times. Sizes and offsets are 64-bit so that products of dimensions such as
// M*T*K cannot overflow. The definitions are inline so that callers with a compile-time size get
// the loops unrolled.
#ifndef PANELBRK_NUMERICS_ARRAY_KERNELS_H
#define PANELBRK_NUMERICS_ARRAY_KERNELS_H

#include <cmath>
#include <cstddef>
#include <cstring>

namespace panelbrk {

// Array sizes and offsets: wide enough for any product of three 32-bit dimensions.
using Index = std::ptrdiff_t;

// v[0..n-1] = 0.0 (a byte-wise clear); n <= 0 leaves v untouched.
inline void zeroVector(double* v, Index n) {
    if (n > 0) std::memset(v, 0, static_cast<std::size_t>(n) * sizeof(double));
}

// dst[i] = src[i] + dst[i].
inline void addInPlace(double* dst, Index n, const double* src) {
    for (Index i = 0; i < n; ++i) dst[i] = src[i] + dst[i];
}

// dst[i] = dst[i] - src[i].
inline void subtractInPlace(double* dst, Index n, const double* src) {
    for (Index i = 0; i < n; ++i) dst[i] = dst[i] - src[i];
}

// Euclidean norm: sqrt of the sequential sum of squares.
inline double norm2(const double* v, Index n) {
    double s = 0.0;
    for (Index i = 0; i < n; ++i) s = s + std::pow(v[i], 2);
    return std::sqrt(s);
}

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

// out (rows) = A (rows x cols) * v (cols).
inline void matVec(const double* A, Index rows, Index cols, const double* v, double* out) {
    for (Index r = 0; r < rows; ++r) {
        double s = 0.0;
        for (Index l = 0; l < cols; ++l) s = s + A[r + rows * l] * v[l];
        out[r] = s;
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

}  // namespace panelbrk

#endif
