// A repaint of a 1600 x 1200 image view at the zooms where every pixel carries its value (33:1,
// about 1,700 texts, and 64:1, about 450), rendered offscreen into a picture that is kept
// between paints. Next to it, for comparison in the same run, the same texts drawn the plain way:
// one painter save, pen, translate, scale, drawText of a new string and restore per pixel.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "bench_support.h"
#include "graphics_view.h"
#include "view_settings.h"

namespace {

const int kWidth = 1600, kHeight = 1200;
const int kFrame = 512;

// Counts around a few dozen, spots up to a few hundred thousand (exponent texts), module gaps of -1.
std::vector<int32_t> make_frame()
{
    std::mt19937 rng(2024);
    std::poisson_distribution<int> background(12.0);
    std::vector<int32_t> px(static_cast<size_t>(kFrame) * kFrame);
    for (int32_t& v : px)
        v = background(rng);
    add_spots(px, kFrame, kFrame, rng, 400, 1000, 400000);
    for (int y = 0; y < kFrame; ++y)
        for (int x = 0; x < kFrame; ++x)
            if (x % 100 >= 96 || y % 80 >= 77)
                px[static_cast<size_t>(y) * kFrame + x] = -1;
    return px;
}

// A view whose viewport is exactly kWidth x kHeight, showing the frame at the given zoom.
std::unique_ptr<GraphicsView> make_view(double zoom)
{
    ensure_application("view_paint_bench");
    write_default_settings();
    auto view = std::make_unique<GraphicsView>();
    view->setFrameShape(QFrame::NoFrame);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->resize(kWidth, kHeight);
    ImageHeader header;
    header.format = FORMAT_PILATUS;
    header.numx = kFrame;
    header.numy = kFrame;
    {
        QuietStdout quiet;
        view->showFrame(header, make_frame());
    }
    view->show();
    QApplication::processEvents();
    view->setTransform(QTransform::fromScale(zoom, zoom));
    view->centerOn(QPointF(kFrame / 2.0, kFrame / 2.0));
    return view;
}

void view_paint(benchmark::State& state)
{
    const auto view = make_view(static_cast<double>(state.range(0)));
    QWidget* viewport = view->viewport();
    QImage shot(viewport->size(), QImage::Format_RGB32);
    for (auto _ : state)
        viewport->render(&shot);
    const QRectF seen = view->mapToScene(viewport->rect()).boundingRect();
    state.counters["texts"] = std::ceil(seen.width()) * std::ceil(seen.height());
}

// The picture and the texts of the same view, each text in its own painter state.
void per_text_state_paint(benchmark::State& state)
{
    const auto view = make_view(static_cast<double>(state.range(0)));
    QWidget* viewport = view->viewport();
    QImage shot(viewport->size(), QImage::Format_RGB32);
    const QFontMetrics fm(QFont("Monospace", 12, QFont::Thin));
    const QRect box = fm.boundingRect(QStringLiteral("88888"));
    const double s = 0.9 / std::max(1, box.width());
    const double dx = 0.5 - box.center().x() * s, dy = 0.5 - box.center().y() * s;
    const int64_t numx = view->header().numx;
    for (auto _ : state) {
        QPainter painter(&shot);
        painter.fillRect(shot.rect(), viewport->palette().brush(viewport->backgroundRole()));
        painter.setRenderHints(view->renderHints());
        painter.setFont(viewport->font());
        painter.setWorldTransform(view->viewportTransform());
        painter.drawImage(QPointF(0, 0), view->picture());
        const QRectF rect = view->mapToScene(viewport->rect()).boundingRect();
        for (int64_t column = std::max(0.0, std::floor(rect.left())); column < std::ceil(rect.right()); ++column)
            for (int64_t row = std::max(0.0, std::floor(rect.top())); row < std::ceil(rect.bottom()); ++row) {
                const int64_t index = row * numx + column;
                painter.save();
                painter.setPen(GraphicsView::textColour(view->colours().value(view->indices()[index])));
                painter.translate(column + dx, row + dy);
                painter.scale(s, s);
                painter.drawText(QPointF(0, 0), GraphicsView::formatPixelValue(view->pixels()[index]));
                painter.restore();
            }
    }
}

}  // namespace

BENCHMARK(view_paint)->ArgName("zoom")->Arg(32)->Arg(33)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(per_text_state_paint)->ArgName("zoom")->Arg(33)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();
