// Display conversion of realistic Pilatus-sized frames, each step (statistics, report, colour
// indices, picture) and the whole, on one thread and on the thread pool side by side, with
// every buffer kept between frames as the view does.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <ostream>
#include <random>
#include <streambuf>
#include <vector>

#include "bench_support.h"
#include "cbf_writer.h"
#include "frame_conversion.h"
#include "frame_picture.h"
#include "graphics_view.h"
#include "parallel_parts.h"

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
    add_spots(px, numx, numy, rng, 5000, 100, 200000);
    // Pilatus module gaps: 7 columns after every 487, 17 rows after every 195.
    for (int y = 0; y < numy; ++y)
        for (int x = 0; x < numx; ++x)
            if (x % 494 >= 487 || y % 212 >= 195)
                px[static_cast<size_t>(y) * numx + x] = -1;
    std::uniform_int_distribution<int> col(0, numx - 1), row(0, numy - 1);
    for (int s = 0; s < 200; ++s)
        px[static_cast<size_t>(row(rng)) * numx + col(rng)] = -2;
    return px;
}

class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
};

using Clock = std::chrono::steady_clock;

// The frames of the benchmarks, made once each.
const std::vector<int32_t>& frame_of(int numx, int numy)
{
    static std::map<std::pair<int, int>, std::vector<int32_t>> frames;
    auto& px = frames[{numx, numy}];
    if (px.empty())
        px = make_frame(numx, numy);
    return px;
}

// One frame's conversion as the view runs it, every buffer kept from run to run.
struct Conversion {
    ConversionBuffers buffers;
    std::vector<uint8_t> indices;
    QImage picture;
    FrameStatistics statistics;
    ContrastWindow window;
};

// The frame, its header and a report that goes nowhere.
struct Frame {
    Frame(int x, int y) : px(frame_of(x, y)), numx(x), numy(y), out(&nothing)
    {
        h.format = FORMAT_PILATUS;
        h.numx = numx;
        h.numy = numy;
        h.ovld = 1048500;
    }
    const std::vector<int32_t>& px;
    int numx, numy;
    ImageHeader h;
    DisplaySettings s;
    QVector<QRgb> table = grey_table(false);
    NullBuffer nothing;
    std::ostream out;

    // The view's whole conversion: statistics, report, window, colour indices, picture, marks.
    void convert(Conversion& c, int parts)
    {
        const FrameConversion result = convert_frame(px, h, s, c.buffers, c.indices, out, parts);
        c.statistics = result.statistics;
        c.window = result.window;
        paint_picture(c.indices, numx, numy, table, c.picture, parts);
        mark_pixels(px, s.markValue, c.picture);
    }
};

// Runs one step of the conversion on one thread and split on the thread pool, alternately in
// every iteration so that both see the same machine. The benchmark's time is the pool's; the
// counters give both and how many times faster the pool is. On a shared machine the means
// follow what else runs (the one-thread mean of the same build moves by a third from run to
// run at a load of 6 to 9, while its fastest iteration stays within a few per cent), so the
// counters also give each one's fastest iteration: compare builds by those, and by means only
// of runs interleaved at the same load. Even the fastest iteration of the one-thread index pass
// differs between processes of one binary (about 9 or 12.5 ms at 16 MP, with where its buffers
// land): compare that one over several processes.
template <typename Step>
void one_thread_and_pool(benchmark::State& state, int numx, int numy, Step step)
{
    Frame f(numx, numy);
    Conversion one, pool;
    f.convert(one, 1);
    f.convert(pool, 0);
    double oneSeconds = 0.0, poolSeconds = 0.0;
    double oneFastest = std::numeric_limits<double>::infinity(), poolFastest = oneFastest;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        step(f, one, 1);
        const auto t1 = Clock::now();
        step(f, pool, 0);
        const auto t2 = Clock::now();
        const double oneTime = std::chrono::duration<double>(t1 - t0).count();
        const double poolTime = std::chrono::duration<double>(t2 - t1).count();
        oneSeconds += oneTime;
        poolSeconds += poolTime;
        oneFastest = std::min(oneFastest, oneTime);
        poolFastest = std::min(poolFastest, poolTime);
        state.SetIterationTime(poolTime);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["one_thread_ms"] = 1000.0 * oneSeconds / n;
    state.counters["pool_ms"] = 1000.0 * poolSeconds / n;
    state.counters["one_thread_min_ms"] = 1000.0 * oneFastest;
    state.counters["pool_min_ms"] = 1000.0 * poolFastest;
    state.counters["speedup"] = oneSeconds / poolSeconds;
    state.counters["threads"] = parts_for(static_cast<int64_t>(f.px.size()));
}

