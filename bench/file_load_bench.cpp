// Loading of given byte-offset CBF files, for the side-by-side comparison with another reader
// (bench/compare_fabio.py): the byte-offset decoder alone on each file's compressed stream, the
// reader's open + header + read_data, and the view's whole frame load (decode, statistics,
// colour indices, picture) with its buffers kept and fresh, the first load of a process, and the
// first step from each file to the next one of the list. The files come from XELPOR_BENCH_FILES
// (paths separated by ":"); without it, from the demo generator's 6M frame.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "byte_offset.h"
#include "byte_offset_kernels.h"
#include "graphics_view.h"
#include "image_reader.h"

namespace {

std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The compressed values of a CBF file and how many there are.
struct Stream {
    std::vector<char> bytes;
    int64_t count = 0;
};

Stream read_stream(const std::string& path)
{
    Stream s;
    QuietStdout quiet;
    ImageReader reader;
    if (reader.open(path) != 0)
        return s;
    const ImageHeader h = reader.get_header();
    static const char marker[] = {0x0D, 0x0A, 0x0D, 0x0A, 0x0C, 0x1A, 0x04};
    const auto at = std::search(reader.data.begin(), reader.data.end(), marker, marker + sizeof marker);
    if (reader.data.end() - at > 8)
        s.bytes.assign(at + 8, reader.data.end());
    s.count = int64_t{h.numx} * h.numy;
    return s;
}

// A fresh vector for every frame, as a reader that hands out new arrays works.
void decode_fresh(benchmark::State& state, const std::string& path)
{
    const Stream s = read_stream(path);
    for (auto _ : state) {
        std::vector<int32_t> out;
        decompress_byte_offset(out, s.bytes.data(), s.bytes.data() + s.bytes.size(), s.count);
        benchmark::DoNotOptimize(out.data());
    }
}

// Over the previous frame's values, as the view decodes one frame after another (on several
// threads for a large frame).
void decode_reused(benchmark::State& state, const std::string& path)
{
    const Stream s = read_stream(path);
    std::vector<int32_t> out(static_cast<size_t>(s.count));
    for (auto _ : state) {
        const size_t n = decompress_byte_offset_into(out.data(), s.bytes.data(), s.bytes.data() + s.bytes.size(), s.count);
        benchmark::DoNotOptimize(n);
    }
}

// The same on one thread, as the decoder works for small frames.
void decode_reused_one_thread(benchmark::State& state, const std::string& path)
{
    const Stream s = read_stream(path);
    std::vector<int32_t> out(static_cast<size_t>(s.count));
    for (auto _ : state) {
        const size_t n = decompress_byte_offset_into(out.data(), s.bytes.data(), s.bytes.data() + s.bytes.size(),
                                                     s.count, byte_offset_kernel_in_use());
        benchmark::DoNotOptimize(n);
    }
}

// The decoding alone, into a small buffer that stays in the first-level cache: what is left
// when writing the values out to memory costs nothing.
void decode_in_cache(benchmark::State& state, const std::string& path)
{
    const Stream s = read_stream(path);
    const ByteOffsetKernelFn fns[] = {byte_offset_decode_scalar, byte_offset_decode_sse2, byte_offset_decode_avx2,
                                      byte_offset_decode_avx512bw};
    const ByteOffsetKernelFn decode = fns[static_cast<int>(byte_offset_kernel_in_use())];
    alignas(64) static int32_t values[4096 + BYTE_OFFSET_BLOCK];
    for (auto _ : state) {
        ByteOffsetCursor c{reinterpret_cast<const int8_t*>(s.bytes.data()),
                           reinterpret_cast<const int8_t*>(s.bytes.data() + s.bytes.size()), 0};
        while (c.in < c.end)
            decode(values, 4096, c, nullptr);
        benchmark::DoNotOptimize(values);
    }
    state.SetLabel(byte_offset_kernel_name(byte_offset_kernel_in_use()));
}

// Writing the frame's values to memory and nothing else (memset of the reused vector): the floor
// under any decoder whose output leaves the caches.
void write_floor(benchmark::State& state, const std::string& path)
{
    const Stream s = read_stream(path);
    std::vector<int32_t> out(static_cast<size_t>(s.count));
    for (auto _ : state) {
        std::memset(out.data(), 1, out.size() * sizeof(int32_t));
        benchmark::DoNotOptimize(out.data());
    }
}

// open, get_header and read_data into a vector that is kept between frames (or a fresh one).
void open_and_read(benchmark::State& state, const std::string& path, bool keep)
{
    std::vector<int32_t> pixels;
    for (auto _ : state) {
        QuietStdout quiet;
        ImageReader reader;
        if (reader.open(path) != 0) {
            state.SkipWithError("open failed");
            break;
        }
        reader.get_header();
        if (!keep)
            std::vector<int32_t>().swap(pixels);
        reader.read_data(pixels, 0);
        reader.close();
        benchmark::DoNotOptimize(pixels.data());
    }
}

// The view's whole load: everything between the file name and the picture on screen, one frame
// after another in the same view (its buffers kept, as when stepping through a series).
void frame_load(benchmark::State& state, const std::string& path)
{
    ensure_application("file_load_bench");
    GraphicsView view;
    view.resize(800, 600);
    for (auto _ : state) {
        QuietStdout quiet;
        view.loadFrame(QString::fromStdString(path));
    }
    if (view.pixels().empty())
        state.SkipWithError("frame not loaded");
}

// The load of `next` into a new view each time, which has shown `first` before (unless it is
// empty) outside the clock: without `first` every buffer is fresh memory, as in the first load
// of a new process; with it, what the first step of a series after opening costs.
void first_step(benchmark::State& state, const std::string& first, const std::string& next)
{
    ensure_application("file_load_bench");
    bool loaded = true;
    for (auto _ : state) {
        state.PauseTiming();
        auto view = std::make_unique<GraphicsView>();
        view->resize(800, 600);
        if (!first.empty()) {
            QuietStdout quiet;
            view->loadFrame(QString::fromStdString(first));
        }
        state.ResumeTiming();
        {
            QuietStdout quiet;
            view->loadFrame(QString::fromStdString(next));
        }
        state.PauseTiming();
        loaded = loaded && !view->pixels().empty();
        view.reset();
        state.ResumeTiming();
    }
    if (!loaded)
        state.SkipWithError("frame not loaded");
}

void frame_load_fresh(benchmark::State& state, const std::string& path) { first_step(state, std::string(), path); }

// The demo generator's 6M frame as a CBF file, written once and removed at exit.
std::string demo_file()
{
    static const BenchFolder folder("file-load-bench");
    return write_demo_cbf(folder, kDetectorSizes[0], "demo");
}

const bool registered = [] {
    const char* files = std::getenv("XELPOR_BENCH_FILES");
    std::stringstream list(files ? std::string(files) : demo_file());
    std::string path, previous;
    while (std::getline(list, path, ':')) {
        if (path.empty())
            continue;
        if (!previous.empty())
            benchmark::RegisterBenchmark(("first_step/" + base_name(previous) + "/" + base_name(path)).c_str(),
                                         first_step, previous, path)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        previous = path;
        const std::string name = base_name(path);
        auto configure = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->UseRealTime(); };
        // The view's load once, the first of the process when it runs first: every buffer is fresh
        // memory and the thread pool starts. Meant to run alone, once per process.
        benchmark::RegisterBenchmark(("frame_load_first/" + name).c_str(), frame_load, path)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
        configure(benchmark::RegisterBenchmark(("decode_fresh/" + name).c_str(), decode_fresh, path));
        configure(benchmark::RegisterBenchmark(("decode_reused/" + name).c_str(), decode_reused, path));
        configure(benchmark::RegisterBenchmark(("decode_reused_one_thread/" + name).c_str(), decode_reused_one_thread,
                                               path));
        configure(benchmark::RegisterBenchmark(("decode_in_cache/" + name).c_str(), decode_in_cache, path));
        configure(benchmark::RegisterBenchmark(("write_floor/" + name).c_str(), write_floor, path));
        configure(benchmark::RegisterBenchmark(("open_read_data_kept/" + name).c_str(), open_and_read, path, true));
        configure(benchmark::RegisterBenchmark(("open_read_data_fresh/" + name).c_str(), open_and_read, path, false));
        configure(benchmark::RegisterBenchmark(("frame_load/" + name).c_str(), frame_load, path));
        configure(benchmark::RegisterBenchmark(("frame_load_fresh/" + name).c_str(), frame_load_fresh, path));
    }
    return true;
}();

}  // namespace
