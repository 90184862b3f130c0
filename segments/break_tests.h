// Tests for common breaks in a panel regression and intervals for their dates, on top of the
// segment engine.
//
// The statistic of a partition into regimes is the Wald statistic of equal coefficients across
// its regimes divided by the number of breaks m (the scale of Bai and Perron's tables of supF:
// m K restrictions, so that without a break it is about K), with the sandwich
// covariance of the regime coefficients
//   V = c H^-1 (sum_g s_g s_g') H^-1,   H = blockdiag(A(regime)),
// the scores s_g summed over a cluster g: a unit (sum over its periods of (W X_t)(i,:)' e_it, as
// panelbrk_breaks' refit computes its SEs; c = M/(M-1) (N-1)/(N-P)), a period (the sum over
// its units; c = T/(T-1) (N-1)/(N-P)) or a single observation (heteroskedasticity only;
// c = N/(N-P)), or the classical s^2 H^-1 (ScoreClusters), N the observations, P = K (m+1) the coefficients
// (plus the time effects, see BreakTestSettings::periodWeights), M the units observed.
// Unbalanced panels: the pairs not observed hold zeros in y and X (a zero row adds nothing to
// any period's sums, so each period's sums run over its observed units, with the weights
// W(obs, obs)); BreakTestSettings::observed marks them, for the counts N and M of the window
// a statistic is computed on.
//   sup         no break against m breaks: the statistic at the SSR-minimising partition with m
//               breaks (the dynamic programme), the robust analogue of Bai and Perron's supF
//   udmax       no break against 1..m breaks: the largest of the sup statistics over 1..m
//   sequential  l breaks (the SSR-minimising l-break partition) against l + 1: within each
//               regime of the l-break partition, the one-break statistic at that regime's own
//               SSR-minimising split, computed on that regime's observations; the largest
//   known       no break against the given breaks
// The wild bootstrap draws the panel under the null: the null fit's (no break, or the
// l-break partition for sequential) fitted values plus its residuals, each unit's (period's,
// observation's: SignBlocks) residuals times one Rademacher sign, and recomputes the statistic (dates included) on each draw; the
// null's dates of the sequential test are kept. Each replication draws its signs from its own
// generator seeded by (seed, replication), so the draws do not depend on the thread count.
// With time effects (periodWeights) each draw is concentrated again: y*_t less d_t (w_t'y*_t),
// as the observed data were (the time-concentration is linear in y with X fixed), so the draw
// stays in the model the statistic is computed in; X and its tables do not change.
// Cost per replication: O(M K) per period for the cross moments and the scores, plus one search.
// The draws go through in batches where they can, each draw's sums in the order of its own
// computation (the same bits): with signs by unit, not projected again and a statistic of
// sup, udmax or known (F, or Wald by unit), 32 draws a pass over the panel without storing them;
// else, for sup and udmax where the search outweighs a draw, SegmentEngine::kBatch searches a
// pass over the segments' factors.
//
// Periods are numbered from 0 here; breaks are the first periods of regimes 2..m+1.
#ifndef PANELBRK_SEGMENTS_BREAK_TESTS_H
#define PANELBRK_SEGMENTS_BREAK_TESTS_H

#include <cstdint>
#include <vector>

#include "segments/residual_moments.h"

