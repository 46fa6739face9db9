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
#include <fcntl.h>
#include <memory>
#include <random>
#include <unistd.h>
#include <vector>

#include "graphics_view.h"
#include "settings.h"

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
    std::uniform_int_distribution<int> at(0, kFrame - 1), peak(1000, 400000);
    for (int s = 0; s < 400; ++s) {
        const int x0 = at(rng), y0 = at(rng), top = peak(rng);
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const int x = x0 + dx, y = y0 + dy;
                if (x >= 0 && x < kFrame && y >= 0 && y < kFrame)
                    px[static_cast<size_t>(y) * kFrame + x] += top >> (2 * (std::abs(dx) + std::abs(dy)));
            }
    }
    for (int y = 0; y < kFrame; ++y)
        for (int x = 0; x < kFrame; ++x)
            if (x % 100 >= 96 || y % 80 >= 77)
                px[static_cast<size_t>(y) * kFrame + x] = -1;
    return px;
}

QApplication& application()
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "view_paint_bench";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

// A view whose viewport is exactly kWidth x kHeight, showing the frame at the given zoom.
std::unique_ptr<GraphicsView> make_view(double zoom)
{
    application();
    settings["set:verbose"] = "0";
    settings["img:contrast-low"] = "@";
    settings["img:contrast-high"] = "@";
    settings["img:contrast-invert"] = "0";
    settings["img:mark-value"] = "-99999";
    settings["read-data:verbose"] = "0";
    settings["overlay:rgba:r"] = "255";
    settings["overlay:rgba:g"] = "255";
    settings["overlay:rgba:b"] = "255";
    settings["overlay:rgba:a"] = "230";
    auto view = std::make_unique<GraphicsView>();
    view->setFrameShape(QFrame::NoFrame);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->resize(kWidth, kHeight);
    ImageHeader header;
    header.format = FORMAT_PILATUS;
    header.numx = kFrame;
    header.numy = kFrame;
    // Keep the frame report out of the benchmark's table.
    const int saved = dup(1);
    const int sink = open("/dev/null", O_WRONLY);
    dup2(sink, 1);
    view->showFrame(header, make_frame());
    fflush(stdout);
    dup2(saved, 1);
    close(sink);
    close(saved);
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
