// Loading frames from real files into the view: the report, the picture, the failed load.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QRegularExpression>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "capture.h"
#include "cbf_frame.h"
#include "graphics_view.h"
#include "settings.h"
#include "view_settings.h"
#include "test_files.h"

using testfiles::Bytes;

namespace {

// The byte-offset stream of CBF, from the demo generator's encoder.
Bytes byte_offset(const std::vector<int32_t>& values) { return testfiles::to_bytes(testfiles::byte_offset_stream(values)); }

// A Pilatus CBF with a mini-header; `keep` values of the stream are written (all by default), and
// nothing after them: no padding that could be read as further values.
Bytes pilatus_cbf(int numx, int numy, const std::vector<int32_t>& values, int32_t cutoff, size_t keep = SIZE_MAX,
                  bool marker = true)
{
    // Clamps `keep` to the number of values, so the SIZE_MAX default writes them all; the header
    // below still declares `values.size()` pixels, so a smaller `keep` gives a file that claims
    // more values than its stream holds.
    std::vector<int32_t> written(values.begin(), values.begin() + std::min(keep, values.size()));
    const Bytes stream = byte_offset(written);
    CbfFrameInfo info = testfiles::frame_info(numx, numy);
    info.count_cutoff = cutoff;
    // The header gets the claimed pixel count from the full `values` but the byte count of the
    // possibly shortened stream, so a reader that trusts the byte count stops where the written
    // values end.
    Bytes file = testfiles::to_bytes(pilatus_cbf_header(info, values.size(), stream.size()));
    // These bytes are written just before the stream; the nomarker case below expects that without
    // them the reader takes no values at all ("the file gave 0 of 64").
    if (marker) {
        const Bytes mark = {0x0c, 0x1a, 0x04, 0xd5};
        file.insert(file.end(), mark.begin(), mark.end());
    }
    file.insert(file.end(), stream.begin(), stream.end());
    return file;
}

// The 8 x 8 frame of i * i with two negative pixels; with a cutoff of 3000 the last nine are
// overloaded.
std::vector<int32_t> squares()
{
    // Values are i * i for i in 0..63; 55 * 55 = 3025 is the first above 3000, so indices 55 to 63
    // are the nine overloaded ones.
    std::vector<int32_t> px(64);
    for (int i = 0; i < 64; ++i)
        px[i] = i * i;
    // The two negatives show up in the report's first printed row as "-5" and "-100".
    px[3] = -5;
    px[17] = -100;
    return px;
}

std::unique_ptr<GraphicsView> make_view()
{
    // Mouse tracking is on so the synthetic moves in `readouts_at` reach the view without a
    // pressed button.
    auto view = std::make_unique<GraphicsView>();
    view->setMouseTracking(true);
    // With both scroll bars always shown, the viewport keeps one size whether or not the scene is
    // larger than it, which the fit check in FirstSuccessfulLoadFitsEvenAfterFailures relies on.
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view->setDragMode(QGraphicsView::ScrollHandDrag);
    view->setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    view->setResizeAnchor(QGraphicsView::AnchorViewCenter);
    view->resize(400, 300);
    view->show();
    // Lets the shown widget settle its size before any test maps scene points or reads the
    // viewport rectangle.
    QApplication::processEvents();
    return view;
}

std::string load(GraphicsView& view, const std::string& path)
{
    // Captures what is written to file descriptor 1, standard output, while the frame loads, and
    // returns it as the load's report.
    testfiles::CaptureFd out(1);
    view.loadFrame(QString::fromStdString(path));
    return out.text();
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Index of the first line equal to `line` at or after `from`, or -1.
int find_line(const std::vector<std::string>& lines, const std::string& line, int from = 0)
{
    // Searching from `from` lets callers assert order: each later line is looked for after the
    // index of the one before it.
    for (int i = from; i < static_cast<int>(lines.size()); ++i)
        if (lines[i] == line)
            return i;
    return -1;
}

// Counts the `pos_and_value` signals sent for one plain mouse move over `scenePoint`; 1 means the
// view gave a readout for that pixel, 0 that it gave none.
int readouts_at(GraphicsView& view, QPointF scenePoint)
{
    int count = 0;
    auto connection = QObject::connect(&view, &GraphicsView::pos_and_value, [&count](int, int, int32_t) { ++count; });
    const QPoint at = view.mapFromScene(scenePoint);
    QMouseEvent event(QEvent::MouseMove, QPointF(at), QPointF(view.viewport()->mapToGlobal(at)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &event);
    // The lambda holds a reference to the local `count`, so it is disconnected before returning
    // rather than left to fire on later moves.
    QObject::disconnect(connection);
    return count;
}

// Each test writes its frames into its own temporary `dir`.
class LoadTest : public testing::Test {
protected:
    // Default settings are written before and after every test, so a change such as
    // `img:contrast-invert` in one test cannot carry into the next.
    void SetUp() override { write_default_settings(); }
    void TearDown() override { write_default_settings(); }
    testfiles::TempDir dir;
};

}  // namespace

TEST_F(LoadTest, CbfFrameReportInOrderAndPicture)
{
    const std::string path = dir.file("frame_0001.cbf");
    testfiles::write_file(path, pilatus_cbf(8, 8, squares(), 3000));
    auto view = make_view();
    const std::vector<std::string> lines = lines_of(load(*view, path));

    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Loading " + path);
    const int header = find_line(lines, "Reading header");
    ASSERT_GT(header, 0);
    // The report has a blank line just before "Reading header".
    EXPECT_EQ(lines[header - 1], "");
    const int data = find_line(lines, "Reading image data", header);
    ASSERT_GT(data, header);
    // Each printed row lists up to 20 values starting at a 1-based row; the first starts at index
    // 0.
    const int rows = find_line(lines, "  image(1...20,1) = 0 1 4 -5 16 25 36 49 64 81 100 121 144 169 196 225 256 -100 324 361", data);
    ASSERT_GT(rows, data);
    // Row 3 starts at index 2 * 8 = 16, so 16 * 16 = 256; the 20 values run through index 35, 35 *
    // 35 = 1225.
    EXPECT_EQ(lines[rows + 1], "  image(1...20,3) = 256 -100 324 361 400 441 484 529 576 625 676 729 784 841 900 961 "
                               "1024 1089 1156 1225");
    // Row 7 starts at index 48 (48 * 48 = 2304), and only 16 values remain before the end of the
    // 64.
    EXPECT_EQ(lines[rows + 3], "  image(1...20,7) = 2304 2401 2500 2601 2704 2809 2916 3025 3136 3249 3364 3481 3600 "
                               "3721 3844 3969");
    EXPECT_EQ(lines[rows + 4], "Closing image file");
    EXPECT_EQ(lines[rows + 5], "File read");
    EXPECT_TRUE(QRegularExpression("^it took [0-9.e-]+ seconds to load the frame\\.$")
                    .match(QString::fromStdString(lines[rows + 6]))
                    .hasMatch())
        << lines[rows + 6];
    EXPECT_EQ(lines[rows + 7], " Image characteristics:");
    // 64 pixels minus the 2 negative and the 9 overloaded leave 53, and 53 / 64 = 82.8 %.
    EXPECT_EQ(lines[rows + 8], "         valid pixels = 53 ( 82.8 %)");
    const int window = find_line(lines, " qc,qd = 4.73472 11.5103", rows);
    EXPECT_GT(window, rows);
    const int sum = find_line(lines, " #sum(imgH[i]) = 1", window);
    ASSERT_GT(sum, window);
    // The report ends one line after the "#sum" line, with the conversion timing as its last line.
    ASSERT_EQ(static_cast<int>(lines.size()), sum + 2);
    EXPECT_TRUE(QRegularExpression("^it took [0-9.e-]+ to convert the image\\.$")
                    .match(QString::fromStdString(lines.back()))
                    .hasMatch())
        << lines.back();

    EXPECT_EQ(view->header().numx, 8);
    EXPECT_EQ(view->header().numy, 8);
    // `ovld` takes the cutoff written into the header.
    EXPECT_EQ(view->header().ovld, 3000);
    EXPECT_EQ(view->pixels(), squares());
    EXPECT_EQ(view->picture().size(), QSize(8, 8));
    EXPECT_EQ(view->graphicsScene()->sceneRect(), QRectF(0, 0, 8, 8));
    // (7.5, 7.5) is the centre of the last pixel, so a readout there shows every value reached the
    // view.
    EXPECT_EQ(readouts_at(*view, QPointF(7.5, 7.5)), 1);
}

TEST_F(LoadTest, FailedLoadKeepsThePictureButNotTheValues)
{
    const std::string good = dir.file("frame_0001.cbf");
    testfiles::write_file(good, pilatus_cbf(8, 8, squares(), 3000));
    auto view = make_view();
    load(*view, good);
    // The 1.5 zoom is recorded so the failed and the next good load can be checked not to refit.
    view->scale(1.5, 1.5);
    const QTransform zoomed = view->transform();
    const QImage before = view->picture().copy();
    auto* root = new QGraphicsRectItem();
    // The failed load is expected to drop this root from `overlayRoots`.
    view->addSetRoot(root);

    const std::string missing = dir.file("frame_0002.cbf");
    const std::vector<std::string> lines = lines_of(load(*view, missing));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "Loading " + missing);
    EXPECT_EQ(lines.back(), "imagereader::open(" + missing + ") failed");
    EXPECT_EQ(find_line(lines, "Reading header"), -1);

    // A failed load empties the values and sets the 64 indices all to 1, while the picture,
    // header, scene rectangle and zoom of the last good frame stay; no pixel gives a readout.
    EXPECT_TRUE(view->pixels().empty());
    EXPECT_EQ(view->indices(), std::vector<uint8_t>(64, 1));
    EXPECT_EQ(view->picture(), before);
    EXPECT_EQ(view->header().numx, 8);
    EXPECT_EQ(view->graphicsScene()->sceneRect(), QRectF(0, 0, 8, 8));
    EXPECT_EQ(view->transform(), zoomed);
    EXPECT_TRUE(view->overlayRoots().empty());
    EXPECT_EQ(readouts_at(*view, QPointF(0.5, 0.5)), 0);
    EXPECT_EQ(readouts_at(*view, QPointF(7.5, 7.5)), 0);

    // The next good load brings the values back without refitting.
    load(*view, good);
    EXPECT_EQ(view->transform(), zoomed);
    EXPECT_EQ(readouts_at(*view, QPointF(0.5, 0.5)), 1);
}

TEST_F(LoadTest, FirstSuccessfulLoadFitsEvenAfterFailures)
{
    auto view = make_view();
    // A missing file leaves the view unscaled: the identity transform.
    load(*view, dir.file("none.cbf"));
    EXPECT_TRUE(view->transform().isIdentity());
    const std::string good = dir.file("frame.cbf");
    testfiles::write_file(good, pilatus_cbf(8, 8, squares(), 3000));
    load(*view, good);
    const QRect vp = view->viewport()->rect();
    // The 8 x 8 frame fitted to the smaller viewport side gives a scale of that side over 8,
    // checked within 5 %.
    const double expected = std::min(vp.width(), vp.height()) / 8.0;
    EXPECT_NEAR(view->transform().m11(), expected, expected * 0.05);
}

TEST_F(LoadTest, ShortPixelStreamsLeaveTheRestInvalid)
{
    struct Case {
        const char* name;
        size_t keep;
        bool marker;
        const char* line;
    };
    // 40 kept values fill exactly 5 rows of 8, so the picture is 8 x 5 with 40 indices; with no
    // marker nothing is read, and the picture is empty.
    const Case cases[] = {
        {"truncated.cbf", 40, true, " missing pixel values = 24 (the file gave 40 of 64); counted as invalid"},
        {"nomarker.cbf", 64, false, " missing pixel values = 64 (the file gave 0 of 64); counted as invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        testfiles::write_file(path, pilatus_cbf(8, 8, squares(), 3000, c.keep, c.marker));
        auto view = make_view();
        const std::vector<std::string> lines = lines_of(load(*view, path));
        const int missing = find_line(lines, c.line);
        ASSERT_GT(missing, 0);
        EXPECT_EQ(lines[missing + 1], " Image characteristics:");
        // The rows the file reached are kept; the picture's rectangle is the frame's.
        EXPECT_EQ(view->picture().size(), c.keep < 64 ? QSize(8, 5) : QSize(0, 0));
        EXPECT_EQ(view->indices().size(), c.keep < 64 ? 40u : 0u);
        // The scene rectangle comes from the header's 8 x 8 even when fewer values arrived.
        EXPECT_EQ(view->graphicsScene()->sceneRect(), QRectF(0, 0, 8, 8));
        EXPECT_EQ(readouts_at(*view, QPointF(7.5, 7.5)), 0);
        // (7.5, 7.5) lies in the missing last row in both cases; (0.5, 0.5) has a value only when
        // some rows were read.
        EXPECT_EQ(readouts_at(*view, QPointF(0.5, 0.5)), c.keep < 64 ? 1 : 0);
        // Drawing must still work with an empty picture.
        EXPECT_FALSE(view->viewport()->grab().isNull());
    }
}

TEST_F(LoadTest, CompressedFrameLoadsTheSameValues)
{
    const std::string path = dir.file("frame.cbf.gz");
    testfiles::write_gzip(path, pilatus_cbf(8, 8, squares(), 3000));
    auto view = make_view();
    load(*view, path);
    EXPECT_EQ(view->pixels(), squares());
}

TEST_F(LoadTest, EachLoadHoldsExactlyTheNewFramesValues)
{
    const std::vector<int32_t> small = {9, 8, 7, 6, 5, 4, 3, 2};
    const std::string big = dir.file("big.cbf");
    const std::string little = dir.file("little.cbf");
    testfiles::write_file(big, pilatus_cbf(8, 8, squares(), 3000));
    testfiles::write_file(little, pilatus_cbf(4, 2, small, 3000));
    auto view = make_view();
    struct Step {
        const std::string* path;
        std::vector<int32_t> expected;
    };
    const Step steps[] = {{&big, squares()}, {&little, small}, {&big, squares()}, {&little, small}};
    for (const Step& step : steps) {
        load(*view, *step.path);
        EXPECT_EQ(view->pixels(), step.expected) << *step.path;
        EXPECT_EQ(view->indices().size(), step.expected.size());
    }
}

TEST_F(LoadTest, TruncatedFramesLookAsIfTheMissingPixelsWereInvalid)
{
    // The same frame given in full with -1 (invalid, colour index 0) where the file stops.
    struct Case {
        size_t keep;
        const char* invert;
    };
    // Covers no values at all, cuts inside and at the end of a row (37, 40), a cut just short of
    // the full 64, and both contrast settings.
    const Case cases[] = {{0, "0"}, {5, "0"}, {37, "0"}, {40, "0"}, {63, "0"}, {37, "1"}, {5, "1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "keep " << c.keep << ", invert " << c.invert);
        settings["img:contrast-invert"] = c.invert;
        std::vector<int32_t> filled = squares();
        // The full file holds the same first `keep` values and -1 after them.
        std::fill(filled.begin() + static_cast<long>(c.keep), filled.end(), -1);
        const std::string cut = dir.file("cut.cbf");
        const std::string full = dir.file("full.cbf");
        testfiles::write_file(cut, pilatus_cbf(8, 8, squares(), 3000, c.keep));
        testfiles::write_file(full, pilatus_cbf(8, 8, filled, 3000));
        auto cutView = make_view();
        auto fullView = make_view();
        const std::vector<std::string> cutLines = lines_of(load(*cutView, cut));
        const std::vector<std::string> fullLines = lines_of(load(*fullView, full));
        const int cutStats = find_line(cutLines, " Image characteristics:");
        const int fullStats = find_line(fullLines, " Image characteristics:");
        ASSERT_GT(cutStats, 0);
        ASSERT_GT(fullStats, 0);
        // Both reports are compared from " Image characteristics:" up to, not including, the last
        // line, the timing line, whose seconds differ between runs.
        EXPECT_EQ(std::vector<std::string>(cutLines.begin() + cutStats, cutLines.end() - 1),
                  std::vector<std::string>(fullLines.begin() + fullStats, fullLines.end() - 1));
        // Zooms up to 32, where no pixel values are written (the full frame would write "-1").
        for (double zoom : {1.0, 1.37, 0.61, 13.3, 31.9}) {
            cutView->setTransform(QTransform::fromScale(zoom, zoom));
            fullView->setTransform(QTransform::fromScale(zoom, zoom));
            QApplication::processEvents();
            EXPECT_EQ(cutView->viewport()->grab().toImage(), fullView->viewport()->grab().toImage()) << zoom;
        }
    }
}

TEST_F(LoadTest, HugeClaimedSizesKeepOnlyWhatTheFileGave)
{
    struct Case {
        int numx, numy;
        const char* invalid;
    };
    // The invalid count is the claimed size minus the 7 given values: 100000 * 100000 - 7 =
    // 9999999993; (2^31 - 1)^2 - 7 = 4611686014132420602; 3 * 2147483647 - 7 = 6442450934.
    const Case cases[] = {
        {100000, 100000, "       invalid pixels = 9999999993 ( 99.9 %)"},
        {INT32_MAX, INT32_MAX, "       invalid pixels = 4611686014132420602 ( 99.9 %)"},
        {3, INT32_MAX, "       invalid pixels = 6442450934 ( 99.9 %)"},
    };
    const std::vector<int32_t> seven = {5, 8, 9, 11, 12, 13, 15};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.numx << " x " << c.numy);
        const std::string path = dir.file("huge.cbf");
        Bytes file = pilatus_cbf(c.numx, c.numy, seven, 0);
        testfiles::write_file(path, file);
        auto view = make_view();
        const std::vector<std::string> lines = lines_of(load(*view, path));
        EXPECT_NE(find_line(lines, "         valid pixels = 7 ( 0 %)"), -1);
        EXPECT_NE(find_line(lines, c.invalid), -1);
        EXPECT_NE(find_line(lines, " #sum(imgH[i]) = 1"), -1);
        EXPECT_TRUE(view->frameLoaded());
        EXPECT_EQ(view->pixels(), seven);
        // Storage follows the 7 given values, not the claimed size: at most 9, as with 3 columns
        // the 7 values reach into a third row of 3.
        EXPECT_LE(view->indices().size(), 9u);
        EXPECT_LE(static_cast<int64_t>(view->picture().width()) * view->picture().height(), 9);
        // The scene still spans the full claimed size.
        EXPECT_EQ(view->graphicsScene()->sceneRect(), QRectF(0, 0, c.numx, c.numy));
        // Drawn at a zoom where the given pixels and the missing ones beside them show.
        view->resetTransform();
        // At zoom 10 from the origin, both the given values and the missing rows below them are on
        // screen.
        view->scale(10, 10);
        view->centerOn(0, 0);
        EXPECT_EQ(readouts_at(*view, QPointF(0.5, 0.5)), 1);
        // Row 5 lies past the 7 given values, so it gives no readout.
        EXPECT_EQ(readouts_at(*view, QPointF(0.5, 5.5)), 0);
        const QImage shown = view->viewport()->grab().toImage();
        EXPECT_FALSE(shown.isNull());
        const QPoint missing = view->mapFromScene(QPointF(2.5, 5.5));
        // The missing pixel at (2.5, 5.5) is expected to be drawn white.
        EXPECT_EQ(shown.pixel(missing), qRgb(255, 255, 255));
    }
}

TEST_F(LoadTest, StepsBetweenFramesOfOneSizeKeepThePixelBuffer)
{
    // Frames of a series compress to a few bytes more or less each: a jump needs an escape,
    // which costs bytes. At about one byte a pixel the file, not the frame's size, bounds the
    // first reservation, so a file a few bytes larger must still reuse the buffer in place.
    const int numx = 200, numy = 200;
    // 200 * 200 = 40000 values cycling 0 to 6; each jump puts 5000 at index 1000 + 100 * j, which
    // needs an escape and so makes the file a few bytes longer.
    auto frame_with_jumps = [&](int jumps) {
        std::vector<int32_t> px(static_cast<size_t>(numx) * numy);
        for (size_t i = 0; i < px.size(); ++i)
            px[i] = static_cast<int32_t>(i % 7);
        for (int j = 0; j < jumps; ++j)
            px[static_cast<size_t>(1000 + 100 * j)] = 5000;
        return px;
    };
    // Jump counts go up and down, so later files are both larger and smaller than the first.
    const int series[] = {0, 1, 3, 2, 3, 0};
    std::vector<std::string> paths;
    for (int jumps : series) {
        paths.push_back(dir.file("series_" + std::to_string(paths.size() + 1) + ".cbf"));
        testfiles::write_file(paths.back(), pilatus_cbf(numx, numy, frame_with_jumps(jumps), 0));
    }
    ASSERT_LT(testfiles::read_file(paths[0]).size(), testfiles::read_file(paths[1]).size());
    // File 1 must stay under 1.2 bytes a pixel, 48000 bytes, so the file size rather than 40000
    // pixels bounds the first reservation.
    ASSERT_LT(testfiles::read_file(paths[1]).size(), 1.2 * numx * numy);

    auto view = make_view();
    load(*view, paths[0]);
    // Address and capacity after the first load; each later frame of the same size must reuse this
    // buffer in place.
    const int32_t* buffer = view->pixels().data();
    const size_t capacity = view->pixels().capacity();
    for (size_t k = 1; k < paths.size(); ++k) {
        SCOPED_TRACE(paths[k]);
        load(*view, paths[k]);
        EXPECT_EQ(view->pixels(), frame_with_jumps(series[k]));
        EXPECT_EQ(view->pixels().data(), buffer);
        EXPECT_EQ(view->pixels().capacity(), capacity);
    }
}

TEST_F(LoadTest, ValuesGoOnlyWhereTheZoomWritesNone)
{
    const std::string path = dir.file("frame.cbf");
    testfiles::write_file(path, pilatus_cbf(8, 8, squares(), 3000));
    struct Case {
        double zoom;
        bool released;
    };
    // Pixel values are written above a zoom of 32.
    for (const Case& c : {Case{1.0, true}, Case{0.25, true}, Case{32.0, true}, Case{33.0, false}, Case{64.0, false}}) {
        SCOPED_TRACE(c.zoom);
        auto view = make_view();
        load(*view, path);
        view->setTransform(QTransform::fromScale(c.zoom, c.zoom));
        QApplication::processEvents();
        const QImage before = view->viewport()->grab().toImage();
        const QImage picture = view->picture();
        // The call reports whether it freed the values, and when it does, pixels and indices are
        // both empty.
        EXPECT_EQ(view->releaseValuesNotDrawn(), c.released);
        EXPECT_EQ(view->pixels().empty(), c.released);
        EXPECT_EQ(view->indices().empty(), c.released);
        if (!c.released) {
            EXPECT_EQ(view->pixels(), squares());
        }
        // What the view shows, and its picture, stay as they were.
        EXPECT_EQ(view->picture(), picture);
        // The repaint after the release must match the earlier grab, so drawing at these zooms
        // does not need the values.
        view->viewport()->update();
        QApplication::processEvents();
        EXPECT_EQ(view->viewport()->grab().toImage(), before);
    }
}
