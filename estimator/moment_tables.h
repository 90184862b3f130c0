// Per-period weighted moment tables and their tail sums.
#ifndef PANELBRK_ESTIMATOR_MOMENT_TABLES_H
#define PANELBRK_ESTIMATOR_MOMENT_TABLES_H

#include <vector>

#include "numerics/array_kernels.h"
#include "numerics/panel_view.h"

namespace panelbrk {

// For each period t: A_t = X_t' W X_t / (M*T) and b_t = X_t' W y_t / (M*T), and the tail sums
// S_t = A_t + ... + A_{T-1}, c_t = b_t + ... + b_{T-1}, each accumulated from the last period up.
// Tables are period-major so that a period's K x K block is contiguous: entry (r, c) of A_t is
// gram[t*K*K + r + K*c] (column-major within the block) and entry k of b_t is cross[t*K + k].
struct MomentTables {
    Index periods = 0;
    Index regressors = 0;
    std::vector<double> gram, gramTail, cross, crossTail;

    const double* gramAt(Index t) const { return gram.data() + t * regressors * regressors; }
    const double* gramTailAt(Index t) const {
        return gramTail.data() + t * regressors * regressors;
    }
    const double* crossTailAt(Index t) const { return crossTail.data() + t * regressors; }
};

// Which vector instructions the period kernel uses. Every choice gives the same bits.
enum class KernelPath { automatic, portable, avx2 };

// True when this processor can run the avx2 path.
bool avx2Available();

// Fills tables (allocating them; throws std::bad_alloc). Reads only y, X and W. threadCount 0
// picks a count from the work, at most threadBudget() (numerics/thread_budget.h); the result is
// identical for every count and path.
void buildMomentTables(const double* y, const double* X, const double* W, int M, int T, int K,
                       MomentTables& tables, int threadCount = 0,
                       KernelPath path = KernelPath::automatic);
// The same with W sparse when sparseW is given (W is then not read): the same bits as for the
// dense W holding the same entries, in O(nnz(W) T K + M T K^2).
void buildMomentTables(const double* y, const double* X, const double* W,
                       const SparseColumns& sparseW, int M, int T, int K, MomentTables& tables,
                       int threadCount = 0, KernelPath path = KernelPath::automatic);

}  // namespace panelbrk

#endif
