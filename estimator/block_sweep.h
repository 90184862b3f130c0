// Block coordinate sweeps over the rows of the increment matrix, and the penalised row update.
#ifndef PANELBRK_ESTIMATOR_BLOCK_SWEEP_H
#define PANELBRK_ESTIMATOR_BLOCK_SWEEP_H

#include <vector>

#include "estimator/moment_tables.h"
#include "estimator/sweep_settings.h"

namespace panelbrk {

// The two points every line search of one estimation starts its bracketing from. Each search
// leaves the ends of its bracket here for the next one, so they persist over all the penalised
// blocks of a call; a new call starts from these values.
struct BracketSeeds {
    double a = 1e-16;
    double b = 1000000.0;
};

// Scratch of the line search of one K-regressor block, allocated once per estimation so that no
// objective evaluation allocates.
struct LineSearchScratch {
    std::vector<double> matrix, vector;
    std::vector<int> pivots;  // three arrays of K for the solver
    explicit LineSearchScratch(int K);
};

// Line-search objective h(gamma) = gamma * (1 - g' (gamma S + (c^2/2) I)^-1 g / 2) of a block with
// K x K matrix S, threshold c and negated gradient g; 1e6 for a negative gamma.
double blockObjective(double gamma, const double* S, int K, double c, const double* g,
                      LineSearchScratch& scratch);

// Minimises 0.5 t'St - o't + c||t|| over the row t of a block whose gradient norm exceeds its
// threshold c, through a line search over gamma started from the call's seeds (updated in
// place). Writes the row into row[0..K-1], or zeros when the search does not converge. gradient
// (o on entry) and blockMatrix (S on entry) are overwritten.
void updatePenalisedBlock(double* gradient, double* blockMatrix, int K, double threshold,
                          double tol, BracketSeeds& seeds, LineSearchScratch& scratch,
                          double* row);

// Sweeps in a row without progress after which an unbounded run stops.
constexpr long long kStallSweeps = 1000;

struct SweepOutcome {
    long long sweeps = 0;
    bool converged = false;
    bool stalled = false;  // see BreakPathReport::stalled
    double lastChange = 0.0;
};

// Repeats sweeps over blocks 0..T-1, starting from theta0 (T x K, column-major), while tol < 1,
// the sweep limit allows and the last sweep moved the increments by more than tol; with no limit
// (maxSweeps = +Inf) also until kStallSweeps sweeps in a row lower neither Q nor the change
// below the best seen (SweepOutcome::stalled). Polls settings.interrupt before every sweep after the first
// and throws Interrupted when it asks, leaving theta untouched. Writes the
// result into theta (T x K) when at least one sweep ran, and leaves it untouched otherwise.
// seeds are the call's bracket seeds. path picks the vector kernel of the inner loop; every path
// gives the same bits.
SweepOutcome runSweeps(const MomentTables& tables, const SweepSettings& settings,
                       const double* theta0, BracketSeeds& seeds, double* theta,
                       KernelPath path = KernelPath::automatic);

}  // namespace panelbrk

#endif
