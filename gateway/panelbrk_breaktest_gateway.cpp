// MEX entry of the break tests and date intervals (segments/break_tests.h), for panelbrk_test
// and panelbrk_breaks:
//   result = panelbrk_breaktest(y, X, W, T, settings)
// y (M*T x 1) and X (M*T x K) stacked unit by unit, W (M x M, symmetric) or [] for the identity,
// settings a struct whose fields are all optional (the library's defaults otherwise):
//   task            'sup' | 'udmax' | 'sequential' | 'known' | 'intervals'
//   breaks          m (sup, udmax) or l (sequential)
//   dates           1-based breaks (known, intervals)
//   minRegimeLength, clusters ('units' | 'observations' | 'periods' | 'classical' | 'twoway' | 'hac'; 'intervals'
//   takes the first four), signs ('units' | 'periods' | 'observations': the bootstrap's sign
//   pattern), replications, seed, level, threads
//   method          'intervals': 'lr' (the likelihood-ratio inversion) or 'bai' (Bai's interval)
//   observed        M x T logical: the pairs observed (the others' rows of y and X hold zeros)
//   periodWeights   M x T: the time effects' weights the data were concentrated with
//   unitEffects     true when the data were demeaned within units (counted with time effects)
//   constant        1 x K logical: the coefficients the same in every regime (partial change)
//   unitEffectInverse  M x M: two-way effects on an unbalanced panel, the pseudo-inverse of the
//                   unit effects' normal matrix once the time effects are out (each draw is
//                   projected again with it)
//   sharedEffects   true: y and X as observed (time effects concentrated out, not demeaned
//                   within units), the unit effects shared by every regime and profiled out of
//                   each fit, the dates the least-SSR partitions of that model
//                   (segments/effects_break_test.h; 'sup', 'udmax', 'known'; W full or [])
//   ssrFloor        with sharedEffects: the search's proof tolerance
// result: statistic, dates, nullDates, byBreaks, byDate ('sup' with one break: the statistic
// with the break at each period, NaN where no break fits; empty otherwise), replications
// (column); for 'intervals' the field intervals (m x 2, first and last admitted period,
// 1-based). The toolbox checks every option with messages that name it; the checks here guard
// the library.
//
// mexErrMsgIdAndTxt and every mxCreate function (which raises when the host is out of memory) are
// only called from mexFunction's own scope, outside any try block, while no object with a
// destructor is alive; the library runs inside runTask, which catches everything.
#include "mex.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "gateway/argument_checks.h"
#include "gateway/host_interrupt.h"
#include "gateway/option_parsing.h"
#include "numerics/memory_budget.h"
#include "segments/break_tests.h"
#include "segments/effects_break_test.h"

