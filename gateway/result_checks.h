// What the gateways say about a call's data and result once it is known: warnings held in fixed
// buffers until the gateway raises them, the asymmetry of W, and the likely cause of a NaN or Inf
// result from finite data. Nothing here changes an input or a result.
//
// As in argument_checks.h, nothing here raises a host error or leaves an object with a destructor
// alive; the scratch of the diagnosis is freed before it returns, and a diagnosis that cannot get
// its scratch falls back to the message that names every cause.
#ifndef PANELBRK_GATEWAY_RESULT_CHECKS_H
#define PANELBRK_GATEWAY_RESULT_CHECKS_H

#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "numerics/array_checks.h"
#include "numerics/sparse_columns.h"

namespace panelbrk {
namespace gateway {

// A warning for the host, held in a fixed buffer until the gateway raises it.
struct Notice {
    const char* identifier = nullptr;  // nullptr: nothing to say
    char message[768];
};

inline void note(Notice& notice, const char* identifier, const char* format, ...) {
    notice.identifier = identifier;
    va_list args;
    va_start(args, format);
    std::vsnprintf(notice.message, sizeof notice.message, format, args);
    va_end(args);
}

// W's entries may differ from their mirror images by this much, relative to W's largest entry:
// far above the rounding of any usual construction of a symmetric W, far below any asymmetry that
// moves the result visibly.
const double kSymmetryTolerance = 1e-10;

// The sweeps use X_t'*W*y_t as given, so an asymmetric W moves their result off the estimate.
// position: W's input position, for the message.
inline void checkSymmetry(const double* W, Index M, int position, Notice& notice,
                          int threads = 1) {
    if (isExactlySymmetric(W, M, threads)) return;
    const Asymmetry a = measureAsymmetry(W, M);
    if (!(a.largestDifference > kSymmetryTolerance * a.largestMagnitude)) return;
    note(notice, "panelbrk:notSymmetric",
         "W (input %d) is not symmetric: W(%lld,%lld) = %.6g but W(%lld,%lld) = %.6g, a "
         "difference of %.3g relative to its largest entry. The sweeps assume a symmetric W, and "
         "for this one their result is not the estimate. The objective depends on W only through "
         "(W + W')/2: pass that instead.",
         position, static_cast<long long>(a.row + 1), static_cast<long long>(a.col + 1),
         W[a.row + M * a.col], static_cast<long long>(a.col + 1), static_cast<long long>(a.row + 1),
         W[a.col + M * a.row], a.largestDifference / a.largestMagnitude);
}

// The same for a sparse W, from its stored entries.
inline void checkSymmetry(const SparseColumns& W, Index M, int position, Notice& notice) {
    if (isExactlySymmetricSparse(W, M)) return;
    const Asymmetry a = measureSparseAsymmetry(W, M);
    if (!(a.largestDifference > kSymmetryTolerance * a.largestMagnitude)) return;
    note(notice, "panelbrk:notSymmetric",
         "W (input %d) is not symmetric: W(%lld,%lld) = %.6g but W(%lld,%lld) = %.6g, a "
         "difference of %.3g relative to its largest entry. The sweeps assume a symmetric W, and "
         "for this one their result is not the estimate. The objective depends on W only through "
         "(W + W')/2: pass that instead.",
         position, static_cast<long long>(a.row + 1), static_cast<long long>(a.col + 1),
         sparseValueAt(W, a.row, a.col), static_cast<long long>(a.col + 1),
         static_cast<long long>(a.row + 1), sparseValueAt(W, a.col, a.row),
         a.largestDifference / a.largestMagnitude);
}

// What makes the moments of finite data singular or not finite, found period by period from the
// K x K matrices X_t'X_t and X_t'WX_t (W symmetrised): the sweeps solve with sums of the latter
// down to the last period's alone. Only run after a result came out NaN or Inf.
enum class SingularCause {
    unknown,      // no period shows it (lambda or w, or sums that cancel)
    overflow,     // the moments are not finite: the data are too large
    underflow,    // a regressor is so small that its squares vanish
    collinear,    // X_t'X_t is singular: a regressor is zero or a combination of others
    zeroW,        // W is zero
    indefiniteW,  // X_t'WX_t has a negative eigenvalue while X_t'X_t is positive definite
    singularW     // X_t'WX_t is singular while X_t'X_t is not: W removes a regressor direction
};

struct Diagnosis {
    SingularCause cause = SingularCause::unknown;
    Index period = 0;  // 0-based, of the first period that shows the cause
};

// Whether a symmetric K x K matrix (column-major, overwritten) is positive definite, singular or
// indefinite, by symmetric elimination with the largest remaining diagonal as pivot; pivots within
// 1e-11 of the largest diagonal count as zero.
enum class Definiteness { positive, singular, indefinite };

inline Definiteness classifySymmetric(double* A, Index K) {
    double scale = 0.0;
    for (Index i = 0; i < K; ++i) scale = std::fmax(scale, std::fabs(A[i + K * i]));
    const double tolerance = 1e-11 * scale;
    bool eliminated[64] = {};
    for (Index step = 0; step < K; ++step) {
        Index p = -1;
        for (Index i = 0; i < K; ++i)
            if (!eliminated[i] && (p < 0 || std::fabs(A[i + K * i]) > std::fabs(A[p + K * p]))) p = i;
        const double pivot = A[p + K * p];
        if (pivot < -tolerance) return Definiteness::indefinite;
        if (pivot <= tolerance || scale == 0.0) {
            // What is left has a zero diagonal: any off-diagonal entry beyond rounding makes a
            // 2 x 2 block [0 a; a 0], which has a negative eigenvalue.
            for (Index i = 0; i < K; ++i)
                for (Index j = 0; j < K; ++j)
                    if (!eliminated[i] && !eliminated[j] && i != j &&
                        std::fabs(A[i + K * j]) > tolerance)
                        return Definiteness::indefinite;
            return Definiteness::singular;
        }
        eliminated[p] = true;
        for (Index i = 0; i < K; ++i) {
            if (eliminated[i]) continue;
            const double factor = A[i + K * p] / pivot;
            for (Index j = 0; j < K; ++j)
                if (!eliminated[j]) A[i + K * j] -= factor * A[p + K * j];
        }
    }
    return Definiteness::positive;
}

// X stacked unit by unit (row i*T + t, column stride M*T); W M x M column-major, nullptr for the
// identity, or sparseW when given. Gives up (unknown) for K above 64 or when its scratch cannot
// be had.
inline Diagnosis diagnoseSingularMoments(const double* X, const double* W, Index M, Index T,
                                         Index K, const SparseColumns& sparseW = SparseColumns{}) {
    Diagnosis diagnosis;
    if (K <= 0 || K > 64 || M <= 0) return diagnosis;
    if (sparseW.given()) W = nullptr;
    bool zeroW = W != nullptr || sparseW.given();
    for (Index i = 0; W != nullptr && i < M * M && zeroW; ++i) zeroW = W[i] == 0.0;
    for (Index p = 0; sparseW.given() && p < sparseW.nonzeros(M) && zeroW; ++p)
        zeroW = sparseW.values[p] == 0.0;
    if (zeroW) {
        diagnosis.cause = SingularCause::zeroW;
        return diagnosis;
    }
    const Index R = M * T;
    double* scratch = static_cast<double*>(
        std::malloc(sizeof(double) * static_cast<std::size_t>(2 * K * K + M * K)));
    if (scratch == nullptr) return diagnosis;
    double* plain = scratch;           // X_t'X_t
    double* weighted = plain + K * K;  // X_t'WX_t
    double* WX = weighted + K * K;     // W X_t, M x K
    for (Index t = 0; t < T && diagnosis.cause == SingularCause::unknown; ++t) {
        // (W + W')/2 X_t from the stored entries.
        for (Index k = 0; sparseW.given() && k < K; ++k) {
            double* out = WX + M * k;
            for (Index i = 0; i < M; ++i) out[i] = 0.0;
            for (Index j = 0; j < M; ++j)
                for (std::ptrdiff_t p = sparseW.columnStart[j]; p < sparseW.columnStart[j + 1]; ++p) {
                    const Index i = sparseW.rowIndex[p];
                    const double half = 0.5 * sparseW.values[p];
                    out[i] += half * X[j * T + t + R * k];
                    out[j] += half * X[i * T + t + R * k];
                }
        }
        for (Index k = 0; !sparseW.given() && k < K; ++k)
            for (Index i = 0; i < M; ++i) {
                double sum = 0.0;
                if (W == nullptr) {
                    sum = X[i * T + t + R * k];
                } else {
                    for (Index j = 0; j < M; ++j)
                        sum += 0.5 * (W[i + M * j] + W[j + M * i]) * X[j * T + t + R * k];
                }
                WX[i + M * k] = sum;
            }
        for (Index a = 0; a < K; ++a)
            for (Index b = 0; b < K; ++b) {
                double xx = 0.0, xwx = 0.0;
                for (Index i = 0; i < M; ++i) {
                    xx += X[i * T + t + R * a] * X[i * T + t + R * b];
                    xwx += X[i * T + t + R * a] * WX[i + M * b];
                }
                plain[a + K * b] = xx;
                weighted[a + K * b] = xwx;
            }
        diagnosis.period = t;
        // A non-zero column whose squares sum to below the smallest normal double.
        bool underflow = false;
        for (Index k = 0; k < K; ++k) {
            bool nonZero = false;
            for (Index i = 0; i < M; ++i) nonZero = nonZero || X[i * T + t + R * k] != 0.0;
            underflow = underflow || (nonZero && plain[k + K * k] < DBL_MIN);
        }
        if (firstNonFinite(scratch, 2 * K * K) >= 0) {
            diagnosis.cause = SingularCause::overflow;
        } else if (underflow) {
            diagnosis.cause = SingularCause::underflow;
        } else if (classifySymmetric(plain, K) != Definiteness::positive) {
            diagnosis.cause = SingularCause::collinear;
        } else {
            const Definiteness d = classifySymmetric(weighted, K);
            if (d == Definiteness::indefinite) diagnosis.cause = SingularCause::indefiniteW;
            if (d == Definiteness::singular) diagnosis.cause = SingularCause::singularW;
        }
    }
    if (diagnosis.cause == SingularCause::unknown) diagnosis.period = 0;
    std::free(scratch);
    return diagnosis;
}

// The sentences that name the cause, for a message about a NaN or Inf result from finite data;
// the period is filled in (1-based) with text[...] from describeDiagnosis.
struct DiagnosisText {
    char text[480];
};

inline DiagnosisText describeDiagnosis(const Diagnosis& d) {
    DiagnosisText out;
    const long long period = static_cast<long long>(d.period) + 1;
    switch (d.cause) {
    case SingularCause::overflow:
        std::snprintf(out.text, sizeof out.text,
                      "The moments of the data overflow (first in period %lld): y or X holds "
                      "values so large that their products pass the largest double. Rescale y "
                      "and the columns of X (e.g. divide each by its standard deviation) and "
                      "scale the estimates back.", period);
        break;
    case SingularCause::underflow:
        std::snprintf(out.text, sizeof out.text,
                      "The moments of the data underflow (first in period %lld): a column of X "
                      "holds values so small that their squares fall below the smallest double. "
                      "Rescale the columns of X (e.g. divide each by its standard deviation) and "
                      "scale the estimates back.", period);
        break;
    case SingularCause::collinear:
        std::snprintf(out.text, sizeof out.text,
                      "X_t'*X_t of period %lld is singular: a column of X is zero there or a "
                      "combination of others (a duplicated regressor), or the period has fewer "
                      "units than regressors. Drop or rescale such regressors.", period);
        break;
    case SingularCause::zeroW:
        std::snprintf(out.text, sizeof out.text,
                      "W is zero, so the data carry no weight and no coefficient is determined. "
                      "Pass the weights between units meant, e.g. eye(M).");
        break;
    case SingularCause::indefiniteW:
        std::snprintf(out.text, sizeof out.text,
                      "W is indefinite: X_t'*W*X_t of period %lld has a negative eigenvalue "
                      "although X_t'*X_t is positive definite, so the weighted fit has no "
                      "minimum. Use a positive semidefinite W (its symmetric part must have no "
                      "negative eigenvalue).", period);
        break;
    case SingularCause::singularW:
        std::snprintf(out.text, sizeof out.text,
                      "W is singular along the regressors: X_t'*W*X_t of period %lld is singular "
                      "although X_t'*X_t is not, so some combination of the coefficients is not "
                      "identified (a centring W such as eye(M)-ones(M)/M removes the intercept; a "
                      "rank-1 W keeps one direction). Use a W of full rank, or drop the "
                      "regressors W removes.", period);
        break;
    case SingularCause::unknown:
        std::snprintf(out.text, sizeof out.text,
                      "No period's moments are singular, so lambda or w holding NaN, or moments "
                      "that cancel in their sums, is the likely cause. Check them and rescale "
                      "the regressors.");
        break;
    }
    return out;
}

}  // namespace gateway
}  // namespace panelbrk

#endif
