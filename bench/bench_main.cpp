// The main of the benchmark programs that have none of their own: Google Benchmark's, but the
// Qt application that a benchmark may have made goes before the program's statics do, and large
// frames are decoded in parts on the program's part queue, as the program does.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "parallel_parts.h"

int main(int argc, char** argv)
{
    decode_frames_in_parts();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    destroy_application();
    return 0;
}
