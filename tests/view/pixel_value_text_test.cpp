// The pixel values written into the pixels at high zoom look exactly as when every text is drawn
// on its own: one painter save, pen, translate, scale, drawText and restore per pixel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <climits>
#include <cmath>
#include <memory>
#include <vector>

#include "capture.h"
#include "graphics_view.h"
#include "default_settings_test.h"

namespace {

// The view with its texts drawn the straightforward way, as the reference picture.
class PlainTextView : public GraphicsView {
protected:
    void drawBackground(QPainter* painter, const QRectF& rect) override
    {
        painter->drawImage(QPointF(0, 0), picture());
        if (!(transform().determinant() > 1024.0))
            return;
        const QFontMetrics fm(QFont("Monospace", 12, QFont::Thin));
        const QRect box = fm.boundingRect(QStringLiteral("88888"));
        const double s = 0.9 / std::max(1, box.width());
        const double dx = 0.5 - box.center().x() * s, dy = 0.5 - box.center().y() * s;
        const int64_t numx = header().numx;
        for (int64_t column = std::max(0.0, std::floor(rect.left()));
             column < std::min<double>(numx, std::ceil(rect.left() + rect.width())); ++column)
            for (int64_t row = std::max(0.0, std::floor(rect.top()));
                 row < std::min<double>(header().numy, std::ceil(rect.top() + rect.height())); ++row) {
                const int64_t index = row * numx + column;
                painter->save();
                painter->setPen(textColour(colours().value(indices()[index])));
                painter->translate(column + dx, row + dy);
                painter->scale(s, s);
                painter->drawText(QPointF(0, 0), formatPixelValue(pixels()[index]));
                painter->restore();
            }
    }
};

// Every kind of text: blanks and digits, minus signs, the cap at -9999, exponent forms of three and
// four digits, over dark and light pixels.
const int kColumns = 6, kRows = 4;
const std::vector<int32_t> kValues = {
    0,      1,       7,       42,       99999,   100000,  //
    -1,     -2,      -57,     -9999,    INT_MIN, 123456,  //
    999500, 2500000, INT_MAX, 12,       300,     4000,    //
    88888,  50000,   5,       -12345,   999,     1000000,
};

void show(GraphicsView& view, bool invert, double zoom, QPointF centre)
{
    settings["img:contrast-invert"] = invert ? "1" : "0";
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.resize(360, 260);
    ImageHeader h;
    h.format = FORMAT_PILATUS;
    h.numx = kColumns;
    h.numy = kRows;
    {
        testfiles::CaptureFd quiet(1);
        view.showFrame(h, kValues);
        quiet.text();
    }
    view.show();
    QApplication::processEvents();
    view.setTransform(QTransform::fromScale(zoom, zoom));
    view.centerOn(centre);
}

// The whole widget, so that the viewport is painted at an offset inside its frame as on screen.
QImage grab(GraphicsView& view) { return view.grab().toImage().convertToFormat(QImage::Format_RGB32); }

int differing_pixels(const QImage& a, const QImage& b)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

using PixelValueTextTest = DefaultSettingsTest;

}  // namespace

TEST_F(PixelValueTextTest, ViewDrawsTheSamePixelsAsOneTextAtATime)
{
    struct Case {
        double zoom;
        bool invert;
        QPointF centre;
    };
    const Case cases[] = {
        {32.01, false, {3.0, 2.0}}, {33.0, false, {3.0, 2.0}},  {33.0, true, {2.3, 1.7}},
        {64.0, false, {2.5, 1.5}},  {64.0, true, {3.17, 2.41}}, {47.3, false, {1.9, 2.2}},
        {300.0, false, {4.5, 1.5}}, {700.0, true, {1.2, 1.3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << (c.invert ? " inverted" : ""));
        GraphicsView view;
        PlainTextView reference;
        show(view, c.invert, c.zoom, c.centre);
        show(reference, c.invert, c.zoom, c.centre);
        ASSERT_EQ(view.viewportTransform(), reference.viewportTransform());
        const QImage got = grab(view);
        const QImage want = grab(reference);
        ASSERT_EQ(got.size(), want.size());
        EXPECT_EQ(differing_pixels(got, want), 0);
    }
}

TEST_F(PixelValueTextTest, PreparedTextsFollowAChangeOfTheViewFont)
{
    GraphicsView view;
    PlainTextView reference;
    show(view, false, 40.0, {3.0, 2.0});
    show(reference, false, 40.0, {3.0, 2.0});
    grab(view);
    for (GraphicsView* v : {static_cast<GraphicsView*>(&view), static_cast<GraphicsView*>(&reference)})
        v->setFont(QFont("Monospace", 20, QFont::Bold));
    EXPECT_EQ(differing_pixels(grab(view), grab(reference)), 0);
}

TEST_F(PixelValueTextTest, TextsAreDrawnOnlyAboveAZoomOf32)
{
    // The comparison above means something only if the texts are there to compare: they bring
    // colours that neither the picture nor the empty viewport has.
    GraphicsView view;
    show(view, false, 32.0, {3.0, 2.0});
    QSet<QRgb> plain;
    for (int y = 0; y < view.picture().height(); ++y)
        for (int x = 0; x < view.picture().width(); ++x)
            plain.insert(view.picture().pixel(x, y));
    plain.insert(view.viewport()->palette().color(view.viewport()->backgroundRole()).rgb());
    auto text_pixels = [&plain](const QImage& shot) {
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                n += !plain.contains(shot.pixel(x, y));
        return n;
    };
    auto shot = [&view] { return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    EXPECT_EQ(text_pixels(shot()), 0);
    view.setTransform(QTransform::fromScale(32.01, 32.01));
    EXPECT_GT(text_pixels(shot()), 1000);
}
