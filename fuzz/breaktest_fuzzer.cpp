// Fuzz target of the panelbrk_breaktest module: decodes the input into one call of mexFunction
// through the stand-in host, with a settings struct of random fields, and checks that the call
// either returns a result that fits its settings or raises an error in the panelbrk: or MATLAB:
// namespace (out of memory only when an allocation was made to fail or by the module's own check
// of sizes against the memory budget), that no input changed, that the host was used correctly
// and that nothing leaked. A returned result has as many bootstrap statistics as replications
// asked for, dates that are periods of the panel in order (intervals around their breaks), and
// the same bits again on another number of threads.
//
// Input layout (see fuzz_decoder.h for values and shape variants):
//   nrhs mode, nlhs, M, T, K, allocation failure, then y, X and W (a shape byte with its
//   variant's bytes, for W a conditioning byte, then the values), T (a byte: below 200 the
//   panel's), then the settings: a kind byte (240 and above: no scalar struct), the number of
//   fields and, per field, a name byte and the value's bytes; last a time-budget byte
//   (b % 8 == 0: Ctrl-C at poll 1 + (b >> 3) % 32).
// Panels are at most 4 units x 8 periods x 3 regressors with at most 8 replications unless a
// decoded value asks for more. The memory budget is 64 MiB, so that a size nobody checked fails
// in the stand-in host as it would in a real one.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_decoder.h"
#include "standin_host.h"
#include "tests/support/host_calls.h"
#include "tests/support/same_bits.h"

