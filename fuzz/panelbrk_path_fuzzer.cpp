// Fuzz target of the panelbrk_path module: decodes the input into one call of mexFunction through
// the stand-in host, with name-value options, and checks that the call either returns Theta (and
// info) holding the C++ libraries' bits or raises an error in the panelbrk: or MATLAB:
// namespace, that a call valid by construction is refused only for the reasons a valid call can
// be (out of memory when an allocation was made to fail, an indefinite W for the certified
// solver), that no input changed, that the host was used correctly and that nothing leaked.
//
// Input layout (see fuzz_decoder.h for values and shape variants):
//   nrhs mode, nlhs, mode, M, T, K, L, allocation failure, then per positional input a shape
//   byte (with its variant's bytes), a value-sign byte for lambdas and w, a W-conditioning byte,
//   the array's values; then the number of option pairs and, per pair, a name byte and the
//   value's bytes; then a host byte (bit 0: the host's mxGetString is MATLAB's, else Octave's).
// Panels are at most 4 x 6 x 4 with at most 4 lambdas; the sweeps are held to 16 per lambda and
// the certified solver to 64 rounds.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "estimator/estimate_break_path.h"
#include "estimator/sweep_settings.h"
#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_decoder.h"
#include "pathsolver/solve_path.h"
#include "standin_host.h"
#include "tests/support/host_calls.h"
#include "tests/support/panels.h"
#include "tests/support/same_bits.h"

namespace {

using panelbrk::fuzzing::ArrayPlan;
using panelbrk::fuzzing::buildArray;
using panelbrk::fuzzing::decodeValue;
using panelbrk::fuzzing::elementCount;
using panelbrk::fuzzing::isRealDouble;
using panelbrk::fuzzing::isRealFullDouble;
using panelbrk::fuzzing::kOtherClassCount;
using panelbrk::fuzzing::kOtherClasses;
using panelbrk::fuzzing::Reader;
using panelbrk::testing::haveSameBits;
using standin::ArrayClass;
namespace pathsolver = panelbrk::pathsolver;

#define FUZZ_CHECK PANELBRK_FUZZ_CHECK

enum Slot { kY, kX, kW, kLambdas, kWeights, kSlotCount };

const double kSweepCap = 16.0;
const double kIterationCap = 64.0;

// What the call asks for, as the decoder built it: the oracle the result is checked against.
struct Intent {
    bool mustAccept = true;   // every array in its expected shape and range, every option valid
    bool badOption = false;   // an option name or value the module must refuse
    bool sweeps = false;
    const mxArray* theta0 = nullptr;
    double tol = -1.0;                      // -1: the method's default
    double maxSweeps = 1e5;
    bool maxSweepsGiven = false;
    bool maxIterationsGiven = false;
    long long maxIterations = pathsolver::PathOptions{}.maxIterations;
    int warmStart = -1;  // -1: the method's default
    int threads = 0;
    bool grid = false;   // lambdas = []
    pathsolver::LambdaGridSettings gridSettings;
    bool gridOptionGiven = false;
    int maxBreaks = std::numeric_limits<int>::max();
    // The limits given, in order: their slot among the option arrays and value, capped later
    // unless the call runs under an interrupt.
    struct Limit {
        std::size_t slot;
        bool sweeps;
        double value;
    };
    std::vector<Limit> limits;
    bool armed = false;  // the host interrupts the call at some poll
};

bool allFinite(const std::vector<double>& v, bool nonNegative) {
    for (double x : v)
        if (!std::isfinite(x) || (nonNegative && x < 0)) return false;
    return true;
}

std::vector<mwSize> canonicalDims(int slot, mwSize M, mwSize T, mwSize K, mwSize L) {
    switch (slot) {
    case kY: return {M * T, 1};
    case kX: return {M * T, K};
    case kW: return {M, M};
    case kLambdas: return {1, L};
    default: return {T - 1, 1};
    }
}

mxArray* positional(int slot, mwSize M, mwSize T, mwSize K, mwSize L, bool hugeMode, Reader& in,
                    Intent& intent) {
    ArrayPlan plan;
    plan.dims = canonicalDims(slot, M, T, K, L);
    if (hugeMode) {
        // Only the class may change, so that the panel stays one the libraries cannot take.
        const std::uint8_t c = in.byte();
        if (c >= 240) plan.arrayClass = kOtherClasses[c % kOtherClassCount];
    } else {
        panelbrk::fuzzing::spoil(plan, in);
    }
    // Penalty levels and break weights are mostly of the allowed sign; W mostly has a dominant
    // diagonal, so that the certified solver meets a convex objective.
    const bool keepSigns = (slot == kLambdas || slot == kWeights) && in.byte() < 16;
    const bool dominant = slot == kW && in.byte() >= 64;
    mxArray* array = buildArray(plan, in, [&](double v) {
        return (slot == kLambdas || slot == kWeights) && !keepSigns ? std::fabs(v) : v;
    });
    std::vector<double> values = standin::doubleValues(array);
    if (dominant && isRealFullDouble(array) && !plan.spoiled && values.size() == M * M) {
        for (mwSize i = 0; i < M; ++i) values[i + M * i] = std::fabs(values[i + M * i]) + 8.0 * M;
        standin::destroyArray(array);
        array = standin::createDouble(plan.dims, values);
    }
    // W = [] is the identity.
    const bool identity = slot == kW && plan.dims == std::vector<mwSize>{0, 0} &&
                          plan.arrayClass == ArrayClass::Double && !plan.complex && !plan.sparse;
    if ((plan.spoiled && !identity) ||
        !allFinite(standin::doubleValues(array), slot == kLambdas || slot == kWeights)) {
        intent.mustAccept = false;
    }
    return array;
}

const char* const kNames[] = {"Method",  "Theta0",    "Tol",         "MaxSweeps", "MaxIterations",
                              "WarmStart", "Threads", "NumLambda", "LambdaRatio", "MaxBreaks"};
const int kNameCount = sizeof kNames / sizeof kNames[0];

std::string withCase(const char* name, std::uint8_t variant) {
    std::string s(name);
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (variant & 1) s[i] = static_cast<char>(s[i] >= 'a' && s[i] <= 'z' ? s[i] - 32 : s[i]);
        if (variant & 2) s[i] = static_cast<char>(s[i] >= 'A' && s[i] <= 'Z' ? s[i] + 32 : s[i]);
    }
    return s;
}

