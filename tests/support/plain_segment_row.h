// The straightforward form of the segment engine's row of segment SSRs, which the engine's
// unrolled and batched forms are tested (tests/segments) and timed (bench/segments_benchmark.cpp)
// against: for each segment s..last its running sums from last down, a Cholesky factor of the
// Gram sum (numerics' choleskyFactor with the engine's collinearity test), z = L^-1 c and the
// SSR q - z'z.
#ifndef PANELBRK_TESTS_SUPPORT_PLAIN_SEGMENT_ROW_H
#define PANELBRK_TESTS_SUPPORT_PLAIN_SEGMENT_ROW_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "numerics/small_dense.h"
#include "segments/segment_engine.h"

namespace panelbrk {
namespace testing {

// gram: T blocks of K x K; cross: T x K; square: T values or nullptr (all zero). row[s] for
// s = 0..last-h+1: +Inf where the segment is collinear or its SSR overflows. KC > 0 gives the
// compiler K (KC = Kr), for its best code of the plain form.
template <int KC = 0>
void plainSegmentRow(int Kr, int h, const double* gram, const double* cross, const double* square,
                     int last, double* row, std::vector<double>& work) {
    const int K = KC > 0 ? KC : Kr;
    const std::size_t KK = static_cast<std::size_t>(K) * K;
    work.assign(2 * KK + 2 * static_cast<std::size_t>(K), 0.0);
    double* sum = work.data();
    double* factor = sum + KK;
    double* crossSum = factor + KK;
    double* z = crossSum + K;
    double squareSum = 0.0;
    for (int s = last; s >= 0; --s) {
        for (std::size_t n = 0; n < KK; ++n) sum[n] += gram[KK * s + n];
        for (int k = 0; k < K; ++k) crossSum[k] += cross[static_cast<std::size_t>(s) * K + k];
        if (square) squareSum += square[s];
        if (last - s + 1 < h) continue;
        std::copy(sum, sum + KK, factor);
        if (!choleskyFactor(factor, K, segments::kCollinearPivot)) {
            row[s] = std::numeric_limits<double>::infinity();
            continue;
        }
        std::copy(crossSum, crossSum + K, z);
        forwardSolve(factor, K, z);
        double explained = 0.0;
        for (int k = 0; k < K; ++k) explained += z[k] * z[k];
        const double ssr = squareSum - explained;
        row[s] = std::isnan(ssr) ? std::numeric_limits<double>::infinity() : ssr;
    }
}

// plainSegmentRow with K known to the compiler for K = 1..8.
inline void plainSegmentRowOfK(int K, int h, const double* gram, const double* cross, const double* square,
                               int last, double* row, std::vector<double>& work) {
    switch (K) {
    case 1: return plainSegmentRow<1>(K, h, gram, cross, square, last, row, work);
    case 2: return plainSegmentRow<2>(K, h, gram, cross, square, last, row, work);
    case 3: return plainSegmentRow<3>(K, h, gram, cross, square, last, row, work);
    case 4: return plainSegmentRow<4>(K, h, gram, cross, square, last, row, work);
    case 5: return plainSegmentRow<5>(K, h, gram, cross, square, last, row, work);
    case 6: return plainSegmentRow<6>(K, h, gram, cross, square, last, row, work);
    case 7: return plainSegmentRow<7>(K, h, gram, cross, square, last, row, work);
    case 8: return plainSegmentRow<8>(K, h, gram, cross, square, last, row, work);
    default: return plainSegmentRow<0>(K, h, gram, cross, square, last, row, work);
    }
}

}  // namespace testing
}  // namespace panelbrk

#endif
