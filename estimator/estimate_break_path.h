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

namespace panelbrk {

// The data of a panel, borrowed from the caller (column-major doubles).
struct PanelView {
    const double* y = nullptr;            // M*T responses; unit i, period t at i*T + t
    const double* X = nullptr;            // (M*T) x K regressors, column stride M*T; row i*T + t
    const double* unitWeights = nullptr;  // W: M x M weights between the units of one period
    int units = 0;                        // M
    int periods = 0;                      // T: rows of Theta
    int regressors = 0;                   // K: columns of Theta
};

// How the sweeps run.
struct SweepSettings {
    double lambda = 0.0;                   // penalty level
    const double* breakWeights = nullptr;  // w: T-1 weights; row j >= 1 uses w[j-1]; unread if T = 1
    double tol = 1e-8;       // stopping threshold of the sweeps, relative tolerance of line searches
    double maxSweeps = 1e5;  // sweep limit, compared as a real number (2.5 allows three sweeps)
};

// What one estimation did, for callers that report on it, tests and benchmarks.
struct BreakPathReport {
    long long sweeps = 0;      // sweeps run
    bool converged = false;    // the last sweep moved Theta by no more than tol
    double lastChange = 0.0;   // Euclidean norm of the change made by the last sweep (0 if none)
    double tableSeconds = 0.0; // wall time spent building the moment tables
    double sweepSeconds = 0.0; // wall time spent in the sweeps
};

// theta0 is the T x K start (read only); theta the T x K output, supplied zero-filled by the
// caller. The sizes must match the arrays; nothing is checked here. Numerical trouble is not
// reported: infinities and NaNs flow into the result, and the report says whether the sweeps
// stopped by the rule or at the limit. When tol >= 1 or tol is NaN, or maxSweeps <= 0, no sweep
// runs and theta stays zero. Throws std::bad_alloc when working storage cannot be allocated;
// everything already allocated is released and theta must then be discarded.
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