namespace {

using panelbrk::gateway::Argument;
using panelbrk::gateway::checkMatrix;
using panelbrk::gateway::checkRealDoubles;
using panelbrk::gateway::checkSemidefiniteWeights;
using panelbrk::gateway::checkValues;
using panelbrk::gateway::describeSize;
using panelbrk::gateway::readText;
using panelbrk::gateway::reject;
using panelbrk::gateway::Rejection;
using panelbrk::gateway::shapeOf;
namespace segments = panelbrk::segments;

enum class Task { sup, udmax, sequential, known, intervals };
enum class Failure { none, outOfMemory, invalid, interrupted, internal };

// The host's Ctrl-C, for the library's interrupt hook.
bool interruptRequested(void*) { return panelbrk::gateway::hostInterruptPending(); }
const panelbrk::InterruptHook kHostInterrupt = {interruptRequested, nullptr};

const char* const kInputNames[4] = {"y", "X", "W", "T"};

// Settings read from the struct, held in plain storage (no destructor) until the run.
struct Plain {
    Task task = Task::sup;
    double breaks = 0, minRegimeLength = 0, replications = 0, seed = 0, level = 0, threads = 0;
    segments::ScoreClusters clusters = segments::ScoreClusters::units;
    segments::SignBlocks signs = segments::SignBlocks::units;
    bool fStatistic = false;
    bool baiIntervals = false;
    bool unitEffects = false;
    bool sharedEffects = false;
    double ssrFloor = 0;
    const mxArray* dates = nullptr;
    const mxArray* observed = nullptr;
    const mxArray* periodWeights = nullptr;
    const mxArray* constant = nullptr;
    const mxArray* unitEffectInverse = nullptr;
    const mxArray* moments = nullptr;      // 'intervals': res.moments of panelbrk_segments
    int M = 0, T = 0, K = 0;
    bool denseW = false;   // W given full
};

bool scalarField(const mxArray* s, const char* name, double& value, Rejection& rejection) {
    const mxArray* field = mxGetField(s, 0, name);
    if (field == nullptr) return true;
    if (!mxIsDouble(field) || mxIsComplex(field) || mxGetNumberOfElements(field) != 1 ||
        !std::isfinite(mxGetScalar(field)))
        return reject(rejection, "panelbrk:invalidOption", "settings.%s must be a finite real scalar.", name);
    value = mxGetScalar(field);
    return true;
}

// settings.observed and settings.periodWeights: M x T, the one logical, the other finite real
// doubles; and the rows of the pairs not observed zero in y and X.
bool readPanelMasks(const mxArray* s, Plain& plain, Rejection& rejection) {
    const std::size_t M = static_cast<std::size_t>(plain.M), T = static_cast<std::size_t>(plain.T);
    plain.observed = mxGetField(s, 0, "observed");
    if (plain.observed != nullptr) {
        if (!mxIsLogical(plain.observed) || mxIsSparse(plain.observed) || mxGetM(plain.observed) != M ||
            mxGetN(plain.observed) != T)
            return reject(rejection, "panelbrk:invalidOption",
                          "settings.observed must be a full logical %d x %d matrix (units by periods).",
                          plain.M, plain.T);
    }
    plain.periodWeights = mxGetField(s, 0, "periodWeights");
    if (plain.periodWeights != nullptr) {
        const Argument weights = {plain.periodWeights, "settings.periodWeights", 5};
        if (!mxIsDouble(plain.periodWeights) || mxIsComplex(plain.periodWeights) ||
            mxIsSparse(plain.periodWeights) || mxGetM(plain.periodWeights) != M ||
            mxGetN(plain.periodWeights) != T || !checkValues(weights, false, rejection))
            return reject(rejection, "panelbrk:invalidOption",
                          "settings.periodWeights must be a real finite %d x %d matrix (units by periods).",
                          plain.M, plain.T);
    }
    plain.unitEffectInverse = mxGetField(s, 0, "unitEffectInverse");
    if (plain.unitEffectInverse != nullptr) {
        const Argument inverse = {plain.unitEffectInverse, "settings.unitEffectInverse", 5};
        if (!mxIsDouble(plain.unitEffectInverse) || mxIsComplex(plain.unitEffectInverse) ||
            mxIsSparse(plain.unitEffectInverse) || mxGetM(plain.unitEffectInverse) != M ||
            mxGetN(plain.unitEffectInverse) != M || !checkValues(inverse, false, rejection))
            return reject(rejection, "panelbrk:invalidOption",
                          "settings.unitEffectInverse must be a real finite %d x %d matrix.", plain.M, plain.M);
        if (plain.observed == nullptr || plain.periodWeights == nullptr || !plain.unitEffects)
            return reject(rejection, "panelbrk:invalidOption",
                          "settings.unitEffectInverse goes with settings.observed, periodWeights and "
                          "unitEffects (two-way effects on an unbalanced panel).");
    }
    plain.constant = mxGetField(s, 0, "constant");
    if (plain.constant != nullptr) {
        const mxLogical* c = mxIsLogical(plain.constant) ? mxGetLogicals(plain.constant) : nullptr;
        std::size_t breaking = 0;
        if (c != nullptr && !mxIsSparse(plain.constant) &&
            mxGetNumberOfElements(plain.constant) == static_cast<std::size_t>(plain.K))
            for (int k = 0; k < plain.K; ++k) breaking += !c[k];
        if (breaking == 0)
            return reject(rejection, "panelbrk:invalidOption",
                          "settings.constant must be a full logical 1 x %d mask with at least one "
                          "coefficient false (breaking).", plain.K);
    }
    return true;
}

// settings.moments ('intervals' only): res.moments of panelbrk_segments on the same panel, a
// real finite (K*K+K+1) x (T+1) matrix; the intervals then take it instead of forming it.
bool readMoments(const mxArray* s, Plain& plain, Rejection& rejection) {
    plain.moments = mxGetField(s, 0, "moments");
    if (plain.moments == nullptr) return true;
    if (plain.task != Task::intervals)
        return reject(rejection, "panelbrk:invalidOption",
                      "settings.moments goes with task 'intervals' only; leave it out of the tests.");
    const Argument moments = {plain.moments, "settings.moments", 5};
    if (!mxIsDouble(plain.moments) || mxIsComplex(plain.moments) || mxIsSparse(plain.moments) ||
        mxGetM(plain.moments) != segments::packedMomentRows(plain.K) ||
        mxGetN(plain.moments) != static_cast<std::size_t>(plain.T) + 1 || !checkValues(moments, false, rejection))
        return reject(rejection, "panelbrk:invalidOption",
                      "settings.moments must be res.moments of panelbrk_segments on the same panel: a "
                      "real finite %d x %d matrix (K*K+K+1 by T+1).",
                      static_cast<int>(segments::packedMomentRows(plain.K)), plain.T + 1);
    return panelbrk::gateway::checkMomentsConsistent(moments, plain.K, plain.T, rejection);
}

// The rows of the pairs settings.observed marks false hold zeros in y and X.
bool checkUnobservedRows(const mxArray* prhs[], const Plain& plain, Rejection& rejection) {
    if (plain.observed == nullptr) return true;
    const mxLogical* observed = mxGetLogicals(plain.observed);
    const double* y = mxGetPr(prhs[0]);
    const double* X = mxGetPr(prhs[1]);
    const std::size_t M = static_cast<std::size_t>(plain.M), T = static_cast<std::size_t>(plain.T);
    for (std::size_t i = 0; i < M; ++i)
        for (std::size_t t = 0; t < T; ++t) {
            if (observed[i + M * t]) continue;
            const std::size_t row = i * T + t;
            bool zero = y[row] == 0.0;
            for (int k = 0; k < plain.K && zero; ++k) zero = X[row + M * T * k] == 0.0;
            if (!zero)
                return reject(rejection, "panelbrk:invalidOption",
                              "settings.observed marks unit %llu in period %llu not observed, but "
                              "its row %llu of y or X is not zero.",
                              static_cast<unsigned long long>(i + 1), static_cast<unsigned long long>(t + 1),
                              static_cast<unsigned long long>(row + 1));
        }
    return true;
}

bool readSettings(const mxArray* s, Plain& plain, Rejection& rejection) {
    // The defaults are the library's.
    const segments::BreakTestSettings testDefaults;
    const segments::IntervalSettings intervalDefaults;
    plain.breaks = testDefaults.breaks;
    plain.minRegimeLength = testDefaults.minRegimeLength;
    plain.replications = static_cast<double>(testDefaults.replications);
    plain.seed = static_cast<double>(testDefaults.seed);
    plain.threads = testDefaults.threads;
    plain.level = intervalDefaults.level;
    if (!mxIsStruct(s) || mxGetNumberOfElements(s) != 1)
        return reject(rejection, "panelbrk:invalidOption", "settings (input 5) must be a scalar struct.");
    char text[32];
    const mxArray* task = mxGetField(s, 0, "task");
    if (task != nullptr) {
        const char* const names[] = {"sup", "udmax", "sequential", "known", "intervals"};
        bool found = false;
        if (readText(task, text, sizeof text))
            for (int n = 0; n < 5; ++n)
                if (std::strcmp(text, names[n]) == 0) {
                    plain.task = static_cast<Task>(n);
                    found = true;
                }
        if (!found)
            return reject(rejection, "panelbrk:invalidOption",
                          "settings.task must be 'sup', 'udmax', 'sequential', 'known' or 'intervals'.");
    }
    const mxArray* method = mxGetField(s, 0, "method");
    if (method != nullptr) {
        if (!readText(method, text, sizeof text) || (std::strcmp(text, "lr") != 0 && std::strcmp(text, "bai") != 0))
            return reject(rejection, "panelbrk:invalidOption", "settings.method must be 'lr' or 'bai'.");
        plain.baiIntervals = std::strcmp(text, "bai") == 0;
    }
    const mxArray* clusters = mxGetField(s, 0, "clusters");
    if (clusters != nullptr) {
        const char* const names[] = {"units", "observations", "periods", "classical", "twoway", "hac"};
        const segments::ScoreClusters kinds[] = {segments::ScoreClusters::units, segments::ScoreClusters::observations,
                                                 segments::ScoreClusters::periods, segments::ScoreClusters::classical,
                                                 segments::ScoreClusters::twoway, segments::ScoreClusters::hac};
        const int choices = plain.task != Task::intervals ? 6 : 4;
        bool found = false;
        if (readText(clusters, text, sizeof text))
            for (int n = 0; n < choices; ++n)
                if (std::strcmp(text, names[n]) == 0) {
                    plain.clusters = kinds[n];
                    found = true;
                }
        if (!found)
            return reject(rejection, "panelbrk:invalidOption",
                          plain.task == Task::intervals
                              ? "settings.clusters must be 'units', 'observations', 'periods' or 'classical' for "
                                "'intervals'."
                              : "settings.clusters must be 'units', 'observations', 'periods', 'classical', 'twoway' "
                                "or 'hac'.");
    }
    const mxArray* signs = mxGetField(s, 0, "signs");
    if (signs != nullptr) {
        const char* const names[] = {"units", "periods", "observations"};
        const segments::SignBlocks kinds[] = {segments::SignBlocks::units, segments::SignBlocks::periods,
                                              segments::SignBlocks::observations};
        bool found = false;
        if (readText(signs, text, sizeof text))
            for (int n = 0; n < 3; ++n)
                if (std::strcmp(text, names[n]) == 0) {
                    plain.signs = kinds[n];
                    found = true;
                }
        if (!found)
            return reject(rejection, "panelbrk:invalidOption",
                          "settings.signs must be 'units', 'periods' or 'observations'.");
    }
    const mxArray* statistic = mxGetField(s, 0, "statistic");
    if (statistic != nullptr) {
        if (!readText(statistic, text, sizeof text) ||
            (std::strcmp(text, "wald") != 0 && std::strcmp(text, "f") != 0))
            return reject(rejection, "panelbrk:invalidOption", "settings.statistic must be 'wald' or 'f'.");
        plain.fStatistic = std::strcmp(text, "f") == 0;
    }
    if (!scalarField(s, "breaks", plain.breaks, rejection) ||
        !scalarField(s, "minRegimeLength", plain.minRegimeLength, rejection) ||
        !scalarField(s, "replications", plain.replications, rejection) ||
        !scalarField(s, "seed", plain.seed, rejection) || !scalarField(s, "level", plain.level, rejection) ||
        !scalarField(s, "threads", plain.threads, rejection))
        return false;
    const double whole[] = {plain.breaks, plain.minRegimeLength, plain.replications, plain.seed, plain.threads};
    for (double v : whole)
        if (v != std::floor(v) || v < 0 || v > 2147483647.0)
            return reject(rejection, "panelbrk:invalidOption",
                          "settings.breaks, minRegimeLength, replications, seed and threads must be "
                          "whole numbers from 0 to 2^31-1.");
    const mxArray* unitEffects = mxGetField(s, 0, "unitEffects");
    if (unitEffects != nullptr) {
        if ((!mxIsLogical(unitEffects) && !mxIsDouble(unitEffects)) || mxIsComplex(unitEffects) ||
            mxGetNumberOfElements(unitEffects) != 1)
            return reject(rejection, "panelbrk:invalidOption", "settings.unitEffects must be true or false.");
        plain.unitEffects = mxGetScalar(unitEffects) != 0;
    }
    const mxArray* sharedEffects = mxGetField(s, 0, "sharedEffects");
    if (sharedEffects != nullptr) {
        if (!mxIsLogical(sharedEffects) || mxGetNumberOfElements(sharedEffects) != 1)
            return reject(rejection, "panelbrk:invalidOption", "settings.sharedEffects must be true or false.");
        plain.sharedEffects = mxGetScalar(sharedEffects) != 0;
        if (plain.sharedEffects && (plain.task == Task::sequential || plain.task == Task::intervals))
            return reject(rejection, "panelbrk:invalidOption",
                          "settings.sharedEffects goes with the tasks 'sup', 'udmax' and 'known'.");
    }
    if (!scalarField(s, "ssrFloor", plain.ssrFloor, rejection)) return false;
    if (!(plain.ssrFloor >= 0))
        return reject(rejection, "panelbrk:invalidOption", "settings.ssrFloor must be at least 0.");
    if (!readPanelMasks(s, plain, rejection) || !readMoments(s, plain, rejection)) return false;
    plain.dates = mxGetField(s, 0, "dates");
    if (plain.dates != nullptr) {
        const Argument dates = {plain.dates, "settings.dates", 5};
        std::uint64_t count = 0;
        if (!mxIsDouble(plain.dates) || mxIsComplex(plain.dates) || mxIsSparse(plain.dates))
            return reject(rejection, "panelbrk:invalidOption", "settings.dates must be real finite periods.");
        if (!shapeOf(plain.dates).elementCount(count) || count > static_cast<std::uint64_t>(plain.T - 1))
            return reject(rejection, "panelbrk:tooManyBreaks",
                          "settings.dates holds more dates than the %d periods allow (at most %d).",
                          plain.T, plain.T - 1);
        if (!checkValues(dates, false, rejection))
            return reject(rejection, "panelbrk:invalidOption", "settings.dates must be real finite periods.");
        const double* d = mxGetPr(plain.dates);
        for (std::size_t n = 0; n < mxGetNumberOfElements(plain.dates); ++n)
            if (d[n] != std::floor(d[n]) || d[n] < 2 || d[n] > plain.T)
                return reject(rejection, "panelbrk:invalidOption",
                              "settings.dates must be whole periods from 2 to T = %d.", plain.T);
    }
    return true;
}

// The breaks the task sizes its rows by: sup and udmax m, sequential l (then l + 1 dates);
// the tests at given dates take their sizes from the dates.
bool breaksSizeRows(Task task) { return task == Task::sup || task == Task::udmax || task == Task::sequential; }

// Every size the outputs are made with checked against the panel before they are made: the
// breaks against what regimes of minRegimeLength periods allow, the replications (one double
// each in the result, none held twice) with the library's tables against the memory the
// process may still take.
bool checkSizes(const Plain& plain, Rejection& rejection) {
    if (plain.minRegimeLength < 1 || plain.minRegimeLength > plain.T)
        return reject(rejection, "panelbrk:invalidOption",
                      "settings.minRegimeLength must be a whole number of periods from 1 to T = %d; "
                      "given %g.", plain.T, plain.minRegimeLength);
    const double most = std::floor(plain.T / plain.minRegimeLength) - 1;
    const double needed = plain.task == Task::sequential ? plain.breaks + 1 : plain.breaks;
    if (breaksSizeRows(plain.task) && needed > most)
        return reject(rejection, "panelbrk:tooManyBreaks",
                      "settings.breaks is %g, but %d periods in regimes of at least %g periods "
                      "allow at most %g breaks%s.",
                      plain.breaks, plain.T, plain.minRegimeLength, most,
                      plain.task == Task::sequential ? " (the sequential test adds one to l)" : "");
    // The library's largest tables: the regressors, W X and their residuals, the grams, the
    // engine's table of every admissible segment, each replication's draw, and a dense W read
    // again.
    const std::uint64_t M = plain.M, T = plain.T, K = plain.K, N = M * T;
    const std::uint64_t ends = T - static_cast<std::uint64_t>(plain.minRegimeLength) + 1;
    const std::uint64_t replications = static_cast<std::uint64_t>(plain.replications);
    const std::uint64_t doubles = replications + 3 * N * K + 6 * N + 3 * K * K * T + ends * (ends + 1) / 2 +
                                  (plain.denseW ? M * M : 0);
    const std::uint64_t bytes = doubles * sizeof(double);
    if (panelbrk::allocationFits(bytes)) return true;
    return reject(rejection, "panelbrk:outOfMemory",
                  "Out of memory: the break test needs about %.3g GB (%llu replications of 8 bytes "
                  "each, M = %d, T = %d, K = %d), more than the %.3g GB the process may still "
                  "take. Ask for fewer replications (panelbrk_test's 'Replications'), or free memory.",
                  static_cast<double>(bytes) / 1e9, static_cast<unsigned long long>(replications),
                  plain.M, plain.T, plain.K, static_cast<double>(panelbrk::availableMemoryBytes()) / 1e9);
}

// settings.periodWeights: each period's weights of its observed units sum to 1 (to 1e-8 of
// their absolute sum), and those of the units not observed are zero, as the time effects'
// weights are; others concentrate the draws by no time effects.
bool checkPeriodWeights(const Plain& plain, Rejection& rejection) {
    if (plain.periodWeights == nullptr) return true;
    const double* w = mxGetPr(plain.periodWeights);
    const mxLogical* observed = plain.observed != nullptr ? mxGetLogicals(plain.observed) : nullptr;
    const std::size_t M = static_cast<std::size_t>(plain.M);
    for (std::size_t t = 0; t < static_cast<std::size_t>(plain.T); ++t) {
        double sum = 0.0, size = 0.0;
        for (std::size_t i = 0; i < M; ++i) {
            const double v = w[i + M * t];
            if (observed != nullptr && !observed[i + M * t] && v != 0.0)
                return reject(rejection, "panelbrk:invalidOption",
                              "settings.periodWeights(%llu, %llu) is %g, but settings.observed "
                              "marks unit %llu not observed in period %llu: its weight must be 0.",
                              static_cast<unsigned long long>(i + 1), static_cast<unsigned long long>(t + 1), v,
                              static_cast<unsigned long long>(i + 1), static_cast<unsigned long long>(t + 1));
            sum += v;
            size += std::fabs(v);
        }
        if (!(std::fabs(sum - 1.0) <= 1e-8 * std::fmax(size, 1.0)))
            return reject(rejection, "panelbrk:invalidOption",
                          "settings.periodWeights: the weights of period %llu sum to %.17g, not 1; "
                          "each column holds the time effects' weights of the period's observed "
                          "units, which sum to 1.",
                          static_cast<unsigned long long>(t + 1), sum);
    }
    return true;
}

// The counts of inputs, then of outputs, as every module checks them first.
bool checkCounts(int nlhs, int nrhs, Rejection& rejection) {
    if (nrhs != 5)
        return reject(rejection, nrhs < 5 ? "panelbrk:tooFewInputs" : "panelbrk:tooManyInputs",
                      "panelbrk_breaktest(y, X, W, T, settings) takes 5 inputs; given %d.", nrhs);
    if (nlhs > 1) return reject(rejection, "panelbrk:tooManyOutputs", "panelbrk_breaktest returns one struct.");
    return true;
}

// settings.unitEffectInverse checked as the pseudo-inverse P of the unit effects' normal
// matrix S = sum_t (D_t W D_t - w_t u_t'), u_t = D_t W o_t (D_t = diag(o_t), o_t the units
// observed in period t, w_t its weights, W used as (W + W')/2): on a fixed pseudo-random v, the
// Penrose conditions S P S v = S v and P S P v = P v hold to 1e-3 of the vectors' norms (a
// pseudo-inverse formed with any sound cut-off of small eigenvalues meets them far closer).
// Each product with S is one pass over W for the T periods together (W times an M x T matrix).
bool checkUnitEffectInverse(const mxArray* prhs[], const Plain& plain, Rejection& rejection) {
    if (plain.unitEffectInverse == nullptr) return true;
    const std::size_t M = static_cast<std::size_t>(plain.M), T = static_cast<std::size_t>(plain.T);
    const double* P = mxGetPr(plain.unitEffectInverse);
    const double* weights = mxGetPr(plain.periodWeights);
    const mxLogical* observed = mxGetLogicals(plain.observed);
    const mxArray* W = prhs[2];
    const bool identity = mxGetM(W) == 0 || mxGetN(W) == 0;
    const panelbrk::SparseColumns sparse = panelbrk::gateway::sparseColumnsOf(W);
    const double* dense = identity || sparse.given() ? nullptr : mxGetPr(W);
    bool sound = true;
    try {
        // An exactly symmetric dense W (the usual case) needs W Z alone, not (W Z + W' Z)/2.
        const bool symmetric = dense != nullptr && panelbrk::isExactlySymmetric(dense, static_cast<panelbrk::Index>(M));
        std::vector<double> Z(M * T), Y(M * T);
        // S v: Z's column t is D_t v, Y = (W + W')/2 Z in one pass over W, then
        // sum_t D_t y_t - w_t (o_t' y_t).
        const auto applyS = [&](const std::vector<double>& v, std::vector<double>& out) {
            for (std::size_t t = 0; t < T; ++t)
                for (std::size_t i = 0; i < M; ++i) Z[i + M * t] = observed[i + M * t] ? v[i] : 0.0;
            if (identity) {
                Y = Z;
            } else {
                std::fill(Y.begin(), Y.end(), 0.0);
                const double half = symmetric ? 1.0 : 0.5;
                for (std::size_t j = 0; j < M; ++j) {
                    if (sparse.given()) {
                        for (std::ptrdiff_t q = sparse.columnStart[j]; q < sparse.columnStart[j + 1]; ++q) {
                            const std::size_t i = static_cast<std::size_t>(sparse.rowIndex[q]);
                            const double w = 0.5 * sparse.values[q];
                            for (std::size_t t = 0; t < T; ++t) {
                                Y[i + M * t] += w * Z[j + M * t];
                                Y[j + M * t] += w * Z[i + M * t];
                            }
                        }
                        continue;
                    }
                    const double* column = dense + M * j;
                    for (std::size_t t = 0; t < T; ++t) {
                        const double z = half * Z[j + M * t];
                        double* y = Y.data() + M * t;
                        for (std::size_t i = 0; i < M; ++i) y[i] += column[i] * z;
                        if (symmetric) continue;
                        const double* zt = Z.data() + M * t;
                        double dot = 0.0;
                        for (std::size_t i = 0; i < M; ++i) dot += column[i] * zt[i];
                        Y[j + M * t] += 0.5 * dot;
                    }
                }
            }
            std::fill(out.begin(), out.end(), 0.0);
            for (std::size_t t = 0; t < T; ++t) {
                double share = 0.0;   // u_t'v = o_t' W D_t v
                for (std::size_t i = 0; i < M; ++i)
                    if (observed[i + M * t]) share += Y[i + M * t];
                for (std::size_t i = 0; i < M; ++i)
                    out[i] += (observed[i + M * t] ? Y[i + M * t] : 0.0) - weights[i + M * t] * share;
            }
        };
        const auto applyP = [&](const std::vector<double>& v, std::vector<double>& out) {
            std::fill(out.begin(), out.end(), 0.0);
            for (std::size_t j = 0; j < M; ++j)
                for (std::size_t i = 0; i < M; ++i) out[i] += P[i + M * j] * v[j];
        };
        const auto distance = [](const std::vector<double>& a, const std::vector<double>& b) {
            double d = 0.0, n = 0.0;
            for (std::size_t i = 0; i < a.size(); ++i) {
                d += (a[i] - b[i]) * (a[i] - b[i]);
                n += b[i] * b[i];
            }
            return !(std::sqrt(d) <= 1e-3 * std::sqrt(n));
        };
        std::vector<double> v(M), a(M), b(M), c(M);
        std::uint64_t state = 0x9e3779b97f4a7c15ull;
        for (double& x : v) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            x = static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
        }
        applyS(v, a);      // S v
        applyP(a, b);      // P S v
        applyS(b, c);      // S P S v
        if (distance(c, a)) sound = false;
        applyP(v, a);      // P v
        applyS(a, b);      // S P v
        applyP(b, c);      // P S P v
        if (distance(c, a)) sound = false;
    } catch (...) {
        return reject(rejection, "panelbrk:outOfMemory",
                      "Out of memory while checking settings.unitEffectInverse (M = %d).", plain.M);
    }
    if (sound) return true;
    return reject(rejection, "panelbrk:invalidOption",
                  "settings.unitEffectInverse is not the pseudo-inverse of the unit effects' normal "
                  "matrix sum_t (D_t W D_t - w_t u_t') that settings.observed, settings.periodWeights "
                  "and W give: pass the one formed from them (panelbrk_test does), or leave it out.");
}

