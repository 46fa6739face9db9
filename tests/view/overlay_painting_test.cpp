// How the overlay sets are painted in the image view: every item where and when the scene would
// paint it on its own, whatever else its set holds.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "capture.h"
#include "graphics_view.h"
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
