// The period kernel built for processors with AVX2, chosen at run time.
#ifndef PANELBRK_ESTIMATOR_MOMENT_TABLES_AVX2_H
#define PANELBRK_ESTIMATOR_MOMENT_TABLES_AVX2_H

#include "estimator/moment_tables.h"

namespace panelbrk {
namespace avx2 {

// Periods per vector.
constexpr Index kLanes = 4;

// True when the processor and the build support the AVX2 kernel.
bool supported();

// Same contract and bits as the portable kernel; call only when supported() holds.
void tabulatePeriodTile(const double* y, const double* X, const double* W, Index M, Index T,
                        Index K, Index tile, double* scratch, MomentTables& tables);

}  // namespace avx2
}  // namespace panelbrk

#endif
