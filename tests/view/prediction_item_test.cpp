// Ellipse items and set roots: geometry, hit tests, pens and highlighting.
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <vector>

#include "prediction_item.h"
#include "settings.h"
#include "spot_item.h"

namespace {

class PredictionItems : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = settings;
        settings["ell:pen-size"] = "3";
        root = new PredictionItemRoot(nullptr, &scene);
        QPen pen(QColor(0xe41a1c));
        pen.setWidth(2);
        pen.setCosmetic(true);
        root->setPen(pen);
    }
    void TearDown() override { settings = saved; }

    PredictionItem* ellipse(double x, double y, double a, double b, double angle, double alpha = 1.0, int flag = 0)
    {
        return new PredictionItem(flag, root, &scene, x, y, a, b, angle, alpha);
    }

    SettingsMap saved;
    QGraphicsScene scene;
    PredictionItemRoot* root = nullptr;
};

// Paths draw ellipses as Bezier curves, which bulge by a few hundredths of a percent when rotated.
void expectRect(const QRectF& r, double left, double top, double width, double height)
{
    const double tol = 1e-6 + 2e-4 * std::max(width, height);
    EXPECT_NEAR(r.left(), left, tol);
    EXPECT_NEAR(r.top(), top, tol);
    EXPECT_NEAR(r.width(), width, 2 * tol);
    EXPECT_NEAR(r.height(), height, 2 * tol);
}

}  // namespace

TEST_F(PredictionItems, EllipseGeometryFollowsTheSemiAxesAndTheAngle)
{
    struct Case {
        double a, b, angle;
        double width, height;  // of the bounding rectangle, centred on the item's position
    };
    const Case cases[] = {
        {5, 2, 0, 10, 4},
        {5, 2, 90, 4, 10},   // long axis vertical
        {5, 2, -90, 4, 10},
        {5, 2, 180, 10, 4},
        {3, 3, 37, 6, 6},    // a circle whatever the angle
        {3, 3, 0, 6, 6},
        {0, 0, 25, 0, 0},
        // At 45 degrees each half-extent is sqrt((a^2 + b^2) / 2).
        {5, 2, 45, 2 * std::sqrt(14.5), 2 * std::sqrt(14.5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.angle);
        PredictionItem* item = ellipse(40.5, 20.25, c.a, c.b, c.angle);
        EXPECT_EQ(item->parentItem(), root);
        EXPECT_EQ(item->scene(), &scene);
        EXPECT_EQ(item->pos(), QPointF(40.5, 20.25));
        expectRect(item->boundingRect(), -c.width / 2, -c.height / 2, c.width, c.height);
        expectRect(item->sceneBoundingRect(), 40.5 - c.width / 2, 20.25 - c.height / 2, c.width, c.height);
        delete item;
    }
}

TEST_F(PredictionItems, HitTestsCountTheWholeInsideOfTheEllipse)
{
    // a = 6 along 30 degrees (clockwise on screen, y down), b = 2 across it.
    PredictionItem* item = ellipse(100, 50, 6, 2, 30, 0.0);
    const double c = std::cos(30 * 3.14159265358979323846 / 180), s = std::sin(30 * 3.14159265358979323846 / 180);
    auto along = [&](double u, double v) { return QPointF(100 + u * c - v * s, 50 + u * s + v * c); };
    struct Probe {
        double u, v;
        bool inside;
    };
    const Probe probes[] = {
        {0, 0, true},     {5.9, 0, true},  {-5.9, 0, true}, {0, 1.9, true},  {0, -1.9, true},
        {3, 1.5, true},   {6.1, 0, false}, {0, 2.1, false}, {5, 1.5, false}, {-4.5, -1.5, false},
    };
    for (const Probe& p : probes) {
        const QPointF point = along(p.u, p.v);
        SCOPED_TRACE(testing::Message() << p.u << " " << p.v);
        EXPECT_EQ(item->contains(item->mapFromScene(point)), p.inside);
        // The scene finds it too, also at alpha 0.
        EXPECT_EQ(scene.items(point).contains(item), p.inside);
    }
}

TEST_F(PredictionItems, PenComesFromTheRootWithTheItemsOpacity)
{
    struct Case {
        double alpha;
        int flag;
        const char* penSize;
        QColor colour;
        double width;
    };
    const Case cases[] = {
        {1.0, 0, "3", QColor(228, 26, 28, 255), 3.0},
        {0.5, 0, "3", QColor::fromRgbF(228 / 255.0f, 26 / 255.0f, 28 / 255.0f, 0.5f), 3.0},
        {0.0, 0, "1.5", QColor(228, 26, 28, 0), 1.5},
        // Highlighted: the complementary colour, opaque whatever the opacity, 1.5 times as wide.
        {1.0, 1, "3", QColor(27, 229, 227, 255), 4.5},
        {0.2, -4, "3", QColor(27, 229, 227, 255), 4.5},
        {0.7, 1, "2", QColor(27, 229, 227, 255), 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.alpha << " " << c.flag << " " << c.penSize);
        settings["ell:pen-size"] = c.penSize;
        PredictionItem* item = ellipse(10, 10, 4, 3, 0, c.alpha, c.flag);
        const QPen pen = item->outlinePen();
        EXPECT_EQ(pen.color().rgba(), c.colour.rgba());
        EXPECT_DOUBLE_EQ(pen.widthF(), c.width);
        EXPECT_TRUE(pen.isCosmetic());
        delete item;
    }
}

TEST_F(PredictionItems, PaintStrokesTheOutlineOnlyInThePensColour)
{
    PredictionItem* item = ellipse(0, 0, 20, 10, 0, 1.0, 1);
    QImage image(60, 40, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.translate(30, 20);
        QStyleOptionGraphicsItem option;
        item->paint(&painter, &option, nullptr);
    }
    EXPECT_EQ(image.pixel(30, 20), qRgba(0, 0, 0, 0));  // the inside is not filled
    EXPECT_EQ(image.pixel(50, 20), qRgb(27, 229, 227));  // on the outline, end of the a axis
    EXPECT_EQ(image.pixel(30, 10), qRgb(27, 229, 227));  // end of the b axis
    EXPECT_EQ(image.pixel(2, 2), qRgba(0, 0, 0, 0));
}

TEST_F(PredictionItems, RootBoundsAreTheUnionOfItsChildren)
{
    EXPECT_TRUE(root->boundingRect().isEmpty());
    ellipse(10, 10, 2, 1, 0);
    ellipse(30, 50, 1, 3, 0);
    expectRect(root->boundingRect(), 8, 9, 23, 44);
    // The root itself paints nothing.
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        QStyleOptionGraphicsItem option;
        root->paint(&painter, &option, nullptr);
    }
    EXPECT_EQ(image, [] {
        QImage blank(64, 64, QImage::Format_ARGB32);
        blank.fill(Qt::transparent);
        return blank;
    }());
}