void statistics_pass(benchmark::State& state, int numx, int numy)
{
    one_thread_and_pool(state, numx, numy, [](Frame& f, Conversion& c, int parts) {
        c.statistics = frame_statistics(f.px, f.h, c.buffers, parts);
        benchmark::DoNotOptimize(c.statistics.varianceLog);
    });
}

void report_lines(benchmark::State& state, int numx, int numy)
{
    one_thread_and_pool(state, numx, numy, [](Frame& f, Conversion& c, int) {
        c.window = contrast_window(c.statistics, f.s);
        print_frame_report(f.out, f.h, c.statistics, c.window, f.s);
    });
}

void index_pass(benchmark::State& state, int numx, int numy)
{
    one_thread_and_pool(state, numx, numy, [](Frame& f, Conversion& c, int parts) {
        benchmark::DoNotOptimize(colour_indices(f.px, f.h, c.statistics, c.window, c.buffers, c.indices, parts));
    });
}

void picture_pass(benchmark::State& state, int numx, int numy)
{
    one_thread_and_pool(state, numx, numy, [](Frame& f, Conversion& c, int parts) {
        paint_picture(c.indices, f.numx, f.numy, f.table, c.picture, parts);
        benchmark::DoNotOptimize(c.picture.constBits());
    });
}

void whole_conversion(benchmark::State& state, int numx, int numy)
{
    one_thread_and_pool(state, numx, numy, [](Frame& f, Conversion& c, int parts) {
        f.convert(c, parts);
        benchmark::DoNotOptimize(c.picture.constBits());
    });
}

// The frame as a Pilatus CBF file with a byte-offset stream, written into the folder.
std::string write_cbf(const BenchFolder& folder, const std::vector<int32_t>& values, int numx, int numy)
{
    CbfFrameInfo info;
    info.numx = numx;
    info.numy = numy;
    info.beam_x = numx / 2.0;
    info.beam_y = numy / 2.0;
    const std::string path = folder.file("frame.cbf");
    write_file(path, pilatus_cbf(info, values));
    return path;
}

// The whole load of a 16-megapixel CBF through the view: reading, decoding, report, conversion
// and pictures (the report goes to a file, the frame is the one of the conversion benchmarks).
void load_frame(benchmark::State& state)
{
    ensure_application("convert_bench");

    const int numx = 4148, numy = 4362;
    const BenchFolder folder("convert-bench");
    const std::string path = write_cbf(folder, make_frame(numx, numy), numx, numy);
    GraphicsView view;
    view.resize(800, 600);
    {
        QuietStdout quiet;
        for (auto _ : state)
            view.loadFrame(QString::fromStdString(path));
    }
    state.counters["pixels"] = static_cast<double>(view.pixels().size());
}

}  // namespace

BENCHMARK_CAPTURE(statistics_pass, 6M_2463x2527, 2463, 2527)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(statistics_pass, 16M_4148x4362, 4148, 4362)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(report_lines, 6M_2463x2527, 2463, 2527)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(report_lines, 16M_4148x4362, 4148, 4362)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(index_pass, 6M_2463x2527, 2463, 2527)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(index_pass, 16M_4148x4362, 4148, 4362)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(picture_pass, 6M_2463x2527, 2463, 2527)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(picture_pass, 16M_4148x4362, 4148, 4362)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(whole_conversion, 6M_2463x2527, 2463, 2527)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(whole_conversion, 16M_4148x4362, 4148, 4362)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(load_frame)->Unit(benchmark::kMillisecond)->Iterations(10);
