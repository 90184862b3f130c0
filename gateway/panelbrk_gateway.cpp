// Entry point of the panelbrk module: panelbrk(y, X, W, lambda, Theta0, w, tol, maxSweeps).
//
// Checks the call, derives M, T and K from the arrays, creates the T x K result and runs the
// estimator on the raw data. W may be full or sparse: a sparse W is read in its compressed
// columns, never expanded, and gives the bits of full(W). The same file builds against MATLAB's mex.h, GNU Octave's, or the
// stand-in host in standin_host/.
//
// Warnings say when the result cannot be trusted: W not symmetric, NaN or Inf in the data or the
// result, or the sweep limit reached before the stopping rule held. They never change the result.
//
// A host error may leave this file by a jump that runs no C++ destructors (and Octave's by an
// exception that a catch here would swallow), so mexErrMsgIdAndTxt is only ever called from
// mexFunction's own scope, outside any try block, while no object with a destructor is alive:
// messages are built in fixed buffers. mexWarnMsgIdAndTxt is called the same way, since the user
// may have turned a warning into an error.
#include "mex.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <new>

#include "estimator/estimate_break_path.h"
#include "gateway/argument_checks.h"
#include "gateway/host_interrupt.h"
#include "gateway/result_checks.h"
#include "numerics/array_checks.h"
#include "numerics/thread_budget.h"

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
using panelbrk::gateway::checkVector;
using panelbrk::gateway::describeElement;
using panelbrk::gateway::describeSize;
using panelbrk::gateway::reject;
using panelbrk::gateway::rejectRowsOfX;
using panelbrk::gateway::Rejection;
using panelbrk::gateway::Shape;
using panelbrk::gateway::shapeOf;
using panelbrk::gateway::sparseColumnsOf;

const int kInputCount = 8;

enum InputPosition { kY, kX, kUnitWeights, kLambda, kTheta0, kBreakWeights, kTol, kMaxSweeps };

const char* const kInputNames[kInputCount] = {"y",      "X", "W",   "lambda",
                                              "Theta0", "w", "tol", "maxSweeps"};

struct PanelSize {
    int M;
    int T;
    int K;
};