// Names at and past the length the gateway reads (31 characters and the NUL): unknown, so that
// a message built from an unread buffer shows.
std::string longName(int variant) {
    switch (variant % 6) {
    case 0: return std::string(31, 'x');
    case 1: return std::string(32, 'x');
    case 2: return std::string(40, 'M');
    case 3: return "Threads" + std::string(25, ' ');  // a valid name, then spaces
    case 4: return "MaxIterations" + std::string(30, 'x');
    default: return std::string(1000, 'T');
    }
}

// A scalar option's value: valid in kind when it is a real full double with one element.
mxArray* scalarOption(Reader& in, double& value, bool& valid) {
    ArrayPlan plan;
    plan.dims = {1, 1};
    panelbrk::fuzzing::spoil(plan, in);
    mxArray* array = buildArray(plan, in, [](double v) { return v; });
    std::size_t count = 0;
    valid = isRealFullDouble(array) && panelbrk::fuzzing::countOf(plan.dims, count) &&
            count == 1 && count <= panelbrk::fuzzing::kStorageLimit;
    value = valid ? standin::doubleValues(array)[0] : 0.0;
    return array;
}

// Appends one name-value pair to arrays and records what it asks for.
void option(Reader& in, mwSize T, mwSize K, std::vector<mxArray*>& arrays, Intent& intent) {
    const std::uint8_t nameByte = in.byte();
    const int which = nameByte % 16;
    if (which >= kNameCount) {
        intent.badOption = true;
        switch (which) {
        case 10: arrays.push_back(standin::createString("Lambda")); break;
        case 11: arrays.push_back(standin::createString("")); break;
        case 12: arrays.push_back(standin::createString(longName(nameByte / 16))); break;
        case 13: arrays.push_back(standin::createScalar(1)); break;
        case 14: arrays.push_back(standin::createArray(ArrayClass::Char, {2, 3})); break;
        default: arrays.push_back(standin::createString("MaxBreak")); break;
        }
        arrays.push_back(standin::createScalar(decodeValue(in)));
        return;
    }
    arrays.push_back(standin::createString(withCase(kNames[which], nameByte / 16)));
    double v = 0.0;
    bool valid = false;
    const std::uint8_t kind = in.byte();
    switch (which) {
    case 0: {  // Method
        static const char* const kMethods[] = {"certified", "sweeps", "SWEEPS", "Certified",
                                               "newton", ""};
        if (kind % 8 < 6) {
            arrays.push_back(standin::createString(kMethods[kind % 8]));
            valid = kind % 8 < 4;
            intent.sweeps = kind % 8 == 1 || kind % 8 == 2 ? true : kind % 8 < 4 ? false : intent.sweeps;
        } else {
            arrays.push_back(standin::createScalar(1));
        }
        break;
    }
    case 1: {  // Theta0
        ArrayPlan plan;
        plan.dims = {T, K};
        panelbrk::fuzzing::spoil(plan, in);
        mxArray* array = buildArray(plan, in, [](double x) { return x; });
        arrays.push_back(array);
        // The class of every value given is checked; the values and the size only of the one
        // used, the last (size against the panel's, in checkResult).
        valid = isRealFullDouble(array);
        if (valid) intent.theta0 = array;
        if (plan.spoiled) intent.mustAccept = false;
        break;
    }
    case 2:  // Tol
        arrays.push_back(scalarOption(in, v, valid));
        valid = valid && v >= 0;
        if (valid) intent.tol = v;
        break;
    case 3:  // MaxSweeps and MaxIterations: held down later unless under an interrupt
    case 4:
        arrays.push_back(scalarOption(in, v, valid));
        valid = valid && v >= 1 && (std::isinf(v) || v == std::floor(v));
        if (valid) intent.limits.push_back({arrays.size() - 1, which == 3, v});
        (which == 3 ? intent.maxSweepsGiven : intent.maxIterationsGiven) = true;
        break;
    case 5:  // WarmStart
        switch (kind % 6) {
        case 0: arrays.push_back(standin::createLogicalScalar(true)); valid = true; intent.warmStart = 1; break;
        case 1: arrays.push_back(standin::createLogicalScalar(false)); valid = true; intent.warmStart = 0; break;
        case 2: arrays.push_back(standin::createScalar(0)); valid = true; intent.warmStart = 0; break;
        case 3: arrays.push_back(standin::createScalar(1)); valid = true; intent.warmStart = 1; break;
        case 4: arrays.push_back(standin::createScalar(2)); break;
        default: arrays.push_back(standin::createString("yes")); break;
        }
        break;
    case 6: {  // Threads, up to beyond the machine
        static const double kThreads[] = {0, 1, 2, 3, 1e9, -1, 1.5, -1e9};
        arrays.push_back(standin::createScalar(kThreads[kind % 8]));
        valid = kind % 8 < 5;
        if (valid) intent.threads = kThreads[kind % 8] > 64 ? 1000000000 : static_cast<int>(kThreads[kind % 8]);
        break;
    }
    case 7:  // NumLambda: held down so that a grid stays short
        arrays.push_back(scalarOption(in, v, valid));
        valid = valid && v >= 1 && v == std::floor(v) && v <= 2147483647.0;
        if (valid && v > 6) {
            standin::destroyArray(arrays.back());
            arrays.back() = standin::createScalar(v = 1 + std::fmod(v, 6));
        }
        if (valid) intent.gridSettings.numLambda = static_cast<int>(v);
        intent.gridOptionGiven = true;
        break;
    case 8:  // LambdaRatio
        arrays.push_back(scalarOption(in, v, valid));
        valid = valid && v > 0 && v < 1;
        if (valid) intent.gridSettings.lambdaRatio = v;
        intent.gridOptionGiven = true;
        break;
    default:  // MaxBreaks
        arrays.push_back(scalarOption(in, v, valid));
        valid = valid && v >= 0 && (std::isinf(v) || v == std::floor(v));
        if (valid) intent.maxBreaks = v >= 1e9 ? std::numeric_limits<int>::max() : static_cast<int>(v);
        break;
    }
    if (!valid) intent.badOption = true;
}

