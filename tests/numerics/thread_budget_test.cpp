// The automatic thread count: the CPUs of the affinity mask, read once per process, and a
// cgroup's CPU quota read from a tree of cgroup files. A program of its own, so that no call
// before the test has read the mask.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "numerics/thread_budget.h"

#if defined(__linux__)
#include <sched.h>
#endif

namespace panelbrk {
namespace {

#if defined(__linux__)
TEST(ThreadBudget, CountsTheAffinityMaskOnce) {
    cpu_set_t original;
    CPU_ZERO(&original);
    ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
    if (CPU_COUNT(&original) < 3) GTEST_SKIP() << "fewer than 3 CPUs in the mask";
    // The first two CPUs of the mask; then one. The count is the first mask's.
    cpu_set_t two, one;
    CPU_ZERO(&two);
    CPU_ZERO(&one);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
        if (!CPU_ISSET(cpu, &original)) continue;
        CPU_SET(cpu, &two);
        if (taken++ == 0) CPU_SET(cpu, &one);
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    unsetenv("PANELBRK_NUM_THREADS");
    EXPECT_EQ(availableThreads(), 2);
    EXPECT_EQ(threadBudget(), 2);
    EXPECT_EQ(threadBudget(8), 2);
    EXPECT_EQ(threadBudget(1), 1);
    setenv("PANELBRK_NUM_THREADS", "1", 1);
    EXPECT_EQ(threadBudget(), 1);   // the variable is still read at every call
    unsetenv("PANELBRK_NUM_THREADS");
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(threadBudget(), 2);   // read once: a later mask is not seen
    ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
}
#endif

// A cgroup tree in a folder of its own: /proc/self/cgroup's lines and the mounted files.
class CgroupTree : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/panelbrk_cgroup_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }
    void write(const std::string& path, const std::string& text) {
        const std::string full = root_ + "/" + path;
        std::system(("mkdir -p \"$(dirname '" + full + "')\"").c_str());
        std::ofstream(full) << text;
    }
    int limit() { return cgroupCpuLimit(root_ + "/cgroup", root_ + "/mount"); }
    std::string root_;
};

TEST_F(CgroupTree, ReadsTheQuotaOfEachLayout) {
    struct Case {
        const char* name;
        const char* cgroupList;
        const char* files[3][2];   // path under the mount, contents
        int expected;
    };
    const Case cases[] = {
        {"v2 without a quota", "0::/job\n", {{"job/cpu.max", "max 100000\n"}}, 0},
        {"v2, 1.5 CPUs rounded up", "0::/job\n", {{"job/cpu.max", "150000 100000\n"}}, 2},
        {"v2, the parent's quota binds", "0::/a/b\n",
         {{"a/b/cpu.max", "max 100000\n"}, {"a/cpu.max", "300000 100000\n"}}, 3},
        {"v2, the least of child and parent", "0::/a/b\n",
         {{"a/b/cpu.max", "100000 100000\n"}, {"a/cpu.max", "400000 100000\n"}}, 1},
        {"v2, a container's own cgroup at the mount's root", "0::/host/path\n",
         {{"cpu.max", "200000 100000\n"}}, 2},
        {"v1 cpu,cpuacct", "4:memory:/x\n3:cpu,cpuacct:/job\n",
         {{"cpu,cpuacct/job/cpu.cfs_quota_us", "250000\n"},
          {"cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}}, 3},
        {"v1 cpu without a quota", "1:cpu:/\n",
         {{"cpu/cpu.cfs_quota_us", "-1\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}}, 0},
        {"no cgroup files", "0::/\n", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::system(("rm -rf '" + root_ + "/mount'").c_str());
        write("cgroup", c.cgroupList);
        for (const auto& file : c.files)
            if (file[0] != nullptr) write(std::string("mount/") + file[0], file[1]);
        EXPECT_EQ(limit(), c.expected);
    }
}

}  // namespace
}  // namespace panelbrk
