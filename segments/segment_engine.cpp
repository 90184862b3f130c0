#include "segments/segment_engine.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "numerics/thread_budget.h"
#include "pathsolver/thread_pool.h"

namespace panelbrk {
namespace segments {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

std::size_t packedSize(int K) { return static_cast<std::size_t>(K) * (K + 1) / 2; }

// The lower factor of a K x K column-major factor, packed row by row (row i: entries 0..i at
// i(i+1)/2), so that the forward solve reads it contiguously.
void packRows(const double* L, int K, double* packed) {
    std::size_t n = 0;
    for (int i = 0; i < K; ++i)
        for (int k = 0; k <= i; ++k) packed[n++] = L[i + K * k];
}

// The SSR q - z'z with z = L^-1 c, from the packed factor; z needs K doubles.
double ssrFromFactor(const double* packed, int K, const double* c, double q, double* z) {
    double explained = 0.0;
    std::size_t row = 0;
    for (int i = 0; i < K; ++i) {
        double s = c[i];
        for (int k = 0; k < i; ++k) s -= packed[row + k] * z[k];
        z[i] = s / packed[row + i];
        explained += z[i] * z[i];
        row += i + 1;
    }
    const double ssr = q - explained;
    return std::isnan(ssr) ? kInf : ssr;
}

}  // namespace

bool choleskyScaled(double* A, int n) {
    for (int j = 0; j < n; ++j) {
        const double diagonal = A[j + n * j];
        double d = diagonal;
        for (int k = 0; k < j; ++k) d -= A[j + n * k] * A[j + n * k];
        if (!(diagonal > 0.0) || !(d > kCollinearPivot * diagonal) || !std::isfinite(d)) return false;
        const double l = std::sqrt(d);
        A[j + n * j] = l;
        for (int i = j + 1; i < n; ++i) {
            double s = A[i + n * j];
            for (int k = 0; k < j; ++k) s -= A[i + n * k] * A[j + n * k];
            A[i + n * j] = s / l;
        }
    }
    return true;
}

SegmentEngine::SegmentEngine(int T, int K, const double* gram, const EngineSettings& settings)
    : T_(T), K_(K), h_(settings.minRegimeLength), threads_(settings.threads) {
    if (T < 1 || K < 1 || h_ < 1 || h_ > T || gram == nullptr)
        throw std::invalid_argument("SegmentEngine: needs T >= 1, K >= 1, 1 <= h <= T and a gram table");
    const std::size_t KK = static_cast<std::size_t>(K) * K;
    gram_.assign(gram, gram + KK * T);
    rowOffset_.assign(static_cast<std::size_t>(T) + 1, 0);
    for (int e = 0; e < T; ++e)
        rowOffset_[e + 1] = rowOffset_[e] + static_cast<std::size_t>(e - h_ + 2 > 0 ? e - h_ + 2 : 0);
    const std::size_t segments = rowOffset_[T];
    const std::size_t P = packedSize(K);
    if (segments == 0 || settings.factorCacheBytes / sizeof(double) / P < segments) return;

    factors_.assign(segments * P, 0.0);
    const double flops = double(segments) * (double(K) * K * K / 6.0 + double(KK));
    const int threads = pathsolver::threadsForWork(flops, 2.0e6, threadBudget(threads_));
    pathsolver::runTasks(T - h_ + 1, threads, [&](long long task) {
        const int e = static_cast<int>(task) + h_ - 1;
        std::vector<double> sum(KK, 0.0), work(KK);
        for (int s = e; s >= 0; --s) {
            const double* A = gram_.data() + KK * s;
            for (std::size_t n = 0; n < KK; ++n) sum[n] += A[n];
            if (e - s + 1 < h_) continue;
            double* packed = factors_.data() + (rowOffset_[e] + s) * P;
            work = sum;
            if (choleskyScaled(work.data(), K_))
                packRows(work.data(), K_, packed);
            else
                packed[0] = std::numeric_limits<double>::quiet_NaN();
        }
    });
}

std::size_t SegmentEngine::segmentIndex(int first, int last) const {
    return rowOffset_[last] + static_cast<std::size_t>(first);
}

double SegmentEngine::segmentFromSums(const double* gramSum, const double* crossSum,
                                      double squareSum, double* work) const {
    // work: K*K factor, then the packed factor and z.
    const std::size_t KK = static_cast<std::size_t>(K_) * K_;
    double* factor = work;
    double* packed = work + KK;
    double* z = packed + packedSize(K_);
    for (std::size_t n = 0; n < KK; ++n) factor[n] = gramSum[n];
    if (!choleskyScaled(factor, K_)) return kInf;
    packRows(factor, K_, packed);
    return ssrFromFactor(packed, K_, crossSum, squareSum, z);
}

double SegmentEngine::segmentSsr(const CrossMoments& moments, int first, int last) const {
    if (first < 0 || last >= T_ || first > last)
        throw std::invalid_argument("SegmentEngine::segmentSsr: periods out of range");
    const std::size_t KK = static_cast<std::size_t>(K_) * K_;
    std::vector<double> gramSum(KK, 0.0), crossSum(K_, 0.0);
    std::vector<double> work(KK + packedSize(K_) + K_);
    double squareSum = 0.0;
    for (int t = last; t >= first; --t) {
        const double* A = gram_.data() + KK * t;
        for (std::size_t n = 0; n < KK; ++n) gramSum[n] += A[n];
        for (int k = 0; k < K_; ++k) crossSum[k] += moments.cross[static_cast<std::size_t>(t) * K_ + k];
        if (moments.square) squareSum += moments.square[t];
    }
    return segmentFromSums(gramSum.data(), crossSum.data(), squareSum, work.data());
}

double SegmentEngine::partitionSsr(const CrossMoments& moments, const std::vector<int>& breaks) const {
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
        ssr += segmentSsr(moments, first, next - 1);
        first = next;
    }
    return ssr;
}

