// The vector kernels with AVX2's four lanes, chosen at run time where the processor has them.
#include "estimator/vector_kernels.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && !defined(PANELBRK_PORTABLE)

// Both macros must precede the include, because the bodies file can only see names defined above
// it.
#define PANELBRK_KERNEL_NAMESPACE avx2
// The attribute permits AVX2 instructions function by function, so the rest of the program can
// still be built for processors without them.
#define PANELBRK_KERNEL_TARGET __attribute__((target("avx2")))
#include "estimator/vector_kernel_bodies.inc"

bool panelbrk::avx2::supported() {
    // Needed if the check runs before static constructors have filled in the processor data it
    // reads.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

#else

#include <cstdlib>

#include "estimator/moment_tables.h"

bool panelbrk::avx2::supported() { return false; }

// Unreachable: supported() is false.
void panelbrk::avx2::tabulatePeriodTile(const double*, const double*, const double*, Index, Index,
                                        Index, Index, double*, MomentTables&) {
    std::abort();
}
void panelbrk::avx2::tabulateSparsePeriodTile(const double*, const double*, const SparseColumns&,
                                              Index, Index, Index, Index, double*, double*,
                                              MomentTables&) {
    std::abort();
}
void panelbrk::avx2::laterPeriodProducts(const MomentTables&, const double*, Index, const double*,
                                         double*) {
    // laterPeriodKernel names this function in either build, so a definition has to exist for
    // linking.
    std::abort();
}

#endif
