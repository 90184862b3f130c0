// Packing L from W for the product, with W compared with W' in the same reads.
//
// Below a tile's diagonal block, its strip of W (contiguous entries of each column) and the
// mirror above (as many columns read down, a few cache lines each) are read in bands of
// kPackRows rows, two columns by two rows at a time, compared, and the entry of L written.
#include "pathsolver/lower_factor.h"

#include <algorithm>
#include <cstring>

namespace panelbrk {
namespace pathsolver {

namespace {

// Rows per band: 24 columns of W read down at once lose the prefetchers (four times the time
// of twelve at M = 4000); eight or fewer split the strip's cache lines.
constexpr Index kPackRows = 12;

// Rows [r0, r0 + rows) against columns [c0, c1), c1 <= r0, c0 and c1 even: whether any pair
// differs; L's entries of column c at out + kTileRows (c - c0). Average: (W(c, r) + W(r, c)) / 2,
// else W(c, r).
template <bool Average>
bool stripBelowDiagonal(const double* W, Index M, Index r0, Index rows, Index c0, Index c1,
                        double* out) {
    const auto entry = [](double upper, double lower) {
        return Average ? 0.5 * (upper + lower) : upper;
    };
    bool differ = false;
#if defined(__GNUC__) && !defined(PANELBRK_PORTABLE)
    // Two columns by two rows at a time: the lower pair of each column and the upper pair of each
    // row, swapped into place in registers.
    typedef double Pair __attribute__((vector_size(16)));
    typedef long long Mask __attribute__((vector_size(16)));
    const auto load = [](const double* p) {
        Pair v;
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    const auto store = [](double* p, Pair v) { std::memcpy(p, &v, sizeof v); };
    const Pair half = {0.5, 0.5};
    Mask differs = {0, 0};
    const Index evenRows = rows - rows % 2;
    for (Index c = c0; c < c1; c += 2) {
        const double* lower0 = W + r0 + M * c;  // column c, the tile's rows
        const double* lower1 = lower0 + M;      // column c + 1
        double* out0 = out + kTileRows * (c - c0);
        for (Index i = 0; i < evenRows; i += 2) {
            const Pair l0 = load(lower0 + i), l1 = load(lower1 + i);
            const Pair u0 = load(W + c + M * (r0 + i));      // W(c, r), W(c + 1, r)
            const Pair u1 = load(W + c + M * (r0 + i + 1));  // W(c, r + 1), W(c + 1, r + 1)
            const Pair m0 = {u0[0], u1[0]}, m1 = {u0[1], u1[1]};
            differs |= (l0 != m0) | (l1 != m1);
            store(out0 + i, Average ? half * (m0 + l0) : m0);
            store(out0 + kTileRows + i, Average ? half * (m1 + l1) : m1);
        }
        for (Index i = evenRows; i < rows; ++i)
            for (Index j = 0; j < 2; ++j) {
                const double upper = W[c + j + M * (r0 + i)], lower = W[r0 + i + M * (c + j)];
                differ |= !(upper == lower);
                out0[kTileRows * j + i] = entry(upper, lower);
            }
    }
    differ |= (differs[0] | differs[1]) != 0;
#else
    for (Index c = c0; c < c1; ++c) {
        for (Index i = 0; i < rows; ++i) {
            const double upper = W[c + M * (r0 + i)], lower = W[r0 + i + M * c];
            differ |= !(upper == lower);
            out[kTileRows * (c - c0) + i] = entry(upper, lower);
        }
    }
#endif
    return differ;
}

}  // namespace

bool packLowerPanel(const double* W, Index M, Index r0, Index c0, Index c1, bool average,
                    double* out) {
    const Index rows = std::min(kTileRows, M - r0), below = std::min(c1, r0);
    bool differ = false;
    // Band by band; the rows past M are zero.
    if (c0 < below) {
        for (Index band = 0; band < rows; band += kPackRows) {
            const Index n = std::min(kPackRows, rows - band);
            differ |= average ? stripBelowDiagonal<true>(W, M, r0 + band, n, c0, below, out + band)
                              : stripBelowDiagonal<false>(W, M, r0 + band, n, c0, below, out + band);
        }
        for (Index c = c0; c < below; ++c)
            for (Index i = rows; i < kTileRows; ++i) out[kTileRows * (c - c0) + i] = 0.0;
    }
    // The diagonal block's columns.
    for (Index c = std::max(c0, r0); c < c1; ++c)
        for (Index i = 0; i < kTileRows; ++i) {
            const Index r = r0 + i;
            double v = 0.0;
            if (r < M && c < r) {
                const double upper = W[c + M * r], lower = W[r + M * c];
                differ |= !(upper == lower);
                v = average ? 0.5 * (upper + lower) : upper;
            } else if (r < M && c == r) {
                v = 0.5 * W[r + M * r];
            }
            out[kTileRows * (c - c0) + i] = v;
        }
    return differ;
}

}  // namespace pathsolver
}  // namespace panelbrk