void SegmentEngine::search(const CrossMoments& moments, int maxBreaks, SearchResult& result) const {
    if (maxBreaks < 0) throw std::invalid_argument("SegmentEngine::search: maxBreaks < 0");
    const int T = T_, K = K_, h = h_;
    const std::size_t KK = static_cast<std::size_t>(K) * K;
    const std::size_t P = packedSize(K);
    const std::size_t segments = rowOffset_[T];
    const int budget = threadBudget(threads_);

    // The SSR of every admissible segment, row by row of its last period.
    std::vector<double> table(segments);
    const double perSegment = cachesFactors() ? double(KK) : double(K) * K * K / 6.0 + 3.0 * double(KK);
    pathsolver::runTasks(T - h + 1, pathsolver::threadsForWork(double(segments) * perSegment, 2.0e6, budget),
                         [&](long long task) {
        const int e = static_cast<int>(task) + h - 1;
        std::vector<double> gramSum(cachesFactors() ? 0 : KK, 0.0), crossSum(K, 0.0);
        std::vector<double> work(KK + P + K);
        double squareSum = 0.0;
        double* row = table.data() + rowOffset_[e];
        for (int s = e; s >= 0; --s) {
            if (!cachesFactors()) {
                const double* A = gram_.data() + KK * s;
                for (std::size_t n = 0; n < KK; ++n) gramSum[n] += A[n];
            }
            for (int k = 0; k < K; ++k) crossSum[k] += moments.cross[static_cast<std::size_t>(s) * K + k];
            if (moments.square) squareSum += moments.square[s];
            if (e - s + 1 < h) continue;
            if (cachesFactors()) {
                const double* packed = factors_.data() + segmentIndex(s, e) * P;
                row[s] = std::isnan(packed[0]) ? kInf
                                               : ssrFromFactor(packed, K, crossSum.data(), squareSum, work.data());
            } else {
                row[s] = segmentFromSums(gramSum.data(), crossSum.data(), squareSum, work.data());
            }
        }
    });

    // F(m, e): the least SSR of periods 0..e with m breaks; first(m, e) the first period of its
    // last regime.
    const int rows = maxBreaks + 1;
    std::vector<double> best(static_cast<std::size_t>(rows) * T, kInf);
    std::vector<int> lastStart(static_cast<std::size_t>(rows) * T, -1);
    for (int e = h - 1; e < T; ++e) {
        best[e] = table[segmentIndex(0, e)];
        lastStart[e] = 0;
    }
    for (int m = 1; m < rows && (m + 1) * h <= T; ++m) {
        const double* previous = best.data() + static_cast<std::size_t>(m - 1) * T;
        double* current = best.data() + static_cast<std::size_t>(m) * T;
        int* start = lastStart.data() + static_cast<std::size_t>(m) * T;
        const int firstEnd = (m + 1) * h - 1;
        const double work = double(T - firstEnd) * double(T - firstEnd) / 2.0;
        pathsolver::runTasks(T - firstEnd, pathsolver::threadsForWork(work, 2.0e6, budget), [&](long long task) {
            const int e = static_cast<int>(task) + firstEnd;
            const double* row = table.data() + rowOffset_[e];
            double value = kInf;
            int at = -1;
            for (int s = m * h; s <= e - h + 1; ++s) {
                const double candidate = previous[s - 1] + row[s];
                if (candidate < value) {
                    value = candidate;
                    at = s;
                }
            }
            current[e] = value;
            start[e] = at;
        });
    }

    result.ssr.assign(rows, kInf);
    result.breaks.assign(rows, std::vector<int>());
    for (int m = 0; m < rows; ++m) {
        const double value = best[static_cast<std::size_t>(m) * T + T - 1];
        if (!(value < kInf)) continue;
        result.ssr[m] = moments.square && value < 0.0 ? 0.0 : value;
        std::vector<int>& breaks = result.breaks[m];
        breaks.assign(m, 0);
        int e = T - 1;
        for (int k = m; k >= 1; --k) {
            const int s = lastStart[static_cast<std::size_t>(k) * T + e];
            breaks[k - 1] = s;
            e = s - 1;
        }
    }
}

}  // namespace segments
}  // namespace panelbrk
