#include "estimator/block_sweep.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "estimator/fixed_block_size.h"
#include "estimator/vector_kernels.h"
#include "numerics/array_kernels.h"
#include "numerics/solvers.h"

namespace panelbrk {

namespace {

// Every routine below is written once for a block size N fixed at compile time (N > 0, see
// fixed_block_size.h) or taken at run time (N = 0); both do the same operations in the same order.
template <int N>
inline Index blockSize(Index runtimeK) {
    return N > 0 ? N : runtimeK;
}

// Solves a x = b in place; the inverse left in a is not used.
template <int N>
inline void solveBlock(double* a, Index K, double* b, int* pivots) {
    gaussJordanSolveWith<N>(a, static_cast<int>(K), b, 1, pivots, pivots + K, pivots + 2 * K);
}

template <int N>
struct BlockObjectiveOf {
    const double* S;
    Index runtimeK;
    double c;
    const double* g;
    LineSearchScratch* scratch;

    double operator()(double gamma) const {
        if (gamma < 0.0) return 1000000.0;
        const Index K = blockSize<N>(runtimeK);
        double* matrix = scratch->matrix.data();
        double* vector = scratch->vector.data();
        int* pivots = scratch->pivots.data();
        for (Index e = 0; e < K * K; ++e) matrix[e] = gamma * S[e];
        for (Index d = 0; d < K; ++d) matrix[d + K * d] = matrix[d + K * d] + (c * c) * 0.5;
        for (Index k = 0; k < K; ++k) vector[k] = g[k];
        solveBlock<N>(matrix, K, vector, pivots);
        double s = 0.0;
        for (Index k = 0; k < K; ++k) s = s + vector[k] * g[k];
        return (1.0 - s * 0.5) * gamma;
    }
};

template <int N>
void updatePenalisedBlockOf(double* gradient, double* blockMatrix, Index runtimeK,
                            double threshold, double tol, BracketSeeds& seeds,
                            LineSearchScratch& scratch, double* row) {
    const Index K = blockSize<N>(runtimeK);
    double* g = gradient;
    for (Index k = 0; k < K; ++k) g[k] = -g[k];
    const BlockObjectiveOf<N> h{blockMatrix, K, threshold, g, &scratch};
    double cx, fa, fb, fc;
    bracketMinimum(seeds.a, seeds.b, cx, fa, fb, fc, h);
    double gamma = 0.0;
    if (brentMinimize(seeds.a, seeds.b, cx, h, tol, &gamma) != 1) {
        zeroVector(row, K);
        return;
    }
    for (Index e = 0; e < K * K; ++e) blockMatrix[e] = gamma * blockMatrix[e];
    for (Index d = 0; d < K; ++d)
        blockMatrix[d + K * d] = (threshold * threshold) * 0.5 + blockMatrix[d + K * d];
    solveBlock<N>(blockMatrix, K, g, scratch.pivots.data());
    for (Index k = 0; k < K; ++k) row[k] = -(gamma * g[k]);
}

// Working rows of one sweep stage. Increments are kept period-major (row t at t*K) so that every
// row is contiguous.
struct SweepWork {
    std::vector<double> theta, thetaPrev;
    std::vector<double> block, gradient, sum, rowProduct, accumulator, prefix;
    LineSearchScratch lineSearch;

