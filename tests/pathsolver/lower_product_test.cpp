// The kernels of a dense W's product U = L Z against its straightforward form: every entry of U
// summed over L's columns from L's formula, in long double. Each kernel this processor has is
// within 4 n u sum |L(r, c) Z(c, j)| of it (n terms, u the unit roundoff: the bound of a
// recursive sum with a rounding of each product); the AVX2 and AVX-512 kernels, which both take
// every term by a fused multiply-add in the same order, give the same bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "pathsolver/lower_factor.h"
#include "pathsolver/lower_product.h"
#include "pathsolver/path_tables.h"
#include "support/same_bits.h"

namespace panelbrk {
namespace testing {
namespace {

using pathsolver::Index;
using pathsolver::kProductColumns;
using pathsolver::kTileRows;
using pathsolver::ProductKernel;

struct Product {
    std::vector<double> U;
    bool differ = false;
};

// U = L Z as the tables compute it: tiles of rows in groups of groupTiles, L's columns packed
// `depth` at a time, the columns of U in passes of `passColumns`.
Product kernelProduct(ProductKernel kernel, const std::vector<double>& W, Index M,
                      const std::vector<double>& Z, Index columns, Index depth, Index groupTiles,
                      Index passColumns) {
    const pathsolver::LowerProduct product = pathsolver::lowerProduct(kernel);
    const Index tiles = (M + kTileRows - 1) / kTileRows, pieceStride = kTileRows * depth;
    std::vector<double> panels(static_cast<std::size_t>(pieceStride * groupTiles), -7.0);
    Product out;
    out.U.assign(static_cast<std::size_t>(M * columns), std::numeric_limits<double>::quiet_NaN());
    for (Index tile0 = 0; tile0 < tiles; tile0 += groupTiles) {
        const Index tile1 = std::min(tiles, tile0 + groupTiles);
        const Index reach = std::min(M, tile1 * kTileRows);
        for (Index c0 = 0; c0 < reach; c0 += depth) {
            const Index c1 = std::min(reach, c0 + depth);
            for (Index tile = tile0; tile < tile1; ++tile) {
                const Index end = std::min({c1, M, (tile + 1) * kTileRows});
                if (c0 < end)
                    out.differ |=
                        pathsolver::packLowerPanel(W.data(), M, tile * kTileRows, c0, end, true,
                                                   panels.data() + pieceStride * (tile - tile0));
            }
            for (Index n0 = 0; n0 < columns; n0 += passColumns)
                product(panels.data(), pieceStride, M, Z.data(), tile0, tile1, c0, c1, n0,
                        std::min(columns, n0 + passColumns), out.U.data());
        }
    }
    return out;
}

struct ProductCase {
    const char* name;
    Index M, columns, depth, groupTiles, passColumns;
};

// M below, at and past a tile, past a group of tiles and several pieces of L deep; one and
// several passes over the columns; pieces of L shallower than a tile.
const ProductCase kProductCases[] = {
    {"one_unit", 1, 8, 256, 2, 32},
    {"below_a_tile", 23, 8, 256, 2, 32},
    {"one_tile", 24, 16, 256, 2, 32},
    {"past_a_tile", 25, 16, 256, 2, 32},
    {"past_a_group", 49, 24, 256, 2, 32},
    {"several_pieces", 131, 40, 32, 2, 16},
    {"shallow_pieces", 70, 8, 2, 3, 8},
    {"deep", 301, 16, 256, 2, 32},
};

TEST(LowerProduct, EveryKernelMatchesTheStraightforwardProduct) {
    std::mt19937_64 rng(3);
    std::normal_distribution<double> normal(0.0, 1.0);
    for (const ProductCase& pc : kProductCases) {
        SCOPED_TRACE(pc.name);
        ASSERT_EQ(pc.columns % kProductColumns, 0);
        const Index M = pc.M;
        std::vector<double> W(static_cast<std::size_t>(M * M)),
            Z(static_cast<std::size_t>(M * pc.columns));
        for (double& v : W) v = normal(rng);  // not symmetric: L averages W and W'
        for (double& v : Z) v = normal(rng);
        std::vector<double> want(Z.size()), bound(Z.size());
        for (Index j = 0; j < pc.columns; ++j)
            for (Index r = 0; r < M; ++r) {
                long double sum = 0.0L, magnitude = 0.0L;
                for (Index c = 0; c <= r; ++c) {
                    const long double l = c == r
                                              ? 0.5L * W[r + M * r]
                                              : 0.5L * ((long double)W[c + M * r] + W[r + M * c]);
                    const long double term = l * Z[c + M * j];
                    sum += term;
                    magnitude += std::fabs(term);
                }
                want[r + M * j] = (double)sum;
                bound[r + M * j] = 4.0 * double(r + 1) * 0.5 *
                                   std::numeric_limits<double>::epsilon() * (double)magnitude;
            }
        std::vector<double> fused;
        for (ProductKernel kernel :
             {ProductKernel::portable, ProductKernel::avx2, ProductKernel::avx512}) {
            if (!pathsolver::productKernelAvailable(kernel)) continue;
            SCOPED_TRACE(pathsolver::productKernelName(kernel));
            const Product got =
                kernelProduct(kernel, W, M, Z, pc.columns, pc.depth, pc.groupTiles, pc.passColumns);
            EXPECT_EQ(got.differ, M > 1);
            for (std::size_t e = 0; e < want.size(); ++e)
                ASSERT_NEAR(got.U[e], want[e], bound[e] + 1e-300)
                    << "row " << e % M << " column " << e / M;
            if (kernel == ProductKernel::portable) continue;
            if (fused.empty())
                fused = got.U;
            else
                EXPECT_TRUE(haveSameBits(got.U, fused));
        }
    }
}

// automatic is the widest kernel the processor has, and names it; the tables refuse a kernel it
// has not (run in the portable build, which has neither AVX2 nor AVX-512).
TEST(LowerProduct, AutomaticIsTheWidestAvailableKernel) {
    const ProductKernel chosen = pathsolver::resolvedProductKernel(ProductKernel::automatic);
    const ProductKernel widest =
        pathsolver::productKernelAvailable(ProductKernel::avx512) ? ProductKernel::avx512
        : pathsolver::productKernelAvailable(ProductKernel::avx2) ? ProductKernel::avx2
                                                                  : ProductKernel::portable;
    EXPECT_EQ(chosen, widest);
    EXPECT_STREQ(pathsolver::productKernelName(ProductKernel::automatic),
                 pathsolver::productKernelName(widest));
#if defined(PANELBRK_PORTABLE)
    EXPECT_EQ(chosen, ProductKernel::portable);
#endif
    const std::vector<double> y(6, 1.0), X(6, 1.0), W = {2.0, 1.0, 1.0, 2.0};
    for (ProductKernel kernel : {ProductKernel::avx2, ProductKernel::avx512}) {
        if (pathsolver::productKernelAvailable(kernel)) continue;
        pathsolver::PathTables tables;
        EXPECT_THROW(pathsolver::buildPathTables({y.data(), X.data(), W.data(), 2, 3, 1}, tables, 1,
                                                 {}, kernel),
                     std::invalid_argument);
    }
}

}  // namespace
}  // namespace testing
}  // namespace panelbrk
