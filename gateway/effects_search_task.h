// The 'effects' task of the panelbrk_segments module:
//   res = panelbrk_segments('effects', moments, maxBreaks, h, Name, Value, ...)
// the least-SSR partition of every number of breaks with unit effects shared by all regimes
// (segments/effects_search.h), from the per-period moments in the struct `moments`. Included by
// the module's entry, whose rules it keeps: the host's error and allocation calls are made only
// where no object with a destructor is alive, the library runs inside runEffectsSearch.
#ifndef PANELBRK_GATEWAY_EFFECTS_SEARCH_TASK_H
#define PANELBRK_GATEWAY_EFFECTS_SEARCH_TASK_H

#include "mex.h"

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "gateway/argument_checks.h"
#include "gateway/host_interrupt.h"
#include "gateway/option_parsing.h"
#include "numerics/interrupt.h"
#include "numerics/memory_budget.h"
#include "segments/effects_search.h"

namespace panelbrk {
namespace gateway {
namespace effects_task {

// Checks the arguments of one host call, hands the moments to the segments library and writes its
// answer into host arrays. run drives it: parse fills a Call with plain numbers and borrowed array
// pointers, run sizes and makes the output arrays from it, and runEffectsSearch then writes
// straight into them. That order matters, because the last step trusts the sizes parse has checked
// and the row count run has worked out. Refusals travel as a Rejection and library exceptions as a
// Failure, and run alone turns either into a host error.
enum MomentField { kA, kB, kQ, kC, kD, kDiagonal, kCommon, kPeriods, kMomentFieldCount };
// Indexed by MomentField, so the two must keep the same order; parse fetches the struct's fields
// by these names.
const char* const kMomentFields[kMomentFieldCount] = {"A", "b", "q", "C", "d", "effectDiagonal",
                                                      "effectCommon", "effectPeriods"};

// findOption returns an index into kOptionNames that parse switches on as an Option, so a new
// option needs its place in both, in kOptionList and in the switch.
enum Option { kConstant, kBudget, kThreads, kSsrFloor, kPartitions, kOptionCount };
const char* const kOptionNames[kOptionCount] = {"Constant", "Budget", "Threads", "SsrFloor", "Partitions"};
const char* const kOptionList = "Constant, Budget, Threads, SsrFloor and Partitions";

// The pointers are borrowed from the host's input arrays and are not freed here. With no
// destructor in it, a Call may stay alive in run while a host error is raised.
struct Call {
    const mxArray* field[kMomentFieldCount] = {};
    // effectForm is a MomentField from kDiagonal to kPeriods; its default means nothing until
    // parse has found exactly one effect field.
    int M = 0, T = 0, K = 0, maxBreaks = 0, h = 0, threads = 0, effectForm = kDiagonal;
    // A budget of -1 stands for "not given": accepted budgets are at least 1, so runEffectsSearch
    // sets the library's budget only when this is positive.
    double budget = -1.0, ssrFloor = 0.0;
    const mxArray* constant = nullptr;
    const mxArray* partitions = nullptr;
};

// A null array counts as 0 elements, which lets parse treat an absent effect field and an empty
// one alike.
inline std::size_t count(const mxArray* a) { return a == nullptr ? 0 : mxGetNumberOfElements(a); }

// Compares the number of values, not the dimensions: with T = 5, q passes as 1 x 5 or 5 x 1. The
// shape text serves the message only. A null field is refused here, so the caller need not test
// for it.
inline bool checkField(const Call& call, int f, std::size_t expected, const char* shape,
                       Rejection& rejection) {
    const mxArray* a = call.field[f];
    if (a == nullptr || !isRealFullDouble(a) || count(a) != expected)
        return reject(rejection, "panelbrk:invalidOption",
                      "Field %s of the moments (input 2) must be a real double array of %s "
                      "(%llu values); given %s.",
                      kMomentFields[f], shape, static_cast<unsigned long long>(expected),
                      a == nullptr ? "none" : describeSize(shapeOf(a)).text);
    return checkValues(Argument{a, kMomentFields[f], 2}, false, rejection);
}

// Works from what fixes the sizes to what depends on them: d and b give M, T and K, the other
// fields are checked against these, h against T, and the options against K and T. On false,
// rejection holds the message and call may be partly filled.
inline bool parse(int nrhs, const mxArray* const* prhs, Call& call, Rejection& rejection) {
    if (nrhs < 4)
        return reject(rejection, "panelbrk:tooFewInputs",
                      "The effects task takes panelbrk_segments('effects', moments, maxBreaks, h, "
                      "Name, Value, ...); given %d inputs.", nrhs);
    if (!mxIsStruct(prhs[1]) || mxGetNumberOfElements(prhs[1]) != 1)
        return reject(rejection, "panelbrk:invalidOption",
                      "The moments (input 2) must be a scalar struct with fields A, b, q, C, d and "
                      "one of effectDiagonal, effectCommon, effectPeriods.");
    // mxGetField gives null for a field the struct lacks; the checks below sort those out.
    for (int f = 0; f < kMomentFieldCount; ++f) call.field[f] = mxGetField(prhs[1], 0, kMomentFields[f]);
    const mxArray* d = call.field[kD];
    const mxArray* b = call.field[kB];
    // These two come before the other fields because M, T and K are read from them. Zero rows or
    // columns are refused, so all three sizes are at least 1 from here on.
    if (d == nullptr || b == nullptr || !isRealFullDouble(d) || !isRealFullDouble(b) ||
        shapeOf(d).cols() != shapeOf(b).cols() || shapeOf(d).rows() == 0 || shapeOf(b).rows() == 0 ||
        shapeOf(d).cols() < 1)
        return reject(rejection, "panelbrk:invalidOption",
                      "Fields d (M x T) and b (K x T) of the moments (input 2) must be real double "
                      "matrices with one column per period.");
    call.M = static_cast<int>(shapeOf(d).rows());
    call.T = static_cast<int>(shapeOf(d).cols());
    call.K = static_cast<int>(shapeOf(b).rows());
    const std::size_t M = call.M, T = call.T, K = call.K;
    int forms = 0;
    // Relies on the three effect forms being neighbours in MomentField. Empty ones are skipped, so
    // a caller may pass all three fields with two of them [].
    for (int f = kDiagonal; f <= kPeriods; ++f)
        if (call.field[f] != nullptr && count(call.field[f]) > 0) {
            call.effectForm = f;
            ++forms;
        }
    if (forms != 1)
        return reject(rejection, "panelbrk:invalidOption",
                      "The moments (input 2) must hold exactly one of effectDiagonal (M x T), "
                      "effectCommon (M x M) and effectPeriods (M x M x T); given %d.", forms);
    // Both arrays follow the enum from kDiagonal on. For effectCommon the index is kCommon -
    // kDiagonal = 1, so with M = 10 and T = 5 it needs M * M = 100 values, against 50 for
    // effectDiagonal and 500 for effectPeriods.
    const std::size_t formCount[] = {M * T, M * M, M * M * T};
    const char* formShape[] = {"M x T", "M x M", "M x M x T"};
    if (!checkField(call, kA, K * K * T, "K x K x T", rejection) ||
        !checkField(call, kB, K * T, "K x T", rejection) ||
        !checkField(call, kQ, T, "1 x T", rejection) ||
        !checkField(call, kC, M * K * T, "M x K x T", rejection) ||
        !checkField(call, kD, M * T, "M x T", rejection) ||
        !checkField(call, call.effectForm, formCount[call.effectForm - kDiagonal],
                    formShape[call.effectForm - kDiagonal], rejection))
        return false;
    double v = 0.0;
    // Written as a negated conjunction so that NaN, for which each comparison is false, is refused
    // too. The upper limit keeps the cast to int in range; a value above what T and h allow is
    // accepted, and run cuts the rows to fit.
    if (!readScalar(prhs[2], v) || !(v >= 0 && v <= 1e6 && v == std::floor(v)))
        return reject(rejection, "panelbrk:invalidOption",
                      "maxBreaks (input 3) must be a whole number of at least 0.");
    call.maxBreaks = static_cast<int>(v);
    // h from 1 to T makes T / h at least 1, which run's row count divides by and builds on.
    if (!readScalar(prhs[3], v) || !(v >= 1 && v <= call.T && v == std::floor(v)))
        return reject(rejection, "panelbrk:invalidOption",
                      "h (input 4) must be a whole number of periods from 1 to T = %d.", call.T);
    call.h = static_cast<int>(v);
    // Must pass before the loop below, which reads prhs[i + 1] for each name.
    if (!checkNameValuePairs(nrhs, 4, "four", rejection)) return false;
    const OptionList list = {kOptionNames, kOptionCount, kOptionList};
    // i is 0-based while messages count inputs from 1, hence i + 1 for the name and i + 2 for its
    // value. When an option is repeated, the last value wins.
    for (int i = 4; i < nrhs; i += 2) {
        int option = 0;
        if (!findOption(prhs[i], i + 1, list, option, rejection)) return false;
        const mxArray* value = prhs[i + 1];
        switch (option) {
        case kConstant:
            if (!(mxIsLogical(value) || isRealFullDouble(value)) || count(value) != K)
                return reject(rejection, "panelbrk:invalidOption",
                              "Constant (input %d) must be K = %d flags, one per regressor.", i + 2, call.K);
            call.constant = value;
            break;
        case kBudget:
            // 9e15 lies below 2^53, so every whole number admitted is exact as a double and fits a
            // long long.
            if (!readScalar(value, v) || !(v >= 1 && v <= 9e15 && v == std::floor(v)))
                return reject(rejection, "panelbrk:invalidOption",
                              "Budget (input %d) must be a whole number of SSRs, at least 1.", i + 2);
            call.budget = v;
            break;
        case kThreads:
            if (!readScalar(value, v) || !(v >= 0 && v <= 4096 && v == std::floor(v)))
                return reject(rejection, "panelbrk:invalidOption",
                              "Threads (input %d) must be a whole number from 0 to 4096.", i + 2);
            call.threads = static_cast<int>(v);
            break;
        case kSsrFloor:
            // Infinity passes v >= 0, so it needs the separate isfinite test.
            if (!readScalar(value, v) || !(v >= 0 && std::isfinite(v)))
                return reject(rejection, "panelbrk:invalidOption",
                              "SsrFloor (input %d) must be a finite number of at least 0.", i + 2);
            call.ssrFloor = v;
            break;
        case kPartitions:
            // Row j (1-based) stands for a break at period j + 1, as the first period cannot start
            // a new regime. With T = 1 the matrix must have 0 rows.
            if (!isRealFullDouble(value) || shapeOf(value).rows() != T - 1)
                return reject(rejection, "panelbrk:invalidOption",
                              "Partitions (input %d) must be a real double (T-1) x L matrix of break "
                              "indicators, T - 1 = %d rows.", i + 2, call.T - 1);
            call.partitions = value;
            break;
        }
    }
    return true;
}

enum Field { kSsr, kDates, kLowerBound, kExamined, kExact, kFinestBound, kPartitionSsr, kFieldCount };
// Same order as Field; run attaches each array under the name at its index.
const char* const kFieldNames[kFieldCount] = {"ssr", "dates", "lowerBound", "examined", "exact",
                                              "finestBound", "partitionSsr"};

// Carries the outcome out of runEffectsSearch, so that run raises the host error only after the
// library's objects are gone.
enum class Failure { kNone, kOutOfMemory, kInterrupted, kOther };

inline bool interruptRequested(void*) { return hostInterruptPending(); }

// All objects with destructors live inside this function and no exception leaves it. The arrays in
// fields must already have the sizes run gives them for rows, and the library's per-row results
// are read without a length check for m below rows.
inline Failure runEffectsSearch(const Call& call, int rows, mxArray* const* fields) {
    try {
        segments::EffectsMoments moments;
        moments.M = call.M;
        moments.T = call.T;
        moments.K = call.K;
        // The moments point into the host's input arrays rather than holding copies.
        moments.A = mxGetPr(call.field[kA]);
        moments.b = mxGetPr(call.field[kB]);
        moments.q = mxGetPr(call.field[kQ]);
        moments.C = mxGetPr(call.field[kC]);
        moments.d = mxGetPr(call.field[kD]);
        const double* form = mxGetPr(call.field[call.effectForm]);
        // Only the form parse found is set; the other two pointers keep their defaults.
        if (call.effectForm == kDiagonal) moments.effectDiagonal = form;
        if (call.effectForm == kCommon) moments.effectCommon = form;
        if (call.effectForm == kPeriods) moments.effectPeriods = form;
        segments::EffectsSearchSettings settings;
        settings.maxBreaks = call.maxBreaks;
        settings.minRegimeLength = call.h;
        settings.threads = call.threads;
        settings.ssrFloor = call.ssrFloor;
        if (call.budget > 0) settings.budget = static_cast<long long>(call.budget);
        // Without the option, settings.constant stays at its default and is passed on that way to
        // both library calls.
        if (call.constant != nullptr) {
            settings.constant.resize(call.K);
            for (int k = 0; k < call.K; ++k)
                settings.constant[k] = mxIsLogical(call.constant) ? mxGetLogicals(call.constant)[k] != 0
                                                                  : mxGetPr(call.constant)[k] != 0;
        }
        // Lets the library ask about Ctrl-C during the search; an Interrupted it throws is caught
        // below.
        settings.interrupt = InterruptHook{interruptRequested, nullptr};
        segments::EffectsSearchResult result;
        segments::searchEffectsPartitions(moments, settings, result);
        // Row m holds the partition with m breaks, so row 0 is the panel without a break.
        for (int m = 0; m < rows; ++m) {
            mxGetPr(fields[kSsr])[m] = result.ssr[m];
            mxGetPr(fields[kLowerBound])[m] = result.lowerBound[m];
            mxGetPr(fields[kExamined])[m] = static_cast<double>(result.examined[m]);
            mxGetLogicals(fields[kExact])[m] = result.exact[m] != 0;
            // Column-major, rows x (rows - 1), with 0-based breaks turned into 1-based periods and
            // unused places set to NaN. With 4 rows, a single break at 7 makes row 1 read 8, NaN,
            // NaN.
            for (int j = 0; j < rows - 1; ++j)
                mxGetPr(fields[kDates])[m + rows * j] =
                    j < static_cast<int>(result.breaks[m].size()) ? result.breaks[m][j] + 1.0 : NAN;
        }
        *mxGetPr(fields[kFinestBound]) = result.finestBound;
        if (call.partitions != nullptr) {
            const std::size_t periods = call.T - 1, columns = shapeOf(call.partitions).cols();
            const double* indicator = mxGetPr(call.partitions);
            std::vector<std::vector<int>> partitions(columns);
            // Each column becomes a list of 0-based breaks in rising order: a nonzero first row
            // gives break 1, the same break that dates reports as period 2. A column of zeros
            // gives an empty list, a partition without breaks.
            for (std::size_t l = 0; l < columns; ++l)
                for (std::size_t j = 0; j < periods; ++j)
                    if (indicator[j + periods * l] != 0) partitions[l].push_back(static_cast<int>(j) + 1);
            const std::vector<double> ssr = segments::effectsPartitionSsr(moments, partitions, settings.constant);
            std::copy(ssr.begin(), ssr.end(), mxGetPr(fields[kPartitionSsr]));
        }
    } catch (const std::bad_alloc&) {
        return Failure::kOutOfMemory;
    } catch (const Interrupted&) {
        return Failure::kInterrupted;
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
    Call call;
    if (!parse(nrhs, prhs, call, rejection)) {
        mexErrMsgIdAndTxt(rejection.identifier, "%s", rejection.message);
        return;
    }
    // At most T / h regimes of h periods fit, hence T / h - 1 breaks, plus one row for no break.
    // With T = 23, h = 5 and maxBreaks = 10 that is min(10, 4 - 1) + 1 = 4 rows; with h = T it is
    // 1.
    const int rows = std::max(0, std::min(call.maxBreaks, call.T / call.h - 1)) + 1;
    // The results' sizes against the memory the process may take, before any is made.
    const std::uint64_t partitions = call.partitions ? shapeOf(call.partitions).cols() : 0;
    // Covers dates and the per-row columns with some room to spare, one double per partition and
    // one for finestBound: 4 rows and no partitions give (4 * 8 + 0 + 1) * 8 = 264 bytes. The
    // product is taken in 64 bits because rows can reach about a million.
    const std::uint64_t bytes = (std::uint64_t(rows) * (rows + 4) + partitions + 1) * sizeof(double);
    if (!panelbrk::allocationFits(bytes)) {
        // reject only fills in the message here; the error is raised just below.
        reject(rejection, "panelbrk:outOfMemory",
               "Out of memory: the results of this call need about %.3g GB (%llu partitions), more "
               "than the %.3g GB the process may still take. Ask for fewer partitions, or free "
               "memory.",
               static_cast<double>(bytes) / 1e9, static_cast<unsigned long long>(partitions),
               static_cast<double>(panelbrk::availableMemoryBytes()) / 1e9);
        mexErrMsgIdAndTxt(rejection.identifier, "%s", rejection.message);
        return;
    }
    plhs[0] = mxCreateStructMatrix(1, 1, kFieldCount, const_cast<const char**>(kFieldNames));
    mxArray* fields[kFieldCount] = {};
    fields[kSsr] = mxCreateDoubleMatrix(rows, 1, mxREAL);
    fields[kDates] = mxCreateDoubleMatrix(rows, rows - 1, mxREAL);
    fields[kLowerBound] = mxCreateDoubleMatrix(rows, 1, mxREAL);
    fields[kExamined] = mxCreateDoubleMatrix(rows, 1, mxREAL);
    fields[kExact] = mxCreateLogicalMatrix(rows, 1);
    fields[kFinestBound] = mxCreateDoubleMatrix(1, 1, mxREAL);
    fields[kPartitionSsr] = mxCreateDoubleMatrix(call.partitions ? shapeOf(call.partitions).cols() : 0, 1, mxREAL);
    // From here the struct owns the arrays, so destroying it frees them all, while the pointers in
    // fields stay good for the run to write through.
    for (int f = 0; f < kFieldCount; ++f) mxSetField(plhs[0], 0, kFieldNames[f], fields[f]);
    const Failure failure = runEffectsSearch(call, rows, fields);
    if (failure == Failure::kNone) return;
    // The struct may be partly written, so it is released and the output cleared before the error
    // is raised.
    mxDestroyArray(plhs[0]);
    plhs[0] = NULL;
    if (failure == Failure::kOutOfMemory)
        mexErrMsgIdAndTxt("panelbrk:outOfMemory", "%s%d%s%d%s",
                          "Out of memory: the unit-effects search could not allocate its working "
                          "storage (M = ", call.M, ", T = ", call.T, ").");
    else if (failure == Failure::kInterrupted)
        mexErrMsgIdAndTxt("panelbrk:interrupted", "%s",
                          "The unit-effects search was interrupted (Ctrl-C); no result was produced.");
    else
        mexErrMsgIdAndTxt("panelbrk:internalError", "%s",
                          "The unit-effects search failed unexpectedly; no result was produced.");
}

}  // namespace effects_task
}  // namespace gateway
}  // namespace panelbrk

#endif
