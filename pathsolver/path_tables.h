// The one pass over the panel that the certified solver and the certificates need: per-period
// weighted moments, built once for every lambda.
#ifndef PANELBRK_PATHSOLVER_PATH_TABLES_H
#define PANELBRK_PATHSOLVER_PATH_TABLES_H

#include <stdexcept>
#include <vector>

#include "numerics/interrupt.h"
#include "numerics/panel_view.h"
#include "pathsolver/lower_product.h"

namespace panelbrk {
namespace pathsolver {

using panelbrk::PanelView;

// What the one pass over the data found, besides the tables.
enum class WeightStructure { identity, diagonal, symmetric, nonSymmetric };

// Per-period sufficient statistics, scaled by 1/(M T):
// A_t = X_t' W X_t, b_t = X_t' W y_t, q_t = y_t' W y_t (W symmetrised).
struct PathTables {
    int T = 0, K = 0;
    WeightStructure weights = WeightStructure::identity;
    std::vector<double> gram;   // T blocks of K x K, block t at t*K*K, column-major
    std::vector<double> cross;  // T vectors of K, vector t at t*K
    std::vector<double> yWy;    // T scalars
};

// Finite data whose moments (or their sums over periods) are not finite: the regressors or the
// response are too large for their squares to be represented; rescale them.
struct MomentOverflowError : std::overflow_error {
    MomentOverflowError()
        : std::overflow_error("the weighted moments of the data overflow; rescale X or y") {}
};

// panel.W nullptr means the identity; panel.sparseW, when given, is W (its work is then
// O(nnz(W) T K + M T K^2), and no M x M array is formed). threads: the most threads to use; 0 for the budget of
// threadBudget (PANELBRK_NUM_THREADS or the machine). Any count gives the same bits. The data
// must be finite (the caller checks). Throws MomentOverflowError when a table entry is not
// finite; std::bad_alloc when working storage cannot be allocated. A dense W is read once,
// in place, and never copied (a non-symmetric W's product is computed a second time where the
// first was computed before the asymmetry was found): the working storage, 2 M T (K+1) doubles
// and a few hundred KB a thread, is checked against availableMemoryBytes()
// (numerics/memory_budget.h) before it is allocated. interrupt is polled after a dense W's
// gather and after each pass of its product; Interrupted leaves with everything released.
// kernel: which kernel computes a dense W's product (the widest the processor has unless a
// test or benchmark asks for another); std::invalid_argument when this processor has not it.
void buildPathTables(const PanelView& panel, PathTables& tables, int threads = 0,
                     const InterruptHook& interrupt = InterruptHook{},
                     ProductKernel kernel = ProductKernel::automatic);

}  // namespace pathsolver
}  // namespace panelbrk

#endif