namespace panelbrk {
namespace segments {

enum class BreakTest { sup, udmax, sequential, known };
// The covariance of the Wald statistic: scores clustered by unit, by period or not at all
// (observations: heteroskedasticity only), or classical, s^2 H^-1 with s^2 the SSR over the
// residual degrees of freedom (N less the coefficients, the effects counted, and with unit
// effects the units). Factors c: units M/(M-1) (N-1)/(N-P), periods T/(T-1) (N-1)/(N-P) (G the
// periods of the window), observations N/(N-P).
// twoway: Cameron, Gelbach and Miller's (2011) two-way clustering, the meat
// M/(M-1) sum_i s_i s_i' + T/(T-1) sum_t s_t s_t' - N/(N-1) sum_it s_it s_it' times (N-1)/(N-P)
// (not always positive definite: the statistic is NaN where the restricted covariance is not).
// hac: the period scores (their sums over the units) weighed over every lag by Andrews' (1991)
// quadratic spectral kernel with his AR(1) plug-in bandwidth, no prewhitening, factor as by
// period (for a single series N/(N-P), R's sandwich::kernHAC with adjust = TRUE); the Wald
// statistic only, without a bootstrap or constant columns (for the asymptotic test of few units).
enum class ScoreClusters { units, observations, periods, classical, twoway, hac };
// The wild bootstrap's sign pattern: one Rademacher sign per unit (the residuals of a unit share
// it: dependence within units kept, units independent), per period (all units of a period share
// it: dependence across units within a period kept, periods independent) or per observation
// (independent, heteroskedastic errors). With unit effects, a pattern other than by unit moves
// the draw's unit means off zero: each draw is demeaned within units again (the mean over the
// unit's observed periods, the exact profile of the effects on a balanced panel or with a
// diagonal W; on an unbalanced panel with another W only unitEffectInverse's two-way projection
// is exact, so the caller must not ask for it there without time effects), then concentrated
// by the period weights with time effects.
enum class SignBlocks { units, periods, observations };
// wald: the statistic above. f: the F statistic of Bai and Perron's supF, the SSR reduction of
// the partition against its null (no break, or the l breaks of sequential: the reduction within
// the regime split) divided by m and by the alternative's residual variance SSR_m/(N - P -
// effects), SSR_m the null's SSR less the reduction, the effects counted as for the classical
// variance (with unit effects one per unit observed): the classical Wald statistic's value,
// strucchange's Fstats on a single series. Every bootstrap draw's F is its own, on its own SSRs.
// Both statistics follow the estimator's tie rule: a partition whose SSR reduction is at the
// rounding level of the residual moments (ResidualMoments::tieTolerance) is no evidence, 0, and
// an alternative's SSR counts as at least that level.
enum class BreakStatistic { wald, f };

struct BreakTestSettings {
    BreakTest test = BreakTest::sup;
    int breaks = 1;                  // sup: m; udmax: the largest m; sequential: l, the null's
    std::vector<int> dates;          // known: the breaks tested
    int minRegimeLength = 2;         // h: the fewest periods of a regime
    ScoreClusters clusters = ScoreClusters::units;
    SignBlocks signs = SignBlocks::units;
    BreakStatistic statistic = BreakStatistic::wald;
    long long replications = 0;      // wild bootstrap draws; 0: the statistic only
    std::uint64_t seed = 0;
    int threads = 0;                 // the most threads; 0 for threadBudget's
    // M x T (unit fastest): 1 where unit i is observed in period t; empty when every pair is.
    // The rows of the pairs not observed must hold zeros.
    std::vector<unsigned char> observed;
    // M x T (unit fastest): the time effects' weights w_t of each period's observed units
    // (summing to 1, zero where not observed), the data already concentrated by them (y_t less
    // d_t w_t'y_t, each column of X_t likewise); empty without time effects. The factors then
    // count the time effects of the window as parameters, one fewer with unit effects (the
    // level they share).
    std::vector<double> periodWeights;
    bool unitEffects = false;        // the data demeaned within units (only counted)
    // Two-way effects on an unbalanced panel (with observed, periodWeights and unitEffects):
    // the M x M pseudo-inverse S^+ of the unit effects' normal matrix after the time effects
    // are concentrated out, S = sum_t (D_t W D_t - u_t u_t'/(d_t'u_t)). The data are then the
    // exact two-way projection (time effects out, unit effects a = S^+ sum_t D_t W y_t out,
    // time effects out again), and every draw is projected again the same way. Empty
    // otherwise (a balanced panel's two-way projection needs only the period weights: the
    // draw's unit means stay zero when its period means are taken out).
    std::vector<double> unitEffectInverse;
    // K entries, 1 for a coefficient the same in every regime (a partial structural change);
    // empty when every coefficient breaks. The statistics are then those of the restricted
    // model (one constant coefficient vector across the regimes, the others per regime): the
    // Wald statistic of equal breaking coefficients, or the restricted SSR reduction, at the
    // partition that minimises the restricted SSR, found by alternating the exact search over
    // the breaking columns with the constant coefficients until a partition repeats (not a
    // certified optimum). The null is the pooled fit (sequential: the restricted fit at the l
    // breaks), and P counts Kc + Kb (m+1).
    std::vector<unsigned char> constant;
    InterruptHook interrupt;         // polled on the calling thread while the residual moments
                                     // are built and between its bootstrap replications
};

struct BreakTestResult {
    double statistic = 0.0;          // NaN when no admissible partition has an identified fit
    std::vector<int> dates;          // the partition of the statistic (sequential: the null's
                                     // breaks and the new one, in order)
    std::vector<int> nullDates;      // sequential: the l breaks of the null
    std::vector<double> byBreaks;    // udmax: the sup statistic for m = 1..breaks
    // sup with one break: T entries, the statistic of the partition with its break at period t
    // (the first period of regime 2), NaN where no regime of h periods fits on a side; the
    // statistic is its entry at the test's date. Empty for the other tests.
    std::vector<double> byDate;
    std::vector<double> replications;   // the bootstrap statistics, in replication order
    // Where the caller has room for the bootstrap statistics (settings.replications of them),
    // or nullptr: they are then written there, and replications stays empty, so that no second
    // replications-long copy is held.
    double* replicationTarget = nullptr;
};

// Nothing depends on the units of a column of X: the columns are read times the powers of two
// (exact) that bring each one's largest entry into [1, 2) (unitColumnScales).
// W (M x M, symmetric) or nullptr for the identity. Throws std::invalid_argument for settings
// the panel does not allow (the toolbox checks them first, with messages naming the options),
// std::bad_alloc (also before anything is drawn when the replications' statistics would not fit
// in availableMemoryBytes()), Interrupted.
void runBreakTest(const PanelData& panel, const BreakTestSettings& settings,
                  BreakTestResult& result);

// Intervals for the dates of the given breaks by inverting the likelihood-ratio statistic of
// each break's date, the others held fixed (Hansen 2000, Econometrica 68:575-603; Eo and Morley
// 2015, Quantitative Economics 6:463-497): a date tau is admitted when
//   (SSR(tau) - SSR(breaks)) / phi <= -2 log(1 - sqrt(level)),
// the level's quantile of the limiting statistic max_s (2 B(s) - |s|). phi scales the SSR to
// the noise of the scores in the direction of the break's shift delta:
//   phi = sum_g (sum_{(i,t) in g} delta'(W X_t)(i,:)' e_it)^2 / sum_t delta' A_t delta
// over the two regimes beside the break, clusters g as for the tests (units keep serial
// correlation within a unit; periods dependence across units; for iid errors phi estimates
// sigma^2, which classical takes directly). first and last: one entry per break, its first and
// last admitted first period (0-based). Reads y and X in place, once per break over its two
// regimes; no copy of the panel and no segment engine.
//
// bai: Bai's (1997) interval from the limit distribution of the date estimate, with the moments
// of each of the break's two regimes (Bai and Perron 2003): per period, Q_r = sum_t A_t / n_r and
// O_r the scores' variance, sum_g s_g s_g' / n_r over the regime's clusters g (units, periods or
// observations), classical O_r = sigma_r^2 Q_r with sigma_r^2 the regime's SSR over its
// observations. With a = delta'Q_1 delta, xi = delta'Q_2 delta / a and phi = delta'O_2 delta /
// delta'O_1 delta, a^2/(delta'O_1 delta) (tau_hat - tau) tends to the argmax of
// W_1(-s) - |s|/2 (s < 0), sqrt(phi) W_2(s) - xi s/2 (s > 0), whose distribution has a closed
// form (argmaxDistribution); the interval is tau_hat less the quantiles (1 + level)/2 and
// (1 - level)/2 over that scale, rounded outward to whole periods (on a single series with
// 'classical' the bounds of strucchange's confint(breakpoints(...)), its defaults), then cut to
// the first periods that keep both regimes h periods long.
enum class IntervalMethod { likelihoodRatio, bai };

struct IntervalSettings {
    std::vector<int> breaks;
    double level = 0.95;
    int minRegimeLength = 2;
    IntervalMethod method = IntervalMethod::likelihoodRatio;
    // units, observations, periods or classical (phi, or O_r of bai, from the regimes' SSR over
    // their observations: sigma^2 for iid errors).
    ScoreClusters clusters = ScoreClusters::units;
    // classical: M x T (unit fastest), the pairs observed (for the regimes' counts of
    // observations), empty when every pair is; as BreakTestSettings::observed.
    std::vector<unsigned char> observed;
    int threads = 0;                 // for the residual moments and W x; 0 for threadBudget's
    // As BreakTestSettings::constant: the restricted model's fit and SSR profile (the constant
    // coefficients shared by every regime, the shift in the breaking ones only).
    std::vector<unsigned char> constant;
    // The residual moments of this panel (y, X and W as given) from an earlier call, e.g. the
    // search's (panelbrk_segments' res.moments): taken as they are, not built again (they are
    // the same numbers). nullptr: built here. With a W other than the identity the products
    // (W + W')/2 X_t are still formed (buildWeightedRegressors), the moments not again.
    const ResidualMoments* moments = nullptr;
};

void dateIntervals(const PanelData& panel, const IntervalSettings& settings,
                   std::vector<int>& first, std::vector<int>& last);

// P(argmax_s V(s) <= x) for V of Bai's interval above (xi, phi > 0).
double argmaxDistribution(double x, double xi, double phi);

}  // namespace segments
}  // namespace panelbrk

#endif
