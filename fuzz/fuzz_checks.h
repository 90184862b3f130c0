// Checks of a fuzzed call shared by the fuzz targets of both modules: a failed check aborts, which
// the fuzzer records as a crash; what a call must leave as it found; the call with an allocation
// made to fail; and the reasons for which any call may be refused.
#ifndef PANELBRK_FUZZ_FUZZ_CHECKS_H
#define PANELBRK_FUZZ_FUZZ_CHECKS_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "standin_host.h"
#include "tests/support/host_calls.h"

namespace panelbrk {
namespace fuzzing {

[[noreturn]] inline void fail(const char* what, const std::string& detail = "") {
    std::fprintf(stderr, "panelbrk fuzz check failed: %s %s\n", what, detail.c_str());
    std::abort();
}

#define PANELBRK_FUZZ_CHECK(condition, detail)                              \
    do {                                                                    \
        if (!(condition)) ::panelbrk::fuzzing::fail(#condition, (detail)); \
    } while (0)

inline bool isRealFullDouble(const mxArray* a) {
    return mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a);
}

// A real double, full or sparse (what the modules take for W).
inline bool isRealDouble(const mxArray* a) { return mxIsDouble(a) && !mxIsComplex(a); }

// The elements of a real double array, a sparse one expanded (column-major, zeros where
// nothing is stored).
inline std::vector<double> denseValues(const mxArray* a) {
    if (!mxIsSparse(a)) return standin::doubleValues(a);
    const std::vector<mwSize> dims = standin::dimensions(a);
    std::vector<double> out(dims[0] * dims[1], 0.0);
    const double* values = mxGetPr(a);
    const mwIndex* rows = mxGetIr(a);
    const mwIndex* starts = mxGetJc(a);
    for (mwSize c = 0; c < dims[1]; ++c)
        for (mwIndex p = starts[c]; p < starts[c + 1]; ++p) out[rows[p] + dims[0] * c] = values[p];
    return out;
}

// What a call must leave as it found: the host's arrays, its misuse count, the heap blocks and
// the inputs. Made last before the call, so that nothing the caller still holds counts.
class CallWitness {
public:
    explicit CallWitness(const std::vector<const mxArray*>& inputs) : ledger_(inputs) {}

    // Right after the call.
    void checkHostUse() const {
        PANELBRK_FUZZ_CHECK(ledger_.misuse() == 0, standin::lastHostMisuse());
    }
    // Once the outputs are destroyed.
    void checkNothingLeaked() const {
        PANELBRK_FUZZ_CHECK(ledger_.leakedArrays() == 0, "host arrays leaked");
        PANELBRK_FUZZ_CHECK(ledger_.leakedBlocks() == 0, "heap blocks leaked");
    }
    void checkInputsUnchanged() const {
        const int changed = ledger_.firstChangedInput();
        PANELBRK_FUZZ_CHECK(changed < 0, "input " + std::to_string(changed + 1) + " changed");
    }

private:
    panelbrk::testing::CallLedger ledger_;
};

// The call, with the failAt-th operator new mexFunction makes failing (0: none) and, when that
// is the first, the host's first allocation too.
inline standin::CallOutcome callFailingAt(int nlhs, int nrhs,
                                          const std::vector<const mxArray*>& inputs, long failAt) {
    long allocations = 0;
    standin::failHostAllocation(failAt == 1 ? 1 : 0);
    standin::CallOutcome outcome = panelbrk::testing::callCountingAllocations(
        nlhs, nrhs, inputs.data(), failAt, allocations);
    standin::failHostAllocation(0);
    return outcome;
}

// A module's arity rules: the fewest inputs and most outputs, and the identifiers it refuses
// other counts with.
struct Arity {
    int minRhs, maxLhs;
    const char* tooFewInputs;
    const char* tooManyOutputs;
};

// A refused call: an identifier in the panelbrk: or MATLAB: namespace, never an internal error;
// fewer inputs or more outputs than the arity allows refused as such; out of memory only when an
// allocation was made to fail, or (sizesChecked) the module's own refusal of sizes the memory
// budget cannot hold: the host's own out-of-memory error then means the module asked it for
// more than the budget without checking. Returns false when the refusal is none of those three,
// for the caller to judge.
inline bool checkRefusal(const standin::CallOutcome& outcome, int nrhs, int nlhs,
                         const Arity& arity, long failAt, bool sizesChecked = false) {
    const std::string& id = outcome.identifier;
    PANELBRK_FUZZ_CHECK(id.rfind("panelbrk:", 0) == 0 || id.rfind("MATLAB:", 0) == 0, id);
    PANELBRK_FUZZ_CHECK(id != "panelbrk:internalError", outcome.message);
    if (nrhs < arity.minRhs) {
        PANELBRK_FUZZ_CHECK(id == arity.tooFewInputs, id);
    } else if (nlhs > arity.maxLhs) {
        PANELBRK_FUZZ_CHECK(id == arity.tooManyOutputs, id);
    } else if (id == "panelbrk:outOfMemory" || id == "MATLAB:nomem") {
        PANELBRK_FUZZ_CHECK(failAt != 0 || (sizesChecked && id == "panelbrk:outOfMemory"),
                            id + ": " + outcome.message);
    } else {
        return false;
    }
    return true;
}

}  // namespace fuzzing
}  // namespace panelbrk

#endif
