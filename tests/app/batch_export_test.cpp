// Batch export through the real binary: the picture's kind, size and content for each way of
// naming it and sizing it, the debugging lines with and without -v, and the failures that end the
// run with status 1 and one line naming the picture.
#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "capture.h"
#include "cbf_frame.h"
#include "sanitizer.h"
#include "test_files.h"
#include "xelpor_run.h"

namespace {

using Args = std::vector<std::string>;
using testfiles::RunResult;

constexpr int kWidth = 2463, kHeight = 2527;

const testfiles::TempDir& folder()
{
    static testfiles::TempDir dir;
    return dir;
}

// A PILATUS 6M frame of zeros with two blocks: 100 x 100 pixels of 1023 (log2 10) from column,
// row 1000, and of 31 (log2 5) from column 300, row 200. Shown with the contrast window 0 to 10
// they are black, the grey of level 127 and, for the zeros, 254.
const std::string& frame()
{
    static const std::string path = [] {
        std::vector<int32_t> values(static_cast<size_t>(kWidth) * kHeight, 0);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) {
                values[static_cast<size_t>(1000 + y) * kWidth + 1000 + x] = 1023;
                values[static_cast<size_t>(200 + y) * kWidth + 300 + x] = 31;
            }
        const std::string file = folder().file("frame_0001.cbf");
        testfiles::write_file(file, testfiles::pilatus_cbf(kWidth, kHeight, values));
        return file;
    }();
    return path;
}

const Args kContrast = {"--contrast-low=0", "--contrast-high=10"};

RunResult runXelpor(const Args& args) { return testfiles::run_xelpor(args, {60}); }

// With one gibibyte of address space, where the address sanitizer's shadow memory allows a
// limit: a picture that is made after all fails instead of taking the machine's memory.
RunResult runXelporInLittleMemory(const Args& args) { return testfiles::run_xelpor(args, {30, 1073741824}); }

// Files may grow to `bytes` only; a write beyond fails with EFBIG instead of raising SIGXFSZ.
RunResult runXelporWithFileLimit(const Args& args, long bytes)
{
    std::string line = "trap '' XFSZ; exec /usr/bin/prlimit --fsize=" + std::to_string(bytes) +
                       " -- /usr/bin/timeout 60 \"$0\" \"$@\"";
    Args command = {"-c", line, XELPOR_BINARY_PATH};
    command.insert(command.end(), args.begin(), args.end());
    return testfiles::run_program("/bin/sh", command, testfiles::headless_environment());
}

// Standard error without the platform's own notes.
std::vector<std::string> debugLines(const std::string& err)
{
    std::vector<std::string> lines;
    std::istringstream in(err);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("QStandardPaths:", 0) != 0 && line.find("propagateSizeHints") == std::string::npos)
            lines.push_back(line);
    return lines;
}

enum class Kind { png, jpg, svg };

Kind kindOf(const std::string& content)
{
    if (content.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0)
        return Kind::png;
    if (content.compare(0, 3, "\xff\xd8\xff") == 0)
        return Kind::jpg;
    EXPECT_NE(content.find("<svg"), std::string::npos) << content.substr(0, 200);
    return Kind::svg;
}

// The grey at a picture point given in scene units, at the picture's scale.
int greyAt(const QImage& image, double scale, int x, int y)
{
    return qGray(image.pixel(static_cast<int>(x * scale), static_cast<int>(y * scale)));
}

struct ExportCase {
    const char* name;
    const char* file;  // in the test folder
    Args options;
    Kind kind;
    int width, height;  // of the picture
    double scale;       // picture pixels per image pixel
    std::vector<std::string> lines;  // standard error, "@" standing for the picture's path
};

const std::string kLoad = "MainWindow::loadFrame()";

const ExportCase kCases[] = {
    {"DefaultIsTheWholeImage", "whole.png", {}, Kind::png, 2463, 2527, 1.0, {kLoad, "PNG image file written: \"@\""}},
    {"ScaleTruncatesTheProducts",
     "half.png",
     {"--exportscale=0.5"},
     Kind::png,
     1231,
     1263,
     0.5,
     {kLoad, "PNG image file written: \"@\""}},
    {"ExportRectGivesTheSizeAndTheSmallerScale",
     "rect.png",
     {"--exportrect=0,0,800,600"},
     Kind::png,
     800,
     600,
     600.0 / 2527,
     {kLoad, "PNG image file written: \"@\""}},
    {"EmptyExportRectFallsBackToTheScaledView",
     "empty.png",
     {"--exportrect=0,0,0,0"},
     Kind::png,
     2463,
     2527,
     1.0,
     {kLoad, "PNG image file written: \"@\""}},
    {"VerboseRasterLines",
     "verbose.png",
     {"-v"},
     Kind::png,
     2463,
     2527,
     1.0,
     {kLoad, "reading header", "showrect set to QRectF(0,0 2463x2527)",
      "exportrect size set to size of scaled showrect QRect(0,0 2463x2527)", "exporting image to PNG",
      "  viewRect QRectF(0,0 2463x2527)", "  outputRect QRect(0,0 2463x2527)", "xscale = 1", "yscale = 1",
      "PNG image file written: \"@\""}},
    {"GivenRectanglesAreKept",
     "given.png",
     {"-v", "--showrect=0,0,1231.5,1263.5", "--exportrect=0,0,400,300"},
     Kind::png,
     400,
     300,
     300.0 / 1263.5,
     {kLoad, "reading header", "showrect already set to QRectF(0,0 1231.5x1263.5)",
      "exportrect already set to QRect(0,0 400x300)", "exporting image to PNG",
      "  viewRect QRectF(0,0 1231.5x1263.5)", "  outputRect QRect(0,0 400x300)", "xscale = 0.324807",
      "yscale = 0.237436", "PNG image file written: \"@\""}},
    {"JpgInTheNameSpeaksOfJpgButWritesBySuffix",
     "a.jpg.png",
     {"-v"},
     Kind::png,
     2463,
     2527,
     1.0,
     {kLoad, "reading header", "showrect set to QRectF(0,0 2463x2527)",
      "exportrect size set to size of scaled showrect QRect(0,0 2463x2527)", "exporting image to JPG",
      "  viewRect QRectF(0,0 2463x2527)", "  outputRect QRect(0,0 2463x2527)", "xscale = 1", "yscale = 1",
      "JPG image file written: \"@\""}},
    {"JpgFile", "b.jpg", {}, Kind::jpg, 2463, 2527, 1.0, {kLoad, "JPG image file written: \"@\""}},
    {"SvgLines",
     "out.svg",
     {"-v", "--exportscale=0.5"},
     Kind::svg,
     1231,
     1263,
     0.5,
     {kLoad, "reading header", "showrect set to QRectF(0,0 2463x2527)",
      "exportrect size set to size of scaled showrect QRect(0,0 1231x1263)", "exporting image to SVG",
      "  viewRect QRectF(0,0 2463x2527)", "  outputRect QRect(0,0 1231x1263)",
      "  ui->graphicsView->sceneRect() QRectF(0,0 2463x2527)", "xscale = 0.499797", "yscale = 0.499802",
      "  ui->graphicsView->sceneRect() QRectF(0,0 2463x2527)",
      "  ui->graphicsView->sceneRect() QRectF(0,0 2463x2527)", "SVG image file written: \"@\""}},
    {"UpperCaseSuffixIsSvgWithOnlyItsConfirmation",
     "out.PNG",
     {"-v"},
     Kind::svg,
     2463,
     2527,
     1.0,
     {kLoad, "reading header", "showrect set to QRectF(0,0 2463x2527)",
      "exportrect size set to size of scaled showrect QRect(0,0 2463x2527)", "SVG image file written: \"@\""}},
};

