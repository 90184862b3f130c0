// Entry point of the panelbrk_segments module:
//   res = panelbrk_segments(y, X, W, T, maxBreaks, h, Name, Value, ...)
//   res = panelbrk_segments('effects', moments, maxBreaks, h, Name, Value, ...)   (effects_search_task.h)
//   res = panelbrk_segments('cd', E, observed)                                   (cd_task.h)
//
// Checks the call, builds the residualised per-period moments (or takes those of a previous
// call, option Moments), runs the segment engine's
// search for m = 0..maxBreaks and evaluates the partitions asked for, then copies the results
// into a struct.
//
// As in the other gateways, a host error may leave by a jump that runs no C++ destructors:
// mexErrMsgIdAndTxt and every mxCreate function are only called from mexFunction's own scope
// while no object with a destructor is alive. The library runs inside runSegments, which keeps
// its results in a heap object released before any host call that may raise.
#include "mex.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "gateway/argument_checks.h"
#include "gateway/cd_task.h"
#include "gateway/effects_search_task.h"
#include "gateway/host_interrupt.h"
#include "gateway/option_parsing.h"
#include "numerics/interrupt.h"
#include "numerics/memory_budget.h"
#include "segments/residual_moments.h"
#include "segments/segment_engine.h"

namespace {

using panelbrk::gateway::Argument;
using panelbrk::gateway::checkMatrix;
using panelbrk::gateway::checkPanelProducts;
using panelbrk::gateway::checkRealDoubles;
using panelbrk::gateway::checkResponseCount;
using panelbrk::gateway::checkSemidefiniteWeights;
using panelbrk::gateway::checkValues;
using panelbrk::gateway::checkVector;
using panelbrk::gateway::checkNameValuePairs;
using panelbrk::gateway::findOption;
using panelbrk::gateway::OptionList;
using panelbrk::gateway::readScalar;
using panelbrk::gateway::describeSize;
using panelbrk::gateway::isRealFullDouble;
using panelbrk::gateway::kLargestSize;
using panelbrk::gateway::reject;
using panelbrk::gateway::Rejection;
using panelbrk::gateway::Shape;
using panelbrk::gateway::shapeOf;
namespace segments = panelbrk::segments;

// Options start at prhs[kInputCount]; parseOptions and the input-count check in mexFunction both
// rest on this number, and the two error texts that say "six" have to change with it.
const int kInputCount = 6;
// These are zero-based indices into prhs. checkInputs loops from kT to kMinLength, so the three
// scalar inputs have to stay next to each other and in this order.
enum InputPosition { kY, kX, kW, kT, kMaxBreaks, kMinLength };
const char* const kInputNames[kInputCount] = {"y", "X", "W", "T", "maxBreaks", "h"};

// Pairs the array with its name and its one-based number, as the caller counts inputs: X is
// prhs[1] but "input 2" in a message.
Argument argumentAt(const mxArray* const* prhs, int position) {
    return {prhs[position], kInputNames[position], position + 1};
}

// The values index kOptionNames and Call::position, so a new option goes before kOptionCount, with
// its name at the same place in kOptionNames, a mention in kOptionList and a case in parseOptions.
enum OptionName { kDates, kPartitions, kPenalties, kThreads, kMoments, kOptionCount };
const char* const kOptionNames[kOptionCount] = {"Dates", "Partitions", "Penalties", "Threads", "Moments"};
const char* const kOptionList = "Dates, Partitions, Penalties, Threads and Moments";

// What the checks hand to the run. parseOptions fills the pointers, threads and position;
// checkInputs then fills the sizes. The pointers are borrowed from prhs and nothing here frees
// them; nullptr means the option was not given, which the later checks and runSegments test. It
// has no destructor to run, so it may be alive when a host error jumps out.
struct Call {
    int M = 0, T = 0, K = 0, maxBreaks = 0, h = 0, threads = 0;
    const mxArray* dates = nullptr;        // 1 x m first periods of regimes 2..m+1
    const mxArray* partitions = nullptr;   // (T-1) x L break indicators
    const mxArray* penalties = nullptr;    // the criterion's penalty of m = 0, 1, ... breaks
    const mxArray* moments = nullptr;      // a previous call's res.moments of the same panel
    // One-based input number of each option's value, for messages; it stays 0 for an option not
    // given.
    int position[kOptionCount] = {};
};

// ---------------------------------------------------------------------------------------------
// Checks

bool wholeIn(double v, double low, double high) { return v >= low && v <= high && v == std::floor(v); }

// Tests class and shape only, because T and h are not known yet; lengths and values are left to
// checkDates, checkPenalties, checkPartitions and checkMoments. It has to run before checkInputs,
// which looks at call.moments to decide whether the data's values are checked. If a name is given
// twice, the later value replaces the earlier one.
bool parseOptions(int nrhs, const mxArray* const* prhs, Call& call, Rejection& rejection) {
    if (!checkNameValuePairs(nrhs, kInputCount, "six", rejection)) return false;
    const OptionList list = {kOptionNames, kOptionCount, kOptionList};
    for (int i = kInputCount; i < nrhs; i += 2) {
        int option = 0;
        if (!findOption(prhs[i], i + 1, list, option, rejection)) return false;
        const mxArray* value = prhs[i + 1];
        // i is the zero-based index of the name, so its value sits at i + 1 and is input i + 2 to
        // the caller: the first option's name is prhs[6], input 7, and its value is input 8.
        call.position[option] = i + 2;
        double v = 0.0;
        switch (option) {
        case kDates:
            // The number of dates is not tested here. checkDates and runSegments both handle a
            // count of zero, which means one regime over periods 1 to T.
            if (!isRealFullDouble(value) || !shapeOf(value).isVector()) {
                return reject(rejection, "panelbrk:invalidOption",
                              "The value of option Dates (input %d) must be a real double vector "
                              "of break dates; given a %s array of class %s.",
                              i + 2, describeSize(shapeOf(value)).text, mxGetClassName(value));
            }
            call.dates = value;
            break;
        case kPartitions:
            if (!isRealFullDouble(value) || !shapeOf(value).isMatrix()) {
                return reject(rejection, "panelbrk:invalidOption",
                              "The value of option Partitions (input %d) must be a real double "
                              "(T-1) x L matrix of break indicators; given a %s array of class %s.",
                              i + 2, describeSize(shapeOf(value)).text, mxGetClassName(value));
            }
            call.partitions = value;
            break;
        case kPenalties:
            if (!isRealFullDouble(value) || !shapeOf(value).isVector() || mxGetNumberOfElements(value) == 0) {
                return reject(rejection, "panelbrk:invalidOption",
                              "The value of option Penalties (input %d) must be a non-empty real "
                              "double vector, the penalty of 0, 1, 2, ... breaks; given a %s array "
                              "of class %s.",
                              i + 2, describeSize(shapeOf(value)).text, mxGetClassName(value));
            }
            call.penalties = value;
            break;
        case kMoments:
            if (!isRealFullDouble(value) || !shapeOf(value).isMatrix()) {
                return reject(rejection, "panelbrk:invalidOption",
                              "The value of option Moments (input %d) must be the real double "
                              "matrix res.moments of a previous call on the same panel; given a "
                              "%s array of class %s.",
                              i + 2, describeSize(shapeOf(value)).text, mxGetClassName(value));
            }
            call.moments = value;
            break;
        case kThreads:
            // The upper bound INT_MAX keeps the cast to int below defined, and a NaN fails the
            // comparisons in wholeIn, so it is refused as well.
            if (!readScalar(value, v) || !wholeIn(v, 0, INT_MAX)) {
                return reject(rejection, "panelbrk:invalidOption",
                              "The value of option Threads (input %d) must be a whole number of "
                              "threads, 0 for automatic.",
                              i + 2);
            }
            call.threads = static_cast<int>(v);
            break;
        }
    }
    return true;
}

// The steps build on each other: T has to be a whole number of at least 1 before it divides the
// rows of X, that division gives M, M then fixes the sizes of y and W, and h has to be valid
// before it limits maxBreaks. The scans over the data's values come last, after the cheap size
// checks.
bool checkInputs(const mxArray* const* prhs, Call& call, Rejection& rejection) {
    if (!checkRealDoubles(prhs, kInputNames, kInputCount, rejection, kW) ||
        !checkMatrix(argumentAt(prhs, kX), rejection) || !checkMatrix(argumentAt(prhs, kW), rejection) ||
        !checkVector(argumentAt(prhs, kY), "M*T responses, all periods of unit 1 first", rejection))
        return false;
    // One element each is established here, so the three values can be read through mxGetPr
    // further down.
    for (int i = kT; i <= kMinLength; ++i) {
        double v = 0.0;
        if (!readScalar(prhs[i], v)) {
            return reject(rejection, "panelbrk:notScalar",
                          "%s (input %d) must be a scalar (exactly one element); given a %s array.",
                          kInputNames[i], i + 1, describeSize(shapeOf(prhs[i])).text);
        }
    }
    const double T = *mxGetPr(prhs[kT]);
    // The cap on T comes before the conversion to an unsigned integer, which is undefined for a
    // double out of range; NaN and fractions are refused by the same test.
    if (!wholeIn(T, 1, static_cast<double>(kLargestSize))) {
        return reject(rejection, "panelbrk:invalidArgument",
                      "T (input 4) must be a positive whole number of periods; given %g.", T);
    }
    const Shape X = shapeOf(prhs[kX]);
    const std::uint64_t periods = static_cast<std::uint64_t>(T);
    // Zero rows need their own test because 0 % periods is 0 and would pass as divisible. With T =
    // 10, 50 rows give M = 5, while 53 rows are refused.
    if (X.rows() > kLargestSize || X.cols() > kLargestSize || X.cols() == 0 || X.rows() % periods != 0 ||
        X.rows() == 0) {
        return reject(rejection, "panelbrk:sizeMismatch",
                      "X (input 2) must have M*T rows (T = %llu) and at least one column; given a "
                      "%s array.",
                      static_cast<unsigned long long>(periods), describeSize(X).text);
    }
    const std::uint64_t M = X.rows() / periods, K = X.cols();
    if (!checkResponseCount(argumentAt(prhs, kY), M, periods, rejection)) return false;
    const Shape W = shapeOf(prhs[kW]);
    // Only 0 x 0 stands for the identity. A 0 x 5 array is refused, since M is at least 1 here and
    // the row counts differ. runSegments relies on this when it tests the rows of W alone.
    if (!(W.rows() == 0 && W.cols() == 0) && (W.rows() != M || W.cols() != M)) {
        return reject(rejection, "panelbrk:sizeMismatch",
                      "W (input 3) must be M x M = %llux%llu (M = rows(X)/T), or [] for the "
                      "identity; given a %s array.",
                      static_cast<unsigned long long>(M), static_cast<unsigned long long>(M),
                      describeSize(W).text);
    }
    if (!checkPanelProducts(M, periods, K, rejection)) return false;
    const double h = *mxGetPr(prhs[kMinLength]);
    // Since h is at most T, T / h is at least 1 and the limit on breaks computed below cannot be
    // negative.
    if (!wholeIn(h, 1, T)) {
        return reject(rejection, "panelbrk:invalidArgument",
                      "h (input 6), the fewest periods of a regime, must be a whole number from 1 "
                      "to T = %llu; given %g.",
                      static_cast<unsigned long long>(periods), h);
    }
    const double maxBreaks = *mxGetPr(prhs[kMaxBreaks]);
    // The most regimes of h periods that fit, less one. For T = 10 and h = 3, floor(3.33) - 1 = 2
    // breaks, that is three regimes.
    const double most = std::floor(T / h) - 1;
    // Written as !(maxBreaks >= 0) so that NaN is caught too. Inf equals its own floor and passes
    // this test, but the comparison with the limit that follows refuses it.
    if (!(maxBreaks >= 0) || maxBreaks != std::floor(maxBreaks)) {
        return reject(rejection, "panelbrk:invalidArgument",
                      "maxBreaks (input 5) must be a whole number >= 0; given %g.", maxBreaks);
    }
    if (maxBreaks > most) {
        return reject(rejection, "panelbrk:tooManyBreaks",
                      "maxBreaks (input 5) is %g, but %llu periods in regimes of at least h = %g "
                      "periods allow at most %g breaks.",
                      maxBreaks, static_cast<unsigned long long>(periods), h, most);
    }
    // With Moments the run reads none of y, X and W, only the moments (checked finite, of K
    // and T, and consistent, in checkMoments): their values, and W's definiteness, are not
    // checked again.
    for (int i : {kY, kX, kW})
        if (call.moments == nullptr && !checkValues(argumentAt(prhs, i), false, rejection)) return false;
    if (call.moments == nullptr && !checkSemidefiniteWeights(argumentAt(prhs, kW), rejection)) return false;
    // The sizes are stored only once the checks above have passed, so a rejected call leaves them
    // at zero. The checks that follow in mexFunction read these fields and must not run before
    // this point.
    call.M = static_cast<int>(M);
    call.T = static_cast<int>(periods);
    call.K = static_cast<int>(K);
    call.h = static_cast<int>(h);
    call.maxBreaks = static_cast<int>(maxBreaks);
    return true;
}

// Dates: whole numbers in 2..T, increasing, every regime at least h periods.
bool checkDates(const Call& call, Rejection& rejection) {
    if (call.dates == nullptr) return true;
    const std::size_t count = mxGetNumberOfElements(call.dates);
    const int position = call.position[kDates];
    if (count > static_cast<std::size_t>(call.T - 1))   // before any is read
        return reject(rejection, "panelbrk:tooManyBreaks",
                      "Dates (input %d) has %llu elements, but %d periods allow at most %d breaks.",
                      position, static_cast<unsigned long long>(count), call.T, call.T - 1);
    const double* d = mxGetPr(call.dates);
    // Only a starting value: the order test below skips j = 0, since the range test already keeps
    // the first date at 2 or later.
    double previous = 1;
    for (std::size_t j = 0; j < count; ++j) {
        if (!wholeIn(d[j], 2, call.T)) {
            return reject(rejection, "panelbrk:datesOutOfRange",
                          "Dates (input %d): element %llu is %g; a break date is the first period "
                          "of a new regime, a whole number from 2 to T = %d.",
                          position, static_cast<unsigned long long>(j + 1), d[j], call.T);
        }
        // The comparison is strict, because two equal dates would enclose a regime without
        // periods.
        if (j > 0 && !(d[j] > previous)) {
            return reject(rejection, "panelbrk:datesNotIncreasing",
                          "Dates (input %d) must increase; element %llu (%g) follows %g.", position,
                          static_cast<unsigned long long>(j + 1), d[j], previous);
        }
        previous = d[j];
    }
    // A second pass measures the regimes, once the dates are known to be whole, in range and
    // increasing. It makes count + 1 steps, one per regime. With T = 10 and h = 3, dates 4 and 8
    // give lengths 3, 4 and 3 and pass; dates 4 and 9 leave periods 9 to 10 as regime 3, only 2
    // long, and are refused.
    double first = 1;
    for (std::size_t j = 0; j <= count; ++j) {
        // T + 1 acts as the date after the last one, so that the final regime is measured by the
        // same subtraction as the others.
        const double next = j < count ? d[j] : call.T + 1.0;
        if (next - first < call.h) {
            return reject(rejection, "panelbrk:regimeTooShort",
                          "Dates (input %d) make regime %llu (periods %g to %g) shorter than h = %d "
                          "periods.",
                          position, static_cast<unsigned long long>(j + 1), first, next - 1, call.h);
        }
        first = next;
    }
    return true;
}

// Penalties: at most one per number of breaks allowed (checked before any is read), no NaN or
// -Inf (+Inf rules an m out).
bool checkPenalties(const Call& call, Rejection& rejection) {
    if (call.penalties == nullptr) return true;
    const std::size_t count = mxGetNumberOfElements(call.penalties);
    const int position = call.position[kPenalties];
    // Integer division gives the same limit as the floor in checkInputs: for T = 10 and h = 3,
    // three penalties, for 0, 1 and 2 breaks. The list may be longer than maxBreaks + 1, in which
    // case it sets the number of result rows.
    const std::size_t most = static_cast<std::size_t>(call.T / call.h);   // breaks 0..T/h - 1
    if (count > most) {
        return reject(rejection, "panelbrk:tooManyBreaks",
                      "Penalties (input %d) has %llu elements, for 0 to %llu breaks, but %d periods "
                      "in regimes of at least h = %d periods allow at most %llu breaks.",
                      position, static_cast<unsigned long long>(count),
                      static_cast<unsigned long long>(count - 1), call.T, call.h,
                      static_cast<unsigned long long>(most - 1));
    }
    const double* g = mxGetPr(call.penalties);
    for (std::size_t m = 0; m < count; ++m) {
        if (std::isnan(g[m]) || g[m] == -INFINITY) {
            return reject(rejection, "panelbrk:nonFinite",
                          "Penalties (input %d): element %llu is %s; give finite penalties, or "
                          "Inf for a number of breaks that may not be chosen.",
                          position, static_cast<unsigned long long>(m + 1), std::isnan(g[m]) ? "NaN" : "-Inf");
        }
    }
    return true;
}

bool checkPartitions(const Call& call, Rejection& rejection) {
    if (call.partitions == nullptr) return true;
    const Shape shape = shapeOf(call.partitions);
    // T - 1 rows, because period 1 cannot start a new regime. The number of columns is free and
    // becomes the length of partitionSsr.
    if (shape.rows() != static_cast<std::uint64_t>(call.T - 1)) {
        return reject(rejection, "panelbrk:sizeMismatch",
                      "Partitions (input %d) must have T-1 = %d rows, row j marking a break at "
                      "period j+1; given a %s array.",
                      call.position[kPartitions], call.T - 1, describeSize(shape).text);
    }
    return checkValues(Argument{call.partitions, "Partitions", call.position[kPartitions]}, false, rejection);
}

// Moments: (K*K + K + 1) x (T + 1), finite, as res.moments of a call with the same M, T and K.
bool checkMoments(const Call& call, Rejection& rejection) {
    if (call.moments == nullptr) return true;
    const Shape shape = shapeOf(call.moments);
    // Widened to 64 bits so that K * K is not computed in int, where a large K could overflow.
    const std::uint64_t K = call.K;
    // For K = 2 and T = 10 this is 7 rows and 11 columns, the same shape mexFunction gives the
    // moments output, so a result can be passed back unchanged.
    if (shape.rows() != K * K + K + 1 || shape.cols() != static_cast<std::uint64_t>(call.T) + 1) {
        return reject(rejection, "panelbrk:sizeMismatch",
                      "Moments (input %d) must be res.moments of a previous call on the same "
                      "panel, (K*K+K+1) x (T+1) = %llux%d; given a %s array.",
                      call.position[kMoments], static_cast<unsigned long long>(K * K + K + 1),
                      call.T + 1, describeSize(shape).text);
    }
    if (!checkValues(Argument{call.moments, "Moments", call.position[kMoments]}, false, rejection)) return false;
    // Comes after the shape and value checks, so it is handed a matrix of the expected size.
    return panelbrk::gateway::checkMomentsConsistent({call.moments, "Moments", call.position[kMoments]}, call.K,
                                                     call.T, rejection);
}


// The outputs and the library's largest tables (the moments twice, the engine's grams, its
// table of every admissible segment's SSR and the dynamic programme's rows) against the memory
// the process may still take, before any of them is made: a call that cannot finish is refused
// before it takes what the machine needs.
bool checkMemory(const Call& call, Rejection& rejection) {
    // The sizes are widened to 64 bits first, so the products below are not formed in int.
    const std::uint64_t T = call.T, K = call.K, h = call.h, KK = K * K;
    // The same rule for the number of result rows as in mexFunction; if one changes, the other has
    // to follow or the estimate no longer matches the arrays created.
    const std::uint64_t rows = std::max<std::uint64_t>(
        call.maxBreaks + 1, call.penalties ? mxGetNumberOfElements(call.penalties) : 0);
    // The number of periods at which a segment of at least h periods can end. Counting the
    // possible starts for each end gives ends * (ends + 1) / 2 segments: for T = 10 and h = 3, 8
    // ends and 36 segments.
    const std::uint64_t ends = T - h + 1;
    const std::uint64_t partitions = call.partitions ? shapeOf(call.partitions).cols() : 0;
    // One SSR for each of the count + 1 regimes, plus their total.
    const std::uint64_t dates = call.dates ? mxGetNumberOfElements(call.dates) + 2 : 0;
    // In order: numBreaks and ssr, the dates table (slightly over-counted as square), the
    // per-period and pooled estimates, the moments twice, the grams, the segment table, the
    // dynamic programme's rows, and the optional results. For T = 10, K = 2, h = 3, three rows and
    // no options: 6 + 9 + 20 + 2 + 154 + 40 + 36 + 60 = 327 doubles, or 2616 bytes.
    const std::uint64_t doubles = 2 * rows + rows * rows + T * K + K + 2 * (KK + K + 1) * (T + 1) +
                                  KK * T + ends * (ends + 1) / 2 + 2 * rows * T + partitions + dates;
    const std::uint64_t bytes = doubles * sizeof(double);
    if (panelbrk::allocationFits(bytes)) return true;
    return reject(rejection, "panelbrk:outOfMemory",
                  "Out of memory: the segment search of this call needs about %.3g GB (T = %llu "
                  "periods, K = %llu regressors, %llu rows of results, %llu partitions), more "
                  "than the %.3g GB the process may still take. Ask for fewer periods, breaks or "
                  "partitions, or free memory.",
                  static_cast<double>(bytes) / 1e9, static_cast<unsigned long long>(T), static_cast<unsigned long long>(K),
                  static_cast<unsigned long long>(rows), static_cast<unsigned long long>(partitions),
                  static_cast<double>(panelbrk::availableMemoryBytes()) / 1e9);
}

// ---------------------------------------------------------------------------------------------
// The run

enum Field { kNumBreaks, kSsr, kDatesByM, kTieTolerance, kLowerBound, kPooled, kUnpenalised,
             kDatesSsr, kSegmentSsr, kPartitionSsr, kMomentsOut, kFieldCount };
// Same order as Field, since mexFunction uses one index for both the name and the array.
const char* const kFieldNames[kFieldCount] = {"numBreaks",    "ssr",           "dates",
                                              "tieTolerance", "ssrLowerBound", "pooled",
                                              "unpenalised",  "datesSsr",
                                              "segmentSsr",   "partitionSsr",  "moments"};

// The outcome travels back as a plain value, so that mexFunction raises the host error only after
// the objects of runSegments have been destroyed.
enum class Failure { kNone, kOutOfMemory, kInterrupted, kOverflow, kOther };

// Moments that overflowed (products of values near the largest double) give SSRs of Inf - Inf.
bool finite(const segments::ResidualMoments& m) {
    for (const std::vector<double>* v : {&m.gram, &m.cross, &m.square, &m.offset})
        if (panelbrk::firstNonFinite(v->data(), static_cast<panelbrk::Index>(v->size())) >= 0) return false;
    return std::isfinite(m.tieTolerance);
}

// The host's Ctrl-C, for the library's interrupt hook.
bool interruptRequested(void*) { return panelbrk::gateway::hostInterruptPending(); }
// The null second member is the argument passed to interruptRequested, which ignores it. The hook
// goes both to the pass that builds the moments and to the engine.
const panelbrk::InterruptHook kHostInterrupt = {interruptRequested, nullptr};

// An SSR that rounding took below zero is zero, as the search counts it.
double atLeastZero(double ssr) { return ssr < 0.0 ? 0.0 : ssr; }

// The target must already hold from.size() doubles; nothing checks it here. An empty vector is
// skipped because its data() may be null, which memcpy does not allow.
void copy(const std::vector<double>& from, mxArray* to) {
    if (!from.empty()) std::memcpy(mxGetPr(to), from.data(), from.size() * sizeof(double));
}

// Writes every field into the host arrays made for it; everything it allocated is released by
// the time it returns.
Failure runSegments(const mxArray* const* prhs, const Call& call, mxArray* const* fields) {
    // The try block encloses the library objects, so their destructors have run by the time a
    // handler returns a Failure. Fields may then be partly written, and mexFunction discards them.
    try {
        segments::PanelData panel;
        panel.y = mxGetPr(prhs[kY]);
        panel.X = mxGetPr(prhs[kX]);
        // W = [] (0 x 0, full or sparse) is the identity.
        const bool identity = shapeOf(prhs[kW]).rows() == 0;
        if (!identity) panel.sparseW = panelbrk::gateway::sparseColumnsOf(prhs[kW]);
        // Left null both for the identity and for a sparse W. For a sparse array mxGetPr gives
        // just the stored nonzeros, which cannot be read as a full M x M matrix.
        panel.W = identity || panel.sparseW.given() ? nullptr : mxGetPr(prhs[kW]);
        panel.M = call.M;
        panel.T = call.T;
        panel.K = call.K;
        // The moments of a previous call on the same panel are taken as they are: the pass
        // over the data that forms them is what a call costs.
        segments::ResidualMoments moments;
        if (call.moments != nullptr)
            segments::unpackMoments(mxGetPr(call.moments), call.M, call.T, call.K, moments);
        else
            segments::buildResidualMoments(panel, moments, call.threads, kHostInterrupt);
        // Tested before anything is packed or searched, and for moments supplied by the caller
        // too, since the SSRs are computed from them.
        if (!finite(moments)) return Failure::kOverflow;
        // Written on both paths, so res.moments is filled even when the call was itself given
        // Moments.
        segments::packMoments(moments, mxGetPr(fields[kMomentsOut]));
        segments::PeriodSummary summary;
        segments::summarisePeriods(moments, summary);
        segments::EngineSettings settings;
        settings.minRegimeLength = call.h;
        settings.threads = call.threads;
        settings.interrupt = kHostInterrupt;
        // The engine and cross receive pointers into the vectors of moments. It is declared before
        // them and so destroyed after them; it must not be resized or reassigned while they are in
        // use.
        const segments::SegmentEngine engine(call.T, call.K, moments.gram.data(), settings);
        const segments::CrossMoments cross{moments.cross.data(), moments.square.data()};
        segments::SearchSettings searchSettings;
        searchSettings.maxBreaks = call.maxBreaks;
        // Without Penalties these settings keep their defaults. The observation count is
        // multiplied in double because M * T need not fit an int.
        if (call.penalties != nullptr) {
            searchSettings.penalties = mxGetPr(call.penalties);
            searchSettings.penaltyCount = static_cast<int>(mxGetNumberOfElements(call.penalties));
            searchSettings.observations = double(call.M) * double(call.T);
            searchSettings.ssrFloor = moments.tieTolerance;
            searchSettings.ssrLowerBound = summary.periodSsrSum;
        }
        segments::SearchResult search;
        engine.search(cross, searchSettings, search);
        segments::SegmentWork work;   // the scratch of every segment evaluated below

        // The row count comes from the search, whereas the arrays were sized in mexFunction from
        // maxBreaks and the number of penalties. The two must agree, or the loop below writes past
        // the end of the arrays.
        const std::size_t rows = search.ssr.size();
        double* numBreaks = mxGetPr(fields[kNumBreaks]);
        double* ssr = mxGetPr(fields[kSsr]);
        double* byM = mxGetPr(fields[kDatesByM]);
        for (std::size_t m = 0; m < rows; ++m) {
            numBreaks[m] = static_cast<double>(m);
            ssr[m] = search.ssr[m];
            // byM is column-major, with one row per m and rows - 1 columns. The engine's breaks
            // count periods from 0, so adding 1 gives the caller's dates, and unused places become
            // NaN: with three rows, the row of m = 1 holds one date and one NaN.
            for (std::size_t j = 0; j < rows - 1; ++j)
                byM[m + rows * j] = j < search.breaks[m].size() ? search.breaks[m][j] + 1.0 : NAN;
        }
        *mxGetPr(fields[kTieTolerance]) = moments.tieTolerance;
        *mxGetPr(fields[kLowerBound]) = std::max(summary.periodSsrSum, search.finestSsr);
        copy(summary.pooled, fields[kPooled]);
        copy(summary.periodFits, fields[kUnpenalised]);

        if (call.dates != nullptr) {
            const double* d = mxGetPr(call.dates);
            const std::size_t count = mxGetNumberOfElements(call.dates);
            double* segmentSsr = mxGetPr(fields[kSegmentSsr]);
            double total = 0.0;
            int first = 0;
            for (std::size_t j = 0; j <= count; ++j) {
                // Converts a one-based date to the zero-based start of the next regime. With T =
                // 10 and dates 4 and 8, the engine is asked for segments 0 to 2, 3 to 6 and 7 to
                // 9, both ends included.
                const int next = j < count ? static_cast<int>(d[j]) - 1 : call.T;
                segmentSsr[j] = atLeastZero(engine.segmentSsr(cross, first, next - 1, work));
                // Adds the values after clamping, so datesSsr equals the sum of the segmentSsr
                // entries returned.
                total += segmentSsr[j];
                first = next;
            }
            *mxGetPr(fields[kDatesSsr]) = total;
        }
        if (call.partitions != nullptr) {
            const Shape shape = shapeOf(call.partitions);
            const double* indicator = mxGetPr(call.partitions);
            // This is T - 1, the row count of the indicator matrix, and also the step from one
            // column to the next.
            const std::size_t periods = shape.rows();
            double* partitionSsr = mxGetPr(fields[kPartitionSsr]);
            // One buffer serves the whole loop; it has to be cleared for each column, or the
            // breaks of earlier partitions would carry over.
            std::vector<int> breaks;
            for (std::size_t l = 0; l < shape.cols(); ++l) {
                breaks.clear();
                // Any nonzero entry marks a break. Zero-based row j stands for a regime starting
                // at zero-based period j + 1: the third row (j = 2) gives break 3, the same one as
                // date 4 in Dates. Going down the rows yields the breaks in increasing order.
                for (std::size_t j = 0; j < periods; ++j)
                    if (indicator[j + periods * l] != 0) breaks.push_back(static_cast<int>(j) + 1);
                partitionSsr[l] = atLeastZero(engine.partitionSsr(cross, breaks, work));
            }
        }
    } catch (const std::bad_alloc&) {
        return Failure::kOutOfMemory;
    } catch (const panelbrk::Interrupted&) {
        return Failure::kInterrupted;
    } catch (...) {
        return Failure::kOther;  // no exception may cross into the host
    }
    return Failure::kNone;
}

// May raise a host error when memory runs out, so it is called from mexFunction only, before
// runSegments creates any vectors. The host fills the new array with zeros.
mxArray* matrix(std::size_t rows, std::size_t cols) {
    return mxCreateDoubleMatrix(static_cast<mwSize>(rows), static_cast<mwSize>(cols), mxREAL);
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    // A text first input selects one of the other tasks. It is tested before the input count,
    // because those calls take fewer inputs than the six required below.
    if (nrhs >= 1 && mxIsChar(prhs[0])) {
        char task[8] = {};
        // Text other than "cd", including text that readText does not accept, goes to the effects
        // task, which receives the untouched arguments.
        if (panelbrk::gateway::readText(prhs[0], task, sizeof task) && std::strcmp(task, "cd") == 0)
            panelbrk::gateway::cd_task::run(nlhs, plhs, nrhs, prhs);
        else
            panelbrk::gateway::effects_task::run(nlhs, plhs, nrhs, prhs);
        return;
    }
    if (nrhs < kInputCount) {
        mexErrMsgIdAndTxt("panelbrk:tooFewInputs", "%s%d%s",
                          "Six inputs are required: panelbrk_segments(y, X, W, T, maxBreaks, h, "
                          "Name, Value, ...); given ",
                          nrhs, ".");
        return;
    }
    // Zero outputs are allowed: the host still accepts plhs[0] then and shows it as ans.
    if (nlhs > 1) {
        mexErrMsgIdAndTxt("panelbrk:tooManyOutputs", "%s", "panelbrk_segments has one output.");
        return;
    }
    Rejection rejection;
    Call call;
    // The sizes of the results against the memory budget before any option's values are read.
    if (!parseOptions(nrhs, prhs, call, rejection) || !checkInputs(prhs, call, rejection) ||
        !checkDates(call, rejection) || !checkPenalties(call, rejection) || !checkMemory(call, rejection) ||
        !checkPartitions(call, rejection) || !checkMoments(call, rejection)) {
        // The message is passed as an argument to "%s", not as the format, so a percent sign in it
        // is printed as it stands.
        mexErrMsgIdAndTxt(rejection.identifier, "%s", rejection.message);
        return;
    }

    // Every output is created before the run, which writes straight into it. A host that runs
    // out of memory here raises, and frees what was already created.
    const std::size_t T = call.T, K = call.K;
    // One row for each m from 0. Penalties can ask for more rows than maxBreaks + 1, and the
    // larger count wins: maxBreaks = 1 with three penalties gives three rows.
    const std::size_t rows = std::max<std::size_t>(call.maxBreaks + 1,
                                                   call.penalties ? mxGetNumberOfElements(call.penalties) : 0);
    const bool dates = call.dates != nullptr, partitions = call.partitions != nullptr;
    plhs[0] = mxCreateStructMatrix(1, 1, kFieldCount, const_cast<const char**>(kFieldNames));
    mxArray* fields[kFieldCount] = {};
    fields[kNumBreaks] = matrix(rows, 1);
    fields[kSsr] = matrix(rows, 1);
    // The last row has rows - 1 breaks, hence the column count. It is 0 when only m = 0 is asked
    // for; rows is at least 1, so the subtraction cannot wrap.
    fields[kDatesByM] = matrix(rows, rows - 1);
    fields[kTieTolerance] = matrix(1, 1);
    fields[kLowerBound] = matrix(1, 1);
    fields[kPooled] = matrix(1, K);
    fields[kUnpenalised] = matrix(T, K);
    // Without the option, datesSsr is 0 x 0, segmentSsr 1 x 0 and partitionSsr 0 x 1. The fields
    // exist in each result, and runSegments writes to them only when their option was given.
    fields[kDatesSsr] = matrix(dates ? 1 : 0, dates ? 1 : 0);
    fields[kSegmentSsr] = matrix(1, dates ? mxGetNumberOfElements(call.dates) + 1 : 0);
    fields[kPartitionSsr] = matrix(partitions ? shapeOf(call.partitions).cols() : 0, 1);
    fields[kMomentsOut] = matrix(K * K + K + 1, T + 1);
    // From here the struct owns the arrays. The pointers in fields stay valid for runSegments to
    // write through, but the arrays must not be destroyed one by one.
    for (int f = 0; f < kFieldCount; ++f) mxSetField(plhs[0], 0, kFieldNames[f], fields[f]);

    const Failure failure = runSegments(prhs, call, fields);
    if (failure == Failure::kNone) return;
    // Destroying the struct frees its field arrays as well. This is done before an error is
    // raised, so that no partly filled result is left behind.
    mxDestroyArray(plhs[0]);
    plhs[0] = NULL;
    if (failure == Failure::kOutOfMemory) {
        mexErrMsgIdAndTxt("panelbrk:outOfMemory", "%s%d%s%d%s%d%s",
                          "Out of memory: the segment search could not allocate its working "
                          "storage (M = ", call.M, ", T = ", call.T, ", K = ", call.K, ").");
    } else if (failure == Failure::kInterrupted) {
        mexErrMsgIdAndTxt("panelbrk:interrupted", "%s",
                          "The segment search was interrupted (Ctrl-C); no result was produced.");
    } else if (failure == Failure::kOverflow) {
        mexErrMsgIdAndTxt("panelbrk:overflow", "%s",
                          "The weighted moments of the data overflow: y (input 1), X (input 2) or "
                          "W (input 3) holds values so large that their products pass the largest "
                          "double. Rescale y and the columns of X (e.g. divide each by its "
                          "standard deviation) and scale the estimates back.");
    } else {
        mexErrMsgIdAndTxt("panelbrk:internalError", "%s",
                          "The segment search failed unexpectedly; no result was produced.");
    }
}
