// Writes the demo series into the folder given as the only argument.
#include <cstdio>
#include <exception>

#include "demo_files.h"

int main(int argc, char** argv)
{
    // Exactly one argument, the folder; anything else prints usage and exits with 2, keeping 1 for
    // a failed write.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argc > 0 ? argv[0] : "xelpor_make_demo");
        return 2;
    }
    try {
        const DemoFiles files = write_demo(argv[1]);
        // Prints each written path, one per line: the frames first, then the predictions and the
        // spots.
        for (const std::string& frame : files.frames)
            std::printf("%s\n", frame.c_str());
        std::printf("%s\n%s\n", files.predictions.c_str(), files.spots.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "xelpor_make_demo: %s\n", e.what());
        return 1;
    }
    return 0;
}