void PrintTo(const ExportCase& c, std::ostream* os) { *os << c.name; }

class Export : public ::testing::TestWithParam<ExportCase> {};

TEST_P(Export, WritesThePicture)
{
    const ExportCase& c = GetParam();
    const std::string out = folder().file(c.file);
    Args args = {frame(), "--export=" + out};
    args.insert(args.end(), kContrast.begin(), kContrast.end());
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = runXelpor(args);
    ASSERT_EQ(run.status, 0) << run.err;

    std::vector<std::string> expected;
    for (std::string line : c.lines) {
        const size_t at = line.find('@');
        if (at != std::string::npos)
            line.replace(at, 1, out);
        expected.push_back(line);
    }
    EXPECT_EQ(debugLines(run.err), expected);
    // The image reader's report of opening the file comes twice: the load, then the header.
    EXPECT_EQ(std::regex_search(run.out, std::regex("total file size in bytes = [0-9]+\n(.|\n)*"
                                                    "total file size in bytes = [0-9]+\n")),
              true);

    const std::string content = testfiles::read_file(out);
    ASSERT_EQ(kindOf(content), c.kind);
    if (c.kind == Kind::svg) {
        // Size in millimetres at the generator's 72 dots per inch, the view box in pixels.
        std::smatch m;
        ASSERT_TRUE(std::regex_search(content, m, std::regex("width=\"([0-9.]+)mm\" height=\"([0-9.]+)mm\"")));
        EXPECT_NEAR(std::stod(m[1]), c.width * 25.4 / 72, 0.01);
        EXPECT_NEAR(std::stod(m[2]), c.height * 25.4 / 72, 0.01);
        EXPECT_NE(content.find("viewBox=\"0 0 " + std::to_string(c.width) + " " + std::to_string(c.height) + "\""),
                  std::string::npos);
        EXPECT_NE(content.find("<title>" + frame() + "</title>"), std::string::npos);
        EXPECT_NE(content.find("<desc>" + frame() + "</desc>"), std::string::npos);
        return;
    }
    QImage image;
    ASSERT_TRUE(image.loadFromData(QByteArray::fromStdString(content)));
    EXPECT_EQ(image.width(), c.width);
    EXPECT_EQ(image.height(), c.height);
    // Block centres and the zeros between; JPEG may shift a grey a little.
    const int tolerance = c.kind == Kind::jpg ? 6 : 0;
    EXPECT_NEAR(greyAt(image, c.scale, 1050, 1050), 0, tolerance);
    EXPECT_NEAR(greyAt(image, c.scale, 350, 250), 127, tolerance);
    EXPECT_NEAR(greyAt(image, c.scale, 700, 700), 254, tolerance);
    EXPECT_EQ(qAlpha(image.pixel(image.width() / 3, image.height() / 3)), 255);
}

INSTANTIATE_TEST_SUITE_P(Batch, Export, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ExportCase>& info) { return std::string(info.param.name); });

// A picture rectangle away from 0, 0 shifts the drawing; what it leaves out is transparent, never
// left as the memory was.
TEST(BatchExport, OffsetPictureRectangleLeavesATransparentMargin)
{
    const std::string out = folder().file("offset.png");
    Args args = {frame(), "--export=" + out, "--exportrect=100,50,400,300"};
    args.insert(args.end(), kContrast.begin(), kContrast.end());
    const RunResult run = runXelpor(args);
    ASSERT_EQ(run.status, 0) << run.err;
    QImage image(QString::fromStdString(out));
    ASSERT_EQ(image.size(), QSize(400, 300));
    for (const QPoint p : {QPoint(0, 0), QPoint(99, 299), QPoint(399, 49)})
        EXPECT_EQ(qAlpha(image.pixel(p)), 0) << p.x() << "," << p.y();
    for (const QPoint p : {QPoint(100, 50), QPoint(250, 200), QPoint(399, 299)})
        EXPECT_EQ(qAlpha(image.pixel(p)), 255) << p.x() << "," << p.y();
}

