// How the overlay sets are painted in the image view: every item where and when the scene would
// paint it on its own, whatever else its set holds.
#include <QApplication>
#include <QGraphicsScene>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "capture.h"
#include "graphics_view.h"
#include "image_header.h"
#include "prediction_item.h"
#include "prediction_set.h"
#include "settings.h"
#include "spot_set.h"

namespace {

const QRgb kRed = 0xffe41a1c;
const QRgb kBlue = 0xff377eb8;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

PredictionRecord ellipseAt(double x, double y, double a, double b, double angle, int flag = 0)
{
    PredictionRecord r;
    r.x = x;
    r.y = y;
    r.a = a;
    r.b = b;
    r.angle = angle;
    r.alpha = 0.7;
    r.flag = flag;
    return r;
}

SpotRecord spotAt(double x, double y) { return {1.0, 100.0, x, y}; }

// Ellipses and crosses on and near every edge of a 120 x 90 area, a few pixels inside or outside
// it, and beside them items not finite or far beyond the range of device coordinates.
std::pair<std::vector<PredictionRecord>, std::vector<SpotRecord>> edgeSets()
{
    std::vector<PredictionRecord> ellipses;
    std::vector<SpotRecord> spots;
    for (int i = 0; i < 48; ++i) {
        const double d = -6 + 0.27 * i;  // from 6 outside to about 7 inside
        const double along = 3 + 2.4 * i;
        ellipses.push_back(ellipseAt(along, d, 1 + i % 4, 0.5 + i % 3, 15 * i, i % 5 == 0));
        ellipses.push_back(ellipseAt(120 - d, along * 0.75, 2, 1 + i % 2, 40 - i, i % 7 == 0));
        spots.push_back(spotAt(d, along * 0.75));
        spots.push_back(spotAt(along, 90 - d));
    }
    for (double far : {kNaN, kInf, -kInf, 1e12, -1e12, 3e9, 1e300}) {
        ellipses.push_back(ellipseAt(far, 40, 3, 2, 0));
        ellipses.push_back(ellipseAt(40, far, 3, 2, 0));
        spots.push_back(spotAt(far, 30));
        spots.push_back(spotAt(30, far));
    }
    ellipses.push_back(ellipseAt(60, 45, kNaN, 2, 0));
    ellipses.push_back(ellipseAt(60, 45, 2, kInf, 0));
    ellipses.push_back(ellipseAt(60, 45, 1e12, 1e12, 0));
    ellipses.push_back(ellipseAt(60, 45, 3e9, 3e9, 0));
    return {ellipses, spots};
}

// Ellipses and crosses every few pixels over a 400 x 300 frame, a third of the ellipses flagged
// (a wider pen): whatever strip a scroll or a small repaint uncovers cuts through antialiased
// edges.
std::pair<std::vector<PredictionRecord>, std::vector<SpotRecord>> denseSets()
{
    std::vector<PredictionRecord> ellipses;
    std::vector<SpotRecord> spots;
    for (int i = 0; i < 600; ++i) {
        const double x = (i * 37) % 400 + 0.13 * (i % 7), y = (i * 91) % 300 + 0.29 * (i % 5);
        ellipses.push_back(ellipseAt(x, y, 1.3 + i % 6, 0.7 + i % 4, 17 * i, i % 3 == 0));
        spots.push_back(spotAt((i * 53) % 400 + 0.41, (i * 29) % 300 + 0.17));
    }
    return {ellipses, spots};
}

// What the screen shows of a view's viewport: the pixels its window holds after the paints so
// far, partial ones included, not a fresh paint.
QImage onScreen(QWidget* viewport)
{
    QApplication::processEvents();
    const QPoint at = viewport->mapTo(viewport->window(), QPoint(0, 0));
    return QGuiApplication::primaryScreen()
        ->grabWindow(viewport->window()->winId(), at.x(), at.y(), viewport->width(), viewport->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

QImage freshPaint(QWidget* viewport) { return viewport->grab().toImage().convertToFormat(QImage::Format_RGB32); }

struct Picture {
    QImage image;
    std::string err;
};

class OverlayPainting : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = settings;
        view.resize(260, 200);
        view.show();
        QApplication::processEvents();
    }
    void TearDown() override { settings = saved; }

    void show(std::vector<PredictionRecord> ellipses, std::vector<SpotRecord> spots)
    {
        testfiles::CaptureFd out(1);
        view.showOverlays({{std::move(ellipses), kRed}}, {{std::move(spots), kBlue}});
    }

    // The viewport's `area` (all of it when empty) rendered as an export renders it, with what
    // the paint wrote to standard error.
    Picture render(const QRegion& area)
    {
        QImage image(view.viewport()->size(), QImage::Format_ARGB32);
        image.fill(Qt::black);
        testfiles::CaptureFd err(2);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        view.viewport()->render(&painter, QPoint(0, 0), area, QWidget::DrawChildren);
        painter.end();
        return {image, err.text()};
    }

    // From now on the scene paints every item of the overlay itself.
    void letItemsPaintThemselves()
    {
        for (QGraphicsItem* root : view.overlayRoots())
            for (QGraphicsItem* item : root->childItems())
                item->setFlag(QGraphicsItem::ItemHasNoContents, false);
    }

    SettingsMap saved;
    GraphicsView view;
};

}  // namespace

