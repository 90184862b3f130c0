// What the gateway tests record of every call through the stand-in host besides its results:
// how it ended and what it left behind, and the expectation that it left nothing.
#ifndef PANELBRK_TESTS_SUPPORT_CHECKED_CALL_H
#define PANELBRK_TESTS_SUPPORT_CHECKED_CALL_H

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "standin_host.h"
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

}  // namespace testing
}  // namespace panelbrk

#endif
