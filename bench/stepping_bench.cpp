// Holding Ctrl+Right through a series of 16-megapixel frames in the main window: a burst of key
// presses queued at once, as the repeats of a held key pile up while a frame loads, stepped
// through to the last one, with the series' prediction file drawn over each frame. Counters:
// frames painted per second of wall time, paints of the view per frame loaded (1 when every
// stepped frame reaches the screen once), and the share of paints that showed a frame without
// its overlays (0 when every paint is whole). Frames and predictions come from the demo
// generator; the window is offscreen at 1280 x 1024.
//
//   build/bench/stepping_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "cbf_writer.h"
#include "demo_files.h"
#include "demo_frame.h"
#include "graphics_view.h"
#include "main_window.h"

namespace {

const int kWidth = 4148, kHeight = 4362;
const int kSeriesLength = 4;
const int kKeysPerBurst = 12;

struct Series {
    std::string first;
    std::string predictions;
};

Series series(const BenchFolder& folder)
{
    const DemoGeometry g = demo_geometry(kWidth, kHeight, kSeriesLength);
    const std::vector<DemoReflection> reflections = make_demo_reflections(g);
    CbfFrameInfo info;
    info.numx = kWidth, info.numy = kHeight;
    info.beam_x = g.beam_x, info.beam_y = g.beam_y;
    Series files;
    files.predictions = folder.file("step_filter.txt");
    write_file(files.predictions, demo_prediction_text(g, reflections));
    for (int n = 1; n <= kSeriesLength; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "step_%04d.cbf", n);
        const std::string path = folder.file(name);
        write_file(path, pilatus_cbf(info, make_demo_frame(g, reflections, n)));
        if (n == 1)
            files.first = path;
    }
    return files;
}

// Counts the paints of the view, and those without the frame's overlays.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(const GraphicsView& view) : view_(view) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            partial += view_.overlayRoots().empty();
        }
        return false;
    }
    int paints = 0;
    int partial = 0;

private:
    const GraphicsView& view_;
};

void BM_HeldKeyThroughA16MpSeries(benchmark::State& state)
{
    ensure_application("stepping_bench");
    // The window's debug line at every load.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    const BenchFolder folder("stepping-bench");
    const Series files = series(folder);

    MainWindow window;
    window.resize(1280, 1024);
    window.show();
    window.activateWindow();
    {
        QuietStdout quiet;
        window.loadFrame(QString::fromStdString(files.first));
        window.loadPredictions(QString::fromStdString(files.predictions));
        QApplication::processEvents();
    }
    auto* view = window.findChild<GraphicsView*>();
    PaintCounter counter(*view);
    view->viewport()->installEventFilter(&counter);

    double seconds = 0;
    long loads = 0;
    for (auto _ : state) {
        QuietStdout quiet;
        bool done = false;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kKeysPerBurst; ++i)
            QCoreApplication::postEvent(&window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Right, Qt::ControlModifier,
                                                               QString(), true));
        // Queued behind the keys: the burst has been stepped through when it runs.
        QMetaObject::invokeMethod(&window, [&] { done = true; }, Qt::QueuedConnection);
        while (!done)
            QCoreApplication::processEvents();
        // Whatever paint the last frame still waits for.
        QCoreApplication::processEvents();
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        loads += kKeysPerBurst;
    }
    view->viewport()->removeEventFilter(&counter);
    state.counters["painted/s"] = benchmark::Counter(counter.paints / seconds);
    state.counters["paints/load"] = benchmark::Counter(double(counter.paints) / double(loads));
    state.counters["partial/paint"] = benchmark::Counter(double(counter.partial) / counter.paints);
    state.counters["loads/s"] = benchmark::Counter(loads / seconds);
}

BENCHMARK(BM_HeldKeyThroughA16MpSeries)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
