// Argument checks shared by the gateways: rejections held in fixed buffers, array shapes read as
// 64-bit sizes, and the checks of class, shape, size, finiteness and sign that name the argument.
//
// Nothing here allocates or has a destructor, so a gateway can raise the host error for a
// rejection from its own scope (a host error may leave by a jump that runs no destructors).
#ifndef PANELBRK_GATEWAY_ARGUMENT_CHECKS_H
#define PANELBRK_GATEWAY_ARGUMENT_CHECKS_H

#include "mex.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "numerics/array_checks.h"
#include "numerics/panel_view.h"

namespace panelbrk {
namespace gateway {

// The estimators take every dimension, and every size they form from them, as an int.
const std::uint64_t kLargestSize = INT_MAX;
// Largest element count of a double array whose byte offsets fit in ptrdiff_t.
const std::uint64_t kLargestAddressable = static_cast<std::uint64_t>(PTRDIFF_MAX) / sizeof(double);

struct Rejection {
    const char* identifier;
    char message[512];
};

// Fills the rejection and returns false, so that checks read `return reject(...)`.
inline bool reject(Rejection& rejection, const char* identifier, const char* format, ...) {
    rejection.identifier = identifier;
    va_list args;
    va_start(args, format);
    std::vsnprintf(rejection.message, sizeof rejection.message, format, args);
    va_end(args);
    return false;
}

// Host dimensions are mwSize: unsigned on MATLAB, signed 64-bit on Octave; never negative.
struct Shape {
    std::uint64_t dimCount;
    const mwSize* dims;
    std::uint64_t rows() const { return static_cast<std::uint64_t>(dims[0]); }
    std::uint64_t cols() const { return static_cast<std::uint64_t>(dims[1]); }
    bool isMatrix() const { return dimCount == 2; }
    bool isVector() const { return isMatrix() && (rows() <= 1 || cols() <= 1); }
    // Element count; false when it does not even fit in 64 bits.
    bool elementCount(std::uint64_t& count) const {
        count = 1;
        for (std::uint64_t i = 0; i < dimCount; ++i) {
            const std::uint64_t d = static_cast<std::uint64_t>(dims[i]);
            if (d != 0 && count > UINT64_MAX / d) return false;
            count *= d;
        }
        return true;
    }
};

inline Shape shapeOf(const mxArray* array) {
    Shape shape;
    shape.dimCount = static_cast<std::uint64_t>(mxGetNumberOfDimensions(array));
    shape.dims = mxGetDimensions(array);
    return shape;
}

// "3x4", "2x3x5", shortened with "..." if the array has very many dimensions.
struct SizeText {
    char text[96];
};

inline SizeText describeSize(const Shape& shape) {
    SizeText out;
    out.text[0] = '\0';
    std::size_t used = 0;
    for (std::uint64_t i = 0; i < shape.dimCount; ++i) {
        const int n = std::snprintf(out.text + used, sizeof out.text - used, i == 0 ? "%llu" : "x%llu",
                                    static_cast<unsigned long long>(shape.dims[i]));
        if (n < 0 || used + static_cast<std::size_t>(n) >= sizeof out.text - 4) {
            std::snprintf(out.text + used, sizeof out.text - used, "...");
            break;
        }
        used += static_cast<std::size_t>(n);
    }
    return out;
}

inline bool isRealFullDouble(const mxArray* array) {
    return mxIsDouble(array) && !mxIsComplex(array) && !mxIsSparse(array);
}

// An argument as messages name it: "y (input 1)" or "Theta0 (input 7)".
struct Argument {
    const mxArray* array;
    const char* name;
    int position;  // 1-based
};

inline bool checkRealDouble(const Argument& a, Rejection& rejection) {
    if (isRealFullDouble(a.array)) return true;
    // What would make it one, for the classes a user converts by habit.
    const char* remedy = "";
    if (mxIsSparse(a.array)) {
        remedy = " Pass full(...) of it.";
    } else if (mxIsComplex(a.array)) {
        remedy = " Pass its real part.";
    } else if (mxIsLogical(a.array) || mxIsNumeric(a.array)) {
        remedy = " Convert it with double(...).";
    }
    return reject(rejection, "panelbrk:notRealDouble",
                  "%s (input %d) must be a real full double array; given an array of class "
                  "%s%s%s.%s",
                  a.name, a.position, mxGetClassName(a.array),
                  mxIsSparse(a.array) ? " (sparse)" : "", mxIsComplex(a.array) ? " (complex)" : "",
                  remedy);
}

// Octave holds some doubles in a compact form (a diagonal matrix such as eye(M) or diag(v), a
// range such as 1:n), which its mxGetPr turns into a full array. Octave 7 then loses (leaks) the
// dimensions it had cached for the array, so there the data are asked for before any dimension
// is. MATLAB has no such forms.
inline void fetchDataFirst(const mxArray* array) {
#if defined(HAVE_OCTAVE)
    (void)mxGetPr(array);
#else
    (void)array;
#endif
}

// sparsePosition: the 0-based input that may also be a real sparse double (W), or -1.
inline bool checkRealDoubles(const mxArray* const* inputs, const char* const* names, int count,
                             Rejection& rejection, int sparsePosition = -1) {
    for (int i = 0; i < count; ++i) {
        if (i == sparsePosition && mxIsSparse(inputs[i]) && mxIsDouble(inputs[i]) &&
            !mxIsComplex(inputs[i]))
            continue;
        if (!checkRealDouble({inputs[i], names[i], i + 1}, rejection)) return false;
    }
    for (int i = 0; i < count; ++i) fetchDataFirst(inputs[i]);
    return true;
}

// A real sparse double W in compressed columns as the estimators read it; not given for a full W.
// The hosts keep the rows of each column increasing; their index type has the width of ptrdiff_t
// (unsigned on MATLAB, signed on Octave: the same bits for every index an array can hold).
inline SparseColumns sparseColumnsOf(const mxArray* W) {
    static_assert(sizeof(mwIndex) == sizeof(std::ptrdiff_t), "mwIndex is 64-bit on both hosts");
    if (!mxIsSparse(W)) return SparseColumns{};
    return {mxGetPr(W), reinterpret_cast<const std::ptrdiff_t*>(mxGetIr(W)),
            reinterpret_cast<const std::ptrdiff_t*>(mxGetJc(W))};
}

// rows(w) gives T; a row vector would silently give T = 2. Zero rows is T = 1.
inline bool checkBreakWeightsColumn(const Argument& w, Rejection& rejection) {
    const Shape shape = shapeOf(w.array);
    if (shape.isMatrix() && (shape.cols() == 1 || shape.rows() == 0)) return true;
    return reject(rejection, "panelbrk:wNotColumn",
                  "%s (input %d) must be a column vector of the T-1 break weights (T-1 rows, "
                  "one column; 0 rows when T = 1); given a %s array.",
                  w.name, w.position, describeSize(shape).text);
}

inline bool checkMatrix(const Argument& a, Rejection& rejection) {
    const Shape shape = shapeOf(a.array);
    if (shape.isMatrix()) return true;
    return reject(rejection, "panelbrk:notMatrix",
                  "%s (input %d) must be a 2-D matrix; given a %s array.", a.name, a.position,
                  describeSize(shape).text);
}

// A row or a column (or empty); contents says of what.
inline bool checkVector(const Argument& a, const char* contents, Rejection& rejection) {
    const Shape shape = shapeOf(a.array);
    if (shape.isVector()) return true;
    return reject(rejection, "panelbrk:notVector",
                  "%s (input %d) must be a vector of %s; given a %s array.", a.name, a.position,
                  contents, describeSize(shape).text);
}

// T = rows(w) + 1 and the rows and columns of X within an int, before M, T and K are derived.
inline bool checkDimensionsFit(const Argument& w, const Argument& X, Rejection& rejection) {
    const Shape weights = shapeOf(w.array);
    if (weights.rows() > kLargestSize - 1) {
        return reject(rejection, "panelbrk:tooLarge",
                      "%s (input %d) has %llu rows: T = rows(w)+1 must not exceed %llu.", w.name,
                      w.position, static_cast<unsigned long long>(weights.rows()),
                      static_cast<unsigned long long>(kLargestSize));
    }
    const Shape regressors = shapeOf(X.array);
    if (regressors.rows() > kLargestSize || regressors.cols() > kLargestSize) {
        return reject(rejection, "panelbrk:tooLarge",
                      "%s (input %d) is %s: its rows (M*T) and columns (K) must not exceed %llu each.",
                      X.name, X.position, describeSize(regressors).text,
                      static_cast<unsigned long long>(kLargestSize));
    }
    return true;
}

// Rows of X that T does not divide; hint may name w as the likely cause.
inline bool rejectRowsOfX(Rejection& rejection, const Argument& X, std::uint64_t T,
                          std::uint64_t rows, const char* hint) {
    return reject(rejection, "panelbrk:sizeMismatch",
                  "%s (input %d) must have M*T rows, a multiple of T = %llu (rows of w + 1); "
                  "given %llu rows.%s",
                  X.name, X.position, static_cast<unsigned long long>(T),
                  static_cast<unsigned long long>(rows), hint);
}

inline bool checkResponseCount(const Argument& y, std::uint64_t M, std::uint64_t T,
                               Rejection& rejection) {
    const Shape shape = shapeOf(y.array);
    std::uint64_t count = 0;
    if (shape.elementCount(count) && count == M * T) return true;
    return reject(rejection, "panelbrk:sizeMismatch",
                  "%s (input %d) must have M*T = %llu elements (M = %llu units, T = %llu "
                  "periods); given a %s array.",
                  y.name, y.position, static_cast<unsigned long long>(M * T),
                  static_cast<unsigned long long>(M), static_cast<unsigned long long>(T),
                  describeSize(shape).text);
}

inline bool rejectTooLarge(Rejection& rejection, const char* product, std::uint64_t value,
                           std::uint64_t limit, std::uint64_t M, std::uint64_t T, std::uint64_t K) {
    return reject(rejection, "panelbrk:tooLarge",
                  "The panel is too large for the estimator: %s = %llu exceeds %llu (M = %llu, "
                  "T = %llu, K = %llu).",
                  product, static_cast<unsigned long long>(value),
                  static_cast<unsigned long long>(limit), static_cast<unsigned long long>(M),
                  static_cast<unsigned long long>(T), static_cast<unsigned long long>(K));
}

// Every size the estimators form from M, T and K within an int, and W's bytes addressable, since
// it is read with 64-bit offsets (X's are whenever M*K and T*K fit in an int). M, T and K are
// each at most 2^31 - 1 and T*K is checked before T*K*K is, so none of these products overflows
// 64 bits.
inline bool checkPanelProducts(std::uint64_t M, std::uint64_t T, std::uint64_t K,
                               Rejection& rejection) {
    struct Product {
        const char* name;
        std::uint64_t value;
    };
    const Product intProducts[] = {{"T*K", T * K}, {"K*K", K * K}, {"M*K", M * K}};
    for (const Product& p : intProducts) {
        if (p.value > kLargestSize) {
            return rejectTooLarge(rejection, p.name, p.value, kLargestSize, M, T, K);
        }
    }
    if (T * K * K > kLargestSize) {
        return rejectTooLarge(rejection, "T*K*K", T * K * K, kLargestSize, M, T, K);
    }
    if (M * M > kLargestAddressable) {
        return rejectTooLarge(rejection, "M*M", M * M, kLargestAddressable, M, T, K);
    }
    return true;
}

// The element at a 0-based linear index, as "element 7" or, in a matrix, "element (2, 3)".
struct ElementText {
    char text[64];
};

inline ElementText describeElement(const Shape& shape, std::uint64_t index) {
    ElementText out;
    if (shape.isMatrix() && shape.rows() > 1 && shape.cols() > 1) {
        std::snprintf(out.text, sizeof out.text, "element (%llu, %llu)",
                      static_cast<unsigned long long>(index % shape.rows() + 1),
                      static_cast<unsigned long long>(index / shape.rows() + 1));
    } else {
        std::snprintf(out.text, sizeof out.text, "element %llu",
                      static_cast<unsigned long long>(index + 1));
    }
    return out;
}

// Every element finite and, with nonNegative, none below zero (-0 is zero). The array must be a
// real double whose shape was checked, so that its data can be read. A large array is searched
// by up to `threads` threads.
inline bool checkValues(const Argument& a, bool nonNegative, Rejection& rejection,
                        int threads = 1) {
    const Shape shape = shapeOf(a.array);
    std::uint64_t count = 0;
    shape.elementCount(count);
    // A sparse array: only its stored values, each named by its row and column.
    const SparseColumns sparse = sparseColumnsOf(a.array);
    if (sparse.given()) count = static_cast<std::uint64_t>(sparse.nonzeros(shape.cols()));
    const auto elementOf = [&](std::uint64_t i) {
        if (!sparse.given()) return i;
        std::uint64_t column = 0;
        while (static_cast<std::uint64_t>(sparse.columnStart[column + 1]) <= i) ++column;
        return static_cast<std::uint64_t>(sparse.rowIndex[i]) + shape.rows() * column;
    };
    const double* values = mxGetPr(a.array);
    const Index bad = firstNonFinite(values, static_cast<Index>(count), threads);
    if (bad >= 0) {
        const double v = values[bad];
        return reject(rejection, "panelbrk:nonFinite",
                      "%s (input %d) must be finite; %s is %s. Remove or impute missing values "
                      "before the call.",
                      a.name, a.position,
                      describeElement(shape, elementOf(static_cast<std::uint64_t>(bad))).text,
                      std::isnan(v) ? "NaN" : (v > 0 ? "Inf" : "-Inf"));
    }
    for (std::uint64_t i = 0; nonNegative && i < count; ++i) {
        if (values[i] < 0) {
            return reject(rejection, "panelbrk:negative",
                          "%s (input %d) must not be negative; %s is %g.", a.name, a.position,
                          describeElement(shape, elementOf(i)).text, values[i]);
        }
    }
    return true;
}

// W (a real double M x M, full or sparse, finite) positive semidefinite as far as its diagonal
// and 2 x 2 principal blocks tell (findIndefiniteBlock): a W that fails gives weighted SSRs that
// are no least-squares fit (negative, or NaN). The toolbox's Cholesky test is complete and
// refuses every W refused here.
inline bool checkSemidefiniteWeights(const Argument& W, Rejection& rejection) {
    const Shape shape = shapeOf(W.array);
    if (mxGetNumberOfElements(W.array) == 0) return true;   // the identity
    const Index M = static_cast<Index>(shape.rows());
    const SparseColumns sparse = sparseColumnsOf(W.array);
    IndefiniteBlock block;
    try {
        block = sparse.given() ? findIndefiniteBlock(sparse, M) : findIndefiniteBlock(mxGetPr(W.array), M);
    } catch (...) {
        return reject(rejection, "panelbrk:outOfMemory",
                      "Out of memory while checking %s (input %d), M = %lld.", W.name, W.position,
                      static_cast<long long>(M));
    }
    if (!block.found) return true;
    const unsigned long long r = static_cast<unsigned long long>(block.row) + 1,
                             c = static_cast<unsigned long long>(block.col) + 1;
    if (r == c)
        return reject(rejection, "panelbrk:notConvex",
                      "%s (input %d) is not positive semidefinite: its diagonal entry W(%llu,%llu) "
                      "is negative, so the weighted SSR has no minimum. Use a positive "
                      "semidefinite W (a covariance-type matrix), or [] for the identity.",
                      W.name, W.position, r, r);
    return reject(rejection, "panelbrk:notConvex",
                  "%s (input %d) is not positive semidefinite: the 2 x 2 block of units %llu and "
                  "%llu of (W + W')/2 has a negative eigenvalue (|W(%llu,%llu)| exceeds the root "
                  "of W(%llu,%llu) W(%llu,%llu)), so the weighted SSR has no minimum. Use a "
                  "positive semidefinite W (a covariance-type matrix), or [] for the identity.",
                  W.name, W.position, c, r, r, c, c, c, r, r);
}

// What every panel's moments satisfy (a real finite (K*K+K+1) x (T+1) array in res.moments'
// layout), W positive semidefinite: each period's Gram A_t = X_t'WX_t with a non-negative
// diagonal and |A_t(j,k)| <= sqrt(A_t(j,j) A_t(k,k)), q_t = r_t'Wr_t >= 0, |c_t(k)| <=
// sqrt(A_t(k,k) q_t) (Cauchy-Schwarz in W's inner product), and a tie tolerance >= 0; each to
// the rounding of the sums, 1e-6 relative plus 1e-10 of the largest diagonal entry or square of
// any period, squares below the smallest normal double counted as that (they may have
// underflowed). Moments that fail give SSRs no panel has.
inline bool checkMomentsConsistent(const Argument& a, int panelK, int panelT, Rejection& rejection) {
    const std::size_t K = static_cast<std::size_t>(panelK), KK = K * K, rows = KK + K + 1;
    const std::size_t T = static_cast<std::size_t>(panelT);
    const double* in = mxGetPr(a.array);
    const int position = a.position;
    double largestGram = 0.0, largestSquare = 0.0;
    for (std::size_t t = 0; t < T; ++t) {
        for (std::size_t k = 0; k < K; ++k) largestGram = std::fmax(largestGram, in[rows * t + k + K * k]);
        largestSquare = std::fmax(largestSquare, in[rows * t + KK + K]);
    }
    const double gramNoise = 1e-10 * largestGram, squareNoise = 1e-10 * largestSquare;
    const double crossNoise = 1e-10 * std::sqrt(largestGram) * std::sqrt(largestSquare);
    // A square below the smallest normal double may have underflowed: it bounds as that.
    const auto within = [](double v, double x, double y, double noise) {
        return std::fabs(v) <= (1.0 + 1e-6) * std::sqrt(std::fmax(x, DBL_MIN)) * std::sqrt(std::fmax(y, DBL_MIN)) + noise;
    };
    const char* const kRemedy = "Pass res.moments of a panelbrk_segments call on the same panel unchanged.";
    for (std::size_t t = 0; t < T; ++t) {
        const double* A = in + rows * t;
        const double* c = A + KK;
        const double q = c[K];
        const unsigned long long period = t + 1;
        for (std::size_t k = 0; k < K; ++k)
            if (A[k + K * k] < -gramNoise)
                return reject(rejection, "panelbrk:invalidOption",
                              "%s (input %d) are no panel's: column %llu holds X_t'*W*X_t "
                              "of period %llu with the negative diagonal entry %g. %s",
                              a.name, position, period, period, A[k + K * k], kRemedy);
        if (q < -squareNoise)
            return reject(rejection, "panelbrk:invalidOption",
                          "%s (input %d) are no panel's: column %llu holds the sum of "
                          "squares r_t'*W*r_t of period %llu, %g, below 0. %s",
                          a.name, position, period, period, q, kRemedy);
        for (std::size_t j = 0; j < K; ++j) {
            bool consistent = within(c[j], A[j + K * j], q, crossNoise);
            for (std::size_t k = 0; k < K && consistent; ++k)
                consistent = within(A[j + K * k], A[j + K * j], A[k + K * k], gramNoise);
            if (!consistent)
                return reject(rejection, "panelbrk:invalidOption",
                              "%s (input %d) are no panel's: in column %llu (period %llu) a "
                              "moment of regressor %llu exceeds what the squares beside it allow "
                              "(Cauchy-Schwarz). %s",
                              a.name, position, period, period, static_cast<unsigned long long>(j + 1), kRemedy);
        }
    }
    const double tolerance = in[rows * T + K];
    if (!(tolerance >= 0.0))
        return reject(rejection, "panelbrk:invalidOption",
                      "%s (input %d) are no panel's: their tie tolerance (row %llu of the last "
                      "column) is %g, below 0. %s",
                      a.name, position, static_cast<unsigned long long>(K + 1), tolerance, kRemedy);
    return true;
}

}  // namespace gateway
}  // namespace panelbrk

#endif
