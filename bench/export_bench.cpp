// Speed of a batch export, whole and by stage: the process from start to a PNG, JPG or SVG written,
// and inside one process the frame's decoding, the view's load (decoding, statistics, grey
// conversion), the second read of the file for its header, the rendering of the view into the
// picture, the PNG encoding at Qt's default and at the fastest compression level, and the SVG
// generator's document with the frame embedded as RGB and as 8-bit grey. Frames of
// a 6- and a 16-megapixel detector (and for the whole export also of 1, 4 and 36 megapixels) come
// from the demo generator: Poisson background, spots, module gaps.
//
// Run on one core for the figures that matter:  taskset -c 2 build/bench/export_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSvgGenerator>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "bench_support.h"
#include "graphics_view.h"
#include "image_reader.h"
#include "main_window.h"
#include "parallel_parts.h"

extern char** environ;

namespace {

const BenchFolder& folder()
{
    static const BenchFolder f("export-bench");
    return f;
}

// The frame file of a size, written on first use.
const std::string& frame(int index)
{
    static std::map<int, std::string> files;
    auto it = files.find(index);
    if (it != files.end())
        return it->second;
    return files[index] = write_demo_cbf(folder(), kDetectorSizes[index], "frame");
}

std::string binary()
{
    // The benchmarks live in build/bench/, the program in build/.
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "xelpor").string();
}

void label(benchmark::State& state, int index) { label_size(state, kDetectorSizes[index]); }

const char* const kExportSuffixes[] = {"png", "jpg", "svg"};

// The whole batch export as a user runs it, from process start to picture written. Arguments:
// frame index, picture kind (0 PNG, 1 JPG, 2 SVG). Besides the time, the time per gigapixel of
// the frame (seconds per gigapixel are milliseconds per megapixel): it stays level when the cost
// grows with the picture, no faster.
void BM_BatchExportProcess(benchmark::State& state)
{
    const int index = static_cast<int>(state.range(0));
    const std::string image = frame(index);
    const std::string program = binary();
    const std::string out = folder().file(std::string("export.") + kExportSuffixes[state.range(1)]);
    std::string exportOption = "--export=" + out;
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(image.c_str()),
                               exportOption.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        pid_t pid;
        int status = -1;
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0 ||
            waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the export failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    posix_spawn_file_actions_destroy(&actions);
    label(state, index);
    const DetectorSize& size = kDetectorSizes[index];
    state.counters["per Gpixel"] = benchmark::Counter(1e-9 * size.width * size.height,
                                                          benchmark::Counter::kIsIterationInvariantRate |
                                                              benchmark::Counter::kInvert);
}

// Reading and decoding the frame, as the view's load does it.
void BM_Decode(benchmark::State& state)
{
    const int index = static_cast<int>(state.range(0));
    std::vector<int32_t> pixels;
    for (auto _ : state) {
        ImageReader reader;
        reader.open(frame(index));
        reader.header = reader.get_header();
        reader.read_data(pixels);
        reader.close();
        benchmark::DoNotOptimize(pixels.data());
    }
    label(state, index);
}

// The view's whole load: decoding, report, statistics, grey conversion, pictures.
void BM_ViewLoad(benchmark::State& state)
{
    const int index = static_cast<int>(state.range(0));
    GraphicsView view;
    const QString file = QString::fromStdString(frame(index));
    for (auto _ : state)
        view.loadFrame(file);
    label(state, index);
}

// The batch export's second read of the file, for the header only.
void BM_ReadImageHeader(benchmark::State& state)
{
    const int index = static_cast<int>(state.range(0));
    MainWindow window;
    const QString file = QString::fromStdString(frame(index));
    for (auto _ : state)
        benchmark::DoNotOptimize(window.readImageHeader(file).numx);
    label(state, index);
}

// A window with the frame loaded and its view set up for a picture of the whole frame at scale 1.
struct ExportSetup {
    MainWindow window;
    GraphicsView* view;
    QSize size;

