// The product U = L Z of a dense W's tables, over the pieces of L that packLowerPanel packs: one
// kernel in plain C++ (vectorised by the compiler where it can) and, on x86, AVX2 and AVX-512
// copies chosen at run time by what the processor has.
#ifndef PANELBRK_PATHSOLVER_LOWER_PRODUCT_H
#define PANELBRK_PATHSOLVER_LOWER_PRODUCT_H

#include "pathsolver/lower_factor.h"

namespace panelbrk {
namespace pathsolver {

// Z's and U's columns come in multiples of this: the widest kernel's tile is eight columns.
constexpr Index kProductColumns = 8;

// Which kernel computes the product. automatic: AVX-512 where the processor and the OS have it,
// else AVX2 with FMA, else portable. Every entry of U is accumulated over L's columns in
// increasing order, by fused multiply-adds in the AVX2 and AVX-512 kernels (the same bits) and
// by a multiply and an add in the portable one (within a rounding per term of them).
enum class ProductKernel { automatic, portable, avx2, avx512 };

// Whether this build and processor can run kernel (automatic and portable: always).
bool productKernelAvailable(ProductKernel kernel);

// The kernel that automatic stands for here; any other kernel as it is.
ProductKernel resolvedProductKernel(ProductKernel kernel);

// "portable", "avx2", "avx512" (automatic: the name of the kernel it stands for).
const char* productKernelName(ProductKernel kernel);

// Adds to U's rows of tiles [tile0, tile1), columns [n0, n1) (multiples of kProductColumns), the
// terms of L's columns [c0, c1), packed as packLowerPanel packs them: tile t's column c at
// panels + pieceStride (t - tile0) + kTileRows (c - c0), for c up to the end of the tile's
// diagonal block. Z and U have M rows, column n at M n; the first piece (c0 = 0) starts U's
// sums, later pieces continue them.
using LowerProduct = void (*)(const double* panels, Index pieceStride, Index M, const double* Z,
                              Index tile0, Index tile1, Index c0, Index c1, Index n0, Index n1,
                              double* U);

// The kernel's entry; kernel must be available.
LowerProduct lowerProduct(ProductKernel kernel);

}  // namespace pathsolver
}  // namespace panelbrk

#endif
