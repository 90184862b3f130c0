#include "numerics/thread_budget.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace panelbrk {

namespace {

// The CPUs of the process's affinity mask, 0 where the system does not say.
int affinityCpus() {
#if defined(__linux__)
    // The mask may name more CPUs than a cpu_set_t holds: grow it until the call fits.
    for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) return 0;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        const int status = sched_getaffinity(0, size, set);
        const int count = status == 0 ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (status == 0) return count;
        if (errno != EINVAL) return 0;
    }
#endif
    return 0;
}

bool readFile(const std::string& path, std::string& text) {
    std::ifstream in(path);
    if (!in) return false;
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
    return true;
}

// ceil(quota / period), 0 for no limit (a negative quota or period, or one not read).
int quotaCpus(double quota, double period) {
    if (!(quota > 0.0) || !(period > 0.0)) return 0;
    return static_cast<int>(std::min<double>(std::ceil(quota / period), INT_MAX));
}

// The limit of one cgroup folder: v2 "max 100000" or "150000 100000" in cpu.max; v1
// cpu.cfs_quota_us (-1 for none) and cpu.cfs_period_us. 0 when it sets none.
int folderLimit(const std::string& folder, bool v2) {
    std::string text;
    if (v2) {
        if (!readFile(folder + "/cpu.max", text)) return 0;
        std::istringstream fields(text);
        std::string quota;
        double period = 0.0;
        if (!(fields >> quota >> period) || quota == "max") return 0;
        return quotaCpus(std::atof(quota.c_str()), period);
    }
    std::string periodText;
    if (!readFile(folder + "/cpu.cfs_quota_us", text) ||
        !readFile(folder + "/cpu.cfs_period_us", periodText))
        return 0;
    return quotaCpus(std::atof(text.c_str()), std::atof(periodText.c_str()));
}

// The least limit over a cgroup's folder and its ancestors up to the mount: a quota set on a
// parent binds its children. A container often sees its own cgroup as the root of the mount
// while /proc/self/cgroup names the host's path: then only the mount's root is read.
int hierarchyLimit(const std::string& mount, std::string path, bool v2) {
    std::ifstream probe(mount + path + (v2 ? "/cpu.max" : "/cpu.cfs_quota_us"));
    if (!probe) path = "";
    int least = 0;
    while (true) {
        const int limit = folderLimit(mount + path, v2);
        if (limit > 0) least = least > 0 ? std::min(least, limit) : limit;
        if (path.empty() || path == "/") break;
        const std::size_t slash = path.find_last_of('/');
        path = slash == std::string::npos ? std::string() : path.substr(0, slash);
    }
    return least;
}

int hardwareConcurrency() {
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? static_cast<int>(std::min<unsigned>(hardware, INT_MAX)) : 1;
}

}  // namespace

int cgroupCpuLimit(const std::string& cgroupList, const std::string& mountRoot) {
    std::ifstream list(cgroupList);
    std::string line;
    int least = 0;
    // Lines "id:controllers:path"; v2 is "0::path".
    while (std::getline(list, line)) {
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        int limit = 0;
        if (controllers.empty()) {
            limit = hierarchyLimit(mountRoot, path, true);
        } else {
            std::istringstream names(controllers);
            std::string name;
            bool cpu = false;
            while (std::getline(names, name, ','))
                cpu = cpu || name == "cpu";
            if (!cpu) continue;
            for (const std::string& folder : {controllers, std::string("cpu"), std::string("cpu,cpuacct")}) {
                limit = hierarchyLimit(mountRoot + "/" + folder, path, false);
                if (limit > 0) break;
            }
        }
        if (limit > 0) least = least > 0 ? std::min(least, limit) : limit;
    }
    return least;
}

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

int availableThreads() {
    // Once per process (thread-safe): every call of threadBudget reads it, and the system's
    // answers cost file reads.
    static const int available = [] {
        int cpus = affinityCpus();
        if (cpus <= 0) cpus = hardwareConcurrency();
#if defined(__linux__)
        const int quota = cgroupCpuLimit("/proc/self/cgroup", "/sys/fs/cgroup");
        if (quota > 0) cpus = std::min(cpus, quota);
#endif
        return std::max(cpus, 1);
    }();
    return available;
}

int threadBudget(int requested) {
    const int available = availableThreads();
    if (requested > 0) return std::min(requested, available);
    const int fromEnvironment = threadBudgetFromEnvironment();
    if (fromEnvironment > 0) return std::min(fromEnvironment, available);
    return available;
}

}  // namespace panelbrk
