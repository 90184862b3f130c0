// The inner loop of a sweep, compiled once per instruction set (vector_kernels.h): the including
// file defines PANELBRK_KERNEL_NAMESPACE and PANELBRK_KERNEL_TARGET.
//
// For block j it forms accumulator = A_j s_j + sum_{p=j+1}^{T-1} A_p s_p, where s_j is the prefix
// theta_0 + ... + theta_{j-1} of this sweep and s_p = s_{p-1} + theta_p of the previous sweep: what
// the other rows contribute to block j's gradient. Vectors run across the K rows of each
// K-vector, each lane doing exactly the scalar operations of its row: s_p adds one row at a time,
// every product A_p s_p starts from 0 and adds column by column, and the accumulator adds the
// products in period order. Loads at the ends of the arrays take only the doubles that exist.
#include "estimator/lane_helpers.h"

namespace panelbrk {
namespace PANELBRK_KERNEL_NAMESPACE {

// The N doubles at base[offset..] as vectors; lanes past N hold whatever follows in the array.
// Only loads that may reach the array's end (mayReachEnd) check it.
template <int N, bool mayReachEnd, class V>
PANELBRK_KERNEL_TARGET PANELBRK_INLINE void loadRowVector(const double* base, Index offset,
                                                          Index end, V* out) {
    constexpr Index L = sizeof(V) / sizeof(double);
    constexpr Index vectors = (N + L - 1) / L;
    for (Index v = 0; v < vectors; ++v) {
        const Index at = offset + v * L;
        out[v] = !mayReachEnd || at + L <= end ? loadLanes<V>(base + at)
                                               : loadFirstLanes<V>(base + at, end - at);
    }
}

// acc += A_p s, with s given lane by lane; the product starts from 0 and adds column by column.
template <int N, bool mayReachEnd, class V>
PANELBRK_KERNEL_TARGET PANELBRK_INLINE void addPeriodProduct(const double* gram, Index gramEnd,
                                                             Index p, const double* s, V* acc) {
    constexpr Index L = sizeof(V) / sizeof(double);
    constexpr Index vectors = (N + L - 1) / L;
    V product[vectors], column[vectors];
    for (Index v = 0; v < vectors; ++v) product[v] = V{};
    for (Index l = 0; l < N; ++l) {
        loadRowVector<N, mayReachEnd>(gram, p * N * N + N * l, gramEnd, column);
        for (Index v = 0; v < vectors; ++v) product[v] = product[v] + column[v] * s[l];
    }
    for (Index v = 0; v < vectors; ++v) acc[v] = product[v] + acc[v];
}

// sum += theta_p of the previous sweep, then acc += A_p sum.
template <int N, bool mayReachEnd, class V>
PANELBRK_KERNEL_TARGET PANELBRK_INLINE void addLaterPeriod(const double* gram, Index gramEnd,
                                                           const double* thetaPrev,
                                                           Index rowsEnd, Index p, V* sum,
                                                           V* acc) {
    constexpr Index L = sizeof(V) / sizeof(double);
    constexpr Index vectors = (N + L - 1) / L;
    V old[vectors];
    loadRowVector<N, mayReachEnd>(thetaPrev, p * N, rowsEnd, old);
    for (Index v = 0; v < vectors; ++v) sum[v] = old[v] + sum[v];
    double sumLanes[vectors * L];
    std::memcpy(sumLanes, sum, sizeof(sumLanes));
    addPeriodProduct<N, mayReachEnd>(gram, gramEnd, p, sumLanes, acc);
}

template <int N, class V>
PANELBRK_KERNEL_TARGET void laterPeriodProductsOf(const double* gram, const double* thetaPrev,
                                                  Index T, Index j, const double* prefix,
                                                  double* accumulator) {
    constexpr Index L = sizeof(V) / sizeof(double);
    constexpr Index vectors = (N + L - 1) / L;
    const Index gramEnd = T * N * N, rowsEnd = T * N;
    V acc[vectors], sum[vectors];
    for (Index v = 0; v < vectors; ++v) acc[v] = V{};
    addPeriodProduct<N, true>(gram, gramEnd, j, prefix, acc);
    loadRowVector<N, true>(prefix, 0, N, sum);
    // Only the last period's loads can reach past the end of the tables.
    Index p = j + 1;
    for (; p + 1 < T; ++p) addLaterPeriod<N, false>(gram, gramEnd, thetaPrev, rowsEnd, p, sum, acc);
    if (p < T) addLaterPeriod<N, true>(gram, gramEnd, thetaPrev, rowsEnd, p, sum, acc);
    for (Index i = 0; i < N; ++i) accumulator[i] = lane(acc[i / L], i % L);
}

// For 2 to kLargestVectorBlock regressors. No target attribute of its own: it is declared as an
// ordinary function in vector_kernels.h.
void laterPeriodProducts(const MomentTables& tables, const double* thetaPrev, Index j,
                         const double* prefix, double* accumulator) {
    const double* gram = tables.gram.data();
    const Index T = tables.periods;
    switch (tables.regressors) {
        case 2: return laterPeriodProductsOf<2, Lanes>(gram, thetaPrev, T, j, prefix, accumulator);
        case 3: return laterPeriodProductsOf<3, Lanes>(gram, thetaPrev, T, j, prefix, accumulator);
        case 4: return laterPeriodProductsOf<4, Lanes>(gram, thetaPrev, T, j, prefix, accumulator);
        case 5: return laterPeriodProductsOf<5, Lanes>(gram, thetaPrev, T, j, prefix, accumulator);
        case 6: return laterPeriodProductsOf<6, Lanes>(gram, thetaPrev, T, j, prefix, accumulator);
        default: return;  // not called: see kLargestVectorBlock
    }
}

}  // namespace PANELBRK_KERNEL_NAMESPACE
}  // namespace panelbrk