TEST_F(OverlayPainting, EveryItemIsPaintedAsItWouldPaintItselfInTheScene)
{
    struct Case {
        const char* penSize;
        double zoom;
        bool adjustForAntialiasing;
        QRegion area;  // empty: the whole viewport
    } const cases[] = {
        {"3", 1, false, {}},
        {"3", 1, true, {}},
        {"10", 1, false, {}},
        {"3", 2.2, false, {}},
        {"3", 0.9, false, {}},
        {"-2", 1, false, {}},
        {"-2", 1.7, true, {}},
        {"3", 1.3, false, QRegion(17, 9, 60, 150) + QRegion(120, 96, 33, 41)},
        {"-2", 1, false, QRegion(0, 0, 260, 3) + QRegion(150, 100, 20, 20)},
    };
    const auto [ellipses, spots] = edgeSets();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("pen ") + c.penSize + " zoom " + std::to_string(c.zoom) +
                     (c.adjustForAntialiasing ? " adjusted" : ""));
        settings["ell:pen-size"] = c.penSize;
        view.setOptimizationFlag(QGraphicsView::DontAdjustForAntialiasing, !c.adjustForAntialiasing);
        view.setTransform(QTransform::fromScale(c.zoom, c.zoom));
        view.clearOverlays();
        const Picture bare = render(c.area);
        show(ellipses, spots);
        const Picture bySet = render(c.area);
        letItemsPaintThemselves();
        const Picture byItem = render(c.area);
        EXPECT_NE(bySet.image, bare.image);
        EXPECT_EQ(bySet.image, byItem.image);
        EXPECT_EQ(bySet.err, byItem.err);
    }
}