int countBreaks(const std::vector<double>& slice, mwSize T, mwSize K) {
    int breaks = 0;
    for (mwSize j = 1; j < T; ++j) {
        bool nonZero = false;
        for (mwSize k = 0; k < K; ++k) nonZero = nonZero || slice[j + T * k] != 0;
        breaks += nonZero;
    }
    return breaks;
}

// The libraries called directly with what the call asked for; compared with the gateway's output.
void checkResult(const std::vector<const mxArray*>& in, const Intent& intent, int nlhs,
                 const std::vector<mxArray*>& outputs) {
    for (int i = 0; i < kSlotCount; ++i)
        FUZZ_CHECK(i == kW ? isRealDouble(in[i]) : isRealFullDouble(in[i]),
                   "input " + std::to_string(i + 1));
    const std::vector<mwSize> X = standin::dimensions(in[kX]);
    const std::vector<mwSize> w = standin::dimensions(in[kWeights]);
    const std::vector<mwSize> Wd = standin::dimensions(in[kW]);
    const mwSize T = w[0] + 1, K = X[1], M = X[0] / T;
    FUZZ_CHECK(X.size() == 2 && w.size() == 2 && Wd.size() == 2, "2-D X, W and w");
    FUZZ_CHECK(w[1] == 1 || w[0] == 0, "w a column");
    FUZZ_CHECK(X[0] % T == 0, "rows of X a multiple of T");
    FUZZ_CHECK(elementCount(in[kY]) == M * T, "y has M*T elements");
    FUZZ_CHECK((elementCount(in[kLambdas]) == 0) == intent.grid, "lambdas empty for a grid only");
    const bool identity = Wd == std::vector<mwSize>{0, 0};
    FUZZ_CHECK(identity || Wd == (std::vector<mwSize>{M, M}), "W is M x M or []");
    if (intent.theta0 != nullptr) {
        FUZZ_CHECK(standin::dimensions(intent.theta0) == (std::vector<mwSize>{T, K}),
                   "Theta0 is T x K");
    }

    std::vector<std::vector<double>> data;
    for (int i = 0; i < kSlotCount; ++i) {
        data.push_back(panelbrk::fuzzing::denseValues(in[i]));
        FUZZ_CHECK(allFinite(data.back(), i == kLambdas || i == kWeights),
                   "input " + std::to_string(i + 1) + " finite and of the allowed sign");
    }
    const int m = static_cast<int>(M), t = static_cast<int>(T), k = static_cast<int>(K);
    const std::vector<double> theta0 =
        intent.theta0 != nullptr ? standin::doubleValues(intent.theta0)
                                 : std::vector<double>(static_cast<std::size_t>(T * K), 0.0);
    // The tables give the grid of lambdas = [] and lambdaMax.
    panelbrk::PanelView view;
    view.y = data[kY].data();
    view.X = data[kX].data();
    view.W = identity ? nullptr : data[kW].data();
    // A sparse W goes to the libraries as the same compressed columns the gateway passes on.
    if (mxIsSparse(in[kW]) && !identity) {
        view.W = nullptr;
        view.sparseW = {mxGetPr(in[kW]), reinterpret_cast<const std::ptrdiff_t*>(mxGetIr(in[kW])),
                        reinterpret_cast<const std::ptrdiff_t*>(mxGetJc(in[kW]))};
    }
    view.M = m;
    view.T = t;
    view.K = k;
    pathsolver::PathTables tables;
    double lambdaMax = NAN;
    std::vector<double> lambdas = data[kLambdas];
    if (intent.grid || !intent.sweeps) {
        pathsolver::buildPathTables(view, tables, 1);
        lambdaMax = pathsolver::lambdaMax(tables, data[kWeights].data());
        if (intent.grid) lambdas = pathsolver::lambdaGrid(lambdaMax, intent.gridSettings);
    }
    const std::size_t L = lambdas.size();
    const std::size_t slice = static_cast<std::size_t>(T * K);
    std::vector<double> expected;
    std::size_t solved = L;
    if (intent.sweeps) {
        std::vector<double> W = data[kW];
        if (identity) {
            W.assign(static_cast<std::size_t>(M * M), 0.0);
            for (mwSize i = 0; i < M; ++i) W[i + M * i] = 1.0;
        }
        const double tol = intent.tol >= 0 ? intent.tol : panelbrk::SweepSettings{}.tol;
        const bool warm = intent.warmStart == 1;
        std::vector<double> start = theta0;
        std::vector<double> sweeps;
        for (std::size_t l = 0; l < L; ++l) {
            std::vector<double> result(slice, 0.0);
            panelbrk::BreakPathReport report;
            panelbrk::estimateBreakPath(data[kY].data(), data[kX].data(), W.data(), m, t, k,
                                        &lambdas[l], start.data(), data[kWeights].data(),
                                        &tol, &intent.maxSweeps, result.data(), report);
            expected.insert(expected.end(), result.begin(), result.end());
            sweeps.push_back(static_cast<double>(report.sweeps));
            if (warm) start = result;
            // The path ends after the first level past MaxBreaks.
            if (countBreaks(result, T, K) > intent.maxBreaks) {
                solved = l + 1;
                break;
            }
        }
        if (nlhs >= 2) {
            const mxArray* s = standin::fieldValue(outputs[1], "sweeps");
            FUZZ_CHECK(s != nullptr && haveSameBits(standin::doubleValues(s), sweeps), "sweeps");
        }
    } else {
        pathsolver::PathOptions options;
        options.tol = intent.tol >= 0 ? intent.tol : pathsolver::PathOptions{}.tol;
        options.maxIterations = intent.maxIterations;
        options.warmStart = intent.warmStart != 0;
        options.theta0 = intent.theta0 != nullptr ? theta0.data() : nullptr;
        options.threads = 1;
        options.maxBreaks = intent.maxBreaks;
        pathsolver::PathResult result;
        pathsolver::solvePath(tables, data[kWeights].data(), lambdas.data(), static_cast<int>(L),
                              options, result);
        solved = static_cast<std::size_t>(result.solved);
        expected.assign(result.theta.begin(),
                        result.theta.begin() + static_cast<std::ptrdiff_t>(solved * slice));
        if (nlhs >= 2) {
            std::vector<double> kkt, gap;
            for (std::size_t l = 0; l < solved; ++l) {
                kkt.push_back(result.points[l].kkt);
                gap.push_back(result.points[l].gap);
            }
            const mxArray* k2 = standin::fieldValue(outputs[1], "kkt");
            const mxArray* g2 = standin::fieldValue(outputs[1], "gap");
            FUZZ_CHECK(k2 != nullptr && haveSameBits(standin::doubleValues(k2), kkt), "kkt");
            FUZZ_CHECK(g2 != nullptr && haveSameBits(standin::doubleValues(g2), gap), "gap");
        }
    }
    const mxArray* theta = outputs[0];
    FUZZ_CHECK(standin::dimensions(theta) == (std::vector<mwSize>{T, K, solved}),
               "Theta is T x K x (levels solved)");
    FUZZ_CHECK(haveSameBits(standin::doubleValues(theta), expected), "Theta equals the C++ API's");
    if (nlhs >= 2) {
        const mxArray* level = standin::fieldValue(outputs[1], "lambda");
        lambdas.resize(solved);
        FUZZ_CHECK(level != nullptr && haveSameBits(standin::doubleValues(level), lambdas),
                   "info.lambda holds the levels solved");
        const mxArray* lm = standin::fieldValue(outputs[1], "lambdaMax");
        FUZZ_CHECK(lm != nullptr && (intent.sweeps && !intent.grid
                                         ? true
                                         : haveSameBits(standin::doubleValues(lm), {lambdaMax})),
                   "lambdaMax");
    }
}

