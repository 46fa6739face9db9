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

}  // namespace testfiles
