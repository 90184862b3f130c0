// The 'cd' task of the panelbrk_segments module:
//   res = panelbrk_segments('cd', E)
//   res = panelbrk_segments('cd', E, observed)
// Pesaran's CD statistic of the residuals E (M x T, units by periods; observed an M x T logical
// of the pairs observed, the others' entries ignored): segments/cross_section_dependence.h.
// res: statistic, pValue, pairs, meanCorrelation. Included by the module's entry, whose rules
// it keeps: the host's error and allocation calls are made only where no object with a
// destructor is alive, the library runs inside runCd.
#ifndef PANELBRK_GATEWAY_CD_TASK_H
#define PANELBRK_GATEWAY_CD_TASK_H

#include "mex.h"

#include <cmath>
#include <new>
#include <vector>

#include "gateway/argument_checks.h"
#include "segments/cross_section_dependence.h"

namespace panelbrk {
namespace gateway {
namespace cd_task {

enum Field { kStatistic, kPValue, kPairs, kMeanCorrelation, kFieldCount };
const char* const kFieldNames[kFieldCount] = {"statistic", "pValue", "pairs", "meanCorrelation"};

enum class Failure { kNone, kOutOfMemory, kOther };

inline bool parse(int nrhs, const mxArray* const* prhs, Rejection& rejection) {
    if (nrhs < 2 || nrhs > 3)
        return reject(rejection, nrhs < 2 ? "panelbrk:tooFewInputs" : "panelbrk:tooManyInputs",
                      "The cd task takes panelbrk_segments('cd', E) or panelbrk_segments('cd', E, "
                      "observed); given %d inputs.", nrhs);
    const mxArray* E = prhs[1];
    if (!isRealFullDouble(E) || mxGetNumberOfDimensions(E) != 2)
        return reject(rejection, "panelbrk:invalidOption",
                      "E (input 2) must be a real full double M x T matrix of residuals; given %s.",
                      describeSize(shapeOf(E)).text);
    if (nrhs == 3) {
        const mxArray* o = prhs[2];
        if (!mxIsLogical(o) || mxIsSparse(o) || mxGetM(o) != mxGetM(E) || mxGetN(o) != mxGetN(E))
            return reject(rejection, "panelbrk:invalidOption",
                          "observed (input 3) must be a full logical matrix the size of E (%llu x %llu).",
                          static_cast<unsigned long long>(mxGetM(E)), static_cast<unsigned long long>(mxGetN(E)));
    }
    const mxLogical* observed = nrhs == 3 ? mxGetLogicals(prhs[2]) : nullptr;
    const double* e = mxGetPr(E);
    for (std::size_t n = 0; n < mxGetNumberOfElements(E); ++n)
        if ((observed == nullptr || observed[n]) && !std::isfinite(e[n]))
            return reject(rejection, "panelbrk:nonFinite",
                          "E (input 2) holds a NaN or Inf at element %llu of an observed pair.",
                          static_cast<unsigned long long>(n + 1));
    return true;
}

inline Failure runCd(int nrhs, const mxArray* const* prhs, mxArray* const* fields) {
    try {
        const int M = static_cast<int>(mxGetM(prhs[1])), T = static_cast<int>(mxGetN(prhs[1]));
        std::vector<unsigned char> observed;
        if (nrhs == 3) {
            const mxLogical* o = mxGetLogicals(prhs[2]);
            observed.assign(o, o + static_cast<std::size_t>(M) * T);
        }
        const segments::CrossSectionDependence cd = segments::pesaranCd(mxGetPr(prhs[1]), M, T, observed);
        *mxGetPr(fields[kStatistic]) = cd.statistic;
        *mxGetPr(fields[kPValue]) = cd.pValue;
        *mxGetPr(fields[kPairs]) = cd.pairs;
        *mxGetPr(fields[kMeanCorrelation]) = cd.meanCorrelation;
    } catch (const std::bad_alloc&) {
        return Failure::kOutOfMemory;
    } catch (...) {
        return Failure::kOther;
    }
    return Failure::kNone;
}

// The task, called by mexFunction with its arguments.
inline void run(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nlhs > 1) {
        mexErrMsgIdAndTxt("panelbrk:tooManyOutputs", "%s", "panelbrk_segments has one output.");
        return;
    }
    Rejection rejection;
    if (!parse(nrhs, prhs, rejection)) {
        mexErrMsgIdAndTxt(rejection.identifier, "%s", rejection.message);
        return;
    }
    plhs[0] = mxCreateStructMatrix(1, 1, kFieldCount, const_cast<const char**>(kFieldNames));
    mxArray* fields[kFieldCount] = {};
    for (int f = 0; f < kFieldCount; ++f) {
        fields[f] = mxCreateDoubleMatrix(1, 1, mxREAL);
        mxSetField(plhs[0], 0, kFieldNames[f], fields[f]);
    }
    const Failure failure = runCd(nrhs, prhs, fields);
    if (failure == Failure::kNone) return;
    mxDestroyArray(plhs[0]);
    plhs[0] = NULL;
    if (failure == Failure::kOutOfMemory)
        mexErrMsgIdAndTxt("panelbrk:outOfMemory", "%s", "Out of memory in the CD statistic.");
    else
        mexErrMsgIdAndTxt("panelbrk:internalError", "%s", "The CD statistic failed unexpectedly.");
}

}  // namespace cd_task
}  // namespace gateway
}  // namespace panelbrk

#endif
