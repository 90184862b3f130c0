// Public C++ API of the certified path solver.
//
// Minimises, for each penalty level lambda of a path, the same objective as the bit-exact
// estimator,
//   Q(Theta) = 1/(2 M T) sum_t (y_t - X_t beta_t)' W (y_t - X_t beta_t)
//              + lambda sum_{j>=1} w[j-1] ||theta_j||,   beta_t = theta_0 + ... + theta_t,
// to a stated accuracy, and certifies each result: the KKT residual of every row, a duality-gap
// bound on Q - Q*, and a bound on the distance to the minimiser where Q is strongly convex.
// It shares the objective with the estimator, not its arithmetic: results are not bit-equal to
// the sweeps, but they depend only on the inputs and the machine, never on the thread count.
//
// A non-symmetric W is used as (W + W')/2, which leaves Q unchanged.
#ifndef PANELBRK_PATHSOLVER_SOLVE_PATH_H
#define PANELBRK_PATHSOLVER_SOLVE_PATH_H

#include <climits>
#include <stdexcept>
#include <vector>

#include "numerics/interrupt.h"
#include "pathsolver/path_tables.h"

namespace panelbrk {
namespace pathsolver {

// The defaults of the certified solver and of the lambda grid: the one place they are written.
constexpr double kDefaultTol = 1e-10;
constexpr long long kDefaultMaxIterations = 1000;
constexpr int kDefaultNumLambda = 40;
constexpr double kDefaultLambdaRatio = 1e-3;
// maxIterations without a limit (e.g. an infinite MaxIterations).
constexpr long long kNoIterationLimit = LLONG_MAX;

struct PathOptions {
    double tol = kDefaultTol;            // relative KKT tolerance (see LambdaCertificate::kkt)
    long long maxIterations = kDefaultMaxIterations;  // outer rounds per lambda;
                                                      // kNoIterationLimit for none
    bool warmStart = true;               // each lambda starts from the previous solution
    const double* theta0 = nullptr;      // T x K start of the first lambda (or of all, cold);
                                         // nullptr: zeros
    int threads = 0;                     // as for buildPathTables
    int maxBreaks = INT_MAX;             // the path stops after the first lambda (in the order
                                         // given) with more breaks than this
    InterruptHook interrupt;             // polled between rounds and between lambdas
    std::vector<int> constantColumns;    // 0-based columns of X with no change allowed: rows
                                         // 1..T-1 of Theta are zero there (theta0's entries
                                         // there are ignored), and every certificate is that of
                                         // the restricted problem; distinct, fewer than K
};

// Rounds in a row without progress after which a lambda stops (LambdaCertificate::stalled).
constexpr int kStallRounds = 3;

// The certificate of one lambda.
struct LambdaCertificate {
    double lambda = 0.0;
    bool converged = false;   // kkt <= tol
    bool stalled = false;     // stopped before converging because kStallRounds rounds in a row
                              // lowered neither Q nor the KKT residual: rounding, not the round
                              // limit, bounds the accuracy (always the case with tol 0)
    double kkt = 0.0;         // max over rows of the distance of 0 from the row's subdifferential,
                              // relative to the largest gradient norm of rows 1..T-1 at the
                              // pooled fit (no breaks): a scale set by the residuals, which a
                              // level shift or anything else the regressors absorb leaves
                              // unchanged (the gradient at zero would be dominated by the mean).
                              // Where that gradient is exactly zero (the pooled fit is the
                              // minimiser at every lambda), relative to max_j ||c_j||, c_j the
                              // tail sums of b_t; where neither is positive and finite, to 1
    double gap = 0.0;         // bound on Q(Theta) - Q*, from a feasible dual point; +Inf when no
                              // finite bound exists (a singular period Gram)
    double distance = 0.0;    // bound on ||Theta - Theta*||_F; NaN where Q is not strongly convex
    double objective = 0.0;   // Q(Theta)
    long long iterations = 0; // outer rounds
    int breaks = 0;           // non-zero rows among 1..T-1
};

struct PathResult {
    int T = 0, K = 0;
    std::vector<double> theta;  // L slices of T x K, column-major, slice l at l*T*K
    std::vector<LambdaCertificate> points;
    double lambdaMax = 0.0;     // smallest lambda at which every row 1..T-1 is zero
    int solved = 0;             // lambdas solved: L, or up to and including the first with more
                                // than maxBreaks breaks; later slices and points are zero
};

// The quadratic part of Q is not convex (W makes some period's Gram indefinite): Q has no
// minimiser to certify.
struct NotConvexError : std::runtime_error {
    int period;
    explicit NotConvexError(int t)
        : std::runtime_error("a period's weighted Gram matrix is indefinite"), period(t) {}
};

// The smallest lambda at which every row 1..T-1 of the minimiser is zero:
// max_j ||S_j theta_0 - c_j|| / w[j-1] with theta_0 the pooled fit; +Inf when some w[j-1] = 0
// meets a non-zero gradient. 0 when T = 1. Throws NotConvexError, MomentOverflowError.
// With constantColumns, that of the problem restricted as in PathOptions::constantColumns.
double lambdaMax(const PathTables& tables, const double* breakWeights,
                 const std::vector<int>& constantColumns = {});

// The certificates of any increments, e.g. the sweeps' results: thetas holds L slices of T x K
// (column-major, slice l at l*T*K), certified at lambdas[l]; iterations is 0 and converged says
// whether kkt <= tol. Throws NotConvexError, MomentOverflowError.
std::vector<LambdaCertificate> certifyPoints(const PathTables& tables, const double* breakWeights,
                                             const double* lambdas, int L, const double* thetas,
                                             double tol = kDefaultTol);

// The lambda grid: numLambda levels from lambdaMax down to lambdaRatio * lambdaMax, evenly spaced
// in log10, i.e. lambdaMax * 10.^linspace(0, log10(lambdaRatio), numLambda) with linspace built
// from both ends as Octave builds it. One level is lambdaMax itself; none for numLambda <= 0.
struct LambdaGridSettings {
    int numLambda = kDefaultNumLambda;
    double lambdaRatio = kDefaultLambdaRatio;
};
std::vector<double> lambdaGrid(double lambdaMax, const LambdaGridSettings& grid);

// The restricted problem (PathOptions::constantColumns) penalises ||theta_j|| over the breaking
// columns only, and its KKT residual, gap and distance are those of its free coordinates.
//
// Solves every lambda of lambdas[0..L-1] in the order given. breakWeights: T-1 weights >= 0;
// lambdas >= 0; all finite (the caller checks). Throws NotConvexError, MomentOverflowError (the
// tail sums of finite tables overflow), std::invalid_argument (constantColumns repeated, out of
// range or all of X's), std::bad_alloc, and Interrupted when options.interrupt
// asks (everything released, result to be discarded).
void solvePath(const PathTables& tables, const double* breakWeights, const double* lambdas,
               int L, const PathOptions& options, PathResult& result);

}  // namespace pathsolver
}  // namespace panelbrk

#endif