bool checkCall(const mxArray* prhs[], Plain& plain, Rejection& rejection) {
    if (!checkRealDoubles(prhs, kInputNames, 4, rejection, 2)) return false;   // W may be sparse
    for (int n = 0; n < 3; ++n)
        if (!checkMatrix({prhs[n], kInputNames[n], n + 1}, rejection)) return false;
    if (mxGetM(prhs[1]) > panelbrk::gateway::kLargestSize || mxGetN(prhs[1]) > panelbrk::gateway::kLargestSize)
        return reject(rejection, "panelbrk:tooLarge",
                      "X (input 2) is %s: its rows (M*T) and columns (K) must not exceed %llu each.",
                      describeSize(shapeOf(prhs[1])).text,
                      static_cast<unsigned long long>(panelbrk::gateway::kLargestSize));
    const double T = mxGetNumberOfElements(prhs[3]) == 1 ? mxGetScalar(prhs[3]) : -1;
    const std::size_t rows = mxGetM(prhs[1]);
    if (!(T >= 1) || T != std::floor(T) || T > 2147483647.0 || rows % static_cast<std::size_t>(T) != 0 ||
        rows == 0)
        return reject(rejection, "panelbrk:sizeMismatch",
                      "T (input 4) must be a whole number dividing the %llu rows of X.",
                      static_cast<unsigned long long>(rows));
    plain.T = static_cast<int>(T);
    plain.M = static_cast<int>(rows / plain.T);
    plain.K = static_cast<int>(mxGetN(prhs[1]));
    if (mxGetNumberOfElements(prhs[0]) != rows)
        return reject(rejection, "panelbrk:sizeMismatch", "y (input 1) must have one element per row of X (%llu).",
                      static_cast<unsigned long long>(rows));
    // Empty (a dimension 0, so no element count can wrap) for the identity, else M x M.
    const bool identity = mxGetM(prhs[2]) == 0 || mxGetN(prhs[2]) == 0;
    if (!identity && (mxGetM(prhs[2]) != static_cast<std::size_t>(plain.M) || mxGetN(prhs[2]) != static_cast<std::size_t>(plain.M)))
        return reject(rejection, "panelbrk:sizeMismatch", "W (input 3) must be %d x %d or []; given %s.",
                      plain.M, plain.M, describeSize(shapeOf(prhs[2])).text);
    if (plain.K < 1)
        return reject(rejection, "panelbrk:sizeMismatch", "X (input 2) must have at least one column.");
    plain.denseW = !identity && !mxIsSparse(prhs[2]);
    // The values of y, X and W only once every size is known to fit the panel and the memory.
    if (!panelbrk::gateway::checkPanelProducts(static_cast<std::uint64_t>(plain.M), static_cast<std::uint64_t>(plain.T),
                                               static_cast<std::uint64_t>(plain.K), rejection) ||
        !readSettings(prhs[4], plain, rejection) || !checkSizes(plain, rejection))
        return false;
    if (plain.sharedEffects && mxIsSparse(prhs[2]) && mxGetNumberOfElements(prhs[2]) != 0)
        return reject(rejection, "panelbrk:invalidOption",
                      "settings.sharedEffects takes W (input 3) full or []; pass full(W).");
    for (int n = 0; n < 3; ++n)
        if (!checkValues({prhs[n], kInputNames[n], n + 1}, false, rejection)) return false;
    return checkSemidefiniteWeights({prhs[2], kInputNames[2], 3}, rejection) &&
           checkUnobservedRows(prhs, plain, rejection) && checkPeriodWeights(plain, rejection) &&
           checkUnitEffectInverse(prhs, plain, rejection);
}

