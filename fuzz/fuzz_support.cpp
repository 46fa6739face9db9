#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

// The readers report on standard output at every step; writing all that to a terminal would
// slow a target down many times. XELPOR_FUZZ_VERBOSE keeps it, for replaying one input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!std::getenv("XELPOR_FUZZ_VERBOSE")) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            std::fflush(stdout);
            dup2(null, 1);
            close(null);
        }
    }
    return 0;
}

void fuzz_fail(const char* what)
{
    std::fprintf(stderr, "fuzz finding: %s\n", what);
    std::abort();
}
