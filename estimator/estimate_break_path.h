// Public C++ API of the panelbrk estimator.
//
// Estimates the increment matrix Theta (T x K) of a coefficient path for a panel of M units over
// T periods with K regressors. Row 0 of Theta holds the coefficients of period 0; row j >= 1 the
// change from period j-1 to period j, shrunk by the group penalty lambda * w[j-1] * ||theta_j||.
// The coefficients of period t are the sum of rows 0..t.
//
// The estimator needs no host: any program can call it. It keeps no state between calls, never
// writes into its inputs, and separate calls on separate data may run on separate threads.
#ifndef PANELBRK_ESTIMATOR_ESTIMATE_BREAK_PATH_H
#define PANELBRK_ESTIMATOR_ESTIMATE_BREAK_PATH_H

namespace panelbrk {

// Arguments (all arrays column-major doubles, owned by the caller):
//   y         M*T responses; unit i, period t at index i*T + t (all periods of unit 0 first).
//   X         (M*T) x K regressors, column stride M*T; row i*T + t.
//   W         M x M weight matrix between the units of one period.
//   M, T, K   units, periods (rows of Theta), regressors (columns of Theta).
//   lambda    penalty level (first element read).
//   theta0    T x K starting increments (read only).
//   w         T-1 break weights; row j >= 1 of Theta uses w[j-1]. Not read when T = 1.
//   tol       stopping threshold of the sweeps and relative tolerance of every line search.
//   maxSweeps sweep limit, compared as a real number (2.5 allows three sweeps).
//   theta     T x K output, supplied zero-filled by the caller.
// The dimensions must match the array sizes; nothing is checked here. Numerical trouble is not
// reported: infinities and NaNs flow into the result. When tol >= 1 or tol is NaN, or maxSweeps
// <= 0, no sweep runs and theta stays zero.
// Throws std::bad_alloc when working storage cannot be allocated; everything already allocated is
// released and theta must then be discarded.
void estimateBreakPath(const double* y, const double* X, const double* W, int M, int T, int K,
                       const double* lambda, const double* theta0, const double* w,
                       const double* tol, const double* maxSweeps, double* theta);

// What one estimation did, for tests, benchmarks and diagnostics.
struct BreakPathReport {
    long long sweeps = 0;      // sweeps run
    bool converged = false;    // the last sweep moved Theta by no more than tol
    double lastChange = 0.0;   // Euclidean norm of the change made by the last sweep (0 if none)
    double tableSeconds = 0.0; // wall time spent building the moment tables
    double sweepSeconds = 0.0; // wall time spent in the sweeps
};

// The same estimation, also filling report. The result in theta is identical bit for bit.
void estimateBreakPath(const double* y, const double* X, const double* W, int M, int T, int K,
                       const double* lambda, const double* theta0, const double* w,
                       const double* tol, const double* maxSweeps, double* theta,
                       BreakPathReport& report);

}  // namespace panelbrk

#endif