// The solvers keep a thread pool and a scratch block for the life of the process; one call of
// each method on every thread of the machine makes them before the first input, so that the heap
// blocks an input's call leaves behind are its own.
bool makeProcessResources() {
    const panelbrk::testing::Panel p = panelbrk::testing::randomPanel(300, 30, 3, 23);
    const mwSize R = static_cast<mwSize>(p.M) * p.T;
    for (const char* method : {"certified", "sweeps"}) {
        std::vector<mxArray*> arrays = {
            standin::createMatrix(R, 1, p.y), standin::createMatrix(R, p.K, p.X),
            standin::createMatrix(p.M, p.M, p.W), standin::createMatrix(1, 2, {0.05, 0.005}),
            standin::createMatrix(p.T - 1, 1, p.w), standin::createString("Method"),
            standin::createString(method), standin::createString("Threads"),
            standin::createScalar(INFINITY)};  // the machine's threads, the most a call uses
        const std::vector<const mxArray*> inputs(arrays.begin(), arrays.end());
        long allocations = 0;
        standin::CallOutcome outcome = panelbrk::testing::callCountingAllocations(
            1, static_cast<int>(inputs.size()), inputs.data(), 0, allocations);
        FUZZ_CHECK(!outcome.raised, outcome.identifier);
        standin::destroyOutputs(outcome);
        for (mxArray* a : arrays) standin::destroyArray(a);
    }
    return true;
}

