// Entry point of the panelbrk module: panelbrk(y, X, W, lambda, Theta0, w, tol, maxSweeps).
//
// Checks the call, derives M, T and K from the arrays, creates the T x K result and runs the
// estimator on the raw data. The same file builds against MATLAB's mex.h, GNU Octave's, or the
// stand-in host in standin_host/.
//
// A host error may leave this file by a jump that runs no C++ destructors (and Octave's by an
// exception that a catch here would swallow), so mexErrMsgIdAndTxt is only ever called from
// mexFunction's own scope, outside any try block, while no object with a destructor is alive:
// messages are built in fixed buffers.
#include "mex.h"

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <new>

#include "estimator/estimate_break_path.h"

namespace {

const int kInputCount = 8;

enum InputPosition { kY, kX, kW, kLambda, kTheta0, kWeights, kTol, kMaxSweeps };

const char* const kInputNames[kInputCount] = {"y",      "X", "W",   "lambda",
                                              "Theta0", "w", "tol", "maxSweeps"};

// The estimator takes every dimension, and every size it forms from them, as an int.
const std::uint64_t kLargestSize = INT_MAX;
// Largest element count of a double array whose byte offsets fit in ptrdiff_t.
const std::uint64_t kLargestAddressable = static_cast<std::uint64_t>(PTRDIFF_MAX) / sizeof(double);

struct Rejection {
    const char* identifier;
    char message[512];
};

// Fills the rejection and returns false, so that checks read `return reject(...)`.
bool reject(Rejection& rejection, const char* identifier, const char* format, ...) {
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

Shape shapeOf(const mxArray* array) {
    Shape shape;
    shape.dimCount = static_cast<std::uint64_t>(mxGetNumberOfDimensions(array));
    shape.dims = mxGetDimensions(array);
    return shape;
}

// "3x4", "2x3x5", shortened with "..." if the array has very many dimensions.
struct SizeText {
    char text[96];
};

SizeText describeSize(const Shape& shape) {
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

struct PanelSize {
    int M;
    int T;
    int K;
};

bool checkRealDouble(const mxArray* const* inputs, Rejection& rejection) {
    for (int i = 0; i < kInputCount; ++i) {
        const mxArray* a = inputs[i];
        if (mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a)) continue;
        return reject(rejection, "panelbrk:notRealDouble",
                      "%s (input %d) must be a real full double array; given an array of "
                      "class %s%s%s.",
                      kInputNames[i], i + 1, mxGetClassName(a), mxIsSparse(a) ? " (sparse)" : "",
                      mxIsComplex(a) ? " (complex)" : "");
    }
    return true;
}

bool checkScalars(const mxArray* const* inputs, Rejection& rejection) {
    const int scalars[] = {kLambda, kTol, kMaxSweeps};
    for (int i : scalars) {
        const Shape shape = shapeOf(inputs[i]);
        std::uint64_t count = 0;
        if (shape.elementCount(count) && count == 1) continue;
        return reject(rejection, "panelbrk:notScalar",
                      "%s (input %d) must be a scalar (exactly one element); given a %s array.",
                      kInputNames[i], i + 1, describeSize(shape).text);
    }
    return true;
}

bool rejectTooLarge(Rejection& rejection, const char* product, std::uint64_t value,
                    std::uint64_t limit, std::uint64_t M, std::uint64_t T, std::uint64_t K) {
    return reject(rejection, "panelbrk:tooLarge",
                  "The panel is too large for the estimator: %s = %llu exceeds %llu (M = %llu, "
                  "T = %llu, K = %llu).",
                  product, static_cast<unsigned long long>(value),
                  static_cast<unsigned long long>(limit), static_cast<unsigned long long>(M),
                  static_cast<unsigned long long>(T), static_cast<unsigned long long>(K));
}

// Finds M, T and K and checks every array against them and against the estimator's int sizes.
bool checkShapes(const mxArray* const* inputs, PanelSize& size, Rejection& rejection) {
    const Shape y = shapeOf(inputs[kY]);
    const Shape X = shapeOf(inputs[kX]);
    const Shape W = shapeOf(inputs[kW]);
    const Shape theta0 = shapeOf(inputs[kTheta0]);
    const Shape w = shapeOf(inputs[kWeights]);

    // rows(w) gives T; a row vector would silently give T = 2. Zero rows is T = 1.
    if (!w.isMatrix() || (w.cols() != 1 && w.rows() != 0)) {
        return reject(rejection, "panelbrk:wNotColumn",
                      "w (input 6) must be a column vector of the T-1 break weights (T-1 rows, "
                      "one column; 0 rows when T = 1); given a %s array.",
                      describeSize(w).text);
    }
    const mxArray* const matrices[] = {inputs[kX], inputs[kW], inputs[kTheta0]};
    const int matrixPositions[] = {kX, kW, kTheta0};
    for (int i = 0; i < 3; ++i) {
        const Shape shape = shapeOf(matrices[i]);
        if (shape.isMatrix()) continue;
        return reject(rejection, "panelbrk:notMatrix",
                      "%s (input %d) must be a 2-D matrix; given a %s array.",
                      kInputNames[matrixPositions[i]], matrixPositions[i] + 1,
                      describeSize(shape).text);
    }
    if (!y.isMatrix() || (y.rows() > 1 && y.cols() > 1)) {
        return reject(rejection, "panelbrk:notVector",
                      "y (input 1) must be a vector of M*T responses, all periods of unit 1 "
                      "first; given a %s array.",
                      describeSize(y).text);
    }

    if (w.rows() > kLargestSize - 1) {
        return reject(rejection, "panelbrk:tooLarge",
                      "w (input 6) has %llu rows: T = rows(w)+1 must not exceed %llu.",
                      static_cast<unsigned long long>(w.rows()),
                      static_cast<unsigned long long>(kLargestSize));
    }
    if (X.rows() > kLargestSize || X.cols() > kLargestSize) {
        return reject(rejection, "panelbrk:tooLarge",
                      "X (input 2) is %s: its rows (M*T) and columns (K) must not exceed %llu each.",
                      describeSize(X).text, static_cast<unsigned long long>(kLargestSize));
    }
    const std::uint64_t T = w.rows() + 1;
    const std::uint64_t R = X.rows();
    const std::uint64_t K = X.cols();
    if (R % T != 0) {
        return reject(rejection, "panelbrk:sizeMismatch",
                      "X (input 2) must have M*T rows, a multiple of T = %llu (rows of w + 1); "
                      "given %llu rows.",
                      static_cast<unsigned long long>(T), static_cast<unsigned long long>(R));
    }
    const std::uint64_t M = R / T;

    std::uint64_t yCount = 0;
    if (!y.elementCount(yCount) || yCount != R) {
        return reject(rejection, "panelbrk:sizeMismatch",
                      "y (input 1) must have M*T = %llu elements (M = %llu units, T = %llu "
                      "periods); given a %s array.",
                      static_cast<unsigned long long>(R), static_cast<unsigned long long>(M),
                      static_cast<unsigned long long>(T), describeSize(y).text);
    }
    if (W.rows() != M || W.cols() != M) {
        return reject(rejection, "panelbrk:sizeMismatch",
                      "W (input 3) must be M x M = %llux%llu (M = rows(X)/T); given a %s array.",
                      static_cast<unsigned long long>(M), static_cast<unsigned long long>(M),
                      describeSize(W).text);
    }
    if (theta0.rows() != T || theta0.cols() != K) {
        return reject(rejection, "panelbrk:sizeMismatch",
                      "Theta0 (input 5) must be T x K = %llux%llu (T = rows(w)+1, K = columns "
                      "of X); given a %s array.",
                      static_cast<unsigned long long>(T), static_cast<unsigned long long>(K),
                      describeSize(theta0).text);
    }

    // The estimator forms these sizes as ints. Each factor is at most 2^31 - 1 and T*K is
    // checked before T*K*K is, so none of them overflows 64 bits.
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
    // W is read with 64-bit offsets, so its bytes must be addressable. (X's are whenever M*K
    // and T*K fit in an int.)
    if (M * M > kLargestAddressable) {
        return rejectTooLarge(rejection, "M*M", M * M, kLargestAddressable, M, T, K);
    }
    size.M = static_cast<int>(M);
    size.T = static_cast<int>(T);
    size.K = static_cast<int>(K);
    return true;
}

enum class EstimatorFailure { kNone, kOutOfMemory, kOther };

// Runs the estimator; everything it allocated is released by the time this returns.
EstimatorFailure runEstimator(const mxArray* const* inputs, const PanelSize& size,
                              mxArray* result) {
    const double* y = mxGetPr(inputs[kY]);
    const double* X = mxGetPr(inputs[kX]);
    const double* W = mxGetPr(inputs[kW]);
    const double* lambda = mxGetPr(inputs[kLambda]);
    const double* theta0 = mxGetPr(inputs[kTheta0]);
    const double* w = mxGetPr(inputs[kWeights]);
    const double* tol = mxGetPr(inputs[kTol]);
    const double* maxSweeps = mxGetPr(inputs[kMaxSweeps]);
    double* theta = mxGetPr(result);
    try {
        panelbrk::estimateBreakPath(y, X, W, size.M, size.T, size.K, lambda, theta0, w, tol,
                                    maxSweeps, theta);
    } catch (const std::bad_alloc&) {
        return EstimatorFailure::kOutOfMemory;
    } catch (...) {
        // No exception may cross into the host.
        return EstimatorFailure::kOther;
    }
    return EstimatorFailure::kNone;
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs < kInputCount) {
        mexErrMsgIdAndTxt("MATLAB:mxsetdimensions:minrhs", "%s%d%s",
                          "Eight inputs are required: panelbrk(y, X, W, lambda, Theta0, w, tol, "
                          "maxSweeps); given ",
                          nrhs, ".");
        return;
    }
    if (nlhs > 1) {
        mexErrMsgIdAndTxt("MATLAB:mxsetdimensions:maxlhs", "%s", "Too many output arguments.");
        return;
    }

    Rejection rejection;
    PanelSize size;
    if (!checkRealDouble(prhs, rejection) || !checkScalars(prhs, rejection) ||
        !checkShapes(prhs, size, rejection)) {
        mexErrMsgIdAndTxt(rejection.identifier, "%s", rejection.message);
        return;
    }

    // Created before the estimator runs, as the one result; it writes straight into it.
    plhs[0] = mxCreateDoubleMatrix(static_cast<mwSize>(size.T), static_cast<mwSize>(size.K),
                                   mxREAL);

    const EstimatorFailure failure = runEstimator(prhs, size, plhs[0]);
    if (failure != EstimatorFailure::kNone) {
        mxDestroyArray(plhs[0]);
        plhs[0] = NULL;
        if (failure == EstimatorFailure::kOutOfMemory) {
            mexErrMsgIdAndTxt("panelbrk:outOfMemory", "%s%d%s%d%s%d%s",
                              "Out of memory: the estimator could not allocate its working "
                              "storage (M = ",
                              size.M, ", T = ", size.T, ", K = ", size.K, ").");
        } else {
            mexErrMsgIdAndTxt("panelbrk:internalError", "%s",
                              "The estimator failed unexpectedly; no result was produced.");
        }
        return;
    }
}
