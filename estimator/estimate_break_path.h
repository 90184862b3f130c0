// Public C++ API of the panelbrk estimator.
//
// Estimates the increment matrix Theta (T x K) of a coefficient path for a panel of M units over
// T periods with K regressors. Row 0 of Theta holds the coefficients of period 0; row j >= 1 the
// change from period j-1 to period j, shrunk by the group penalty lambda * w[j-1] * ||theta_j||.
// The coefficients of period t are the sum of rows 0..t.
//
// Two kinds of weights enter: the unit weights W (M x M, between the units of one period) and the
// break weights w (T-1, one per possible break). The named form below keeps them apart by name;
// the flat form takes them in the module's argument order.
//
// The estimator needs no host: any program can call it. It keeps no state between calls, never
// writes into its inputs, and separate calls on separate data may run on separate threads.
#ifndef PANELBRK_ESTIMATOR_ESTIMATE_BREAK_PATH_H
#define PANELBRK_ESTIMATOR_ESTIMATE_BREAK_PATH_H

#include "estimator/sweep_settings.h"
#include "numerics/panel_view.h"

namespace panelbrk {

// What one estimation did, for callers that report on it, tests and benchmarks.
struct BreakPathReport {
    long long sweeps = 0;      // sweeps run
    bool converged = false;    // the last sweep moved Theta by no more than tol
    bool stalled = false;      // with no sweep limit (maxSweeps +Inf) and tol <= 0: stopped because
                               // kStallSweeps (block_sweep.h) sweeps in a row lowered neither Q
                               // nor the change below the best seen, which at the accuracy of
                               // the line searches can otherwise go on for ever
    double lastChange = 0.0;   // Euclidean norm of the change made by the last sweep (0 if none)
    double tableSeconds = 0.0; // wall time spent building the moment tables
    double sweepSeconds = 0.0; // wall time spent in the sweeps
};

// panel.W must not be nullptr unless panel.sparseW is given. theta0 is the T x K start (read only); theta the T x K output,
// supplied zero-filled by the caller. The sizes must match the arrays; nothing is checked here.
// Numerical trouble is not reported: infinities and NaNs flow into the result, and the report
// says whether the sweeps stopped by the rule, at the limit, or (without a limit and with
// tol <= 0) stalled. When tol >= 1 or tol is NaN, or maxSweeps <= 0, no sweep runs and theta
// stays zero. Throws std::bad_alloc when working storage cannot be allocated;
// everything already allocated is released and theta must then be discarded. Throws Interrupted
// (numerics/interrupt.h) when settings.interrupt asks, with everything released; the sweeps that
// ran change nothing a completed call would return.
BreakPathReport estimateBreakPath(const PanelView& panel, const SweepSettings& settings,
                                  const double* theta0, double* theta);

// The flat form, in the module's argument order: W the unit weights, w the break weights,
// lambda, tol and maxSweeps read from their first element. The result is the named form's, bit
// for bit.
void estimateBreakPath(const double* y, const double* X, const double* W, int M, int T, int K,
                       const double* lambda, const double* theta0, const double* w,
                       const double* tol, const double* maxSweeps, double* theta,
                       BreakPathReport& report);
void estimateBreakPath(const double* y, const double* X, const double* W, int M, int T, int K,
                       const double* lambda, const double* theta0, const double* w,
                       const double* tol, const double* maxSweeps, double* theta);

}  // namespace panelbrk

#endif
