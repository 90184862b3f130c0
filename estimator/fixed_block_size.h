// The block sizes K for which the sweeps and the table kernel are compiled with K fixed, so that
// their loops unroll and their accumulators stay in registers. Every fixed form does the same
// operations in the same order as the run-time form.
#ifndef PANELBRK_ESTIMATOR_FIXED_BLOCK_SIZE_H
#define PANELBRK_ESTIMATOR_FIXED_BLOCK_SIZE_H

#include <type_traits>

#include "numerics/array_kernels.h"

namespace panelbrk {

constexpr int kLargestFixedBlock = 6;

// Calls run(std::integral_constant<int, K>{}) when 1 <= K <= kLargestFixedBlock and
// run(std::integral_constant<int, 0>{}), the run-time form, for any other K.
template <class Run>
decltype(auto) withFixedBlockSize(Index K, Run&& run) {
    switch (K) {
        case 1: return run(std::integral_constant<int, 1>{});
        case 2: return run(std::integral_constant<int, 2>{});
        case 3: return run(std::integral_constant<int, 3>{});
        case 4: return run(std::integral_constant<int, 4>{});
        case 5: return run(std::integral_constant<int, 5>{});
        case 6: return run(std::integral_constant<int, 6>{});
        default: return run(std::integral_constant<int, 0>{});
    }
}
static_assert(kLargestFixedBlock == 6, "withFixedBlockSize lists every fixed size");

}  // namespace panelbrk

#endif
