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

// The straightforward form of findIndefiniteBlock: the slack from every row and column sum, then
// every diagonal entry and every 2 x 2 block in column order; the first that fails.
IndefiniteBlock indefiniteBlockReference(const std::vector<double>& W, Index M) {
    double largest = 0.0;
    for (Index i = 0; i < M; ++i) {
        double row = 0.0, column = 0.0;
        for (Index j = 0; j < M; ++j) {
            row += std::fabs(W[i + M * j]);
            column += std::fabs(W[j + M * i]);
        }
        largest = std::fmax(largest, std::fmax(row, column));
    }
    const double s = 1e-10 * largest;
    IndefiniteBlock block;
    for (Index i = 0; i < M; ++i)
        if (W[i + M * i] + s < 0.0) {
            block.found = true;
            block.row = block.col = i;
            return block;
        }
    for (Index c = 0; c < M; ++c)
        for (Index r = c + 1; r < M; ++r) {
            const double b = 0.5 * (W[r + M * c] + W[c + M * r]);
            if (std::fabs(b) > std::sqrt(W[c + M * c] + s) * std::sqrt(W[r + M * r] + s)) {
                block.found = true;
                block.row = r;
                block.col = c;
                return block;
            }
        }
    return block;
}

// W in compressed columns, its zeros not stored.
struct Compressed {
    std::vector<double> values;
    std::vector<std::ptrdiff_t> rows, starts{0};
    Compressed(const std::vector<double>& W, Index M) {
        for (Index c = 0; c < M; ++c) {
            for (Index r = 0; r < M; ++r)
                if (W[r + M * c] != 0.0) {
                    values.push_back(W[r + M * c]);
                    rows.push_back(r);
                }
            starts.push_back(static_cast<std::ptrdiff_t>(rows.size()));
        }
    }
    SparseColumns view() const { return {values.data(), rows.data(), starts.data()}; }
};

// Semidefinite Ws (of full and of low rank, with rounding), Ws the slack lets through as the
// toolbox's test does, and indefinite ones: dense and sparse give the straightforward form's
// answer; the W the toolbox accepts pass. Sizes across the 32-wide tiles.
TEST(ArrayChecks, IndefiniteBlocksMatchTheStraightforwardForm) {
    std::mt19937 rng(17);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (Index M : {1, 2, 3, 31, 33, 70}) {
        SCOPED_TRACE(M);
        for (int kind = 0; kind < 6; ++kind) {
            SCOPED_TRACE(kind);
            std::vector<double> B(static_cast<std::size_t>(M) * 2), W(static_cast<std::size_t>(M) * M, 0.0);
            for (double& b : B) b = normal(rng);
            for (Index c = 0; c < M; ++c)
                for (Index r = 0; r < M; ++r) {
                    if (kind <= 2) {   // B B', rank 2; 1: sparse-ish; 2: plus the identity
                        W[r + M * c] = B[r] * B[c] + B[r + M] * B[c + M];
                        if (kind == 1 && (r + c) % 3 == 0 && r != c) W[r + M * c] = W[c + M * r] = 0.0;
                    } else {           // random symmetric: indefinite for M > 1
                        W[r + M * c] = W[c + M * r] = uniform(rng);
                    }
                }
            if (kind == 1)   // zeros put into B B' may leave it indefinite: keep it dominant
                for (Index i = 0; i < M; ++i) W[i + M * i] += static_cast<double>(M) * 10;
            if (kind == 2 || kind == 4)
                for (Index i = 0; i < M; ++i) W[i + M * i] += 1.0;
            if (kind == 5) {   // a diagonal the slack forgives, then one it does not
                for (Index i = 0; i < M; ++i) W[i + M * i] = i == M / 2 ? -1e-12 : 1.0;
                for (Index c = 0; c < M; ++c)
                    for (Index r = 0; r < M; ++r)
                        if (r != c) W[r + M * c] = 0.0;
            }
            const IndefiniteBlock expected = indefiniteBlockReference(W, M);
            if (kind <= 2 || (kind == 5 && M > 1)) EXPECT_FALSE(expected.found);
            const IndefiniteBlock dense = findIndefiniteBlock(W.data(), M);
            const IndefiniteBlock sparse = findIndefiniteBlock(Compressed(W, M).view(), M);
            EXPECT_EQ(dense.found, expected.found);
            EXPECT_EQ(sparse.found, expected.found);
            if (expected.found) {
                EXPECT_EQ(dense.row, expected.row);
                EXPECT_EQ(dense.col, expected.col);
            }
        }
    }
    // W(1,1) = -5 with the identity elsewhere, and -eye(M): the diagonal entry named.
    std::vector<double> W = {-5, 0, 0, 0, 1, 0, 0, 0, 1};
    const IndefiniteBlock negative = findIndefiniteBlock(W.data(), 3);
    EXPECT_TRUE(negative.found && negative.row == 0 && negative.col == 0);
}

}  // namespace
}  // namespace panelbrk
