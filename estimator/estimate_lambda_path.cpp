#include "estimator/estimate_lambda_path.h"

#include <chrono>

#include "estimator/block_sweep.h"
#include "estimator/moment_tables.h"

namespace panelbrk {

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

void estimateLambdaPath(const double* y, const double* X, const double* W, int M, int T, int K,
                        const double* lambdas, int L, const double* theta0, const double* w,
                        const LambdaPathSettings& settings, double* theta,
                        LambdaPathReport& report) {
    report = LambdaPathReport{};
    report.points.assign(L > 0 ? static_cast<std::size_t>(L) : 0, BreakPathReport{});
    // As estimateBreakPath: nothing to estimate, nothing to write.
    if (M < 0 || T <= 0 || K < 0) return;

    std::vector<double> identity;
    if (W == nullptr) {
        const Index m = M;
        identity.assign(static_cast<std::size_t>(m * m), 0.0);
        for (Index i = 0; i < m; ++i) identity[static_cast<std::size_t>(i + m * i)] = 1.0;
        W = identity.data();
    }

    const auto tableStart = std::chrono::steady_clock::now();
    MomentTables tables;
    buildMomentTables(y, X, W, M, T, K, tables, settings.threads);
    report.tableSeconds = secondsSince(tableStart);

    const Index sliceSize = static_cast<Index>(T) * K;
    for (int l = 0; l < L; ++l) {
        // Each lambda is a call of its own: fresh bracket seeds, as estimateBreakPath starts.
        BracketSeeds seeds;
        const double* start = settings.warmStart && l > 0 ? theta + (l - 1) * sliceSize : theta0;
        const auto sweepStart = std::chrono::steady_clock::now();
        const SweepOutcome outcome =
            runSweeps(tables, SweepSettings{lambdas[l], w, settings.tol, settings.maxSweeps},
                      start, seeds, theta + l * sliceSize);
        BreakPathReport& point = report.points[static_cast<std::size_t>(l)];
        point.sweepSeconds = secondsSince(sweepStart);
        point.sweeps = outcome.sweeps;
        point.converged = outcome.converged;
        point.lastChange = outcome.lastChange;
    }
}

}  // namespace panelbrk