struct FailureCase {
    const char* name;
    Args args;          // "@" stands for the test frame, "^" for the test folder
    const char* file;   // the picture named in the message, below the test folder
    const char* reason;  // part of the message
};

const FailureCase kFailures[] = {
    {"NoSuchFolder", {"@", "--export=^/no/such/folder/x.png"}, "no/such/folder/x.png", "No such file"},
    {"NoSuchFolderForSvg", {"@", "--export=^/no/such/folder/x.svg"}, "no/such/folder/x.svg", "No such file"},
    {"SuffixOfNoPictureFormat", {"@", "--export=^/x.png.unknown"}, "x.png.unknown", "suffix \"unknown\""},
    {"FolderAsPicture", {"@", "--export=^"}, "", "ectory"},
    {"PictureWithoutPixels", {"@", "--exportscale=0.0001", "--export=^/tiny.png"}, "tiny.png", "0 x 0 pixels"},
    {"SvgWithoutPixels", {"@", "--exportscale=0.0001", "--export=^/tiny.svg"}, "tiny.svg", "0 x 0 pixels"},
    {"NegativeScale", {"@", "--exportscale=-1", "--export=^/neg.png"}, "neg.png", "no picture of -2463 x -2527 pixels can be made"},
    // Lengths below what a rectangle can hold: still no picture, and no overflow on the way.
    {"HugeNegativeScale", {"@", "--exportscale=-1e38", "--export=^/neg.png"}, "neg.png",
     "no picture of -2147483647 x -2147483647 pixels can be made"},
    {"HugeNegativeScaleSvg", {"@", "--exportscale=-1e38", "--export=^/neg.svg"}, "neg.svg", "no picture of -2147483647"},
    {"MissingImage", {"^/missing_0001.cbf", "--export=^/m.png"}, "m.png", "missing_0001.cbf"},
    {"NoImage", {"--export=^/n.png"}, "n.png", "no image file"},
};

class ExportFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ExportFailure, EndsWithStatusOneAndOneLineNamingThePicture)
{
    const FailureCase& c = GetParam();
    testfiles::TempDir dir;
    Args args;
    for (std::string arg : c.args) {
        if (arg == "@")
            arg = frame();
        const size_t at = arg.find('^');
        if (at != std::string::npos)
            arg.replace(at, 1, dir.path());
        args.push_back(arg);
    }
    const RunResult run = runXelpor(args);
    EXPECT_EQ(run.status, 1);
    const std::string picture = *c.file ? dir.file(c.file) : dir.path();
    std::vector<std::string> failures;
    for (const std::string& line : debugLines(run.err))
        if (line.rfind("xelpor: ", 0) == 0)
            failures.push_back(line);
    ASSERT_EQ(failures.size(), 1u) << run.err;
    EXPECT_EQ(failures[0].rfind("xelpor: cannot export \"" + picture + "\": ", 0), 0u) << failures[0];
    EXPECT_NE(failures[0].find(c.reason), std::string::npos) << failures[0];
    EXPECT_EQ(run.err.find("image file written"), std::string::npos) << run.err;
    if (*c.file) {
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(picture)));
    }
    // An image that did not load is not read again for the picture's size.
    const std::string unreadable = testfiles::lines_starting_with(run.out, {"no read permission"});
    EXPECT_LE(std::count(unreadable.begin(), unreadable.end(), '\n'), 1) << run.out;
}

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(Batch, ExportFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

namespace {

// The lines of a run's standard error that report a failed export.
std::vector<std::string> failureLines(const RunResult& run)
{
    std::vector<std::string> failures;
    for (const std::string& line : debugLines(run.err))
        if (line.rfind("xelpor: ", 0) == 0)
            failures.push_back(line);
    return failures;
}

// Blocks of 5 x 5 pixels in diagonal stripes of eleven greys (log2 of the value from 0 to 10,
// under the contrast window 0 to 10), so that a shift of the drawn area changes what many points
// show.
constexpr int kBlock = 5;

std::string stripedFrame(const testfiles::TempDir& dir, int width, int height)
{
    std::vector<int32_t> values;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            values.push_back((1 << ((x / kBlock + 2 * (y / kBlock)) % 11)) - 1);
    const std::string file = dir.file("stripes_0001.cbf");
    testfiles::write_file(file, testfiles::pilatus_cbf(width, height, values));
    return file;
}

// Whether a scene coordinate lies inside a block, at least 1.5 pixels from its edges, where a
// scaler that smooths and one that does not give the same grey.
bool inBlockInterior(double scene)
{
    const double within = scene - kBlock * std::floor(scene / kBlock);
    return within >= 1.5 && within <= kBlock - 1.5;
}

struct HugeCase {
    const char* name;
    bool wholeDetector;  // the 2463 x 2527 frame, else one of 300 x 200
    Args options;
    const char* file;
    const char* reason;  // part of the message
};

const HugeCase kHuge[] = {
    {"ScaleFiftyOfADetector", true, {"--exportscale=50"}, "fifty.png", "123150 x 126350 pixels is more than the 268435456"},
    {"ScaleOfAHundredAndTen", false, {"--exportscale=110"}, "more.png", "33000 x 22000 pixels is more than the 268435456"},
    {"ScaleOfAHundredAndTenJpg", false, {"--exportscale=110"}, "more.jpg", "33000 x 22000 pixels is more than the 268435456"},
    {"ScaleOfAHundredAndTenSvg", false, {"--exportscale=110"}, "more.svg", "33000 x 22000 pixels is more than the 268435456"},
    {"ScaleBeyondTheIntegers", false, {"--exportscale=1e30"}, "far.png", "2147483647 x 2147483647 pixels is more than the 268435456"},
    {"JustAboveTheLimit", false, {"--exportrect=0,0,16385,16384"}, "limit.png", "268435456 pixels"},
    {"JustAboveTheLimitSvg", false, {"--exportrect=0,0,16384,16385"}, "limit.svg", "268435456 pixels"},
    {"JpgTooWide", false, {"--exportrect=0,0,65536,10"}, "wide.jpg", "65500"},
    {"JpgTooHigh", false, {"--exportrect=0,0,10,65536"}, "high.jpg", "65500"},
    // Sides that the format could store but its writer refuses.
    {"JpgJustTooWide", false, {"--exportrect=0,0,65501,10"}, "wide.jpg", "65501 x 10 pixels is more than the 65500"},
    {"JpgJustTooHigh", false, {"--exportrect=0,0,10,65535"}, "high.jpg", "10 x 65535 pixels is more than the 65500"},
    {"JpegTooWide", false, {"--exportrect=0,0,65520,10"}, "wide.jpeg.png.jpeg", "65500"},
};

void PrintTo(const HugeCase& c, std::ostream* os) { *os << c.name; }

class HugePicture : public ::testing::TestWithParam<HugeCase> {};

// Refused from the sizes alone: nothing is drawn, so the run ends at once even with little memory.
TEST_P(HugePicture, IsRefusedBeforeAnythingIsMade)
{
    const HugeCase& c = GetParam();
    testfiles::TempDir dir;
    const std::string image = c.wholeDetector ? frame() : stripedFrame(dir, 300, 200);
    const std::string out = dir.file(c.file);
    Args args = {image, "--export=" + out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = runXelporInLittleMemory(args);
    EXPECT_EQ(run.status, 1) << run.err;
    const std::vector<std::string> failures = failureLines(run);
    ASSERT_EQ(failures.size(), 1u) << run.err;
    EXPECT_EQ(failures[0].rfind("xelpor: cannot export \"" + out + "\": ", 0), 0u) << failures[0];
    EXPECT_NE(failures[0].find(c.reason), std::string::npos) << failures[0];
    EXPECT_EQ(run.err.find("image file written"), std::string::npos) << run.err;
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(out)));
}

INSTANTIATE_TEST_SUITE_P(Batch, HugePicture, ::testing::ValuesIn(kHuge),
                         [](const ::testing::TestParamInfo<HugeCase>& info) { return std::string(info.param.name); });

// The width limit is the JPEG format's; a PNG of the same size is written.
TEST(BatchExport, WidePngIsNotHeldToTheJpgLimit)
{
    testfiles::TempDir dir;
    const std::string out = dir.file("wide.png");
    const RunResult run =
        runXelporInLittleMemory({stripedFrame(dir, 300, 200), "--export=" + out, "--exportrect=0,0,70000,10"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(QImage(QString::fromStdString(out)).size(), QSize(70000, 10));
}

// A frame of 16 megapixels as an SVG under the memory limits a shared machine sets: the document
// that the generator builds in memory fits, as it did when the export was one thread and wrote
// straight to its file.
TEST(BatchExport, LargeFrameAsSvgWithinAMemoryLimit)
{
    if (testfiles::kAddressSanitizer)
        GTEST_SKIP() << "no address-space limit fits the sanitizer's shadow memory";
    testfiles::TempDir dir;
    const int width = 4148, height = 4362;
    std::vector<int32_t> values(static_cast<size_t>(width) * height);
    uint32_t state = 12345;
    for (int32_t& v : values) {  // small noisy counts, as a detector's background gives
        state = state * 1664525u + 1013904223u;
        v = static_cast<int32_t>(state >> 28);
    }
    const std::string image = dir.file("large_0001.cbf");
    testfiles::write_file(image, testfiles::pilatus_cbf(width, height, values));
    for (long long limit : {900LL << 20, 1000LL << 20}) {
        SCOPED_TRACE(limit);
        const std::string out = dir.file("large.svg");
        const RunResult run = testfiles::run_xelpor({image, "--export=" + out}, {120, limit});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(failureLines(run).size(), 0u) << run.err;
        const std::string svg = testfiles::read_file(out);
        EXPECT_NE(svg.find("<svg"), std::string::npos);
        EXPECT_NE(svg.find("</svg>"), std::string::npos);
    }
}

struct WriteFailureCase {
    const char* name;
    const char* file;
};

const WriteFailureCase kWriteFailures[] = {{"Png", "out.png"}, {"Jpg", "out.jpg"}, {"Svg", "out.svg"}};

void PrintTo(const WriteFailureCase& c, std::ostream* os) { *os << c.name; }

class WriteFailure : public ::testing::TestWithParam<WriteFailureCase> {};

// A full disk, as a link to /dev/full shows it: the system's reason, status 1, and neither the
// link nor the device is removed.
TEST_P(WriteFailure, FullDiskGivesTheSystemsReason)
{
    testfiles::TempDir dir;
    const std::string out = dir.file(GetParam().file);
    ASSERT_EQ(symlink("/dev/full", out.c_str()), 0);
    const RunResult run = runXelpor({stripedFrame(dir, 300, 200), "--export=" + out});
    EXPECT_EQ(run.status, 1) << run.err;
    const std::vector<std::string> failures = failureLines(run);
    ASSERT_EQ(failures.size(), 1u) << run.err;
    EXPECT_EQ(failures[0], "xelpor: cannot export \"" + out + "\": No space left on device");
    EXPECT_EQ(run.err.find("image file written"), std::string::npos) << run.err;
    struct stat link {};
    ASSERT_EQ(lstat(out.c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    struct stat device {};
    ASSERT_EQ(stat("/dev/full", &device), 0);
    EXPECT_TRUE(S_ISCHR(device.st_mode));
}

// A write cut short on a regular file (here by a file size limit, "File too large"): no partial
// picture is left, and an older picture of the same name stays as it was.
TEST_P(WriteFailure, PartialFileIsDroppedAndTheOlderOneKept)
{
    for (bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "over an older file" : "a new file");
        testfiles::TempDir dir;
        const std::string out = dir.file(GetParam().file);
        const std::string image = stripedFrame(dir, 300, 200);
        if (existed)
            testfiles::write_file(out, std::string("older"));
        const RunResult run = runXelporWithFileLimit({image, "--export=" + out}, 1000);
        EXPECT_EQ(run.status, 1) << run.err;
        const std::vector<std::string> failures = failureLines(run);
        ASSERT_EQ(failures.size(), 1u) << run.err;
        EXPECT_EQ(failures[0], "xelpor: cannot export \"" + out + "\": File too large");
        EXPECT_EQ(run.err.find("image file written"), std::string::npos) << run.err;
        if (existed) {
            EXPECT_EQ(testfiles::read_file(out), "older");
        } else {
            EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(out)));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Batch, WriteFailure, ::testing::ValuesIn(kWriteFailures),
                         [](const ::testing::TestParamInfo<WriteFailureCase>& info) {
                             return std::string(info.param.name);
                         });

struct AreaCase {
    const char* name;
    QRectF showrect;
    Args options;
    QSize size;    // of the picture
    double scale;  // picture pixels per scene unit
};

const AreaCase kAreas[] = {
    {"LowerRightQuarter", QRectF(100, 75, 100, 75), {}, QSize(100, 75), 1.0},
    {"UpperLeftQuarter", QRectF(0, 0, 100, 75), {}, QSize(100, 75), 1.0},
    {"InnerAreaScaled", QRectF(37, 20, 120, 90), {"--exportscale=2"}, QSize(240, 180), 2.0},
    {"InnerAreaInAWiderPicture", QRectF(50, 40, 100, 75), {"--exportrect=0,0,300,75"}, QSize(300, 75), 1.0},
};

void PrintTo(const AreaCase& c, std::ostream* os) { *os << c.name; }

class SvgArea : public ::testing::TestWithParam<AreaCase> {};

// The SVG shows the scene area of the PNG made with the same options: rasterised, it has the
// PNG's grey at every point of the area that lies well inside a block (the SVG's rasteriser
// smooths the frame where the PNG does not).
TEST_P(SvgArea, IsThatOfThePng)
{
    const AreaCase& c = GetParam();
    testfiles::TempDir dir;
    const std::string image = stripedFrame(dir, 200, 150);
    const QRectF& r = c.showrect;
    const std::string showrect = "--showrect=" + std::to_string(int(r.x())) + "," + std::to_string(int(r.y())) +
                                 "," + std::to_string(int(r.width())) + "," + std::to_string(int(r.height()));
    for (const char* name : {"area.png", "area.svg"}) {
        Args args = {image, "--export=" + dir.file(name), showrect};
        args.insert(args.end(), kContrast.begin(), kContrast.end());
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult run = runXelpor(args);
        ASSERT_EQ(run.status, 0) << run.err;
    }
    const std::string drawn = dir.file("drawn.png");
    const RunResult rsvg = testfiles::run_program(
        "/usr/bin/rsvg-convert", {"-w", std::to_string(c.size.width()), "-h", std::to_string(c.size.height()), "-o",
                                  drawn, dir.file("area.svg")});
    ASSERT_EQ(rsvg.status, 0) << "rsvg-convert (librsvg2-bin) is needed: " << rsvg.err;

    const QImage png(QString::fromStdString(dir.file("area.png")));
    const QImage svg(QString::fromStdString(drawn));
    ASSERT_EQ(png.size(), c.size);
    ASSERT_EQ(svg.size(), c.size);
    int compared = 0;
    for (int y = 0; y < c.size.height(); ++y)
        for (int x = 0; x < c.size.width(); ++x) {
            const QPointF scene = r.topLeft() + QPointF(x + 0.5, y + 0.5) / c.scale;
            if (!r.contains(scene) || !inBlockInterior(scene.x()) || !inBlockInterior(scene.y()))
                continue;
            ++compared;
            ASSERT_NEAR(qGray(png.pixel(x, y)), qGray(svg.pixel(x, y)), 8) << "at " << x << "," << y;
        }
    EXPECT_GT(compared, c.size.width() * c.size.height() / 10);
}

INSTANTIATE_TEST_SUITE_P(Batch, SvgArea, ::testing::ValuesIn(kAreas),
                         [](const ::testing::TestParamInfo<AreaCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The PNG that an SVG export embeds for the frame, as the bytes of the file it would be.
std::string embeddedPng(const std::string& svg)
{
    std::smatch m;
    if (!std::regex_search(svg, m, std::regex("xlink:href=\"data:image/png;base64,([^\"]*)\"")))
        return std::string();
    return QByteArray::fromBase64(QByteArray::fromStdString(m[1])).toStdString();
}

// PNG colour types (the byte after the bit depth in the header chunk).
constexpr int kPngGrey = 0, kPngRgb = 2;

int pngColourType(const std::string& png) { return png.size() > 25 ? static_cast<unsigned char>(png[25]) : -1; }
int pngBitDepth(const std::string& png) { return png.size() > 24 ? static_cast<unsigned char>(png[24]) : -1; }

QImage rasterised(const std::string& svg, const QSize& size)
{
    const std::string drawn = svg + ".drawn.png";
    const RunResult rsvg = testfiles::run_program(
        "/usr/bin/rsvg-convert",
        {"-w", std::to_string(size.width()), "-h", std::to_string(size.height()), "-o", drawn, svg});
    EXPECT_EQ(rsvg.status, 0) << "rsvg-convert (librsvg2-bin) is needed: " << rsvg.err;
    return QImage(QString::fromStdString(drawn)).convertToFormat(QImage::Format_ARGB32);
}

struct SvgPictureCase {
    const char* name;
    Args options;
    int colourType;  // of the embedded PNG
};

const SvgPictureCase kSvgPictures[] = {
    {"GreyFrame", {}, kPngGrey},
    {"InvertedGreyFrame", {"--contrast-invert"}, kPngGrey},
    {"MarkValueThatMarksNothing", {"--mark-value=-5"}, kPngGrey},
    {"RedMarks", {"--mark-value=0"}, kPngRgb},
};

void PrintTo(const SvgPictureCase& c, std::ostream* os) { *os << c.name; }

class SvgPicture : public ::testing::TestWithParam<SvgPictureCase> {};

// The frame's picture goes into the SVG as 8-bit grey when it has no colour: the embedded pixels
// are those of the PNG export, and the SVG rasterises to exactly the pixels of the same document
// with the picture embedded in RGB, as it was before.
TEST_P(SvgPicture, EmbedsGreyWithoutColourAndLooksTheSame)
{
    const SvgPictureCase& c = GetParam();
    testfiles::TempDir dir;
    const QSize size(60, 40);
    const std::string image = stripedFrame(dir, size.width(), size.height());
    for (const char* name : {"frame.png", "frame.svg"}) {
        Args args = {image, "--export=" + dir.file(name)};
        args.insert(args.end(), kContrast.begin(), kContrast.end());
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult run = runXelpor(args);
        ASSERT_EQ(run.status, 0) << run.err;
    }
    const std::string svg = testfiles::read_file(dir.file("frame.svg"));
    const std::string png = embeddedPng(svg);
    ASSERT_FALSE(png.empty()) << svg.substr(0, 2000);
    EXPECT_EQ(pngColourType(png), c.colourType);
    EXPECT_EQ(pngBitDepth(png), 8);

    QImage embedded;
    ASSERT_TRUE(embedded.loadFromData(QByteArray::fromStdString(png)));
    const QImage exported(QString::fromStdString(dir.file("frame.png")));
    ASSERT_EQ(embedded.size(), size);
    ASSERT_EQ(exported.size(), size);
    bool red = false;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            ASSERT_EQ(embedded.pixel(x, y), exported.pixel(x, y)) << "at " << x << "," << y;
            red = red || qRed(exported.pixel(x, y)) != qGreen(exported.pixel(x, y));
        }
    EXPECT_EQ(red, c.colourType == kPngRgb);

    // The same document with the picture as the generator stores an RGB one.
    QByteArray rgb;
    QBuffer buffer(&rgb);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(embedded.convertToFormat(QImage::Format_RGB32).save(&buffer, "PNG"));
    std::string rgbSvg = svg;
    const std::string grey = QByteArray::fromStdString(png).toBase64().toStdString();
    rgbSvg.replace(rgbSvg.find(grey), grey.size(), rgb.toBase64().toStdString());
    testfiles::write_file(dir.file("rgb.svg"), rgbSvg);

    const QImage drawn = rasterised(dir.file("frame.svg"), size);
    const QImage before = rasterised(dir.file("rgb.svg"), size);
    ASSERT_EQ(drawn.size(), size);
    ASSERT_EQ(before.size(), size);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            ASSERT_EQ(drawn.pixel(x, y), before.pixel(x, y)) << "at " << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Batch, SvgPicture, ::testing::ValuesIn(kSvgPictures),
                         [](const ::testing::TestParamInfo<SvgPictureCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

namespace {

// The rows of a PNG file, inflated from its IDAT chunks: each starts with its filter byte.
std::string pngRows(const std::string& png)
{
    std::string deflated;
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
                                (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
        if (png.compare(at + 4, 4, "IDAT") == 0)
            deflated += png.substr(at + 8, length);
        at += 12 + size_t(length);
    }
    return QByteArray(qUncompress(QByteArray(4, '\0') + QByteArray::fromStdString(deflated))).toStdString();
}

// A PNG export holds exactly the pixels of the rendered picture, those that Qt's lossless XPM
// writer stores for the same rendering, with red marks and a transparent margin; its rows are
// stored unfiltered, as the fast writer stores them.
TEST(BatchExport, PngHoldsTheRenderedPixelsInUnfilteredRows)
{
    testfiles::TempDir dir;
    const QSize size(70, 50);
    const std::string image = stripedFrame(dir, 60, 40);
    for (const char* name : {"pixels.png", "pixels.png.xpm"}) {
        Args args = {image, "--export=" + dir.file(name), "--exportrect=7,3,70,50", "--mark-value=0"};
        args.insert(args.end(), kContrast.begin(), kContrast.end());
        const RunResult run = runXelpor(args);
        ASSERT_EQ(run.status, 0) << run.err;
    }
    const QImage png = QImage(QString::fromStdString(dir.file("pixels.png"))).convertToFormat(QImage::Format_ARGB32);
    const QImage xpm =
        QImage(QString::fromStdString(dir.file("pixels.png.xpm"))).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(png.size(), size);
    ASSERT_EQ(xpm.size(), size);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            ASSERT_EQ(png.pixel(x, y), xpm.pixel(x, y)) << "at " << x << "," << y;
    EXPECT_EQ(qAlpha(png.pixel(0, 0)), 0);
    EXPECT_EQ(png.pixel(9, 5), qRgb(255, 0, 0));  // inside the block of zeros at the frame's corner

    const std::string rows = pngRows(testfiles::read_file(dir.file("pixels.png")));
    const size_t rowBytes = 1 + 4 * size_t(size.width());
    ASSERT_EQ(rows.size(), rowBytes * size.height());
    for (int y = 0; y < size.height(); ++y)
        EXPECT_EQ(rows[y * rowBytes], 0) << "row " << y;
}

}  // namespace

namespace {

// A 6 x 4 frame whose values show every form of the pixel-value text, with the text each gets:
// blanks before short numbers, minus signs, the cap at -9999, and exponents.
constexpr int kTextColumns = 6, kTextRows = 4;
const std::vector<std::pair<int32_t, std::string>> kTextValues = {
    {0, "    0"},  {7, "    7"},     {42, "   42"},     {99999, "99999"}, {100000, "100e3"}, {-5, "   -5"},
    {-1, "   -1"}, {-9999, "-9999"}, {-12345, "-9999"}, {12, "   12"},    {123456, "123e3"}, {300, "  300"},
    {5, "    5"},  {88888, "88888"}, {999500, "1000e3"}, {4000, " 4000"}, {2, "    2"},        {17, "   17"},
    {64, "   64"}, {1, "    1"},     {50000, "50000"},  {-57, "  -57"},  {999, "  999"},    {8, "    8"},
};

struct SvgTextCase {
    const char* name;
    Args options;
    QRect pixels;  // the frame's pixels whose values the picture shows
};

const SvgTextCase kSvgTexts[] = {
    {"CornerAtFifty", {"--showrect=0,0,4,3", "--exportscale=50"}, QRect(0, 0, 4, 3)},
    {"InnerAreaInverted", {"--showrect=2,1,3,2", "--exportscale=40", "--contrast-invert"}, QRect(2, 1, 3, 2)},
    {"WholeFrameInAnExportRect", {"--exportrect=0,0,300,200"}, QRect(0, 0, 6, 4)},
};

void PrintTo(const SvgTextCase& c, std::ostream* os) { *os << c.name; }

class SvgPixelValues : public ::testing::TestWithParam<SvgTextCase> {};

// Above a zoom of 32 the values are written into the pixels; an SVG keeps them as text, one
// element per pixel in the order they are drawn (column by column), that a reader can search and
// select, and holds no outlines of them.
TEST_P(SvgPixelValues, AreTextElementsWithTheValues)
{
    const SvgTextCase& c = GetParam();
    testfiles::TempDir dir;
    const std::string image = dir.file("values_0001.cbf");
    std::vector<int32_t> values;
    for (const auto& value : kTextValues)
        values.push_back(value.first);
    testfiles::write_file(image, testfiles::pilatus_cbf(kTextColumns, kTextRows, values));
    Args args = {image, "--export=" + dir.file("values.svg")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = runXelpor(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string svg = testfiles::read_file(dir.file("values.svg"));

    std::vector<std::string> expected;
    for (int x = c.pixels.left(); x <= c.pixels.right(); ++x)
        for (int y = c.pixels.top(); y <= c.pixels.bottom(); ++y)
            expected.push_back(kTextValues[static_cast<size_t>(y * kTextColumns + x)].second);
    std::vector<std::string> texts;
    const std::regex element("<text([^>]*)>([^<]*)</text>");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), element); it != std::sregex_iterator(); ++it) {
        EXPECT_NE((*it)[1].str().find("font-family=\"Monospace\""), std::string::npos) << (*it)[0];
        texts.push_back((*it)[2]);
    }
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(svg.find("<path"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Batch, SvgPixelValues, ::testing::ValuesIn(kSvgTexts),
                         [](const ::testing::TestParamInfo<SvgTextCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

namespace {

// A 200 x 100 frame of smoothly varying values, so that a row drawn in the wrong place or blended
// with the wrong neighbour changes many pixels.
constexpr int kCutNx = 200, kCutNy = 100;
std::vector<int32_t> wavyValues()
{
    std::vector<int32_t> values;
    for (int y = 0; y < kCutNy; ++y)
        for (int x = 0; x < kCutNx; ++x)
            values.push_back(static_cast<int32_t>(60 + 40 * std::sin(x * 0.3) + 30 * std::cos(y * 0.17) +
                                                  (x * 7 + y * 13) % 50));
    return values;
}

// The file of a frame whose transfer broke off after `keep` values: the header and the start of
// the compressed stream, nothing after.
std::string cutFrame(size_t keep)
{
    const std::vector<int32_t> values = wavyValues();
    const std::string stream =
        testfiles::byte_offset_stream(std::vector<int32_t>(values.begin(), values.begin() + long(keep)));
    return pilatus_cbf_header(testfiles::frame_info(kCutNx, kCutNy), values.size(), stream.size()) +
           std::string("\x0c\x1a\x04\xd5", 4) + stream;
}

struct CutCase {
    const char* name;
    size_t keep;  // values the file gives
    Args options;
    const char* suffix;
};

const CutCase kCuts[] = {
    {"HalfARowAtTwoPointThree", 12100, {"--exportscale=2.3"}, "png"},
    {"HalfARowInvertedAtOnePointThree", 12100, {"--exportscale=1.3", "--contrast-invert"}, "png"},
    {"HalfARowAtPointThreeSeven", 12100, {"--exportscale=0.37"}, "png"},
    {"HalfARowAtTwoPointFive", 12100, {"--exportscale=2.5"}, "png"},
    {"HalfARowInAnExportRect", 12100, {"--exportrect=0,0,333,111"}, "png"},
    {"HalfARowInAShowRect", 12100, {"--showrect=37,41,90,33", "--exportscale=3.7"}, "png"},
    {"HalfARowInvertedInAShowRectAndExportRect", 12100,
     {"--showrect=10,50,120,20", "--exportrect=0,0,517,203", "--contrast-invert"}, "png"},
    {"WholeRowsAtOnePointSix", 14000, {"--exportscale=1.6"}, "png"},
    {"OneValueShortAtPointOne", 19999, {"--exportscale=0.1"}, "png"},
    {"TheSixteenthAtFourPointThree", 1250, {"--exportscale=4.3"}, "png"},
    {"HalfARowJpg", 12100, {"--exportscale=2.3"}, "jpg"},
    {"HalfARowInvertedJpg", 12100, {"--exportscale=1.3", "--contrast-invert"}, "jpg"},
    // Files that give less than a sixteenth of their frame.
    {"FiveRowsAtTwoPointFive", 1000, {"--exportscale=2.5"}, "png"},
    {"FiveRowsInvertedAtPointThreeSeven", 1000, {"--exportscale=0.37", "--contrast-invert"}, "png"},
    {"FiveRowsInAnExportRect", 1000, {"--exportrect=0,0,333,111"}, "png"},
    {"FiveRowsAtPointOne", 1000, {"--exportscale=0.1"}, "png"},
    // At larger scales only the last few given rows are drawn a second time, below the others.
    {"SixRowsAtFourPointThree", 1200, {"--exportscale=4.3"}, "png"},
    {"SixRowsInvertedInAShowRectAtSevenPointOne", 1200,
     {"--showrect=20,2,60,10", "--exportscale=7.1", "--contrast-invert"}, "png"},
    {"FiveRowsAndAHalfInAnExportRect", 1100, {"--exportrect=0,0,777,389"}, "png"},
    {"SixRowsJpgAtThreePointNine", 1200, {"--exportscale=3.9"}, "jpg"},
    // The frame's left, right and bottom edges inside the picture, between its pixels.
    {"FiveRowsInAShowRectBeyondTheFrame", 1000, {"--showrect=-3.3,-1.7,210,105", "--exportscale=2.9"}, "png"},
    {"FiveRowsInvertedInAShowRectBeyondTheFrameAtPointThree", 1000,
     {"--showrect=-7.7,-3.1,230,120", "--exportscale=0.3", "--contrast-invert"}, "png"},
    {"PartOfTheFirstRowAtTwoPointFive", 150, {"--exportscale=2.5"}, "png"},
    {"PartOfTheFirstRowInAShowRect", 150, {"--showrect=37,0,90,33", "--exportscale=3.7"}, "png"},
    {"PartOfTheFirstRowInvertedJpg", 150, {"--exportscale=2.3", "--contrast-invert"}, "jpg"},
    {"HalfARowSvg", 12100, {"--exportscale=2.3"}, "svg"},
    {"HalfARowInvertedSvgInAShowRect", 12100, {"--showrect=37,41,90,33", "--exportscale=3.7", "--contrast-invert"},
     "svg"},
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class CutShortFrame : public ::testing::TestWithParam<CutCase> {};

// A frame cut short is drawn as the same frame given in full with the missing pixels invalid: the
// pictures are equal pixel for pixel, also where the given rows end inside a pixel of the picture.
TEST_P(CutShortFrame, LooksLikeTheFullFrameWithTheMissingPixelsInvalid)
{
    const CutCase& c = GetParam();
    testfiles::TempDir dir;
    std::vector<int32_t> filled = wavyValues();
    std::fill(filled.begin() + long(c.keep), filled.end(), -1);
    const std::string cut = dir.file("cut_0001.cbf"), full = dir.file("full_0001.cbf");
    testfiles::write_file(cut, cutFrame(c.keep));
    testfiles::write_file(full, testfiles::pilatus_cbf(kCutNx, kCutNy, filled));
    std::vector<QImage> pictures;
    for (const std::string& image : {cut, full}) {
        const std::string out = image + "." + c.suffix;
        Args args = {image, "--export=" + out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult run = runXelpor(args);
        ASSERT_EQ(run.status, 0) << run.err;
        if (std::string(c.suffix) == "svg") {
            // Rasterised at the size of the PNG made with the same options.
            Args png = {image, "--export=" + image + ".png"};
            png.insert(png.end(), c.options.begin(), c.options.end());
            ASSERT_EQ(runXelpor(png).status, 0);
            pictures.push_back(rasterised(out, QImage(QString::fromStdString(image + ".png")).size()));
        } else {
            pictures.push_back(QImage(QString::fromStdString(out)).convertToFormat(QImage::Format_ARGB32));
        }
    }
    ASSERT_FALSE(pictures[0].isNull());
    ASSERT_EQ(pictures[0].size(), pictures[1].size());
    int differing = 0;
    for (int y = 0; y < pictures[0].height(); ++y)
        for (int x = 0; x < pictures[0].width(); ++x)
            differing += pictures[0].pixel(x, y) != pictures[1].pixel(x, y);
    EXPECT_EQ(differing, 0);
}

INSTANTIATE_TEST_SUITE_P(Batch, CutShortFrame, ::testing::ValuesIn(kCuts),
                         [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

// A file of a few hundred bytes whose header claims a frame of 20000 x 20000 pixels is drawn
// without a picture of the frame it claims: within a gibibyte of memory, at scales where the
// given values and the missing rows meet inside a pixel of the picture.
TEST(BatchExport, FewValuesOfAHugeFrameExportInLittleMemory)
{
    testfiles::TempDir dir;
    const std::vector<int32_t> values = {5, 800, 90, 7000, 3, 60, 12, 400, 9, 30000, 77, 1};
    const std::string stream = testfiles::byte_offset_stream(values);
    const std::string image = dir.file("huge_0001.cbf");
    testfiles::write_file(image, pilatus_cbf_header(testfiles::frame_info(20000, 20000), 400000000, stream.size()) +
                                     std::string("\x0c\x1a\x04\xd5", 4) + stream);
    const Args cases[] = {
        {"--exportscale=0.02", "--export=" + dir.file("small.png")},
        {"--exportscale=0.02", "--export=" + dir.file("small.svg")},
        {"--showrect=0,0,400,300", "--exportscale=0.5", "--export=" + dir.file("corner.png")},
        {"--showrect=0,0,40,30", "--exportscale=2.3", "--export=" + dir.file("corner.jpg")},
        {"--showrect=0,0,40,30", "--exportscale=2.3", "--export=" + dir.file("corner.svg")},
    };
    for (const Args& options : cases) {
        SCOPED_TRACE(options.back());
        Args args = {image};
        args.insert(args.end(), options.begin(), options.end());
        const RunResult run = runXelporInLittleMemory(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("image file written"), std::string::npos) << run.err;
    }
}

}  // namespace