TEST_F(PredictionItems, DeletingTheRootDeletesItsItems)
{
    ellipse(10, 10, 2, 1, 0);
    ellipse(20, 10, 2, 1, 0);
    EXPECT_EQ(scene.items().size(), 4);  // the root, its painter and the two items
    scene.removeItem(root);
    delete root;
    EXPECT_TRUE(scene.items().isEmpty());
}

TEST_F(PredictionItems, AnItemWithoutRootUsesItsOwnPenAndJoinsTheScene)
{
    std::unique_ptr<PredictionItem> item(new PredictionItem(1, nullptr, nullptr, 1, 2, 3, 4, 0, 0.5));
    EXPECT_EQ(item->scene(), nullptr);
    EXPECT_EQ(item->outlinePen(), QPen());
    PredictionItem* inScene = new PredictionItem(0, nullptr, &scene, 5, 5, 1, 1, 0, 1);
    EXPECT_EQ(inScene->scene(), &scene);
    EXPECT_EQ(inScene->parentItem(), nullptr);
}

namespace {

// The scene area (0, 0)-(200, 200) rendered one to one into a transparent picture.
QImage renderScene(QGraphicsScene& scene)
{
    QImage image(200, 200, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    scene.render(&painter, QRectF(0, 0, 200, 200), QRectF(0, 0, 200, 200));
    return image;
}

int paintedPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(image.pixel(x, y)) != 0;
    return n;
}

}  // namespace

TEST_F(PredictionItems, NonFiniteSizesGiveNoEllipse)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double a, b, angle;
    };
    const Case cases[] = {{inf, 3, 0}, {3, -inf, 0}, {nan, 3, 0}, {3, 3, nan}, {3, 3, inf}, {inf, inf, inf}};
    scene.setSceneRect(0, 0, 200, 200);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.angle);
        PredictionItem* item = ellipse(100, 100, c.a, c.b, c.angle);
        EXPECT_TRUE(item->boundingRect().isNull());
        EXPECT_TRUE(item->shape().isEmpty());
        EXPECT_FALSE(scene.items(QPointF(100, 100)).contains(item));
        EXPECT_EQ(paintedPixels(renderScene(scene)), 0);
        delete item;
    }
}

