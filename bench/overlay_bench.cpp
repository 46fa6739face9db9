// Overlay rebuild on one frame of a full sweep: 500,000 predictions and 1,000,000 spots spread
// over 3600 frames (each reflection a few frames wide), as the main window does it at every frame
// change.
#include <QApplication>
#include <QGraphicsScene>
#include <QPen>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <QImage>
#include <QPainter>
#include <random>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "graphics_view.h"

#include "prediction_item.h"
#include "prediction_set.h"
#include "settings.h"
#include "spot_item.h"
#include "spot_set.h"

namespace {

const int kFrames = 3600;
const double kFrame = 1800;

void writeDefaults()
{
    settings["ell:min-area"] = "0.50";
    settings["ell:min-corr"] = "0.02";
    settings["ell:min-pabs"] = "0.0025";
    settings["ell:min-pfix"] = "0.0100";
    settings["ell:min-prel"] = "0.0050";
    settings["ell:min-tlcc"] = "0.00";
    settings["ell:max-tlcc"] = "1.00";
    settings["ell:min-zeta"] = "0.10";
    settings["ell:set-conf"] = "3";
    settings["ell:pen-size"] = "3";
    settings["spt:delta"] = "0";
}

// Half of the reflections carry a 3-D profile, as prediction files with covariances do.
const PredictionSet& sweepPredictions()
{
    static const PredictionSet set = [] {
        PredictionSet s;
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> pos(0, 2463), z(0.5, kFrames + 0.5), width(0.6, 2.0),
            zeta(0.05, 1.0), cov(1.0, 6.0), corr(-0.5, 0.5);
        for (int i = 0; i < 500000; ++i) {
            PredictionRecord r;
            r.h = i % 61 - 30;
            r.k = i % 47 - 23;
            r.l = i % 53 - 26;
            r.x = pos(rng);
            r.y = pos(rng);
            r.z = z(rng);
            r.a = 4;
            r.b = 3;
            r.angle = 20;
            r.sigmaZ = width(rng);
            r.zeta = zeta(rng);
            r.resolution = 1.5;
            if (i % 2 == 0) {
                r.sxx = cov(rng);
                r.syy = cov(rng);
                r.szz = r.sigmaZ * r.sigmaZ;
                r.sxy = corr(rng);
                r.sxz = corr(rng) * 0.5;
                r.syz = corr(rng) * 0.5;
            }
            r.flag = i % 100 == 0;
            s.add(r);
        }
        return s;
    }();
    return set;
}

const SpotSet& sweepSpots()
{
    static const SpotSet set = [] {
        SpotSet s;
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> pos(0, 2463), z(0.5, kFrames + 0.5), intensity(10, 1e6);
        for (int i = 0; i < 1000000; ++i)
            s.add({z(rng), intensity(rng), pos(rng), pos(rng)});
        s.sort();
        return s;
    }();
    return set;
}

void BM_PredictionSelection(benchmark::State& state)
{
    writeDefaults();
    const PredictionSet& set = sweepPredictions();
    size_t n = 0;
    for (auto _ : state) {
        std::vector<PredictionRecord> out = predictionsForFrame(set, kFrame);
        n = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["selected"] = n;
}
BENCHMARK(BM_PredictionSelection)->Unit(benchmark::kMillisecond);

void BM_SpotSelection(benchmark::State& state)
{
    writeDefaults();
    const SpotSet& set = sweepSpots();
    size_t n = 0;
    for (auto _ : state) {
        std::vector<SpotRecord> out = spotsForFrame(set, kFrame);
        n = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["selected"] = n;
}
BENCHMARK(BM_SpotSelection)->Unit(benchmark::kMicrosecond);

PredictionItemRoot* newRoot(QGraphicsScene& scene, QRgb colour)
{
    auto* root = new PredictionItemRoot(nullptr, &scene);
    QPen pen{QColor(colour)};
    pen.setWidth(2);
    pen.setCosmetic(true);
    root->setPen(pen);
    return root;
}

// Selection of both sets, then one root per set with its items in a scene, then removal: the
// items as the overlay builder makes them, without the labels.
void BM_OverlayItemRebuild(benchmark::State& state)
{
    writeDefaults();
    ensure_application("overlay_bench");
    const PredictionSet& predictions = sweepPredictions();
    const SpotSet& spots = sweepSpots();
    QGraphicsScene scene(0, 0, 2463, 2527);
    size_t items = 0;
    for (auto _ : state) {
        PredictionItemRoot* ellipses = newRoot(scene, 0xffe41a1c);
        for (const PredictionRecord& r : predictionsForFrame(predictions, kFrame))
            new PredictionItem(r.flag, ellipses, &scene, r.x, r.y, r.a, r.b, r.angle, r.alpha);
        PredictionItemRoot* crosses = newRoot(scene, 0xff377eb8);
        for (const SpotRecord& s : spotsForFrame(spots, kFrame))
            new SpotItem(QPointF(s.x, s.y), s.intensity, crosses, &scene);
        QApplication::processEvents();  // the scene indexes the new items
        items = scene.items().size();
        scene.removeItem(ellipses);
        delete ellipses;
        scene.removeItem(crosses);
        delete crosses;
    }
    state.counters["items"] = items;
}
BENCHMARK(BM_OverlayItemRebuild)->Unit(benchmark::kMillisecond);

// The main window's refresh through the view: clear, then build both sets with their labels.
void refreshThroughView(benchmark::State& state, const std::vector<PredictionOverlaySet>& predictions,
                        const std::vector<SpotOverlaySet>& spots)
{
    GraphicsView view;
    view.resize(800, 800);
    view.graphicsScene()->setSceneRect(0, 0, 2463, 2527);
    QuietStdout quiet;
    for (auto _ : state) {
        view.clearOverlays();
        view.showOverlays(predictions, spots);
        QApplication::processEvents();  // the scene indexes the new items
    }
    state.counters["items"] = view.labelledItemCount();
    view.clearOverlays();
}

// One frame of the sweep, selected once: what a frame change costs in the view.
void BM_ViewOverlayRefreshOneFrame(benchmark::State& state)
{
    writeDefaults();
    ensure_application("overlay_bench");
    refreshThroughView(state, {{predictionsForFrame(sweepPredictions(), kFrame), 0xffe41a1c}},
                       {{spotsForFrame(sweepSpots(), kFrame), 0xff377eb8}});
}
BENCHMARK(BM_ViewOverlayRefreshOneFrame)->Unit(benchmark::kMillisecond);

// Every record of the sweep at once (500,000 ellipses and 1,000,000 crosses): the worst case of
// a selection window as wide as the sweep.
void BM_ViewOverlayRefreshWholeSweep(benchmark::State& state)
{
    writeDefaults();
    ensure_application("overlay_bench");
    std::vector<PredictionRecord> ellipses = sweepPredictions().records;
    for (PredictionRecord& r : ellipses)
        r.alpha = 1;
    refreshThroughView(state, {{std::move(ellipses), 0xffe41a1c}}, {{sweepSpots().records, 0xff377eb8}});
}
BENCHMARK(BM_ViewOverlayRefreshWholeSweep)->Unit(benchmark::kMillisecond)->Iterations(3);


size_t heapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// N spots or N ellipses spread over a 1000 x 1000 frame, as one set.
std::pair<std::vector<PredictionOverlaySet>, std::vector<SpotOverlaySet>> spreadSet(int n, bool ellipses)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> pos(0, 1000);
    std::vector<PredictionOverlaySet> predictions;
    std::vector<SpotOverlaySet> spots;
    if (ellipses) {
        predictions.push_back({{}, 0xffe41a1c});
        for (int i = 0; i < n; ++i) {
            PredictionRecord r;
            r.x = pos(rng);
            r.y = pos(rng);
            r.a = 4;
            r.b = 3;
            r.angle = 20;
            r.alpha = 1;
            predictions[0].records.push_back(r);
        }
    } else {
        spots.push_back({{}, 0xff377eb8});
        for (int i = 0; i < n; ++i)
            spots[0].records.push_back({1.0, 100.0, pos(rng), pos(rng)});
    }
    return {predictions, spots};
}

// What one drawn item costs in a batch export: the overlay of N spots or N ellipses on one frame
// built, then rendered through the view into a picture. Reports the heap that the drawn overlay
// holds and the time, both per item.
void drawnItems(benchmark::State& state, bool ellipses)
{
    writeDefaults();
    ensure_application("overlay_bench");
    const int n = static_cast<int>(state.range(0));
    const auto [predictions, spots] = spreadSet(n, ellipses);
    GraphicsView view;
    view.resize(1000, 1000);
    view.graphicsScene()->setSceneRect(0, 0, 1000, 1000);
    QImage picture(1000, 1000, QImage::Format_ARGB32);
    QuietStdout quiet;
    size_t held = 0;
    for (auto _ : state) {
        const size_t before = heapInUse();
        view.showOverlays(predictions, spots);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        view.viewport()->render(&painter, QPoint(0, 0), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
        painter.end();
        held = heapInUse() - before;
        state.PauseTiming();
        view.clearOverlays();
        state.ResumeTiming();
    }
    state.counters["bytes_per_item"] = static_cast<double>(held) / n;
    state.counters["s_per_item"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_DrawnSpots(benchmark::State& state) { drawnItems(state, false); }
BENCHMARK(BM_DrawnSpots)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DrawnEllipses(benchmark::State& state) { drawnItems(state, true); }
BENCHMARK(BM_DrawnEllipses)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// A repaint of a small part of the view, as the hover label asks for at every mouse move, over a
// set of N spots: the set's painter tests each item against the region, and draws the few in it.
void BM_SmallRepaintOverManySpots(benchmark::State& state)
{
    writeDefaults();
    ensure_application("overlay_bench");
    const auto [predictions, spots] = spreadSet(static_cast<int>(state.range(0)), false);
    GraphicsView view;
    view.resize(1000, 1000);
    view.graphicsScene()->setSceneRect(0, 0, 1000, 1000);
    QImage picture(1000, 1000, QImage::Format_ARGB32);
    {
        QuietStdout quiet;
        view.showOverlays(predictions, spots);
    }
    for (auto _ : state) {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        view.viewport()->render(&painter, QPoint(0, 0), QRegion(480, 490, 60, 24), QWidget::DrawChildren);
    }
    state.counters["items"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_SmallRepaintOverManySpots)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Reading the three fields every record needs, for nothing else: the floor that memory bandwidth
// puts under one pass over the set.
void BM_PredictionScanFloor(benchmark::State& state)
{
    const PredictionSet& set = sweepPredictions();
    for (auto _ : state) {
        double s = 0;
        for (const PredictionRecord& r : set.records)
            s += r.z + r.zeta + r.szz;
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_PredictionScanFloor)->Unit(benchmark::kMillisecond);
}  // namespace
