// The period kernel of the moment tables, compiled once per instruction set (vector_kernels.h):
// the including file defines PANELBRK_KERNEL_NAMESPACE and PANELBRK_KERNEL_TARGET (a target
// attribute or nothing); kLanes of that namespace is the periods one vector holds.
//
// Periods are contiguous in X and y (row i*T + t), so the kernel works on a tile of consecutive
// periods at once, one vector lane per period; lanes never meet, and every sum runs over units in
// increasing order exactly as in the plain product (X_t' W) X_t. X_t' W is formed once per period
// and feeds both the Gram matrix and the cross moment. W is read column by column, as stored.
#include "estimator/lane_helpers.h"

namespace panelbrk {
namespace PANELBRK_KERNEL_NAMESPACE {

// Adds row c of X_t' W (one value per regressor) into the sums over units of the Gram matrix and
// the cross moment.
template <int KN, class V>
PANELBRK_KERNEL_TARGET PANELBRK_INLINE void accumulateUnit(const V* row, const double* y,
                                                           const double* X, Index T, Index K,
                                                           Index stride, Index t0, Index c,
                                                           V* gramSum, V* crossSum) {
    for (Index c2 = 0; c2 < K; ++c2) {
        const V x = loadLanes<V>(X + c * T + t0 + stride * c2);
        for (Index r = 0; r < K; ++r) gramSum[r + K * c2] = gramSum[r + K * c2] + row[r] * x;
    }
    const V yc = loadLanes<V>(y + c * T + t0);
    for (Index r = 0; r < K; ++r) crossSum[r] = crossSum[r] + row[r] * yc;
}

// One tile of sizeof(V)/8 periods starting at t0. KN > 0 fixes K at compile time so the
// accumulators of X_t' W stay in registers. scratch holds (K*K + K) V values.
template <int KN, class V>
PANELBRK_KERNEL_TARGET void tabulateTile(const double* y, const double* X, const double* W,
                                         Index M, Index T, Index runtimeK, Index t0, V* scratch,
                                         MomentTables& tables) {
    const Index K = KN > 0 ? KN : runtimeK;
    const Index stride = M * T;  // column stride of X
    constexpr int kFixed = KN > 0 ? KN : 1;
    V fixedFirst[kFixed], fixedSecond[kFixed];
    V* gramSum = scratch;
    V* crossSum = scratch + K * K;
    V* first = KN > 0 ? fixedFirst : crossSum + K;  // row c of X_t' W, all regressors
    V* second = KN > 0 ? fixedSecond : first + K;   // row c + 1
    for (Index e = 0; e < K * K + K; ++e) scratch[e] = V{};

    Index c = 0;
    for (; c + 1 < M; c += 2) {  // two columns of W per pass halve the reads of X
        for (Index r = 0; r < K; ++r) first[r] = second[r] = V{};
        const double* w0 = W + M * c;
        const double* w1 = w0 + M;
        for (Index l = 0; l < M; ++l) {
            const double* xl = X + l * T + t0;
            for (Index r = 0; r < K; ++r) {
                const V x = loadLanes<V>(xl + stride * r);
                first[r] = first[r] + x * w0[l];
                second[r] = second[r] + x * w1[l];
            }
        }
        accumulateUnit<KN, V>(first, y, X, T, K, stride, t0, c, gramSum, crossSum);
        accumulateUnit<KN, V>(second, y, X, T, K, stride, t0, c + 1, gramSum, crossSum);
    }
    if (c < M) {
        for (Index r = 0; r < K; ++r) first[r] = V{};
        const double* w0 = W + M * c;
        for (Index l = 0; l < M; ++l) {
            const double* xl = X + l * T + t0;
            for (Index r = 0; r < K; ++r) first[r] = first[r] + loadLanes<V>(xl + stride * r) * w0[l];
        }
        accumulateUnit<KN, V>(first, y, X, T, K, stride, t0, c, gramSum, crossSum);
    }

    const double scale = static_cast<double>(M * T);
    constexpr Index lanes = sizeof(V) / sizeof(double);
    for (Index i = 0; i < lanes; ++i) {
        double* gram = tables.gram.data() + (t0 + i) * K * K;
        double* cross = tables.cross.data() + (t0 + i) * K;
        for (Index e = 0; e < K * K; ++e) gram[e] = lane(gramSum[e], i) / scale;
        for (Index r = 0; r < K; ++r) cross[r] = lane(crossSum[r], i) / scale;
    }
}

template <class V>
PANELBRK_KERNEL_TARGET void tabulateTileForK(const double* y, const double* X, const double* W,
                                             Index M, Index T, Index K, Index t0, V* scratch,
                                             MomentTables& tables) {
    switch (K) {
        case 1: return tabulateTile<1, V>(y, X, W, M, T, K, t0, scratch, tables);
        case 2: return tabulateTile<2, V>(y, X, W, M, T, K, t0, scratch, tables);
        case 3: return tabulateTile<3, V>(y, X, W, M, T, K, t0, scratch, tables);
        case 4: return tabulateTile<4, V>(y, X, W, M, T, K, t0, scratch, tables);
        case 5: return tabulateTile<5, V>(y, X, W, M, T, K, t0, scratch, tables);
        case 6: return tabulateTile<6, V>(y, X, W, M, T, K, t0, scratch, tables);
        default: return tabulateTile<0, V>(y, X, W, M, T, K, t0, scratch, tables);
    }
}

// Tabulates the periods of tile number `tile`: kLanes consecutive periods, or the single periods
// left over at the end. scratch holds (K*K + 3K) * kLanes doubles, aligned to kLanes doubles.
// The number of tiles is T / kLanes + T % kLanes.
// No target attribute of its own: it is declared as an ordinary function in vector_kernels.h.
void tabulatePeriodTile(const double* y, const double* X, const double* W, Index M, Index T,
                        Index K, Index tile, double* scratch, MomentTables& tables) {
    const Index fullTiles = T / kLanes;
    if (tile < fullTiles) {
        tabulateTileForK<Lanes>(y, X, W, M, T, K, tile * kLanes, reinterpret_cast<Lanes*>(scratch),
                                tables);
    } else {
        const Index t = fullTiles * kLanes + (tile - fullTiles);
        tabulateTileForK<double>(y, X, W, M, T, K, t, scratch, tables);
    }
}

}  // namespace PANELBRK_KERNEL_NAMESPACE
}  // namespace panelbrk
