// What the gateway tests record of every call through the stand-in host besides its results:
// how it ended and what it left behind, and the expectation that it left nothing; and the call
// of a module that returns one struct of double fields.
#ifndef PANELBRK_TESTS_SUPPORT_CHECKED_CALL_H
#define PANELBRK_TESTS_SUPPORT_CHECKED_CALL_H

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "standin_host.h"
#include "tests/support/counting_allocator.h"
#include "tests/support/host_calls.h"

namespace panelbrk {
namespace testing {

struct CallRecord {
    bool raised = false;
    std::string identifier, message;
    std::size_t arraysReclaimed = 0, hostAllocations = 0;
    long newCalls = 0;  // operator new calls while mexFunction ran
    long leakedBlocks = 0, leakedArrays = 0, misuse = 0;
    bool inputsUnchanged = false;
};

// How the call ended. The strings are assigned into, so that room reserved in them is used and
// the copy allocates nothing.
inline void recordEnding(const standin::CallOutcome& outcome, CallRecord& record) {
    record.raised = outcome.raised;
    record.identifier.assign(outcome.identifier);
    record.message.assign(outcome.message);
    record.arraysReclaimed = outcome.arraysReclaimed;
    record.hostAllocations = outcome.hostAllocations;
}

// What the ledger found the call left behind.
inline void recordLeftovers(const CallLedger& ledger, CallRecord& record) {
    record.leakedBlocks = ledger.leakedBlocks();
    record.leakedArrays = ledger.leakedArrays();
    record.misuse = ledger.misuse();
    record.inputsUnchanged = ledger.firstChangedInput() < 0;
}

// No heap block or host array leaked, no misuse of the host, the inputs as they were. (Arrays
// the host reclaimed are each test's to judge: some calls may leave them to a host out of memory.)
inline void expectNothingLeft(const CallRecord& record) {
    EXPECT_EQ(record.leakedBlocks, 0);
    EXPECT_EQ(record.leakedArrays, 0);
    EXPECT_EQ(record.misuse, 0) << standin::lastHostMisuse();
    EXPECT_TRUE(record.inputsUnchanged);
}

// A call of a module whose one output is a struct of double fields: the fields as returned.
struct StructCall : CallRecord {
    std::vector<std::string> fields;
    std::vector<std::vector<double>> values;

    std::vector<double> field(const std::string& name) const {
        for (std::size_t f = 0; f < fields.size(); ++f)
            if (fields[f] == name) return values[f];
        ADD_FAILURE() << "no field " << name;
        return {};
    }
};

// Calls with every argument made (nrhs -1) or the first nrhs; the failAtNew-th operator new and
// the failHost-th host allocation of the call fail (0: none).
inline StructCall structCall(const HostArguments& args, long failAtNew = 0, std::size_t failHost = 0,
                             int nlhs = 1, int nrhs = -1) {
    StructCall c;
    const std::vector<const mxArray*> inputs = args.pointers();
    CallLedger ledger(inputs);
    {
        standin::failHostAllocation(failHost);
        standin::CallOutcome outcome =
            callCountingAllocations(nlhs, nrhs >= 0 ? nrhs : args.count(), inputs.data(), failAtNew, c.newCalls);
        standin::failHostAllocation(0);
        // Whatever is copied out below is the test's, not the call's.
        const long blocksAfterCall = allocations::liveBlocks();
        recordEnding(outcome, c);
        if (outcome.outputs[0] != nullptr) {
            c.fields = standin::fieldNames(outcome.outputs[0]);
            for (const std::string& name : c.fields)
                c.values.push_back(standin::doubleValues(standin::fieldValue(outcome.outputs[0], name)));
        }
        ledger.keepBlocks(allocations::liveBlocks() - blocksAfterCall);
        standin::destroyOutputs(outcome);
    }
    recordLeftovers(ledger, c);
    return c;
}

// Nothing left, and no array left to the host to reclaim unless it ran out of memory (then it
// frees what the module had made).
inline void expectCleanCall(const StructCall& c) {
    expectNothingLeft(c);
    if (c.identifier != "MATLAB:nomem") EXPECT_EQ(c.arraysReclaimed, 0u);
}

// Fails each operator new and then each host allocation of a call of a struct-returning module
// in turn: every one must leave with the host's error or panelbrk:outOfMemory, having freed
// everything. Returns the call that failed nothing (made after a first call sets up what the
// process keeps).
inline StructCall expectEveryFailedAllocationReleased(const HostArguments& args) {
    structCall(args);
    const StructCall full = structCall(args);
    EXPECT_FALSE(full.raised) << full.identifier << ": " << full.message;
    EXPECT_GT(full.newCalls, 1);
    for (long n = 1; n <= full.newCalls; ++n) {
        SCOPED_TRACE("failing operator new " + std::to_string(n));
        const StructCall c = structCall(args, n);
        EXPECT_TRUE(c.raised);
        // The host's own allocations fail with its error; the library's with ours.
        EXPECT_TRUE(c.identifier == "panelbrk:outOfMemory" || c.identifier == "MATLAB:nomem")
            << c.identifier << ": " << c.message;
        expectCleanCall(c);
    }
    for (std::size_t n = 1; n <= full.hostAllocations; ++n) {
        SCOPED_TRACE("failing host allocation " + std::to_string(n));
        const StructCall c = structCall(args, 0, n);
        EXPECT_TRUE(c.raised);
        EXPECT_EQ(c.identifier, "MATLAB:nomem");
        expectCleanCall(c);
    }
    return full;
}

}  // namespace testing
}  // namespace panelbrk

#endif
