/*
 * Settles a call's thread count from its own request, the environment or the machine, in that
 * order, keeping no state between calls.
 */
#include "numerics/thread_budget.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <thread>

namespace panelbrk {

int threadBudgetFromEnvironment() {
    const char* text = std::getenv("PANELBRK_NUM_THREADS");
    if (text == nullptr) return 0;
    // Anything but a whole positive number (blanks around it allowed) is ignored.
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so a stale error would reject a good
    // value.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || errno != 0 || value <= 0 || value > INT_MAX) return 0;
    while (*end == ' ' || *end == '\t') ++end;
    // "4 " gives 4; "4x" and "2.5" leave characters over and give 0.
    return *end == '\0' ? static_cast<int>(value) : 0;
}

int hardwareThreads() {
    const unsigned hardware = std::thread::hardware_concurrency();
    // The library reports 0 when it cannot tell; 1 keeps threadBudget's minimum positive.
    return hardware > 0 ? static_cast<int>(std::min<unsigned>(hardware, INT_MAX)) : 1;
}

int threadBudget(int requested) {
    const int hardware = hardwareThreads();
    // A positive request hides the variable: 16 on 8 hardware threads gives 8, even if the
    // variable says 2.
    if (requested > 0) return std::min(requested, hardware);
    const int fromEnvironment = threadBudgetFromEnvironment();
    if (fromEnvironment > 0) return std::min(fromEnvironment, hardware);
    return hardware;
}

}  // namespace panelbrk
