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

// out (rows) = A (rows x cols) * v (cols).
inline void matVec(const double* A, Index rows, Index cols, const double* v, double* out) {
    for (Index r = 0; r < rows; ++r) {
        double s = 0.0;
        for (Index l = 0; l < cols; ++l) s = s + A[r + rows * l] * v[l];
        out[r] = s;
    }
}

}  // namespace panelbrk

#endif
