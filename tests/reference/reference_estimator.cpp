/*
 * Estimates period-by-period coefficient increments by cyclic block descent, with a penalty on the
 * norm of each row after the first. estimateBreakPath builds the moment tables once, then repeats
 * sweepBlocks until theta moves by no more than the tolerance or the sweep limit is reached.
 * Within a sweep, row 0 is solved directly; each later row is either set to zero or passed to
 * updatePenalisedBlock, which reduces its K-dimensional problem to a search over one scalar. State
 * carries the tables, the previous iterate and the work buffers between these steps. T x K tables
 * are column-major, one row per period.
 */
#include "tests/reference/reference_estimator.h"

#include <cmath>

#include "numerics/solvers.h"
#include "tests/reference/reference_kernels.h"

namespace panelbrk {
namespace reference {

namespace {

// theta and w are borrowed from the caller, while the vectors are owned here. The K-sized buffers
// are overwritten by each block, so nothing in them may be relied on from one block to the next.
struct State {
    int T, K;
    double lambda;
    const double* w;
    double tol;
    PeriodTables tables;
    std::vector<double> thetaPrev, change, blockMatrix, gradient, sumVector, rowVector, accumulator;
    double* theta;
    double seedA, seedB;
};

// Minimises 0.5 x'Sx - gradient'x + threshold * |x|, using that threshold * |x| is the minimum
// over gamma > 0 of gamma + threshold^2 |x|^2 / (4 gamma). For fixed gamma, x has a closed form,
// which leaves blockObjective to minimise. With K = 1, S = 1, gradient 3 and threshold 1, gamma is
// 1, the matrix is 1.5 and the row becomes 2.
void updatePenalisedBlock(double* gradient, double* blockMatrix, int K, double threshold, int j,
                          State& s) {
    for (int k = 0; k < K; ++k) gradient[k] = -gradient[k];
    const auto h = [&](double gamma) {
        return blockObjective(gamma, blockMatrix, K, threshold, gradient);
    };
    double cx, fa, fb, fc;
    // The seeds are set once per estimateBreakPath call, not per block, so any change made to them
    // here carries over to later blocks.
    bracketMinimum(s.seedA, s.seedB, cx, fa, fb, fc, h);
    double gamma;
    const int flag = brentMinimize(s.seedA, s.seedB, cx, h, s.tol, &gamma);
    if (flag == 1) {
        // Rebuilds at the chosen gamma the matrix that blockObjective formed in its own copy.
        // Scaling in place is fine because sweepBlocks extracts the block afresh for the next row.
        for (int e = 0; e < K * K; ++e) blockMatrix[e] = gamma * blockMatrix[e];
        for (int d = 0; d < K; ++d)
            blockMatrix[d + K * d] = (threshold * threshold) * 0.5 + blockMatrix[d + K * d];
        gaussJordanSolve(blockMatrix, K, gradient, 1);
        for (int k = 0; k < K; ++k) s.theta[j + s.T * k] = -(gamma * gradient[k]);
    } else {
        for (int k = 0; k < K; ++k) s.theta[j + s.T * k] = 0.0;
    }
}

void sweepBlocks(State& s) {
    const int T = s.T, K = s.K;
    const PeriodTables& tb = s.tables;
    double* block = s.blockMatrix.data();
    double* gradient = s.gradient.data();
    double* sum = s.sumVector.data();
    double* row = s.rowVector.data();
    double* acc = s.accumulator.data();

    // The right-hand side for row 0 is the cross moment of all periods less what the later
    // increments explain. Period p is affected by increments 1..p, hence the inner sum.
    extractRow(tb.crossTail.data(), T, K, 0, gradient);
    for (int p = 1; p < T; ++p) {
        extractRow(tb.gramTable.data(), T, K * K, p, block);
        zeroVector(sum, K);
        for (int m = 1; m <= p; ++m) {
            extractRow(s.thetaPrev.data(), T, K, m, row);
            addInPlace(sum, K, row);
        }
        matVec(block, K, K, sum, acc);
        subtractInPlace(gradient, K, acc);
    }
    extractRow(tb.gramTail.data(), T, K * K, 0, block);
    gaussJordanSolve(block, K, gradient, 1);
    for (int k = 0; k < K; ++k) s.theta[0 + T * k] = gradient[k];

    for (int j = 1; j < T; ++j) {
        zeroVector(sum, K);
        // Rows before j come from theta, already updated in this sweep, and rows after j from
        // thetaPrev. Row j itself is left out, so acc is the fit without it. With T = 3 and j = 1,
        // period 1 uses row 0 and period 2 uses row 0 plus the previous row 2.
        for (int m = 0; m < j; ++m) {
            extractRow(s.theta, T, K, m, row);
            addInPlace(sum, K, row);
        }
        extractRow(tb.gramTable.data(), T, K * K, j, block);
        matVec(block, K, K, sum, acc);
        for (int p = j + 1; p < T; ++p) {
            zeroVector(sum, K);
            for (int m = 0; m < j; ++m) {
                extractRow(s.theta, T, K, m, row);
                addInPlace(sum, K, row);
            }
            for (int m = j + 1; m <= p; ++m) {
                extractRow(s.thetaPrev.data(), T, K, m, row);
                addInPlace(sum, K, row);
            }
            extractRow(tb.gramTable.data(), T, K * K, p, block);
            matVec(block, K, K, sum, row);
            addInPlace(acc, K, row);
        }
        extractRow(tb.crossTail.data(), T, K, j, gradient);
        subtractInPlace(gradient, K, acc);
        extractRow(tb.gramTail.data(), T, K * K, j, block);
        const double n = norm2(gradient, K);
        const double threshold = s.lambda * s.w[j - 1];
        // Zero is the minimiser exactly when the gradient norm does not exceed the threshold.
        // Weights start at row 1, hence w[j - 1].
        if (n <= threshold) {
            for (int k = 0; k < K; ++k) s.theta[j + T * k] = 0.0;
        } else {
            updatePenalisedBlock(gradient, block, K, threshold, j, s);
        }
    }
}

}  // namespace

// Forms one Gram and one cross moment per period, both divided by M * T, and their sums from each
// period to the last. The tails are what row j needs, since an increment at j acts on every period
// from j on.
void buildMomentTables(const double* y, const double* X, const double* W, int M, int T, int K,
                       PeriodTables& tb) {
    const Index TK = Index{T} * K, TKK = TK * K, MK = Index{M} * K, MT = Index{M} * T;
    tb.gramTable.assign(TKK, 0.0);
    tb.crossTable.assign(TK, 0.0);
    tb.gramTail.assign(TKK, 0.0);
    tb.crossTail.assign(TK, 0.0);
    std::vector<double> gramScratch(TKK), crossScratch(TK);
    std::vector<double> periodX(MK), periodY(M), periodGram(Index{K} * K), periodCross(K);
    const double scale = static_cast<double>(MT);
    for (int t = 0; t < T; ++t) {
        for (int i = 0; i < M; ++i) periodY[i] = y[Index{i} * T + t];
        for (int i = 0; i < M; ++i)
            for (int k = 0; k < K; ++k) periodX[i + Index{M} * k] = X[(Index{i} * T + t) + MT * k];
        weightedCrossProduct(periodX.data(), M, K, W, periodX.data(), K, periodGram.data());
        weightedCrossProduct(periodX.data(), M, K, W, periodY.data(), 1, periodCross.data());
        for (int k = 0; k < K; ++k) tb.crossTable[t + Index{T} * k] = periodCross[k] / scale;
        for (int r = 0; r < K; ++r)
            for (int c = 0; c < K; ++c)
                tb.gramTable[t + Index{T} * (r + Index{K} * c)] = periodGram[r + Index{K} * c] / scale;
    }
    // Reversing, cumulating and reversing again gives sums from the end: 1, 2, 3 becomes 3, 2, 1,
    // then 3, 5, 6, then 6, 5, 3.
    reverseColumns(tb.gramTable.data(), T, Index{K} * K, tb.gramTail.data());
    cumsumColumns(tb.gramTail.data(), T, Index{K} * K, gramScratch.data());
    reverseColumns(gramScratch.data(), T, Index{K} * K, tb.gramTail.data());
    reverseColumns(tb.crossTable.data(), T, K, tb.crossTail.data());
    cumsumColumns(tb.crossTail.data(), T, K, crossScratch.data());
    reverseColumns(crossScratch.data(), T, K, tb.crossTail.data());
}

double blockObjective(double gamma, const double* S, int K, double c, const double* g) {
    // gamma must not be negative; the large constant steers the line search back.
    if (gamma < 0.0) return 1000000.0;
    std::vector<double> matrix(Index{K} * K), vector(K);
    for (int e = 0; e < K * K; ++e) matrix[e] = gamma * S[e];
    for (int d = 0; d < K; ++d) matrix[d + K * d] = matrix[d + K * d] + (c * c) * 0.5;
    // The solve overwrites its right-hand side, so it works on a copy and g is still there for the
    // product below.
    for (int k = 0; k < K; ++k) vector[k] = g[k];
    gaussJordanSolve(matrix.data(), K, vector.data(), 1);
    double s = 0.0;
    for (int k = 0; k < K; ++k) s = s + vector[k] * g[k];
    return (1.0 - s * 0.5) * gamma;
}

long long estimateBreakPath(const double* y, const double* X, const double* W, int M, int T,
                            int K, const double* lambda, const double* theta0, const double* w,
                            const double* tol, const double* maxSweeps, double* theta) {
    // Returns without touching theta, so a result of 0 means that no sweep wrote an estimate.
    if (M < 0 || T <= 0 || K < 0) return 0;
    State s;
    s.T = T;
    s.K = K;
    s.lambda = *lambda;
    s.w = w;
    s.tol = *tol;
    s.theta = theta;
    s.seedA = 1e-16;
    s.seedB = 1000000.0;
    const Index TK = Index{T} * K;
    // The start values go only into thetaPrev. theta needs no initial contents, because a sweep
    // writes each row before reading it.
    s.thetaPrev.assign(theta0, theta0 + TK);
    s.change.assign(TK, 0.0);
    s.blockMatrix.assign(Index{K} * K, 0.0);
    s.gradient.assign(K, 0.0);
    s.sumVector.assign(K, 0.0);
    s.rowVector.assign(K, 0.0);
    s.accumulator.assign(K, 0.0);
    buildMomentTables(y, X, W, M, T, K, s.tables);
    long long counter = 0;
    if (*tol < 1.0) {
        // The limit is a double and is compared before each sweep, so 2.5 allows three sweeps.
        while (*maxSweeps > static_cast<double>(counter)) {
            ++counter;
            sweepBlocks(s);
            for (Index i = 0; i < TK; ++i) {
                s.change[i] = theta[i] - s.thetaPrev[i];
                s.thetaPrev[i] = theta[i];
            }
            const double d = norm2(s.change.data(), TK);
            // Written as a negation so that a NaN change also ends the loop.
            if (!(d > *tol)) break;
        }
    }
    return counter;
}

}  // namespace reference
}  // namespace panelbrk
