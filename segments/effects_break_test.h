// The break tests in the estimator's model with unit effects: one set of unit effects shared by
// every regime, y_it = a_i + x_it' b_r(t) + e_it (time effects, when given, concentrated out
// beforehand), the model whose least-SSR partitions searchEffectsPartitions finds. Demeaning
// the data first and splitting the demeaned regressors into regimes fits another model (each
// regime's regressors demeaned over all periods, not over the regime), whose dates can differ
// from the estimator's; here the statistic of m breaks is taken at the estimator's least-SSR
// partition with m breaks, and every bootstrap draw is dated by the same search.
//
// The statistic at a partition: the regime design Z (a column per breaking coefficient and
// regime, one per constant coefficient) profiled off the unit effects (and the time effects:
// every profiled column concentrated by the period weights again), Z~ = Z - D B^- D'W Z; the fit
// beta = (Z~'W Z~)^-1 Z~'W y~; the Wald statistic of equal breaking coefficients across the
// regimes with the sandwich of the scores s_it = (W_t Z~_t)(i,:)' e_it clustered as
// ScoreClusters says (factors as break_tests.h, the effects counted as there), divided by m; or
// the F statistic, the SSR reduction over m and the alternative's residual variance (as
// BreakStatistic::f); both 0 where the reduction is at the rounding level of the data's sums of
// squares (the estimator's tie rule). HAC (few units) has no form here. The bootstrap's
// null is the no-break fit with the effects: each draw is its fitted values plus its residuals
// times Rademacher signs by SignBlocks (concentrated by the period weights again with time
// effects); the effects need no demeaning again, since the search and the fit profile them out
// of every draw. Each draw's signs come from its own generator seeded by (seed, replication),
// and a draw's search runs on one thread: the draws do not depend on the thread count.
// Cost per draw: the search of the effects (searchEffectsPartitions) for the breaks tested, plus
// O(T (M P + W's products of M x P)) for the statistic, P the columns of Z.
#ifndef PANELBRK_SEGMENTS_EFFECTS_BREAK_TEST_H
#define PANELBRK_SEGMENTS_EFFECTS_BREAK_TEST_H

#include <cstdint>
#include <vector>

#include "segments/break_tests.h"
#include "segments/effects_search.h"

namespace panelbrk {
namespace segments {

struct EffectsTestSettings {
    BreakTest test = BreakTest::sup;      // sup, udmax or known
    int breaks = 1;                       // sup: m; udmax: the largest m
    std::vector<int> dates;               // known: the breaks tested (0-based first periods)
    int minRegimeLength = 2;
    ScoreClusters clusters = ScoreClusters::units;
    SignBlocks signs = SignBlocks::units;
    BreakStatistic statistic = BreakStatistic::wald;
    long long replications = 0;
    std::uint64_t seed = 0;
    int threads = 0;                      // the most threads (0: threadBudget's), over the draws
    std::vector<unsigned char> observed;  // M x T (unit fastest) or empty: every pair observed
    std::vector<double> periodWeights;    // M x T: time effects concentrated out, or empty
    // M x M: two-way effects on an unbalanced panel, the pseudo-inverse of the unit effects'
    // normal matrix once the time effects are out (as BreakTestSettings::unitEffectInverse);
    // empty otherwise.
    std::vector<double> unitEffectInverse;
    std::vector<unsigned char> constant;  // K flags or empty, as BreakTestSettings::constant
    long long budget = EffectsSearchSettings().budget;   // the search's, per number of breaks
    double ssrFloor = 0.0;                // the search's
    InterruptHook interrupt;              // polled on the calling thread between draws
};

struct EffectsTestResult {
    double statistic = 0.0;               // NaN when the fit or its covariance is singular
    std::vector<int> dates;
    std::vector<double> byBreaks;         // udmax: the statistic for m = 1..breaks
    std::vector<double> byDate;           // sup with one break: T entries (NaN where no date)
    std::vector<double> replications;
    bool exact = true;                    // every search of the observed data closed its proof
};

// y (M*T) and X (M*T x K) stacked unit by unit, zero where not observed; W (M x M, symmetric,
// column-major) or nullptr for the identity. Throws std::invalid_argument, std::bad_alloc,
// Interrupted.
void runEffectsBreakTest(const double* y, const double* X, const double* W, int M, int T, int K,
                         const EffectsTestSettings& settings, EffectsTestResult& result);

}  // namespace segments
}  // namespace panelbrk

#endif
