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

#include <stdexcept>
#include <vector>

namespace panelbrk {
namespace pathsolver {

// The panel, laid out as the estimator takes it (all arrays column-major, owned by the caller):
//   y  M*T responses; unit i, period t at index i*T + t (all periods of unit 0 first).
//   X  (M*T) x K regressors, column stride M*T.
//   W  M x M weights between the units of one period; nullptr means the identity.
struct PanelView {
    const double* y = nullptr;
    const double* X = nullptr;
    const double* W = nullptr;
    int M = 0, T = 0, K = 0;
};

// What the one pass over the data found, besides the tables.
enum class WeightStructure { identity, diagonal, symmetric, nonSymmetric };

// Per-period sufficient statistics, scaled by 1/(M T), built once for every lambda:
// A_t = X_t' W X_t, b_t = X_t' W y_t, q_t = y_t' W y_t (W symmetrised).
struct PathTables {
    int T = 0, K = 0;
    WeightStructure weights = WeightStructure::identity;
    std::vector<double> gram;   // T blocks of K x K, block t at t*K*K, column-major
    std::vector<double> cross;  // T vectors of K, vector t at t*K
    std::vector<double> yWy;    // T scalars
};

// threads: the most threads to use; 0 for the budget of threadBudget (PANELBRK_NUM_THREADS or
// the machine). Any count gives the same bits.
// Throws std::bad_alloc.
void buildPathTables(const PanelView& panel, PathTables& tables, int threads = 0);

struct PathOptions {
    double tol = 1e-10;                  // relative KKT tolerance (see LambdaCertificate::kkt)
    long long maxIterations = 1000;      // outer rounds per lambda
    bool warmStart = true;               // each lambda starts from the previous solution
    const double* theta0 = nullptr;      // T x K start of the first lambda (or of all, cold);
                                         // nullptr: zeros
    int threads = 0;                     // as for buildPathTables
};

// The certificate of one lambda.
struct LambdaCertificate {
    double lambda = 0.0;
    bool converged = false;   // kkt <= tol
    double kkt = 0.0;         // max over rows of the distance of 0 from the row's subdifferential,
                              // relative to max(||c_0||, ..., ||c_{T-1}||), c_j = sum_{t>=j} b_t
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
// meets a non-zero gradient. 0 when T = 1.
double lambdaMax(const PathTables& tables, const double* breakWeights);

// The certificates of any increments, e.g. the sweeps' results: thetas holds L slices of T x K
// (column-major, slice l at l*T*K), certified at lambdas[l]; iterations is 0 and converged says
// whether kkt <= tol. Throws NotConvexError.
std::vector<LambdaCertificate> certifyPoints(const PathTables& tables, const double* breakWeights,
                                             const double* lambdas, int L, const double* thetas,
                                             double tol = 1e-10);

// Solves every lambda of lambdas[0..L-1] in the order given. breakWeights: T-1 weights >= 0;
// lambdas >= 0; all finite (the caller checks). Throws NotConvexError, std::bad_alloc.
void solvePath(const PathTables& tables, const double* breakWeights, const double* lambdas,
               int L, const PathOptions& options, PathResult& result);

}  // namespace pathsolver
}  // namespace panelbrk

#endif
