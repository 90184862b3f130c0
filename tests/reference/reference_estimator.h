// The reference estimator: plain loops in the prescribed order, every partial sum rebuilt from
// zero, tables in the column-major period-table layout, and scratch allocated where each routine
// needs it. It is slow on purpose; the fast estimator must match it bit for bit (tests and
// benchmarks).
#ifndef PANELBRK_TESTS_REFERENCE_REFERENCE_ESTIMATOR_H
#define PANELBRK_TESTS_REFERENCE_REFERENCE_ESTIMATOR_H

#include <vector>

namespace panelbrk {
namespace reference {

// Period tables with T rows: entry (r, c) of period t's matrix at t + T*(r + K*c).
struct PeriodTables {
    std::vector<double> gramTable, crossTable, gramTail, crossTail;
};

void buildMomentTables(const double* y, const double* X, const double* W, int M, int T, int K,
                       PeriodTables& tables);

// Line-search objective with its scratch allocated on every evaluation.
double blockObjective(double gamma, const double* S, int K, double c, const double* g);

// Same arguments and result as panelbrk::estimateBreakPath's flat form (W the unit weights, w
// the break weights); returns the number of sweeps run.
long long estimateBreakPath(const double* y, const double* X, const double* W, int M, int T,
                            int K, const double* lambda, const double* theta0, const double* w,
                            const double* tol, const double* maxSweeps, double* theta);

}  // namespace reference
}  // namespace panelbrk

#endif
