// Speed of pixel decoding on realistic generated frames: the byte-offset decoder alone (each
// instruction-set variant, into a reused or a fresh output vector), and a whole load (open and
// read_data) of the frames written as CBF files, plain and gzip-compressed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

#include "bench_support.h"
#include "byte_offset_kernels.h"
#include "cbf_writer.h"
#include "image_reader.h"
#include "large_buffer.h"

namespace {

struct FrameSize {
    const char* name;
    int width, height;
    int module_width, module_height, gap_x, gap_y;  // module grid with inactive gaps between
};

const FrameSize FRAME_SIZES[] = {
    {"6M", 2463, 2527, 487, 195, 7, 17},
    {"16M", 4148, 4362, 1028, 514, 12, 35},
};

// A frame like a photon-counting detector gives: a Poisson background of a few counts, a few
// thousand bright spots, and -1 in the gaps between modules.
std::vector<int32_t> make_frame(const FrameSize& f)
{
    std::mt19937_64 rng(12345);
    std::vector<int32_t> v(static_cast<size_t>(f.width) * f.height);
    std::poisson_distribution<int> background[4] = {
        std::poisson_distribution<int>(1), std::poisson_distribution<int>(2), std::poisson_distribution<int>(3),
        std::poisson_distribution<int>(5)};
    const double cx = f.width / 2.0, cy = f.height / 2.0, rmax = std::hypot(cx, cy);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const bool gap =
                x % (f.module_width + f.gap_x) >= f.module_width || y % (f.module_height + f.gap_y) >= f.module_height;
            const int ring = std::min(3, static_cast<int>(4 * (1 - std::hypot(x - cx, y - cy) / rmax)));
            v[static_cast<size_t>(y) * f.width + x] = gap ? -1 : background[ring](rng);
        }
    std::uniform_int_distribution<int> px(0, f.width - 1), py(0, f.height - 1);
    std::lognormal_distribution<double> peak(6.0, 2.0);
    const int spots = f.width * f.height / 8000;
    for (int s = 0; s < spots; ++s) {
        const int x0 = px(rng), y0 = py(rng);
        const double height = std::min(1e6, peak(rng));
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx) {
                const int x = x0 + dx, y = y0 + dy;
                if (x < 0 || y < 0 || x >= f.width || y >= f.height)
                    continue;
                int32_t& p = v[static_cast<size_t>(y) * f.width + x];
                if (p >= 0)
                    p += static_cast<int32_t>(height * std::exp(-(dx * dx + dy * dy) / 2.0));
            }
    }
    return v;
}

struct Frame {
    const FrameSize* size;
    std::string stream;  // byte-offset compressed pixels
    std::string plain_file, gzip_file;
};

// The files of the load benchmarks, removed at exit.
const BenchFolder& temp_folder()
{
    static const BenchFolder folder("bench");
    return folder;
}

// The file around a stream, with a PILATUS mini-header so that the header library reads the
// frame as the view would.
std::string cbf_file_content(const FrameSize& f, const std::string& stream)
{
    CbfFrameInfo info;
    info.numx = f.width;
    info.numy = f.height;
    info.beam_x = f.width / 2.0;
    info.beam_y = f.height / 2.0;
    return pilatus_cbf_around(info, size_t(f.width) * f.height, stream);
}

const Frame& frame(int index)
{
    static std::map<int, Frame> frames;
    auto it = frames.find(index);
    if (it != frames.end())
        return it->second;
    Frame& fr = frames[index];
    fr.size = &FRAME_SIZES[index];
    fr.stream = byte_offset_stream(make_frame(*fr.size));
    const std::string content = cbf_file_content(*fr.size, fr.stream);
    fr.plain_file = temp_folder().file(std::string("frame_") + fr.size->name + ".cbf");
    fr.gzip_file = fr.plain_file + ".gz";
    write_file(fr.plain_file, content);
    if (gzFile gz = gzopen(fr.gzip_file.c_str(), "wb6")) {
        gzwrite(gz, content.data(), static_cast<unsigned>(content.size()));
        gzclose(gz);
    }
    return fr;
}

void set_counters(benchmark::State& state, const Frame& fr)
{
    const double pixels = static_cast<double>(fr.size->width) * fr.size->height;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fr.stream.size()));
    state.counters["Gpixel/s"] = benchmark::Counter(pixels / 1e9, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bytes/pixel"] = static_cast<double>(fr.stream.size()) / pixels;
    state.SetLabel(fr.size->name);
}

// Arguments: frame index, kernel.
void BM_ByteOffset_ReusedOutput(benchmark::State& state)
{
    const Frame& fr = frame(static_cast<int>(state.range(0)));
    const auto kernel = static_cast<ByteOffsetKernel>(state.range(1));
    const int64_t n = int64_t{fr.size->width} * fr.size->height;
    std::vector<int32_t> out;
    decompress_byte_offset(out, fr.stream.data(), fr.stream.data() + fr.stream.size(), n, kernel);
    for (auto _ : state) {
        out.clear();  // keeps the room, as the view keeps its buffers between frames
        decompress_byte_offset(out, fr.stream.data(), fr.stream.data() + fr.stream.size(), n, kernel);
        benchmark::DoNotOptimize(out.data());
    }
    set_counters(state, fr);
}

