/*
 * Turns a residual panel into one test of whether its units move together. Arguments are checked
 * first, then the observation flags choose between a single pass over units and a loop over pairs.
 * Both routes reduce to a weighted sum of correlations, a plain sum and a pair count, which one
 * shared helper converts into the result, so the two cannot differ in scaling.
 */
#include "segments/cross_section_dependence.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace panelbrk {
namespace segments {

namespace {

// Over two periods a demeaned correlation can only be 1 or -1, so it carries no information.
constexpr int kFewestCommonPeriods = 3;

CrossSectionDependence finish(double weightedSum, double correlationSum, double pairs) {
    CrossSectionDependence cd;
    cd.pairs = pairs;
    // Also reached with fewer than two usable units, where the count is zero; this avoids the
    // division below.
    if (!(pairs > 0.0)) {
        cd.statistic = std::numeric_limits<double>::quiet_NaN();
        cd.pValue = std::numeric_limits<double>::quiet_NaN();
        cd.meanCorrelation = std::numeric_limits<double>::quiet_NaN();
        return cd;
    }
    // With all pairs counted, 1/pairs is 2/(M(M-1)): for M = 3, 1/3.
    cd.statistic = std::sqrt(1.0 / pairs) * weightedSum;
    // Equals 2(1 - Phi(|z|)); a statistic of 1.96 gives about 0.05.
    cd.pValue = std::erfc(std::fabs(cd.statistic) / std::sqrt(2.0));
    cd.meanCorrelation = correlationSum / pairs;
    return cd;
}

}  // namespace

CrossSectionDependence pesaranCd(const double* e, int M, int T, const std::vector<unsigned char>& observed) {
    // Must precede the cast, which would wrap a negative size to a huge one.
    if (M < 0 || T < 0) throw std::invalid_argument("M and T must not be negative");
    const std::size_t MT = static_cast<std::size_t>(M) * T;
    if (!observed.empty() && observed.size() != MT) throw std::invalid_argument("observed must be M x T");
    auto seen = [&](int i, int t) { return observed.empty() || observed[i + static_cast<std::size_t>(M) * t] != 0; };
    bool balanced = true;
    // Empty flags leave this true, and flags that are all set take the fast route too.
    for (std::size_t n = 0; n < observed.size() && balanced; ++n) balanced = observed[n] != 0;
    if (balanced) {
        // Each unit demeaned and scaled to norm 1; a unit constant over the periods is left out.
        if (T < kFewestCommonPeriods) return finish(0.0, 0.0, 0.0);
        std::vector<double> u(MT, 0.0), total(T, 0.0);
        double units = 0.0, squares = 0.0;
        for (int i = 0; i < M; ++i) {
            double mean = 0.0;
            for (int t = 0; t < T; ++t) mean += e[i + static_cast<std::size_t>(M) * t];
            mean /= T;
            double norm = 0.0;
            for (int t = 0; t < T; ++t) {
                const double d = e[i + static_cast<std::size_t>(M) * t] - mean;
                norm += d * d;
            }
            // Written negated so that a NaN norm is skipped as well.
            if (!(norm > 0.0)) continue;
            norm = std::sqrt(norm);
            units += 1.0;
            for (int t = 0; t < T; ++t) {
                const double v = (e[i + static_cast<std::size_t>(M) * t] - mean) / norm;
                total[t] += v;
                squares += v * v;
            }
        }
        double sum = 0.0;
        for (int t = 0; t < T; ++t) sum += total[t] * total[t];
        // Removes each unit's product with itself, then halves the double count. Two identical
        // units: sum 4, squares 2, result 1.
        const double correlations = (sum - squares) / 2.0;
        // Every pair shares T, so its root factors out of the sum.
        return finish(std::sqrt(static_cast<double>(T)) * correlations, correlations, units * (units - 1.0) / 2.0);
    }
    double weighted = 0.0, correlations = 0.0, pairs = 0.0;
    for (int i = 0; i < M; ++i)
        for (int j = i + 1; j < M; ++j) {
            int common = 0;
            double mi = 0.0, mj = 0.0;
            for (int t = 0; t < T; ++t)
                if (seen(i, t) && seen(j, t)) {
                    ++common;
                    mi += e[i + static_cast<std::size_t>(M) * t];
                    mj += e[j + static_cast<std::size_t>(M) * t];
                }
            // Means are per pair, since the shared periods differ between pairs.
            if (common < kFewestCommonPeriods) continue;
            mi /= common;
            mj /= common;
            double sij = 0.0, sii = 0.0, sjj = 0.0;
            for (int t = 0; t < T; ++t)
                if (seen(i, t) && seen(j, t)) {
                    const double a = e[i + static_cast<std::size_t>(M) * t] - mi;
                    const double b = e[j + static_cast<std::size_t>(M) * t] - mj;
                    sij += a * b;
                    sii += a * a;
                    sjj += b * b;
                }
            if (!(sii > 0.0 && sjj > 0.0)) continue;
            const double rho = sij / std::sqrt(sii * sjj);
            weighted += std::sqrt(static_cast<double>(common)) * rho;
            correlations += rho;
            pairs += 1.0;
        }
    return finish(weighted, correlations, pairs);
}

}  // namespace segments
}  // namespace panelbrk
