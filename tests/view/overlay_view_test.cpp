// Overlays in the image view: set roots with their items and labels, the hover label over an
// ellipse and a spot, fixed labels, clearing, and large sets within a memory limit.
#include <QApplication>
#include <QGraphicsScene>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "capture.h"
#include "graphics_view.h"
#include "overlay_item.h"
#include "prediction_item.h"
#include "prediction_set.h"
#include "sanitizer.h"
#include "settings.h"
#include "spot_item.h"
#include "spot_set.h"

namespace {

using Lines = std::vector<std::pair<std::string, std::string>>;  // (colour name, text)

// The coloured lines of a label as its document holds them.
Lines linesOf(const QGraphicsTextItem& label)
{
    // Each non-empty block becomes one (colour, text) pair, in document order. Blank blocks are
    // skipped, so a label with an empty line compares equal to its text lines alone.
    Lines lines;
    for (QTextBlock block = label.document()->begin(); block.isValid(); block = block.next()) {
        if (block.text().isEmpty())
            continue;
        // The colour is taken from the first fragment's foreground, so a block written in several
        // colours reports only its first.
        const QColor colour = block.begin().fragment().charFormat().foreground().color();
        lines.emplace_back(colour.name().toStdString(), block.text().toStdString());
    }
    return lines;
}

// The axes 6 and 3 at angle 0 give a horizontal ellipse. The hover cases rely on that width: (105,
// 101) lies inside it but beside the spot's cross.
PredictionRecord ellipseAt(double x, double y, int h, int k, int l, double resolution)
{
    PredictionRecord r;
    r.h = h;
    r.k = k;
    r.l = l;
    r.x = x;
    r.y = y;
    r.a = 6;
    r.b = 3;
    r.angle = 0;
    r.alpha = 0.8;
    r.resolution = resolution;
    return r;
}

SpotRecord spotAt(double x, double y, double intensity) { return {10.0, intensity, x, y}; }

const QRgb kRed = 0xffe41a1c;
const QRgb kBlue = 0xff377eb8;
// The label's &Aring; entity reaches the text document as this single character, which is what
// linesOf returns.
const std::string kAngstrom = "\u00c5";

class OverlayView : public ::testing::Test {
protected:
    // Settings form a global map, so it is copied here and restored in TearDown, keeping the pen
    // size and overlay colour set below from leaking into other tests.
    void SetUp() override
    {
        saved = settings;
        settings["ell:pen-size"] = "3";
        settings["overlay:rgba:r"] = "255";
        settings["overlay:rgba:g"] = "255";
        settings["overlay:rgba:b"] = "255";
        settings["overlay:rgba:a"] = "230";
        view.resize(400, 400);
        // Mouse tracking makes moves with no button pressed reach the view, which the hover cases
        // need.
        view.setMouseTracking(true);
        view.show();
        QApplication::processEvents();
    }
    void TearDown() override { settings = saved; }

    // Returns what the view printed to standard output while building the sets: one count line per
    // set.
    std::string show(std::vector<PredictionOverlaySet> predictions, std::vector<SpotOverlaySet> spots)
    {
        testfiles::CaptureFd out(1);
        view.showOverlays(std::move(predictions), std::move(spots));
        return out.text();
    }

    // One ellipse and one cross on the same place, in two sets.
    void showEllipseAndSpot()
    {
        // Both records sit at the same scene point, so a pointer there is over the ellipse and the
        // spot at once.
        show({{{ellipseAt(100.5, 100.5, 1, -2, 3, 1.8)}, kRed}}, {{{spotAt(100.5, 100.5, 100)}, kBlue}});
    }

    void moveMouseTo(const QPointF& scenePoint)
    {
        // mapFromScene rounds to a whole viewport pixel, so nearby scene points can give the same
        // event position.
        const QPoint at = view.mapFromScene(scenePoint);
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(view.viewport()->mapToGlobal(at)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &move);
    }

    std::vector<OverlayItem*> fixedLabels()
    {
        std::vector<OverlayItem*> labels;
        // The scene's item order is not the order of creation, so callers that need a fixed order
        // sort the result.
        for (QGraphicsItem* item : view.graphicsScene()->items())
            if (auto* label = dynamic_cast<OverlayItem*>(item))
                labels.push_back(label);
        return labels;
    }

    SettingsMap saved;
    GraphicsView view;
};

}  // namespace

