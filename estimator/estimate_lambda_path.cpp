/*
 * Solves the same panel for a list of penalties, writing one T x K slice of theta per lambda. The
 * moment tables do not depend on lambda, so they are built once and shared by the whole loop.
 * Lambdas run in the given order, since a warm start reads the slice before, and the loop ends
 * early after a slice with too many breaks. report.solved tells the caller how many leading slices
 * were processed.
 */
#include "estimator/estimate_lambda_path.h"

#include <chrono>

#include "estimator/block_sweep.h"
#include "estimator/moment_tables.h"

namespace panelbrk {

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Non-zero rows among 1..T-1 of a column-major T x K slice.
int breakCount(const double* theta, Index T, Index K) {
    int breaks = 0;
    for (Index j = 1; j < T; ++j) {
        bool nonZero = false;
        // The exact comparison works because the sweeps write true zeros into a row that the
        // penalty removes. Entries of a row lie T apart: with T = 3 and K = 2, row 1 is theta[1]
        // and theta[4].
        for (Index k = 0; k < K && !nonZero; ++k) nonZero = theta[j + T * k] != 0.0;
        breaks += nonZero ? 1 : 0;
    }
    return breaks;
}

}  // namespace

void estimateLambdaPath(const PanelView& panel, const double* breakWeights,
                        const double* lambdas, int L, const double* theta0,
                        const LambdaPathSettings& settings, double* theta,
                        LambdaPathReport& report) {
    const int M = panel.M, T = panel.T, K = panel.K;
    report = LambdaPathReport{};
    report.points.assign(L > 0 ? static_cast<std::size_t>(L) : 0, BreakPathReport{});
    // As estimateBreakPath: nothing to estimate, nothing to write.
    if (M < 0 || T <= 0 || K < 0) return;

    // W = [] is the identity, held sparse: its M stored ones give the dense identity's bits
    // (moment_tables.h) at O(M) memory.
    SparseColumns sparseW = panel.sparseW;
    // Declared outside the if because sparseW only points into these vectors, which must live
    // until the tables are built.
    std::vector<double> ones;
    std::vector<std::ptrdiff_t> diagonal;
    if (panel.W == nullptr && !sparseW.given()) {
        const Index m = M;
        ones.assign(static_cast<std::size_t>(m), 1.0);
        diagonal.resize(static_cast<std::size_t>(m + 1));
        // One array serves as both column offsets and row indices: for M = 3 it is 0, 1, 2, 3, so
        // column i holds the single entry i, in row i.
        for (Index i = 0; i <= m; ++i) diagonal[static_cast<std::size_t>(i)] = i;
        sparseW = {ones.data(), diagonal.data(), diagonal.data()};
    }

    const auto tableStart = std::chrono::steady_clock::now();
    MomentTables tables;
    buildMomentTables(panel.y, panel.X, panel.W, sparseW, M, T, K, tables, settings.threads);
    report.tableSeconds = secondsSince(tableStart);

    SweepSettings sweep;
    sweep.breakWeights = breakWeights;
    sweep.tol = settings.tol;
    sweep.maxSweeps = settings.maxSweeps;
    sweep.interrupt = settings.interrupt;
    const Index sliceSize = static_cast<Index>(T) * K;
    for (int l = 0; l < L; ++l) {
        // runSweeps does not poll before its first sweep, so this covers the gap between slices.
        // Slices already finished stay in theta when it throws.
        if (l > 0) settings.interrupt.throwIfRequested();
        // Each lambda is a call of its own: fresh bracket seeds, as estimateBreakPath starts.
        BracketSeeds seeds;
        const double* start = settings.warmStart && l > 0 ? theta + (l - 1) * sliceSize : theta0;
        sweep.lambda = lambdas[l];
        const auto sweepStart = std::chrono::steady_clock::now();
        const SweepOutcome outcome = runSweeps(tables, sweep, start, seeds, theta + l * sliceSize);
        BreakPathReport& point = report.points[static_cast<std::size_t>(l)];
        point.sweepSeconds = secondsSince(sweepStart);
        point.sweeps = outcome.sweeps;
        point.converged = outcome.converged;
        point.stalled = outcome.stalled;
        point.lastChange = outcome.lastChange;
        // Counted before the break test, so the slice that exceeds the limit is kept: with
        // maxBreaks = 2, a slice with 3 breaks is the last one solved.
        report.solved = l + 1;
        if (breakCount(theta + l * sliceSize, T, K) > settings.maxBreaks) break;
    }
}

void estimateLambdaPath(const double* y, const double* X, const double* W, int M, int T, int K,
                        const double* lambdas, int L, const double* theta0, const double* w,
                        const LambdaPathSettings& settings, double* theta,
                        LambdaPathReport& report) {
    // With the sparse slot empty, a null W here selects the identity weights.
    estimateLambdaPath(PanelView{y, X, W, M, T, K, SparseColumns{}}, w, lambdas, L, theta0, settings, theta,
                       report);
}

}  // namespace panelbrk
