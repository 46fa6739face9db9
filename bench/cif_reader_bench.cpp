// Parsing speed of the CIF reader, on header-like text of growing size: the time per byte
// should stay flat (linear parsing), whatever the mix of pairs, loops and text fields.
#include <benchmark/benchmark.h>
#include <string>

#include "cif_reader.h"

namespace {

// n copies of a block of realistic imgCIF categories: pairs, quoted values, a text field and loops.
std::string header_like_text(int64_t copies)
{
    std::string text;
    for (int64_t i = 0; i < copies; ++i) {
        const std::string n = std::to_string(i);
        text += "data_image" + n +
                "\n_diffrn.id DS1\n_diffrn_detector.type 'DECTRIS Pilatus "
                "6M'\n_diffrn_detector.details\n;\n"
                "Serial number 60-0100; threshold 6330 eV\n;\n"
                "loop_\n_axis.id\n_axis.type\n_axis.vector[1]\n_axis.vector[2]\n_axis.vector[3]\n_"
                "axis.offset[1]\n"
                "_axis.offset[2]\n_axis.offset[3]\n"
                "OMEGA rotation 1 0 0 . . .\nDX translation 0 0 -1 0 0 0\n"
                "ELEMENT_X translation 1 0 0 -211.818 219.332 0.0\nELEMENT_Y translation 0 1 0 0 0 "
                "0\n"
                "# scan\nloop_\n_diffrn_scan_axis.axis_id\n_diffrn_scan_axis.angle_start\n"
                "_diffrn_scan_axis.angle_increment\nPHI 112.5 0.1\nOMEGA 10.0 0.0\nDX 0.0 0.0\n";
    }
    return text;
}

void BM_ParseCif(benchmark::State& state)
{
    const std::string text = header_like_text(state.range(0));
    for (auto _ : state) {
        CifFile file;
        benchmark::DoNotOptimize(parse_cif(text, file));
        benchmark::DoNotOptimize(file.blocks.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    state.SetComplexityN(static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseCif)->RangeMultiplier(8)->Range(8, 8 << 9)->Complexity(benchmark::oN);

}  // namespace
