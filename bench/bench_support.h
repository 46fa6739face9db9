// What the benchmarks share: quiet standard output, a private folder for their files, the Qt
// application, and the demo generator's detector frames.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "demo_frame.h"

// Sends standard output to /dev/null while it lives: the loads' report lines would otherwise
// interleave with the benchmark's table.
class QuietStdout {
public:
    QuietStdout();
    ~QuietStdout();
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int saved_;
};

// A fresh folder under the system's temporary folder, named xelpor-<stem>-XXXXXX and removed
// with everything in it on destruction.
class BenchFolder {
public:
    explicit BenchFolder(const std::string& stem);
    ~BenchFolder();
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Writes the whole content or ends the process: a benchmark of a missing file measures nothing.
void write_file(const std::string& path, const std::string& content);

// Qt's offscreen platform unless the caller chose one; before any application object.
void use_offscreen_platform();

// The one QApplication of a benchmark program that has no main of its own, made on first use.
void ensure_application(const char* name);

// Destroys that application, if there is one; the benchmarks' main calls it before returning.
void destroy_application();

// Adds `count` Bragg spots of 5 x 5 pixels at random places: a peak of `lowest` to `highest`
// counts, a quarter of it a pixel further out.
void add_spots(std::vector<int32_t>& px, int numx, int numy, std::mt19937& rng, int count, int lowest, int highest);

// The detector sizes of the export benchmarks: every stage runs on the first two; the whole
// export also on the others, to show how its cost grows with the picture.
struct DetectorSize {
    const char* name;
    int width, height;
};
constexpr int kDetectorSizeCount = 5;
extern const DetectorSize kDetectorSizes[kDetectorSizeCount];

// The demo generator's geometry for a series of a detector size: beam in the middle, 3000
// reflections.
DemoGeometry demo_geometry(int width, int height, int frames);

// The counts of the first frame of a one-frame demo series.
std::vector<int32_t> demo_counts(const DetectorSize& size);

// Writes the first frame of a one-frame demo series of that size as a PILATUS CBF file into the
// folder, named <stem>_<size>_0001.cbf; returns its path.
std::string write_demo_cbf(const BenchFolder& folder, const DetectorSize& size, const std::string& stem);

// Labels a run with the detector size's name and counts its megapixels per second.
void label_size(benchmark::State& state, const DetectorSize& size);
