#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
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

namespace {

struct FuzzFolder {
    std::string path = (std::filesystem::temp_directory_path() / "xelpor-fuzz-XXXXXX").string();
    FuzzFolder()
    {
        if (!mkdtemp(path.data()))
            fuzz_fail("cannot make a temporary folder");
    }
    ~FuzzFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

std::string fuzz_file(const std::string& name, const void* data, size_t size)
{
    static FuzzFolder folder;
    const std::string path = folder.path + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0)
        fuzz_fail("cannot write the input file");
    return path;
}