    SweepWork(Index T, Index K)
        : theta(static_cast<std::size_t>(T * K)),
          thetaPrev(static_cast<std::size_t>(T * K)),
          block(static_cast<std::size_t>(K * K)),
          gradient(static_cast<std::size_t>(K)),
          sum(static_cast<std::size_t>(K)),
          rowProduct(static_cast<std::size_t>(K)),
          accumulator(static_cast<std::size_t>(K)),
          prefix(static_cast<std::size_t>(K)),
          lineSearch(static_cast<int>(K)) {}
};

using LaterPeriodProducts = void (*)(const MomentTables&, const double*, Index, const double*,
                                     double*);

// The vector kernel for the fixed block sizes from 2 up; nullptr for the others, which take the
// scalar loop.
template <int N>
LaterPeriodProducts laterPeriodKernel(KernelPath path) {
    if (N < 2) return nullptr;
    if (path == KernelPath::automatic)
        path = avx2Available() ? KernelPath::avx2 : KernelPath::portable;
    return path == KernelPath::avx2 ? avx2::laterPeriodProducts : portable::laterPeriodProducts;
}

// One Gauss-Seidel sweep over blocks 0..T-1. Rows before j hold this sweep's values in theta,
// rows after j the previous sweep's in thetaPrev. Every partial sum of increments is a running
// sum that adds the same rows in the same order as rebuilding it from zero would.
template <int N>
void sweepBlocks(const MomentTables& tables, const SweepSettings& settings,
                 LaterPeriodProducts laterPeriodProducts, BracketSeeds& seeds, SweepWork& work) {
    const Index T = tables.periods;
    const Index K = blockSize<N>(tables.regressors);
    double* theta = work.theta.data();
    const double* thetaPrev = work.thetaPrev.data();
    double* block = work.block.data();
    double* gradient = work.gradient.data();
    double* sum = work.sum.data();
    double* rowProduct = work.rowProduct.data();
    double* accumulator = work.accumulator.data();
    double* prefix = work.prefix.data();
    int* pivots = work.lineSearch.pivots.data();

    // Block 0, unpenalised: S_0 theta_0 = c_0 - sum_{p>=1} A_p (theta_1 + ... + theta_p).
    std::copy(tables.crossTailAt(0), tables.crossTailAt(0) + K, gradient);
    zeroVector(sum, K);
    for (Index p = 1; p < T; ++p) {
        addInPlace(sum, K, thetaPrev + p * K);
        matVec(tables.gramAt(p), K, K, sum, accumulator);
        subtractInPlace(gradient, K, accumulator);
    }
    std::copy(tables.gramTailAt(0), tables.gramTailAt(0) + K * K, block);
    solveBlock<N>(block, K, gradient, pivots);
    std::copy(gradient, gradient + K, theta);
    zeroVector(prefix, K);
    addInPlace(prefix, K, theta);

    for (Index j = 1; j < T; ++j) {
        // prefix = theta_0 + ... + theta_{j-1} of this sweep.
        if (laterPeriodProducts != nullptr) {
            laterPeriodProducts(tables, thetaPrev, j, prefix, accumulator);
        } else {
            matVec(tables.gramAt(j), K, K, prefix, accumulator);
            std::copy(prefix, prefix + K, sum);
            for (Index p = j + 1; p < T; ++p) {
                addInPlace(sum, K, thetaPrev + p * K);
                matVec(tables.gramAt(p), K, K, sum, rowProduct);
                addInPlace(accumulator, K, rowProduct);
            }
        }
        std::copy(tables.crossTailAt(j), tables.crossTailAt(j) + K, gradient);
        subtractInPlace(gradient, K, accumulator);
        double* row = theta + j * K;
        const double threshold = settings.lambda * settings.breakWeights[j - 1];
        if (norm2(gradient, K) <= threshold) {
            zeroVector(row, K);
        } else {
            std::copy(tables.gramTailAt(j), tables.gramTailAt(j) + K * K, block);
            updatePenalisedBlockOf<N>(gradient, block, K, threshold, settings.tol, seeds,
                                      work.lineSearch, row);
        }
        addInPlace(prefix, K, row);
    }
}

// Q(Theta) less its constant, for the increments just swept (work.theta, period-major): only
// the progress rule of an unbounded run reads it, never a result.
double smoothObjective(const MomentTables& tables, const SweepSettings& settings,
                       SweepWork& work) {
    const Index T = tables.periods, K = tables.regressors;
    std::vector<double>& beta = work.sum;  // scratch between sweeps
    std::fill(beta.begin(), beta.end(), 0.0);
    double value = 0.0;
    for (Index t = 0; t < T; ++t) {
        const double* row = work.theta.data() + t * K;
        addInPlace(beta.data(), K, row);
        const double* A = tables.gramAt(t);
        const double* b = tables.cross.data() + t * K;
        for (Index c = 0; c < K; ++c) {
            double column = 0.0;
            for (Index r = 0; r < K; ++r) column += A[r + K * c] * beta[r];
            value += 0.5 * column * beta[c] - b[c] * beta[c];
        }
        if (t > 0) value += settings.lambda * settings.breakWeights[t - 1] * norm2(row, K);
    }
    return value;
}

template <int N>
SweepOutcome runSweepsOf(const MomentTables& tables, const SweepSettings& settings,
                         const double* theta0, BracketSeeds& seeds, double* thetaOut,
                         KernelPath path) {
    const Index T = tables.periods;
    const Index K = blockSize<N>(tables.regressors);
    const double tol = settings.tol, maxSweeps = settings.maxSweeps;
    SweepOutcome outcome;
    if (!(tol < 1.0) || !(maxSweeps > 0.0)) return outcome;
    SweepWork work(T, K);
    for (Index t = 0; t < T; ++t)
        for (Index k = 0; k < K; ++k) work.thetaPrev[t * K + k] = theta0[t + T * k];

    const LaterPeriodProducts laterProducts = laterPeriodKernel<N>(path);
    // Without a limit, sweeps that have stopped making progress would run for ever: at the
    // limit of the line searches' accuracy the change wanders at rounding level and may never
    // reach tol. So an unbounded run also stops after kStallSweeps sweeps in a row that lower
    // neither the objective nor the change below the best seen.
    const bool unbounded = std::isinf(maxSweeps);
    double bestObjective = HUGE_VAL, bestChange = HUGE_VAL;
    long long idleSweeps = 0;
    // The counter is 64-bit so that no finite sweep limit can make it wrap.
    long long counter = 0;
    while (maxSweeps > static_cast<double>(counter)) {
        if (counter > 0) settings.interrupt.throwIfRequested();
        ++counter;
        sweepBlocks<N>(tables, settings, laterProducts, seeds, work);
        // Norm of the change, summed in the column-major order of the increment matrix.
        double s = 0.0;
        for (Index k = 0; k < K; ++k)
            for (Index t = 0; t < T; ++t) {
                const double change = work.theta[t * K + k] - work.thetaPrev[t * K + k];
                work.thetaPrev[t * K + k] = work.theta[t * K + k];
                s = s + std::pow(change, 2);
            }
        outcome.lastChange = std::sqrt(s);
        if (!(outcome.lastChange > tol)) break;  // also stops on a NaN change
        if (!unbounded) continue;
        const double objective = smoothObjective(tables, settings, work);
        const bool progress = objective < bestObjective || outcome.lastChange < bestChange;
        bestObjective = std::min(bestObjective, objective);
        bestChange = std::min(bestChange, outcome.lastChange);
        idleSweeps = progress ? 0 : idleSweeps + 1;
        if (idleSweeps >= kStallSweeps) {
            outcome.stalled = true;
            break;
        }
    }
    outcome.sweeps = counter;
    outcome.converged = outcome.lastChange <= tol;
    for (Index t = 0; t < T; ++t)
        for (Index k = 0; k < K; ++k) thetaOut[t + T * k] = work.theta[t * K + k];
    return outcome;
}

}  // namespace

LineSearchScratch::LineSearchScratch(int K)
    : matrix(static_cast<std::size_t>(K > 0 ? Index{K} * K : 0)),
      vector(static_cast<std::size_t>(K > 0 ? K : 0)),
      pivots(static_cast<std::size_t>(K > 0 ? Index{3} * K : 0)) {}

double blockObjective(double gamma, const double* S, int K, double c, const double* g,
                      LineSearchScratch& scratch) {
    return BlockObjectiveOf<0>{S, K, c, g, &scratch}(gamma);
}

void updatePenalisedBlock(double* gradient, double* blockMatrix, int K, double threshold,
                          double tol, BracketSeeds& seeds, LineSearchScratch& scratch,
                          double* row) {
    updatePenalisedBlockOf<0>(gradient, blockMatrix, K, threshold, tol, seeds, scratch, row);
}

SweepOutcome runSweeps(const MomentTables& tables, const SweepSettings& settings,
                       const double* theta0, BracketSeeds& seeds, double* theta,
                       KernelPath path) {
    return withFixedBlockSize(tables.regressors, [&](auto blockSize) {
        return runSweepsOf<decltype(blockSize)::value>(tables, settings, theta0, seeds, theta,
                                                       path);
    });
}

}  // namespace panelbrk