Argument argumentAt(const mxArray* const* inputs, int position) {
    return {inputs[position], kInputNames[position], position + 1};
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

// Step 1 of the shape checks: w a column, X, W and Theta0 matrices, y a vector.
bool checkKinds(const mxArray* const* inputs, Rejection& rejection) {
    if (!checkBreakWeightsColumn(argumentAt(inputs, kBreakWeights), rejection)) return false;
    const int matrices[] = {kX, kUnitWeights, kTheta0};
    for (int position : matrices) {
        if (!checkMatrix(argumentAt(inputs, position), rejection)) return false;
    }
    return checkVector(argumentAt(inputs, kY), "M*T responses, all periods of unit 1 first",
                       rejection);
}

// The usual cause of a size mismatch is a w of the wrong length, since T is rows(w) + 1. When
// W (square, its size dividing the rows of X) and Theta0 agree on another T, the message says so.
struct HintText {
    char text[200];
};

HintText breakWeightsHint(const mxArray* const* inputs, std::uint64_t T) {
    HintText hint;
    hint.text[0] = '\0';
    const Shape X = shapeOf(inputs[kX]);
    const Shape unitWeights = shapeOf(inputs[kUnitWeights]);
    const Shape theta0 = shapeOf(inputs[kTheta0]);
    const std::uint64_t M = unitWeights.rows();
    if (M == 0 || unitWeights.cols() != M || X.rows() % M != 0) return hint;
    const std::uint64_t impliedT = X.rows() / M;
    if (impliedT == T || theta0.rows() != impliedT) return hint;
    std::snprintf(hint.text, sizeof hint.text,
                  " Check w (input 6): it sets T = rows(w)+1 = %llu, but W and Theta0 imply "
                  "T = %llu, which needs a w of %llu rows.",
                  static_cast<unsigned long long>(T), static_cast<unsigned long long>(impliedT),
                  static_cast<unsigned long long>(impliedT - 1));
    return hint;
}

// Step 2: M, T and K from w and X, each size the estimator forms from them within its int.
bool derivePanelSize(const mxArray* const* inputs, PanelSize& size, Rejection& rejection) {
    if (!checkDimensionsFit(argumentAt(inputs, kBreakWeights), argumentAt(inputs, kX), rejection))
        return false;
    const std::uint64_t T = shapeOf(inputs[kBreakWeights]).rows() + 1;
    const std::uint64_t R = shapeOf(inputs[kX]).rows();
    const std::uint64_t K = shapeOf(inputs[kX]).cols();
    if (R % T != 0) {
        return rejectRowsOfX(rejection, argumentAt(inputs, kX), T, R,
                             breakWeightsHint(inputs, T).text);
    }
    const std::uint64_t M = R / T;
    if (!checkPanelProducts(M, T, K, rejection)) return false;
    size.M = static_cast<int>(M);
    size.T = static_cast<int>(T);
    size.K = static_cast<int>(K);
    return true;
}

// Step 3: y, W and Theta0 against the panel's size.
bool checkSizesAgree(const mxArray* const* inputs, const PanelSize& size, Rejection& rejection) {
    const unsigned long long M = static_cast<unsigned long long>(size.M);
    const unsigned long long T = static_cast<unsigned long long>(size.T);
    const unsigned long long K = static_cast<unsigned long long>(size.K);
    if (!checkResponseCount(argumentAt(inputs, kY), M, T, rejection)) return false;
    const Shape unitWeights = shapeOf(inputs[kUnitWeights]);
    if (unitWeights.rows() != M || unitWeights.cols() != M) {
        return reject(rejection, "panelbrk:sizeMismatch",
                      "W (input 3) must be M x M = %llux%llu (M = rows(X)/T, T = rows(w)+1 = "
                      "%llu); given a %s array.%s",
                      M, M, T, describeSize(unitWeights).text, breakWeightsHint(inputs, T).text);
    }
    const Shape theta0 = shapeOf(inputs[kTheta0]);
    if (theta0.rows() != T || theta0.cols() != K) {
        return reject(rejection, "panelbrk:sizeMismatch",
                      "Theta0 (input 5) must be T x K = %llux%llu (T = rows(w)+1, K = columns "
                      "of X); given a %s array.%s",
                      T, K, describeSize(theta0).text, breakWeightsHint(inputs, T).text);
    }
    return true;
}

// NaN or Inf in the result, or a sweep that moved Theta by NaN (a NaN in Theta0's first row is
// replaced by the first sweep, yet stops the sweeps). The inputs are searched only then, to name
// the first of y, X, W and Theta0 that holds NaN or Inf; a call with finite results reads them
// no more than the estimator does.
void checkFinite(const mxArray* const* inputs, const PanelSize& size, const mxArray* result,
                 const panelbrk::BreakPathReport& report, Notice& notice) {
    const panelbrk::Index count = static_cast<panelbrk::Index>(size.T) * size.K;
    if (panelbrk::firstNonFinite(mxGetPr(result), count) < 0 && !std::isnan(report.lastChange))
        return;
    const int searched[] = {kY, kX, kUnitWeights, kTheta0};
    const panelbrk::SparseColumns sparseW = sparseColumnsOf(inputs[kUnitWeights]);
    for (int position : searched) {
        const Shape shape = shapeOf(inputs[position]);
        std::uint64_t elements = 0;
        shape.elementCount(elements);
        const bool sparse = position == kUnitWeights && sparseW.given();
        if (sparse) elements = static_cast<std::uint64_t>(sparseW.nonzeros(size.M));
        const double* values = mxGetPr(inputs[position]);
        panelbrk::Index at =
            panelbrk::firstNonFinite(values, static_cast<panelbrk::Index>(elements));
        if (at < 0) continue;
        const double v = values[at];
        // A sparse W's stored value, named by its place in W.
        if (sparse)
            at = sparseW.rowIndex[at] +
                 size.M * panelbrk::sparseColumnOf(sparseW, size.M, at);
        note(notice, "panelbrk:nonFinite",
             "%s (input %d) holds NaN or Inf: %s is %s. It spreads through the estimate, so "
             "Theta is NaN or meaningless. Remove or impute the missing values (unit i's periods "
             "are rows (i-1)*T+1 to i*T of y and X) before the call.",
             kInputNames[position], position + 1,
             describeElement(shape, static_cast<std::uint64_t>(at)).text,
             std::isnan(v) ? "NaN" : (v > 0 ? "Inf" : "-Inf"));
        return;
    }
    if (size.M == 0) {
        note(notice, "panelbrk:nonFinite",
             "Theta is NaN: the panel has no units (M = 0), so there is nothing to estimate.");
        return;
    }
    // The data are finite, so their moments are singular or overflow: say which, and whether W
    // or X is the cause.
    const panelbrk::gateway::Diagnosis diagnosis =
        diagnoseSingularMoments(mxGetPr(inputs[kX]), mxGetPr(inputs[kUnitWeights]), size.M,
                                size.T, size.K, sparseW);
    note(notice, "panelbrk:nonFinite", "Theta holds NaN or Inf although y, X, W and Theta0 are "
         "finite. %s", describeDiagnosis(diagnosis).text);
}

// The sweeps stopped at the limit while the last one still moved Theta by more than tol. A
// negative tol asks for exactly maxSweeps sweeps, so it gets no warning.
void checkConvergence(const mxArray* const* inputs, const panelbrk::BreakPathReport& report,
                      Notice& notice) {
    const double tol = *mxGetPr(inputs[kTol]);
    if (report.sweeps == 0 || report.converged || !(tol >= 0.0) || std::isnan(report.lastChange))
        return;
    if (report.stalled) {
        note(notice, "panelbrk:notConverged",
             "With maxSweeps = Inf the sweeps stopped after %lld sweeps: they no longer lowered "
             "the objective or their change, which wanders at %.3g, so they would never meet "
             "tol = %.3g. Use a tol above that change.",
             report.sweeps, report.lastChange, tol);
        return;
    }
    note(notice, "panelbrk:notConverged",
         "The sweeps reached the limit maxSweeps = %.6g before the stopping rule held: the last "
         "sweep still moved Theta by %.3g, more than tol = %.3g, so Theta may be far from the "
         "estimate. Raise maxSweeps, or start from a nearby estimate (Theta0, e.g. the result for "
         "a neighbouring lambda).",
         *mxGetPr(inputs[kMaxSweeps]), report.lastChange, tol);
}

enum class EstimatorFailure { kNone, kOutOfMemory, kInterrupted, kOther };

// The host's Ctrl-C, for the estimator's interrupt hook.
bool interruptRequested(void*) { return panelbrk::gateway::hostInterruptPending(); }

// Runs the estimator; everything it allocated is released by the time this returns.
EstimatorFailure runEstimator(const mxArray* const* inputs, const PanelSize& size,
                              mxArray* result, panelbrk::BreakPathReport& report) {
    panelbrk::PanelView panel;
    panel.y = mxGetPr(inputs[kY]);
    panel.X = mxGetPr(inputs[kX]);
    panel.W = mxGetPr(inputs[kUnitWeights]);
    panel.sparseW = sparseColumnsOf(inputs[kUnitWeights]);
    panel.M = size.M;
    panel.T = size.T;
    panel.K = size.K;
    panelbrk::SweepSettings settings;
    settings.lambda = *mxGetPr(inputs[kLambda]);
    settings.breakWeights = mxGetPr(inputs[kBreakWeights]);
    settings.tol = *mxGetPr(inputs[kTol]);
    settings.maxSweeps = *mxGetPr(inputs[kMaxSweeps]);
    settings.interrupt = {interruptRequested, nullptr};
    try {
        report = panelbrk::estimateBreakPath(panel, settings, mxGetPr(inputs[kTheta0]),
                                             mxGetPr(result));
    } catch (const std::bad_alloc&) {
        return EstimatorFailure::kOutOfMemory;
    } catch (const panelbrk::Interrupted&) {
        return EstimatorFailure::kInterrupted;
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
    PanelSize size = {0, 0, 0};
    if (!checkRealDoubles(prhs, kInputNames, kInputCount, rejection, kUnitWeights) ||
        !checkScalars(prhs, rejection) || !checkKinds(prhs, rejection) ||
        !derivePanelSize(prhs, size, rejection) ||
        !checkSizesAgree(prhs, size, rejection)) {
        mexErrMsgIdAndTxt(rejection.identifier, "%s", rejection.message);
        return;
    }

    // A warning about W comes before anything is created, so that one the user turned into an
    // error leaves nothing behind.
    Notice symmetry;
    const panelbrk::SparseColumns sparseW = sparseColumnsOf(prhs[kUnitWeights]);
    if (sparseW.given())
        checkSymmetry(sparseW, size.M, kUnitWeights + 1, symmetry);
    else
        checkSymmetry(mxGetPr(prhs[kUnitWeights]), size.M, kUnitWeights + 1, symmetry,
                      panelbrk::threadBudget());
    if (symmetry.identifier != NULL) mexWarnMsgIdAndTxt(symmetry.identifier, "%s", symmetry.message);

    // Created before the estimator runs, as the one result; it writes straight into it.
    plhs[0] = mxCreateDoubleMatrix(static_cast<mwSize>(size.T), static_cast<mwSize>(size.K),
                                   mxREAL);

    panelbrk::BreakPathReport report;
    const EstimatorFailure failure = runEstimator(prhs, size, plhs[0], report);
    if (failure != EstimatorFailure::kNone) {
        mxDestroyArray(plhs[0]);
        plhs[0] = NULL;
        if (failure == EstimatorFailure::kOutOfMemory) {
            mexErrMsgIdAndTxt("panelbrk:outOfMemory", "%s%d%s%d%s%d%s",
                              "Out of memory: the estimator could not allocate its working "
                              "storage (M = ",
                              size.M, ", T = ", size.T, ", K = ", size.K, ").");
        } else if (failure == EstimatorFailure::kInterrupted) {
            mexErrMsgIdAndTxt("panelbrk:interrupted", "%s",
                              "Interrupted (Ctrl-C): panelbrk stopped and released its work; no "
                              "result was produced.");
        } else {
            mexErrMsgIdAndTxt("panelbrk:internalError", "%s",
                              "The estimator failed unexpectedly; no result was produced.");
        }
        return;
    }

    // The result is the host's now; a warning turned into an error leaves it to the host.
    Notice finite, convergence;
    checkFinite(prhs, size, plhs[0], report, finite);
    checkConvergence(prhs, report, convergence);
    if (finite.identifier != NULL) mexWarnMsgIdAndTxt(finite.identifier, "%s", finite.message);
    if (convergence.identifier != NULL)
        mexWarnMsgIdAndTxt(convergence.identifier, "%s", convergence.message);
}
