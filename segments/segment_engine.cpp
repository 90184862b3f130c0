#include "segments/segment_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>

#include "numerics/memory_budget.h"
#include "numerics/small_dense.h"
#include "numerics/thread_budget.h"
#include "segments/lanes.h"
#include "segments/team.h"

namespace panelbrk {
namespace segments {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Work worth a thread of its own, in multiply-adds.
constexpr double kFlopsPerThread = 2.0e6;

std::size_t packedSize(int K) { return static_cast<std::size_t>(K) * (K + 1) / 2; }
std::size_t unitLowerSize(int K) { return static_cast<std::size_t>(K) * (K - 1) / 2; }

// Row-by-row index of the packed unit lower triangle: row i's entries 0..i-1 start at i(i-1)/2.
constexpr int unitRow(int i) { return i * (i - 1) / 2; }
// Index of entry (i, j), j <= i, of a packed lower triangle row by row with its diagonal.
constexpr int packedAt(int i, int j) { return i * (i + 1) / 2 + j; }

// The SSR q - c'A^-1 c = q - sum_i z_i^2 / d_i with z = L^-1 c, from A = L D L'; z needs K
// doubles. NaN (an overflow) counts as +Inf, the worst fit.
double ssrFromFactor(const double* unitLower, const double* inversePivots, int K, const double* c,
                     double q, double* z) {
    double explained = 0.0;
    std::size_t row = 0;
    for (int i = 0; i < K; ++i) {
        double s = c[i];
        for (int k = 0; k < i; ++k) s -= unitLower[row + k] * z[k];
        z[i] = s;
        explained += s * s * inversePivots[i];
        row += i;
    }
    const double ssr = q - explained;
    return std::isnan(ssr) ? kInf : ssr;
}

// A = L D L' of the n x n column-major A (its lower triangle), as ldlScaled.
bool ldl(const double* A, int n, double* unitLower, double* inversePivots) {
    std::size_t row = 0;
    for (int i = 0; i < n; ++i) {
        double* L = unitLower + row;
        // First t_j = L_ij d_j in place of L_ij, from the rows above.
        std::size_t rowJ = 0;
        for (int j = 0; j < i; ++j) {
            double s = A[i + static_cast<std::size_t>(n) * j];
            for (int k = 0; k < j; ++k) s -= L[k] * unitLower[rowJ + k];
            L[j] = s;
            rowJ += j;
        }
        const double diagonal = A[i + static_cast<std::size_t>(n) * i];
        double d = diagonal;
        for (int k = 0; k < i; ++k) d -= L[k] * L[k] * inversePivots[k];
        if (!(diagonal > 0.0) || !(d > kCollinearPivot * diagonal) || !std::isfinite(d)) return false;
        inversePivots[i] = 1.0 / d;
        for (int k = 0; k < i; ++k) L[k] *= inversePivots[k];
        row += i;
    }
    return true;
}

// ldl and ssrFromFactor for K fixed at compile time, on arrays the compiler keeps in registers
// once the loops are unrolled: the same operations in the same order, so the same bits. The
// Gram sums are packed (packedAt), the factor as ldl's.
template <int K>
bool ldlFixed(const double* sums, double* unitLower, double* inversePivots) {
#pragma GCC unroll 8
    for (int i = 0; i < K; ++i) {
        double* L = unitLower + unitRow(i);
#pragma GCC unroll 8
        for (int j = 0; j < i; ++j) {
            double s = sums[packedAt(i, j)];
#pragma GCC unroll 8
            for (int k = 0; k < j; ++k) s -= L[k] * unitLower[unitRow(j) + k];
            L[j] = s;
        }
        const double diagonal = sums[packedAt(i, i)];
        double d = diagonal;
#pragma GCC unroll 8
        for (int k = 0; k < i; ++k) d -= L[k] * L[k] * inversePivots[k];
        if (!(diagonal > 0.0) || !(d > kCollinearPivot * diagonal) || !std::isfinite(d)) return false;
        inversePivots[i] = 1.0 / d;
#pragma GCC unroll 8
        for (int k = 0; k < i; ++k) L[k] *= inversePivots[k];
    }
    return true;
}

template <int K>
double ssrFixed(const double* unitLower, const double* inversePivots, const double* c, double q) {
    double z[K];
    double explained = 0.0;
#pragma GCC unroll 8
    for (int i = 0; i < K; ++i) {
        double s = c[i];
#pragma GCC unroll 8
        for (int k = 0; k < i; ++k) s -= unitLower[unitRow(i) + k] * z[k];
        z[i] = s;
        explained += s * s * inversePivots[i];
    }
    const double ssr = q - explained;
    return std::isnan(ssr) ? kInf : ssr;
}

// The SSRs of the segments s..e of at least h periods for s = e-h+1 down to 0, into row[s]:
// running sums from e down (the lower triangle of the Gram sums only), then each segment's
// factor, or the cached one. KC > 0 fixes K at compile time (ldlFixed, ssrFixed: the bits of
// KC = 0). scratch needs K*K + K + packedSize(K) + K doubles.
template <int KC>
void fillRow(int e, int h, int Kr, const double* gram, const double* factors, const CrossMoments& moments,
             double* row, double* scratch) {
    if constexpr (KC > 0) {
        constexpr int K = KC;
        constexpr int P = K * (K + 1) / 2;
        constexpr int U = K * (K - 1) / 2;
        double sums[P] = {};
        double cross[K] = {};
        double unitLower[U > 0 ? U : 1];
        double inversePivots[K];
        double square = 0.0;
        for (int s = e; s >= 0; --s) {
            if (!factors) {
                const double* A = gram + static_cast<std::size_t>(K) * K * s;
#pragma GCC unroll 8
                for (int b = 0; b < K; ++b)
#pragma GCC unroll 8
                    for (int a = b; a < K; ++a) sums[packedAt(a, b)] += A[a + K * b];
            }
            const double* c = moments.cross + static_cast<std::size_t>(s) * K;
#pragma GCC unroll 8
            for (int k = 0; k < K; ++k) cross[k] += c[k];
            if (moments.square) square += moments.square[s];
            if (e - s + 1 < h) continue;
            if (factors) {
                const double* packed = factors + static_cast<std::size_t>(s) * P;
                const double* pivots = packed + U;
                row[s] = std::isnan(pivots[0]) ? kInf : ssrFixed<K>(packed, pivots, cross, square);
            } else {
                row[s] = ldlFixed<K>(sums, unitLower, inversePivots)
                             ? ssrFixed<K>(unitLower, inversePivots, cross, square)
                             : kInf;
            }
        }
    } else {
        const int K = Kr;
        const std::size_t KK = static_cast<std::size_t>(K) * K;
        const std::size_t P = packedSize(K);
        double* gramSum = scratch;
        double* crossSum = gramSum + KK;
        double* unitLower = crossSum + K;
        double* inversePivots = unitLower + unitLowerSize(K);
        double* z = inversePivots + K;
        for (std::size_t n = 0; n < KK; ++n) gramSum[n] = 0.0;
        for (int k = 0; k < K; ++k) crossSum[k] = 0.0;
        double squareSum = 0.0;
        for (int s = e; s >= 0; --s) {
            if (!factors) {
                const double* A = gram + KK * s;
                for (int b = 0; b < K; ++b)
                    for (int a = b; a < K; ++a) gramSum[a + K * b] += A[a + K * b];
            }
            const double* c = moments.cross + static_cast<std::size_t>(s) * K;
            for (int k = 0; k < K; ++k) crossSum[k] += c[k];
            if (moments.square) squareSum += moments.square[s];
            if (e - s + 1 < h) continue;
            if (factors) {
                const double* packed = factors + static_cast<std::size_t>(s) * P;
                const double* pivots = packed + unitLowerSize(K);
                row[s] = std::isnan(pivots[0]) ? kInf : ssrFromFactor(packed, pivots, K, crossSum, squareSum, z);
            } else {
                row[s] = ldl(gramSum, K, unitLower, inversePivots)
                             ? ssrFromFactor(unitLower, inversePivots, K, crossSum, squareSum, z)
                             : kInf;
            }
        }
    }
}

// The least previous[s - 1] + row[s] over s = first..last (first >= 1) and the first s that gives it (value +Inf and
// s = -1 when none is below +Inf): four interleaved running minima, whose results combine into
// exactly the value and the first s of a plain scan, with four times the throughput.
void leastSum(const double* previous, const double* row, int first, int last, double& value, int& at) {
    double v[4] = {kInf, kInf, kInf, kInf};
    int where[4] = {-1, -1, -1, -1};
    int s = first;
    for (; s + 3 <= last; s += 4) {
        for (int j = 0; j < 4; ++j) {
            const double candidate = previous[s + j - 1] + row[s + j];
            if (candidate < v[j]) {
                v[j] = candidate;
                where[j] = s + j;
            }
        }
    }
    for (int j = 0; s <= last; ++s, ++j) {
        const double candidate = previous[s - 1] + row[s];
        if (candidate < v[j]) {
            v[j] = candidate;
            where[j] = s;
        }
    }
    value = kInf;
    at = -1;
    for (int j = 0; j < 4; ++j)
        if (v[j] < value || (v[j] == value && where[j] >= 0 && (at < 0 || where[j] < at))) {
            value = v[j];
            at = where[j];
        }
}

constexpr int kLanes = SegmentEngine::kBatch;

// fillRow for kLanes sets of cross moments at once, without square terms, into
// rows[s * kLanes + b]: each segment's factor, cached or made once, serves every set, and each
// set's arithmetic is fillRow's (the same bits). cross as SegmentEngine::searchBatch's; scratch
// needs K*K + packedSize(K) + 2 K kLanes doubles.
template <int KC>
PANELBRK_LANE_CLONES void fillRowBatch(int e, int h, int Kr, const double* gram, const double* factors,
                                        const double* cross, double* rows, double* scratch) {
    if constexpr (KC > 0) {
        // K fixed: the sums and the lanes' solves in arrays the compiler keeps in registers.
        constexpr int K = KC;
        constexpr int P = K * (K + 1) / 2;
        constexpr int U = K * (K - 1) / 2;
        constexpr int KL = K * kLanes;
        double sums[P] = {};
        double crossSum[KL] = {};
        double unitLower[U > 0 ? U : 1];
        double inversePivots[K];
        for (int s = e; s >= 0; --s) {
            if (!factors) {
                const double* A = gram + static_cast<std::size_t>(K) * K * s;
#pragma GCC unroll 8
                for (int b = 0; b < K; ++b)
#pragma GCC unroll 8
                    for (int a = b; a < K; ++a) sums[packedAt(a, b)] += A[a + K * b];
            }
            const double* c = cross + static_cast<std::size_t>(KL) * s;
#pragma GCC unroll 64
            for (int n = 0; n < KL; ++n) crossSum[n] += c[n];
            if (e - s + 1 < h) continue;
            double* out = rows + static_cast<std::size_t>(s) * kLanes;
            const double* L = factors ? factors + static_cast<std::size_t>(s) * P : unitLower;
            const double* pivots = factors ? L + U : inversePivots;
            if (factors ? std::isnan(pivots[0]) : !ldlFixed<K>(sums, unitLower, inversePivots)) {
                for (int b = 0; b < kLanes; ++b) out[b] = kInf;
                continue;
            }
            double z[KL];
            double explained[kLanes] = {};
#pragma GCC unroll 8
            for (int i = 0; i < K; ++i) {
                double v[kLanes];
#pragma GCC unroll 8
                for (int b = 0; b < kLanes; ++b) v[b] = crossSum[i * kLanes + b];
#pragma GCC unroll 8
                for (int k = 0; k < i; ++k) {
                    const double l = L[unitRow(i) + k];
#pragma GCC unroll 8
                    for (int b = 0; b < kLanes; ++b) v[b] -= l * z[k * kLanes + b];
                }
                const double d = pivots[i];
#pragma GCC unroll 8
                for (int b = 0; b < kLanes; ++b) {
                    z[i * kLanes + b] = v[b];
                    explained[b] += v[b] * v[b] * d;
                }
            }
#pragma GCC unroll 8
            for (int b = 0; b < kLanes; ++b) {
                const double ssr = 0.0 - explained[b];
                out[b] = ssr != ssr ? kInf : ssr;
            }
        }
        return;
    }
    const int K = Kr;
    const std::size_t KK = static_cast<std::size_t>(K) * K;
    const std::size_t P = packedSize(K);
    const std::size_t U = unitLowerSize(K);
    const std::size_t KL = static_cast<std::size_t>(K) * kLanes;
    double* gramSum = scratch;
    double* unitLower = gramSum + KK;
    double* inversePivots = unitLower + U;
    double* crossSum = inversePivots + K;
    double* z = crossSum + KL;
    for (std::size_t n = 0; n < KK; ++n) gramSum[n] = 0.0;
    for (std::size_t n = 0; n < KL; ++n) crossSum[n] = 0.0;
    for (int s = e; s >= 0; --s) {
        if (!factors) {
            const double* A = gram + KK * s;
            for (int b = 0; b < K; ++b)
                for (int a = b; a < K; ++a) gramSum[a + K * b] += A[a + K * b];
        }
        const double* c = cross + KL * s;
        for (std::size_t n = 0; n < KL; ++n) crossSum[n] += c[n];
        if (e - s + 1 < h) continue;
        double* out = rows + static_cast<std::size_t>(s) * kLanes;
        const double* L = factors ? factors + static_cast<std::size_t>(s) * P : unitLower;
        const double* pivots = factors ? L + U : inversePivots;
        if (factors ? std::isnan(pivots[0]) : !ldl(gramSum, K, unitLower, inversePivots)) {
            for (int b = 0; b < kLanes; ++b) out[b] = kInf;
            continue;
        }
        double explained[kLanes] = {};
        std::size_t row = 0;
        for (int i = 0; i < K; ++i) {
            double v[kLanes];
            for (int b = 0; b < kLanes; ++b) v[b] = crossSum[i * kLanes + b];
            for (int k = 0; k < i; ++k) {
                const double l = L[row + k];
                for (int b = 0; b < kLanes; ++b) v[b] -= l * z[k * kLanes + b];
            }
            const double d = pivots[i];
            for (int b = 0; b < kLanes; ++b) {
                z[i * kLanes + b] = v[b];
                explained[b] += v[b] * v[b] * d;
            }
            row += i;
        }
        for (int b = 0; b < kLanes; ++b) {
            const double ssr = 0.0 - explained[b];
            out[b] = ssr != ssr ? kInf : ssr;
        }
    }
}

using BatchFiller = void (*)(int, int, int, const double*, const double*, const double*, double*, double*);

BatchFiller batchFiller(int K) {
    switch (K) {
    case 1: return fillRowBatch<1>;
    case 2: return fillRowBatch<2>;
    case 3: return fillRowBatch<3>;
    case 4: return fillRowBatch<4>;
    case 5: return fillRowBatch<5>;
    case 6: return fillRowBatch<6>;
    case 7: return fillRowBatch<7>;
    case 8: return fillRowBatch<8>;
    default: return fillRowBatch<0>;
    }
}

using RowFiller = void (*)(int, int, int, const double*, const double*, const CrossMoments&, double*, double*);

RowFiller rowFiller(int K) {
    switch (K) {
    case 1: return fillRow<1>;
    case 2: return fillRow<2>;
    case 3: return fillRow<3>;
    case 4: return fillRow<4>;
    case 5: return fillRow<5>;
    case 6: return fillRow<6>;
    case 7: return fillRow<7>;
    case 8: return fillRow<8>;
    default: return fillRow<0>;
    }
}

}  // namespace

bool choleskyScaled(double* A, int n) { return choleskyFactor(A, n, kCollinearPivot); }

bool ldlScaled(const double* A, int n, double* unitLower, double* inversePivots) {
    return ldl(A, n, unitLower, inversePivots);
}

SegmentEngine::SegmentEngine(int T, int K, const double* gram, const EngineSettings& settings)
    : T_(T), K_(K), h_(settings.minRegimeLength), threads_(settings.threads), interrupt_(settings.interrupt) {
    if (T < 1 || K < 1 || h_ < 1 || h_ > T || gram == nullptr)
        throw std::invalid_argument("SegmentEngine: needs T >= 1, K >= 1, 1 <= h <= T and a gram table");
    const std::size_t KK = static_cast<std::size_t>(K) * K;
    // The copy of the grams and the table of one SSR per admissible segment that every search
    // fills, before any of it is taken.
    const std::uint64_t ends = static_cast<std::uint64_t>(T - h_) + 1;
    checkAllocation((std::uint64_t(KK) * T + ends * (ends + 1) / 2) * sizeof(double));
    gram_.assign(gram, gram + KK * T);
    rowOffset_.assign(static_cast<std::size_t>(T) + 1, 0);
    for (int e = 0; e < T; ++e)
        rowOffset_[e + 1] = rowOffset_[e] + static_cast<std::size_t>(e - h_ + 2 > 0 ? e - h_ + 2 : 0);
    const std::size_t segments = rowOffset_[T];
    const std::size_t P = packedSize(K);
    if (segments == 0 || settings.factorCacheBytes / sizeof(double) / P < segments) return;

    factors_.assign(segments * P, 0.0);
    const int members = threadsFor(double(segments) * (double(K) * K * K / 6.0 + double(KK)));
    std::vector<double> sums(KK * members);
    Team::run(members, [&](Team& team) {
        double* sum = sums.data() + KK * team.member();
        team.share(h_ - 1, T_, [&](long long task) {
            const int e = static_cast<int>(task);
            std::fill(sum, sum + KK, 0.0);
            for (int s = e; s >= 0; --s) {
                const double* A = gram_.data() + KK * s;
                for (std::size_t n = 0; n < KK; ++n) sum[n] += A[n];
                if (e - s + 1 < h_) continue;
                double* packed = factors_.data() + segmentIndex(s, e) * P;
                if (!ldlScaled(sum, K_, packed, packed + unitLowerSize(K_)))
                    packed[unitLowerSize(K_)] = std::numeric_limits<double>::quiet_NaN();
            }
        });
    });
}

int SegmentEngine::threadsFor(double flops) const {
    return static_cast<int>(std::min<double>(std::max(1.0, flops / kFlopsPerThread), threadBudget(threads_)));
}

std::size_t SegmentEngine::segmentIndex(int first, int last) const {
    return rowOffset_[last] + static_cast<std::size_t>(first);
}

double SegmentEngine::segmentFromSums(const double* gramSum, const double* crossSum,
                                      double squareSum, double* work) const {
    double* unitLower = work;
    double* inversePivots = unitLower + unitLowerSize(K_);
    double* z = inversePivots + K_;
    if (!ldl(gramSum, K_, unitLower, inversePivots)) return kInf;
    return ssrFromFactor(unitLower, inversePivots, K_, crossSum, squareSum, z);
}

double SegmentEngine::segmentSsr(const CrossMoments& moments, int first, int last,
                                 SegmentWork& scratch) const {
    if (first < 0 || last >= T_ || first > last)
        throw std::invalid_argument("SegmentEngine::segmentSsr: periods out of range");
    const std::size_t KK = static_cast<std::size_t>(K_) * K_;
    std::vector<double>& values = scratch.values_;
    values.resize(KK + K_ + packedSize(K_) + 2 * static_cast<std::size_t>(K_));
    double* gramSum = values.data();
    double* crossSum = gramSum + KK;
    double* work = crossSum + K_;
    std::fill(gramSum, gramSum + KK + K_, 0.0);
    double squareSum = 0.0;
    for (int t = last; t >= first; --t) {
        const double* A = gram_.data() + KK * t;
        for (int b = 0; b < K_; ++b)
            for (int a = b; a < K_; ++a) gramSum[a + K_ * b] += A[a + K_ * b];
        for (int k = 0; k < K_; ++k) crossSum[k] += moments.cross[static_cast<std::size_t>(t) * K_ + k];
        if (moments.square) squareSum += moments.square[t];
    }
    return segmentFromSums(gramSum, crossSum, squareSum, work);
}

void SegmentEngine::segmentRow(const CrossMoments& moments, int last, double* row, SegmentWork& work) const {
    if (last < h_ - 1 || last >= T_ || row == nullptr || moments.cross == nullptr)
        throw std::invalid_argument("SegmentEngine::segmentRow: last out of range or no arrays");
    const std::size_t KK = static_cast<std::size_t>(K_) * K_;
    work.values_.resize(KK + K_ + packedSize(K_) + K_);
    rowFiller(K_)(last, h_, K_, gram_.data(),
                  cachesFactors() ? factors_.data() + segmentIndex(0, last) * packedSize(K_) : nullptr, moments, row,
                  work.values_.data());
}

void SegmentEngine::searchBatch(const double* cross, int count, int maxBreaks, SearchResult* const* results,
                                SegmentWork& work) const {
    if (cross == nullptr || results == nullptr || count < 1 || count > kBatch || maxBreaks < 0)
        throw std::invalid_argument("SegmentEngine::searchBatch: needs 1..kBatch sets and maxBreaks >= 0");
    const int T = T_, K = K_, h = h_, most = mostBreaks();
    const int rows = std::min(maxBreaks, most) + 1;
    const std::size_t KK = static_cast<std::size_t>(K) * K;
    const std::size_t P = packedSize(K);
    const std::size_t lane = static_cast<std::size_t>(T) * kLanes;   // one m's F(m, e) of every set
    // The row of segments ending at e, the finest partitions' SSRs, then fillRowBatch's scratch.
    const std::size_t finestSize = (static_cast<std::size_t>(T) + 1) * kLanes;
    work.values_.resize(lane + finestSize + KK + P + 2 * static_cast<std::size_t>(K) * kLanes);
    double* segmentRow = work.values_.data();
    double* finest = segmentRow + lane;
    double* scratch = finest + finestSize;
    work.batchBest_.assign(lane * rows, kInf);
    work.batchStart_.assign(lane * rows, -1);
    double* best = work.batchBest_.data();
    int* start = work.batchStart_.data();
    std::fill(finest, finest + finestSize, kInf);
    std::fill(finest, finest + kLanes, 0.0);
    const BatchFiller fill = batchFiller(K);
    // Periods in order: F(m, e) needs the segments ending at e and F(m - 1, s - 1) for s <= e
    // only, so one row of segments at a time serves every m.
    for (int e = h - 1; e < T; ++e) {
        fill(e, h, K, gram_.data(), cachesFactors() ? factors_.data() + segmentIndex(0, e) * P : nullptr, cross,
             segmentRow, scratch);
        for (int b = 0; b < kLanes; ++b) {
            best[static_cast<std::size_t>(e) * kLanes + b] = segmentRow[b];
            start[static_cast<std::size_t>(e) * kLanes + b] = 0;
        }
        double* finestEnd = finest + static_cast<std::size_t>(e + 1) * kLanes;
        for (int s = std::max(0, e - 2 * h + 2); s <= e - h + 1; ++s)
            for (int b = 0; b < kLanes; ++b) {
                const double piece = segmentRow[static_cast<std::size_t>(s) * kLanes + b];
                finestEnd[b] = std::min(finestEnd[b], finest[static_cast<std::size_t>(s) * kLanes + b] +
                                                          (piece < kInf ? piece : 0.0));
            }
        for (int m = 1; m < rows && e >= (m + 1) * h - 1; ++m) {
            const double* previous = best + lane * (m - 1);
            double value[kLanes];
            int at[kLanes];
            for (int b = 0; b < kLanes; ++b) {
                value[b] = kInf;
                at[b] = -1;
            }
            // A plain scan per set: the value and the first s of leastSum.
            for (int s = m * h; s <= e - h + 1; ++s) {
                const double* p = previous + static_cast<std::size_t>(s - 1) * kLanes;
                const double* r = segmentRow + static_cast<std::size_t>(s) * kLanes;
                for (int b = 0; b < kLanes; ++b) {
                    const double candidate = p[b] + r[b];
                    const bool lower = candidate < value[b];
                    value[b] = lower ? candidate : value[b];
                    at[b] = lower ? s : at[b];
                }
            }
            for (int b = 0; b < kLanes; ++b) {
                best[lane * m + static_cast<std::size_t>(e) * kLanes + b] = value[b];
                start[lane * m + static_cast<std::size_t>(e) * kLanes + b] = at[b];
            }
        }
    }
    for (int b = 0; b < count; ++b) {
        SearchResult& result = *results[b];
        result.ssr.assign(maxBreaks + 1, kInf);
        result.breaks.assign(maxBreaks + 1, std::vector<int>());
        result.finestSsr = maxBreaks == 0 ? 0.0 : finest[static_cast<std::size_t>(T) * kLanes + b];
        for (int m = 0; m < rows; ++m) {
            const double value = best[lane * m + static_cast<std::size_t>(T - 1) * kLanes + b];
            if (!(value < kInf)) continue;
            result.ssr[m] = value;
            std::vector<int>& breaks = result.breaks[m];
            breaks.assign(m, 0);
            int e = T - 1;
            for (int k = m; k >= 1; --k) {
                const int s = start[lane * k + static_cast<std::size_t>(e) * kLanes + b];
                breaks[k - 1] = s;
                e = s - 1;
            }
        }
    }
}

double SegmentEngine::partitionSsr(const CrossMoments& moments, const std::vector<int>& breaks,
                                   SegmentWork& work) const {
    int previous = 0;
    for (int b : breaks) {
        if (b <= previous || b >= T_)
            throw std::invalid_argument("SegmentEngine::partitionSsr: breaks out of range or not increasing");
        previous = b;
    }
    double ssr = 0.0;
    int first = 0;
    for (std::size_t r = 0; r <= breaks.size(); ++r) {
        const int next = r < breaks.size() ? breaks[r] : T_;
        ssr += segmentSsr(moments, first, next - 1, work);
        first = next;
    }
    return ssr;
}

void SegmentEngine::search(const CrossMoments& moments, const SearchSettings& settings,
                           SearchResult& result) const {
    if (settings.maxBreaks < 0 || settings.penaltyCount < 0 || (settings.penaltyCount > 0 && !settings.penalties))
        throw std::invalid_argument("SegmentEngine::search: maxBreaks < 0 or penalties missing");
    const int T = T_, K = K_, h = h_, most = mostBreaks();
    const bool penalised = settings.penaltyCount > 1;
    const int rows = std::max(settings.maxBreaks + 1, settings.penaltyCount);
    result.ssr.assign(rows, std::numeric_limits<double>::quiet_NaN());
    result.breaks.assign(rows, std::vector<int>());
    result.finestSsr = 0.0;
    const auto clampSsr = [&](double v) { return moments.square && v < 0.0 ? 0.0 : v; };
    if (settings.maxBreaks == 0 && !penalised) {
        result.ssr[0] = clampSsr(segmentSsr(moments, 0, T - 1));
        return;
    }

    const std::size_t KK = static_cast<std::size_t>(K) * K;
    const std::size_t P = packedSize(K);
    const std::size_t segments = rowOffset_[T];
    const double perSegment = cachesFactors() ? double(KK) : double(K) * K * K / 6.0 + 3.0 * double(KK);
    const int members = threadsFor(double(segments) * perSegment);
    const std::size_t scratch = paddedToCacheLines(KK + K + P + 2 * static_cast<std::size_t>(K));
    std::vector<double> buffers(scratch * members);
    std::vector<double> table(segments);
    // F(m, e), the least SSR of periods 0..e with m breaks, and the first period of its last
    // regime. Every row that may be computed has its slot; member 0 fills slot m while the
    // others wait, and nobody reads it before the next barrier.
    const int mostRows = std::min(most, rows - 1) + 1;
    std::vector<std::vector<double>> best(mostRows);
    std::vector<std::vector<int>> lastStart(mostRows);
    best[0].assign(T, kInf);
    lastStart[0].assign(T, 0);
    std::vector<double> finest(static_cast<std::size_t>(T) + 1, kInf);   // finest[e + 1]: periods 0..e
    finest[0] = 0.0;
    bool outOfMemory = false;
    bool stopRequested = false;

    // Lower bounds on the least SSR of every m from penalised programmes: with a price lambda
    // per break, V = min over all admissible partitions of SSR + lambda * breaks, so every
    // m-break partition has SSR >= V - lambda m (less a margin for the rounding of the sums,
    // which add at most 2T terms). Each line costs one pass over the table, as a row does, and
    // bounds every m at once where the finest partition's SSR bounds them weakly.
    struct Line {
        double value, slope;
    };
    std::vector<Line> lines;
    constexpr int kMostLines = 32;
    lines.reserve(kMostLines);
    std::vector<double> penalisedBest(penalised ? T : 0);
    const double margin = 8.0 * (double(T) + 2.0) * std::numeric_limits<double>::epsilon();
    const auto lowerBound = [&](int m) {
        double lower = std::max({settings.ssrLowerBound, finest[T], settings.ssrFloor});
        for (const Line& line : lines) {
            const double v = line.value - line.slope * m;
            lower = std::max(lower, v - margin * (std::fabs(line.value) + line.slope * m));
        }
        return lower;
    };
    const auto criterion = [&](int m) {
        const double ssr = best[m][T - 1];
        if (m >= settings.penaltyCount || !(ssr < kInf)) return kInf;
        return settings.observations * std::log(std::max(ssr, settings.ssrFloor)) + settings.penalties[m];
    };
    const auto lowestCriterion = [&](int computed) {
        double lowest = kInf;
        for (int m = 0; m <= computed; ++m) lowest = std::min(lowest, criterion(m));
        return lowest;
    };
    // The rows to compute after `computed`: up to maxBreaks, and up to the largest m whose
    // criterion could beat the best so far. Every member works it out alike.
    const auto lastRow = [&](int computed) {
        int target = std::min(settings.maxBreaks, most);
        if (!penalised) return target;
        const double lowest = lowestCriterion(computed);
        for (int m = computed + 1; m < mostRows && m < settings.penaltyCount; ++m)
            if (settings.observations * std::log(lowerBound(m)) + settings.penalties[m] < lowest)
                target = std::max(target, m);
        return target;
    };
    // The price of a line aimed at m = first..last: the slope of the chord between the least
    // SSRs they would need to beat the best so far (a line above both ends is above the convex
    // curve between them). 0 when there is none.
    const auto chordPrice = [&](int computed, int first, int last) {
        if (last <= first) return 0.0;
        const double lowest = lowestCriterion(computed);
        const auto needed = [&](int m) {
            return std::exp((lowest - settings.penalties[m]) / settings.observations);
        };
        const double price = (needed(first) - needed(last)) / double(last - first);
        return price > 0.0 && std::isfinite(price) ? price : 0.0;
    };
    // Member 0 only: the line of one price, from the table.
    const auto addLine = [&](double price) {
        for (int e = 0; e < T; ++e) {
            if (e < h - 1) {
                penalisedBest[e] = kInf;
                continue;
            }
            const double* row = table.data() + rowOffset_[e];
            // Four running minima: the least of a set does not depend on the order it is taken in.
            double v[4] = {row[0], kInf, kInf, kInf};
            int s = h;
            for (; s + 3 <= e - h + 1; s += 4)
                for (int j = 0; j < 4; ++j) {
                    const double candidate = penalisedBest[s + j - 1] + price + row[s + j];
                    if (candidate < v[j]) v[j] = candidate;
                }
            for (; s <= e - h + 1; ++s) {
                const double candidate = penalisedBest[s - 1] + price + row[s];
                if (candidate < v[0]) v[0] = candidate;
            }
            penalisedBest[e] = std::min(std::min(v[0], v[1]), std::min(v[2], v[3]));
        }
        if (std::isfinite(penalisedBest[T - 1])) lines.push_back(Line{penalisedBest[T - 1], price});
    };

    const RowFiller fill = rowFiller(K);
    InterruptFlag interrupted(interrupt_);
    Team::run(members, [&](Team& team) {
        double* work = buffers.data() + scratch * team.member();
        // The SSR of every admissible segment, row by row of its last period.
        team.share(h - 1, T, [&](long long task) {
            if (interrupted.stopped()) return;
            const int e = static_cast<int>(task);
            fill(e, h, K, gram_.data(), cachesFactors() ? factors_.data() + segmentIndex(0, e) * P : nullptr,
                 moments, table.data() + rowOffset_[e], work);
        });
        team.barrier();
        team.share(h - 1, T, [&](long long e) { best[0][e] = table[segmentIndex(0, static_cast<int>(e))]; });
        if (team.member() == 0) {
            // A collinear piece counts 0, no more than its own least SSR, so the bound holds.
            for (int e = h - 1; e < T; ++e)
                for (int s = std::max(0, e - 2 * h + 2); s <= e - h + 1; ++s) {
                    const double piece = table[segmentIndex(s, e)];
                    finest[e + 1] = std::min(finest[e + 1], finest[s] + (piece < kInf ? piece : 0.0));
                }
        }
        team.barrier();
        // A line is tried once the rows stop lowering the criterion and more than one larger m
        // is left; after a line that did not end the search, only after as many more rows as
        // lines have failed.
        int failedLines = 0, rowsSinceLine = 0;
        for (int m = 1;; ++m) {
            int target = lastRow(m - 1);
            if (target < m) break;
            // Stalled: row m - 1 (beyond those asked for) did not lower the criterion.
            const bool stalled = penalised && m > 1 && m - 1 >= settings.maxBreaks &&
                                 criterion(m - 1) >= lowestCriterion(m - 2);
            if (stalled && target > m && rowsSinceLine >= failedLines && static_cast<int>(lines.size()) < kMostLines) {
                const double price = chordPrice(m - 1, m, target);
                if (price > 0.0) {
                    team.barrier();   // nobody reads the lines while they grow
                    if (team.member() == 0) addLine(price);
                    team.barrier();
                    rowsSinceLine = 0;
                    target = lastRow(m - 1);
                    if (target < m) break;
                    ++failedLines;
                }
            }
            ++rowsSinceLine;
            if (team.member() == 0) {
                // Only the caller asks the host; every member reads its answer after the barrier.
                stopRequested = interrupted.stopped();
                try {
                    best[m].assign(T, kInf);
                    lastStart[m].assign(T, -1);
                } catch (const std::bad_alloc&) {
                    outOfMemory = true;
                }
            }
            team.barrier();
            if (outOfMemory || stopRequested) return;
            const double* previous = best[m - 1].data();
            double* current = best[m].data();
            int* start = lastStart[m].data();
            team.share((m + 1) * h - 1, T, [&](long long task) {
                const int e = static_cast<int>(task);
                leastSum(previous, table.data() + rowOffset_[e], m * h, e - h + 1, current[e], start[e]);
            });
            team.barrier();
        }
    });
    if (outOfMemory) throw std::bad_alloc();
    interrupted.throwIfStopped();

    result.finestSsr = clampSsr(finest[T]);
    for (int m = 0; m < rows; ++m) {
        if (m > most) {
            result.ssr[m] = kInf;   // no room for m regimes of h periods
            continue;
        }
        if (best[m].empty()) {
            if (m <= settings.maxBreaks) result.ssr[m] = kInf;   // (never: those rows are computed)
            continue;
        }
        const double value = best[m][T - 1];
        result.ssr[m] = value < kInf ? clampSsr(value) : kInf;
        if (!(value < kInf)) continue;
        std::vector<int>& breaks = result.breaks[m];
        breaks.assign(m, 0);
        int e = T - 1;
        for (int k = m; k >= 1; --k) {
            const int s = lastStart[k][e];
            breaks[k - 1] = s;
            e = s - 1;
        }
    }
}

}  // namespace segments
}  // namespace panelbrk
