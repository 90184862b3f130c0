// The one pass that packs a dense W's lower factor and compares W with W', against the
// straightforward form: every pair compared in turn, every entry of L written from its formula.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "pathsolver/lower_factor.h"
#include "support/same_bits.h"

namespace panelbrk {
namespace testing {
namespace {

using pathsolver::Index;
using pathsolver::kTileRows;

bool straightforwardSymmetric(const std::vector<double>& W, Index M) {
    for (Index c = 0; c < M; ++c)
        for (Index r = c + 1; r < M; ++r)
            if (!(W[r + M * c] == W[c + M * r])) return false;
    return true;
}

// L(r, c) of the packed layout: rows of the last tile past M, and columns above the diagonal, 0.
double straightforwardEntry(const std::vector<double>& W, Index M, bool symmetric, Index r,
                            Index c) {
    if (r >= M || c > r) return 0.0;
    if (c == r) return 0.5 * W[r + M * r];
    return symmetric ? W[c + M * r] : 0.5 * (W[c + M * r] + W[r + M * c]);
}

// Space the last tile's columns past M leave in the layout holds kUnused.
constexpr double kUnused = -1.0;

std::vector<double> straightforwardPacked(const std::vector<double>& W, Index M) {
    const bool symmetric = straightforwardSymmetric(W, M);
    const Index tiles = pathsolver::lowerFactorTiles(M);
    std::vector<double> packed(static_cast<std::size_t>(pathsolver::packedTileOffset(tiles)), kUnused);
    for (Index tile = 0; tile < tiles; ++tile)
        for (Index c = 0; c < std::min(M, (tile + 1) * kTileRows); ++c)
            for (Index i = 0; i < kTileRows; ++i)
                packed[pathsolver::packedTileOffset(tile) + kTileRows * c + i] =
                    straightforwardEntry(W, M, symmetric, tile * kTileRows + i, c);
    return packed;
}

std::vector<double> symmetricW(Index M, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<double> W(static_cast<std::size_t>(M * M));
    for (Index c = 0; c < M; ++c)
        for (Index r = c; r < M; ++r) W[r + M * c] = W[c + M * r] = normal(rng);
    return W;
}

struct FactorCase {
    const char* name;
    Index M;
    void (*spoil)(std::vector<double>& W, Index M);  // nullptr: W stays symmetric
    bool symmetric;
};

void nothing(std::vector<double>&, Index) {}
// Entries of the last tile: below its diagonal block, and inside it.
void lastRowFirstColumn(std::vector<double>& W, Index M) { W[M - 1] = std::nextafter(W[M - 1], 1e300); }
void insideLastDiagonalBlock(std::vector<double>& W, Index M) {
    W[(M - 1) + M * (M - 2)] = std::nextafter(W[(M - 1) + M * (M - 2)], 1e300);
}
void nanPair(std::vector<double>& W, Index M) {
    W[(M - 1) + M * 3] = W[3 + M * (M - 1)] = std::numeric_limits<double>::quiet_NaN();
}
void nanOnDiagonal(std::vector<double>& W, Index M) {
    W[(M / 2) * (M + 1)] = std::numeric_limits<double>::quiet_NaN();
}
void signedZeros(std::vector<double>& W, Index M) {
    W[(M - 1) + M * 1] = 0.0;
    W[1 + M * (M - 1)] = -0.0;
}
void everywhere(std::vector<double>& W, Index M) {
    for (Index c = 0; c < M; ++c)
        for (Index r = c + 1; r < M; ++r) W[r + M * c] *= 1.5;
}

// Sizes below, at and past a multiple of the twelve-row tiles, odd ones, and past a band of four
// tiles and a block of 32 columns.
const FactorCase kFactorCases[] = {
    {"one_unit", 1, nothing, true},
    {"two_units", 2, nothing, true},
    {"odd_below_a_tile", 11, nothing, true},
    {"one_tile", 12, nothing, true},
    {"odd_past_a_tile", 13, nothing, true},
    {"band_less_one", 47, nothing, true},
    {"past_band_and_block", 97, nothing, true},
    {"odd_many_bands", 131, nothing, true},
    {"odd_last_row_first_column", 131, lastRowFirstColumn, false},
    {"last_row_first_column", 144, lastRowFirstColumn, false},
    {"odd_inside_last_diagonal_block", 131, insideLastDiagonalBlock, false},
    {"inside_last_diagonal_block", 2, insideLastDiagonalBlock, false},
    {"nan_pair", 97, nanPair, false},
    {"nan_on_diagonal", 49, nanOnDiagonal, true},
    {"signed_zeros_are_equal", 61, signedZeros, true},
    {"not_symmetric_anywhere", 203, everywhere, false},
};

TEST(LowerFactor, PackedMatchesTheStraightforwardFormForEveryThreadCount) {
    for (const FactorCase& fc : kFactorCases) {
        SCOPED_TRACE(fc.name);
        std::vector<double> W = symmetricW(fc.M, 7);
        fc.spoil(W, fc.M);
        const std::vector<double> expected = straightforwardPacked(W, fc.M);
        ASSERT_EQ(straightforwardSymmetric(W, fc.M), fc.symmetric);
        for (int threads : {1, 3, 16}) {
            SCOPED_TRACE(threads);
            std::vector<double> packed(expected.size(), kUnused);
            pathsolver::LowerFactorDestination out;
            out.packed = packed.data();
            EXPECT_EQ(pathsolver::packLowerFactor(W.data(), fc.M, threads, out), fc.symmetric);
            const std::size_t at = firstBitDifference(packed, expected);
            EXPECT_EQ(at, kNoDifference) << "entry " << at;
            // Told W is not symmetric: every entry averaged, whatever W is.
            if (!fc.symmetric) {
                std::vector<double> told(expected.size(), kUnused);
                out.packed = told.data();
                EXPECT_FALSE(pathsolver::packLowerFactor(W.data(), fc.M, threads, out, true));
                EXPECT_TRUE(haveSameBits(told, expected));
            }
        }
    }
}

// Read in place: only the diagonal blocks and a partial last tile are written, as packed; a W
// that is not symmetric is only reported.
TEST(LowerFactor, InPlaceWritesTheDiagonalBlocksAndAPartialLastTile) {
    for (const FactorCase& fc : kFactorCases) {
        SCOPED_TRACE(fc.name);
        std::vector<double> W = symmetricW(fc.M, 9);
        fc.spoil(W, fc.M);
        const std::vector<double> packed = straightforwardPacked(W, fc.M);
        const Index tiles = pathsolver::lowerFactorTiles(fc.M);
        const bool partial = fc.M % kTileRows != 0;
        for (int threads : {1, 4}) {
            std::vector<double> diagonal(static_cast<std::size_t>(kTileRows * kTileRows * tiles), -1.0);
            std::vector<double> last(static_cast<std::size_t>(kTileRows * fc.M), -1.0);
            pathsolver::LowerFactorDestination out;
            out.diagonal = diagonal.data();
            out.lastPanel = last.data();
            const bool symmetric = pathsolver::packLowerFactor(W.data(), fc.M, threads, out);
            EXPECT_EQ(symmetric, fc.symmetric);
            if (!symmetric) continue;
            for (Index tile = 0; tile < tiles; ++tile) {
                const Index r0 = tile * kTileRows, width = std::min(fc.M, r0 + kTileRows);
                const bool whole = partial && tile == tiles - 1;
                for (Index c = whole ? 0 : r0; c < width; ++c)
                    for (Index i = 0; i < kTileRows; ++i) {
                        const double got = whole ? last[kTileRows * c + i]
                                                 : diagonal[kTileRows * kTileRows * tile +
                                                            kTileRows * (c - r0) + i];
                        const double want = packed[pathsolver::packedTileOffset(tile) + kTileRows * c + i];
                        EXPECT_TRUE(haveSameBits({got}, {want})) << "tile " << tile << " c " << c << " i " << i;
                    }
            }
        }
    }
}

}  // namespace
}  // namespace testing
}  // namespace panelbrk
