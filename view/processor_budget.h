// How many processors this process may keep busy: the ones its affinity mask allows, fewer where
// its control group caps its CPU time. The machine's own count says nothing about either under a
// batch scheduler, `taskset` or a container.
#pragma once
#include <string>

// The processors the affinity mask allows, capped by the control group's quota; at least 1. The
// mask is read at every call, the quota at the first.
int usable_processors();

// The CPU time quota of the groups that `membership` (the text of /proc/self/cgroup) lists, and of
// their ancestors, as the files under `root` (the mount point of the control groups) set it, in
// whole processors rounded up; 0 where no group has one. Reads the version 2 hierarchy's
// cpu.max and the version 1 controller's cpu.cfs_quota_us and cpu.cfs_period_us.
int cgroup_cpu_quota(const std::string& root, const std::string& membership);
