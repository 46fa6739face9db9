// Runs of the program under test as a user starts them, without a display and within limits, so
// that a fault shows as a status instead of a hung test or a machine out of memory.
#pragma once
#include <string>
#include <vector>

#include "capture.h"

namespace testfiles {

// The binary of this build; every test target is given its path.
inline RunResult run_xelpor(const std::vector<std::string>& args, const RunLimits& limits = {},
                            const std::vector<std::string>& env = {})
{
    return run_limited(XELPOR_BINARY_PATH, args, limits, headless_environment(env));
}

// setpriv(1) arguments that run `command` as user `uid`, allowed `threads` processes and threads,
// its main thread included. The limit counts every process of that user: give each test program
// a user of its own, so that runs elsewhere do not count against it.
inline std::vector<std::string> as_user_with_threads(int uid, int threads, const std::vector<std::string>& command)
{
    const std::string id = std::to_string(uid);
    std::vector<std::string> args = {"--reuid=" + id, "--regid=" + id, "--clear-groups",
                                     "/usr/bin/prlimit", "--nproc=" + std::to_string(threads), "--"};
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

}  // namespace testfiles
