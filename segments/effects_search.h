// The least weighted SSR over partitions of the periods when every regime shares one set of unit
// effects: y_it = a_i + x_it' b_r(t) + e_it, weighted within periods (any W, time effects
// concentrated out beforehand), balanced or not, optionally with some coefficients the same in
// every regime.
//
// The shared effects couple the regimes, so the SSR of a partition is no sum over its segments
// and the segment engine's dynamic programme does not apply. The search is best-first over
// partial partitions, built from the last regime backwards. A node fixes the regimes from some
// period e to the end; its bound is
//   F_j(e) + S(suffix),
// F_j(e) the least SSR of periods before e in j regimes each with its own unit effects (a
// dynamic programme over segments: freeing the effects can only lower the SSR), S(suffix) the
// exact SSR of the fixed regimes with effects shared among them alone. Freeing the effects
// between the prefix and the suffix is again a relaxation, so the bound never exceeds the SSR of
// any completion, and it grows along every branch; a complete partition's bound is its exact
// SSR. Each node is also completed by the programme's best prefix and its exact SSR taken, so an
// incumbent is known from the first node on; nodes whose bound reaches it are dropped. The
// search ends with a proof when no open node's bound is below the incumbent (within ssrFloor),
// or at the budget, with the least open bound as what the optimum may still reach.
//
// Every exact SSR profiles the effects out of the regimes' normal equations (Frisch-Waugh):
//   H = blockdiag(A_r) - C' B^- C,  g = [b_r] - C' B^- d,  SSR = q - d' B^- d - g' H^-1 g,
// B the effects' normal matrix over the periods fitted, C = [C_1 .. C_R] the regimes' cross
// moments (a rank-M update of the regime blocks). Periods are numbered from 0; breaks are the
// first periods of regimes 2..m+1. Results never depend on the thread count.
#ifndef PANELBRK_SEGMENTS_EFFECTS_SEARCH_H
#define PANELBRK_SEGMENTS_EFFECTS_SEARCH_H

#include <vector>

#include "numerics/interrupt.h"

namespace panelbrk {
namespace segments {

// Per-period moments, all owned by the caller (column-major). W_t is period t's weight matrix on
// its observed units (rows of unobserved units zero), D_t the diagonal of its observed units.
struct EffectsMoments {
    int M = 0, T = 0, K = 0;
    const double* A = nullptr;      // K x K x T: X_t' W_t X_t
    const double* b = nullptr;      // K x T: X_t' W_t y_t
    const double* q = nullptr;      // T: y_t' W_t y_t
    const double* C = nullptr;      // M x K x T: D_t W_t X_t
    const double* d = nullptr;      // M x T: D_t W_t y_t
    // The effects' normal matrix of period t, G_t = D_t W_t D_t, in one of three forms:
    const double* effectDiagonal = nullptr;  // M x T: its diagonal, when G_t is diagonal
    const double* effectCommon = nullptr;    // M x M: G_t, the same in every period
    const double* effectPeriods = nullptr;   // M x M x T: each period's own
};

struct EffectsSearchSettings {
    int maxBreaks = 5;
    int minRegimeLength = 2;                 // h: the fewest periods of a regime
    std::vector<unsigned char> constant;     // K flags (or empty): coefficients shared by all regimes
    long long budget = 200000;               // the most exact SSRs one number of breaks may take
    double ssrFloor = 0.0;                   // the proof closes when the least open bound is
                                             // within this of the incumbent (the SSR's rounding)
    int threads = 0;                         // the most threads, 0 for threadBudget's; numbers
                                             // of breaks are searched in parallel
    InterruptHook interrupt;
};

// Index m = 0..maxBreaks.
struct EffectsSearchResult {
    std::vector<double> ssr;                 // the least SSR found with m breaks (+Inf: no
                                             // admissible partition has an identified fit)
    std::vector<std::vector<int>> breaks;    // its breaks
    std::vector<double> lowerBound;          // no partition with m breaks has a smaller SSR
    std::vector<long long> examined;         // exact SSRs taken (partial and complete partitions)
    std::vector<unsigned char> exact;        // the proof closed: ssr is the least
    double finestBound = 0.0;                // no admissible partition of any number of breaks
                                             // has a smaller SSR: the larger of the fit with
                                             // every period its own regime (where identified)
                                             // and the programme over regimes of h to 2h-1
                                             // periods with their own effects, both nesting
                                             // every admissible partition (0 when maxBreaks is
                                             // 0: not computed)
};

void searchEffectsPartitions(const EffectsMoments& moments, const EffectsSearchSettings& settings,
                             EffectsSearchResult& result);

// The exact SSR of each partition (breaks as above; constant as in the settings, or empty):
// +Inf where its coefficients are not identified.
std::vector<double> effectsPartitionSsr(const EffectsMoments& moments,
                                        const std::vector<std::vector<int>>& partitions,
                                        const std::vector<unsigned char>& constant);

// In place: B (M x M, column-major) becomes a Cholesky factor of its identified part; a column
// whose pivot is at most 1e-10 of its diagonal entry is marked skipped (M flags) and zeroed.
// With it, solveSemidefinite turns v into one solution of B x = v for every v in B's range.
void factorSemidefinite(double* B, int M, unsigned char* skipped);
void solveSemidefinite(const double* L, const unsigned char* skipped, int M, double* v);

}  // namespace segments
}  // namespace panelbrk

#endif
