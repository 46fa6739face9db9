// The CPU time quota of this process's control groups, read from a tree of files laid out as the
// kernel mounts them: the version 2 hierarchy's cpu.max, the version 1 controller's pair of files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "processor_budget.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;

// Expected counts are quota ÷ period rounded up, taking the smallest over the group's directory
// and each ancestor, with 0 when no file sets a limit. Examples: 50000/100000 gives 1, and 250000
// under 400000 gives 3.
TEST(ProcessorBudget, TheQuotaOfTheGroupAndItsAncestorsInWholeProcessors)
{
    struct Case {
        const char* name;
        const char* membership;
        // Paths are relative to the temporary root passed as the mount point.
        std::vector<std::pair<const char*, const char*>> files;  // path below the root, content
        int processors;
    };
    // A group whose directory is absent uses the root's cpu.max. Version 1 lines count only when
    // their controller list names cpu, read under the list's own name or under cpu, and a quota of
    // −1 means none. When both hierarchies are present the smaller wins: 5 against 4.
    const Case cases[] = {
        {"no quota set", "0::/a/b\n", {{"a/b/cpu.max", "max 100000\n"}, {"cpu.max", "max 100000\n"}}, 0},
        {"the group's own", "0::/a/b\n", {{"a/b/cpu.max", "200000 100000\n"}}, 2},
        {"part of a processor counts as one", "0::/a\n", {{"a/cpu.max", "50000 100000\n"}}, 1},
        {"an ancestor's, smaller", "0::/a/b\n", {{"a/b/cpu.max", "400000 100000\n"}, {"a/cpu.max", "250000 100000\n"}},
         3},
        {"a group not mounted here (a container's own root)", "0::/outside/job\n", {{"cpu.max", "300000 100000\n"}}, 3},
        {"version 1, joint mount", "4:cpu,cpuacct:/job\n3:memory:/job\n",
         {{"cpu,cpuacct/job/cpu.cfs_quota_us", "150000\n"}, {"cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}}, 2},
        {"version 1, mounted as cpu", "4:cpuacct,cpu:/job\n",
         {{"cpu/job/cpu.cfs_quota_us", "100000\n"}, {"cpu/job/cpu.cfs_period_us", "100000\n"}}, 1},
        {"version 1, no quota", "1:cpu:/\n", {{"cpu/cpu.cfs_quota_us", "-1\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}},
         0},
        {"a quota of another controller does not count", "4:cpuacct:/job\n",
         {{"cpuacct/job/cpu.cfs_quota_us", "100000\n"}, {"cpuacct/job/cpu.cfs_period_us", "100000\n"}}, 0},
        {"both hierarchies: the smaller", "1:cpu:/job\n0::/job\n",
         {{"cpu/job/cpu.cfs_quota_us", "500000\n"}, {"cpu/job/cpu.cfs_period_us", "100000\n"}, {"job/cpu.max",
                                                                                               "400000 100000\n"}},
         4},
        {"unreadable texts", "garbage\n0::/j\n", {{"j/cpu.max", "lots 100000\n"}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new temporary tree for each case, so files never leak between cases.
        testfiles::TempDir root;
        for (const auto& [path, content] : c.files) {
            const fs::path file = fs::path(root.path()) / path;
            fs::create_directories(file.parent_path());
            // The temporary stream closes at the end of the statement, so the content is on disk
            // before the read.
            std::ofstream(file) << content;
        }
        // The membership text is passed in directly, not read from this process.
        EXPECT_EQ(cgroup_cpu_quota(root.path(), c.membership), c.processors);
    }
}

}  // namespace