    explicit ExportSetup(int index)
    {
        window.loadFrame(QString::fromStdString(frame(index)));
        view = window.findChild<GraphicsView*>();
        size = QSize(kDetectorSizes[index].width, kDetectorSizes[index].height);
        view->setSceneRect(QRectF(QPointF(0, 0), size));
        view->viewport()->setFixedSize(size);
        view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        view->setTransform(QTransform());
    }
    QImage render() const
    {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        view->viewport()->render(&painter, QPoint(0, 0), QRegion(),
                                 QWidget::DrawWindowBackground | QWidget::DrawChildren);
        return image;
    }
};

void BM_Render(benchmark::State& state)
{
    const int index = static_cast<int>(state.range(0));
    ExportSetup setup(index);
    for (auto _ : state)
        benchmark::DoNotOptimize(setup.render().constBits());
    label(state, index);
}

// Arguments: frame index, quality given to the PNG writer (-1: Qt's default, zlib level 6; 80: the
// level the batch export uses, zlib's fastest).
void BM_PngEncode(benchmark::State& state)
{
    const int index = static_cast<int>(state.range(0));
    const QImage image = ExportSetup(index).render();
    int64_t bytes = 0;
    for (auto _ : state) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        writer.setQuality(static_cast<int>(state.range(1)));
        writer.write(image);
        bytes = buffer.size();
    }
    label(state, index);
    state.counters["MB written"] = bytes / 1e6;
}

// The SVG document of the whole view as the export makes it; argument 1: the frame drawn as 8-bit
// grey (the export's choice for a picture without colour), 0: as the window's RGB picture.
void BM_SvgDocument(benchmark::State& state)
{
    const int index = static_cast<int>(state.range(0));
    ExportSetup setup(index);
    if (state.range(1) != 0 && !setup.view->drawPictureAsGrey()) {
        state.SkipWithError("the frame's picture has colour");
        return;
    }
    int64_t bytes = 0;
    for (auto _ : state) {
        QBuffer output;
        output.open(QIODevice::WriteOnly);
        QSvgGenerator generator;
        generator.setOutputDevice(&output);
        generator.setSize(setup.size);
        generator.setViewBox(QRect(QPoint(0, 0), setup.size));
        QPainter painter(&generator);
        setup.view->viewport()->render(&painter, QPoint(0, 0), QRegion(),
                                       QWidget::DrawWindowBackground | QWidget::DrawChildren);
        painter.end();
        bytes = output.size();
    }
    label(state, index);
    state.counters["MB written"] = bytes / 1e6;
}

// Every frame is generated before the clock runs.
void frames(benchmark::internal::Benchmark* b) { b->ArgName("frame")->DenseRange(0, 1)->Unit(benchmark::kMillisecond); }

// The sizes in order: 1, 4, 6, 16 and 36 megapixels.
BENCHMARK(BM_BatchExportProcess)
    ->ArgNames({"frame", "kind"})
    ->ArgsProduct({{2, 3, 0, 1, 4}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK(BM_Decode)->Apply(frames)->UseRealTime();
BENCHMARK(BM_ViewLoad)->Apply(frames)->UseRealTime();
BENCHMARK(BM_ReadImageHeader)->Apply(frames)->UseRealTime();
BENCHMARK(BM_Render)->Apply(frames)->UseRealTime();
BENCHMARK(BM_PngEncode)
    ->ArgNames({"frame", "quality"})
    ->ArgsProduct({{0, 1}, {-1, 80}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SvgDocument)
    ->ArgNames({"frame", "grey"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    use_offscreen_platform();
    QApplication app(argc, argv);
    decode_frames_in_parts();  // as the program decodes its frames
    benchmark::Initialize(&argc, argv);
    // The reports of every load go to standard output; keep the table there and the rest away.
    std::ofstream table("/dev/stdout");
    for (int index = 0; index < kDetectorSizeCount; ++index)
        frame(index);
    std::fflush(stdout);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    dup2(quiet, 2);
    benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
    reporter.SetOutputStream(&table);
    reporter.SetErrorStream(&table);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
