// The bit-exact estimator along a list of penalty levels, with the moment tables built once.
#ifndef PANELBRK_ESTIMATOR_ESTIMATE_LAMBDA_PATH_H
#define PANELBRK_ESTIMATOR_ESTIMATE_LAMBDA_PATH_H

#include <vector>

#include "estimator/estimate_break_path.h"

namespace panelbrk {

struct LambdaPathSettings {
    double tol = 1e-8;         // as estimateBreakPath's tol
    double maxSweeps = 1e5;    // as estimateBreakPath's maxSweeps, per lambda
    bool warmStart = false;    // lambda l starts from the result of lambda l-1
    int threads = 0;           // table threads; 0 picks a count within threadBudget()
};

struct LambdaPathReport {
    double tableSeconds = 0.0;            // the one table build
    std::vector<BreakPathReport> points;  // per lambda; their tableSeconds are 0
};

// Arguments as for estimateBreakPath, except:
//   W        may be nullptr, meaning the M x M identity.
//   lambdas  L penalty levels, solved in the order given.
//   theta0   T x K start of every lambda, or of lambda 0 alone with warmStart.
//   theta    L slices of T x K (slice l at l*T*K), supplied zero-filled by the caller.
// Slice l is bit for bit estimateBreakPath(..., &lambdas[l], start, w, &tol, &maxSweeps, ...)
// where start is theta0, or with warmStart slice l-1 (theta0 for l = 0): chained calls. The
// thread count does not change a bit. Throws std::bad_alloc; theta must then be discarded.
void estimateLambdaPath(const double* y, const double* X, const double* W, int M, int T, int K,
                        const double* lambdas, int L, const double* theta0, const double* w,
                        const LambdaPathSettings& settings, double* theta,
                        LambdaPathReport& report);

}  // namespace panelbrk

#endif
