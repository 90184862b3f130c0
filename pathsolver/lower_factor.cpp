// One pass over a dense W: L packed for the product, and W compared with W'.
//
// A task takes a band of tiles (kBandTiles x kTileRows rows) and walks its columns left of the
// band in blocks of kBlockColumns. In a block, a tile's strip of W below the diagonal (kTileRows
// contiguous entries of each column) and its mirror above it (kBlockColumns contiguous entries
// of each of the tile's columns) are both a few cache lines wide, so each pair is read from the
// cache, once, and compared and packed together. The diagonal blocks follow.
#include "pathsolver/lower_factor.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "numerics/thread_pool.h"

namespace panelbrk {
namespace pathsolver {

namespace {

constexpr Index kBandTiles = 4;      // tiles per task
constexpr Index kBlockColumns = 32;  // columns per block; even, so column pairs never split

// Tile rows [r0, r0 + rows) against columns [c0, c1), c1 <= r0, c0 and c1 even: whether any
// pair differs; with Write, L's entries of column c at out + kTileRows (c - c0), rows past
// `rows` zero. Average: (W(c, r) + W(r, c)) / 2, else W(c, r).
template <bool Write, bool Average>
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
        double* out0 = Write ? out + kTileRows * (c - c0) : nullptr;
        for (Index i = 0; i < evenRows; i += 2) {
            const Pair l0 = load(lower0 + i), l1 = load(lower1 + i);
            const Pair u0 = load(W + c + M * (r0 + i));      // W(c, r), W(c + 1, r)
            const Pair u1 = load(W + c + M * (r0 + i + 1));  // W(c, r + 1), W(c + 1, r + 1)
            const Pair m0 = {u0[0], u1[0]}, m1 = {u0[1], u1[1]};
            differs |= (l0 != m0) | (l1 != m1);
            if (Write) {
                store(out0 + i, Average ? half * (m0 + l0) : m0);
                store(out0 + kTileRows + i, Average ? half * (m1 + l1) : m1);
            }
        }
        for (Index i = evenRows; i < rows; ++i)
            for (Index j = 0; j < 2; ++j) {
                const double upper = W[c + j + M * (r0 + i)], lower = W[r0 + i + M * (c + j)];
                differ |= !(upper == lower);
                if (Write) out0[kTileRows * j + i] = entry(upper, lower);
            }
        if (Write)
            for (Index i = rows; i < kTileRows; ++i) out0[i] = out0[kTileRows + i] = 0.0;
    }
    differ |= (differs[0] | differs[1]) != 0;
#else
    for (Index c = c0; c < c1; ++c) {
        for (Index i = 0; i < rows; ++i) {
            const double upper = W[c + M * (r0 + i)], lower = W[r0 + i + M * c];
            differ |= !(upper == lower);
            if (Write) out[kTileRows * (c - c0) + i] = entry(upper, lower);
        }
        if (Write)
            for (Index i = rows; i < kTileRows; ++i) out[kTileRows * (c - c0) + i] = 0.0;
    }
#endif
    return differ;
}

bool stripBelowDiagonal(bool write, bool average, const double* W, Index M, Index r0, Index rows,
                        Index c0, Index c1, double* out) {
    if (!write) return stripBelowDiagonal<false, false>(W, M, r0, rows, c0, c1, out);
    return average ? stripBelowDiagonal<true, true>(W, M, r0, rows, c0, c1, out)
                   : stripBelowDiagonal<true, false>(W, M, r0, rows, c0, c1, out);
}

// The diagonal block of the tile at rows [r0, r0 + kTileRows): columns [r0, min(M, r0 +
// kTileRows)), column c at out + kTileRows (c - r0). Returns whether a pair in it differs.
bool diagonalBlock(const double* W, Index M, Index r0, bool average, double* out) {
    bool differ = false;
    const Index width = std::min(M, r0 + kTileRows);
    for (Index c = r0; c < width; ++c)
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
            out[kTileRows * (c - r0) + i] = v;
        }
    return differ;
}

}  // namespace

bool packLowerFactor(const double* W, Index M, int threads, const LowerFactorDestination& out,
                     bool knownNotSymmetric, Index alongsideTasks,
                     const std::function<void(Index)>& alongside) {
    const Index tiles = lowerFactorTiles(M);
    const Index bands = (tiles + kBandTiles - 1) / kBandTiles;
    const bool inPlace = out.packed == nullptr;
    const Index partialTile = M % kTileRows != 0 ? tiles - 1 : -1;
    // Where tile `tile`'s column c goes, or nullptr where the product reads W itself.
    const auto column = [&](Index tile, Index c) -> double* {
        if (!inPlace) return out.packed + packedTileOffset(tile) + kTileRows * c;
        if (tile == partialTile) return out.lastPanel + kTileRows * c;
        const Index r0 = tile * kTileRows;
        return c >= r0 ? out.diagonal + kTileRows * kTileRows * tile + kTileRows * (c - r0) : nullptr;
    };

    std::atomic<bool> symmetric{!knownNotSymmetric};
    // Whether band b was packed as for a symmetric W (written by its task only).
    std::vector<char> mirrored(static_cast<std::size_t>(bands), 0);
    const auto packBand = [&](Index band, bool average) {
        const Index tile0 = band * kBandTiles, tile1 = std::min(tiles, tile0 + kBandTiles);
        bool differ = false;
        for (Index c0 = 0; c0 < (tile1 - 1) * kTileRows; c0 += kBlockColumns)
            for (Index tile = tile0; tile < tile1; ++tile) {
                const Index r0 = tile * kTileRows, c1 = std::min(c0 + kBlockColumns, r0);
                if (c0 >= c1) continue;
                double* first = column(tile, c0);
                differ |= stripBelowDiagonal(first != nullptr, average, W, M, r0,
                                             std::min(kTileRows, M - r0), c0, c1, first);
            }
        for (Index tile = tile0; tile < tile1; ++tile)
            differ |= diagonalBlock(W, M, tile * kTileRows, average, column(tile, tile * kTileRows));
        return differ;
    };
    // The last bands cost the most: hand them out first.
    runTasks(bands + alongsideTasks, threads, [&](Index task) {
        if (task >= bands) {
            alongside(task - bands);
            return;
        }
        const Index band = bands - 1 - task;
        const bool average = !symmetric.load(std::memory_order_relaxed);
        // In place, a W that is not symmetric is packed whole by the caller.
        if (inPlace && average) return;
        mirrored[static_cast<std::size_t>(band)] = average ? 0 : 1;
        if (packBand(band, average)) symmetric.store(false, std::memory_order_relaxed);
    });
    if (symmetric.load() || inPlace) return symmetric.load();
    // Bands packed before the difference was found are packed again.
    runTasks(bands, threads, [&](Index band) {
        if (mirrored[static_cast<std::size_t>(band)]) packBand(band, true);
    });
    return false;
}

}  // namespace pathsolver
}  // namespace panelbrk
