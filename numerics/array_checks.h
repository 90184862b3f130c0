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

// True when W (M x M, column-major) equals its transpose bit for bit: the usual case, decided in
// one pass of vector loads that compare 2 x 2 blocks with their mirror blocks.
inline bool isExactlySymmetric(const double* W, Index M) {
    std::uint64_t differ = 0;
    Index c = 0;
#if defined(__GNUC__) && !defined(PANELBRK_PORTABLE)
    typedef std::uint64_t Pair __attribute__((vector_size(16)));
    const auto load = [](const double* p) {
        Pair v;
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    // Tiles of 32 x 32 below the diagonal keep their mirror tiles' lines in the cache.
    constexpr Index kTile = 32;
    const Index even = M - M % 2;
    Pair differs = {0, 0};
    for (Index c0 = 0; c0 < even; c0 += kTile) {
        const Index c1 = c0 + kTile < even ? c0 + kTile : even;
        for (Index r0 = c0; r0 < even; r0 += kTile) {
            const Index r1 = r0 + kTile < even ? r0 + kTile : even;
            for (Index col = c0; col < c1; col += 2)
                for (Index row = r0; row < r1; row += 2) {
                    const Pair lower0 = load(W + row + M * col);
                    const Pair lower1 = load(W + row + M * (col + 1));
                    const Pair upper0 = load(W + col + M * row);
                    const Pair upper1 = load(W + col + M * (row + 1));
                    differs |= (lower0 ^ Pair{upper0[0], upper1[0]}) |
                               (lower1 ^ Pair{upper0[1], upper1[1]});
                }
        }
    }
    differ = differs[0] | differs[1];
    c = even;  // an odd M leaves the last column
#endif
    for (; c < M; ++c)
        for (Index r = 0; r < M; ++r) {
            std::uint64_t lower, upper;
            std::memcpy(&lower, W + r + M * c, sizeof lower);
            std::memcpy(&upper, W + c + M * r, sizeof upper);
            differ |= lower ^ upper;
        }
    return differ == 0;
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