// The outputs' fields; a task other than 'intervals' has all but the last.
enum Field { kStatistic, kDates, kNullDates, kByBreaks, kByDate, kReplications, kIntervals, kFieldCount };
const char* const kFieldNames[kFieldCount] = {"statistic", "dates",  "nullDates",    "byBreaks",
                                              "byDate",    "replications", "intervals"};

// How many of the periods made room for in the row fields the run filled.
struct Lengths {
    std::size_t dates = 0, nullDates = 0, byBreaks = 0;
    char reason[256] = {};   // the library's words for settings it refused (no allocation)
};

// Copies periods (0-based) into a row made with room for them, 1-based; false when they do
// not fit.
bool writePeriods(const std::vector<int>& periods, mxArray* row, std::size_t& length) {
    if (periods.size() > mxGetNumberOfElements(row)) return false;
    double* d = mxGetPr(row);
    for (std::size_t n = 0; n < periods.size(); ++n) d[n] = periods[n] + 1.0;
    length = periods.size();
    return true;
}

// Runs the task and writes its results into the host arrays made for them (fields); everything
// it allocated is released by the time it returns.
Failure runTask(const mxArray* prhs[], const Plain& plain, mxArray* const* fields, Lengths& lengths) {
    try {
        // W = [] (0 x 0, full or sparse) is the identity.
        const bool identity = mxGetNumberOfElements(prhs[2]) == 0;
        segments::PanelData panel{mxGetPr(prhs[0]), mxGetPr(prhs[1]), nullptr,
                                  plain.M, plain.T, plain.K, {}};
        if (!identity) panel.sparseW = panelbrk::gateway::sparseColumnsOf(prhs[2]);
        if (!identity && !panel.sparseW.given()) panel.W = mxGetPr(prhs[2]);
        std::vector<int> dates;
        if (plain.dates != nullptr) {
            const double* d = mxGetPr(plain.dates);
            for (std::size_t n = 0; n < mxGetNumberOfElements(plain.dates); ++n)
                dates.push_back(static_cast<int>(d[n]) - 1);
        }
        const segments::ScoreClusters clusters = plain.clusters;
        if (plain.task == Task::intervals) {
            segments::IntervalSettings settings;
            settings.breaks = dates;
            settings.level = plain.level;
            settings.minRegimeLength = static_cast<int>(plain.minRegimeLength);
            settings.clusters = clusters;
            settings.threads = static_cast<int>(plain.threads);
            if (plain.baiIntervals) settings.method = segments::IntervalMethod::bai;
            if (plain.observed != nullptr) {
                const mxLogical* o = mxGetLogicals(plain.observed);
                settings.observed.assign(o, o + static_cast<std::size_t>(plain.M) * plain.T);
            }
            if (plain.constant != nullptr) {
                const mxLogical* c = mxGetLogicals(plain.constant);
                settings.constant.assign(c, c + plain.K);
            }
            segments::ResidualMoments moments;
            if (plain.moments != nullptr) {
                segments::unpackMoments(mxGetPr(plain.moments), plain.M, plain.T, plain.K, moments);
                settings.moments = &moments;
            }
            std::vector<int> first, last;
            segments::dateIntervals(panel, settings, first, last);
            if (2 * first.size() != mxGetNumberOfElements(fields[kIntervals])) return Failure::internal;
            double* d = mxGetPr(fields[kIntervals]);
            for (std::size_t n = 0; n < first.size(); ++n) {
                d[n] = first[n] + 1.0;
                d[n + first.size()] = last[n] + 1.0;
            }
            return Failure::none;
        }
        segments::BreakTestSettings settings;
        const segments::BreakTest tests[] = {segments::BreakTest::sup, segments::BreakTest::udmax,
                                             segments::BreakTest::sequential, segments::BreakTest::known};
        settings.test = tests[static_cast<int>(plain.task)];
        settings.breaks = static_cast<int>(plain.breaks);
        settings.dates = dates;
        settings.minRegimeLength = static_cast<int>(plain.minRegimeLength);
        settings.clusters = clusters;
        settings.signs = plain.signs;
        settings.statistic = plain.fStatistic ? segments::BreakStatistic::f : segments::BreakStatistic::wald;
        settings.replications = static_cast<long long>(plain.replications);
        settings.seed = static_cast<std::uint64_t>(plain.seed);
        settings.threads = static_cast<int>(plain.threads);
        settings.interrupt = kHostInterrupt;
        const std::size_t pairs = static_cast<std::size_t>(plain.M) * plain.T;
        if (plain.observed != nullptr) {
            const mxLogical* o = mxGetLogicals(plain.observed);
            settings.observed.assign(o, o + pairs);
        }
        if (plain.periodWeights != nullptr) {
            const double* w = mxGetPr(plain.periodWeights);
            settings.periodWeights.assign(w, w + pairs);
        }
        settings.unitEffects = plain.unitEffects;
        if (plain.unitEffectInverse != nullptr) {
            const double* v = mxGetPr(plain.unitEffectInverse);
            settings.unitEffectInverse.assign(v, v + static_cast<std::size_t>(plain.M) * plain.M);
        }
        if (plain.constant != nullptr) {
            const mxLogical* c = mxGetLogicals(plain.constant);
            settings.constant.assign(c, c + plain.K);
        }
        segments::BreakTestResult result;
        if (plain.sharedEffects) {
            segments::EffectsTestSettings shared;
            shared.test = settings.test;
            shared.breaks = settings.breaks;
            shared.dates = settings.dates;
            shared.minRegimeLength = settings.minRegimeLength;
            shared.clusters = settings.clusters;
            shared.signs = settings.signs;
            shared.statistic = settings.statistic;
            shared.replications = settings.replications;
            shared.seed = settings.seed;
            shared.threads = settings.threads;
            shared.observed = settings.observed;
            shared.periodWeights = settings.periodWeights;
            shared.unitEffectInverse = settings.unitEffectInverse;
            shared.constant = settings.constant;
            shared.ssrFloor = plain.ssrFloor;
            shared.interrupt = settings.interrupt;
            segments::EffectsTestResult found;
            segments::runEffectsBreakTest(panel.y, panel.X, panel.W, plain.M, plain.T, plain.K, shared, found);
            result.statistic = found.statistic;
            result.dates = found.dates;
            result.byBreaks = found.byBreaks;
            result.byDate = found.byDate;
            if (found.replications.size() != mxGetNumberOfElements(fields[kReplications])) return Failure::internal;
            std::copy(found.replications.begin(), found.replications.end(), mxGetPr(fields[kReplications]));
        } else {
            result.replicationTarget = mxGetPr(fields[kReplications]);
            segments::runBreakTest(panel, settings, result);
        }
        *mxGetPr(fields[kStatistic]) = result.statistic;
        if (!writePeriods(result.dates, fields[kDates], lengths.dates) ||
            !writePeriods(result.nullDates, fields[kNullDates], lengths.nullDates) ||
            result.byBreaks.size() > mxGetNumberOfElements(fields[kByBreaks]) ||
            result.byDate.size() != mxGetNumberOfElements(fields[kByDate]) || !result.replications.empty())
            return Failure::internal;
        std::copy(result.byBreaks.begin(), result.byBreaks.end(), mxGetPr(fields[kByBreaks]));
        lengths.byBreaks = result.byBreaks.size();
        std::copy(result.byDate.begin(), result.byDate.end(), mxGetPr(fields[kByDate]));
        return Failure::none;
    } catch (const std::bad_alloc&) {
        return Failure::outOfMemory;
    } catch (const std::invalid_argument& refused) {
        std::snprintf(lengths.reason, sizeof lengths.reason, "%s", refused.what());
        return Failure::invalid;
    } catch (const panelbrk::Interrupted&) {
        return Failure::interrupted;
    } catch (...) {
        return Failure::internal;
    }
}

