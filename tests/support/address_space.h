// The address space this process holds now, for tests that put a limit a known distance above it.
#pragma once
#include <cstddef>
#include <fstream>
#include <string>

namespace testfiles {

// VmSize of /proc/self/status in bytes; 0 when it cannot be read.
inline size_t address_space_in_use()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0)
            return std::stoul(line.substr(7)) * 1024;
    return 0;
}

}  // namespace testfiles
