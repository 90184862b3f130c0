// The bit-exact estimator along a list of penalty levels, with the moment tables built once.
#ifndef PANELBRK_ESTIMATOR_ESTIMATE_LAMBDA_PATH_H
#define PANELBRK_ESTIMATOR_ESTIMATE_LAMBDA_PATH_H

#include <climits>
#include <vector>

#include "estimator/estimate_break_path.h"

namespace panelbrk {

struct LambdaPathSettings {
    double tol = SweepSettings{}.tol;              // as estimateBreakPath's tol
    double maxSweeps = SweepSettings{}.maxSweeps;  // as estimateBreakPath's maxSweeps, per lambda
    bool warmStart = false;    // lambda l starts from the result of lambda l-1
    int threads = 0;           // table threads; 0 picks a count within threadBudget()
    int maxBreaks = INT_MAX;   // the path stops after the first lambda with more breaks than this
    InterruptHook interrupt;   // polled between sweeps (so also between lambdas)
};

struct LambdaPathReport {
    double tableSeconds = 0.0;            // the one table build
    int solved = 0;                       // lambdas solved: all L, or up to and including the
                                          // first with more than maxBreaks breaks
    std::vector<BreakPathReport> points;  // per lambda; their tableSeconds are 0; those after
                                          // `solved` are all zero
};

// panel.W may be nullptr, meaning the M x M identity. breakWeights are the T-1 break weights w;
// lambdas the L penalty levels, solved in the order given; theta0 the T x K start of every
// lambda, or of lambda 0 alone with warmStart; theta L slices of T x K (slice l at l*T*K),
// supplied zero-filled by the caller (slices after report.solved stay zero).
// Slice l is bit for bit estimateBreakPath(panel, {lambdas[l], w, tol, maxSweeps}, start, ...)
// where start is theta0, or with warmStart slice l-1 (theta0 for l = 0): chained calls. The
// thread count does not change a bit. Throws std::bad_alloc and Interrupted; theta must then be
// discarded.
void estimateLambdaPath(const PanelView& panel, const double* breakWeights,
                        const double* lambdas, int L, const double* theta0,
                        const LambdaPathSettings& settings, double* theta,
                        LambdaPathReport& report);

// The same in the module's argument order (W the unit weights, w the break weights); kept while
// callers move to the named form above.
void estimateLambdaPath(const double* y, const double* X, const double* W, int M, int T, int K,
                        const double* lambdas, int L, const double* theta0, const double* w,
                        const LambdaPathSettings& settings, double* theta,
                        LambdaPathReport& report);

}  // namespace panelbrk

#endif