TEST_F(OverlayView, EachSetGetsARootItsItemsAndACountLine)
{
    const std::string out = show(
        {{{ellipseAt(10, 10, 1, 0, 0, 2), ellipseAt(20, 10, 0, 1, 0, 2), ellipseAt(30, 10, 0, 0, 1, 2)}, kRed},
         {{}, kBlue}},
        {{{spotAt(1, 1, 5), spotAt(2, 2, 6), spotAt(3, 3, 7), spotAt(4, 4, 8), spotAt(5, 5, 9)}, 0xff4daf4a}});
    // Prediction sets print before spot sets, and an empty set still gets its line with 0.
    EXPECT_EQ(out, "Predictions in set 1 : 3\nPredictions in set 2 : 0\nSpots in set 1 : 5\n");

    const std::vector<QGraphicsItem*>& roots = view.overlayRoots();
    // Three roots: one for each of the two prediction sets and one for the spot set, in that
    // order. The empty blue set still gets a root, with no children.
    ASSERT_EQ(roots.size(), 3u);
    const QRgb colours[] = {kRed, kBlue, 0xff4daf4a};
    const int children[] = {3, 0, 5};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The spot set's root is also a PredictionItemRoot, so all three roots are checked the
        // same way.
        auto* root = dynamic_cast<PredictionItemRoot*>(roots[i]);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->scene(), view.graphicsScene());
        EXPECT_EQ(root->pen().color().rgba(), colours[i]);
        EXPECT_EQ(root->pen().width(), 2);
        EXPECT_TRUE(root->pen().isCosmetic());
        EXPECT_EQ(root->childItems().size(), children[i]);
    }
    EXPECT_NE(dynamic_cast<PredictionItem*>(roots[0]->childItems()[0]), nullptr);
    EXPECT_NE(dynamic_cast<SpotItem*>(roots[2]->childItems()[0]), nullptr);
    // A child sits at its record's x and y, so its position equals the record's coordinates.
    EXPECT_EQ(roots[0]->childItems()[1]->pos(), QPointF(20, 10));
    EXPECT_EQ(roots[2]->childItems()[4]->pos(), QPointF(5, 5));
    // Eight labelled items come from 3 ellipses, 0 in the empty set and 5 spots.
    EXPECT_EQ(view.labelledItemCount(), 8);
}

TEST_F(OverlayView, EmptyListsGiveNoRootsAndNoLines)
{
    EXPECT_EQ(show({}, {}), "");
    EXPECT_TRUE(view.overlayRoots().empty());
}

TEST_F(OverlayView, SecondShowWithoutClearAddsALayer)
{
    showEllipseAndSpot();
    showEllipseAndSpot();
    // Without clearOverlays, the second call keeps the first two roots and adds two more, so the
    // labelled count doubles to 4.
    EXPECT_EQ(view.overlayRoots().size(), 4u);
    EXPECT_EQ(view.labelledItemCount(), 4);
}

TEST_F(OverlayView, HoverLabelListsTheItemsUnderTheMouseTopmostFirst)
{
    showEllipseAndSpot();
    struct Case {
        QPointF at;
        Lines lines;
    };
    // The spot's line comes before the ellipse's because the hover lists the topmost item first.
    const Lines both = {{"#377eb8", "100"}, {"#e41a1c", "1,-2,3 (1.80 " + kAngstrom + ")"}};
    const Case cases[] = {
        {QPointF(101, 101), both},
        {QPointF(105, 101), {{"#e41a1c", "1,-2,3 (1.80 " + kAngstrom + ")"}}},  // inside the ellipse only
        {QPointF(100.5, 110), {}},
        {QPointF(10, 10), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x() << " " << c.at.y());
        moveMouseTo(c.at);
        EXPECT_EQ(linesOf(*view.hover()), c.lines);
        // The label's plain text is empty exactly when no item is under the pointer.
        EXPECT_EQ(view.hover()->toPlainText().isEmpty(), c.lines.empty());
    }
}

