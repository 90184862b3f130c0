#include "segments/segment_engine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

#include "numerics/thread_budget.h"
#include "segments/team.h"

namespace panelbrk {
namespace segments {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Work worth a thread of its own, in multiply-adds.
constexpr double kFlopsPerThread = 2.0e6;

std::size_t packedSize(int K) { return static_cast<std::size_t>(K) * (K + 1) / 2; }
std::size_t unitLowerSize(int K) { return static_cast<std::size_t>(K) * (K - 1) / 2; }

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

bool ldlScaled(const double* A, int n, double* unitLower, double* inversePivots) {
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
    if (!ldlScaled(gramSum, K_, unitLower, inversePivots)) return kInf;
    return ssrFromFactor(unitLower, inversePivots, K_, crossSum, squareSum, z);
}

double SegmentEngine::segmentSsr(const CrossMoments& moments, int first, int last) const {
    if (first < 0 || last >= T_ || first > last)
        throw std::invalid_argument("SegmentEngine::segmentSsr: periods out of range");
    const std::size_t KK = static_cast<std::size_t>(K_) * K_;
    std::vector<double> gramSum(KK, 0.0), crossSum(K_, 0.0);
    std::vector<double> work(packedSize(K_) + 2 * static_cast<std::size_t>(K_));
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
    const int rowsWanted = maxBreaks + 1;
    result.ssr.assign(rowsWanted, kInf);
    result.breaks.assign(rowsWanted, std::vector<int>());
    const auto clampSsr = [&](double v) { return moments.square && v < 0.0 ? 0.0 : v; };
    if (maxBreaks == 0) {
        result.ssr[0] = clampSsr(segmentSsr(moments, 0, T - 1));
        return;
    }

    std::vector<std::vector<double>> best;   // F(m, e): least SSR of periods 0..e with m breaks
    std::vector<std::vector<int>> lastStart; // the first period of its last regime
    const std::size_t KK = static_cast<std::size_t>(K) * K;
    const std::size_t P = packedSize(K);
    const std::size_t segments = rowOffset_[T];
    const double perSegment = cachesFactors() ? double(KK) : double(K) * K * K / 6.0 + 3.0 * double(KK);
    const int members = threadsFor(double(segments) * perSegment);
    const std::size_t scratch = KK + K + P + 2 * static_cast<std::size_t>(K);
    std::vector<double> buffers(scratch * members);
    std::vector<double> table(segments);
    const int mostRows = std::min(mostBreaks(), maxBreaks) + 1;
    best.assign(mostRows, std::vector<double>(T, kInf));
    lastStart.assign(mostRows, std::vector<int>(T, 0));

    Team::run(members, [&](Team& team) {
        double* gramSum = buffers.data() + scratch * team.member();
        double* crossSum = gramSum + KK;
        double* work = crossSum + K;
        // The SSR of every admissible segment, row by row of its last period.
        team.share(h - 1, T, [&](long long task) {
            const int e = static_cast<int>(task);
            std::fill(gramSum, gramSum + KK, 0.0);
            std::fill(crossSum, crossSum + K, 0.0);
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
                    const double* inversePivots = packed + unitLowerSize(K);
                    row[s] = std::isnan(inversePivots[0])
                                 ? kInf
                                 : ssrFromFactor(packed, inversePivots, K, crossSum, squareSum, work);
                } else {
                    row[s] = segmentFromSums(gramSum, crossSum, squareSum, work);
                }
            }
        });
        team.barrier();
        team.share(h - 1, T, [&](long long e) { best[0][e] = table[segmentIndex(0, static_cast<int>(e))]; });
        team.barrier();
        for (int m = 1; m < mostRows; ++m) {
            const double* previous = best[m - 1].data();
            double* current = best[m].data();
            int* start = lastStart[m].data();
            team.share((m + 1) * h - 1, T, [&](long long task) {
                const int e = static_cast<int>(task);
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
            team.barrier();
        }
    });

    for (int m = 0; m < mostRows; ++m) {
        const double value = best[m][T - 1];
        if (!(value < kInf)) continue;
        result.ssr[m] = clampSsr(value);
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
