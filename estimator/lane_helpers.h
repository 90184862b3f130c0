// Vector helpers shared by the kernel headers (moment_kernel.h, sweep_kernel.h). Included by them
// inside the including file's PANELBRK_KERNEL_NAMESPACE, once per translation unit.
#ifndef PANELBRK_ESTIMATOR_LANE_HELPERS_H
#define PANELBRK_ESTIMATOR_LANE_HELPERS_H

#include <cstring>

#include "estimator/vector_kernels.h"

namespace panelbrk {
namespace PANELBRK_KERNEL_NAMESPACE {

#if defined(__GNUC__)
// Vectors only ever pass between always-inline functions, so no call boundary sees their ABI.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef double Lanes __attribute__((vector_size(kLanes * sizeof(double))));
#define PANELBRK_INLINE inline __attribute__((always_inline))
#else
static_assert(kLanes == 1, "vector extensions are needed for more than one lane");
typedef double Lanes;
#define PANELBRK_INLINE inline
#endif

template <class V>
PANELBRK_KERNEL_TARGET PANELBRK_INLINE V loadLanes(const double* p) {
    V v;
    std::memcpy(&v, p, sizeof(V));
    return v;
}

// The first `count` lanes from p, the others zero: a load that stays inside an array's end.
template <class V>
PANELBRK_KERNEL_TARGET PANELBRK_INLINE V loadFirstLanes(const double* p, Index count) {
    double values[sizeof(V) / sizeof(double)] = {};
    std::memcpy(values, p, static_cast<std::size_t>(count) * sizeof(double));
    return loadLanes<V>(values);
}

// Taken by value, so that reading a lane does not pin the caller's vector to memory.
template <class V>
PANELBRK_KERNEL_TARGET PANELBRK_INLINE double lane(V v, Index i) {
    double values[sizeof(V) / sizeof(double)];
    std::memcpy(values, &v, sizeof(V));
    return values[i];
}

}  // namespace PANELBRK_KERNEL_NAMESPACE
}  // namespace panelbrk

#endif