namespace {

using panelbrk::fuzzing::ArrayPlan;
using panelbrk::fuzzing::buildArray;
using panelbrk::fuzzing::decodeValue;
using panelbrk::fuzzing::Reader;

#define FUZZ_CHECK PANELBRK_FUZZ_CHECK

enum FieldName { kTask, kBreaks, kDates, kMinRegimeLength, kClusters, kSigns, kStatistic, kReplications,
                 kSeed, kLevel, kThreads, kObserved, kPeriodWeights, kUnitEffects, kConstant,
                 kUnitEffectInverse, kSharedEffects, kSsrFloor, kUnknown, kFieldNameCount };
const char* const kFieldNames[kFieldNameCount] = {
    "task", "breaks", "dates", "minRegimeLength", "clusters", "signs", "statistic", "replications", "seed",
    "level", "threads", "observed", "periodWeights", "unitEffects", "constant", "unitEffectInverse",
    "sharedEffects", "ssrFloor", "lags"};

const char* const kTasks[] = {"sup", "udmax", "sequential", "known", "intervals", "cusum"};
const char* const kClusterNames[] = {"units", "observations", "periods", "classical", "twoway", "hc3"};
const char* const kSignNames[] = {"units", "periods", "observations", "blocks"};
const char* const kStatistics[] = {"wald", "f", "lr"};

// Values as decoded; a W below 160 on its conditioning byte made symmetric and diagonally
// dominant (positive semidefinite).
mxArray* buildW(ArrayPlan plan, Reader& in, mwSize M) {
    const std::uint8_t conditioning = in.byte();
    if (conditioning < 64) plan.dims = {0, 0};   // the identity
    mxArray* W = buildArray(plan, in, [](double v) { return v; });
    if (conditioning >= 160 || plan.spoiled || plan.dims != std::vector<mwSize>{M, M}) return W;
    std::vector<double> v = standin::doubleValues(W);
    standin::destroyArray(W);
    for (mwSize c = 0; c < M; ++c)
        for (mwSize r = 0; r < c; ++r) {
            const double s = std::isfinite(v[r + M * c] + v[c + M * r]) ? (v[r + M * c] + v[c + M * r]) / 2 : 0.0;
            v[r + M * c] = v[c + M * r] = std::fmin(std::fabs(s), 1.0) * (s < 0 ? -1 : 1);
        }
    for (mwSize i = 0; i < M; ++i) v[i + M * i] = static_cast<double>(M);
    return standin::createMatrix(M, M, v);
}

// A small whole number from the byte (below 200), else a decoded scalar.
mxArray* number(Reader& in, std::uint8_t b, double usual) {
    return standin::createScalar(b < 200 ? usual : decodeValue(in));
}

mxArray* choice(Reader& in, std::uint8_t b, const char* const* names, int count) {
    (void)in;
    return standin::createString(names[b % count]);
}

mxArray* logicals(Reader& in, mwSize rows, mwSize cols, bool mostlyTrue) {
    mxArray* a = standin::createArray(standin::ArrayClass::Logical, {rows, cols});
    mxLogical* v = rows * cols > 0 ? mxGetLogicals(a) : nullptr;
    for (mwSize n = 0; n < rows * cols; ++n) v[n] = mostlyTrue ? in.byte() < 240 : in.byte() & 1;
    return a;
}

// The value of a settings field: its usual kind from a few bytes, or any decoded array.
mxArray* buildField(int name, Reader& in, mwSize M, mwSize T, mwSize K) {
    const std::uint8_t b = in.byte();
    if (b >= 232) {
        ArrayPlan plan;
        plan.dims = {mwSize(in.byte() % 4), mwSize(in.byte() % 4)};
        panelbrk::fuzzing::spoil(plan, in);
        return buildArray(plan, in, [](double v) { return v; });
    }
    switch (name) {
    case kTask: return choice(in, b, kTasks, 6);
    case kBreaks: return number(in, b, b % 4);
    case kDates: {
        std::vector<double> d(b % 3);
        double next = 1;
        for (double& v : d) {
            const std::uint8_t step = in.byte();
            v = step < 200 ? (next += 1 + step % 3) : decodeValue(in);
        }
        return standin::createMatrix(1, d.size(), d);
    }
    case kMinRegimeLength: return number(in, b, 1 + b % 3);
    case kClusters: return choice(in, b, kClusterNames, 6);
    case kSigns: return choice(in, b, kSignNames, 4);
    case kStatistic: return choice(in, b, kStatistics, 3);
    case kReplications: return number(in, b, b % 9);
    case kSeed: return number(in, b, b);
    case kLevel: return number(in, b, 0.5 + (b % 5) * 0.1);
    case kThreads: return number(in, b, b % 4);
    case kObserved: return logicals(in, M, T, true);
    case kPeriodWeights: {
        std::vector<double> w(M * T, M > 0 ? 1.0 / static_cast<double>(M) : 0.0);
        if (b >= 128)
            for (double& v : w) v = decodeValue(in);
        return standin::createMatrix(M, T, w);
    }
    case kUnitEffects: return standin::createLogicalScalar(b & 1);
    case kSharedEffects: return standin::createLogicalScalar(b & 1);
    case kSsrFloor: return number(in, b, (b % 3) * 1e-12);
    case kConstant: return logicals(in, 1, K, false);
    case kUnitEffectInverse: {
        std::vector<double> v(M * M);
        for (double& x : v) x = decodeValue(in);
        return standin::createMatrix(M, M, v);
    }
    default: return standin::createScalar(decodeValue(in));
    }
}

mxArray* buildSettings(Reader& in, mwSize M, mwSize T, mwSize K) {
    const std::uint8_t kind = in.byte();
    if (kind >= 248) return standin::createScalar(1);
    if (kind >= 240) return standin::createStruct({1, 2}, {"task"});
    std::vector<int> chosen;
    for (int n = in.byte() % 8; n > 0; --n) {
        const int name = in.byte() % kFieldNameCount;
        bool seen = false;
        for (int c : chosen) seen |= c == name;
        if (!seen) chosen.push_back(name);
    }
    std::vector<std::string> names;
    for (int c : chosen) names.push_back(kFieldNames[c]);
    mxArray* settings = standin::createStruct({1, 1}, names);
    for (int c : chosen) standin::setField(settings, 0, kFieldNames[c], buildField(c, in, M, T, K));
    return settings;
}

const char* const kResultFields[] = {"statistic", "dates", "nullDates", "byBreaks", "byDate", "replications",
                                     "intervals"};

// The same call with settings.threads set to 3: the same bits in every field.
void checkThreadsChangeNothing(const std::vector<const mxArray*>& inputs, const mxArray* result) {
    const mxArray* settings = inputs[4];
    std::vector<std::string> names = standin::fieldNames(settings);
    bool hasThreads = false;
    for (const std::string& n : names) hasThreads |= n == "threads";
    if (!hasThreads) names.push_back("threads");
    mxArray* other = standin::createStruct({1, 1}, names);
    for (const std::string& n : names) {
        const mxArray* v = n == "threads" ? nullptr : standin::fieldValue(settings, n);
        mxArray* copy = nullptr;
        if (v == nullptr) {
            copy = standin::createScalar(3);
        } else if (mxIsLogical(v) && mxIsSparse(v)) {
            // A sparse logical the call took (as a scalar): the same truth, full.
            copy = standin::createLogicalScalar(mxGetNumberOfElements(v) == 1 && mxGetScalar(v) != 0);
        } else if (mxIsLogical(v)) {
            copy = standin::createArray(standin::ArrayClass::Logical, standin::dimensions(v));
            const std::vector<bool> bits = standin::logicalValues(v);
            for (std::size_t i = 0; i < bits.size(); ++i) mxGetLogicals(copy)[i] = bits[i];   // bits not empty
        } else if (mxIsChar(v) && standin::dimensions(v).size() == 2 && standin::dimensions(v)[0] == 1) {
            copy = standin::createString(standin::stringValue(v));
        } else if (panelbrk::fuzzing::isRealFullDouble(v) && panelbrk::fuzzing::elementCount(v) <= panelbrk::fuzzing::kStorageLimit) {
            copy = standin::createDouble(standin::dimensions(v), standin::doubleValues(v));
        } else if (panelbrk::fuzzing::isRealDouble(v) && mxIsSparse(v)) {
            copy = standin::createSparseMatrix(standin::dimensions(v)[0], standin::dimensions(v)[1],
                                               panelbrk::fuzzing::denseValues(v));
        } else {
            // A field the call ignored (it was accepted without reading it): any array stands for it.
            copy = standin::createWithoutStorage(standin::ArrayClass::Cell, standin::dimensions(v));
        }
        standin::setField(other, 0, n, copy);
    }
    std::vector<const mxArray*> again(inputs.begin(), inputs.begin() + 4);
    again.push_back(other);
    standin::CallOutcome outcome = standin::callMexFunction(1, 5, again.data());
    FUZZ_CHECK(!outcome.raised, "refused on three threads: " + outcome.identifier + ": " + outcome.message);
    for (const char* field : kResultFields) {
        const mxArray* a = standin::fieldValue(result, field);
        const mxArray* b = standin::fieldValue(outcome.outputs[0], field);
        FUZZ_CHECK((a == nullptr) == (b == nullptr), field);
        if (a != nullptr)
            FUZZ_CHECK(panelbrk::testing::haveSameBits(standin::doubleValues(a), standin::doubleValues(b)),
                       std::string(field) + " depends on the threads");
    }
    standin::destroyOutputs(outcome);
    standin::destroyArray(other);
}

// An accepted call: its fields fit its settings and do not depend on the threads.
void checkResult(const std::vector<const mxArray*>& inputs, const mxArray* result) {
    const double T = standin::doubleValues(inputs[3])[0];
    const mxArray* intervals = standin::fieldValue(result, "intervals");
    if (intervals != nullptr) {
        const std::vector<double> d = standin::doubleValues(intervals);
        const std::size_t m = d.size() / 2;
        const mxArray* given = standin::fieldValue(inputs[4], "dates");
        const std::vector<double> dates = given ? standin::doubleValues(given) : std::vector<double>();
        FUZZ_CHECK(dates.size() == m, "one interval per date");
        for (std::size_t j = 0; j < m; ++j)
            FUZZ_CHECK(d[j] >= 2 && d[j] <= dates[j] && dates[j] <= d[j + m] && d[j + m] <= T,
                       "an interval that does not hold its date");
    } else {
        const mxArray* replications = standin::fieldValue(inputs[4], "replications");
        const std::size_t asked = replications ? static_cast<std::size_t>(standin::doubleValues(replications)[0]) : 0;
        FUZZ_CHECK(standin::doubleValues(standin::fieldValue(result, "replications")).size() == asked,
                   "as many bootstrap statistics as replications");
        double previous = 1;
        for (double d : standin::doubleValues(standin::fieldValue(result, "dates"))) {
            FUZZ_CHECK(d > previous && d <= T && d == std::floor(d), "dates not periods in order");
            previous = d;
        }
    }
    checkThreadsChangeNothing(inputs, result);
}

void runOne(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    std::uint8_t b = in.byte();
    const int nrhs = b < 200 ? 5 : (b - 200) % 7;
    b = in.byte();
    const int nlhs = b < 200 ? 1 : (b - 200) % 3;
    const mwSize M = in.byte() % 5, T = 1 + in.byte() % 8, K = in.byte() % 4;
    b = in.byte();
    const long failAt = b < 224 ? 0 : b - 223;

    std::vector<mxArray*> arrays;
    const std::vector<std::vector<mwSize>> dims = {{M * T, 1}, {M * T, K}, {M, M}};
    for (int slot = 0; slot < 3; ++slot) {
        ArrayPlan plan;
        plan.dims = dims[slot];
        panelbrk::fuzzing::spoil(plan, in);
        arrays.push_back(slot == 2 ? buildW(plan, in, M) : buildArray(plan, in, [](double v) { return v; }));
    }
    b = in.byte();
    arrays.push_back(standin::createScalar(b < 200 ? static_cast<double>(T) : decodeValue(in)));
    arrays.push_back(buildSettings(in, M, T, K));
    arrays.push_back(standin::createScalar(1));   // a sixth input, for nrhs 6
    while (static_cast<int>(arrays.size()) > nrhs) {
        standin::destroyArray(arrays.back());
        arrays.pop_back();
    }
    b = in.byte();
    // A time budget: the user presses Ctrl-C at some poll. Only such a call may ask for more
    // than 64 replications (a decoded value).
    const mxArray* replications = nrhs == 5 && mxIsStruct(arrays[4]) && mxGetNumberOfElements(arrays[4]) == 1
                                      ? standin::fieldValue(arrays[4], "replications")
                                      : nullptr;
    const bool many = replications != nullptr && mxIsDouble(replications) && !mxIsComplex(replications) &&
                      !mxIsSparse(replications) && mxGetNumberOfElements(replications) == 1 &&
                      !(standin::doubleValues(replications)[0] <= 64);
    const bool armed = b % 8 == 0 || many;
    const std::size_t interruptAt = armed ? 1 + (b >> 3) % 32 : 0;
    const std::vector<const mxArray*> inputs(arrays.begin(), arrays.end());

    const panelbrk::fuzzing::CallWitness witness(inputs);
    {
        standin::requestInterrupt(interruptAt);
        standin::CallOutcome outcome = panelbrk::fuzzing::callFailingAt(nlhs, nrhs, inputs, failAt);
        standin::requestInterrupt(0);
        static const bool verbose = std::getenv("PANELBRK_FUZZ_VERBOSE") != nullptr;
        if (verbose) {
            std::fprintf(stderr, "nrhs %d nlhs %d fail %ld: %s %s %s\n", nrhs, nlhs, failAt,
                         outcome.raised ? "raised" : "returned", outcome.identifier.c_str(), outcome.message.c_str());
            for (const mxArray* a : inputs) {
                std::fprintf(stderr, " ");
                for (mwSize d : standin::dimensions(a)) std::fprintf(stderr, "%llu ", static_cast<unsigned long long>(d));
            }
            std::fprintf(stderr, "\n");
        }
        witness.checkHostUse();
        // A host out of memory frees what the module had created; nothing else may be left.
        FUZZ_CHECK(outcome.arraysReclaimed == 0 || outcome.identifier == "MATLAB:nomem", "arrays left to the host");
        FUZZ_CHECK(outcome.warnings.empty(), "a warning: " + outcome.warnings[0].identifier);
        if (outcome.raised) {
            FUZZ_CHECK(outcome.identifier != "panelbrk:interrupted" || armed, "interrupted without Ctrl-C");
            if (nrhs > 5)   // the inputs are counted before the outputs
                FUZZ_CHECK(outcome.identifier == "panelbrk:tooManyInputs", outcome.identifier);
            else
                panelbrk::fuzzing::checkRefusal(outcome, nrhs, nlhs,
                                                {5, 1, "panelbrk:tooFewInputs", "panelbrk:tooManyOutputs"},
                                                failAt, true);
        } else {
            FUZZ_CHECK(nrhs == 5 && nlhs <= 1, "a call with bad counts returned");
            FUZZ_CHECK(outcome.outputs[0] != nullptr, "no result");
            checkResult(inputs, outcome.outputs[0]);
        }
        standin::destroyOutputs(outcome);
    }
    witness.checkNothingLeaked();
    witness.checkInputsUnchanged();
    for (mxArray* a : arrays) standin::destroyArray(a);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The budget the module checks its sizes against and the stand-in host fails arrays beyond.
    static const bool budgeted = setenv("PANELBRK_MEMORY_BUDGET", "64M", 1) == 0;
    (void)budgeted;
    runOne(data, size);
    return 0;
}
