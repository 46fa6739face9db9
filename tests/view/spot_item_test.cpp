// Spot crosses: geometry, hit area and pen.
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <algorithm>
#include <gtest/gtest.h>

#include "prediction_item.h"
#include "settings.h"
#include "spot_item.h"

namespace {

// Each test builds items in a scene under a root whose pen the spots draw with.
class SpotItems : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = settings;
        // A value unlike its default, set to show that spot geometry does not depend on it.
        settings["ell:pen-size"] = "7";  // never read by spots
        // The root belongs to the scene. Spots created under it take its pen.
        root = new PredictionItemRoot(nullptr, &scene);
        QPen pen(QColor(0x377eb8));
        pen.setWidth(2);
        // A cosmetic pen keeps its 2-pixel width at any scale, which the zoom test measures.
        pen.setCosmetic(true);
        root->setPen(pen);
    }
    void TearDown() override { settings = saved; }

    SettingsMap saved;
    QGraphicsScene scene;
    PredictionItemRoot* root = nullptr;
};

}  // namespace

TEST_F(SpotItems, CrossSpansTwoUnitsEachWayAndIsHitInsideItsSquare)
{
    SpotItem* item = new SpotItem(QPointF(30.5, 40.5), 1234.5, root, &scene);
    EXPECT_EQ(item->parentItem(), root);
    EXPECT_EQ(item->pos(), QPointF(30.5, 40.5));
    EXPECT_EQ(item->spotIntensity(), 1234.5);
    // The arms reach 2 units each way from the spot's position.
    EXPECT_EQ(item->boundingRect(), QRectF(-2, -2, 4, 4));
    struct Probe {
        double dx, dy;
        bool inside;
    };
    // The whole square counts, not only the two strokes.
    const Probe probes[] = {{0, 0, true},   {1.9, 1.9, true},  {-1.9, 1.9, true}, {1.5, -0.2, true},
                            {0, 1.9, true}, {2.1, 0, false},   {0, -2.1, false},  {-2.5, -2.5, false}};
    for (const Probe& p : probes) {
        SCOPED_TRACE(testing::Message() << p.dx << " " << p.dy);
        // Hit tests cover the whole 4 by 4 square, so (1.9, 1.9) hits and 2.1 on either axis
        // misses.
        EXPECT_EQ(scene.items(QPointF(30.5 + p.dx, 40.5 + p.dy)).contains(item), p.inside);
    }
}

TEST_F(SpotItems, CrossIsDrawnWithTheSetsPen)
{
    SpotItem* item = new SpotItem(QPointF(0, 0), 10, root, &scene);
    QImage image(20, 20, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.translate(10, 10);
        // With this scale the arms reach ±8 pixels from the image centre at (10, 10).
        painter.scale(4, 4);  // one scene unit = 4 pixels
        QStyleOptionGraphicsItem option;
        item->paint(&painter, &option, nullptr);
    }
    const QRgb pen = qRgb(0x37, 0x7e, 0xb8);
    EXPECT_EQ(image.pixel(10, 10), pen);  // centre
    EXPECT_EQ(image.pixel(14, 14), pen);  // on the diagonals
    // (6, 13) is (−1, 0.75) units from the centre, one pixel off the other diagonal and inside the
    // 2-pixel pen.
    EXPECT_EQ(image.pixel(6, 13), pen);
    // Straight above the centre nothing is drawn, so the cross is an X with no upright arm.
    EXPECT_EQ(image.pixel(10, 5), qRgba(0, 0, 0, 0));  // between the arms
    // At 2.5 units out along the diagonal, past the arm's end at 2.
    EXPECT_EQ(image.pixel(0, 0), qRgba(0, 0, 0, 0));   // beyond the arms' ends
}

TEST_F(SpotItems, CrossGrowsWithTheZoomAndItsLineDoesNot)
{
    // Tenfold zoom: the cross covers 40 by 40 screen pixels; the cosmetic pen stays 2 wide.
    new SpotItem(QPointF(10, 10), 10, root, &scene);
    scene.setSceneRect(0, 0, 20, 20);
    QImage image(200, 200, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        // Maps the 20 by 20 scene onto 200 by 200 pixels, a factor of 10, so the 4-unit cross
        // spans about 40 pixels.
        scene.render(&painter, QRectF(0, 0, 200, 200), QRectF(0, 0, 20, 20));
    }
    int left = 200, right = -1, top = 200, bottom = -1;
    int onRow = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                // Row 90 is scene y 9, one unit above the centre, where both diagonals pass.
                if (y == 90)
                    ++onRow;
            }
    // The tolerance of 2 leaves room for the pen's width at the ends of the arms.
    EXPECT_NEAR(right - left + 1, 40, 2);
    EXPECT_NEAR(bottom - top + 1, 40, 2);
    // A row crossing both arms meets two strokes of about 2 pixels each (diagonals look wider).
    EXPECT_GE(onRow, 2);
    EXPECT_LE(onRow, 8);
}

TEST_F(SpotItems, WithoutARootTheSpotJoinsTheSceneGiven)
{
    // With no root the item is added to the scene directly and has no parent.
    SpotItem* item = new SpotItem(QPointF(1, 2), 5, nullptr, &scene);
    EXPECT_EQ(item->scene(), &scene);
    EXPECT_EQ(item->parentItem(), nullptr);
    EXPECT_EQ(item->pos(), QPointF(1, 2));
}
