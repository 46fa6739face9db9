// Loading a full sweep's files: a text prediction file of 500,000 reflections (with 3-D
// profiles), the same reflections in the binary form, and a SPOT.XDS of 1,000,000 spots.
#include <QFile>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "bench_support.h"
#include "prediction_file.h"
#include "spot_file.h"

namespace {

const int kReflections = 500000;
const int kSpots = 1000000;

// The sweep's files, written on first use and removed at exit.
QString writeOut(const std::string& name, const std::string& content)
{
    // The folder is made on the first call only, so every file of this benchmark lands in the same
    // place.
    static const BenchFolder folder("loaders-bench");
    const std::string path = folder.file(name);
    write_file(path, content);
    return QString::fromStdString(path);
}

// The columns a prediction tool writes: indices, position, ellipse, widths, zeta, angle and the
// profile covariance, with the fixed-width spacing of such files.
const QString& textPredictions()
{
    // The lambda runs on the first call only: the file is written once and later calls return the
    // same path.
    static const QString path = [] {
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> pos(0, 2463), z(0.5, 3600.5), u(0, 1);
        std::string out;
        // Three lines come before the reflections; the record count checked in BM_PredictionFile
        // must be exactly kReflections, so the reader must not count these lines as records.
        out += "   1   0    0.0123456   -0.0012345    0.0003456\n";
        out += "   2   0    0.0001234    0.0134567   -0.0002345\n";
        out += "   3   0    0.0004567    0.0001234    0.0145678\n";
        char line[512];
        for (int i = 0; i < kReflections; ++i) {
            // Each line has 21 fields. The indices cycle through -30..30, -23..23 and -26..26 (i =
            // 0 gives -30, -23, -26), and the %2d field is 1 on every third reflection.
            std::snprintf(line, sizeof line,
                          "%4d %4d %4d %9.2f %9.2f %9.3f %7.3f %7.3f %7.4f %7.4f %2d %8.3f %8.3f %7.4f %8.3f "
                          "%9.4f %9.4f %9.4f %9.4f %9.4f %9.4f\n",
                          i % 61 - 30, i % 47 - 23, i % 53 - 26, pos(rng), pos(rng), z(rng), 2 + u(rng),
                          1 + u(rng), 0.5 + u(rng), u(rng), i % 3 == 0, u(rng) * 10, u(rng), 0.1 + 0.9 * u(rng),
                          u(rng) * 180, 1 + u(rng), 1 + u(rng), 1 + u(rng), u(rng) - 0.5, u(rng) - 0.5,
                          u(rng) - 0.5);
            out += line;
        }
        return writeOut("sweep_filter.txt", out);
    }();
    return path;
}

const QString& binaryPredictions()
{
    static const QString path = [] {
        std::string out;
        for (const char* row : {"    0.0123456   -0.0012345    0.0003456", "    0.0001234    0.0134567   -0.0002345",
                                "    0.0004567    0.0001234    0.0145678"}) {
            // Each leading line is 14 spaces plus a 39-character row, which is already 53
            // characters, so resize only pads a shorter row.
            std::string line = std::string(14, ' ') + row;
            line.resize(53, ' ');
            out += line + "\n";
        }
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> u(0, 2000);
        // A record is 84 bytes: 16 floats (64 bytes) followed by five int32 values (20 bytes).
        unsigned char record[84] = {};
        for (int i = 0; i < kReflections; ++i) {
            for (int f = 0; f < 16; ++f) {
                const float v = u(rng);
                std::memcpy(record + 4 * f, &v, 4);  // little-endian machine
            }
            // The index pattern and the every-third flag match the text file, but the floats come
            // from their own generator and differ from the text values.
            const int32_t ints[5] = {i % 61 - 30, i % 47 - 23, i % 53 - 26, 0, i % 3 == 0};
            std::memcpy(record + 64, ints, sizeof ints);
            out.append(reinterpret_cast<const char*>(record), sizeof record);
        }
        return writeOut("sweep.bin", out);
    }();
    return path;
}

const QString& spotFile()
{
    static const QString path = [] {
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> pos(0, 2463), z(0.5, 3600.5), intensity(10, 50000);
        std::string out;
        char line[128];
        for (int i = 0; i < kSpots; ++i) {
            // Seven fields per line: three coordinates, an intensity printed with no decimals, and
            // three small integers cycling through -4..4, -3..3 and -2..2.
            std::snprintf(line, sizeof line, " %9.2f %9.2f %9.2f %11.0f %4d %4d %4d\n", pos(rng), pos(rng), z(rng),
                          intensity(rng), i % 9 - 4, i % 7 - 3, i % 5 - 2);
            out += line;
        }
        return writeOut("SPOT.XDS", out);
    }();
    return path;
}

// The text and the binary form of the same reflections.
void BM_PredictionFile(benchmark::State& state, const QString& (*file)())
{
    // The first call writes the file here, before the timed loop, so writing it never counts in
    // the timing.
    const QString& path = file();
    for (auto _ : state) {
        PredictionSet set = readPredictionFile(path);
        if (set.records.size() != size_t(kReflections))
            state.SkipWithError("wrong record count");
        benchmark::DoNotOptimize(set.records.data());
    }
    // Throughput is the file's size on disk times the iterations, so the report shows bytes read
    // per second.
    state.SetBytesProcessed(state.iterations() * QFile(path).size());
}
BENCHMARK_CAPTURE(BM_PredictionFile, text, textPredictions)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PredictionFile, binary, binaryPredictions)->Unit(benchmark::kMillisecond);

void BM_SpotFile(benchmark::State& state)
{
    const QString& path = spotFile();
    for (auto _ : state) {
        SpotSet set = readSpotFile(path);
        // The spot file has no leading lines, so every line must become one spot.
        if (set.records.size() != size_t(kSpots))
            state.SkipWithError("wrong spot count");
        benchmark::DoNotOptimize(set.records.data());
    }
    state.SetBytesProcessed(state.iterations() * QFile(path).size());
}
BENCHMARK(BM_SpotFile)->Unit(benchmark::kMillisecond);

}  // namespace
