#include "processor_budget.h"

#include <sched.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace {

std::string read_text(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Processors for `quota` microseconds of CPU time in every `period`; 0 for no quota.
int processors_for(long long quota, long long period)
{
    if (quota <= 0 || period <= 0)
        return 0;
    return static_cast<int>(std::min<long long>((quota + period - 1) / period, 1 << 20));
}

// "max 100000" or "150000 100000".
int quota_in_cpu_max(const std::string& text)
{
    std::istringstream in(text);
    std::string quota;
    long long period = 0;
    if (!(in >> quota >> period) || quota == "max")
        return 0;
    try {
        return processors_for(std::stoll(quota), period);
    } catch (...) {
        return 0;
    }
}

int quota_in_cfs_files(const std::string& group)
{
    long long quota = 0, period = 0;
    std::istringstream(read_text(group + "/cpu.cfs_quota_us")) >> quota;
    std::istringstream(read_text(group + "/cpu.cfs_period_us")) >> period;
    return processors_for(quota, period);
}

// The smallest quota of `group` (a path below `hierarchy`) and of its ancestors, the hierarchy's
// root included, that `quota_of` finds; 0 where none has one. Inside a container the path may
// name groups that are not mounted there: those are skipped.
template <typename QuotaOf>
int smallest_quota(const std::string& hierarchy, std::string group, QuotaOf quota_of)
{
    int smallest = 0;
    while (true) {
        const int q = quota_of(hierarchy + group);
        if (q > 0)
            smallest = smallest == 0 ? q : std::min(smallest, q);
        if (group.empty() || group == "/")
            break;
        const size_t slash = group.rfind('/');
        group = slash == std::string::npos ? std::string() : group.substr(0, slash);
    }
    return smallest;
}

bool lists_controller(const std::string& controllers, const std::string& wanted)
{
    std::istringstream in(controllers);
    std::string c;
    while (std::getline(in, c, ','))
        if (c == wanted)
            return true;
    return false;
}

int affinity_processors()
{
    // The mask may be larger than a cpu_set_t on machines with very many processors.
    for (size_t count = CPU_SETSIZE; count <= (size_t{1} << 16); count *= 2) {
        cpu_set_t* set = CPU_ALLOC(count);
        if (!set)
            return 1;
        const size_t size = CPU_ALLOC_SIZE(count);
        const int got = sched_getaffinity(0, size, set) == 0 ? CPU_COUNT_S(size, set) : -1;
        CPU_FREE(set);
        if (got > 0)
            return got;
    }
    return 1;
}

}  // namespace

int cgroup_cpu_quota(const std::string& root, const std::string& membership)
{
    int smallest = 0;
    auto take = [&smallest](int q) {
        if (q > 0)
            smallest = smallest == 0 ? q : std::min(smallest, q);
    };
    // Lines of "id:controllers:path"; the version 2 hierarchy has id 0 and no controllers.
    std::istringstream lines(membership);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string group = line.substr(second + 1);
        if (controllers.empty()) {
            take(smallest_quota(root, group,
                                [](const std::string& dir) { return quota_in_cpu_max(read_text(dir + "/cpu.max")); }));
        } else if (lists_controller(controllers, "cpu")) {
            // Mounted under the controllers' joint name, often also under "cpu" alone.
            for (const std::string& mount : {controllers, std::string("cpu")})
                take(smallest_quota(root + "/" + mount, group, quota_in_cfs_files));
        }
    }
    return smallest;
}

int usable_processors()
{
    const int allowed = affinity_processors();
    // A group's quota is set by whoever started the run; the mask may change under it (taskset).
    static const int quota = cgroup_cpu_quota("/sys/fs/cgroup", read_text("/proc/self/cgroup"));
    return std::max(1, quota > 0 ? std::min(allowed, quota) : allowed);
}
