// Shared helpers of the unit tests: random panels and their estimates (panels.h) and the
// bit-for-bit comparison (same_bits.h) as a gtest assertion.
#ifndef PANELBRK_TESTS_SUPPORT_TEST_SUPPORT_H
#define PANELBRK_TESTS_SUPPORT_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "tests/support/panels.h"
#include "tests/support/same_bits.h"

namespace panelbrk {
namespace testing {

// Gtest assertion form of firstBitDifference, naming the first differing index.
inline ::testing::AssertionResult sameBits(const std::vector<double>& a,
                                           const std::vector<double>& b) {
    const std::size_t at = firstBitDifference(a, b);
    if (at == kNoDifference) return ::testing::AssertionSuccess();
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size();
    return ::testing::AssertionFailure()
           << "first difference at " << at << ": " << a[at] << " vs " << b[at];
}

// PANELBRK_MEMORY_BUDGET set for the life of the object (memory_budget.h reads it at every call).
struct BudgetVariable {
    explicit BudgetVariable(const char* value) { setenv("PANELBRK_MEMORY_BUDGET", value, 1); }
    ~BudgetVariable() { unsetenv("PANELBRK_MEMORY_BUDGET"); }
    BudgetVariable(const BudgetVariable&) = delete;
    BudgetVariable& operator=(const BudgetVariable&) = delete;
};

}  // namespace testing
}  // namespace panelbrk

#endif
