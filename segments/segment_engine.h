// Exact work over the periods of a panel: the weighted SSR of any segment of periods, of any
// partition into regimes, and the global minimum of the SSR over all partitions with
// m = 0..mMax breaks and regimes of at least h periods, by dynamic programming over segments
// (Bai and Perron 2003, J. Appl. Econometrics 18:1-22).
//
// Everything is computed from per-period moments of a panel with one coefficient vector per
// regime and no unit effects,
//   A_t = X_t' W X_t (K x K),  c_t = X_t' W r_t (K),  q_t = r_t' W r_t,
// and the SSR of the periods a..b is q(a,b) - c(a,b)' A(a,b)^-1 c(a,b) with the sums over a..b.
// That difference cancels against q(a,b): build the moments on residuals r = y - X b0 of a
// fixed fit b0 (buildResidualMoments does), which changes no segment's SSR but makes the sums
// as small as the residuals.
//
// Results never depend on the thread count. Periods are numbered from 0 here; a partition is
// given by its breaks, the first periods of regimes 2..m+1, increasing.
//
// Use: build one SegmentEngine from the A_t's (they fix which segments are collinear and, with
// a factor cache, their Cholesky factors), then call search() for each set of c_t's and q_t's:
// a wild bootstrap that keeps A_t and draws new c*_t reruns the search without refactoring.
#ifndef PANELBRK_SEGMENTS_SEGMENT_ENGINE_H
#define PANELBRK_SEGMENTS_SEGMENT_ENGINE_H

#include <cstddef>
#include <vector>

#include "numerics/interrupt.h"
#include "numerics/small_dense.h"

namespace panelbrk {
namespace segments {

// The right-hand sides of one search, owned by the caller: T vectors c_t of K at t*K, and T
// scalars q_t (nullptr: all zero; the SSRs are then -sum c'A^-1 c, which orders the partitions
// the same way since sum_t q_t does not depend on the partition).
struct CrossMoments {
    const double* cross = nullptr;
    const double* square = nullptr;
};

struct EngineSettings {
    int minRegimeLength = 2;            // h: the fewest periods of a regime in search()
    int threads = 0;                    // the most threads; 0 for threadBudget's
    std::size_t factorCacheBytes = 0;   // keep the factor of every segment of at least h
                                        // periods when they fit in this many bytes, so that a
                                        // search costs O(T^2 K^2) instead of O(T^2 K^3)
    InterruptHook interrupt;            // polled between rows of the table and of the DP; a
                                        // request ends the search with Interrupted
};

// What one search covers: the optimum of m = 0..maxBreaks breaks and, with penalties, every
// larger m (up to penaltyCount - 1) whose criterion
//   C(m) = observations * log(max(SSR_m, ssrFloor)) + penalties[m]
// could still be below the best found (BIC and LWZ have this form; Inf penalises an m out).
// m breaks give at least observations * log(max(L_m, ssrFloor)) + penalties[m], L_m a lower
// bound on the SSR of every admissible partition with m breaks: the larger of ssrLowerBound,
// SearchResult::finestSsr (such a partition refines every admissible partition) and, for prices
// lambda per break, V(lambda) - lambda m with V(lambda) the least SSR + lambda * breaks over
// every admissible partition (one pass over the table each; tried once the rows stop lowering
// the criterion, which bounds every larger m at once). The least C over the m searched is then
// the least over every m < penaltyCount, and the rows searched are about those it needs.
struct SearchSettings {
    int maxBreaks = 5;
    const double* penalties = nullptr;
    int penaltyCount = 0;
    double observations = 0.0;
    double ssrFloor = 0.0;
    double ssrLowerBound = 0.0;
};

// The optimum of each number of breaks.
struct SearchResult {
    std::vector<double> ssr;                // index m = 0..max(maxBreaks, penaltyCount - 1):
                                            // the least SSR with m breaks; +Inf where no
                                            // admissible partition has an identified fit
                                            // (regimes too short or collinear); NaN where m
                                            // was not searched (it cannot win)
    std::vector<std::vector<int>> breaks;   // its breaks (empty where ssr is not finite)
    double finestSsr = 0.0;                 // the least SSR of partitions into regimes of h to
                                            // 2h-1 periods, a collinear regime counting 0: a
                                            // lower bound on every admissible partition's SSR
                                            // (0 when maxBreaks is 0 and there are no
                                            // penalties: not computed)
};

// The relative size below which a Cholesky pivot counts as zero: a segment's regressors are
// collinear when a column's squared distance from the span of the columns before it is at most
// this share of its own squared norm (a test invariant to the scale of each regressor).
constexpr double kCollinearPivot = 1e-12;

// In place: the lower triangle of A (n x n, column-major) becomes its Cholesky factor, for
// numerics' forwardSolve and choleskySolve. False when a pivot fails the test of kCollinearPivot.
bool choleskyScaled(double* A, int n);

// A = L D L' with L unit lower triangular, packed row by row without its diagonal (row i:
// entries 0..i-1 at i(i-1)/2), and the reciprocal pivots 1/D: no square roots. False when a
// pivot fails the test of kCollinearPivot. A is n x n column-major (its lower triangle is read).
bool ldlScaled(const double* A, int n, double* unitLower, double* inversePivots);

// The scratch of SegmentEngine::segmentSsr and partitionSsr, sized on first use and reused by
// later calls (one per thread), so that evaluating many segments allocates once.
class SegmentWork {
    friend class SegmentEngine;
    std::vector<double> values_;
    std::vector<double> batchBest_;   // searchBatch: F(m, e) of every lane
    std::vector<int> batchStart_;     // and the first period of its last regime
};

class SegmentEngine {
public:
    // gram: T blocks A_t of K x K (column-major, block t at t*K*K), copied. T >= 1, K >= 1,
    // 1 <= minRegimeLength <= T. Throws std::invalid_argument, std::bad_alloc (also before
    // anything is taken when the grams and a search's table of every admissible segment's SSR
    // would not fit in availableMemoryBytes()).
    SegmentEngine(int T, int K, const double* gram, const EngineSettings& settings);

