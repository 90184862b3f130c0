// Cheap checks of a call's arrays that the gateways report on: whether values are finite and how
// far a square matrix is from symmetric. They read the arrays once and change nothing.
#ifndef PANELBRK_NUMERICS_ARRAY_CHECKS_H
#define PANELBRK_NUMERICS_ARRAY_CHECKS_H

#include <cmath>
#include <cstdint>
#include <cstring>

#include "numerics/array_kernels.h"

namespace panelbrk {

// Index of the first NaN, Inf or -Inf among v[0..n-1], or -1 when all are finite.
inline Index firstNonFinite(const double* v, Index n) {
    // Whole chunks are tested with integer operations on the exponent bits, which vectorise;
    // only a chunk that holds a non-finite value is searched element by element.
    constexpr Index kChunk = 256;
    constexpr std::uint64_t kExponent = 0x7ff0000000000000ull;
    for (Index start = 0; start < n; start += kChunk) {
        const Index end = start + kChunk < n ? start + kChunk : n;
        bool any = false;
        for (Index i = start; i < end; ++i) {
            std::uint64_t bits;
            std::memcpy(&bits, v + i, sizeof bits);
            any |= (bits & kExponent) == kExponent;
        }
        if (!any) continue;
        for (Index i = start; i < end; ++i)
            if (!std::isfinite(v[i])) return i;
    }
    return -1;
}

// How far the M x M column-major matrix W is from symmetric: the largest |W(r,c) - W(c,r)|, at
// which (r, c) with r > c it occurs, and the largest |W(r,c)| over the whole matrix. Pairs with a
// NaN, and differences of infinities, are not counted (no comparison with them holds).
struct Asymmetry {
    double largestDifference = 0.0;
    Index row = 0, col = 0;
    double largestMagnitude = 0.0;
};

inline Asymmetry measureAsymmetry(const double* W, Index M) {
    // Square tiles below the diagonal against their mirror tiles above it, so that both are read
    // from the cache rather than one of them with a stride of M.
    constexpr Index kTile = 32;
    Asymmetry a;
    for (Index c0 = 0; c0 < M; c0 += kTile) {
        const Index c1 = c0 + kTile < M ? c0 + kTile : M;
        for (Index r0 = c0; r0 < M; r0 += kTile) {
            const Index r1 = r0 + kTile < M ? r0 + kTile : M;
            for (Index c = c0; c < c1; ++c)
                for (Index r = r0 > c ? r0 : c; r < r1; ++r) {
                    const double lower = W[r + M * c], upper = W[c + M * r];
                    const double difference = std::fabs(lower - upper);
                    if (difference > a.largestDifference) {
                        a.largestDifference = difference;
                        a.row = r;
                        a.col = c;
                    }
                    const double magnitude = std::fmax(std::fabs(lower), std::fabs(upper));
                    if (magnitude > a.largestMagnitude) a.largestMagnitude = magnitude;
                }
        }
    }
    return a;
}

}  // namespace panelbrk

#endif