TEST_F(OverlayView, FixedLabelShowsTheItemsAtItsPointAndStays)
{
    showEllipseAndSpot();
    // addOverlayLabel writes the point it was given to standard error, captured here to check both
    // calls.
    testfiles::CaptureFd err(2);
    view.addOverlayLabel(QPointF(101, 101));
    view.addOverlayLabel(QPointF(200, 200));
    const std::string debug = err.text();
    EXPECT_NE(debug.find("QPointF(101,101)"), std::string::npos) << debug;
    EXPECT_NE(debug.find("QPointF(200,200)"), std::string::npos) << debug;

    std::vector<OverlayItem*> labels = fixedLabels();
    ASSERT_EQ(labels.size(), 2u);
    // Sorting by x puts the label at 101 before the one at 200, whatever order the scene returned.
    std::sort(labels.begin(), labels.end(), [](OverlayItem* p, OverlayItem* q) { return p->pos().x() < q->pos().x(); });
    OverlayItem* inside = labels[0];
    OverlayItem* outside = labels[1];
    EXPECT_EQ(inside->pos(), QPointF(101, 101));
    EXPECT_EQ(linesOf(*inside), (Lines{{"#377eb8", "100"}, {"#e41a1c", "1,-2,3 (1.80 " + kAngstrom + ")"}}));
    // Because the label ignores transformations, its text keeps the same pixel size at any zoom.
    EXPECT_TRUE(inside->flags() & QGraphicsItem::ItemIgnoresTransformations);
    EXPECT_EQ(inside->font().family(), "Monospace");
    EXPECT_EQ(inside->font().pointSize(), 16);
    EXPECT_EQ(outside->pos(), QPointF(200, 200));
    EXPECT_TRUE(outside->toPlainText().isEmpty());
    EXPECT_EQ(outside->scene(), view.graphicsScene());

    // The same box size at every zoom, anchored at its point.
    const QRectF box = inside->boundingRect();
    view.scale(4, 4);
    // After a 4× zoom, the label's own scale to the device stays 1, while its origin still follows
    // the zoomed point 101, 101.
    const QTransform device = inside->deviceTransform(view.viewportTransform());
    EXPECT_DOUBLE_EQ(device.m11(), 1.0);
    EXPECT_DOUBLE_EQ(device.m22(), 1.0);
    EXPECT_EQ(device.map(QPointF(0, 0)), view.viewportTransform().map(QPointF(101, 101)));
    EXPECT_EQ(inside->boundingRect(), box);

    // New overlays do not change it, and clearing leaves it in place.
    view.clearOverlays();
    show({{{ellipseAt(150, 150, 4, 5, 6, 3.0)}, kBlue}}, {});
    view.clearOverlays();
    EXPECT_EQ(fixedLabels().size(), 2u);
    EXPECT_EQ(linesOf(*inside), (Lines{{"#377eb8", "100"}, {"#e41a1c", "1,-2,3 (1.80 " + kAngstrom + ")"}}));
}

TEST_F(OverlayView, ClearingDeletesTheItemsAndEmptiesTheLabels)
{
    showEllipseAndSpot();
    view.addOverlayLabel(QPointF(50, 50));
    moveMouseTo(QPointF(101, 101));
    ASSERT_FALSE(view.hover()->toPlainText().isEmpty());
    // Two roots with their painters, two items, one fixed label.
    EXPECT_EQ(view.graphicsScene()->items().size(), 7);

    view.clearOverlays();
    EXPECT_TRUE(view.overlayRoots().empty());
    EXPECT_EQ(view.labelledItemCount(), 0);
    const QList<QGraphicsItem*> left = view.graphicsScene()->items();
    // Only the fixed label is left; the roots, their painters and items are gone.
    ASSERT_EQ(left.size(), 1);
    EXPECT_NE(dynamic_cast<OverlayItem*>(left[0]), nullptr);
    // The label keeps the old text until the mouse moves again.
    EXPECT_FALSE(view.hover()->toPlainText().isEmpty());
    moveMouseTo(QPointF(101, 101));
    // The next move over the same point finds nothing there and empties the hover label.
    EXPECT_TRUE(view.hover()->toPlainText().isEmpty());
    // Clearing twice is harmless.
    view.clearOverlays();
    EXPECT_EQ(view.graphicsScene()->items().size(), 1);
}

