/*
 * Builds the moment tables of random panels and checks them in two ways: against sums taken
 * directly in long double, and against each other bit for bit. The direct sums come first, because
 * they vouch for the dense tables that the sparse test then uses as its reference. A panel reaches
 * the builder as a view of borrowed pointers, where a null W means the identity, and the gram,
 * cross and yWy arrays that come back are compared. Bit equality is demanded where only the thread
 * count changes, or where an asymmetric W is replaced by its symmetric part; elsewhere a rounding
 * bound applies.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pathsolver/solve_path.h"
#include "raw_panel_math.h"
#include "support/panels.h"
#include "support/same_bits.h"

namespace panelbrk {
namespace testing {
namespace {

using pathsolver::PathTables;
using pathsolver::WeightStructure;

// The view holds pointers into p's vectors, so p must outlive every use of it. With identity true,
// p.W is ignored even if it is filled.
pathsolver::PanelView viewOf(const Panel& p, bool identity) {
    return pathsolver::PanelView{p.y.data(), p.X.data(), identity ? nullptr : p.W.data(), p.M, p.T,
                                 p.K};
}

PathTables tablesOf(const Panel& p, bool identity, int threads = 0,
                    pathsolver::ProductKernel kernel = pathsolver::ProductKernel::automatic) {
    PathTables tables;
    pathsolver::buildPathTables(viewOf(p, identity), tables, threads, {}, kernel);
    return tables;
}

// Every kernel of a dense W's product that this processor has.
std::vector<pathsolver::ProductKernel> availableKernels() {
    // Asking first matters because buildPathTables throws std::invalid_argument for a kernel the
    // processor lacks.
    std::vector<pathsolver::ProductKernel> kernels;
    for (auto kernel : {pathsolver::ProductKernel::portable, pathsolver::ProductKernel::avx2,
                        pathsolver::ProductKernel::avx512})
        if (pathsolver::productKernelAvailable(kernel)) kernels.push_back(kernel);
    return kernels;
}

// Works on its own copy of the panel. The diagonal cycles through 0.5, 1.5, 2.5, so with two or
// more units it cannot pass for the identity, and neighbouring units carry different weights.
Panel withDiagonalWeights(Panel p) {
    for (int r = 0; r < p.M; ++r)
        for (int c = 0; c < p.M; ++c) p.W[r + (std::size_t)p.M * c] = r == c ? 0.5 + r % 3 : 0.0;
    return p;
}

struct TableCase {
    const char* name;
    int M, T, K;
    WeightShape shape;
    bool noW;  // W = nullptr
    // Replaces the W drawn for the shape by withDiagonalWeights once the panel exists.
    bool diagonal;
    // The structure the builder must find from W's entries alone: an identity given as a full
    // matrix is still reported as identity.
    WeightStructure expected;
};

// Sizes meet every edge of the tiled product: M below, at and past a tile of 24 rows and past a
// group of two, and T (K + 1) past a multiple of 8.
const TableCase kTableCases[] = {
    {"identity_as_null", 13, 5, 3, WeightShape::identity, true, false, WeightStructure::identity},
    {"identity_as_matrix", 9, 4, 2, WeightShape::identity, false, false, WeightStructure::identity},
    {"diagonal", 11, 6, 2, WeightShape::identity, false, true, WeightStructure::diagonal},
    {"dense_one_unit", 1, 3, 2, WeightShape::spd, false, false, WeightStructure::identity},
    {"dense_spd", 17, 7, 3, WeightShape::spd, false, false, WeightStructure::symmetric},
    {"dense_spd_tile_multiple", 24, 3, 1, WeightShape::spd, false, false, WeightStructure::symmetric},
    {"dense_spd_past_a_group", 49, 3, 2, WeightShape::spd, false, false, WeightStructure::symmetric},
    {"banded", 70, 9, 4, WeightShape::banded, false, false, WeightStructure::symmetric},
    {"non_symmetric", 23, 5, 2, WeightShape::nonSymmetric, false, false, WeightStructure::nonSymmetric},
    {"non_symmetric_long_depth", 300, 2, 1, WeightShape::nonSymmetric, false, false,
     WeightStructure::nonSymmetric},
};

TEST(PathTables, MatchStraightforwardMomentsOfTheSymmetrisedWeights) {
    for (const TableCase& tc : kTableCases)
        for (const pathsolver::ProductKernel kernel : availableKernels()) {
            SCOPED_TRACE(::testing::Message() << tc.name << ", " << pathsolver::productKernelName(kernel));
            Panel p = randomPanel(tc.M, tc.T, tc.K, 11, tc.shape);
            if (tc.diagonal) p = withDiagonalWeights(p);
            // A 1 x 1 W equal to 1 is the identity, which is what dense_one_unit expects despite
            // its spd shape.
            if (tc.M == 1) p.W[0] = 1.0;
            const PathTables tables = tablesOf(p, tc.noW, 0, kernel);
            EXPECT_EQ(tables.weights, tc.expected);
            const long double scale = (long double)p.M * p.T;
            for (int t = 0; t < p.T; ++t) {
                // Column K is the response.
                auto column = [&](int i, int k) -> long double {
                    return k < p.K ? regressor(p, i, t, k) : p.y[(std::size_t)i * p.T + t];
                };
                // Both indices run to K inclusive, so one double loop covers all three tables: two
                // regressors read gram, one regressor and the response read cross, and the
                // response twice reads yWy. Each pair is visited in both orders, which checks both
                // triangles of gram.
                for (int k1 = 0; k1 <= p.K; ++k1)
                    for (int k2 = 0; k2 <= p.K; ++k2) {
                        long double exact = 0.0L, magnitude = 0.0L;
                        for (int a = 0; a < p.M; ++a)
                            for (int b = 0; b < p.M; ++b) {
                                const long double term =
                                    column(a, k1) * symmetrisedWeight(p, tc.noW, a, b) * column(b, k2);
                                exact += term;
                                magnitude += std::fabs(term);
                            }
                        exact /= scale;
                        magnitude /= scale;
                        double got;
                        // Each period owns a K x K column-major block: with K = 3, t = 2, k1 = 1,
                        // k2 = 2 the entry is 18 + 1 + 6 = 25.
                        if (k1 < p.K && k2 < p.K) got = tables.gram[(std::size_t)t * p.K * p.K + k1 + p.K * k2];
                        else if (k1 < p.K) got = tables.cross[(std::size_t)t * p.K + k1];
                        else if (k2 < p.K) got = tables.cross[(std::size_t)t * p.K + k2];
                        else got = tables.yWy[t];
                        // The bound follows the sum of absolute terms, not the result, since terms
                        // of opposite sign can cancel to a small value that still carries the
                        // rounding of the large ones.
                        EXPECT_NEAR(got, (double)exact, 1e-14 * (double)magnitude + 1e-300)
                            << "t=" << t << " k1=" << k1 << " k2=" << k2;
                    }
            }
        }
}

TEST(PathTables, SameBitsForEveryThreadCount) {
    for (WeightShape shape : {WeightShape::spd, WeightShape::nonSymmetric, WeightShape::identity})
        for (const pathsolver::ProductKernel kernel : availableKernels()) {
            SCOPED_TRACE(pathsolver::productKernelName(kernel));
            // 203 rows make eight full tiles of 24 and one of 11, so the work does not divide
            // evenly, and 16 threads outnumber the nine tiles.
            const Panel p = randomPanel(203, 11, 3, 5, shape);
            const PathTables one = tablesOf(p, false, 1, kernel);
            for (int threads : {2, 5, 16}) {
                const PathTables many = tablesOf(p, false, threads, kernel);
                EXPECT_TRUE(haveSameBits(one.gram, many.gram)) << threads;
                EXPECT_TRUE(haveSameBits(one.cross, many.cross)) << threads;
                EXPECT_TRUE(haveSameBits(one.yWy, many.yWy)) << threads;
            }
        }
}

// A W that differs from W' in one pair is used as its symmetric part (W + W')/2, whose entries
// are those of the factor the tables average: the same bits, whichever part of the product
// found the difference first and however many threads share it. Pairs in the first tile (found
// last, so the whole product runs again), in the last tile, and inside the last diagonal block;
// odd sizes with several row groups.
TEST(PathTables, OneAsymmetricPairGivesTheBitsOfTheSymmetricPart) {
    // With 203 rows the last tile starts at row 192, so the pair (202, 200) lies wholly inside its
    // diagonal block, while (202, 0) is far from it. With 192 rows, row 191 ends the eighth full
    // tile.
    const struct {
        const char* name;
        int M, row, col;
    } cases[] = {{"first_tile", 203, 1, 0},
                 {"last_tile_first_column", 203, 202, 0},
                 {"last_diagonal_block", 203, 202, 200},
                 {"last_tile_of_a_full_group", 192, 191, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Panel p = randomPanel(c.M, 6, 3, 17, WeightShape::spd);
        // Only one entry of the pair moves, so the symmetric part rises by about 0.125 at both
        // positions.
        p.W[c.row + (std::size_t)p.M * c.col] += 0.25;
        Panel symmetrised = p;
        // Reads p.W and writes the copy, so no average is built from an entry already averaged.
        // Addition commutes in floating point, so the mirrored entries get identical bits and the
        // result is exactly symmetric.
        for (int r = 0; r < p.M; ++r)
            for (int col = 0; col < p.M; ++col)
                symmetrised.W[r + (std::size_t)p.M * col] =
                    0.5 * (p.W[r + (std::size_t)p.M * col] + p.W[col + (std::size_t)p.M * r]);
        const PathTables expected = tablesOf(symmetrised, false);
        ASSERT_EQ(expected.weights, WeightStructure::symmetric);
        for (int threads : {1, 2, 7, 16}) {
            const PathTables got = tablesOf(p, false, threads);
            EXPECT_EQ(got.weights, WeightStructure::nonSymmetric) << threads;
            EXPECT_TRUE(haveSameBits(got.gram, expected.gram)) << threads;
            EXPECT_TRUE(haveSameBits(got.cross, expected.cross)) << threads;
            EXPECT_TRUE(haveSameBits(got.yWy, expected.yWy)) << threads;
        }
    }
}

// W's non-zero entries in compressed columns.
struct CompressedW {
    std::vector<double> values;
    // Column c occupies positions starts[c] up to, not including, starts[c + 1]. The leading 0
    // makes that hold for the first column and gives M + 1 entries in all.
    std::vector<std::ptrdiff_t> rows, starts{0};
    explicit CompressedW(const Panel& p) {
        for (int c = 0; c < p.M; ++c) {
            for (int r = 0; r < p.M; ++r) {
                const double w = p.W[r + (std::size_t)p.M * c];
                if (w == 0.0) continue;
                values.push_back(w);
                rows.push_back(r);
            }
            // Pushed for every column, even one without entries, whose start then equals its end.
            starts.push_back((std::ptrdiff_t)values.size());
        }
    }
};

// Taking the identity view leaves the dense pointer null, so W is supplied only through sparseW.
// Those pointers borrow w's vectors, which must live through the build.
PathTables sparseTablesOf(const Panel& p, const CompressedW& w, int threads = 0) {
    pathsolver::PanelView view = viewOf(p, true);
    view.sparseW = {w.values.data(), w.rows.data(), w.starts.data()};
    PathTables tables;
    pathsolver::buildPathTables(view, tables, threads);
    return tables;
}

void expectNear(const std::vector<double>& got, const std::vector<double>& expected) {
    // A failed ASSERT leaves only this helper, which keeps the loop below from reading past the
    // shorter vector; the calling test carries on.
    ASSERT_EQ(got.size(), expected.size());
    double largest = 0.0;
    // The tolerance scales with the largest entry of the whole table, so small entries are held to
    // an absolute error rather than a relative one.
    for (double v : expected) largest = std::fmax(largest, std::fabs(v));
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], expected[i], 1e-13 * largest + 1e-300) << i;
}

// The sparse pass against the dense one (itself checked above) on the same W: the structure found
// and the moments, also for a W whose stored pattern is not symmetric.
TEST(PathTables, SparseWMatchesTheDensePass) {
    for (const TableCase& tc : kTableCases) {
        if (tc.noW) continue;
        SCOPED_TRACE(tc.name);
        Panel p = randomPanel(tc.M, tc.T, tc.K, 11, tc.shape);
        if (tc.diagonal) p = withDiagonalWeights(p);
        if (tc.M == 1) p.W[0] = 1.0;
        // Index M - 1 is the last row of column 0. Its mirror in the last column keeps its value,
        // so the stored pattern is one-sided; the change precedes both builds, so they see the
        // same W.
        if (tc.shape == WeightShape::nonSymmetric) p.W[tc.M - 1] = 0.0;  // W(M, 1) not stored
        const PathTables dense = tablesOf(p, false);
        const CompressedW w(p);
        const PathTables sparse = sparseTablesOf(p, w);
        EXPECT_EQ(sparse.weights, dense.weights);
        expectNear(sparse.gram, dense.gram);
        expectNear(sparse.cross, dense.cross);
        expectNear(sparse.yWy, dense.yWy);
        for (int threads : {1, 3, 16}) {
            const PathTables many = sparseTablesOf(p, w, threads);
            EXPECT_TRUE(haveSameBits(sparse.gram, many.gram)) << threads;
            EXPECT_TRUE(haveSameBits(sparse.yWy, many.yWy)) << threads;
        }
    }
}

// With no units the divisor M T is 0, so dividing the empty sums by it would give NaN; the tables
// must instead keep their full sizes for T = 4 and K = 2, 16 and 8 entries, all zero.
TEST(PathTables, NoUnitsGivesZeroTables) {
    Panel p = randomPanel(0, 4, 2, 1, WeightShape::identity);
    const PathTables tables = tablesOf(p, true);
    EXPECT_EQ(tables.gram, std::vector<double>(4 * 2 * 2, 0.0));
    EXPECT_EQ(tables.cross, std::vector<double>(4 * 2, 0.0));
}

}  // namespace
}  // namespace testing
}  // namespace panelbrk
