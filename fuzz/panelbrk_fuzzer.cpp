// Fuzz target: decodes the input into one call of mexFunction through the stand-in host and checks
// that the call either returns a T x K result holding the C++ API's bits or raises an error in the
// panelbrk: or MATLAB: namespace, that its warnings are the module's and obey the host's warning
// modes (on, off, or turned into errors), that no input changed, that the host was used correctly
// and that nothing leaked. A failed check aborts, which the fuzzer records as a crash.
//
// Input layout (bytes past the end read as a fixed pseudo-random stream, so every input decodes):
//   nrhs, nlhs, mode, M, T, K, allocation failure, then per input slot: a shape byte (with any
//   extra bytes its variant needs) and the values of that array; last the warning mode.
// Panels are at most 4 units x 6 periods x 4 regressors and maxSweeps at most 16, so a call takes
// microseconds; huge declared dimensions come as arrays without storage, which a correct gateway
// rejects before it asks for their data.
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "estimator/estimate_break_path.h"
#include "standin_host.h"
#include "tests/support/counting_allocator.h"
#include "tests/support/host_calls.h"
#include "tests/support/same_bits.h"

namespace {

using standin::ArrayClass;

[[noreturn]] void fail(const char* what, const std::string& detail = "") {
    std::fprintf(stderr, "panelbrk fuzz check failed: %s %s\n", what, detail.c_str());
    std::abort();
}

#define FUZZ_CHECK(condition, detail) \
    do {                              \
        if (!(condition)) fail(#condition, (detail)); \
    } while (0)

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size)
        : data_(data), size_(size), state_(0x9e3779b97f4a7c15ull ^ size) {}

