// Fuzz target: decodes the input into one call of mexFunction through the stand-in host and checks
// that the call either returns a T x K result holding the C++ API's bits or raises an error in the
// panelbrk: or MATLAB: namespace, that its warnings are the module's and obey the host's warning
// modes (on, off, or turned into errors), that no input changed, that the host was used correctly
// and that nothing leaked. A failed check aborts, which the fuzzer records as a crash.
//
// Input layout (bytes past the end read as a fixed pseudo-random stream, so every input decodes):
//   nrhs, nlhs, mode, M, T, K, allocation failure, then per input slot: a shape byte (with any
//   extra bytes its variant needs) and the values of that array; then the warning mode; last a
//   time-budget byte (b % 8 == 0: Ctrl-C at poll 1 + (b >> 3) % 32, and maxSweeps made Inf).
// Panels are at most 4 units x 6 periods x 4 regressors and maxSweeps at most 16, so a call takes
// microseconds; huge declared dimensions come as arrays without storage, which a correct gateway
// rejects before it asks for their data.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "estimator/estimate_break_path.h"
#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_decoder.h"
#include "standin_host.h"
#include "tests/support/host_calls.h"
#include "tests/support/same_bits.h"

namespace {

using panelbrk::fuzzing::ArrayPlan;
using panelbrk::fuzzing::buildArray;
using panelbrk::fuzzing::elementCount;
using panelbrk::fuzzing::isRealDouble;
using panelbrk::fuzzing::isRealFullDouble;
using panelbrk::fuzzing::kOtherClassCount;
using panelbrk::fuzzing::kOtherClasses;
using panelbrk::fuzzing::Reader;

#define FUZZ_CHECK PANELBRK_FUZZ_CHECK

enum Slot { kY, kX, kW, kLambda, kTheta0, kWeights, kTol, kMaxSweeps };

const char* const kWarningIdentifiers[] = {"panelbrk:notConverged", "panelbrk:notSymmetric",
                                           "panelbrk:nonFinite"};

bool isWarning(const std::string& identifier) {
    for (const char* id : kWarningIdentifiers)
        if (identifier == id) return true;
    return false;
}

// Fewer sweeps than this keep a call short whatever tol is.
const double kSweepCap = 16.0;

// maxSweeps held down, so that every call is short.
mxArray* build(const ArrayPlan& plan, Reader& in, int slot) {
    bool first = true;
    return buildArray(plan, in, [&](double v) {
        const bool cap = slot == kMaxSweeps && first && !(v <= kSweepCap) && !std::isnan(v);
        first = false;
        return cap ? kSweepCap : v;
    });
}

// The expected shape of each input for a panel of M units, T periods and K regressors.
std::vector<mwSize> canonicalDims(int slot, mwSize M, mwSize T, mwSize K) {
    switch (slot) {
    case kY: return {M * T, 1};
    case kX: return {M * T, K};
    case kW: return {M, M};
    case kTheta0: return {T, K};
    case kWeights: return {T - 1, 1};
    default: return {1, 1};
    }
}

// Panels whose int size products overflow: the estimator cannot take them, so each call with all
// eight inputs of such a panel must be refused.
struct HugePanel {
    mwSize M, T, K;
};
const HugePanel kHugePanels[] = {
    {1, 1, 46341},        // K*K
    {1, 2, 32768},        // T*K*K
    {65536, 1, 32769},    // M*K
    {1, 70001, 40000},    // T*K
    {65536, 65536, 1},    // M*T
    {2, 1073741824, 1},   // M*T
};
const std::size_t kHugePanelCount = sizeof kHugePanels / sizeof kHugePanels[0];

// An accepted call: checks that its inputs were what the estimator takes and that the result is
// T x K with the C++ API's bits.
void checkResult(const std::vector<const mxArray*>& in, const mxArray* result) {
    for (int i = 0; i < 8; ++i)
        FUZZ_CHECK(i == kW ? isRealDouble(in[i]) : isRealFullDouble(in[i]),
                   "input " + std::to_string(i + 1));
    for (int i : {kLambda, kTol, kMaxSweeps}) FUZZ_CHECK(elementCount(in[i]) == 1, "scalar");
    const std::vector<mwSize> X = standin::dimensions(in[kX]);
    const std::vector<mwSize> w = standin::dimensions(in[kWeights]);
    FUZZ_CHECK(X.size() == 2 && w.size() == 2, "2-D X and w");
    FUZZ_CHECK(w[1] == 1 || w[0] == 0, "w a column");
    const mwSize T = w[0] + 1, K = X[1];
    FUZZ_CHECK(X[0] % T == 0, "rows of X a multiple of T");
    const mwSize M = X[0] / T;
    FUZZ_CHECK(elementCount(in[kY]) == M * T, "y has M*T elements");
    FUZZ_CHECK(standin::dimensions(in[kW]) == (std::vector<mwSize>{M, M}), "W is M x M");
    FUZZ_CHECK(standin::dimensions(in[kTheta0]) == (std::vector<mwSize>{T, K}), "Theta0 is T x K");

    FUZZ_CHECK(isRealFullDouble(result), "result real double");
    FUZZ_CHECK(standin::dimensions(result) == (std::vector<mwSize>{T, K}), "result is T x K");

    std::vector<std::vector<double>> data;
    // A sparse W against the full one it stands for: the same bits.
    for (int i = 0; i < 8; ++i) data.push_back(panelbrk::fuzzing::denseValues(in[i]));
    std::vector<double> direct(T * K, 0.0);
    panelbrk::estimateBreakPath(data[kY].data(), data[kX].data(), data[kW].data(),
                                static_cast<int>(M), static_cast<int>(T), static_cast<int>(K),
                                data[kLambda].data(), data[kTheta0].data(), data[kWeights].data(),
                                data[kTol].data(), data[kMaxSweeps].data(), direct.data());
    FUZZ_CHECK(panelbrk::testing::haveSameBits(standin::doubleValues(result), direct),
               "result equals the C++ API's");
}

void runOne(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    std::uint8_t b = in.byte();
    const int nrhs = b < 200 ? 8 : (b - 200) % 11;
    b = in.byte();
    const int nlhs = b < 200 ? 1 : (b - 200) % 4;
    const bool hugeMode = in.byte() >= 224;
    mwSize M = in.byte() % 5, T = 1 + in.byte() % 6, K = in.byte() % 5;
    if (hugeMode) {
        const HugePanel& h = kHugePanels[M % kHugePanelCount];
        M = h.M;
        T = h.T;
        K = h.K;
    }
    b = in.byte();
    const long failAt = b < 224 ? 0 : b - 223;

    std::vector<mxArray*> arrays;
    for (int slot = 0; slot < nrhs; ++slot) {
        ArrayPlan plan;
        plan.dims = canonicalDims(slot, M, T, K);
        if (hugeMode) {
            // Only the class may change, so that the panel stays one the estimator cannot take.
            const std::uint8_t c = in.byte();
            if (c >= 240) plan.arrayClass = kOtherClasses[c % kOtherClassCount];
        } else {
            panelbrk::fuzzing::spoil(plan, in);
        }
        arrays.push_back(build(plan, in, slot));
    }
    // Read last, so that the layout of everything before it stays as the seed corpus has it.
    b = in.byte();
    const standin::WarningMode warningMode = b < 160   ? standin::WarningMode::on
                                             : b < 208 ? standin::WarningMode::off
                                                       : standin::WarningMode::error;
    for (const char* id : kWarningIdentifiers) standin::setWarningMode(id, warningMode);
    // A time budget: the user presses Ctrl-C at some poll. Only such a call may have no sweep
    // limit (maxSweeps Inf, in place of a real scalar given).
    b = in.byte();
    const bool armed = b % 8 == 0;
    const std::size_t interruptAt = armed ? 1 + (b >> 3) % 32 : 0;
    if (armed && nrhs > kMaxSweeps && isRealFullDouble(arrays[kMaxSweeps]) &&
        elementCount(arrays[kMaxSweeps]) == 1) {
        standin::destroyArray(arrays[kMaxSweeps]);
        arrays[kMaxSweeps] = standin::createScalar(INFINITY);
    }
    const std::vector<const mxArray*> inputs(arrays.begin(), arrays.end());

    const panelbrk::fuzzing::CallWitness witness(inputs);
    {
        standin::requestInterrupt(interruptAt);
        standin::CallOutcome outcome = panelbrk::fuzzing::callFailingAt(nlhs, nrhs, inputs, failAt);
        standin::requestInterrupt(0);

        static const bool verbose = std::getenv("PANELBRK_FUZZ_VERBOSE") != nullptr;
        if (verbose) {
            std::fprintf(stderr, "nrhs %d nlhs %d fail %ld: %s %s\n", nrhs, nlhs, failAt,
                         outcome.raised ? "raised" : "returned", outcome.identifier.c_str());
        }
        witness.checkHostUse();
        // A warning the user turned into an error may come after the result was handed over,
        // which the host then takes back; nothing else may be left to it.
        const bool warningRaised = outcome.raised && isWarning(outcome.identifier);
        FUZZ_CHECK(outcome.arraysReclaimed == 0 || (warningRaised && outcome.arraysReclaimed == 1),
                   "arrays left to the host");
        for (const standin::Warning& w : outcome.warnings) {
            FUZZ_CHECK(isWarning(w.identifier), w.identifier);
            FUZZ_CHECK(warningMode == standin::WarningMode::on, "a warning turned off was shown");
        }
        if (warningRaised) {
            FUZZ_CHECK(warningMode == standin::WarningMode::error, outcome.identifier);
            FUZZ_CHECK(nrhs >= 8 && nlhs <= 1 && !hugeMode, "a bad call warned");
        } else if (outcome.raised) {
            FUZZ_CHECK(outcome.identifier != "panelbrk:interrupted" || armed,
                       "interrupted without Ctrl-C");
            panelbrk::fuzzing::checkRefusal(
                outcome, nrhs, nlhs,
                {8, 1, "MATLAB:mxsetdimensions:minrhs", "MATLAB:mxsetdimensions:maxlhs"}, failAt);
        } else {
            FUZZ_CHECK(nrhs >= 8 && nlhs <= 1, "a call with bad counts returned");
            FUZZ_CHECK(!hugeMode, "a panel beyond the estimator's int sizes was accepted");
            FUZZ_CHECK(outcome.outputs[0] != nullptr, "no result");
            checkResult(inputs, outcome.outputs[0]);
        }
        standin::destroyOutputs(outcome);
    }
    witness.checkNothingLeaked();
    standin::resetWarningModes();
    witness.checkInputsUnchanged();
    for (mxArray* a : arrays) standin::destroyArray(a);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    runOne(data, size);
    return 0;
}
