// Runs of the program under test as a user starts them, without a display and within limits, so
// that a fault shows as a status instead of a hung test or a machine out of memory.
#pragma once
#include <unistd.h>

#include <string>
#include <vector>

#include "capture.h"
#include "test_files.h"

namespace testfiles {

// The binary of this build; every test target is given its path.
inline RunResult run_xelpor(const std::vector<std::string>& args, const RunLimits& limits = {},
                            const std::vector<std::string>& env = {})
{
    return run_limited(XELPOR_BINARY_PATH, args, limits, headless_environment(env));
}

// setpriv(1) arguments that run the command after them as user `uid` and group `uid`, with no
// other groups.
inline std::vector<std::string> as_user(unsigned uid)
{
    const std::string id = std::to_string(uid);
    return {"--reuid=" + id, "--regid=" + id, "--clear-groups"};
}

// Why this test process cannot run a program as user `uid` (setpriv(1)) and give that user a
// folder of its own (chown(2)), both of which need root; empty when it can.
inline std::string cannot_act_as_user(unsigned uid)
{
    std::vector<std::string> args = as_user(uid);
    args.push_back("/bin/true");
    const RunResult run = run_program("/usr/bin/setpriv", args);
    if (run.status != 0)
        return "cannot run a program as another user here (" + run.err.substr(0, run.err.find('\n')) + ")";
    const TempDir dir;
    if (chown(dir.path().c_str(), uid, uid) != 0)
        return "cannot give a folder to another user here";
    return "";
}

// setpriv(1) arguments that run `command` as user `uid`, allowed `threads` processes and threads,
// its main thread included. The limit counts every process of that user: give each test program
// a user of its own (test_user_id), so that runs elsewhere do not count against it.
inline std::vector<std::string> as_user_with_threads(unsigned uid, int threads, const std::vector<std::string>& command)
{
    std::vector<std::string> args = as_user(uid);
    args.insert(args.end(), {"/usr/bin/prlimit", "--nproc=" + std::to_string(threads), "--"});
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

}  // namespace testfiles
