/*
 * Takes the overlay settings from the input's first bytes and renders prediction and spot overlays
 * in one offscreen image view. Both entry points first make sure one QApplication exists and the
 * settings map holds the program's defaults, so take_overlay_settings writes its three values over
 * those defaults. The view is built once and reused for every input: each render sets its 64 x 64
 * rect and zoom, shows the overlays, paints them, asks for items under a few points and clears
 * them again.
 */
#include "fuzz_overlays.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QTransform>
#include <cstdlib>
#include <cstring>

#include "graphics_view.h"
#include "image_header.h"
#include "settings.h"

namespace {

// Values that reach the corners of each setting: usual ones, huge, tiny, negative, not finite.
const char* const kSetConf[] = {"3", "1", "0", "1e6", "1e30", "-1e30", "0.001", "-3", "inf", "nan"};
const char* const kPenSize[] = {"3", "1", "0", "20", "0.1", "1e6", "-2", "nan"};
const char* const kSpotDelta[] = {"0", "1", "-0.25", "-0.5", "1e6", "-1e6", "nan"};
const double kZoom[] = {1.0, 0.01, 0.25, 4.0, 40.0, 1e4, 1e-6};

// The byte wraps round the table, so every byte value picks an entry: byte 13 in the seven-entry
// kZoom gives 13 % 7 = 6, zoom 1e-6.
template <typename T, size_t N>
const T& pick(const T (&table)[N], uint8_t byte)
{
    return table[byte % N];
}

// Static locals: the application and the default settings are made on the first call only. The
// offscreen platform is used unless the environment already names one.
void ensureApplication()
{
    static int argc = 1;
    static char name[] = "fuzzer";
    static char* argv[] = {name, nullptr};
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication app(argc, argv);
    static const bool defaults = [] {
        write_default_settings(settings);
        return true;
    }();
    (void)defaults;
}

}  // namespace

OverlayFuzzSettings take_overlay_settings(const uint8_t*& data, size_t& size)
{
    ensureApplication();
    // Zero-filled, so bytes a short input lacks read as 0, the first entry of each table and frame
    // 0.
    uint8_t bytes[kOverlaySettingBytes] = {};
    const size_t n = size < kOverlaySettingBytes ? size : kOverlaySettingBytes;
    if (n > 0)
        std::memcpy(bytes, data, n);
    data += n;
    size -= n;
    OverlayFuzzSettings s;
    s.setConf = pick(kSetConf, bytes[0]);
    s.penSize = pick(kPenSize, bytes[1]);
    s.spotDelta = pick(kSpotDelta, bytes[2]);
    s.zoom = pick(kZoom, bytes[3]);
    s.frame = bytes[4] % 4;
    settings["ell:set-conf"] = s.setConf;
    settings["ell:pen-size"] = s.penSize;
    settings["spt:delta"] = s.spotDelta;
    return s;
}

void render_overlays(const std::vector<PredictionOverlaySet>& predictions, const std::vector<SpotOverlaySet>& spots,
                     double zoom)
{
    ensureApplication();
    // Made on the first call and kept for the life of the process.
    static GraphicsView* view = [] {
        auto* v = new GraphicsView;
        v->resize(96, 96);
        return v;
    }();
    view->graphicsScene()->setSceneRect(0, 0, 64, 64);
    view->setSceneRect(0, 0, 64, 64);
    view->setTransform(QTransform::fromScale(zoom, zoom));
    view->showOverlays(predictions, spots);
    QImage picture(64, 64, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    {
        // Scoped so the painter finishes before the overlays are cleared.
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        view->viewport()->render(&painter, QPoint(0, 0), QRegion(),
                                 QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    // Points inside, at fractions, at the centre and outside the rect; the items found are not
    // used.
    for (const QPointF& p : {QPointF(0, 0), QPointF(10.5, 20.25), QPointF(32, 32), QPointF(-5, 70)})
        view->graphicsScene()->items(p);
    // Leaves the view empty for the next input.
    view->clearOverlays();
}

// The system's font configuration keeps its caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }
