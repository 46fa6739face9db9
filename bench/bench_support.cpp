/*
 * Implements the helpers the benchmarks share: standard output sent to /dev/null for a scope, a
 * temporary folder removed on destruction, whole-file writing, a single offscreen QApplication,
 * synthetic spots and demo CBF frames, and labels for runs. The QApplication lives behind a
 * namespace pointer: ensure_application makes it on first use, and destroy_application must run
 * before main returns.
 */
#include "bench_support.h"

#include "cbf_writer.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <unistd.h>

QuietStdout::QuietStdout() : saved_(dup(1))
{
    // Both streams are flushed first, so text buffered before the redirect still reaches the real
    // output.
    std::cout.flush();
    std::fflush(stdout);
    const int sink = ::open("/dev/null", O_WRONLY);
    dup2(sink, 1);
    ::close(sink);
}

QuietStdout::~QuietStdout()
{
    // Flushed while descriptor 1 is still /dev/null, so output buffered during the quiet scope is
    // dropped instead of appearing after the restore.
    std::cout.flush();
    std::fflush(stdout);
    dup2(saved_, 1);
    ::close(saved_);
}

BenchFolder::BenchFolder(const std::string& stem)
    : path_((std::filesystem::temp_directory_path() / ("xelpor-" + stem + "-XXXXXX")).string())
{
    // mkdtemp overwrites the XXXXXX inside path_'s own buffer, so path_ then holds the real folder
    // name.
    if (!mkdtemp(path_.data()))
        std::abort();
}

BenchFolder::~BenchFolder() { std::filesystem::remove_all(path_); }

void write_file(const std::string& path, const std::string& content)
{
    FILE* out = std::fopen(path.c_str(), "wb");
    // fclose is checked as well, because a buffered write can fail only when the file is closed.
    if (!out || std::fwrite(content.data(), 1, content.size(), out) != content.size() || std::fclose(out) != 0)
        std::abort();
}

void use_offscreen_platform()
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

namespace {
// Not a function-local static: that would be destroyed at exit, after Qt's own statics, and
// crash there.
QApplication* application = nullptr;
}  // namespace

void ensure_application(const char* name)
{
    if (application)
        return;
    use_offscreen_platform();
    // Static, because QApplication keeps references to argc and argv for as long as it lives.
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(name), nullptr};
    application = new QApplication(argc, argv);
}

void destroy_application()
{
    delete application;
    application = nullptr;
}

void add_spots(std::vector<int32_t>& px, int numx, int numy, std::mt19937& rng, int count, int lowest, int highest)
{
    std::uniform_int_distribution<int> col(0, numx - 1), row(0, numy - 1), peak(lowest, highest);
    for (int s = 0; s < count; ++s) {
        const int x0 = col(rng), y0 = row(rng), top = peak(rng);
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const int x = x0 + dx, y = y0 + dy;
                if (x >= 0 && x < numx && y >= 0 && y < numy)
                    px[static_cast<size_t>(y) * numx + x] += top >> (2 * (std::abs(dx) + std::abs(dy)));
            }
    }
}

const DetectorSize kDetectorSizes[kDetectorSizeCount] = {
    {"6M", 2463, 2527}, {"16M", 4148, 4362}, {"1M", 1030, 1065}, {"4M", 2068, 2162}, {"36M", 6000, 6000}};

DemoGeometry demo_geometry(int width, int height, int frames)
{
    DemoGeometry g;
    g.width = width, g.height = height;
    g.beam_x = width / 2.0, g.beam_y = height / 2.0;
    g.frames = frames;
    g.reflections = 3000;
    return g;
}

std::vector<int32_t> demo_counts(const DetectorSize& size)
{
    const DemoGeometry g = demo_geometry(size.width, size.height, 1);
    return make_demo_frame(g, make_demo_reflections(g), 1);
}

std::string write_demo_cbf(const BenchFolder& folder, const DetectorSize& size, const std::string& stem)
{
    CbfFrameInfo info;
    info.numx = size.width, info.numy = size.height;
    info.beam_x = size.width / 2.0, info.beam_y = size.height / 2.0;
    const std::string path = folder.file(stem + "_" + size.name + "_0001.cbf");
    write_file(path, pilatus_cbf(info, demo_counts(size)));
    return path;
}

void label_size(benchmark::State& state, const DetectorSize& size)
{
    state.SetLabel(size.name);
    state.counters["Mpixel/s"] = benchmark::Counter(size.width * double(size.height) / 1e6,
                                                     benchmark::Counter::kIsIterationInvariantRate);
}
