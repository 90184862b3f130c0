#include "estimator/estimate_break_path.h"

#include <chrono>

#include "estimator/block_sweep.h"
#include "estimator/moment_tables.h"

namespace panelbrk {

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

void estimateBreakPath(const double* y, const double* X, const double* W, int M, int T, int K,
                       const double* lambda, const double* theta0, const double* w,
                       const double* tol, const double* maxSweeps, double* theta,
                       BreakPathReport& report) {
    report = BreakPathReport{};
    // No periods or a negative size: there is nothing to estimate and nothing to write.
    if (M < 0 || T <= 0 || K < 0) return;

    // The bracket seeds persist over every penalised block of this call.
    double seedA = 1e-16;
    double seedB = 1000000.0;

    const auto tableStart = std::chrono::steady_clock::now();
    MomentTables tables;
    buildMomentTables(y, X, W, M, T, K, tables);
    report.tableSeconds = secondsSince(tableStart);

    const auto sweepStart = std::chrono::steady_clock::now();
    const SweepOutcome outcome =
        runSweeps(tables, *lambda, theta0, w, *tol, *maxSweeps, seedA, seedB, theta);
    report.sweepSeconds = secondsSince(sweepStart);
    report.sweeps = outcome.sweeps;
    report.converged = outcome.converged;
    report.lastChange = outcome.lastChange;
}

void estimateBreakPath(const double* y, const double* X, const double* W, int M, int T, int K,
                       const double* lambda, const double* theta0, const double* w,
                       const double* tol, const double* maxSweeps, double* theta) {
    BreakPathReport report;
    estimateBreakPath(y, X, W, M, T, K, lambda, theta0, w, tol, maxSweeps, theta, report);
}

}  // namespace panelbrk