TEST_F(OverlayPainting, ItemsNotFiniteOrFarOutsideLeaveTheRestOfTheirSetDrawn)
{
    view.setOptimizationFlag(QGraphicsView::DontAdjustForAntialiasing, true);
    const std::vector<PredictionRecord> ellipses = {ellipseAt(-1, 50, 5, 3, 30), ellipseAt(100, 60, 4, 4, 0, 1)};
    const std::vector<SpotRecord> spots = {spotAt(0, 20), spotAt(100.5, 50.5)};
    show(ellipses, spots);
    const QImage alone = render(QRegion()).image;
    struct Case {
        std::vector<PredictionRecord> ellipses;
        std::vector<SpotRecord> spots;
    } const cases[] = {
        {{}, {spotAt(kNaN, 5), spotAt(-50, -50)}},
        {{}, {spotAt(1e12, 5)}},
        {{}, {spotAt(5, -kInf)}},
        {{ellipseAt(1e12, 50, 3, 2, 0)}, {}},
        {{ellipseAt(3e9, 50, 3, 2, 0), ellipseAt(-1e12, 50, 3, 2, 0)}, {}},
        {{ellipseAt(1e300, 50, 3, 2, 0), ellipseAt(kInf, 50, 3, 2, 0)}, {}},
        {{ellipseAt(kNaN, 50, 3, 2, 0)}, {}},
        {{ellipseAt(50, 50, kNaN, 2, 0), ellipseAt(50, 50, 2, 2, kInf)}, {}},
        {{ellipseAt(50, 500, 1, 1, 0), ellipseAt(70, 2.2e9, 1, 1, 0)}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        std::vector<PredictionRecord> withBad = c.ellipses;
        withBad.insert(withBad.begin() + withBad.size() / 2, ellipses.begin(), ellipses.end());
        std::vector<SpotRecord> spotsWithBad = c.spots;
        spotsWithBad.insert(spotsWithBad.begin() + spotsWithBad.size() / 2, spots.begin(), spots.end());
        view.clearOverlays();
        show(withBad, spotsWithBad);
        EXPECT_EQ(render(QRegion()).image, alone);
    }
}

// A step of what a person does to the window between two looks at the screen.
struct Step {
    QPoint scroll = {};   // scroll bars moved by this many device pixels
    QRect update = {};    // this area of the viewport repainted, when not empty
    QPoint pointer = {};  // the pointer moved here (the hover label follows it), when not null
};

// A scroll repaints only the uncovered strip and a hover label only the area it left, and with
// the window's flags Qt itself leaves a few antialiased pixels of items beside such an area
// unpainted: the measure is a view whose items paint themselves through the same steps, never a
// fresh paint.
TEST_F(OverlayPainting, EveryItemIsPaintedAsItWouldPaintItselfAfterScrollsAndPartialRepaints)
{
    struct Case {
        const char* name;
        QTransform transform;
        QGraphicsView::OptimizationFlags flags;
        std::vector<Step> steps;
    } const cases[] = {
        {"zoom 1.33, the window's flags, whole steps",
         QTransform::fromScale(1.33, 1.33),
         QGraphicsView::DontSavePainterState | QGraphicsView::DontAdjustForAntialiasing,
         {{{7, 0}}, {{0, 5}}, {{-13, -9}}, {{1, 1}}, {{40, -30}}, {{-1, 0}}, {{0, -1}}, {{-25, 17}}}},
        {"zoom 1 with a fractional offset, steps of one device pixel",
         QTransform(1, 0, 0, 1, 0.37, 0.61),
         QGraphicsView::DontSavePainterState | QGraphicsView::DontAdjustForAntialiasing,
         {{{1, 0}}, {{0, 1}}, {{1, 1}}, {{-1, 0}}, {{2, -1}}, {{0, -2}}, {{-3, 3}}}},
        {"zoom 2.2, adjusted for antialiasing",
         QTransform::fromScale(2.2, 2.2),
         QGraphicsView::DontSavePainterState,
         {{{9, -4}}, {{-30, 22}}, {{1, 0}}, {{0, 1}}, {{55, 0}}}},
        {"zoom 1.33, small repaints through antialiased edges",
         QTransform::fromScale(1.33, 1.33),
         QGraphicsView::DontSavePainterState | QGraphicsView::DontAdjustForAntialiasing,
         {{{}, QRect(0, 37, 260, 1)},
          {{}, QRect(91, 0, 1, 200)},
          {{}, QRect(120, 80, 3, 2)},
          {{}, QRect(17, 150, 40, 1)},
          {{3, 2}, QRect(200, 10, 1, 60)},
          {{}, QRect(60, 60, 1, 1)}}},
        {"the hover label moving over the items, with scrolls",
         QTransform::fromScale(0.85, 0.85),
         QGraphicsView::DontSavePainterState | QGraphicsView::DontAdjustForAntialiasing,
         {{{}, {}, {20, 30}}, {{}, {}, {70, 90}}, {{}, {}, {120, 150}}, {{5, 3}, {}, {170, 100}},
          {{}, {}, {220, 40}}, {{-8, 0}, {}, {30, 170}}}},
    };
    const auto [ellipses, spots] = denseSets();
    ImageHeader header;
    header.numx = 400;
    header.numy = 300;
    const std::vector<int32_t> uniform(400 * 300, 50);
    // The fixture's view paints each set through its painter; this one lets the items paint
    // themselves.
    GraphicsView byItem;
    GraphicsView& bySet = view;
    bool someRepaintLeftPixelsBehind = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (GraphicsView* v : {&bySet, &byItem}) {
            v->setOptimizationFlags(c.flags);
            v->setMouseTracking(true);
            v->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            v->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            v->resize(260, 200);
            v->show();
            testfiles::CaptureFd out(1);
            v->showFrame(header, uniform);
            v->clearOverlays();
            v->showOverlays({{ellipses, kRed}}, {{spots, kBlue}});
            v->setTransform(c.transform);
            v->horizontalScrollBar()->setValue(60);
            v->verticalScrollBar()->setValue(50);
        }
        for (QGraphicsItem* root : byItem.overlayRoots())
            for (QGraphicsItem* item : root->childItems())
                item->setFlag(QGraphicsItem::ItemHasNoContents, false);
        byItem.viewport()->update();
        EXPECT_EQ(onScreen(bySet.viewport()), onScreen(byItem.viewport()));
        for (const Step& step : c.steps) {
            SCOPED_TRACE(&step - c.steps.data());
            for (GraphicsView* v : {&bySet, &byItem}) {
                if (!step.pointer.isNull()) {
                    QMouseEvent move(QEvent::MouseMove, QPointF(step.pointer),
                                     QPointF(v->viewport()->mapToGlobal(step.pointer)), Qt::NoButton, Qt::NoButton,
                                     Qt::NoModifier);
                    QApplication::sendEvent(v->viewport(), &move);
                }
                v->horizontalScrollBar()->setValue(v->horizontalScrollBar()->value() + step.scroll.x());
                v->verticalScrollBar()->setValue(v->verticalScrollBar()->value() + step.scroll.y());
                if (!step.update.isEmpty())
                    v->viewport()->update(step.update);
            }
            const QImage shownBySet = onScreen(bySet.viewport());
            EXPECT_EQ(shownBySet, onScreen(byItem.viewport()));
            someRepaintLeftPixelsBehind |= shownBySet != freshPaint(bySet.viewport());
        }
    }
    // The pictures compared are what the partial repaints left, not fresh paints.
    EXPECT_TRUE(someRepaintLeftPixelsBehind);
}
