// The packing of a dense W's lower factor, with W compared with W' in the same reads, against
// the straightforward form: every pair compared in turn, every entry of L from its formula.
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

// L(r, c): rows past M, and columns above the diagonal, 0.
double straightforwardEntry(const std::vector<double>& W, Index M, bool average, Index r,
                            Index c) {
    if (r >= M || c > r) return 0.0;
    if (c == r) return 0.5 * W[r + M * r];
    return average ? 0.5 * (W[c + M * r] + W[r + M * c]) : W[c + M * r];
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

// Sizes below, at and past a multiple of the 24-row tiles and of their packed bands of twelve,
// odd ones, and past a band of eight tiles and a block of 32 columns.
const FactorCase kFactorCases[] = {
    {"one_unit", 1, nothing, true},
    {"two_units", 2, nothing, true},
    {"odd_below_a_band", 11, nothing, true},
    {"one_band", 12, nothing, true},
    {"odd_past_a_band", 13, nothing, true},
    {"odd_below_a_tile", 23, nothing, true},
    {"one_tile", 24, nothing, true},
    {"odd_past_a_tile", 25, nothing, true},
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

// Every tile's columns packed in pieces of `depth` (even), as the product takes them, in both
// forms; the pieces' answers together say whether W is symmetric.
TEST(LowerFactor, PanelsMatchTheStraightforwardForm) {
    for (const FactorCase& fc : kFactorCases) {
        SCOPED_TRACE(fc.name);
        std::vector<double> W = symmetricW(fc.M, 7);
        fc.spoil(W, fc.M);
        ASSERT_EQ(straightforwardSymmetric(W, fc.M), fc.symmetric);
        for (const Index depth : {Index(2), Index(32), Index(256)})
            for (const bool average : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "depth " << depth << " average " << average);
                bool differ = false;
                for (Index r0 = 0; r0 < fc.M; r0 += kTileRows) {
                    const Index end = std::min(fc.M, r0 + kTileRows);
                    for (Index c0 = 0; c0 < end; c0 += depth) {
                        const Index c1 = std::min(end, c0 + depth);
                        std::vector<double> panel(static_cast<std::size_t>(kTileRows * (c1 - c0)), -1.0);
                        differ |= pathsolver::packLowerPanel(W.data(), fc.M, r0, c0, c1, average,
                                                             panel.data());
                        for (Index c = c0; c < c1; ++c)
                            for (Index i = 0; i < kTileRows; ++i) {
                                const double want =
                                    straightforwardEntry(W, fc.M, average, r0 + i, c);
                                const double got = panel[kTileRows * (c - c0) + i];
                                ASSERT_TRUE(haveSameBits({got}, {want}))
                                    << "r " << r0 + i << " c " << c << ": " << got << " for " << want;
                            }
                    }
                }
                EXPECT_EQ(differ, !fc.symmetric);
            }
    }
}

}  // namespace
}  // namespace testing
}  // namespace panelbrk
