// The factor a dense W's tables multiply by: L, the lower triangle of Ws = (W + W')/2 with half
// its diagonal, so that Z' Ws Z = Z' (L Z) + (L Z)' Z. The product packs L piece by piece as it
// goes, comparing W with W' in the same reads, so W is read once and never copied whole.
#ifndef PANELBRK_PATHSOLVER_LOWER_FACTOR_H
#define PANELBRK_PATHSOLVER_LOWER_FACTOR_H

namespace panelbrk {
namespace pathsolver {

using Index = long long;

// Rows of L per tile: the AVX-512 kernel of the product holds 24 rows of U in three vectors of
// eight, the four-lane kernels in two halves of twelve (lower_product.h).
constexpr Index kTileRows = 24;

// Packs columns [c0, c1) of L's rows [r0, r0 + kTileRows) of the tile starting at row r0 (c0
// even, c1 at most the end of the tile's diagonal block and M), column c's kTileRows entries at
// out + kTileRows (c - c0), rows past M zero, and returns whether a pair of W it read differs
// (compared with ==, so a NaN differs and -0 equals 0). Below the diagonal L(r, c) is Ws(r, c):
// W(c, r) for a W taken to be symmetric, (W(c, r) + W(r, c)) / 2 with average; on it W(c, c) / 2;
// above it 0. W's strip below the diagonal and its mirror above are read a few cache lines at
// a time each way, so every pair comes from the cache and is read once.
bool packLowerPanel(const double* W, Index M, Index r0, Index c0, Index c1, bool average,
                    double* out);

}  // namespace pathsolver
}  // namespace panelbrk

#endif
