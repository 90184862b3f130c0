/*
 * Reduces the panel to moment tables once, then runs the block sweeps on those tables alone and
 * copies their outcome, with wall times, into a report. The flat overloads pack their arguments
 * into a PanelView and SweepSettings and end in the named form, so the work is done in one place.
 */
#include "estimator/estimate_break_path.h"

#include <chrono>

#include "estimator/block_sweep.h"
#include "estimator/moment_tables.h"

namespace panelbrk {

namespace {

// The steady clock cannot be set back, so an interval is never negative.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

BreakPathReport estimateBreakPath(const PanelView& panel, const SweepSettings& settings,
                                  const double* theta0, double* theta) {
    BreakPathReport report;
    // No periods or a negative size: there is nothing to estimate and nothing to write.
    if (panel.M < 0 || panel.T <= 0 || panel.K < 0) return report;

    const auto tableStart = std::chrono::steady_clock::now();
    MomentTables tables;
    // M = 0 and K = 0 pass the guard above and are tabulated like other sizes; only T has to be
    // positive.
    buildMomentTables(panel.y, panel.X, panel.W, panel.sparseW, panel.M, panel.T, panel.K, tables);
    report.tableSeconds = secondsSince(tableStart);

    const auto sweepStart = std::chrono::steady_clock::now();
    BracketSeeds seeds;  // persist over every penalised block of this call
    const SweepOutcome outcome = runSweeps(tables, settings, theta0, seeds, theta);
    report.sweepSeconds = secondsSince(sweepStart);
    report.sweeps = outcome.sweeps;
    report.converged = outcome.converged;
    report.stalled = outcome.stalled;
    report.lastChange = outcome.lastChange;
    return report;
}

void estimateBreakPath(const double* y, const double* X, const double* W, int M, int T, int K,
                       const double* lambda, const double* theta0, const double* w,
                       const double* tol, const double* maxSweeps, double* theta,
                       BreakPathReport& report) {
    const PanelView panel{y, X, W, M, T, K, SparseColumns{}};
    SweepSettings settings;
    // The scalars are read before the sizes are checked, so their pointers must be valid even when
    // T <= 0.
    settings.lambda = *lambda;
    settings.breakWeights = w;
    settings.tol = *tol;
    settings.maxSweeps = *maxSweeps;
    // Assigned only on return: if the estimation throws, the caller's report keeps its old
    // contents.
    report = estimateBreakPath(panel, settings, theta0, theta);
}

void estimateBreakPath(const double* y, const double* X, const double* W, int M, int T, int K,
                       const double* lambda, const double* theta0, const double* w,
                       const double* tol, const double* maxSweeps, double* theta) {
    BreakPathReport report;
    estimateBreakPath(y, X, W, M, T, K, lambda, theta0, w, tol, maxSweeps, theta, report);
}

}  // namespace panelbrk