void runOne(const std::uint8_t* data, std::size_t size) {
    static const bool resourcesMade = makeProcessResources();
    (void)resourcesMade;
    Reader in(data, size);
    std::uint8_t b = in.byte();
    const bool rawCount = b >= 200;
    const int rawNrhs = (b - 200) % 8;
    b = in.byte();
    const int nlhs = b < 200 ? 2 : (b - 200) % 4;
    const bool hugeMode = in.byte() >= 224;
    mwSize M = in.byte() % 5, T = 1 + in.byte() % 6, K = in.byte() % 5;
    const std::uint8_t levels = in.byte();
    const bool grid = levels >= 240;  // lambdas = []: the module's grid
    const mwSize L = grid ? 0 : 1 + levels % 4;
    if (hugeMode) {
        // Panels whose int size products overflow.
        static const mwSize kPanels[][3] = {{1, 1, 46341}, {1, 2, 32768}, {65536, 1, 32769},
                                            {1, 70001, 40000}, {65536, 65536, 1}};
        const mwSize* h = kPanels[M % 5];
        M = h[0];
        T = h[1];
        K = h[2];
    }
    b = in.byte();
    const long failAt = b < 224 ? 0 : b - 223;

    Intent intent;
    intent.grid = grid;
    std::vector<mxArray*> arrays;
    for (int slot = 0; slot < kSlotCount; ++slot)
        arrays.push_back(positional(slot, M, T, K, L, hugeMode, in, intent));
    // Any empty list asks for the grid, also one that a spoiled shape emptied.
    intent.grid = elementCount(arrays[kLambdas]) == 0;
    const int pairs = in.byte() % 6;
    std::vector<mxArray*> options;
    for (int p = 0; p < pairs; ++p) option(in, T, K, options, intent);
    // The host the call meets: what its mxGetString leaves in a buffer too small, and whether
    // the user presses Ctrl-C at some poll. Only a call under such a time budget may keep an
    // unbounded (or large) limit; any other is held down so that every call stays short.
    const std::uint8_t hostByte = in.byte();
    standin::setHostFlavour(hostByte & 1 ? standin::HostFlavour::matlab
                                         : standin::HostFlavour::octave);
    intent.armed = (hostByte >> 1) % 4 == 0;
    const std::size_t interruptAt = intent.armed ? 1 + (hostByte >> 3) % 32 : 0;
    for (const Intent::Limit& limit : intent.limits) {
        const double cap = limit.sweeps ? kSweepCap : kIterationCap;
        double v = limit.value;
        if (!intent.armed && !(v <= cap)) {
            standin::destroyArray(options[limit.slot]);
            options[limit.slot] = standin::createScalar(v = cap);
        }
        if (limit.sweeps) {
            intent.maxSweeps = v;
        } else {
            intent.maxIterations = std::isinf(v) || v >= 9.0e18 ? pathsolver::kNoIterationLimit
                                                                : static_cast<long long>(v);
        }
    }
    if (intent.gridOptionGiven && !intent.grid) intent.badOption = true;
    if (intent.theta0 != nullptr && !allFinite(standin::doubleValues(intent.theta0), false)) {
        intent.badOption = true;
    }
    // Each limit belongs to one method.
    if (intent.sweeps ? intent.maxIterationsGiven : intent.maxSweepsGiven) intent.badOption = true;
    // Every call stays short: each method gets a small limit, first, so that a later one given
    // by the input overrides it and a cut argument list keeps it.
    arrays.push_back(standin::createString(intent.sweeps ? "MaxSweeps" : "MaxIterations"));
    arrays.push_back(standin::createScalar(intent.sweeps ? kSweepCap : kIterationCap));
    if (intent.sweeps && !intent.maxSweepsGiven) intent.maxSweeps = kSweepCap;
    if (!intent.sweeps && !intent.maxIterationsGiven) intent.maxIterations = kIterationCap;
    arrays.insert(arrays.end(), options.begin(), options.end());
    // A raw count cuts the list: below the five inputs, or through the last name-value pair, so
    // that what the call asks for is still known whenever it is accepted.
    int nrhs = static_cast<int>(arrays.size());
    if (rawCount && rawNrhs < kSlotCount) {
        nrhs = rawNrhs;
        intent.mustAccept = false;
    } else if (rawCount && nrhs > kSlotCount) {
        nrhs -= 1;
        intent.mustAccept = false;
        intent.badOption = true;
    }
    if (nlhs > 2 || hugeMode || intent.badOption) intent.mustAccept = false;

    const std::vector<const mxArray*> inputs(arrays.begin(), arrays.end());
    const panelbrk::fuzzing::CallWitness witness(inputs);
    {
        standin::requestInterrupt(interruptAt);
        standin::CallOutcome outcome = panelbrk::fuzzing::callFailingAt(nlhs, nrhs, inputs, failAt);
        standin::requestInterrupt(0);
        standin::setHostFlavour(standin::HostFlavour::octave);

        static const bool verbose = std::getenv("PANELBRK_FUZZ_VERBOSE") != nullptr;
        if (verbose) {
            std::fprintf(stderr, "nrhs %d nlhs %d fail %ld must accept %d sweeps %d: %s %s %s\n",
                         nrhs, nlhs, failAt, intent.mustAccept, intent.sweeps,
                         outcome.raised ? "raised" : "returned", outcome.identifier.c_str(),
                         outcome.message.c_str());
        }
        witness.checkHostUse();
        const std::string& id = outcome.identifier;
        for (const standin::Warning& w : outcome.warnings) {
            FUZZ_CHECK(w.identifier == "panelbrk:notConverged" ||
                           w.identifier == "panelbrk:notSymmetric" ||
                           w.identifier == "panelbrk:nonFinite",
                       "a warning of another name: " + w.identifier);
            FUZZ_CHECK(nrhs >= kSlotCount && nlhs <= 2 && !hugeMode, "a bad call warned");
        }
        // A host out of memory frees what the module had created; nothing else may be left.
        FUZZ_CHECK(outcome.arraysReclaimed == 0 || id == "MATLAB:nomem", "arrays left to the host");
        if (id == "panelbrk:unknownOption") {
            // A valid name, in any case, is never the unknown one: quoting one means the message
            // printed a buffer the host did not write.
            std::string lower = outcome.message;
            for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
            for (const char* name : kNames)
                FUZZ_CHECK(lower.find("'" + withCase(name, 2) + "'") == std::string::npos,
                           "a valid name reported unknown: " + outcome.message);
        }
        if (outcome.raised) {
            if (!panelbrk::fuzzing::checkRefusal(
                    outcome, nrhs, nlhs,
                    {kSlotCount, 2, "panelbrk:tooFewInputs", "panelbrk:tooManyOutputs"}, failAt) &&
                intent.mustAccept) {
                // What a valid call may still meet: Ctrl-C, a W without a minimiser or moments
                // that overflow where the tables are needed (certified, or a grid).
                const bool tables = !intent.sweeps || intent.grid;
                FUZZ_CHECK((id == "panelbrk:interrupted" && intent.armed) ||
                               ((id == "panelbrk:notConvex" || id == "panelbrk:overflow") && tables),
                           "a valid call was refused: " + id + ": " + outcome.message);
            }
            FUZZ_CHECK(id != "panelbrk:interrupted" || intent.armed, "interrupted without Ctrl-C");
        } else {
            FUZZ_CHECK(nrhs >= 5 && nlhs <= 2, "a call with bad counts returned");
            FUZZ_CHECK(!hugeMode, "a panel beyond the libraries' int sizes was accepted");
            FUZZ_CHECK(!intent.badOption, "a bad option was accepted");
            FUZZ_CHECK(outcome.outputs[0] != nullptr, "no Theta");
            if (nlhs >= 2) FUZZ_CHECK(outcome.outputs[1] != nullptr, "no info");
            checkResult(inputs, intent, nlhs, outcome.outputs);
        }
        standin::destroyOutputs(outcome);
    }
    witness.checkNothingLeaked();
    witness.checkInputsUnchanged();
    for (mxArray* a : arrays) standin::destroyArray(a);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    runOne(data, size);
    return 0;
}
