// Entry point of the panelbrk_path module:
//   [Theta, info] = panelbrk_path(y, X, W, lambdas, w, Name, Value, ...)
//
// Checks the call and its options, creates Theta (T x K x L) and info, then runs either the
// certified path solver or the bit-exact sweeps along the lambda list, writing into them.
//
// As in panelbrk_gateway.cpp, a host error may leave by a jump that runs no C++ destructors, so
// mexErrMsgIdAndTxt and every mxCreate function (which raises when the host is out of memory) are
// only called from mexFunction's own scope, outside any try block, while no object with a
// destructor is alive. The libraries run inside runPath, which catches everything.
#include "mex.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "estimator/estimate_lambda_path.h"
#include "gateway/argument_checks.h"
#include "gateway/host_interrupt.h"
#include "gateway/option_parsing.h"
#include "gateway/result_checks.h"
#include "numerics/interrupt.h"
#include "numerics/thread_budget.h"
#include "pathsolver/solve_path.h"

namespace {

using panelbrk::gateway::Argument;
using panelbrk::gateway::checkSymmetry;
using panelbrk::gateway::describeDiagnosis;
using panelbrk::gateway::diagnoseSingularMoments;
using panelbrk::gateway::note;
using panelbrk::gateway::Notice;
using panelbrk::gateway::checkBreakWeightsColumn;
using panelbrk::gateway::checkDimensionsFit;
using panelbrk::gateway::checkMatrix;
using panelbrk::gateway::checkPanelProducts;
using panelbrk::gateway::checkRealDoubles;
using panelbrk::gateway::checkResponseCount;
using panelbrk::gateway::checkValues;
using panelbrk::gateway::checkVector;
using panelbrk::gateway::describeSize;
using panelbrk::gateway::isRealFullDouble;
using panelbrk::gateway::sparseColumnsOf;
using panelbrk::gateway::kLargestAddressable;
using panelbrk::gateway::kLargestSize;
using panelbrk::gateway::reject;
using panelbrk::gateway::rejectRowsOfX;
using panelbrk::gateway::rejectTooLarge;
using panelbrk::gateway::Rejection;
using panelbrk::gateway::Shape;
using panelbrk::gateway::shapeOf;
using panelbrk::gateway::checkNameValuePairs;
using panelbrk::gateway::equalIgnoringCase;
using panelbrk::gateway::findOption;
using panelbrk::gateway::OptionList;
using panelbrk::gateway::readScalar;
using panelbrk::gateway::readText;
using panelbrk::PanelView;
namespace pathsolver = panelbrk::pathsolver;

const int kInputCount = 5;
enum InputPosition { kY, kX, kW, kLambdas, kWeights };
const char* const kInputNames[kInputCount] = {"y", "X", "W", "lambdas", "w"};

Argument argumentAt(const mxArray* const* prhs, int position) {
    return {prhs[position], kInputNames[position], position + 1};
}

enum class Method { certified, sweeps };

enum OptionName { kMethod, kTheta0, kTol, kMaxSweeps, kMaxIterations, kWarmStart, kThreads,
                  kNumLambda, kLambdaRatio, kMaxBreaks, kObserved, kConstant, kOptionCount };
const char* const kOptionNames[kOptionCount] = {
    "Method",    "Theta0",  "Tol",       "MaxSweeps",   "MaxIterations",
    "WarmStart", "Threads", "NumLambda", "LambdaRatio", "MaxBreaks", "Observed", "Constant"};
const char* const kOptionList =
    "Method, Theta0, Tol, MaxSweeps, MaxIterations, WarmStart, Threads, NumLambda, LambdaRatio, "
    "MaxBreaks, Observed and Constant";

struct Options {
    Method method = Method::certified;
    bool given[kOptionCount] = {};
    int position[kOptionCount] = {};  // input position of each given option's value
    const mxArray* theta0 = nullptr;
    const mxArray* observed = nullptr;  // M x T logical, or NULL: every pair observed
    const mxArray* constant = nullptr;  // column numbers of X or a logical 1 x K mask; NULL: none
    double tol = 0.0;
    double maxSweeps = 0.0;
    long long maxIterations = 0;
    bool warmStart = false;
    int threads = 0;
    bool grid = false;  // lambdas = []: the module makes the grid
    pathsolver::LambdaGridSettings gridSettings;  // the library's grid defaults
    int maxBreaks = pathsolver::PathOptions{}.maxBreaks;
};

struct PanelSize {
    int M, T, K, L;
};

// ---------------------------------------------------------------------------------------------
// Options

bool rejectOption(Rejection& rejection, int option, int position, const char* expected,
                  const mxArray* value) {
    return reject(rejection, "panelbrk:invalidOption",
                  "The value of option %s (input %d) must be %s; given a %s array of class %s.",
                  kOptionNames[option], position, expected, describeSize(shapeOf(value)).text,
                  mxGetClassName(value));
}

bool parseValue(int option, const mxArray* value, int position, Options& options,
                Rejection& rejection) {
    double v = 0.0;
    switch (option) {
    case kMethod: {
        char text[16];
        if (readText(value, text, sizeof text)) {
            if (equalIgnoringCase(text, "certified")) {
                options.method = Method::certified;
                return true;
            }
            if (equalIgnoringCase(text, "sweeps")) {
                options.method = Method::sweeps;
                return true;
            }
        }
        return rejectOption(rejection, option, position, "'certified' or 'sweeps'", value);
    }
    case kTheta0:
        // Its size is checked against T and K once they are known.
        if (!isRealFullDouble(value)) {
            return rejectOption(rejection, option, position, "a real full double T x K matrix",
                                value);
        }
        panelbrk::gateway::fetchDataFirst(value);
        options.theta0 = value;
        return true;
    case kTol:
        if (!readScalar(value, v) || !(v >= 0)) {
            return rejectOption(rejection, option, position, "a non-negative number", value);
        }
        options.tol = v;
        return true;
    case kMaxSweeps:
        if (!readScalar(value, v) || !(v >= 1) || (std::isfinite(v) && v != std::floor(v))) {
            return rejectOption(rejection, option, position,
                                "a whole number of sweeps >= 1 (Inf: no limit)", value);
        }
        options.maxSweeps = v;
        return true;
    case kMaxIterations:
        if (!readScalar(value, v) || !(v >= 1) || (std::isfinite(v) && v != std::floor(v))) {
            return rejectOption(rejection, option, position,
                                "a positive whole number (Inf: no limit)", value);
        }
        options.maxIterations = v >= 9.0e18 ? pathsolver::kNoIterationLimit : static_cast<long long>(v);
        return true;
    case kWarmStart:
        if (mxIsLogical(value) && !mxIsSparse(value) && shapeOf(value).isMatrix() &&
            mxGetNumberOfElements(value) == 1) {
            options.warmStart = *mxGetLogicals(value) != 0;
            return true;
        }
        if (!readScalar(value, v) || (v != 0 && v != 1)) {
            return rejectOption(rejection, option, position, "true or false", value);
        }
        options.warmStart = v == 1;
        return true;
    case kObserved:
        // Its size is checked against M and T once they are known.
        if (!mxIsLogical(value) || mxIsSparse(value) || !shapeOf(value).isMatrix()) {
            return rejectOption(rejection, option, position,
                                "a full logical M x T matrix (true where unit i is observed in "
                                "period t)", value);
        }
        options.observed = value;
        return true;
    case kThreads:
        // More than the machine has runs on the machine's threads.
        if (!readScalar(value, v) || !(v >= 0) || (std::isfinite(v) && v != std::floor(v))) {
            return rejectOption(rejection, option, position,
                                "a whole number of threads, 0 for automatic", value);
        }
        options.threads = v >= INT_MAX ? INT_MAX : static_cast<int>(v);
        return true;
    case kNumLambda:
        if (!readScalar(value, v) || !(v >= 1 && v <= INT_MAX) || v != std::floor(v)) {
            return rejectOption(rejection, option, position, "a whole number of levels >= 1",
                                value);
        }
        options.gridSettings.numLambda = static_cast<int>(v);
        return true;
    case kLambdaRatio:
        if (!readScalar(value, v) || !(v > 0 && v < 1)) {
            return rejectOption(rejection, option, position,
                                "a number between 0 and 1 (the smallest level over lambdaMax)",
                                value);
        }
        options.gridSettings.lambdaRatio = v;
        return true;
    case kConstant: {
        // Its columns are checked against K once it is known.
        const Shape shape = shapeOf(value);
        const bool empty = shape.rows() == 0 || shape.cols() == 0;
        if ((!mxIsLogical(value) && !isRealFullDouble(value)) || mxIsSparse(value) ||
            (!empty && !shape.isMatrix()) || (!empty && shape.rows() != 1 && shape.cols() != 1)) {
            return rejectOption(rejection, option, position,
                                "a vector of column numbers of X or a logical 1 x K mask", value);
        }
        panelbrk::gateway::fetchDataFirst(value);
        options.constant = value;
        return true;
    }
    case kMaxBreaks:
        if (!readScalar(value, v) || !(v >= 0) || (std::isfinite(v) && v != std::floor(v))) {
            return rejectOption(rejection, option, position,
                                "a whole number of breaks >= 0 (Inf: no limit)", value);
        }
        options.maxBreaks = v >= INT_MAX ? INT_MAX : static_cast<int>(v);
        return true;
    }
    return false;
}

bool parseOptions(int nrhs, const mxArray* const* prhs, Options& options, Rejection& rejection) {
    if (!checkNameValuePairs(nrhs, kInputCount, "five", rejection)) return false;
    const OptionList list = {kOptionNames, kOptionCount, kOptionList};
    for (int i = kInputCount; i < nrhs; i += 2) {
        int option = 0;
        if (!findOption(prhs[i], i + 1, list, option, rejection)) return false;
        if (!parseValue(option, prhs[i + 1], i + 2, options, rejection)) return false;
        options.given[option] = true;
        options.position[option] = i + 2;
    }

    // Each limit belongs to one method; a limit the method ignores is a mistake worth stating.
    const int foreignLimit = options.method == Method::certified ? kMaxSweeps : kMaxIterations;
    if (options.given[foreignLimit]) {
        return reject(rejection, "panelbrk:invalidOption",
                      "Option %s (input %d) applies to Method '%s' only; the limit of Method "
                      "'%s' is %s.",
                      kOptionNames[foreignLimit], options.position[foreignLimit] - 1,
                      options.method == Method::certified ? "sweeps" : "certified",
                      options.method == Method::certified ? "certified" : "sweeps",
                      options.method == Method::certified ? "MaxIterations" : "MaxSweeps");
    }
    if (options.given[kConstant] && options.method == Method::sweeps) {
        return reject(rejection, "panelbrk:invalidOption",
                      "Option Constant (input %d) applies to Method 'certified' only: the "
                      "sweeps have no restricted form.",
                      options.position[kConstant] - 1);
    }
    // The grid's options shape only the grid the module makes.
    const Shape lambdas = shapeOf(prhs[kLambdas]);
    options.grid = lambdas.rows() == 0 || lambdas.cols() == 0;
    for (int gridOption : {kNumLambda, kLambdaRatio}) {
        if (options.given[gridOption] && !options.grid) {
            return reject(rejection, "panelbrk:invalidOption",
                          "Option %s (input %d) shapes the grid made when lambdas (input 4) is "
                          "[]; lambdas holds %llu levels.",
                          kOptionNames[gridOption], options.position[gridOption] - 1,
                          static_cast<unsigned long long>(lambdas.rows() * lambdas.cols()));
        }
    }

    // Every default is the library's own.
    const pathsolver::PathOptions certifiedDefaults;
    const panelbrk::LambdaPathSettings sweepsDefaults;
    const bool certified = options.method == Method::certified;
    if (!options.given[kTol]) options.tol = certified ? certifiedDefaults.tol : sweepsDefaults.tol;
    if (!options.given[kMaxSweeps]) options.maxSweeps = sweepsDefaults.maxSweeps;
    if (!options.given[kMaxIterations]) options.maxIterations = certifiedDefaults.maxIterations;
    if (!options.given[kWarmStart])
        options.warmStart = certified ? certifiedDefaults.warmStart : sweepsDefaults.warmStart;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Positional inputs

// The usual cause of a size mismatch is a w of the wrong length, since T is rows(w) + 1. When a
// square W's size divides the rows of X into another T, the message says so.
struct HintText {
    char text[160];
};

HintText breakWeightsHint(const mxArray* const* prhs, std::uint64_t T) {
    HintText hint;
    hint.text[0] = '\0';
    const Shape X = shapeOf(prhs[kX]);
    const Shape W = shapeOf(prhs[kW]);
    const std::uint64_t M = W.rows();
    if (M == 0 || W.cols() != M || X.rows() % M != 0 || X.rows() / M == T) return hint;
    const std::uint64_t impliedT = X.rows() / M;
    std::snprintf(hint.text, sizeof hint.text,
                  " Check w (input 5): it sets T = rows(w)+1 = %llu, but W implies T = %llu, "
                  "which needs a w of %llu rows.",
                  static_cast<unsigned long long>(T), static_cast<unsigned long long>(impliedT),
                  static_cast<unsigned long long>(impliedT - 1));
    return hint;
}

// Arrays of the right kind and dimensionality, before any size is derived from them.
bool checkKinds(const mxArray* const* prhs, Rejection& rejection) {
    if (!checkRealDoubles(prhs, kInputNames, kInputCount, rejection, kW) ||
        !checkBreakWeightsColumn(argumentAt(prhs, kWeights), rejection) ||
        !checkMatrix(argumentAt(prhs, kX), rejection) ||
        !checkMatrix(argumentAt(prhs, kW), rejection) ||
        !checkVector(argumentAt(prhs, kY), "M*T responses, all periods of unit 1 first",
                     rejection) ||
        !checkVector(argumentAt(prhs, kLambdas), "penalty levels", rejection)) {
        return false;
    }
    return true;
}

// The 0-based columns that Constant names (a logical mask's true entries, or column numbers).
std::vector<int> constantColumnsOf(const Options& options) {
    std::vector<int> columns;
    if (options.constant == nullptr) return columns;
    const std::size_t n = mxGetNumberOfElements(options.constant);
    if (mxIsLogical(options.constant)) {
        const mxLogical* mask = mxGetLogicals(options.constant);
        for (std::size_t k = 0; k < n; ++k)
            if (mask[k]) columns.push_back(static_cast<int>(k));
    } else {
        const double* numbers = mxGetPr(options.constant);
        for (std::size_t i = 0; i < n; ++i) columns.push_back(static_cast<int>(numbers[i]) - 1);
    }
    return columns;
}

// Constant's columns exist, are named once each, and leave at least one column to break. Reads
// the option in place: nothing here may allocate (it runs where a host error may jump out).
bool checkConstantColumns(const Options& options, std::uint64_t K, Rejection& rejection) {
    const int position = options.position[kConstant];
    const std::size_t n = mxGetNumberOfElements(options.constant);
    std::uint64_t count = 0;
    if (mxIsLogical(options.constant)) {
        if (n != K) {
            return reject(rejection, "panelbrk:invalidOption",
                          "Constant (input %d) as a logical mask must have one entry per column "
                          "of X (K = %llu); given %llu entries.",
                          position, static_cast<unsigned long long>(K),
                          static_cast<unsigned long long>(n));
        }
        const mxLogical* mask = mxGetLogicals(options.constant);
        for (std::size_t k = 0; k < n; ++k) count += mask[k] ? 1 : 0;
    } else {
        const double* numbers = mxGetPr(options.constant);
        for (std::size_t i = 0; i < n; ++i) {
            const double v = numbers[i];
            if (!(v >= 1.0 && v <= static_cast<double>(K)) || v != std::floor(v)) {
                return reject(rejection, "panelbrk:invalidOption",
                              "Constant (input %d) must name columns 1..%llu of X; its entry %llu "
                              "is %g.",
                              position, static_cast<unsigned long long>(K),
                              static_cast<unsigned long long>(i + 1), v);
            }
            for (std::size_t e = 0; e < i; ++e)
                if (numbers[e] == v) {
                    return reject(rejection, "panelbrk:invalidOption",
                                  "Constant (input %d) names column %g of X twice (entries %llu "
                                  "and %llu).",
                                  position, v, static_cast<unsigned long long>(e + 1),
                                  static_cast<unsigned long long>(i + 1));
                }
        }
        count = n;
    }
    if (count == K && K > 0) {
        return reject(rejection, "panelbrk:invalidOption",
                      "Constant (input %d) holds every column of X (K = %llu): at least one "
                      "coefficient must be allowed to break.",
                      position, static_cast<unsigned long long>(K));
    }
    return true;
}

// Finds M, T, K and L and checks every array against them and against the libraries' sizes.
bool checkSizes(const mxArray* const* prhs, const Options& options, PanelSize& size,
                Rejection& rejection) {
    const Shape X = shapeOf(prhs[kX]);
    const Shape W = shapeOf(prhs[kW]);
    const Shape w = shapeOf(prhs[kWeights]);
    std::uint64_t L = 0;
    shapeOf(prhs[kLambdas]).elementCount(L);
    if (options.grid) L = static_cast<std::uint64_t>(options.gridSettings.numLambda);

    if (!checkDimensionsFit(argumentAt(prhs, kWeights), argumentAt(prhs, kX), rejection))
        return false;
    if (L > kLargestSize) {
        return reject(rejection, "panelbrk:tooLarge",
                      "lambdas (input 4) has %llu elements; at most %llu are allowed.",
                      static_cast<unsigned long long>(L),
                      static_cast<unsigned long long>(kLargestSize));
    }
    const std::uint64_t T = w.rows() + 1;
    const std::uint64_t R = X.rows();
    const std::uint64_t K = X.cols();
    if (R % T != 0) {
        return rejectRowsOfX(rejection, argumentAt(prhs, kX), T, R, breakWeightsHint(prhs, T).text);
    }
    const std::uint64_t M = R / T;
    if (!checkResponseCount(argumentAt(prhs, kY), M, T, rejection)) return false;
    const bool identity = W.rows() == 0 && W.cols() == 0;
    if (!identity && (W.rows() != M || W.cols() != M)) {
        return reject(rejection, "panelbrk:sizeMismatch",
                      "W (input 3) must be M x M = %llux%llu (M = rows(X)/T), or [] for the "
                      "identity; given a %s array.%s",
                      static_cast<unsigned long long>(M), static_cast<unsigned long long>(M),
                      describeSize(W).text, breakWeightsHint(prhs, T).text);
    }
    if (options.theta0 != nullptr) {
        const Shape theta0 = shapeOf(options.theta0);
        if (!theta0.isMatrix() || theta0.rows() != T || theta0.cols() != K) {
            return reject(rejection, "panelbrk:sizeMismatch",
                          "Theta0 (input %d) must be T x K = %llux%llu (T = rows(w)+1, K = "
                          "columns of X); given a %s array.",
                          options.position[kTheta0], static_cast<unsigned long long>(T),
                          static_cast<unsigned long long>(K), describeSize(theta0).text);
        }
    }

    if (options.constant != nullptr && !checkConstantColumns(options, K, rejection)) return false;

    if (options.observed != nullptr) {
        const Shape observed = shapeOf(options.observed);
        if (observed.rows() != M || observed.cols() != T) {
            return reject(rejection, "panelbrk:sizeMismatch",
                          "Observed (input %d) must be M x T = %llux%llu, one row per unit and "
                          "one column per period; given a %s array.",
                          options.position[kObserved], static_cast<unsigned long long>(M),
                          static_cast<unsigned long long>(T), describeSize(observed).text);
        }
    }

    // The identity the sweeps build for W = [] is M x M too. Theta is read with 64-bit offsets;
    // T*K is checked before T*K*L is, and L is at most 2^31 - 1, so T*K*L fits in 64 bits.
    if (!checkPanelProducts(M, T, K, rejection)) return false;
    if (T * K * L > kLargestAddressable) {
        return rejectTooLarge(rejection, "T*K*L", T * K * L, kLargestAddressable, M, T, K);
    }
    size.M = static_cast<int>(M);
    size.T = static_cast<int>(T);
    size.K = static_cast<int>(K);
    size.L = static_cast<int>(L);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Observed pairs: the rows of the pairs Observed marks false are read as zeros, whatever they
// hold (NaN included), so every period's tables sum over its observed units (with the weights
// W(obs, obs)), and Q is scaled by 1/N, N the number of observed pairs, in place of 1/(M*T).
// The solvers keep their 1/(M*T): Q with 1/N at lambda is M*T/N times Q with 1/(M*T) at
// lambda*N/(M*T), which has the same minimiser, so they run at the scaled levels and the
// objective, gap and lambdaMax are scaled back (kkt and distance are unchanged by the scaling).

const mxLogical* observedAt(const Options& options) { return mxGetLogicals(options.observed); }

// y and X finite at every observed pair, and at least one pair observed.
bool checkObservedData(const mxArray* const* prhs, const Options& options, const PanelSize& size,
                       Rejection& rejection) {
    const mxLogical* observed = observedAt(options);
    const double* y = mxGetPr(prhs[kY]);
    const double* X = mxGetPr(prhs[kX]);
    const std::size_t rows = static_cast<std::size_t>(size.M) * size.T;
    bool any = false;
    for (int i = 0; i < size.M; ++i) {
        for (int t = 0; t < size.T; ++t) {
            if (!observed[i + static_cast<std::size_t>(size.M) * t]) continue;
            any = true;
            const std::size_t row = static_cast<std::size_t>(i) * size.T + t;
            for (int k = -1; k < size.K; ++k) {
                const double v = k < 0 ? y[row] : X[row + rows * k];
                if (std::isfinite(v)) continue;
                return reject(rejection, "panelbrk:nonFinite",
                              "%s (input %d) must be finite at the observed pairs; at row %llu "
                              "(unit %d, period %d)%s it is %s. Mark the pair false in Observed "
                              "(input %d) to leave it out.",
                              k < 0 ? "y" : "X", k < 0 ? kY + 1 : kX + 1,
                              static_cast<unsigned long long>(row + 1), i + 1, t + 1,
                              k < 0 ? "" : ", in a column of X",
                              std::isnan(v) ? "NaN" : (v > 0 ? "Inf" : "-Inf"),
                              options.position[kObserved]);
            }
        }
    }
    if (!any) {
        return reject(rejection, "panelbrk:invalidOption",
                      "Observed (input %d) marks no (unit, period) pair as observed: there is "
                      "nothing to estimate.",
                      options.position[kObserved]);
    }
    return true;
}

// No NaN or Inf anywhere, and no negative penalty level or break weight: either would make the
// result NaN or meaningless without a word.
bool checkData(const mxArray* const* prhs, const Options& options, const PanelSize& size,
               Rejection& rejection) {
    if (options.observed != nullptr && !checkObservedData(prhs, options, size, rejection)) {
        return false;
    }
    const int threads = panelbrk::threadBudget(options.threads);
    for (int i = 0; i < kInputCount; ++i) {
        if (options.observed != nullptr && (i == kY || i == kX)) continue;
        const bool nonNegative = i == kLambdas || i == kWeights;
        if (!checkValues(argumentAt(prhs, i), nonNegative, rejection, threads)) return false;
    }
    return options.theta0 == nullptr ||
           checkValues(Argument{options.theta0, "Theta0", options.position[kTheta0]}, false,
                       rejection);
}

// ---------------------------------------------------------------------------------------------
// Outputs and the run

// Per-lambda fields of info, in order; 'sweeps' only for that method. Then the fields set once.
enum InfoField { kLambda, kConverged, kStalled, kKkt, kGap, kDistance, kObjective, kIterations,
                 kBreaks, kSweeps, kPerLambdaCount };
const char* const kInfoFieldNames[] = {"lambda",     "converged", "stalled",    "kkt",
                                       "gap",        "distance",  "objective",  "iterations",
                                       "breaks",     "sweeps",    "lambdaMax",  "method",
                                       "weightStructure"};
const int kInfoFieldCount = sizeof kInfoFieldNames / sizeof kInfoFieldNames[0];

bool isLogicalField(int f) { return f == kConverged || f == kStalled; }

// Where the run writes; the arrays belong to the host. Per-lambda pointers are NULL when info
// was not asked for (or, for sweeps, when the method has no such field).
struct Destination {
    double* theta = nullptr;
    mxArray* fields[kPerLambdaCount] = {};
    double* perLambda[kPerLambdaCount] = {};
    mxLogical* flags[kPerLambdaCount] = {};  // the logical fields
};

// What the run found, whether or not info was asked for: the warnings come from it.
struct Summary {
    pathsolver::WeightStructure weights = pathsolver::WeightStructure::identity;
    double lambdaMax = 0.0;
    int solved = 0;             // lambdas solved: all, or up to the first past MaxBreaks
    int unconverged = 0;        // points that did not converge
    int firstUnconverged = -1;  // the first of them, 0-based
    double lambda = 0.0;        // its penalty level
    double residual = 0.0;      // its KKT residual (certified) or last change (sweeps)
    bool stalled = false;       // it stopped because it made no more progress
};

// Counts a point that did not converge; residual: what it missed Tol by.
void noteUnconverged(Summary& summary, int l, double lambda, double residual, bool stalled) {
    if (summary.unconverged++ == 0) {
        summary.firstUnconverged = l;
        summary.lambda = lambda;
        summary.residual = residual;
        summary.stalled = stalled;
    }
}

enum class Failure { kNone, kOutOfMemory, kNotConvex, kOverflow, kInterrupted, kOther };

struct Outcome {
    Failure failure = Failure::kNone;
    int period = 0;  // of the indefinite Gram, for kNotConvex
};

// The host's Ctrl-C, for the libraries' interrupt hook.
bool interruptRequested(void*) { return panelbrk::gateway::hostInterruptPending(); }
const panelbrk::InterruptHook kHostInterrupt = {interruptRequested, nullptr};

int countBreaks(const double* theta, int T, int K) {
    int breaks = 0;
    for (int j = 1; j < T; ++j) {
        bool nonZero = false;
        for (int k = 0; k < K; ++k) nonZero = nonZero || theta[j + static_cast<std::size_t>(T) * k] != 0;
        breaks += nonZero ? 1 : 0;
    }
    return breaks;
}

// The levels to solve: the caller's, or with lambdas = [] the grid made from lambdaMax. Throws
// what lambdaMax throws.
const double* levelsToSolve(const pathsolver::PathTables& tables, const double* w,
                            const double* lambdas, const Options& options,
                            std::vector<double>& grid, double& lambdaMax) {
    lambdaMax = pathsolver::lambdaMax(tables, w, constantColumnsOf(options));
    if (!options.grid) return lambdas;
    grid = pathsolver::lambdaGrid(lambdaMax, options.gridSettings);
    return grid.data();
}

void runCertified(const PanelView& panel, const double* w, const double* lambdas,
                  const PanelSize& size, const Options& options, const Destination& out,
                  Summary& summary) {
    const int threads = panelbrk::threadBudget(options.threads);
    pathsolver::PathTables tables;
    pathsolver::buildPathTables(panel, tables, threads);
    summary.weights = tables.weights;
    std::vector<double> grid;
    if (options.grid) lambdas = levelsToSolve(tables, w, lambdas, options, grid, summary.lambdaMax);

    pathsolver::PathOptions settings;
    settings.tol = options.tol;
    settings.maxIterations = options.maxIterations;
    settings.warmStart = options.warmStart;
    settings.theta0 = options.theta0 != nullptr ? mxGetPr(options.theta0) : nullptr;
    settings.threads = threads;
    settings.maxBreaks = options.maxBreaks;
    settings.interrupt = kHostInterrupt;
    settings.constantColumns = constantColumnsOf(options);
    pathsolver::PathResult result;
    pathsolver::solvePath(tables, w, lambdas, size.L, settings, result);
    summary.lambdaMax = result.lambdaMax;
    summary.solved = result.solved;

    // The host's arrays have room for exactly this much.
    const std::size_t slices = static_cast<std::size_t>(size.T) * size.K * size.L;
    if (result.theta.size() != slices || result.points.size() != static_cast<std::size_t>(size.L) ||
        result.solved < 0 || result.solved > size.L) {
        throw std::logic_error("the path solver returned a result of another size");
    }
    if (slices != 0) std::memcpy(out.theta, result.theta.data(), slices * sizeof(double));
    // A point that stopped for want of progress is as good as rounding allows: worth a word only
    // when that is short of the default tolerance.
    const double roundingBound = pathsolver::PathOptions{}.tol;
    for (int l = 0; l < summary.solved; ++l) {
        const pathsolver::LambdaCertificate& point = result.points[static_cast<std::size_t>(l)];
        if (!point.converged && !(point.stalled && point.kkt <= roundingBound))
            noteUnconverged(summary, l, point.lambda, point.kkt, point.stalled);
    }
    if (out.fields[kLambda] == nullptr) return;
    for (int l = 0; l < summary.solved; ++l) {
        const pathsolver::LambdaCertificate& point = result.points[static_cast<std::size_t>(l)];
        out.perLambda[kLambda][l] = point.lambda;
        out.flags[kConverged][l] = point.converged;
        out.flags[kStalled][l] = point.stalled;
        out.perLambda[kKkt][l] = point.kkt;
        out.perLambda[kGap][l] = point.gap;
        out.perLambda[kDistance][l] = point.distance;
        out.perLambda[kObjective][l] = point.objective;
        out.perLambda[kIterations][l] = static_cast<double>(point.iterations);
        out.perLambda[kBreaks][l] = point.breaks;
    }
}

void runSweeps(const PanelView& panel, const double* w, const double* lambdas,
               const PanelSize& size, const Options& options, const Destination& out,
               Summary& summary) {
    // The path's own tables give the grid, the weight structure, lambdaMax and a certificate of
    // each result against Q; built once, only when one of them is needed.
    const bool info = out.fields[kLambda] != nullptr;
    pathsolver::PathTables tables;
    std::vector<double> grid;
    summary.lambdaMax = NAN;
    // An indefinite W, which the sweeps accept as panelbrk does, has no lambdaMax, and moments
    // that overflow have no tables: only a grid needs them, and info goes without certificates.
    if (options.grid || info) {
        try {
            pathsolver::buildPathTables(panel, tables, panelbrk::threadBudget(options.threads));
            summary.weights = tables.weights;
            lambdas = levelsToSolve(tables, w, lambdas, options, grid, summary.lambdaMax);
        } catch (const pathsolver::NotConvexError&) {
            if (options.grid) throw;
        } catch (const pathsolver::MomentOverflowError&) {
            if (options.grid) throw;
        }
    }

    panelbrk::LambdaPathSettings settings;
    settings.tol = options.tol;
    settings.maxSweeps = options.maxSweeps;
    settings.warmStart = options.warmStart;
    settings.threads = options.threads;
    settings.maxBreaks = options.maxBreaks;
    settings.interrupt = kHostInterrupt;
    panelbrk::LambdaPathReport report;
    const double* theta0 = options.theta0 != nullptr ? mxGetPr(options.theta0) : nullptr;
    std::vector<double> zeros;
    if (theta0 == nullptr) {
        zeros.assign(static_cast<std::size_t>(size.T) * size.K, 0.0);
        theta0 = zeros.data();
    }
    panelbrk::estimateLambdaPath(panel, w, lambdas, size.L, theta0, settings, out.theta, report);
    summary.solved = report.solved;
    if (report.solved < 0 || report.solved > size.L) {
        throw std::logic_error("the sweeps returned a result of another size");
    }
    for (int l = 0; l < summary.solved; ++l) {
        const panelbrk::BreakPathReport& point = report.points[static_cast<std::size_t>(l)];
        if (!point.converged) noteUnconverged(summary, l, lambdas[l], point.lastChange, point.stalled);
    }
    if (!info) return;

    const std::size_t slice = static_cast<std::size_t>(size.T) * size.K;
    for (int f : {kKkt, kGap, kDistance, kObjective}) {
        for (int l = 0; l < summary.solved; ++l) out.perLambda[f][l] = NAN;
    }
    if (!std::isnan(summary.lambdaMax)) {
        const std::vector<pathsolver::LambdaCertificate> certificates =
            pathsolver::certifyPoints(tables, w, lambdas, summary.solved, out.theta);
        for (int l = 0; l < summary.solved; ++l) {
            const pathsolver::LambdaCertificate& certificate =
                certificates[static_cast<std::size_t>(l)];
            out.perLambda[kKkt][l] = certificate.kkt;
            out.perLambda[kGap][l] = certificate.gap;
            out.perLambda[kDistance][l] = certificate.distance;
            out.perLambda[kObjective][l] = certificate.objective;
        }
    }
    for (int l = 0; l < summary.solved; ++l) {
        const panelbrk::BreakPathReport& point = report.points[static_cast<std::size_t>(l)];
        out.perLambda[kLambda][l] = lambdas[l];
        // The sweeps' own stopping rule, which panelbrk cannot report.
        out.flags[kConverged][l] = point.converged;
        out.flags[kStalled][l] = point.stalled;
        out.perLambda[kIterations][l] = static_cast<double>(point.sweeps);
        out.perLambda[kSweeps][l] = static_cast<double>(point.sweeps);
        out.perLambda[kBreaks][l] = countBreaks(out.theta + slice * l, size.T, size.K);
    }
}

// The panel the solvers see under Observed: y and X as given when their rows not observed are
// zero already (no copy), else zero-filled copies; the lambdas scaled to the solvers' 1/(M*T).
struct ObservedPanel {
    std::vector<double> y, X, lambdas;
    double scale = 1.0;  // M*T/N
};

void applyObserved(const Options& options, const PanelSize& size, PanelView& panel,
                   const double*& lambdas, ObservedPanel& store) {
    const mxLogical* observed = observedAt(options);
    const std::size_t rows = static_cast<std::size_t>(size.M) * size.T;
    std::size_t count = 0;
    bool zeroElsewhere = true;
    for (int i = 0; i < size.M; ++i) {
        for (int t = 0; t < size.T; ++t) {
            const std::size_t row = static_cast<std::size_t>(i) * size.T + t;
            if (observed[i + static_cast<std::size_t>(size.M) * t]) {
                ++count;
                continue;
            }
            zeroElsewhere = zeroElsewhere && panel.y[row] == 0;
            for (int k = 0; k < size.K; ++k) zeroElsewhere = zeroElsewhere && panel.X[row + rows * k] == 0;
        }
    }
    if (!zeroElsewhere) {
        store.y.assign(panel.y, panel.y + rows);
        store.X.assign(panel.X, panel.X + rows * size.K);
        for (int i = 0; i < size.M; ++i) {
            for (int t = 0; t < size.T; ++t) {
                if (observed[i + static_cast<std::size_t>(size.M) * t]) continue;
                const std::size_t row = static_cast<std::size_t>(i) * size.T + t;
                store.y[row] = 0.0;
                for (int k = 0; k < size.K; ++k) store.X[row + rows * k] = 0.0;
            }
        }
        panel.y = store.y.data();
        panel.X = store.X.data();
    }
    if (count == rows) return;
    store.scale = static_cast<double>(rows) / static_cast<double>(count);
    if (lambdas == nullptr) return;  // the module's grid, made from the solvers' lambdaMax
    store.lambdas.resize(static_cast<std::size_t>(size.L));
    for (int l = 0; l < size.L; ++l) {
        store.lambdas[static_cast<std::size_t>(l)] =
            lambdas[l] * static_cast<double>(count) / static_cast<double>(rows);
    }
    lambdas = store.lambdas.data();
}

// The results in the terms of Q with 1/N: the levels (the given ones, or the module's grid
// scaled as its lambdaMax), objective, gap and lambdaMax. Theta is written by the solvers only.
void restoreObservedScale(const ObservedPanel& store, const double* givenLambdas,
                          const Destination& out, Summary& summary) {
    if (store.scale == 1.0) return;
    summary.lambdaMax *= store.scale;
    summary.lambda *= store.scale;
    if (out.fields[kLambda] == nullptr) return;
    for (int l = 0; l < summary.solved; ++l) {
        out.perLambda[kLambda][l] = givenLambdas != nullptr ? givenLambdas[l]
                                                            : out.perLambda[kLambda][l] * store.scale;
        out.perLambda[kObjective][l] *= store.scale;
        out.perLambda[kGap][l] *= store.scale;
    }
}

// Runs the chosen method; everything it allocated is released by the time this returns.
Outcome runPath(const mxArray* const* prhs, const PanelSize& size, const Options& options,
                const Destination& out, Summary& summary) {
    PanelView panel;
    panel.y = mxGetPr(prhs[kY]);
    panel.X = mxGetPr(prhs[kX]);
    // W = [] (0 x 0, full or sparse) is the identity.
    const bool identity = shapeOf(prhs[kW]).rows() == 0;
    if (!identity) panel.sparseW = sparseColumnsOf(prhs[kW]);
    panel.W = identity || panel.sparseW.given() ? nullptr : mxGetPr(prhs[kW]);
    panel.M = size.M;
    panel.T = size.T;
    panel.K = size.K;
    const double* w = mxGetPr(prhs[kWeights]);
    const double* lambdas = options.grid ? nullptr : mxGetPr(prhs[kLambdas]);
    Outcome outcome;
    try {
        ObservedPanel observed;
        if (options.observed != nullptr) applyObserved(options, size, panel, lambdas, observed);
        if (options.method == Method::certified) {
            runCertified(panel, w, lambdas, size, options, out, summary);
        } else {
            runSweeps(panel, w, lambdas, size, options, out, summary);
        }
        restoreObservedScale(observed, options.grid ? nullptr : mxGetPr(prhs[kLambdas]), out,
                             summary);
    } catch (const std::bad_alloc&) {
        outcome.failure = Failure::kOutOfMemory;
    } catch (const pathsolver::NotConvexError& e) {
        outcome.failure = Failure::kNotConvex;
        outcome.period = e.period;
    } catch (const pathsolver::MomentOverflowError&) {
        outcome.failure = Failure::kOverflow;
    } catch (const panelbrk::Interrupted&) {
        outcome.failure = Failure::kInterrupted;
    } catch (...) {
        // No exception may cross into the host.
        outcome.failure = Failure::kOther;
    }
    return outcome;
}

// Why finite data gave a result that is not finite, or sweeps that diverge.
panelbrk::gateway::Diagnosis diagnosisOf(const mxArray* const* prhs, const PanelSize& size) {
    const double* W = shapeOf(prhs[kW]).rows() == 0 ? nullptr : mxGetPr(prhs[kW]);
    return diagnoseSingularMoments(mxGetPr(prhs[kX]), W, size.M, size.T, size.K,
                                   W == nullptr ? panelbrk::SparseColumns{}
                                                : sparseColumnsOf(prhs[kW]));
}

panelbrk::gateway::DiagnosisText diagnose(const mxArray* const* prhs, const PanelSize& size) {
    return describeDiagnosis(diagnosisOf(prhs, size));
}

// NaN or Inf in Theta from finite data (the inputs were checked): the moments are singular or
// overflow, and the diagnosis names which, and whether W or X is the cause.
void checkFinite(const mxArray* const* prhs, const PanelSize& size, const double* theta,
                 int solved, Notice& notice) {
    const panelbrk::Index count = static_cast<panelbrk::Index>(size.T) * size.K * solved;
    const panelbrk::Index at = panelbrk::firstNonFinite(theta, count);
    if (at < 0) return;
    const long long slice = static_cast<long long>(at / (static_cast<panelbrk::Index>(size.T) * size.K));
    if (size.M == 0) {
        note(notice, "panelbrk:nonFinite",
             "Theta(:,:,%lld) is NaN: the panel has no units (M = 0), so there is nothing to "
             "estimate.", slice + 1);
        return;
    }
    note(notice, "panelbrk:nonFinite",
         "Theta(:,:,%lld) holds NaN or Inf although the inputs are finite. %s", slice + 1,
         diagnose(prhs, size).text);
}

// Some point stopped before meeting Tol: at its limit, for want of progress, or diverging.
void checkConvergence(const mxArray* const* prhs, const PanelSize& size, const Options& options,
                      const Summary& summary, Notice& notice) {
    if (summary.unconverged == 0) return;
    const int l = summary.firstUnconverged;
    const int L = summary.solved;
    const bool certified = options.method == Method::certified;
    if (!std::isfinite(summary.residual)) {
        // Sweeps that diverge: no limit helps, the data or W must change.
        note(notice, "panelbrk:notConverged",
             "The sweeps diverge: at lambdas(%d) = %.6g a sweep moved Theta by %g, so "
             "Theta(:,:,%d) is meaningless. %s",
             l + 1, summary.lambda, summary.residual, l + 1, diagnose(prhs, size).text);
    } else if (summary.stalled && certified) {
        // Rounds that stop far from Tol point at the data's scale more than at rounding.
        const panelbrk::gateway::Diagnosis cause = diagnosisOf(prhs, size);
        note(notice, "panelbrk:notConverged",
             "%d of the %d penalty levels stopped short of Tol = %.3g: at lambdas(%d) = %.6g "
             "rounds stopped lowering the objective and the KKT residual at %.3g "
             "(info.stalled). %s",
             summary.unconverged, L, options.tol, l + 1, summary.lambda, summary.residual,
             cause.cause == panelbrk::gateway::SingularCause::unknown
                 ? "Rounding limits the accuracy there; if y or X hold values far from 1 in "
                   "size, rescale them."
                 : describeDiagnosis(cause).text);
    } else if (summary.stalled) {
        note(notice, "panelbrk:notConverged",
             "%d of the %d penalty levels stopped short of Tol = %.3g: at lambdas(%d) = %.6g "
             "the sweeps stopped lowering the objective and their change, which wanders at "
             "%.3g, so they would never meet Tol (info.stalled). Use a Tol above that, or "
             "Method 'certified'.",
             summary.unconverged, L, options.tol, l + 1, summary.lambda, summary.residual);
    } else if (certified) {
        note(notice, "panelbrk:notConverged",
             "%d of the %d penalty levels did not converge within MaxIterations = %lld: at "
             "lambdas(%d) = %.6g the KKT residual is %.3g, above Tol = %.3g, so Theta(:,:,%d) "
             "may be far from the minimiser. Raise MaxIterations; if y or X hold values far from "
             "1 in size, rescale them.",
             summary.unconverged, L, options.maxIterations, l + 1, summary.lambda,
             summary.residual, options.tol, l + 1);
    } else {
        note(notice, "panelbrk:notConverged",
             "%d of the %d penalty levels did not converge within MaxSweeps = %.6g: at "
             "lambdas(%d) = %.6g the last sweep still moved Theta by %.3g, more than Tol = "
             "%.3g, so Theta(:,:,%d) may be far from the estimate. Raise MaxSweeps, or use "
             "Method 'certified'.",
             summary.unconverged, L, options.maxSweeps, l + 1, summary.lambda, summary.residual,
             options.tol, l + 1);
    }
}

const char* weightStructureName(pathsolver::WeightStructure weights) {
    switch (weights) {
    case pathsolver::WeightStructure::identity: return "identity";
    case pathsolver::WeightStructure::diagonal: return "diagonal";
    case pathsolver::WeightStructure::symmetric: return "symmetric";
    case pathsolver::WeightStructure::nonSymmetric: return "nonSymmetric";
    }
    return "unknown";
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs < kInputCount) {
        mexErrMsgIdAndTxt("panelbrk:tooFewInputs", "%s%d%s",
                          "Five inputs are required: panelbrk_path(y, X, W, lambdas, w, Name, "
                          "Value, ...); given ",
                          nrhs, ".");
        return;
    }
    if (nlhs > 2) {
        mexErrMsgIdAndTxt("panelbrk:tooManyOutputs", "%s%d%s",
                          "Too many output arguments: panelbrk_path returns at most two, [Theta, "
                          "info]; asked for ", nlhs, ".");
        return;
    }

    Rejection rejection;
    Options options;
    PanelSize size = {0, 0, 0, 0};
    if (!checkKinds(prhs, rejection) || !parseOptions(nrhs, prhs, options, rejection) ||
        !checkSizes(prhs, options, size, rejection) ||
        !checkData(prhs, options, size, rejection)) {
        mexErrMsgIdAndTxt(rejection.identifier, "%s", rejection.message);
        return;
    }

    // The sweeps use W as given; a warning about it comes before anything is created, so that
    // one the user turned into an error leaves nothing behind.
    const bool sweeps = options.method == Method::sweeps;
    const bool identity = shapeOf(prhs[kW]).rows() == 0;
    Notice symmetry;
    if (sweeps && !identity && mxIsSparse(prhs[kW]))
        checkSymmetry(sparseColumnsOf(prhs[kW]), size.M, kW + 1, symmetry);
    else if (sweeps && !identity)
        checkSymmetry(mxGetPr(prhs[kW]), size.M, kW + 1, symmetry,
                      panelbrk::threadBudget(options.threads));
    if (symmetry.identifier != NULL) mexWarnMsgIdAndTxt(symmetry.identifier, "%s", symmetry.message);

    // Every output is created before the run, which writes straight into it. A host that runs
    // out of memory here raises, and frees what was already created.
    const mwSize thetaDims[3] = {static_cast<mwSize>(size.T), static_cast<mwSize>(size.K),
                                 static_cast<mwSize>(size.L)};
    plhs[0] = mxCreateNumericArray(3, thetaDims, mxDOUBLE_CLASS, mxREAL);
    Destination destination;
    destination.theta = mxGetPr(plhs[0]);
    if (nlhs >= 2) {
        // Without 'sweeps', the field list skips it.
        const char* names[kInfoFieldCount];
        int count = 0;
        for (int f = 0; f < kInfoFieldCount; ++f) {
            if (f != kSweeps || sweeps) names[count++] = kInfoFieldNames[f];
        }
        plhs[1] = mxCreateStructMatrix(1, 1, count, names);
        for (int f = 0; f < kPerLambdaCount; ++f) {
            if (f == kSweeps && !sweeps) continue;
            mxArray* field = isLogicalField(f)
                                 ? mxCreateLogicalMatrix(1, static_cast<mwSize>(size.L))
                                 : mxCreateDoubleMatrix(1, static_cast<mwSize>(size.L), mxREAL);
            mxSetField(plhs[1], 0, kInfoFieldNames[f], field);
            destination.fields[f] = field;
            if (isLogicalField(f)) {
                destination.flags[f] = mxGetLogicals(field);
            } else {
                destination.perLambda[f] = mxGetPr(field);
            }
        }
    }

    Summary summary;
    const Outcome outcome = runPath(prhs, size, options, destination, summary);
    if (outcome.failure != Failure::kNone) {
        mxDestroyArray(plhs[0]);
        plhs[0] = NULL;
        if (nlhs >= 2) {
            mxDestroyArray(plhs[1]);
            plhs[1] = NULL;
        }
        if (outcome.failure == Failure::kOutOfMemory) {
            mexErrMsgIdAndTxt("panelbrk:outOfMemory", "%s%d%s%d%s%d%s%d%s",
                              "Out of memory: the path could not allocate its working storage "
                              "(M = ",
                              size.M, ", T = ", size.T, ", K = ", size.K, ", L = ", size.L, ").");
        } else if (outcome.failure == Failure::kNotConvex && sweeps) {
            // Only the grid needs lambdaMax from the sweeps.
            mexErrMsgIdAndTxt("panelbrk:notConvex", "%s%d%s",
                              "lambdas (input 4) is [], and the grid starts from lambdaMax, which "
                              "does not exist: W (input 3) makes the weighted Gram matrix "
                              "X_t'*W*X_t of period ",
                              outcome.period + 1,
                              " indefinite. Give the penalty levels, or use a positive "
                              "semidefinite W.");
        } else if (outcome.failure == Failure::kNotConvex) {
            mexErrMsgIdAndTxt("panelbrk:notConvex", "%s%d%s",
                              "W (input 3) makes the weighted Gram matrix X_t'*W*X_t of period ",
                              outcome.period + 1,
                              " indefinite, so the objective is not convex and has no minimiser "
                              "to certify. Use a positive semidefinite W (the symmetric part of "
                              "W must have no negative eigenvalue), or Method 'sweeps' to run "
                              "panelbrk's sweeps on this W.");
        } else if (outcome.failure == Failure::kOverflow) {
            mexErrMsgIdAndTxt("panelbrk:overflow", "%s",
                              "The weighted moments of the data overflow: y (input 1) or X "
                              "(input 2) holds values so large that their products pass the "
                              "largest double. Rescale y and the columns of X (e.g. divide each "
                              "by its standard deviation; lambdas scale with y times X) and "
                              "scale the estimates back.");
        } else if (outcome.failure == Failure::kInterrupted) {
            mexErrMsgIdAndTxt("panelbrk:interrupted", "%s",
                              "Interrupted (Ctrl-C): panelbrk_path stopped and released its "
                              "work; no result was produced.");
        } else {
            mexErrMsgIdAndTxt("panelbrk:internalError", "%s",
                              "The path solver failed unexpectedly; no result was produced.");
        }
        return;
    }
    // MaxBreaks ended the path early: the results hold the levels solved.
    if (summary.solved < size.L) {
        const mwSize solvedDims[3] = {thetaDims[0], thetaDims[1],
                                      static_cast<mwSize>(summary.solved)};
        mxSetDimensions(plhs[0], solvedDims, 3);
        for (int f = 0; f < kPerLambdaCount; ++f) {
            if (destination.fields[f] != NULL)
                mxSetN(destination.fields[f], static_cast<mwSize>(summary.solved));
        }
    }
    if (nlhs >= 2) {
        mxSetField(plhs[1], 0, "lambdaMax", mxCreateDoubleScalar(summary.lambdaMax));
        mxSetField(plhs[1], 0, "method", mxCreateString(sweeps ? "sweeps" : "certified"));
        mxSetField(plhs[1], 0, "weightStructure",
                   mxCreateString(weightStructureName(summary.weights)));
    }

    // The results are the host's now; a warning turned into an error leaves them to the host.
    Notice finite, convergence;
    checkFinite(prhs, size, destination.theta, summary.solved, finite);
    if (finite.identifier == NULL) checkConvergence(prhs, size, options, summary, convergence);
    if (finite.identifier != NULL) mexWarnMsgIdAndTxt(finite.identifier, "%s", finite.message);
    if (convergence.identifier != NULL)
        mexWarnMsgIdAndTxt(convergence.identifier, "%s", convergence.message);
}