namespace {

using testfiles::kAddressSanitizer;

// This variable is set only in the re-run child, where it makes the test body draw instead of
// forking again.
const char* const kDrawMillionSpots = "XELPOR_TEST_DRAW_MILLION_SPOTS";

// What a batch export does with a SPOT.XDS of a million spots on the shown frame: build the
// overlay and render the view into a picture. Ends the process with 0 when the picture shows them.
[[noreturn]] void drawMillionSpots()
{
    std::vector<SpotRecord> spots;
    // The fixed seed makes every run place the spots identically. Positions are uniform over 1000
    // × 1000, about one spot per pixel, and intensities 1000 + i make every label differ.
    spots.reserve(1000000);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> pos(0, 1000);
    for (int i = 0; i < 1000000; ++i)
        spots.push_back({1.0, 1000.0 + i, pos(rng), pos(rng)});
    GraphicsView view;
    view.resize(1000, 1000);
    view.graphicsScene()->setSceneRect(0, 0, 1000, 1000);
    {
        testfiles::CaptureFd out(1);
        view.showOverlays({}, {{std::move(spots), kBlue}});
    }
    QImage picture(1000, 1000, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    view.viewport()->render(&painter, QPoint(0, 0), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    painter.end();
    // std::_Exit skips destructors and atexit handlers, so the exit status reports only the
    // picture check. Blue above red at the centre means a blue cross was drawn there.
    std::_Exit(qBlue(picture.pixel(500, 500)) > qRed(picture.pixel(500, 500)) ? 0 : 3);
}

// Runs this test binary again for the test `name` alone, with `variable` set and within `bytes`
// of address space, and expects it to end by itself with status 0.
void expectCleanRunUnderLimit(const char* name, const char* variable, rlim_t bytes)
{
    // The child gets the limit before exec, so the whole re-run test lives under it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Soft and hard limits are equal, so the child cannot raise its own address-space limit.
        const rlimit limit = {bytes, bytes};
        setrlimit(RLIMIT_AS, &limit);
        alarm(300);  // a generous end, not a measure of speed
        setenv(variable, "1", 1);
        // /proc/self/exe runs this same binary. The filter restricts it to the one test, whose
        // body sees the variable and calls the drawing function.
        execl("/proc/self/exe", "overlay_view_test", (std::string("--gtest_filter=") + name).c_str(),
              static_cast<char*>(nullptr));
        // Reached only when exec fails, giving a status the parent reports as nonzero.
        std::_Exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by the alarm or by a signal from the memory limit fails here and names the
    // signal.
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    if (WIFEXITED(status)) {
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

const char* const kBuildTooManySpots = "XELPOR_TEST_BUILD_TOO_MANY_SPOTS";
constexpr int kTooMany = 3000000;

// Builds a set of spots that cannot all be held within the limit, then paints it. Ends the
// process with 0 when the set was drawn as far as it fits, with its one line.
[[noreturn]] void buildTooManySpots()
{
    std::vector<SpotRecord> spots;
    spots.reserve(kTooMany);
    for (int i = 0; i < kTooMany; ++i)
        spots.push_back(spotAt(i % 1000, (i / 1000) % 1000, i));
    GraphicsView view;
    view.resize(1000, 1000);
    std::string err;
    {
        testfiles::CaptureFd out(1);
        testfiles::CaptureFd errors(2);
        view.showOverlays({}, {{std::move(spots), kBlue}});
        err = errors.text();
    }
    // -1 stands for no root at all. Otherwise the root's child count is how many spots were built
    // before memory ran out.
    const int built = view.overlayRoots().empty() ? -1 : view.overlayRoots().front()->childItems().size();
    // Status 3 means nothing was built or all of it was, so the limit was never reached.
    if (built <= 0 || built >= kTooMany)
        std::_Exit(3);
    // The out-of-memory line goes to standard error and must name both the built count and the
    // full count.
    if (err != "Spots in set 1 : out of memory, " + std::to_string(built) + " of " + std::to_string(kTooMany) +
                   " drawn\n")
        std::_Exit(4);
    QImage picture(200, 200, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    view.viewport()->render(&painter, QPoint(0, 0), QRegion(0, 0, 200, 200), QWidget::DrawChildren);
    painter.end();
    // A nonzero blue channel at 100, 100 shows that the part that fit was painted.
    std::_Exit(qBlue(picture.pixel(100, 100)) > 0 ? 0 : 5);
}

}  // namespace

// The children are this test binary again, run for one test under an address-space limit.
TEST(OverlayMemory, AMillionSpotsDrawWithinAMemoryLimit)
{
    // Only the re-run child has the variable set, and drawMillionSpots never returns.
    if (std::getenv(kDrawMillionSpots))
        drawMillionSpots();
    if (kAddressSanitizer)
        GTEST_SKIP() << "the address sanitizer reserves more address space than the limit";
    expectCleanRunUnderLimit("OverlayMemory.AMillionSpotsDrawWithinAMemoryLimit", kDrawMillionSpots,
                             rlim_t(1536) << 20);
}

TEST(OverlayMemory, ASetTooLargeForTheMemoryLeftIsDrawnAsFarAsItFits)
{
    // In the child the body builds and paints the oversized set, then exits with its own status.
    if (std::getenv(kBuildTooManySpots))
        buildTooManySpots();
    if (kAddressSanitizer)
        GTEST_SKIP() << "the address sanitizer reserves more address space than the limit";
    expectCleanRunUnderLimit("OverlayMemory.ASetTooLargeForTheMemoryLeftIsDrawnAsFarAsItFits", kBuildTooManySpots,
                             rlim_t(1024) << 20);
}
