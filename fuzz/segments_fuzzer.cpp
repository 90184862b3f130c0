// Fuzz target of the panelbrk_segments module (its form on the panel; a text first input reaches
// the effects task only with values it must refuse): decodes the input into one call of
// mexFunction through the stand-in host, with name-value options, and checks that the call either returns a
// result no panel contradicts or raises an error in the panelbrk: or MATLAB: namespace (out of
// memory only when an allocation was made to fail or by the module's own check of sizes against
// the memory budget), that no input changed, that the host was used correctly and that nothing
// leaked. A returned result holds no negative SSR, dates that are partitions of the periods with
// regimes of h periods, and the same bits again when its own moments are handed back on another
// number of threads.
//
// Input layout (see fuzz_decoder.h for values and shape variants):
//   nrhs mode, nlhs, M, T, K, allocation failure, then y, X and W (a shape byte with its
//   variant's bytes, for W a conditioning byte, then the values), T, maxBreaks and h (a byte:
//   below 200 the panel's T, a small count or length; else a decoded value), then the number of
//   option pairs and, per pair, a name byte and the value's bytes; last a time-budget byte
//   (b % 8 == 0: Ctrl-C at poll 1 + (b >> 3) % 32).
// Panels are at most 4 units x 8 periods x 3 regressors. The memory budget is 64 MiB, so that a
// size nobody checked fails in the stand-in host as it would in a real one.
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
using panelbrk::fuzzing::elementCount;
using panelbrk::fuzzing::isRealFullDouble;
using panelbrk::fuzzing::Reader;

#define FUZZ_CHECK PANELBRK_FUZZ_CHECK

const char* const kOptionNames[] = {"Dates", "Partitions", "Penalties", "Threads", "Moments",
                                    "moments", "Breaks", ""};
const int kOptionNameCount = sizeof kOptionNames / sizeof kOptionNames[0];

