// Display conversion of realistic Pilatus-sized frames: statistics, histogram, percentiles,
// colour indices and the RGB picture, with every buffer kept between frames as the view does.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <ostream>
#include <random>
#include <streambuf>
#include <unistd.h>
#include <vector>

#include "cbf_writer.h"
#include "frame_conversion.h"
#include "frame_picture.h"
#include "graphics_view.h"

namespace {

// A frame like a diffraction image: a low, noisy background falling off from the beam centre,
// a few thousand Bragg spots, module gaps of -1 and a handful of dead pixels of -2.
std::vector<int32_t> make_frame(int numx, int numy)
{
    std::mt19937 rng(12345);
    std::vector<int32_t> px(static_cast<size_t>(numx) * numy);
    std::poisson_distribution<int> background[4] = {std::poisson_distribution<int>(0.5), std::poisson_distribution<int>(2.0),
                                                     std::poisson_distribution<int>(6.0), std::poisson_distribution<int>(15.0)};
    const double cx = numx * 0.5, cy = numy * 0.5, rmax = std::sqrt(cx * cx + cy * cy);
    for (int y = 0; y < numy; ++y) {
        for (int x = 0; x < numx; ++x) {
            const double r = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy)) / rmax;
            const int ring = std::min(3, static_cast<int>((1.0 - r) * 4.0));
            px[static_cast<size_t>(y) * numx + x] = background[std::max(0, ring)](rng);
        }
    }
    std::uniform_int_distribution<int> col(0, numx - 1), row(0, numy - 1);
    std::uniform_int_distribution<int> peak(100, 200000);
    for (int s = 0; s < 5000; ++s) {
        const int x0 = col(rng), y0 = row(rng), top = peak(rng);
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const int x = x0 + dx, y = y0 + dy;
                if (x >= 0 && x < numx && y >= 0 && y < numy)
                    px[static_cast<size_t>(y) * numx + x] += top >> (2 * (std::abs(dx) + std::abs(dy)));
            }
    }
    // Pilatus module gaps: 7 columns after every 487, 17 rows after every 195.
    for (int y = 0; y < numy; ++y)
        for (int x = 0; x < numx; ++x)
            if (x % 494 >= 487 || y % 212 >= 195)
                px[static_cast<size_t>(y) * numx + x] = -1;
    for (int s = 0; s < 200; ++s)
        px[static_cast<size_t>(row(rng)) * numx + col(rng)] = -2;
    return px;
}

class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
};

void convert(benchmark::State& state, int numx, int numy)
{
    const std::vector<int32_t> px = make_frame(numx, numy);
    ImageHeader h;
    h.format = FORMAT_PILATUS;
    h.numx = numx;
    h.numy = numy;
    h.ovld = 1048500;
    const DisplaySettings s;
    const QVector<QRgb> table = grey_table(false);
    NullBuffer nothing;
    std::ostream out(&nothing);
    ConversionBuffers buffers;
    std::vector<uint8_t> indices;
    QImage picture;
    for (auto _ : state) {
        convert_frame(px, h, s, buffers, indices, out);
        paint_picture(indices, numx, numy, table, picture);
        mark_pixels(px, s.markValue, picture);
        benchmark::DoNotOptimize(picture.constBits());
    }
    state.counters["Mpixel/s"] =
        benchmark::Counter(static_cast<double>(px.size()) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

// The parts on their own, to see where the time goes.
void statistics_and_indices(benchmark::State& state, int numx, int numy)
{
    const std::vector<int32_t> px = make_frame(numx, numy);
    ImageHeader h;
    h.format = FORMAT_PILATUS;
    h.numx = numx;
    h.numy = numy;
    h.ovld = 1048500;
    NullBuffer nothing;
    std::ostream out(&nothing);
    ConversionBuffers buffers;
    std::vector<uint8_t> indices;
    for (auto _ : state) {
        convert_frame(px, h, DisplaySettings{}, buffers, indices, out);
        benchmark::DoNotOptimize(indices.data());
    }
}

void rgb_picture(benchmark::State& state, int numx, int numy)
{
    std::vector<uint8_t> indices(static_cast<size_t>(numx) * numy);
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = static_cast<uint8_t>(i * 7);
    const QVector<QRgb> table = grey_table(false);
    QImage picture;
    for (auto _ : state) {
        paint_picture(indices, numx, numy, table, picture);
        benchmark::DoNotOptimize(picture.constBits());
    }
}


// The frame as a Pilatus CBF file with a byte-offset stream, written to the temporary folder.
std::string write_cbf(const std::vector<int32_t>& values, int numx, int numy)
{
    CbfFrameInfo info;
    info.numx = numx;
    info.numy = numy;
    info.beam_x = numx / 2.0;
    info.beam_y = numy / 2.0;
    const std::string content = pilatus_cbf(info, values);
    const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/convert_bench_" +
                             std::to_string(getpid()) + ".cbf";
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    return path;
}

// The whole load of a 16-megapixel CBF through the view: reading, decoding, report, conversion
// and pictures (the report goes to a file, the frame is the one of the conversion benchmarks).
void load_frame(benchmark::State& state)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "convert_bench";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);

    const int numx = 4148, numy = 4362;
    const std::string path = write_cbf(make_frame(numx, numy), numx, numy);
    GraphicsView view;
    view.resize(800, 600);
    // Keep the report lines out of the benchmark's own output.
    const int saved = dup(1);
    const int sink = open("/dev/null", O_WRONLY);
    dup2(sink, 1);
    for (auto _ : state)
        view.loadFrame(QString::fromStdString(path));
    fflush(stdout);
    dup2(saved, 1);
    close(sink);
    close(saved);
    std::remove(path.c_str());
    state.counters["pixels"] = static_cast<double>(view.pixels().size());
}

}  // namespace

BENCHMARK_CAPTURE(convert, 6M_2463x2527, 2463, 2527)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, 16M_4148x4362, 4148, 4362)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(statistics_and_indices, 6M_2463x2527, 2463, 2527)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(statistics_and_indices, 16M_4148x4362, 4148, 4362)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rgb_picture, 6M_2463x2527, 2463, 2527)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rgb_picture, 16M_4148x4362, 4148, 4362)->Unit(benchmark::kMillisecond);
BENCHMARK(load_frame)->Unit(benchmark::kMillisecond)->Iterations(10);