TEST_F(PredictionItems, HugeEllipsesDrawOnlyWhatLiesInThePicture)
{
    struct Case {
        double x, y, a, b;
        std::vector<QPoint> painted, blank;
    };
    const double r = 4e6;
    const Case cases[] = {
        // The top of a huge circle runs straight across the picture at y = 100.
        {100, r + 100, r, r, {{5, 100}, {100, 100}, {195, 100}}, {{100, 90}, {100, 110}}},
        // Its left end, upright, at x = 50.
        {r + 50, 100, r, 2 * r, {{50, 5}, {50, 195}}, {{40, 100}, {60, 100}}},
        // Around the whole picture, and far away from it: nothing to draw.
        {100, 100, r, r, {}, {}},
        {-3 * r, 100, r, r, {}, {}},
        {1e30, 1e30, 1e30, 1e30, {}, {}},
    };
    scene.setSceneRect(0, 0, 200, 200);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.a << " " << c.b);
        PredictionItem* item = ellipse(c.x, c.y, c.a, c.b, 0);
        const QImage image = renderScene(scene);
        for (const QPoint& p : c.painted)
            EXPECT_EQ(image.pixel(p), qRgb(228, 26, 28)) << p.x() << "," << p.y();
        for (const QPoint& p : c.blank)
            EXPECT_EQ(qAlpha(image.pixel(p)), 0) << p.x() << "," << p.y();
        if (c.painted.empty()) {
            EXPECT_EQ(paintedPixels(image), 0);
        }
        // The hover shape is still the whole inside.
        EXPECT_TRUE(item->contains(item->mapFromScene(QPointF(c.x, c.y))));
        delete item;
    }
}

TEST_F(PredictionItems, LargeEllipseDrawsAsTheWholeOutlineWould)
{
    // Large enough to be cut into pieces, small enough for Qt to stroke whole in a moment.
    // Its a axis upright, its top curving through the picture.
    PredictionItem* item = ellipse(150, 20100, 20000, 30000, 87);
    scene.setSceneRect(0, 0, 200, 200);
    const QImage pieces = renderScene(scene);
    QImage whole(200, 200, QImage::Format_ARGB32);
    whole.fill(Qt::transparent);
    {
        QPainter painter(&whole);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(item->pos());
        painter.setPen(item->outlinePen());
        painter.drawPath(item->shape());
    }
    ASSERT_GT(paintedPixels(whole), 100);
    int differ = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            differ += std::abs(qAlpha(pieces.pixel(x, y)) - qAlpha(whole.pixel(x, y))) > 8;
    EXPECT_LE(differ, 4);
}

// The root's painter paints its items where Qt would have painted each of them: the same pixels,
// also for wide pens at the edges of the view and of a partly exposed area, where Qt leaves out
// the items whose bounds lie more than two pixels away.
TEST_F(PredictionItems, RootPaintsItsItemsAsTheSceneWould)
{
    settings["ell:pen-size"] = "9";
    QGraphicsView view(&scene);
    view.setRenderHint(QPainter::Antialiasing);
    view.resize(220, 220);
    view.setSceneRect(0, 0, 100, 100);
    view.setTransform(QTransform::fromScale(2, 2));
    view.setFrameShape(QFrame::NoFrame);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (int i = 0; i < 40; ++i) {
        const double d = -6 + 0.75 * i;
        ellipse(d, 50, 2, 1, 15.0 * i, 0.7, i % 3 == 0);
        ellipse(50, 104 - d, 3, 1.5, 0, 1, i % 2 == 0);
        new SpotItem(QPointF(d, d), i, root, &scene);
        new SpotItem(QPointF(100 - d, 30), i, root, &scene);
    }
    const auto render = [&](const QRegion& area) {
        QImage picture(view.viewport()->size(), QImage::Format_ARGB32);
        picture.fill(Qt::black);
        QPainter painter(&picture);
        view.viewport()->render(&painter, QPoint(0, 0), area, QWidget::DrawChildren);
        return picture;
    };
    render(QRegion());  // lays the view out
    const QRegion areas[] = {QRegion(), QRegion(17, 9, 60, 190), QRegion(120, 96, 33, 41)};
    std::vector<QImage> byRoot;
    for (const QRegion& area : areas)
        byRoot.push_back(render(area));
    for (QGraphicsItem* child : root->childItems()) {
        ASSERT_TRUE(child->flags() & QGraphicsItem::ItemHasNoContents);
        child->setFlag(QGraphicsItem::ItemHasNoContents, false);
    }
    for (size_t i = 0; i < byRoot.size(); ++i) {
        SCOPED_TRACE(i);
        const QImage byScene = render(areas[i]);
        EXPECT_NE(byScene, render(QRegion(0, 0, 1, 1)));  // something is drawn
        EXPECT_EQ(byRoot[i], byScene);
    }
}