    std::uint8_t byte() {
        if (pos_ < size_) return data_[pos_++];
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint8_t>(state_ >> 56);
    }
    std::uint64_t u64() {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v = (v << 8) | byte();
        return v;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    std::uint64_t state_;
};

double decodeValue(Reader& in) {
    static const double kSpecial[16] = {
        0.0, -0.0, std::numeric_limits<double>::quiet_NaN(),
        -std::numeric_limits<double>::quiet_NaN(), INFINITY, -INFINITY, DBL_MIN,
        std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
        DBL_MAX, -DBL_MAX, 1e300, -1e300, 1e-300,
        1e154,      // its square overflows
        2.5e-162};  // its square underflows
    const std::uint8_t b = in.byte();
    if (b < 96) return (static_cast<int>(b) - 48) / 8.0;
    if (b < 128) return ((in.byte() << 8 | in.byte()) / 32768.0) - 1.0;
    if (b < 144) return kSpecial[b - 128];
    if (b < 160) {
        const std::uint64_t bits = in.u64();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    return (b - 208) / 37.0;
}

// Dimensions that no int holds; an array with one of them and any elements must be rejected.
const mwSize kHuge[] = {mwSize(1) << 31,       (mwSize(1) << 31) + 1, mwSize(1) << 32,
                        (mwSize(1) << 32) + 1, mwSize(1) << 40,       mwSize(1) << 62,
                        mwSize(1) << 63,       ~mwSize(0) - 1,        ~mwSize(0)};
const std::size_t kHugeCount = sizeof kHuge / sizeof kHuge[0];

// Arrays up to this many elements get storage; larger ones are declared only.
const std::size_t kStorageLimit = 4096;

const ArrayClass kOtherClasses[] = {
    ArrayClass::Single, ArrayClass::Int8,    ArrayClass::Uint8,  ArrayClass::Int16,
    ArrayClass::Uint16, ArrayClass::Int32,   ArrayClass::Uint32, ArrayClass::Int64,
    ArrayClass::Uint64, ArrayClass::Logical, ArrayClass::Char,   ArrayClass::Cell,
    ArrayClass::Struct};
const int kOtherClassCount = sizeof kOtherClasses / sizeof kOtherClasses[0];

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

bool countOf(const std::vector<mwSize>& dims, std::size_t& count) {
    count = 1;
    for (mwSize d : dims) {
        if (d != 0 && count > SIZE_MAX / d) return false;
        count *= d;
    }
    return true;
}

struct ArrayPlan {
    ArrayClass arrayClass = ArrayClass::Double;
    bool complex = false;
    bool sparse = false;
    std::vector<mwSize> dims;
};

mxArray* build(const ArrayPlan& plan, Reader& in, int slot) {
    std::size_t count = 0;
    const bool fits = countOf(plan.dims, count);
    if (!fits || count > kStorageLimit) {
        return standin::createWithoutStorage(plan.arrayClass, plan.dims, plan.complex);
    }
    if (plan.sparse) {
        return standin::createSparse(plan.dims[0], plan.dims[1], in.byte() % 4, plan.arrayClass,
                                     plan.complex);
    }
    if (plan.arrayClass != ArrayClass::Double || plan.complex) {
        return standin::createArray(plan.arrayClass, plan.dims, plan.complex);
    }
    std::vector<double> values(count);
    for (double& v : values) v = decodeValue(in);
    if (slot == kMaxSweeps && count >= 1 && !(values[0] <= kSweepCap) && !std::isnan(values[0])) {
        values[0] = kSweepCap;
    }
    return standin::createDouble(plan.dims, values);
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

// A variant of the canonical shape or class, chosen by the input.
void spoil(ArrayPlan& plan, Reader& in) {
    const std::uint8_t s = in.byte();
    if (s < 176) return;
    std::vector<mwSize>& d = plan.dims;
    switch ((s - 176) % 32) {
    case 0: std::swap(d[0], d[1]); break;
    case 1: d[0] += 1; break;
    case 2: if (d[0] > 0) d[0] -= 1; break;
    case 3: d[1] += 1; break;
    case 4: d = {0, 0}; break;
    case 5: d = {1, 1}; break;
    case 6: d.push_back(2); break;
    case 7: d.push_back(1); break;
    case 8: { std::size_t n = 0; countOf(d, n); d = {1, n}; break; }
    case 9: d = {mwSize(in.byte() % 8), mwSize(in.byte() % 8)}; break;
    case 10: d = {mwSize(in.byte() % 4), mwSize(in.byte() % 4), mwSize(in.byte() % 4)}; break;
    case 11: plan.complex = true; break;
    case 12: plan.sparse = true; break;
    case 13: plan.sparse = true; plan.arrayClass = ArrayClass::Logical; break;
    case 14: plan.sparse = true; plan.complex = true; break;
    case 15: { // a dimension beyond int; the array is declared only when it has elements
        const std::size_t which = in.byte() % 3;
        const mwSize huge = kHuge[in.byte() % kHugeCount];
        if (which == 2) d.push_back(huge); else d[which] = huge;
        break;
    }
    case 16: d = {0, kHuge[in.byte() % kHugeCount]}; break;
    case 17: d[in.byte() % 2] = 0; break;
    default: {
        const ArrayClass c = kOtherClasses[(s - 176) % kOtherClassCount];
        plan.arrayClass = c;
        plan.complex = c != ArrayClass::Logical && c != ArrayClass::Char &&
                       c != ArrayClass::Cell && c != ArrayClass::Struct && (in.byte() & 1);
        break;
    }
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

bool isRealFullDouble(const mxArray* a) {
    return mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a);
}

std::size_t elements(const mxArray* a) {
    std::size_t n = 0;
    return countOf(standin::dimensions(a), n) ? n : SIZE_MAX;
}

// An accepted call: checks that its inputs were what the estimator takes and that the result is
// T x K with the C++ API's bits.
void checkResult(const std::vector<const mxArray*>& in, const mxArray* result) {
    for (int i = 0; i < 8; ++i) FUZZ_CHECK(isRealFullDouble(in[i]), "input " + std::to_string(i + 1));
    for (int i : {kLambda, kTol, kMaxSweeps}) FUZZ_CHECK(elements(in[i]) == 1, "scalar");
    const std::vector<mwSize> X = standin::dimensions(in[kX]);
    const std::vector<mwSize> w = standin::dimensions(in[kWeights]);
    FUZZ_CHECK(X.size() == 2 && w.size() == 2, "2-D X and w");
    FUZZ_CHECK(w[1] == 1 || w[0] == 0, "w a column");
    const mwSize T = w[0] + 1, K = X[1];
    FUZZ_CHECK(X[0] % T == 0, "rows of X a multiple of T");
    const mwSize M = X[0] / T;
    FUZZ_CHECK(elements(in[kY]) == M * T, "y has M*T elements");
    FUZZ_CHECK(standin::dimensions(in[kW]) == (std::vector<mwSize>{M, M}), "W is M x M");
    FUZZ_CHECK(standin::dimensions(in[kTheta0]) == (std::vector<mwSize>{T, K}), "Theta0 is T x K");

    FUZZ_CHECK(isRealFullDouble(result), "result real double");
    FUZZ_CHECK(standin::dimensions(result) == (std::vector<mwSize>{T, K}), "result is T x K");

    std::vector<std::vector<double>> data;
    for (int i = 0; i < 8; ++i) data.push_back(standin::doubleValues(in[i]));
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
            spoil(plan, in);
        }
        arrays.push_back(build(plan, in, slot));
    }
    const std::vector<const mxArray*> inputs(arrays.begin(), arrays.end());
    std::vector<std::vector<unsigned char>> before;
    for (const mxArray* a : inputs) before.push_back(standin::snapshot(a));
    // Read last, so that the layout of everything before it stays as the seed corpus has it.
    b = in.byte();
    const standin::WarningMode warningMode = b < 160   ? standin::WarningMode::on
                                             : b < 208 ? standin::WarningMode::off
                                                       : standin::WarningMode::error;
    for (const char* id : kWarningIdentifiers) standin::setWarningMode(id, warningMode);

    const std::size_t arraysBefore = standin::liveArrayCount();
    const std::size_t misuseBefore = standin::hostMisuseCount();
    const long blocksBefore = panelbrk::allocations::liveBlocks();
    {
        standin::failHostAllocation(failAt == 1 ? 1 : 0);
        long allocations = 0;
        standin::CallOutcome outcome = panelbrk::testing::callCountingAllocations(
            nlhs, nrhs, inputs.data(), failAt, allocations);
        standin::failHostAllocation(0);

        static const bool verbose = std::getenv("PANELBRK_FUZZ_VERBOSE") != nullptr;
        if (verbose) {
            std::fprintf(stderr, "nrhs %d nlhs %d fail %ld: %s %s\n", nrhs, nlhs, failAt,
                         outcome.raised ? "raised" : "returned", outcome.identifier.c_str());
        }
        FUZZ_CHECK(standin::hostMisuseCount() == misuseBefore, standin::lastHostMisuse());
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
            const std::string& id = outcome.identifier;
            FUZZ_CHECK(id.rfind("panelbrk:", 0) == 0 || id.rfind("MATLAB:", 0) == 0, id);
            if (nrhs < 8) {
                FUZZ_CHECK(id == "MATLAB:mxsetdimensions:minrhs", id);
            } else if (nlhs > 1) {
                FUZZ_CHECK(id == "MATLAB:mxsetdimensions:maxlhs", id);
            } else if (id == "panelbrk:outOfMemory" || id == "MATLAB:nomem") {
                FUZZ_CHECK(failAt != 0, id + ": " + outcome.message);
            }
            FUZZ_CHECK(id != "panelbrk:internalError", outcome.message);
        } else {
            FUZZ_CHECK(nrhs >= 8 && nlhs <= 1, "a call with bad counts returned");
            FUZZ_CHECK(!hugeMode, "a panel beyond the estimator's int sizes was accepted");
            FUZZ_CHECK(outcome.outputs[0] != nullptr, "no result");
            checkResult(inputs, outcome.outputs[0]);
        }
        standin::destroyOutputs(outcome);
    }
    FUZZ_CHECK(standin::liveArrayCount() == arraysBefore, "host arrays leaked");
    FUZZ_CHECK(panelbrk::allocations::liveBlocks() == blocksBefore, "heap blocks leaked");
    standin::resetWarningModes();
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        FUZZ_CHECK(standin::snapshot(inputs[i]) == before[i], "input " + std::to_string(i + 1) + " changed");
    }
    for (mxArray* a : arrays) standin::destroyArray(a);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    runOne(data, size);
    return 0;
}