// Values as decoded; a W below 160 on its conditioning byte made symmetric and diagonally
// dominant (positive semidefinite), and semidefinite then says so. A W as decoded may pass the
// module's cheap test while not positive semidefinite (it tests 2 x 2 blocks, to 1e-10 of W's
// largest row sum): its moments then need not be any panel's.
mxArray* buildW(ArrayPlan plan, Reader& in, mwSize M, bool& semidefinite) {
    const std::uint8_t conditioning = in.byte();
    if (conditioning < 64) plan.dims = {0, 0};   // the identity
    mxArray* W = buildArray(plan, in, [](double v) { return v; });
    semidefinite = conditioning < 64;
    if (conditioning >= 160 || plan.spoiled || plan.dims != std::vector<mwSize>{M, M}) return W;
    semidefinite = true;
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

// A scalar input: below 200 on its byte the value made from it, else a decoded one.
mxArray* buildScalar(Reader& in, double usual) {
    const std::uint8_t b = in.byte();
    if (b < 200) return standin::createScalar(usual);
    if (b < 216) return standin::createMatrix(1, 2, {usual, usual});
    return standin::createScalar(decodeValue(in));
}

// A row of n decoded whole periods in 2..T (below 160 on each byte) or decoded values.
mxArray* buildPeriods(Reader& in, std::size_t n, mwSize T) {
    std::vector<double> d(n);
    for (double& v : d) {
        const std::uint8_t b = in.byte();
        v = b < 160 ? 2.0 + b % (T > 1 ? T - 1 : 1) : decodeValue(in);
    }
    return standin::createMatrix(1, n, d);
}

// The value of an option: its usual shape from a few bytes, or any decoded array.
mxArray* buildOption(int name, Reader& in, mwSize T, mwSize K, const std::vector<double>& moments) {
    const std::uint8_t b = in.byte();
    if (b >= 224) {
        ArrayPlan plan;
        plan.dims = {mwSize(in.byte() % 4), mwSize(in.byte() % 4)};
        panelbrk::fuzzing::spoil(plan, in);
        return buildArray(plan, in, [](double v) { return v; });
    }
    switch (name) {
    case 0: return buildPeriods(in, b % 4, T);   // Dates
    case 1: {                                    // Partitions
        mwSize rows = T - 1, cols = b % 4;
        const std::uint8_t shape = in.byte();
        if (shape >= 240 && shape < 248) rows += 1;
        if (shape >= 248) cols = mwSize(1) << 40;   // 8 TB of results for T = 1
        std::vector<double> v;
        if (rows * cols <= panelbrk::fuzzing::kStorageLimit) {
            v.resize(rows * cols);
            for (double& x : v) x = in.byte() % 2;
            return standin::createMatrix(rows, cols, v);
        }
        return standin::createWithoutStorage(standin::ArrayClass::Double, {rows, cols});
    }
    case 2: {                                    // Penalties
        std::vector<double> g(1 + b % 6);
        for (double& x : g) x = in.byte() < 200 ? (in.byte() % 16) * 0.5 : decodeValue(in);
        return standin::createMatrix(1, g.size(), g);
    }
    case 3: return standin::createScalar(b < 200 ? b % 4 : decodeValue(in));   // Threads
    default: {                                   // Moments: a first call's, tampered
        // The first call's X may have another K than the panel's (a shape variant).
        std::vector<double> m = moments;
        if (m.empty()) m.assign((K * K + K + 1) * (T + 1), 0.0);
        for (int n = b % 4; n > 0; --n) m[in.byte() % m.size()] = decodeValue(in);
        return standin::createMatrix(m.size() / (T + 1), T + 1, m);
    }
    }
}

// The moments of a call on y, X, W and T alone, for a 'Moments' option; empty when refused.
std::vector<double> firstMoments(const std::vector<mxArray*>& arrays, mwSize T) {
    if (arrays.size() < 3) return {};
    mxArray* period = standin::createScalar(static_cast<double>(T));
    mxArray* none = standin::createScalar(0);
    mxArray* one = standin::createScalar(1);
    const mxArray* inputs[6] = {arrays[0], arrays[1], arrays[2], period, none, one};
    standin::CallOutcome outcome = standin::callMexFunction(1, 6, inputs);
    std::vector<double> m;
    if (!outcome.raised) m = standin::doubleValues(standin::fieldValue(outcome.outputs[0], "moments"));
    standin::destroyOutputs(outcome);
    for (mxArray* a : {period, none, one}) standin::destroyArray(a);
    return m;
}

const char* const kFields[] = {"numBreaks", "ssr", "dates", "tieTolerance", "ssrLowerBound", "pooled",
                               "unpenalised", "datesSsr", "segmentSsr", "partitionSsr", "moments"};

// An accepted call: SSRs never negative, each row of dates a partition with regimes of h
// periods, and (W positive semidefinite) the same bits again from its own moments on another
// number of threads.
void checkResult(const std::vector<const mxArray*>& inputs, const mxArray* result, bool semidefinite) {
    const double T = standin::doubleValues(inputs[3])[0], h = standin::doubleValues(inputs[5])[0];
    const std::vector<double> ssr = standin::doubleValues(standin::fieldValue(result, "ssr"));
    const std::vector<double> dates = standin::doubleValues(standin::fieldValue(result, "dates"));
    const std::size_t rows = ssr.size();
    FUZZ_CHECK(rows >= 1 && dates.size() == rows * (rows - 1), "dates R x (R-1)");
    for (std::size_t m = 0; m < rows; ++m) {
        FUZZ_CHECK(!(ssr[m] < 0.0), "a negative SSR: " + std::to_string(ssr[m]));
        if (!std::isfinite(ssr[m])) continue;
        double first = 1.0;
        for (std::size_t j = 0; j <= m; ++j) {
            const double next = j < m ? dates[m + rows * j] : T + 1.0;
            FUZZ_CHECK(next - first >= h, "a regime shorter than h");
            first = next;
        }
    }
    for (const char* name : {"partitionSsr", "segmentSsr", "datesSsr"})
        for (double v : standin::doubleValues(standin::fieldValue(result, name)))
            FUZZ_CHECK(!(v < 0.0), std::string("a negative ") + name + " " + std::to_string(v));
    if (!semidefinite) return;
    std::vector<const mxArray*> again(inputs.begin(), inputs.end());
    mxArray* name = standin::createString("Moments");
    mxArray* moments = standin::createMatrix(
        standin::dimensions(standin::fieldValue(result, "moments"))[0],
        standin::dimensions(standin::fieldValue(result, "moments"))[1],
        standin::doubleValues(standin::fieldValue(result, "moments")));
    mxArray* threadsName = standin::createString("Threads");
    mxArray* threads = standin::createScalar(3);
    for (const mxArray* a : {name, moments, threadsName, threads}) again.push_back(a);
    standin::CallOutcome outcome = standin::callMexFunction(1, static_cast<int>(again.size()), again.data());
    FUZZ_CHECK(!outcome.raised, "its own moments refused: " + outcome.identifier + ": " + outcome.message);
    for (const char* field : kFields)
        FUZZ_CHECK(panelbrk::testing::haveSameBits(standin::doubleValues(standin::fieldValue(outcome.outputs[0], field)),
                                                   standin::doubleValues(standin::fieldValue(result, field))),
                   std::string("with its own moments, ") + field + " changed");
    standin::destroyOutputs(outcome);
    for (mxArray* a : {name, moments, threadsName, threads}) standin::destroyArray(a);
}

void runOne(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    std::uint8_t b = in.byte();
    const bool positional = b >= 200;
    const int positionalCount = positional ? (b - 200) % 8 : 6;
    b = in.byte();
    const int nlhs = b < 200 ? 1 : (b - 200) % 3;
    const mwSize M = in.byte() % 5, T = 1 + in.byte() % 8, K = in.byte() % 4;
    b = in.byte();
    const long failAt = b < 224 ? 0 : b - 223;

    std::vector<mxArray*> arrays;
    bool semidefinite = false;
    const std::vector<std::vector<mwSize>> dims = {{M * T, 1}, {M * T, K}, {M, M}};
    for (int slot = 0; slot < 3 && slot < positionalCount; ++slot) {
        ArrayPlan plan;
        plan.dims = dims[slot];
        panelbrk::fuzzing::spoil(plan, in);
        arrays.push_back(slot == 2 ? buildW(plan, in, M, semidefinite) : buildArray(plan, in, [](double v) { return v; }));
    }
    const double h = 1 + in.byte() % 3;
    const double usual[3] = {static_cast<double>(T), static_cast<double>(in.byte() % 4), h};
    for (int slot = 3; slot < 6 && slot < positionalCount; ++slot) arrays.push_back(buildScalar(in, usual[slot - 3]));
    if (!positional) {
        const std::vector<double> moments = firstMoments(arrays, T);
        for (int pairs = in.byte() % 5; pairs > 0; --pairs) {
            const int name = in.byte() % kOptionNameCount;
            arrays.push_back(name == kOptionNameCount - 1 ? standin::createScalar(1)   // a name that is no text
                                                           : standin::createString(kOptionNames[name]));
            if (in.byte() >= 250) break;   // a name without its value
            arrays.push_back(buildOption(name == 5 ? 4 : name, in, T, K, moments));
        }
    }
    b = in.byte();
    const bool armed = b % 8 == 0;
    const std::size_t interruptAt = armed ? 1 + (b >> 3) % 32 : 0;
    const int nrhs = static_cast<int>(arrays.size());
    const std::vector<const mxArray*> inputs(arrays.begin(), arrays.end());

    const panelbrk::fuzzing::CallWitness witness(inputs);
    {
        standin::requestInterrupt(interruptAt);
        standin::CallOutcome outcome = panelbrk::fuzzing::callFailingAt(nlhs, nrhs, inputs, failAt);
        standin::requestInterrupt(0);
        static const bool verbose = std::getenv("PANELBRK_FUZZ_VERBOSE") != nullptr;
        if (verbose)
            std::fprintf(stderr, "nrhs %d nlhs %d fail %ld: %s %s %s\n", nrhs, nlhs, failAt,
                         outcome.raised ? "raised" : "returned", outcome.identifier.c_str(), outcome.message.c_str());
        witness.checkHostUse();
        // A host out of memory frees what the module had created; nothing else may be left.
        FUZZ_CHECK(outcome.arraysReclaimed == 0 || outcome.identifier == "MATLAB:nomem", "arrays left to the host");
        FUZZ_CHECK(outcome.warnings.empty(), "a warning: " + outcome.warnings[0].identifier);
        // A text first input calls the effects task ('effects', moments, maxBreaks, h, ...),
        // which counts its outputs first; its values here are never a valid call of it.
        const bool effectsForm = nrhs >= 1 && mxIsChar(inputs[0]);
        if (outcome.raised) {
            FUZZ_CHECK(outcome.identifier != "panelbrk:interrupted" || armed, "interrupted without Ctrl-C");
            panelbrk::fuzzing::checkRefusal(outcome, effectsForm ? 6 : nrhs, nlhs,
                                            {6, 1, "panelbrk:tooFewInputs", "panelbrk:tooManyOutputs"},
                                            failAt, true);
        } else {
            FUZZ_CHECK(!effectsForm, "the effects task took moments that are no struct of them");
            FUZZ_CHECK(nrhs >= 6 && nlhs <= 1, "a call with bad counts returned");
            FUZZ_CHECK(outcome.outputs[0] != nullptr, "no result");
            for (int i = 0; i < 3; ++i) FUZZ_CHECK(mxIsDouble(inputs[i]) && !mxIsComplex(inputs[i]), "input class");
            checkResult(inputs, outcome.outputs[0], semidefinite);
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
