// The vector kernels of the estimator. Each is written once (vector_kernel_bodies.inc and the
// kernel bodies it includes) and compiled once per instruction set: `portable` (the width every
// processor of the architecture has) in portable_kernels.cpp, `avx2` in avx2_kernels.cpp, chosen
// at run time. Lanes never meet, so every path gives the same bits.
#ifndef PANELBRK_ESTIMATOR_VECTOR_KERNELS_H
#define PANELBRK_ESTIMATOR_VECTOR_KERNELS_H

#include "numerics/array_kernels.h"
#include "numerics/panel_view.h"

namespace panelbrk {

// The tables the kernels fill and read (moment_tables.h), which include nothing of these.
struct MomentTables;

namespace portable {

// Doubles per vector: two (SSE2) on x86-64; one without vector extensions.
#if defined(__GNUC__) && !defined(PANELBRK_PORTABLE)
constexpr Index kLanes = 2;
#else
constexpr Index kLanes = 1;
#endif

// Tabulates the periods of tile number `tile` (moment_kernel.inc).
void tabulatePeriodTile(const double* y, const double* X, const double* W, Index M, Index T,
                        Index K, Index tile, double* scratch, MomentTables& tables);
// The same for a sparse W, with M doubles of zeros in column (moment_kernel.inc).
void tabulateSparsePeriodTile(const double* y, const double* X, const SparseColumns& W, Index M,
                              Index T, Index K, Index tile, double* scratch, double* column,
                              MomentTables& tables);

// What the other rows contribute to block j's gradient (sweep_kernel.inc).
void laterPeriodProducts(const MomentTables& tables, const double* thetaPrev, Index j,
                         const double* prefix, double* accumulator);

}  // namespace portable

namespace avx2 {

constexpr Index kLanes = 4;

// True when the processor and the build support the AVX2 kernels.
bool supported();

// See moment_kernel.inc; call only when supported() holds.
void tabulatePeriodTile(const double* y, const double* X, const double* W, Index M, Index T,
                        Index K, Index tile, double* scratch, MomentTables& tables);
// The same for a sparse W, with M doubles of zeros in column (moment_kernel.inc).
void tabulateSparsePeriodTile(const double* y, const double* X, const SparseColumns& W, Index M,
                              Index T, Index K, Index tile, double* scratch, double* column,
                              MomentTables& tables);

// See sweep_kernel.inc; call only when supported() holds.
void laterPeriodProducts(const MomentTables& tables, const double* thetaPrev, Index j,
                         const double* prefix, double* accumulator);

}  // namespace avx2
}  // namespace panelbrk

#endif
