// The one bit-for-bit comparison of the tests, the fuzzer and the benchmarks.
#ifndef PANELBRK_TESTS_SUPPORT_SAME_BITS_H
#define PANELBRK_TESTS_SUPPORT_SAME_BITS_H

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

namespace panelbrk {
namespace testing {

constexpr std::size_t kNoDifference = static_cast<std::size_t>(-1);

// Index of the first element whose bits differ (the shorter size when the sizes differ), or
// kNoDifference. Any two NaNs match: which NaN an operation on two NaNs returns depends on the
// operand order the compiler picks for a commutative operation, not on the arithmetic. Every
// other value, -0 included, must match bit for bit.
inline std::size_t firstBitDifference(const std::vector<double>& a, const std::vector<double>& b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isnan(a[i]) && std::isnan(b[i])) continue;
        if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0) return i;
    }
    return a.size() == b.size() ? kNoDifference : n;
}

inline bool haveSameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return firstBitDifference(a, b) == kNoDifference;
}

}  // namespace testing
}  // namespace panelbrk

#endif
