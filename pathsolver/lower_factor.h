// The factor a dense W's tables multiply by: L, the lower triangle of Ws = (W + W')/2 with half
// its diagonal, so that Z' Ws Z = Z' (L Z) + (L Z)' Z. It is packed in one pass over W that also
// compares W with W', so W is read once before the product.
#ifndef PANELBRK_PATHSOLVER_LOWER_FACTOR_H
#define PANELBRK_PATHSOLVER_LOWER_FACTOR_H

#include <functional>

namespace panelbrk {
namespace pathsolver {

using Index = long long;

// Rows of L per tile: the product's kernel holds twelve rows of U in three vectors.
constexpr Index kTileRows = 12;

inline Index lowerFactorTiles(Index M) { return (M + kTileRows - 1) / kTileRows; }

// L packed by tiles of kTileRows rows: tile i holds, for every column c up to the end of its
// diagonal block, the kTileRows entries L(i kTileRows.., c) contiguously at
// packedTileOffset(i) + kTileRows c. Entries above the diagonal and beyond the last row are zero.
inline Index packedTileOffset(Index tile) { return kTileRows * kTileRows * tile * (tile + 1) / 2; }

// Where the pass writes L. All of it packed (packed != nullptr); or, for a W read in place by the
// product, only each tile's diagonal block (tile t's at diagonal + kTileRows^2 t, column c of it
// at kTileRows (c - t kTileRows)) and, when the last tile's rows run past M, that tile's whole
// panel at lastPanel, as packed.
struct LowerFactorDestination {
    double* packed = nullptr;
    double* diagonal = nullptr;
    double* lastPanel = nullptr;
};

// Fills the destination with L and returns whether W equals W' (every pair compared with ==, so
// a NaN makes W non-symmetric and -0 equals 0). Below the diagonal L(r, c) is W(c, r) where W
// is symmetric and (W(c, r) + W(r, c)) / 2 where it is not (or knownNotSymmetric says so); on it
// W(c, c) / 2. In place, a W found not symmetric is left partly written: the caller packs it
// whole (a W read in place must be symmetric), with knownNotSymmetric. Every pair of W is read
// once, in blocks of a few cache lines each way, by up to `threads` threads over bands of
// tiles; the result is the same for every count. alongside(i) for i < alongsideTasks runs as
// further tasks of the same pass (it must not throw).
bool packLowerFactor(const double* W, Index M, int threads, const LowerFactorDestination& out,
                     bool knownNotSymmetric = false, Index alongsideTasks = 0,
                     const std::function<void(Index)>& alongside = std::function<void(Index)>());

}  // namespace pathsolver
}  // namespace panelbrk

#endif
