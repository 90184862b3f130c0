/*
 * Estimates the memory still obtainable as the minimum of three independent readings and refuses
 * large allocations beyond it. A reading without an answer is kUnknown, the largest 64-bit value,
 * so it drops out of the minimum without a special case. Nothing is cached or reserved: each large
 * check reads the files and the environment again, and two checks in a row can both count the same
 * free bytes.
 */
#include "numerics/memory_budget.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif

namespace panelbrk {

namespace {

constexpr std::uint64_t kUnknown = UINT64_MAX;

// A whole number with an optional K, M, G or T suffix (powers of 1024), blanks around it allowed.
std::uint64_t parseSize(const char* text) {
    if (text == nullptr) return kUnknown;
    while (*text == ' ' || *text == '\t') ++text;
    // strtoull would accept a minus sign and wrap the number to a huge one, so a digit must come
    // first. This also turns a cgroup limit of "max" into kUnknown.
    if (!std::isdigit(static_cast<unsigned char>(*text))) return kUnknown;
    char* end = nullptr;
    // strtoull reports overflow through errno but does not clear it on success, so a leftover
    // error would reject a good number.
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (end == text || errno != 0) return kUnknown;
    unsigned shift = 0;
    switch (std::toupper(static_cast<unsigned char>(*end))) {
        case 'K': shift = 10; ++end; break;
        case 'M': shift = 20; ++end; break;
        case 'G': shift = 30; ++end; break;
        case 'T': shift = 40; ++end; break;
        default: break;
    }
    // The B is accepted only after a suffix: "2GB" gives 2147483648, while "100B" fails the end
    // test below.
    if (shift > 0 && (*end == 'B' || *end == 'b')) ++end;
    while (*end == ' ' || *end == '\t' || *end == '\n') ++end;
    if (*end != '\0') return kUnknown;
    // A size past 64 bits is still a size that was given, so it saturates one below kUnknown:
    // 16777216T is 2^24 * 2^40 = 2^64 and returns UINT64_MAX - 1.
    if (shift > 0 && value > (kUnknown >> shift)) return kUnknown - 1;
    return static_cast<std::uint64_t>(value) << shift;
}

// The first line of a small file, or "" when it cannot be read.
bool readFirstLine(const char* path, char* line, int size) {
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) return false;
    const bool read = std::fgets(line, size, file) != nullptr;
    std::fclose(file);
    return read;
}

std::uint64_t meminfoAvailable() {
    std::FILE* file = std::fopen("/proc/meminfo", "r");
    if (file == nullptr) return kUnknown;
    char line[256];
    std::uint64_t result = kUnknown;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        unsigned long long kib = 0;
        if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
            result = static_cast<std::uint64_t>(kib) * 1024u;
            break;
        }
    }
    std::fclose(file);
    return result;
}

// Room left under a limit given by two files (limit, usage); unknown when either is absent or
// the limit is "max".
std::uint64_t roomUnder(const char* limitPath, const char* usagePath) {
    char limitText[64], usageText[64];
    if (!readFirstLine(limitPath, limitText, sizeof limitText) ||
        !readFirstLine(usagePath, usageText, sizeof usageText))
        return kUnknown;
    const std::uint64_t limit = parseSize(limitText), usage = parseSize(usageText);
    if (limit == kUnknown || usage == kUnknown) return kUnknown;
    // Usage at or above the limit leaves no room; the unsigned difference would otherwise wrap to
    // a huge one.
    return limit > usage ? limit - usage : 0;
}

// The v1 files are tried whenever v2 gives no answer, which includes a v2 limit of "max".
std::uint64_t cgroupRoom() {
    const std::uint64_t v2 = roomUnder("/sys/fs/cgroup/memory.max", "/sys/fs/cgroup/memory.current");
    if (v2 != kUnknown) return v2;
    return roomUnder("/sys/fs/cgroup/memory/memory.limit_in_bytes",
                     "/sys/fs/cgroup/memory/memory.usage_in_bytes");
}

// Where /proc is absent: what the system reports as available.
std::uint64_t systemAvailable() {
#if defined(_WIN32)
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    if (GlobalMemoryStatusEx(&status)) return static_cast<std::uint64_t>(status.ullAvailPhys);
    return kUnknown;
#elif defined(_SC_AVPHYS_PAGES) && defined(_SC_PAGESIZE)
    const long pages = sysconf(_SC_AVPHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0)
        return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    return kUnknown;
#else
    return kUnknown;
#endif
}

}  // namespace

std::uint64_t memoryBudgetFromEnvironment() { return parseSize(std::getenv("PANELBRK_MEMORY_BUDGET")); }

std::uint64_t availableMemoryBytes() {
    std::uint64_t machine = meminfoAvailable();
    if (machine == kUnknown) machine = systemAvailable();
    return std::min({machine, cgroupRoom(), memoryBudgetFromEnvironment()});
}

void checkAllocation(std::uint64_t bytes) {
    if (bytes < kCheckedAllocationBytes) return;
    // With every source unknown the right side is UINT64_MAX, so no request is refused.
    if (bytes > availableMemoryBytes()) throw std::bad_alloc();
}

}  // namespace panelbrk
