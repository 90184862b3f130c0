// The checks the gateway warns from: a missed asymmetry or NaN would be a silent wrong answer, so
// every pair and every chunk boundary is tried.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "numerics/array_checks.h"

namespace panelbrk {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::vector<double> symmetricMatrix(Index M, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> normal;
    std::vector<double> W(static_cast<std::size_t>(M * M));
    for (Index c = 0; c < M; ++c)
        for (Index r = c; r < M; ++r) W[r + M * c] = W[c + M * r] = normal(rng);
    return W;
}

// Sizes around the 2 x 2 blocks and the 32 x 32 tiles of the vectorised pass.
TEST(ArrayChecks, EveryChangedEntryBreaksExactSymmetryAndIsFound) {
    for (Index M : {0, 1, 2, 3, 5, 31, 32, 33, 34}) {
        std::vector<double> W = symmetricMatrix(M, 7 + static_cast<unsigned>(M));
        ASSERT_TRUE(isExactlySymmetric(W.data(), M)) << "M=" << M;
        EXPECT_EQ(measureAsymmetry(W.data(), M).largestDifference, 0.0);
        for (Index r = 0; r < M; ++r)
            for (Index c = 0; c < M; ++c) {
                if (r == c) continue;
                double& entry = W[r + M * c];
                const double kept = entry;
                entry = std::nextafter(entry, kInf);
                EXPECT_FALSE(isExactlySymmetric(W.data(), M)) << "M=" << M << " (" << r << "," << c << ")";
                const Asymmetry a = measureAsymmetry(W.data(), M);
                EXPECT_EQ(a.row, r > c ? r : c);
                EXPECT_EQ(a.col, r > c ? c : r);
                EXPECT_EQ(a.largestDifference, std::fabs(entry - kept));
                entry = kept;
            }
    }
}

TEST(ArrayChecks, SignedZerosNaNsAndInfinities) {
    const Index M = 3;
    std::vector<double> W = symmetricMatrix(M, 1);
    W[1] = 0.0;
    W[3] = -0.0;  // W(1,0) = +0 and W(0,1) = -0: not the same bits, no difference
    EXPECT_FALSE(isExactlySymmetric(W.data(), M));
    EXPECT_EQ(measureAsymmetry(W.data(), M).largestDifference, 0.0);
    W[3] = 0.0;
    W[2] = W[6] = kNaN;  // the same NaN on both sides
    EXPECT_TRUE(isExactlySymmetric(W.data(), M));
    W[6] = 1.0;  // NaN against a number is left to the finiteness check
    EXPECT_EQ(measureAsymmetry(W.data(), M).largestDifference, 0.0);
    W[2] = W[6] = 1.0;
    W[5] = kInf;
    W[7] = 2.0;
    const Asymmetry a = measureAsymmetry(W.data(), M);
    EXPECT_EQ(a.largestDifference, kInf);
    EXPECT_EQ(a.largestMagnitude, kInf);
}

TEST(ArrayChecks, FirstNonFiniteAtEveryChunkBoundary) {
    std::vector<double> v(600, 1.0);
    v[3] = DBL_MAX;
    v[4] = -DBL_MAX;
    v[5] = std::numeric_limits<double>::denorm_min();
    v[6] = -0.0;
    EXPECT_EQ(firstNonFinite(v.data(), 0), -1);
    EXPECT_EQ(firstNonFinite(v.data(), static_cast<Index>(v.size())), -1);
    for (Index at : {0, 1, 254, 255, 256, 257, 511, 512, 599})
        for (double bad : {kNaN, -kNaN, kInf, -kInf}) {
            const double kept = v[at];
            v[at] = bad;
            EXPECT_EQ(firstNonFinite(v.data(), static_cast<Index>(v.size())), at) << bad;
            EXPECT_EQ(firstNonFinite(v.data(), at), -1);  // not read past n
            v[at] = kept;
        }
}

// The straightforward forms the threaded checks of large arrays are held to.
Index straightforwardFirstNonFinite(const std::vector<double>& v) {
    for (std::size_t i = 0; i < v.size(); ++i)
        if (!std::isfinite(v[i])) return static_cast<Index>(i);
    return -1;
}

bool straightforwardExactlySymmetric(const std::vector<double>& W, Index M) {
    for (Index c = 0; c < M; ++c)
        for (Index r = 0; r < M; ++r)
            if (std::memcmp(&W[r + M * c], &W[c + M * r], sizeof(double)) != 0) return false;
    return true;
}

// Large enough to be shared among threads: the first non-finite entry is the same for every
// count, wherever the entries lie (the first and last of the array and of a task's share, two in
// different shares).
TEST(ArrayChecks, ThreadedFirstNonFiniteMatchesTheStraightforwardForm) {
    const Index share = Index(1) << 20, n = 5 * share + 17;
    std::vector<double> v(static_cast<std::size_t>(n), 0.5);
    const std::vector<std::vector<Index>> placements = {
        {}, {0}, {n - 1}, {3 * share}, {3 * share - 1}, {4 * share + 5, 2 * share + 9}, {n - 1, 1}};
    for (const std::vector<Index>& at : placements) {
        for (Index i : at) v[static_cast<std::size_t>(i)] = kNaN;
        const Index expected = straightforwardFirstNonFinite(v);
        for (int threads : {1, 3, 16})
            EXPECT_EQ(firstNonFinite(v.data(), n, threads), expected)
                << threads << " threads, first bad at " << (at.empty() ? -1 : at[0]);
        for (Index i : at) v[static_cast<std::size_t>(i)] = 0.5;
    }
}

// Odd and even sizes past the threshold: one changed entry in the first pair, in the last block
// of columns, in the first column's last row, in the last column (of an odd size, the column
// left out of the blocks), the last as a -0; equal NaNs on both sides.
TEST(ArrayChecks, ThreadedSymmetryMatchesTheStraightforwardForm) {
    for (Index M : {1501, 1502}) {
        std::vector<double> W = symmetricMatrix(M, 3);
        const struct {
            Index r, c;
            double value;
        } changes[] = {{1, 0, 0.25}, {M - 1, M - 3, 0.25}, {M - 1, 0, 0.25}, {M - 2, M - 1, -0.0}};
        for (int threads : {1, 4, 16})
            EXPECT_TRUE(isExactlySymmetric(W.data(), M, threads)) << M << " " << threads;
        for (const auto& change : changes) {
            double& entry = W[change.r + M * change.c];
            const double kept = entry;
            entry = change.value;
            const bool expected = straightforwardExactlySymmetric(W, M);
            for (int threads : {1, 4, 16})
                EXPECT_EQ(isExactlySymmetric(W.data(), M, threads), expected)
                    << M << " (" << change.r << "," << change.c << ") " << threads;
            entry = kept;
        }
        W[(M - 1) + M * 2] = W[2 + M * (M - 1)] = kNaN;  // the same NaN on both sides
        for (int threads : {1, 4, 16})
            EXPECT_TRUE(isExactlySymmetric(W.data(), M, threads)) << M << " " << threads;
    }
}

}  // namespace
}  // namespace panelbrk