// Decoding over the elements of the previous frame's vector, as read_data does.
void BM_ByteOffset_OverPreviousFrame(benchmark::State& state)
{
    const Frame& fr = frame(static_cast<int>(state.range(0)));
    const auto kernel = static_cast<ByteOffsetKernel>(state.range(1));
    const int64_t n = int64_t{fr.size->width} * fr.size->height;
    std::vector<int32_t> out;
    reserve_large(out, byte_offset_room(fr.stream.data(), fr.stream.data() + fr.stream.size(), n));
    out.resize(out.capacity());
    for (auto _ : state) {
        const size_t got =
            decompress_byte_offset_into(out.data(), fr.stream.data(), fr.stream.data() + fr.stream.size(), n, kernel);
        benchmark::DoNotOptimize(got);
    }
    set_counters(state, fr);
}

// The decoding alone, into a small buffer that stays in the first-level cache.
void BM_ByteOffset_CacheResidentOutput(benchmark::State& state)
{
    const Frame& fr = frame(static_cast<int>(state.range(0)));
    const ByteOffsetKernelFn fns[] = {byte_offset_decode_scalar, byte_offset_decode_sse2, byte_offset_decode_avx2,
                                      byte_offset_decode_avx512bw};
    const ByteOffsetKernelFn decode = fns[state.range(1)];
    alignas(64) static int32_t values[4096 + BYTE_OFFSET_BLOCK];
    for (auto _ : state) {
        ByteOffsetCursor c{reinterpret_cast<const int8_t*>(fr.stream.data()),
                           reinterpret_cast<const int8_t*>(fr.stream.data() + fr.stream.size()), 0};
        while (c.in < c.end)
            decode(values, 4096, c, nullptr);
        benchmark::DoNotOptimize(values);
    }
    set_counters(state, fr);
}

// A new vector for every frame, the room reserved by the decoder (with the huge-page advice).
void BM_ByteOffset_FreshOutput(benchmark::State& state)
{
    const Frame& fr = frame(static_cast<int>(state.range(0)));
    const int64_t n = int64_t{fr.size->width} * fr.size->height;
    for (auto _ : state) {
        std::vector<int32_t> out;
        decompress_byte_offset(out, fr.stream.data(), fr.stream.data() + fr.stream.size(), n);
        benchmark::DoNotOptimize(out.data());
    }
    set_counters(state, fr);
}

// A new vector for every frame, reserved by the caller without advice: ordinary 4 KiB pages.
void BM_ByteOffset_FreshOutputSmallPages(benchmark::State& state)
{
    const Frame& fr = frame(static_cast<int>(state.range(0)));
    const int64_t n = int64_t{fr.size->width} * fr.size->height;
    for (auto _ : state) {
        std::vector<int32_t> out;
        out.reserve(static_cast<size_t>(n));
        decompress_byte_offset(out, fr.stream.data(), fr.stream.data() + fr.stream.size(), n);
        benchmark::DoNotOptimize(out.data());
    }
    set_counters(state, fr);
}

// The whole load as the view does it (open, get_header, read_data), into a pixel vector that
// lives on between loads: cleared before each load, or handed over with the previous frame's
// values. Arguments: frame, gzip, keep.
void BM_OpenAndReadData(benchmark::State& state)
{
    const Frame& fr = frame(static_cast<int>(state.range(0)));
    const bool gzip = state.range(1) != 0;
    const bool keep = state.range(2) != 0;
    std::vector<int32_t> pixels;
    for (auto _ : state) {
        QuietStdout quiet;
        ImageReader reader;
        if (reader.open(gzip ? fr.gzip_file : fr.plain_file) != 0) {
            state.SkipWithError("open failed");
            break;
        }
        const ImageHeader h = reader.get_header();
        if (h.numx != fr.size->width || h.numy != fr.size->height) {
            state.SkipWithError("header not read");
            break;
        }
        if (!keep)
            pixels.clear();
        reader.read_data(pixels, 0);
        reader.close();
        benchmark::DoNotOptimize(pixels.data());
    }
    set_counters(state, fr);
    state.SetLabel(std::string(fr.size->name) + (gzip ? " gzip" : " plain") + (keep ? " kept" : " cleared"));
}

// Only the kernels this machine can run, so that an error in a run always means a fault.
void frames_and_kernels(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"frame", "kernel"});
    for (int f = 0; f < 2; ++f)
        for (ByteOffsetKernel k :
             {ByteOffsetKernel::scalar, ByteOffsetKernel::sse2, ByteOffsetKernel::avx2, ByteOffsetKernel::avx512bw})
            if (byte_offset_kernel_supported(k))
                b->Args({f, static_cast<int>(k)});
}

}  // namespace

BENCHMARK(BM_ByteOffset_ReusedOutput)->Apply(frames_and_kernels)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ByteOffset_OverPreviousFrame)->Apply(frames_and_kernels)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ByteOffset_CacheResidentOutput)->Apply(frames_and_kernels)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ByteOffset_FreshOutput)->ArgName("frame")->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ByteOffset_FreshOutputSmallPages)
    ->ArgName("frame")
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_OpenAndReadData)
    ->ArgNames({"frame", "gzip", "keep"})
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
