// The per-period moments of a panel taken on the residuals of a fixed fit, the input of the
// segment engine, and what a single pass over them gives: the pooled fit and each period's own
// fit.
//
// Every segment's least-squares fit absorbs X b0 for any fixed b0, so residualising changes no
// segment's SSR; but the SSR q - c'A^-1 c then cancels against r'Wr, the size of the residuals,
// instead of y'Wy: a level shift of y (absorbed by an intercept) changes nothing.
#ifndef PANELBRK_SEGMENTS_RESIDUAL_MOMENTS_H
#define PANELBRK_SEGMENTS_RESIDUAL_MOMENTS_H

#include <cstddef>
#include <vector>

#include "numerics/panel_view.h"

#include "segments/segment_engine.h"

namespace panelbrk {
namespace segments {

// The panel (column-major arrays owned by the caller): y M*T responses, unit i and period t at
// i*T + t; X (M*T) x K regressors, column stride M*T; W M x M weights between the units of a
// period (used as (W + W')/2), nullptr for the identity.
struct PanelData {
    const double* y = nullptr;
    const double* X = nullptr;
    const double* W = nullptr;
    int M = 0, T = 0, K = 0;
    SparseColumns sparseW;  // W in compressed columns when given (W is then not read)
    // K factors that column k of X is read multiplied by (powers of two: exact), or nullptr for
    // X as it is; the moments are then those of the scaled columns.
    const double* columnScale = nullptr;
    double scaleOf(int k) const { return columnScale ? columnScale[k] : 1.0; }
};

// The powers of two that bring the largest absolute entry of each column of X into [1, 2) (1
// for a column of zeros or non-finite values), for PanelData::columnScale: no column's units
// can then under- or overflow the moments, and every operation on the scaled columns gives the
// bits of the same operation on the columns as given, times powers of two, wherever those fit
// in the doubles. Empty when every factor is 1.
std::vector<double> unitColumnScales(const PanelData& panel);

struct ResidualMoments {
    int M = 0, T = 0, K = 0;
    std::vector<double> offset;   // K: b0, the unweighted pooled least-squares fit (refined once);
                                  // zeros when X'X is singular
    std::vector<double> gram;     // T blocks A_t = X_t'WX_t of K x K, block t at t*K*K
    std::vector<double> cross;    // T vectors c_t = X_t'W r_t of K, r = y - X b0
    std::vector<double> square;   // T scalars q_t = r_t'W r_t
    // SSRs (and SSR differences) below this are rounding noise: the rounding of the residuals
    // themselves (eps times |y| + |X||b0| per observation, through W) or of the segment sums
    // (a few eps times sum_t q_t). Selection should count any SSR as at least this much, so that
    // noise-free data and constant y do not buy breaks with rounding errors.
    double tieTolerance = 0.0;
};

// threads as in EngineSettings; the work is shared by periods, and interrupt polled between
// them. weightedX, when given, receives the products (W + W')/2 X_t the moments are formed
// from (M*T*K: column k of period t at (t*K + k)*M, unit i at + i), for callers that need them
// too. Throws std::bad_alloc (also before anything is taken when the moments and those products
// would not fit in availableMemoryBytes()), Interrupted.
void buildResidualMoments(const PanelData& panel, ResidualMoments& moments, int threads = 0,
                          const InterruptHook& interrupt = InterruptHook(),
                          std::vector<double>* weightedX = nullptr);

// The moments as the modules hand them on (panelbrk_segments' res.moments, the 'Moments' of
// the next call on the same panel): a (K*K + K + 1) x (T + 1) column-major array, column t
// (t < T) A_t (K*K, column-major), c_t (K) and q_t; column T the offset b0 (K), then the tie
// tolerance, then zeros.
std::size_t packedMomentRows(int K);
void packMoments(const ResidualMoments& moments, double* out);
void unpackMoments(const double* in, int M, int T, int K, ResidualMoments& moments);

// The products (W + W')/2 X_t alone, as buildResidualMoments' weightedX gives them (the same
// numbers), without the pooled fit and the moments: for callers that take the moments of an
// earlier call. Throws std::bad_alloc, Interrupted.
void buildWeightedRegressors(const PanelData& panel, std::vector<double>& weightedX, int threads = 0,
                             const InterruptHook& interrupt = InterruptHook());

struct PeriodSummary {
    std::vector<double> pooled;        // K: the W-weighted pooled fit b0 + A^-1 c (no break);
                                       // NaN when the whole panel is collinear
    std::vector<double> periodFits;    // T x K (column-major): each period's own fit of y, NaN
                                       // in the rows of periods whose regressors are collinear
    double periodSsrSum = 0.0;         // sum over periods of each one's own SSR (collinear
                                       // periods count 0): no partition fits better
};

void summarisePeriods(const ResidualMoments& moments, PeriodSummary& summary);

}  // namespace segments
}  // namespace panelbrk

#endif
