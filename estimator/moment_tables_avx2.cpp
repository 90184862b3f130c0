/*
 * Builds the shared period kernel for AVX2 on GCC-compatible x86 compilers; elsewhere supported()
 * returns false and the kernel aborts.
 */
#include "estimator/moment_tables_avx2.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))

#define PANELBRK_KERNEL_NAMESPACE avx2
#define PANELBRK_KERNEL_TARGET __attribute__((target("avx2")))
#include "estimator/moment_kernel.h"

bool panelbrk::avx2::supported() {
    // Fills the CPU data read below, which may not be set yet if a static initializer calls this.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

#else

#include <cstdlib>

bool panelbrk::avx2::supported() { return false; }

void panelbrk::avx2::tabulatePeriodTile(const double*, const double*, const double*, Index, Index,
                                        Index, Index, double*, MomentTables&) {
    std::abort();  // unreachable: supported() is false
}

#endif
