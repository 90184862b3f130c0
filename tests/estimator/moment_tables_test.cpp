/*
 * Checks the per-period moment tables and their tail sums, first on small inputs with known
 * answers and then bit for bit against a reference implementation. The larger tests run the
 * builder over kernel paths and thread counts, bring its output into the reference's layout with
 * asPeriodTable and compare the bits. One of them passes W as a full matrix; the other passes it
 * as compressed columns while the reference gets the full matrix with the same entries. Panels
 * come from fixed seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "estimator/moment_tables.h"
#include "tests/reference/reference_estimator.h"
#include "tests/support/test_support.h"

namespace panelbrk {
namespace {

using testing::Panel;
using testing::randomPanel;
using testing::sameBits;
using testing::WeightShape;

// The fast tables laid out as the reference ones: period t's entry e at t + T*e.
std::vector<double> asPeriodTable(const std::vector<double>& periodMajor, Index T, Index width) {
    // With T = 2 and width = 2, {a0, a1, b0, b1}, where a is period 0 and b is period 1, becomes
    // {a0, b0, a1, b1}. The width is K * K for the gram tables and K for the cross tables; with K
    // = 0 both sides are empty.
    std::vector<double> out(periodMajor.size());
    for (Index t = 0; t < T; ++t)
        for (Index e = 0; e < width; ++e) out[t + T * e] = periodMajor[t * width + e];
    return out;
}

// One unit, two periods, one regressor. The products x * x are 1 and 1, and x * y are 1 and 2;
// each is halved, giving 0.5, 0.5 and 0.5, 1.0. The tail at t sums the periods from t to the last,
// so crossTail is 0.5 + 1.0 = 1.5 and then 1.0.
TEST(MomentTables, WorkedExample) {
    const double y[] = {1, 2}, X[] = {1, 1}, W[] = {1};
    MomentTables tables;
    buildMomentTables(y, X, W, 1, 2, 1, tables);
    EXPECT_EQ(tables.gram, (std::vector<double>{0.5, 0.5}));
    EXPECT_EQ(tables.cross, (std::vector<double>{0.5, 1.0}));
    EXPECT_EQ(tables.gramTail, (std::vector<double>{1.0, 0.5}));
    EXPECT_EQ(tables.crossTail, (std::vector<double>{1.5, 1.0}));
}

// With T = 1 the tail at period 0 covers that period alone, so it must be the table itself down to
// the last bit.
TEST(MomentTables, SinglePeriodTailsEqualTheTables) {
    const Panel p = randomPanel(6, 1, 3, 2);
    MomentTables tables;
    buildMomentTables(p.y.data(), p.X.data(), p.W.data(), p.M, p.T, p.K, tables);
    EXPECT_TRUE(sameBits(tables.gramTail, tables.gram));
    EXPECT_TRUE(sameBits(tables.crossTail, tables.cross));
}

TEST(MomentTables, ARegressorThatVanishesGivesZeroTailRowsAndColumns) {
    Panel p = randomPanel(5, 6, 3, 4);
    // Entries of X per regressor, 5 * 6 = 30 here. Unit i, period t, regressor k sits at i * T + t
    // + MT * k, so the loop below clears regressor 1 from period 3 on.
    const Index MT = Index{p.M} * p.T;
    for (int i = 0; i < p.M; ++i)
        for (int t = 3; t < p.T; ++t) p.X[Index{i} * p.T + t + MT * 1] = 0.0;
    MomentTables tables;
    buildMomentTables(p.y.data(), p.X.data(), p.W.data(), p.M, p.T, p.K, tables);
    for (Index t = 3; t < p.T; ++t)
        for (Index e = 0; e < p.K; ++e) {
            // Row 1 and then column 1 of the K by K block. The tail at t >= 3 sums only periods
            // where regressor 1 is zero, so both must vanish.
            EXPECT_EQ(tables.gramTailAt(t)[1 + p.K * e], 0.0);
            EXPECT_EQ(tables.gramTailAt(t)[e + p.K * 1], 0.0);
        }
    // The tail at period 2 still includes period 2, where the regressor was left alone. This shows
    // the zeros above come from the data and not from an unfilled table.
    EXPECT_NE(tables.gramTailAt(2)[1 + p.K * 1], 0.0);
}

// Every kernel path and thread count gives the reference's bits, for odd sizes, NaN and
// Inf entries and a non-symmetric W.
TEST(MomentTables, MatchTheReferenceBitForBit) {
    struct Case {
        int M, T, K;
        WeightShape shape;
        bool specials;
    };
    // An AVX2 register holds four doubles, so sizes such as 5, 7, 9, 17 and 33 leave a remainder
    // for code that works in fours. The rows with M = 0 or K = 0 check empty tables.
    const Case cases[] = {
        {1, 1, 1, WeightShape::identity, false}, {3, 2, 2, WeightShape::nonSymmetric, false},
        {7, 3, 3, WeightShape::spd, true},       {9, 13, 5, WeightShape::nonSymmetric, true},
        {5, 9, 7, WeightShape::banded, false},   {17, 6, 4, WeightShape::spd, true},
        {0, 4, 2, WeightShape::identity, false}, {6, 5, 9, WeightShape::nonSymmetric, true},
        {33, 21, 6, WeightShape::spd, false},    {4, 8, 0, WeightShape::identity, false},
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::uint64_t seed = 100;
    for (const Case& c : cases) {
        Panel p = randomPanel(c.M, c.T, c.K, ++seed, c.shape);
        // Needs a non-empty X and y and at least two entries in W. Rows with M = 0 or K = 0 must
        // therefore leave specials off: for an empty y, size() - 1 would wrap around.
        if (c.specials) {
            p.X[p.X.size() / 3] = nan;
            p.X[p.X.size() / 2] = -inf;
            p.y[p.y.size() - 1] = inf;
            p.W[1] = -0.0;
        }
        reference::PeriodTables expected;
        reference::buildMomentTables(p.y.data(), p.X.data(), p.W.data(), p.M, p.T, p.K, expected);
        for (KernelPath path : {KernelPath::portable, KernelPath::avx2}) {
            // Running AVX2 instructions on a processor without them would end the program, so that
            // path is skipped there.
            if (path == KernelPath::avx2 && !avx2Available()) continue;
            for (int threads : {1, 3, 8}) {
                SCOPED_TRACE(::testing::Message() << "M=" << c.M << " T=" << c.T << " K=" << c.K
                                                  << " threads=" << threads
                                                  << " avx2=" << (path == KernelPath::avx2));
                MomentTables tables;
                buildMomentTables(p.y.data(), p.X.data(), p.W.data(), p.M, p.T, p.K, tables,
                                  threads, path);
                const Index KK = Index{c.K} * c.K;
                // NaN entries are expected in some tables, and the == of vectors would reject them
                // even when both sides agree.
                EXPECT_TRUE(sameBits(asPeriodTable(tables.gram, c.T, KK), expected.gramTable));
                EXPECT_TRUE(sameBits(asPeriodTable(tables.gramTail, c.T, KK), expected.gramTail));
                EXPECT_TRUE(sameBits(asPeriodTable(tables.cross, c.T, c.K), expected.crossTable));
                EXPECT_TRUE(sameBits(asPeriodTable(tables.crossTail, c.T, c.K), expected.crossTail));
            }
        }
    }
}

// A sparse W against the reference on the dense W with the same entries: with regressors that
// are not finite too, where the terms of W's zeros count, and with stored zeros (+0 and -0).
TEST(MomentTables, SparseWMatchesTheReferenceOnFullW) {
    struct Case {
        int M, T, K;
        WeightShape shape;
        bool specials;
    };
    const Case cases[] = {
        {1, 1, 1, WeightShape::identity, false}, {7, 3, 3, WeightShape::spd, true},
        {9, 13, 5, WeightShape::nonSymmetric, true}, {5, 9, 7, WeightShape::banded, false},
        {0, 4, 2, WeightShape::identity, false}, {6, 5, 9, WeightShape::nonSymmetric, true},
        {33, 21, 6, WeightShape::spd, false},    {4, 8, 0, WeightShape::identity, false},
    };
    std::uint64_t seed = 300;
    for (const Case& c : cases) {
        Panel p = randomPanel(c.M, c.T, c.K, ++seed, c.shape);
        const Index M = c.M;
        // Stored: the diagonal and a third of the rest; what is not stored is zero.
        std::vector<double> values;
        // Compressed columns: starts opens with 0 and gains one entry per column, so column col
        // owns the values from starts[col] up to but not including starts[col + 1]. It ends with M
        // + 1 entries, just {0} when M = 0.
        std::vector<std::ptrdiff_t> rows, starts(1, 0);
        for (Index col = 0; col < M; ++col) {
            for (Index r = 0; r < M; ++r) {
                // A reference into the full matrix, so each change below also reaches the W that
                // the reference multiplies with. A copy would let the two forms drift apart.
                double& w = p.W[r + M * col];
                // Off the diagonal an entry stays when r - col is a multiple of 3. For M = 7,
                // column 0 keeps rows 0, 3 and 6 and column 1 keeps rows 1 and 4, so starts begins
                // 0, 3, 5.
                if (r != col && (r + 2 * col) % 3 != 0) {
                    w = 0.0;
                    continue;
                }
                // Entries that are not stored have already been skipped, so the stored -0 arises
                // only when M - 1 is a multiple of 3: M = 1, 4 and 7 in this list.
                if (r == 0 && col == M - 1) w = -0.0;  // a stored -0 and, next, a stored +0
                if (r == 1 && col == 1) w = 0.0;
                values.push_back(w);
                rows.push_back(r);
            }
            starts.push_back(static_cast<std::ptrdiff_t>(values.size()));
        }
        if (c.specials) {
            p.X[p.X.size() / 3] = std::numeric_limits<double>::quiet_NaN();
            p.X[p.X.size() / 2] = -std::numeric_limits<double>::infinity();
            p.y[p.y.size() - 1] = std::numeric_limits<double>::infinity();
        }
        // Takes raw pointers, so it is built after the last push_back; a vector that grew later
        // could move its data.
        const SparseColumns sparseW{values.data(), rows.data(), starts.data()};
        reference::PeriodTables expected;
        reference::buildMomentTables(p.y.data(), p.X.data(), p.W.data(), p.M, p.T, p.K, expected);
        for (KernelPath path : {KernelPath::portable, KernelPath::avx2}) {
            if (path == KernelPath::avx2 && !avx2Available()) continue;
            for (int threads : {1, 3}) {
                SCOPED_TRACE(::testing::Message() << "M=" << c.M << " T=" << c.T << " K=" << c.K
                                                  << " threads=" << threads
                                                  << " avx2=" << (path == KernelPath::avx2));
                MomentTables tables;
                // The full W is passed as null, so the weights can come only from sparseW.
                buildMomentTables(p.y.data(), p.X.data(), nullptr, sparseW, p.M, p.T, p.K, tables,
                                  threads, path);
                const Index KK = Index{c.K} * c.K;
                EXPECT_TRUE(sameBits(asPeriodTable(tables.gram, c.T, KK), expected.gramTable));
                EXPECT_TRUE(sameBits(asPeriodTable(tables.gramTail, c.T, KK), expected.gramTail));
                EXPECT_TRUE(sameBits(asPeriodTable(tables.cross, c.T, c.K), expected.crossTable));
                EXPECT_TRUE(sameBits(asPeriodTable(tables.crossTail, c.T, c.K), expected.crossTail));
            }
        }
    }
}

}  // namespace
}  // namespace panelbrk
