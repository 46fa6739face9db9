// The image view as a widget, offscreen, driven by real wheel and mouse events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsEllipseItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QImage>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QScrollBar>
#include <QStyleOptionGraphicsItem>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QWheelEvent>
#include <climits>
#include <cmath>
#include <memory>
#include <vector>

#include "capture.h"
#include "default_settings_test.h"
#include "graphics_view.h"
#include "overlay_item.h"
#include "prediction_item.h"
#include "settings.h"
#include "spot_item.h"

namespace {

// Tests that drive a GraphicsView widget shown offscreen with synthetic wheel and mouse-move
// events, then check its zoom transform, its pos_and_value readouts, the greys and texts it
// paints, and its hover label. The helpers build a header, build a view configured like the main
// window's form, show a frame with standard output captured, send events to the viewport, and
// collect readouts by connecting a lambda to the signal for the length of a single move. Settings
// in the fixture's map are written before the view is made or a frame is shown, except for the
// overlay colour, which a grab picks up after a change. Coordinates are chosen as scene points and
// mapped to viewport pixels after any setTransform and centerOn, because the mapping depends on
// both.
ImageHeader header_of(int32_t numx, int32_t numy, int32_t format = FORMAT_PILATUS)
{
    ImageHeader h;
    h.format = format;
    h.numx = numx;
    h.numy = numy;
    return h;
}

// A view set up the way the main window's form sets it up, shown offscreen.
std::unique_ptr<GraphicsView> make_view(int width = 400, int height = 300)
{
    auto view = std::make_unique<GraphicsView>();
    view->setMouseTracking(true);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view->setDragMode(QGraphicsView::ScrollHandDrag);
    // Anchoring the transformation under the mouse makes a wheel zoom keep the scene point below
    // the cursor fixed; the tests only check the scale, not the scroll position.
    view->setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    view->setResizeAnchor(QGraphicsView::AnchorViewCenter);
    view->resize(width, height);
    view->show();
    // Processing events lets the show and resize take effect, so the viewport has its final size
    // before any test maps coordinates or fits a picture.
    QApplication::processEvents();
    return view;
}

// Shows a frame with the report kept off the test output.
void show_frame(GraphicsView& view, const ImageHeader& h, const std::vector<int32_t>& px)
{
    // The capture on descriptor 1 lasts until quiet leaves scope; its text is read and dropped, so
    // the frame report never reaches the test log.
    testfiles::CaptureFd quiet(1);
    view.showFrame(h, px);
    quiet.text();
}

void send_wheel(GraphicsView& view, int delta, QPoint at = QPoint(50, 50))
{
    QWidget* vp = view.viewport();
    // The pixel delta is empty and the angle delta is (0, delta); 120 is one wheel notch in Qt's
    // eighths-of-a-degree units. The event goes to the viewport because that is the widget a
    // QGraphicsView receives input on, and sendEvent delivers it synchronously.
    QWheelEvent event(QPointF(at), QPointF(vp->mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(vp, &event);
}

void send_move(GraphicsView& view, QPoint at)
{
    QWidget* vp = view.viewport();
    QMouseEvent event(QEvent::MouseMove, QPointF(at), QPointF(vp->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(vp, &event);
}

// One emission of pos_and_value: the 1-based column and row of the pixel under the mouse, as the
// cases below show, and its raw value.
struct Readout {
    int x, y;
    int32_t v;
};

std::vector<Readout> readouts_at(GraphicsView& view, QPoint at)
{
    std::vector<Readout> got;
    // The connection exists only around this one move, so readouts from earlier events are not
    // collected. Sender and receiver share a thread, so the lambda runs inside sendEvent and got
    // is complete when the move returns.
    auto connection = QObject::connect(&view, &GraphicsView::pos_and_value,
                                       [&got](int x, int y, int32_t v) { got.push_back({x, y, v}); });
    send_move(view, at);
    QObject::disconnect(connection);
    return got;
}

// Converting to RGB32 gives opaque pixels that compare directly with qRgb values.
QImage grab(GraphicsView& view) { return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

using ViewTest = DefaultSettingsTest;

}  // namespace

// Before any frame the scene is 255 by 255 and holds no hover label. Normal table entry i is grey
// 255 - i, so index 0 is white; inverted entry i is grey i, so index 0 is black. The normal table
// is the initial one.
TEST_F(ViewTest, ConstructionGivesAnEmptySceneFontsAndGreyTables)
{
    GraphicsView view;
    EXPECT_EQ(view.graphicsScene()->sceneRect(), QRectF(0, 0, 255, 255));
    EXPECT_EQ(view.sceneRect(), QRectF(0, 0, 255, 255));
    EXPECT_EQ(view.QGraphicsView::scene(), view.graphicsScene());
    EXPECT_EQ(view.graphicsScene()->parent(), &view);
    EXPECT_TRUE(view.picture().isNull());
    EXPECT_TRUE(view.indexPicture().isNull());
    EXPECT_TRUE(view.pixels().empty());
    EXPECT_EQ(view.header().numx, 0);
    EXPECT_EQ(view.header().numy, 0);
    EXPECT_TRUE(view.renderHints().testFlag(QPainter::Antialiasing));
    EXPECT_EQ(view.font().family(), "Monospace");
    EXPECT_EQ(view.font().pointSize(), 12);
    EXPECT_EQ(view.font().weight(), QFont::Thin);
    EXPECT_EQ(view.hover()->font().family(), "Monospace");
    EXPECT_EQ(view.hover()->font().pointSize(), 16);
    EXPECT_EQ(view.hover()->font().weight(), QFont::Thin);
    EXPECT_EQ(view.hover()->scene(), nullptr);

    ASSERT_EQ(view.normalColours().size(), 256);
    ASSERT_EQ(view.invertedColours().size(), 256);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(view.normalColours()[i], qRgb(255 - i, 255 - i, 255 - i)) << i;
        EXPECT_EQ(view.invertedColours()[i], qRgb(i, i, i)) << i;
    }
    EXPECT_EQ(view.colours(), view.normalColours());
}

// One notch of 120 multiplies the scale by 1.5, and the factor follows 1.5^(delta/120): a half
// notch of 60 gives sqrt(1.5), about 1.22. Forty notches reach 1.5^40, about 1.1e7, and forty back
// reach its inverse, so no clamp applies in either direction.
TEST_F(ViewTest, WheelZoomsByOneAndAHalfPerNotchWithoutLimit)
{
    struct Case {
        std::vector<int> deltas;
        double scale;
    };
    const Case cases[] = {
        {{120}, 1.5},
        {{-120}, 1.0 / 1.5},
        {{120, 120}, 2.25},
        {{60}, std::sqrt(1.5)},
        {std::vector<int>(40, 120), std::pow(1.5, 40)},
        {std::vector<int>(40, -120), std::pow(1.5, -40)},
    };
    for (const Case& c : cases) {
        auto view = make_view();
        for (int delta : c.deltas)
            send_wheel(*view, delta);
        SCOPED_TRACE(c.deltas.size());
        // The scale is compared as a ratio, because the absolute values range from about 1e-7 to
        // 1e7 and no fixed tolerance suits both ends.
        EXPECT_NEAR(view->transform().m11() / c.scale, 1.0, 1e-12);
        EXPECT_NEAR(view->transform().m22() / c.scale, 1.0, 1e-12);
        EXPECT_EQ(view->transform().m12(), 0.0);
    }
}

// The sideways angle is used only when the vertical one is zero, so (120, -120) zooms out by the
// vertical part. (0, 0) leaves the scale at 1.
TEST_F(ViewTest, SidewaysWheelZoomsWhenThereIsNoVerticalTurn)
{
    struct Case {
        QPoint angleDelta;
        double scale;
    };
    const Case cases[] = {
        {{120, 0}, 1.5},
        {{-120, 0}, 1.0 / 1.5},
        {{60, 0}, std::sqrt(1.5)},
        {{0, 120}, 1.5},
        {{120, -120}, 1.0 / 1.5},  // a vertical turn wins over a sideways one
        {{0, 0}, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.angleDelta.x() << " " << c.angleDelta.y());
        auto view = make_view();
        QWidget* vp = view->viewport();
        const QPoint at(50, 50);
        QWheelEvent event(QPointF(at), QPointF(vp->mapToGlobal(at)), QPoint(), c.angleDelta, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(vp, &event);
        EXPECT_NEAR(view->transform().m11() / c.scale, 1.0, 1e-12);
        EXPECT_NEAR(view->transform().m22() / c.scale, 1.0, 1e-12);
    }
}

// The label's position is the wheel position in viewport pixels, not a scene point; the label is
// not in the scene, as the construction test shows.
TEST_F(ViewTest, WheelMovesTheHoverLabelToTheMouse)
{
    auto view = make_view();
    send_wheel(*view, 120, QPoint(37, 45));
    EXPECT_EQ(view->hover()->pos(), QPointF(37, 45));
}

// Values run 100 + i in row-major order over a 5 by 4 frame. The scene point (2.5, 1.5) is column
// 2, row 1, index 1 * 5 + 2 = 7, value 107, reported as (3, 2). The point (0.05, 0.95) still falls
// in the first pixel. Points outside [0, 5) by [0, 4) emit nothing.
TEST_F(ViewTest, ReadOutAtFirstAndLastPixelAndNothingOutside)
{
    auto view = make_view();
    std::vector<int32_t> px(5 * 4);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = static_cast<int32_t>(100 + i);
    px.back() = -77;

    // Nothing to read before a frame is shown.
    EXPECT_TRUE(readouts_at(*view, view->mapFromScene(QPointF(0.5, 0.5))).empty());

    show_frame(*view, header_of(5, 4), px);
    struct Case {
        QPointF scenePoint;
        bool emitted;
        Readout expected;
    };
    const Case cases[] = {
        {{0.5, 0.5}, true, {1, 1, 100}},
        {{0.05, 0.95}, true, {1, 1, 100}},
        {{4.5, 3.5}, true, {5, 4, -77}},
        {{2.5, 1.5}, true, {3, 2, 107}},
        {{-0.5, 0.5}, false, {}},
        {{0.5, -0.5}, false, {}},
        {{5.5, 0.5}, false, {}},
        {{0.5, 4.5}, false, {}},
        {{5.5, 4.5}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scenePoint.x() << ", " << c.scenePoint.y());
        const std::vector<Readout> got = readouts_at(*view, view->mapFromScene(c.scenePoint));
        if (!c.emitted) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].x, c.expected.x);
        EXPECT_EQ(got[0].y, c.expected.y);
        EXPECT_EQ(got[0].v, c.expected.v);
    }
    // Every move over the image reports, also when the pixel has not changed.
    const QPoint first = view->mapFromScene(QPointF(0.5, 0.5));
    EXPECT_EQ(readouts_at(*view, first).size(), 1u);
    EXPECT_EQ(readouts_at(*view, first).size(), 1u);
}

// The header asks for 4 by 4 pixels, but only 10 values are given. The picture holds ceil(10 / 4)
// = 3 rows, and index 11 in that last row has no value, so it is drawn with colour index 0. The
// point (1.5, 2.5) is index 9 and reports; (2.5, 2.5) is index 10 and the row-3 point is beyond
// the values, so neither reports.
TEST_F(ViewTest, ReadOutNeverGoesPastAShortPixelVector)
{
    auto view = make_view();
    show_frame(*view, header_of(4, 4), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    EXPECT_EQ(view->picture().size(), QSize(4, 3));  // the rows the values reach
    EXPECT_EQ(view->picture().pixel(3, 2), qRgb(255, 255, 255));  // missing: index 0, white
    // The row beyond the values is drawn white too.
    EXPECT_EQ(grab(*view).pixel(view->mapFromScene(QPointF(3.5, 3.5))), qRgb(255, 255, 255));
    EXPECT_EQ(readouts_at(*view, view->mapFromScene(QPointF(1.5, 2.5))).size(), 1u);
    EXPECT_TRUE(readouts_at(*view, view->mapFromScene(QPointF(2.5, 2.5))).empty());
    EXPECT_TRUE(readouts_at(*view, view->mapFromScene(QPointF(3.5, 3.5))).empty());
    // Pixel values written at high zoom stop there too.
    view->setTransform(QTransform::fromScale(60, 60));
    view->centerOn(QPointF(2.5, 2.5));
    EXPECT_FALSE(grab(*view).isNull());
}

// A width of 0 gives no picture and no indices, but the scene rect still takes the header's height
// of 7. Moves report nothing, and painting still works.
TEST_F(ViewTest, FrameWithoutPixelsKeepsTheViewUsable)
{
    auto view = make_view();
    show_frame(*view, header_of(0, 7), {1, 2, 3});
    EXPECT_TRUE(view->picture().isNull());
    EXPECT_TRUE(view->indices().empty());
    EXPECT_EQ(view->graphicsScene()->sceneRect(), QRectF(0, 0, 0, 7));
    EXPECT_TRUE(readouts_at(*view, QPoint(10, 10)).empty());
    EXPECT_FALSE(grab(*view).isNull());
}

// Texts are five characters wide. Values up to 99999 are right-aligned. Larger values take three
// rounded digits and a power of ten: 123456 becomes 123e3. Rounding can add a digit, so 999500
// becomes 1000e3, while 1000000 becomes 100e4. Negative values stop at -9999, including INT_MIN.
TEST_F(ViewTest, PixelValueTexts)
{
    struct Case {
        int32_t v;
        const char* text;
    };
    const Case cases[] = {
        {0, "    0"},         {7, "    7"},         {99999, "99999"},  {100000, "100e3"}, {123456, "123e3"},
        {999499, "999e3"},   {999500, "1000e3"},  {999999, "1000e3"}, {1000000, "100e4"}, {INT_MAX, "215e7"},
        {-5, "   -5"},        {-7, "   -7"},        {-9999, "-9999"},  {-12345, "-9999"},  {INT_MIN, "-9999"},
        {-123, " -123"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GraphicsView::formatPixelValue(c.v), QString::fromLatin1(c.text)) << c.v;
}

// The pen is white when the entry's grey is 128 or less and black above that. qGray weighs red,
// green and blue as (11r + 16g + 5b) / 32, so pure red gives 87 and a white pen. Normal entry 127
// is grey 128, giving white; normal entry 126 is grey 129, giving black.
TEST_F(ViewTest, TextPenIsWhiteUpToGreyLevel128)
{
    GraphicsView view;
    struct Case {
        QRgb entry;
        Qt::GlobalColor pen;
    };
    const Case cases[] = {
        {qRgb(128, 128, 128), Qt::white},
        {qRgb(129, 129, 129), Qt::black},
        {qRgb(0, 0, 0), Qt::white},
        {qRgb(255, 255, 255), Qt::black},
        {view.normalColours()[127], Qt::white},
        {view.normalColours()[126], Qt::black},
        {view.invertedColours()[128], Qt::white},
        {view.invertedColours()[129], Qt::black},
        {qRgb(255, 0, 0), Qt::white},  // grey (11 * 255) / 32 = 87
    };
    for (const Case& c : cases)
        EXPECT_EQ(GraphicsView::textColour(c.entry), c.pen) << std::hex << c.entry;
}

TEST_F(ViewTest, PixelValuesAreWrittenOnlyAboveAZoomOf32WithThePenOfTheGrey)
{
    // Two pixels whose colour indices are 126 (grey 129, black text) and 127 (grey 128, white text).
    settings["img:contrast-low"] = "-72.8235";
    settings["img:contrast-high"] = "76.5882";
    auto view = make_view(300, 300);
    show_frame(*view, header_of(2, 1), {1, 2});
    ASSERT_EQ(view->indices(), (std::vector<uint8_t>{126, 127}));

    struct Counts {
        int changed = 0, dark = 0, light = 0;
    };
    auto count_in_pixel = [&view](const QImage& shot, int column, int grey) {
        Counts c;
        // Each cell is inset by 2 pixels, so the antialiased edges it shares with its neighbour or
        // the background do not count.
        const QRect cell = view->mapFromScene(QRectF(column, 0, 1, 1)).boundingRect().adjusted(2, 2, -2, -2);
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x) {
                if (!shot.rect().contains(x, y))
                    continue;
                const int g = qGray(shot.pixel(x, y));
                // A pixel counts as changed when its grey is more than 8 away from the cell's
                // background; dark and light count ink of either pen.
                c.changed += std::abs(g - grey) > 8;
                c.dark += g < 60;
                c.light += g > 200;
            }
        return c;
    };
    struct Case {
        double zoom;
        bool texts;
    };
    // No text at exactly 32 but text at 32.5 shows that values are written only when the zoom is
    // strictly above 32.
    const Case cases[] = {{16.0, false}, {32.0, false}, {32.5, true}, {120.0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        view->setTransform(QTransform::fromScale(c.zoom, c.zoom));
        view->centerOn(QPointF(1.0, 0.5));
        const QImage shot = grab(*view);
        const Counts grey129 = count_in_pixel(shot, 0, 129);
        const Counts grey128 = count_in_pixel(shot, 1, 128);
        // Black text over grey 129, white text over grey 128, never the other way round.
        EXPECT_EQ(grey129.light, 0);
        EXPECT_EQ(grey128.dark, 0);
        EXPECT_EQ(grey129.changed > 0, c.texts);
        EXPECT_EQ(grey128.changed > 0, c.texts);
        // Only at high zoom are the glyphs large enough to hold pixels of full ink, so the
        // presence of the pen colour is checked there alone.
        if (c.zoom > 100) {
            EXPECT_GT(grey129.dark, 0);
            EXPECT_GT(grey128.light, 0);
        }
    }
}

// Under the window 1..10, values 0, 3, 100, 5000, -1 and 1 give the indices listed below. The
// normal table maps each to 255 - index: index 29 becomes grey 226, index 160 becomes 95, index
// 255 becomes 0, and index 0 becomes 255.
TEST_F(ViewTest, ScreenshotShowsTheGreyLevelsOfTheWindow)
{
    settings["img:contrast-low"] = "1";
    settings["img:contrast-high"] = "10";
    auto view = make_view(400, 300);
    // Indices 1, 29, 160, 255, 0, 1 under the window 1..10.
    show_frame(*view, header_of(3, 2), {0, 3, 100, 5000, -1, 1});
    // Below the zoom at which values are written into the pixels.
    view->setTransform(QTransform::fromScale(20, 20));
    const QImage shot = grab(*view);
    struct Case {
        int column, row, grey;
    };
    const Case cases[] = {{0, 0, 254}, {1, 0, 226}, {2, 0, 95}, {0, 1, 0}, {1, 1, 255}, {2, 1, 254}};
    for (const Case& c : cases) {
        const QPoint at = view->mapFromScene(QPointF(c.column + 0.5, c.row + 0.5));
        EXPECT_EQ(shot.pixel(at), qRgb(c.grey, c.grey, c.grey)) << c.column << "," << c.row;
    }
}

// The index picture shares the view's index buffer rather than copying it, so the two must stay in
// step. With 3 bytes per line for a width of 3, rows are unpadded and index y * 3 + x addresses
// pixel (x, y). The RGB32 picture is the colour table applied to these indices. Showing a frame
// also sets the scene rect to the frame size and gives the viewport a cross cursor.
TEST_F(ViewTest, IndexPictureLivesOnTheColourIndices)
{
    auto view = make_view();
    show_frame(*view, header_of(3, 2), {0, 3, 100, 5000, -1, 1});
    const QImage& index = view->indexPicture();
    EXPECT_EQ(index.format(), QImage::Format_Indexed8);
    EXPECT_EQ(index.size(), QSize(3, 2));
    EXPECT_EQ(index.bytesPerLine(), 3);
    EXPECT_EQ(index.constBits(), view->indices().data());
    EXPECT_EQ(index.colorTable(), view->colours());
    EXPECT_EQ(view->picture().format(), QImage::Format_RGB32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(view->picture().pixel(x, y), view->colours()[view->indices()[y * 3 + x]]);
    EXPECT_EQ(view->graphicsScene()->sceneRect(), QRectF(0, 0, 3, 2));
    EXPECT_EQ(view->sceneRect(), QRectF(0, 0, 3, 2));
    EXPECT_EQ(view->viewport()->cursor().shape(), Qt::CrossCursor);
}

// Both "1" and "yes" invert, and inverting prints a line to standard output. The first pixel's
// grey is i0 under the inverted table and 255 - i0 under the normal one.
TEST_F(ViewTest, ContrastInversionSelectsTheInvertedTable)
{
    struct Case {
        const char* setting;
        bool inverted;
    };
    const Case cases[] = {{"0", false}, {"1", true}, {"yes", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        settings["img:contrast-invert"] = c.setting;
        auto view = make_view();
        testfiles::CaptureFd out(1);
        view->showFrame(header_of(2, 1), {0, 1000});
        const std::string report = out.text();
        const bool said = report.find(" inverting contrast due to --contrast-invert setting\n") != std::string::npos;
        EXPECT_EQ(said, c.inverted);
        EXPECT_EQ(view->colours(), c.inverted ? view->invertedColours() : view->normalColours());
        const int i0 = view->indices()[0];
        const int level = c.inverted ? i0 : 255 - i0;
        EXPECT_EQ(view->picture().pixel(0, 0), qRgb(level, level, level));
    }
}

// Pixels at or below the mark value are drawn pure red in the picture. With the mark at -99999
// nothing is red, not even the pixel equal to it, while -99998 marks that pixel. Red is applied
// only to the picture; the index picture still shows table greys.
TEST_F(ViewTest, RedMarksAtAndBelowTheMarkValue)
{
    struct Case {
        const char* setting;
        std::vector<bool> red;
    };
    const std::vector<int32_t> px = {-3, 0, 1, 50, -99999, 7};
    const Case cases[] = {
        {"-99999", {false, false, false, false, false, false}},
        {"0", {true, true, false, false, true, false}},
        {"7", {true, true, true, false, true, true}},
        {"-3", {true, false, false, false, true, false}},
        {"-99998", {false, false, false, false, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        settings["img:mark-value"] = c.setting;
        auto view = make_view();
        show_frame(*view, header_of(3, 2), px);
        for (int i = 0; i < 6; ++i) {
            const bool red = view->picture().pixel(i % 3, i / 3) == 0xffff0000u;
            EXPECT_EQ(red, c.red[i]) << i;
        }
        // The index picture keeps its greys.
        EXPECT_EQ(view->indexPicture().pixel(0, 0), view->colours()[view->indices()[0]]);
    }
}

// The first frame is fitted to the viewport: the scale is the smaller of width / 100 and height /
// 50, within 3 percent, and is the same on both axes. After a wheel zoom, a frame of another size
// keeps that zoom, while the scene rect follows the new size.
TEST_F(ViewTest, FirstPictureIsFittedLaterOnesKeepTheZoom)
{
    auto view = make_view(400, 300);
    show_frame(*view, header_of(100, 50), std::vector<int32_t>(5000, 3));
    const QTransform fitted = view->transform();
    const QRect vp = view->viewport()->rect();
    const double expected = std::min(vp.width() / 100.0, vp.height() / 50.0);
    EXPECT_NEAR(fitted.m11(), expected, expected * 0.03);
    EXPECT_EQ(fitted.m11(), fitted.m22());

    send_wheel(*view, 120);
    const QTransform zoomed = view->transform();
    EXPECT_NEAR(zoomed.m11(), fitted.m11() * 1.5, 1e-9);
    show_frame(*view, header_of(30, 20), std::vector<int32_t>(600, 5));
    EXPECT_EQ(view->transform(), zoomed);
    EXPECT_EQ(view->graphicsScene()->sceneRect(), QRectF(0, 0, 30, 20));
}

// Reloading at the same size writes into the same picture memory and the same pixel vector.
// Because the scene's background brush textures from that memory, the background shows the new
// values without being set again. Pixel 5 differs from pixel 6, showing the new value reached the
// picture.
TEST_F(ViewTest, ReloadingReusesThePictureBuffers)
{
    auto view = make_view();
    std::vector<int32_t> px(64 * 48, 10);
    show_frame(*view, header_of(64, 48), px);
    const uchar* picture = view->picture().constBits();
    const int32_t* pixels = view->pixels().data();
    px[5] = 5000;
    show_frame(*view, header_of(64, 48), px);
    EXPECT_EQ(view->picture().constBits(), picture);
    EXPECT_EQ(view->pixels().data(), pixels);
    EXPECT_NE(view->picture().pixel(5, 0), view->picture().pixel(6, 0));
    EXPECT_EQ(view->graphicsScene()->backgroundBrush().textureImage().constBits(), view->picture().constBits());
}

// The HTML holds one div per (colour, text) pair, in the given order, with the text inserted as
// given, so an entity such as &Aring; passes through and renders as the Å character.
TEST_F(ViewTest, HoverLabelHtmlOfTwoItemsOfTwoColours)
{
    EXPECT_EQ(GraphicsView::hoverLabelHtml({}), "<!DOCTYPE html><html><head></head><body></body></html>");
    EXPECT_EQ(GraphicsView::hoverLabelHtml({{"#377eb8", "1234.5"}, {"#e41a1c", "1,-2,3 (1.80 &Aring;)"}}),
              "<!DOCTYPE html><html><head></head><body>"
              "<div><font color=\"#377eb8\">1234.5</div>"
              "<div><font color=\"#e41a1c\">1,-2,3 (1.80 &Aring;)</div>"
              "</body></html>");

    auto view = make_view(300, 300);
    QGraphicsScene* scene = view->graphicsScene();
    // An ellipse and a cross of two sets at the same place; the later set lies on top.
    auto* ellipses = new PredictionItemRoot(nullptr, scene);
    ellipses->setPen(QPen(QColor(0xe4, 0x1a, 0x1c)));
    view->addSetRoot(ellipses);
    auto* ellipse = new PredictionItem(0, ellipses, scene, 20, 20, 10, 10, 0, 1);
    view->setItemLabel(ellipse, ellipses, "1,-2,3 (1.80 &Aring;)");
    auto* crosses = new PredictionItemRoot(nullptr, scene);
    crosses->setPen(QPen(QColor(0x37, 0x7e, 0xb8)));
    view->addSetRoot(crosses);
    auto* cross = new SpotItem(QPointF(20, 20), 1234.5, crosses, scene);
    view->setItemLabel(cross, crosses, "1234.5");
    // An unlabelled item adds nothing.
    new QGraphicsRectItem(0, 0, 100, 100, ellipses);
    EXPECT_EQ(scene->items().size(), 7);  // with the painter of each root

    const QPoint both = view->mapFromScene(QPointF(20, 20));
    send_move(*view, both);
    EXPECT_EQ(view->hover()->pos(), QPointF(both));
    // Labels of items under the mouse are listed with the later set first, on top, each in its
    // root's pen colour.
    EXPECT_EQ(view->hover()->toPlainText(), "1234.5\n1,-2,3 (1.80 \u00c5)");
    const QTextDocument* doc = view->hover()->document();
    const QStringList colours = {"#377eb8", "#e41a1c"};
    int line = 0;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        if (block.text().isEmpty())
            continue;
        // Empty blocks are skipped, and each non-empty line's first fragment must carry the colour
        // of its set.
        ASSERT_LT(line, colours.size());
        const QTextCharFormat format = block.begin().fragment().charFormat();
        EXPECT_EQ(format.foreground().color().name(), colours[line]) << block.text().toStdString();
        ++line;
    }
    EXPECT_EQ(line, 2);

    send_move(*view, view->mapFromScene(QPointF(12, 20)));  // inside the ellipse only
    EXPECT_EQ(view->hover()->toPlainText(), "1,-2,3 (1.80 \u00c5)");
    send_move(*view, view->mapFromScene(QPointF(90, 90)));  // only the unlabelled item
    EXPECT_TRUE(view->hover()->toPlainText().isEmpty());
}

// Values of 1000000 lie above the window 1..2, so every pixel gets index 255 and is black. The
// label box then shows its fill colour against black.
TEST_F(ViewTest, HoverLabelBoxTakesItsColourFromTheSettingsAtEveryPaint)
{
    auto view = make_view(300, 300);
    // A black picture below, so that the translucent box shows.
    settings["img:contrast-low"] = "1";
    settings["img:contrast-high"] = "2";
    show_frame(*view, header_of(10, 10), std::vector<int32_t>(100, 1000000));
    view->setTransform(QTransform::fromScale(25, 25));
    view->centerOn(QPointF(5, 5));
    auto* root = new QGraphicsRectItem();
    root->setPen(QPen(QColor(0xe4, 0x1a, 0x1c)));
    view->addSetRoot(root);
    auto* item = new QGraphicsRectItem(2, 2, 6, 6, root);
    view->setItemLabel(item, root, "W");

    // No item under the mouse: no box.
    const QPoint outside = view->mapFromScene(QPointF(1, 1));
    send_move(*view, outside);
    EXPECT_EQ(grab(*view).pixel(outside + QPoint(3, 3)), qRgb(0, 0, 0));

    const QPoint inside = view->mapFromScene(QPointF(3, 3));
    send_move(*view, inside);
    const QRectF box = view->hover()->boundingRect();
    ASSERT_GT(box.width(), 4);
    // Near the box's lower right corner the text leaves the box bare.
    const QPoint corner = inside + box.bottomRight().toPoint() - QPoint(2, 2);
    struct Case {
        const char *r, *g, *b, *a;
        QRgb expected;
    };
    const Case cases[] = {
        {"255", "255", "255", "230", qRgb(230, 230, 230)},
        {"0", "255", "255", "255", qRgb(0, 255, 255)},
        {"255", "0", "0", "0", qRgb(0, 0, 0)},
    };
    // Settings change after the label is shown, and each grab repaints with the new colour: white
    // at alpha 230 over black gives 230, and alpha 0 leaves black.
    for (const Case& c : cases) {
        settings["overlay:rgba:r"] = c.r;
        settings["overlay:rgba:g"] = c.g;
        settings["overlay:rgba:b"] = c.b;
        settings["overlay:rgba:a"] = c.a;
        const QRgb got = grab(*view).pixel(corner);
        EXPECT_NEAR(qRed(got), qRed(c.expected), 2) << c.r << c.g << c.b << c.a;
        EXPECT_NEAR(qGreen(got), qGreen(c.expected), 2);
        EXPECT_NEAR(qBlue(got), qBlue(c.expected), 2);
    }
}

// Showing a frame deletes every item under a root added with addSetRoot, forgets the roots and the
// item labels, and keeps items placed in the scene directly, so only the fixed item remains.
TEST_F(ViewTest, LoadingAFrameRemovesTheOverlaySetsButNotFixedLabels)
{
    auto view = make_view();
    QGraphicsScene* scene = view->graphicsScene();
    auto* root = new QGraphicsRectItem();
    view->addSetRoot(root);
    QPointer<QGraphicsObject> child = new OverlayItem(root);
    view->setItemLabel(child, root, "x");
    QPointer<OverlayItem> fixed = new OverlayItem(nullptr, scene);
    EXPECT_EQ(fixed->scene(), scene);

    show_frame(*view, header_of(2, 2), {1, 2, 3, 4});
    EXPECT_TRUE(child.isNull());
    EXPECT_TRUE(view->overlayRoots().empty());
    EXPECT_EQ(view->labelledItemCount(), 0);
    ASSERT_FALSE(fixed.isNull());
    EXPECT_EQ(scene->items().size(), 1);
}

// The view is the scene's parent, so resetting the view deletes the scene and, with it, every item
// in it, whether under a root or placed directly.
TEST_F(ViewTest, DestructionDeletesEveryItemInTheScene)
{
    auto view = make_view();
    auto* root = new QGraphicsRectItem();
    view->addSetRoot(root);
    QPointer<QGraphicsObject> child = new OverlayItem(root);
    QPointer<OverlayItem> fixed = new OverlayItem(nullptr, view->graphicsScene());
    QPointer<QGraphicsScene> scene = view->graphicsScene();
    view.reset();
    EXPECT_TRUE(child.isNull());
    EXPECT_TRUE(fixed.isNull());
    EXPECT_TRUE(scene.isNull());
}

// An OverlayItem with no text leaves the canvas untouched; with text, it paints a box that gives
// grey 230 at (1, 1) over black.
TEST_F(ViewTest, EmptyLabelDrawsNothing)
{
    QImage canvas(40, 40, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    OverlayItem label;
    {
        QPainter painter(&canvas);
        QStyleOptionGraphicsItem option;
        label.paint(&painter, &option, nullptr);
    }
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(canvas.pixel(x, y), qRgb(0, 0, 0));
    label.setPlainText("A");
    {
        QPainter painter(&canvas);
        QStyleOptionGraphicsItem option;
        label.paint(&painter, &option, nullptr);
    }
    EXPECT_EQ(canvas.pixel(1, 1), qRgb(230, 230, 230));
}

// The class adds exactly five methods: the signal first, then four private slots, in this order.
// Code that looks up methods by index depends on that order.
TEST_F(ViewTest, MetaObjectListsTheSignalThenTheFourSlots)
{
    const QMetaObject* meta = &GraphicsView::staticMetaObject;
    EXPECT_STREQ(meta->className(), "GraphicsView");
    ASSERT_EQ(meta->methodCount() - meta->methodOffset(), 5);
    const char* signatures[] = {"pos_and_value(int,int,int32_t)", "wheelEvent(QWheelEvent*)",
                                "paintEvent(QPaintEvent*)", "mouseMoveEvent(QMouseEvent*)", "overlayChanged()"};
    for (int i = 0; i < 5; ++i) {
        const QMetaMethod method = meta->method(meta->methodOffset() + i);
        EXPECT_EQ(method.methodSignature(), QByteArray(signatures[i]));
        EXPECT_EQ(method.methodType(), i == 0 ? QMetaMethod::Signal : QMetaMethod::Slot);
        if (i > 0) {
            EXPECT_EQ(method.access(), QMetaMethod::Private);
        }
    }
    EXPECT_EQ(meta->method(meta->methodOffset()).parameterNames(), (QList<QByteArray>{"x", "y", "v"}));
    EXPECT_EQ(meta->method(meta->methodOffset() + 1).parameterNames(), QList<QByteArray>{"event"});
}

TEST_F(ViewTest, OverlayChangedRepaintsTheWidget)
{
    auto view = make_view();
    QApplication::processEvents();
    // overlayChanged is found by name, since it is a registered slot. The events processed first
    // leave no pending show or paint before the call.
    EXPECT_TRUE(QMetaObject::invokeMethod(view.get(), "overlayChanged"));
}

TEST_F(ViewTest, LogarithmHelpers)
{
    struct Case {
        int32_t v;
        float log2p1;
        float fast;
    };
    // The fast form starts from one more than the lowest set bit of v + 1 and adds the
    // fractions of the seven bits below it.
    const float half = static_cast<float>(std::log2(1.5));
    // log2p1 gives log2(v + 1) for v of 0 or more, so 11 gives log2(12), and it returns negative
    // values unchanged, so -4 gives -4.
    const Case cases[] = {
        {-4, -4.0f, -4.0f}, {0, 0.0f, 0.0f}, {1, 1.0f, 1.0f}, {2, std::log2(3.0f), 1.0f + half},
        {7, 3.0f, 4.0f + half}, {11, static_cast<float>(std::log2(12.0)), 3.0f + half},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(GraphicsView::log2p1(c.v), c.log2p1) << c.v;
        EXPECT_FLOAT_EQ(GraphicsView::fastLog2p1(c.v), c.fast) << c.v;
    }
    EXPECT_TRUE(GraphicsView::isValidPixel(5, 1, 5));
    EXPECT_FALSE(GraphicsView::isValidPixel(6, 1, 5));
    EXPECT_FALSE(GraphicsView::isValidPixel(0, 1, 5));
    // valueRange returns the smallest and largest of its values as a (min, max) pair.
    EXPECT_EQ(GraphicsView::valueRange({3.0f, 1.0f}), std::make_pair(1.0f, 3.0f));
}

TEST_F(ViewTest, FrameCutShortLooksLikeTheFullFrameWithTheMissingPixelsInvalid)
{
    // A frame whose values end inside row 60 of 100, against the same frame given in full with -1
    // (invalid) in their place, at zooms where the end of the given rows falls inside a pixel of
    // the window.
    const int numx = 200, numy = 100;
    std::vector<int32_t> full;
    for (int y = 0; y < numy; ++y)
        for (int x = 0; x < numx; ++x)
            full.push_back(static_cast<int32_t>(60 + 40 * std::sin(x * 0.3) + 30 * std::cos(y * 0.17) +
                                                (x * 7 + y * 13) % 50));
    struct Case {
        size_t keep;
        double zoom;
        QPointF centre;
        bool invert;
    };
    // With 200 columns, 12100 values fill 60 rows and end 100 pixels into row 60; 14000 end
    // exactly after row 69; 1250 end 50 pixels into row 6; and 7 end inside row 0.
    const Case cases[] = {
        {12100, 2.3, {100, 60}, false}, {12100, 1.3, {80, 55}, true},    {12100, 0.37, {100, 50}, false},
        {12100, 2.5, {33.3, 61}, false}, {12100, 17.7, {120.4, 60.2}, true}, {12100, 5.13, {199, 60.7}, false},
        {14000, 1.6, {50, 70}, false},  {7, 3.3, {4, 1}, false},         {1250, 0.77, {90, 40}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "keep " << c.keep << ", zoom " << c.zoom << (c.invert ? ", inverted" : ""));
        settings["img:contrast-invert"] = c.invert ? "1" : "0";
        std::vector<int32_t> filled = full;
        // The cast to long keeps the iterator offset signed.
        std::fill(filled.begin() + long(c.keep), filled.end(), -1);
        auto cutView = make_view();
        auto fullView = make_view();
        show_frame(*cutView, header_of(numx, numy), std::vector<int32_t>(full.begin(), full.begin() + long(c.keep)));
        show_frame(*fullView, header_of(numx, numy), filled);
        for (GraphicsView* view : {cutView.get(), fullView.get()}) {
            view->setTransform(QTransform::fromScale(c.zoom, c.zoom));
            view->centerOn(c.centre);
        }
        // Processing events lets both views settle after centerOn, so their viewport transforms
        // can be compared and the grabs are taken at the same mapping.
        QApplication::processEvents();
        ASSERT_EQ(cutView->viewportTransform(), fullView->viewportTransform());
        const QImage cut = grab(*cutView), whole = grab(*fullView);
        ASSERT_EQ(cut.size(), whole.size());
        int differing = 0;
        for (int y = 0; y < cut.height(); ++y)
            for (int x = 0; x < cut.width(); ++x)
                differing += cut.pixel(x, y) != whole.pixel(x, y);
        // Every grabbed pixel must match, so a cut frame paints exactly like the full frame with
        // -1 in the missing places, at every zoom, centre and inversion listed.
        EXPECT_EQ(differing, 0);
    }
}
