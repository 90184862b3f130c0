// Shared helpers of the unit tests: random panels and their estimates (panels.h) and the
// bit-for-bit comparison (same_bits.h) as a gtest assertion.
#ifndef PANELBRK_TESTS_SUPPORT_TEST_SUPPORT_H
#define PANELBRK_TESTS_SUPPORT_TEST_SUPPORT_H

#include <gtest/gtest.h>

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

}  // namespace testing
}  // namespace panelbrk

#endif
