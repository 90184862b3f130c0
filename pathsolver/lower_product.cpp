// The kernels of the product U = L Z and the choice among them.
//
// A tile is kTileRows rows of U by a few columns, its sums held in registers while it runs down
// the packed columns of L. The AVX-512 kernel takes the tile whole, 24 rows in three vectors of
// eight by eight columns: 24 accumulators, three vectors of L and a broadcast of Z in the 32
// registers, one fused multiply-add per accumulator for every three loads. The AVX2 kernel and
// the portable one take it in two halves of twelve rows by four columns, as twelve
// accumulators and three columns of L fill the sixteen AVX registers. Every entry of U is the
// same sum in the same order in all of them, whoever computes the tile.
#include "pathsolver/lower_product.h"

#include <algorithm>
#include <cstring>

namespace panelbrk {
namespace pathsolver {

namespace {

// GCC's and Clang's vector extensions give the kernels their registers; x86 adds the AVX2/FMA
// and AVX-512 copies. PANELBRK_PORTABLE (and any other compiler) keeps plain C++.
#if defined(__GNUC__) && !defined(PANELBRK_PORTABLE)
#define PANELBRK_VECTOR_TILES 1
#define PANELBRK_ALWAYS_INLINE __attribute__((always_inline)) inline
typedef double Vec4 __attribute__((vector_size(32)));
#if defined(__x86_64__) || defined(__i386__)
#define PANELBRK_X86_TILES 1
typedef double Vec8 __attribute__((vector_size(64)));
#endif
#else
#define PANELBRK_ALWAYS_INLINE inline
#endif

constexpr Index kHalfRows = kTileRows / 2;  // rows of the AVX2 and portable kernels' tiles
constexpr Index kHalfColumns = 4;           // their columns
static_assert(kHalfRows == 12, "the four-lane kernels hold twelve rows in three vectors");
static_assert(kProductColumns % kHalfColumns == 0, "whole four-column tiles");

// The sums of rows [r0, r0 + rows) of U, columns n0..n0+3, continued (or started, c0 = 0) over
// columns [c0, c1) of L, whose entries of those rows are at first + kTileRows (c - c0).
PANELBRK_ALWAYS_INLINE void plainHalfTile(const double* first, Index M, const double* Z,
                                          Index r0, Index rows, Index n0, Index c0, Index c1,
                                          double* U) {
    double a[kHalfColumns][kHalfRows] = {};
    for (Index j = 0; j < kHalfColumns; ++j)
        if (c0 > 0)
            std::memcpy(a[j], U + M * (n0 + j) + r0, static_cast<std::size_t>(rows) * sizeof(double));
    for (Index c = c0; c < c1; ++c) {
        const double* w = first + kTileRows * (c - c0);
        for (Index j = 0; j < kHalfColumns; ++j) {
            const double zc = Z[M * (n0 + j) + c];
            for (Index i = 0; i < kHalfRows; ++i) a[j][i] += w[i] * zc;
        }
    }
    for (Index j = 0; j < kHalfColumns; ++j)
        std::memcpy(U + M * (n0 + j) + r0, a[j], static_cast<std::size_t>(rows) * sizeof(double));
}

#if defined(PANELBRK_VECTOR_TILES)
// The same sums in vectors of four.
PANELBRK_ALWAYS_INLINE void vectorHalfTile(const double* first, Index M, const double* Z,
                                           Index r0, Index rows, Index n0, Index c0, Index c1,
                                           double* U) {
    Vec4 a0[kHalfColumns], a1[kHalfColumns], a2[kHalfColumns];
    const double* z[kHalfColumns];
    for (Index j = 0; j < kHalfColumns; ++j) {
        z[j] = Z + M * (n0 + j);
        const double* sums = U + M * (n0 + j) + r0;
        if (c0 == 0) {
            a0[j] = a1[j] = a2[j] = Vec4{};
        } else if (rows == kHalfRows) {
            std::memcpy(&a0[j], sums, sizeof(Vec4));
            std::memcpy(&a1[j], sums + 4, sizeof(Vec4));
            std::memcpy(&a2[j], sums + 8, sizeof(Vec4));
        } else {
            double in[kHalfRows] = {};
            std::memcpy(in, sums, static_cast<std::size_t>(rows) * sizeof(double));
            std::memcpy(&a0[j], in, sizeof(Vec4));
            std::memcpy(&a1[j], in + 4, sizeof(Vec4));
            std::memcpy(&a2[j], in + 8, sizeof(Vec4));
        }
    }
    for (Index c = c0; c < c1; ++c) {
        const double* w = first + kTileRows * (c - c0);
        Vec4 w0, w1, w2;
        std::memcpy(&w0, w, sizeof w0);
        std::memcpy(&w1, w + 4, sizeof w1);
        std::memcpy(&w2, w + 8, sizeof w2);
        for (Index j = 0; j < kHalfColumns; ++j) {
            const double zc = z[j][c];
            a0[j] += w0 * zc;
            a1[j] += w1 * zc;
            a2[j] += w2 * zc;
        }
    }
    for (Index j = 0; j < kHalfColumns; ++j) {
        double* sums = U + M * (n0 + j) + r0;
        if (rows == kHalfRows) {
            std::memcpy(sums, &a0[j], sizeof(Vec4));
            std::memcpy(sums + 4, &a1[j], sizeof(Vec4));
            std::memcpy(sums + 8, &a2[j], sizeof(Vec4));
            continue;
        }
        double out[kHalfRows];
        std::memcpy(out, &a0[j], sizeof(Vec4));
        std::memcpy(out + 4, &a1[j], sizeof(Vec4));
        std::memcpy(out + 8, &a2[j], sizeof(Vec4));
        std::memcpy(sums, out, static_cast<std::size_t>(rows) * sizeof(double));
    }
}
#endif

// The product over a piece in half tiles; every half runs over its whole tile's columns, so
// that each entry takes the terms the AVX-512 kernel gives it.
template <void (*HalfTile)(const double*, Index, const double*, Index, Index, Index, Index, Index,
                           double*)>
PANELBRK_ALWAYS_INLINE void halfTileProduct(const double* panels, Index pieceStride, Index M,
                                            const double* Z, Index tile0, Index tile1, Index c0,
                                            Index c1, Index n0, Index n1, double* U) {
    for (Index tile = tile0; tile < tile1; ++tile) {
        const Index end = std::min({c1, M, (tile + 1) * kTileRows});
        if (c0 >= end) continue;
        const double* panel = panels + pieceStride * (tile - tile0);
        for (Index half = 0; half < 2; ++half) {
            const Index r0 = tile * kTileRows + half * kHalfRows;
            const Index rows = std::min(kHalfRows, M - r0);
            if (rows <= 0) break;
            for (Index n = n0; n < n1; n += kHalfColumns)
                HalfTile(panel + half * kHalfRows, M, Z, r0, rows, n, c0, end, U);
        }
    }
}

void portableProduct(const double* panels, Index pieceStride, Index M, const double* Z,
                     Index tile0, Index tile1, Index c0, Index c1, Index n0, Index n1, double* U) {
    halfTileProduct<plainHalfTile>(panels, pieceStride, M, Z, tile0, tile1, c0, c1, n0, n1, U);
}

#if defined(PANELBRK_X86_TILES)
__attribute__((target("avx2,fma"))) void avx2Product(const double* panels, Index pieceStride,
                                                     Index M, const double* Z, Index tile0,
                                                     Index tile1, Index c0, Index c1, Index n0,
                                                     Index n1, double* U) {
    halfTileProduct<vectorHalfTile>(panels, pieceStride, M, Z, tile0, tile1, c0, c1, n0, n1, U);
}

constexpr Index kWideColumns = kProductColumns;  // the AVX-512 tile's columns

// The whole tile of rows [r0, r0 + rows), columns n0..n0+7, in three vectors of eight rows.
__attribute__((target("avx512f"))) PANELBRK_ALWAYS_INLINE void wideTile(
    const double* first, Index M, const double* Z, Index r0, Index rows, Index n0, Index c0,
    Index c1, double* U) {
    static_assert(kTileRows == 24, "the AVX-512 tile holds 24 rows in three vectors");
    Vec8 a0[kWideColumns], a1[kWideColumns], a2[kWideColumns];
    const double* z[kWideColumns];
    for (Index j = 0; j < kWideColumns; ++j) {
        z[j] = Z + M * (n0 + j);
        const double* sums = U + M * (n0 + j) + r0;
        if (c0 == 0) {
            a0[j] = a1[j] = a2[j] = Vec8{};
        } else if (rows == kTileRows) {
            std::memcpy(&a0[j], sums, sizeof(Vec8));
            std::memcpy(&a1[j], sums + 8, sizeof(Vec8));
            std::memcpy(&a2[j], sums + 16, sizeof(Vec8));
        } else {
            double in[kTileRows] = {};
            std::memcpy(in, sums, static_cast<std::size_t>(rows) * sizeof(double));
            std::memcpy(&a0[j], in, sizeof(Vec8));
            std::memcpy(&a1[j], in + 8, sizeof(Vec8));
            std::memcpy(&a2[j], in + 16, sizeof(Vec8));
        }
    }
    for (Index c = c0; c < c1; ++c) {
        const double* w = first + kTileRows * (c - c0);
        Vec8 w0, w1, w2;
        std::memcpy(&w0, w, sizeof w0);
        std::memcpy(&w1, w + 8, sizeof w1);
        std::memcpy(&w2, w + 16, sizeof w2);
        for (Index j = 0; j < kWideColumns; ++j) {
            const double zc = z[j][c];
            a0[j] += w0 * zc;
            a1[j] += w1 * zc;
            a2[j] += w2 * zc;
        }
    }
    for (Index j = 0; j < kWideColumns; ++j) {
        double* sums = U + M * (n0 + j) + r0;
        if (rows == kTileRows) {
            std::memcpy(sums, &a0[j], sizeof(Vec8));
            std::memcpy(sums + 8, &a1[j], sizeof(Vec8));
            std::memcpy(sums + 16, &a2[j], sizeof(Vec8));
            continue;
        }
        double out[kTileRows];
        std::memcpy(out, &a0[j], sizeof(Vec8));
        std::memcpy(out + 8, &a1[j], sizeof(Vec8));
        std::memcpy(out + 16, &a2[j], sizeof(Vec8));
        std::memcpy(sums, out, static_cast<std::size_t>(rows) * sizeof(double));
    }
}

__attribute__((target("avx512f"))) void avx512Product(const double* panels, Index pieceStride,
                                                      Index M, const double* Z, Index tile0,
                                                      Index tile1, Index c0, Index c1, Index n0,
                                                      Index n1, double* U) {
    for (Index tile = tile0; tile < tile1; ++tile) {
        const Index end = std::min({c1, M, (tile + 1) * kTileRows});
        if (c0 >= end) continue;
        const Index r0 = tile * kTileRows, rows = std::min(kTileRows, M - r0);
        const double* panel = panels + pieceStride * (tile - tile0);
        for (Index n = n0; n < n1; n += kWideColumns)
            wideTile(panel, M, Z, r0, rows, n, c0, end, U);
    }
}

bool hasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

// libgcc's and compiler-rt's answers include the OS's saving of the 512-bit registers.
bool hasAvx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f");
}
#endif

}  // namespace

bool productKernelAvailable(ProductKernel kernel) {
    switch (kernel) {
        case ProductKernel::automatic:
        case ProductKernel::portable:
            return true;
#if defined(PANELBRK_X86_TILES)
        case ProductKernel::avx2:
            return hasAvx2();
        case ProductKernel::avx512:
            return hasAvx512();
#else
        case ProductKernel::avx2:
        case ProductKernel::avx512:
            return false;
#endif
    }
    return false;
}

ProductKernel resolvedProductKernel(ProductKernel kernel) {
    if (kernel != ProductKernel::automatic) return kernel;
    static const ProductKernel chosen =
        productKernelAvailable(ProductKernel::avx512) ? ProductKernel::avx512
        : productKernelAvailable(ProductKernel::avx2) ? ProductKernel::avx2
                                                      : ProductKernel::portable;
    return chosen;
}

const char* productKernelName(ProductKernel kernel) {
    switch (resolvedProductKernel(kernel)) {
        case ProductKernel::avx2:
            return "avx2";
        case ProductKernel::avx512:
            return "avx512";
        default:
            return "portable";
    }
}

LowerProduct lowerProduct(ProductKernel kernel) {
    switch (resolvedProductKernel(kernel)) {
#if defined(PANELBRK_X86_TILES)
        case ProductKernel::avx2:
            return avx2Product;
        case ProductKernel::avx512:
            return avx512Product;
#endif
        default:
            return portableProduct;
    }
}

}  // namespace pathsolver
}  // namespace panelbrk
