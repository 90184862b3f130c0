#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "estimator/moment_tables.h"
#include "numerics/array_kernels.h"
#include "tests/reference/reference_kernels.h"

namespace panelbrk {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(ArrayKernels, Norm2) {
    const double v[] = {3.0, 4.0};
    const double withNaN[] = {1.0, kNaN};
    EXPECT_EQ(norm2(v, 0), 0.0);
    EXPECT_EQ(norm2(v, 2), 5.0);
    EXPECT_TRUE(std::isnan(norm2(withNaN, 2)));
}

TEST(ArrayKernels, ZeroVectorIgnoresNonPositiveSizes) {
    std::vector<double> v = {1.0, 2.0};
    zeroVector(v.data(), 0);
    zeroVector(v.data(), -3);
    EXPECT_EQ(v, (std::vector<double>{1.0, 2.0}));
    zeroVector(v.data(), 2);
    EXPECT_EQ(v, (std::vector<double>{0.0, 0.0}));
    EXPECT_FALSE(std::signbit(v[0]));
}

TEST(ReferenceKernels, ReverseCumsumChainGivesTailSums) {
    const std::vector<double> column = {1.0, 2.0, 3.0};
    std::vector<double> reversed(3), cumulated(3), tails(3);
    reference::cumsumColumns(column.data(), 3, 1, cumulated.data());
    EXPECT_EQ(cumulated, (std::vector<double>{1.0, 3.0, 6.0}));
    reference::reverseColumns(column.data(), 3, 1, reversed.data());
    EXPECT_EQ(reversed, (std::vector<double>{3.0, 2.0, 1.0}));
    reference::cumsumColumns(reversed.data(), 3, 1, cumulated.data());
    reference::reverseColumns(cumulated.data(), 3, 1, tails.data());
    EXPECT_EQ(tails, (std::vector<double>{6.0, 5.0, 3.0}));
}

TEST(ReferenceKernels, ExtractRowReadsAcrossColumns) {
    const double table[] = {1, 2, 3, 4, 5, 6};  // 3 x 2, columns (1,2,3) and (4,5,6)
    double row[2];
    reference::extractRow(table, 3, 2, 1, row);
    EXPECT_EQ(row[0], 2.0);
    EXPECT_EQ(row[1], 5.0);
}

TEST(ReferenceKernels, WeightedCrossProductGroupsAsZ1tWThenZ2) {
    // Z1 (3 x 2), Z2 (3 x 1) and a non-symmetric W: the result uses W as stored.
    const double Z1[] = {1, 2, 3, 0, 1, -1};
    const double Z2[] = {2, -1, 1};
    const double identity[] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const double W[] = {1, 0, 0, 5, 1, 0, 0, 0, 1};  // W(0,1) = 5, W(1,0) = 0
    double out[2];
    reference::weightedCrossProduct(Z1, 3, 2, identity, Z2, 1, out);
    EXPECT_EQ(out[0], 1 * 2 + 2 * -1 + 3 * 1);
    EXPECT_EQ(out[1], 0 * 2 + 1 * -1 + -1 * 1);
    reference::weightedCrossProduct(Z1, 3, 2, W, Z2, 1, out);
    // Z1' W Z2 with (W Z2) = (2 - 5, -1, 1): row 0 of Z1' gives 1*-3 + 2*-1 + 3*1.
    EXPECT_EQ(out[0], -2.0);
    EXPECT_EQ(out[1], 0 * -3 + 1 * -1 + -1 * 1);
    // An empty inner dimension still stores zeros.
    out[0] = out[1] = 7.0;
    reference::weightedCrossProduct(Z1, 0, 2, W, Z2, 1, out);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 0.0);
}

// a*b rounds to exactly 1 but is 1 - 2^-54; a fused multiply-add of a*b - 1 would give -2^-54.
const double kA = 1.0 + std::ldexp(1.0, -27);
const double kB = 1.0 - std::ldexp(1.0, -27);

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Compiled with FMA available, so a build that allowed contraction would fuse here.
__attribute__((target("fma"), noinline)) double productMinusOne(double a, double b) {
    return a * b - 1.0;
}
#else
double productMinusOne(double a, double b) { return a * b - 1.0; }
#endif

TEST(BitExactBuild, NoFusedMultiplyAdd) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (!__builtin_cpu_supports("fma")) GTEST_SKIP() << "processor has no FMA";
#endif
    volatile double a = kA, b = kB;
    EXPECT_EQ(productMinusOne(a, b), 0.0);
    // The library's own sums: 0 + 1*(-1) + a*b with W = I, M = 2, T = K = 1 must give exactly 0.
    const double minusOne[] = {-1.0, kA}, ones[] = {1.0, kB};
    double out;
    matVec(minusOne, 1, 2, ones, &out);
    EXPECT_EQ(out, 0.0);
    const double y[] = {-1.0, kB}, X[] = {1.0, kA}, W[] = {1.0, 0.0, 0.0, 1.0};
    for (KernelPath path : {KernelPath::portable, KernelPath::avx2}) {
        if (path == KernelPath::avx2 && !avx2Available()) continue;
        MomentTables tables;
        buildMomentTables(y, X, W, 2, 1, 1, tables, 1, path);
        EXPECT_EQ(tables.cross[0], 0.0);
    }
}

}  // namespace
}  // namespace panelbrk