    int periods() const { return T_; }
    int regressors() const { return K_; }
    int minRegimeLength() const { return h_; }
    // The most breaks that regimes of h periods allow: floor(T / h) - 1.
    int mostBreaks() const { return T_ / h_ - 1; }
    bool cachesFactors() const { return !factors_.empty(); }

    // The SSR of periods first..last (0 <= first <= last < T, any length); +Inf when their
    // regressors are collinear. The sums run from last down to first, as in search().
    double segmentSsr(const CrossMoments& moments, int first, int last, SegmentWork& work) const;
    // The same with scratch of its own, for a one-off call.
    double segmentSsr(const CrossMoments& moments, int first, int last) const {
        SegmentWork work;
        return segmentSsr(moments, first, last, work);
    }

    // The SSR of the partition with the given breaks (increasing, in 1..T-1; any regime lengths):
    // the sum of its segments' SSRs, +Inf when one is collinear. Throws std::invalid_argument
    // for breaks out of range or not increasing.
    double partitionSsr(const CrossMoments& moments, const std::vector<int>& breaks,
                        SegmentWork& work) const;
    double partitionSsr(const CrossMoments& moments, const std::vector<int>& breaks) const {
        SegmentWork work;
        return partitionSsr(moments, breaks, work);
    }

    // The least SSR over all partitions with m breaks and regimes of at least h periods, for
    // the m of the settings (0 <= maxBreaks; m above mostBreaks() gives +Inf). Exact ties
    // between partitions of the same m go to the earliest breaks. Throws
    // std::invalid_argument, std::bad_alloc, Interrupted.
    void search(const CrossMoments& moments, const SearchSettings& settings, SearchResult& result) const;
    void search(const CrossMoments& moments, int maxBreaks, SearchResult& result) const {
        SearchSettings settings;
        settings.maxBreaks = maxBreaks;
        search(moments, settings, result);
    }

    // The searches of up to kBatch sets of cross moments without square terms at once, on the
    // calling thread: results[b] gets the bits of search(CrossMoments{cross_b, nullptr},
    // maxBreaks, *results[b]) for b < count, from one pass over the segments (and their cached
    // factors) for all of them. cross: T x K x kBatch, set fastest (cross_b's c_t(k) at
    // (t K + k) kBatch + b; the entries of sets count..kBatch-1 are read and ignored). Throws
    // std::invalid_argument, std::bad_alloc.
    static constexpr int kBatch = 16;
    void searchBatch(const double* cross, int count, int maxBreaks, SearchResult* const* results,
                     SegmentWork& work) const;

    // The SSRs of the segments s..last of at least h periods (s = 0..last-h+1) into row[s], the
    // bits search() works from. h - 1 <= last < T.
    void segmentRow(const CrossMoments& moments, int last, double* row, SegmentWork& work) const;

private:
    // The SSR of the segment whose sums are given; work needs packedSize + 2K doubles.
    double segmentFromSums(const double* gramSum, const double* crossSum, double squareSum,
                           double* work) const;
    std::size_t segmentIndex(int first, int last) const;   // admissible segments only
    int threadsFor(double flops) const;

    int T_, K_, h_, threads_;
    InterruptHook interrupt_;
    std::vector<double> gram_;
    std::vector<std::size_t> rowOffset_;   // admissible segments ending at e: rowOffset_[e] + s
    std::vector<double> factors_;          // per segment: packed L, then 1/D; NaN: collinear
};

}  // namespace segments
}  // namespace panelbrk

#endif