mxArray* matrix(std::size_t rows, std::size_t cols) {
    return mxCreateDoubleMatrix(static_cast<mwSize>(rows), static_cast<mwSize>(cols), mxREAL);
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    Rejection rejection;
    Plain plain;
    if (!checkCounts(nlhs, nrhs, rejection) || !checkCall(prhs, plain, rejection)) {
        mexErrMsgIdAndTxt(rejection.identifier, "%s", rejection.message);
        return;
    }
    // Every output is made before the run, which writes straight into it; the rows of periods
    // with room for the most the task can give, cut to what it gave afterwards. A host that runs
    // out of memory here raises, and frees what was already made.
    const bool intervals = plain.task == Task::intervals;
    const std::size_t dateCount = plain.dates != nullptr ? mxGetNumberOfElements(plain.dates) : 0;
    const std::size_t breaks = breaksSizeRows(plain.task) ? static_cast<std::size_t>(plain.breaks) : 0;
    mxArray* out = intervals ? mxCreateStructMatrix(1, 1, 1, const_cast<const char**>(&kFieldNames[kIntervals]))
                             : mxCreateStructMatrix(1, 1, kIntervals, const_cast<const char**>(kFieldNames));
    mxArray* fields[kFieldCount] = {};
    if (intervals) {
        fields[kIntervals] = matrix(dateCount, 2);
        mxSetField(out, 0, kFieldNames[kIntervals], fields[kIntervals]);
    } else {
        fields[kStatistic] = matrix(1, 1);
        fields[kDates] = matrix(1, std::max(dateCount, breaks + 1));
        fields[kNullDates] = matrix(1, breaks);
        fields[kByBreaks] = matrix(1, breaks);
        fields[kByDate] = matrix(1, plain.task == Task::sup && breaks == 1 ? plain.T : 0);
        fields[kReplications] = matrix(static_cast<std::size_t>(plain.replications), 1);
        for (int f = 0; f < kIntervals; ++f) mxSetField(out, 0, kFieldNames[f], fields[f]);
    }
    Lengths lengths;
    const Failure failure = runTask(prhs, plain, fields, lengths);
    if (failure == Failure::none) {
        if (!intervals) {
            mxSetN(fields[kDates], static_cast<mwSize>(lengths.dates));
            mxSetN(fields[kNullDates], static_cast<mwSize>(lengths.nullDates));
            mxSetN(fields[kByBreaks], static_cast<mwSize>(lengths.byBreaks));
        }
        plhs[0] = out;
        return;
    }
    mxDestroyArray(out);
    if (failure == Failure::outOfMemory) {
        mexErrMsgIdAndTxt("panelbrk:outOfMemory", "%s", "Out of memory in the break test.");
    } else if (failure == Failure::invalid) {
        mexErrMsgIdAndTxt("panelbrk:invalidOption", "%s%s%s",
                          "The settings do not fit the panel (breaks or dates beyond its periods "
                          "with regimes of MinRegimeLength periods, or settings that contradict "
                          "each other): ", lengths.reason, ".");
    } else if (failure == Failure::interrupted) {
        mexErrMsgIdAndTxt("panelbrk:interrupted", "%s",
                          "The break test was interrupted (Ctrl-C); no result was produced.");
    } else {
        mexErrMsgIdAndTxt("panelbrk:internalError", "%s", "The break test failed unexpectedly.");
    }
}
