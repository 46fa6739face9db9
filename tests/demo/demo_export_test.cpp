// The demo run end to end: the generated series exported in batch with its prediction file and
// its SPOT.XDS file shows, on each frame, an ellipse in the first set's colour around every
// reflection predicted there and a cross in the second set's colour on every spot of that frame.
#include <QImage>
#include <QString>
#include <cmath>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "capture.h"
#include "demo_files.h"
#include "test_files.h"

namespace {

// The first two colours that sets take: predictions are loaded first, spots second.
const QRgb kPredictionColour = qRgb(0xe4, 0x1a, 0x1c);
const QRgb kSpotColour = qRgb(0x37, 0x7e, 0xb8);

// A pixel tinted towards a colour: the picture is grey, so any clear tint comes from an overlay.
bool tinted(QRgb pixel, QRgb colour)
{
    const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
    if (colour == kPredictionColour)
        return r - g > 40 && r - b > 40;
    return b - r > 40 && b - g > 15;
}

// Whether a tinted pixel lies within a ring of radii inner to outer around a point.
bool tintNear(const QImage& image, double x, double y, double inner, double outer, QRgb colour)
{
    for (int py = static_cast<int>(y - outer) - 1; py <= static_cast<int>(y + outer) + 1; ++py)
        for (int px = static_cast<int>(x - outer) - 1; px <= static_cast<int>(x + outer) + 1; ++px) {
            if (px < 0 || py < 0 || px >= image.width() || py >= image.height())
                continue;
            const double d = std::hypot(px + 0.5 - x, py + 0.5 - y);
            if (d >= inner && d <= outer && tinted(image.pixel(px, py), colour))
                return true;
        }
    return false;
}

int tintedPixels(const QImage& image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += tinted(image.pixel(x, y), colour);
    return n;
}

class DemoExport : public ::testing::TestWithParam<int> {};

TEST_P(DemoExport, ShowsEllipsesAndCrossesOnTheirReflections)
{
    const int n = GetParam();
    testfiles::TempDir dir;
    const DemoGeometry g;
    const DemoFiles files = write_demo(dir.file("demo"), g);
    const std::string picture = dir.file("frame.png");
    const testfiles::RunResult run = testfiles::run_program(
        "/usr/bin/timeout",
        {"60", XELPOR_BINARY_PATH, files.frames[n - 1], "--predictions=" + files.predictions,
         "--spots=" + files.spots, "--export=" + picture},
        {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + dir.path(), "LC_ALL=C"});
    ASSERT_EQ(run.status, 0) << run.err;
    QImage image(QString::fromStdString(picture));
    ASSERT_EQ(image.size(), QSize(g.width, g.height));

    int ellipses = 0, found = 0;
    for (const DemoReflection& r : make_demo_reflections(g)) {
        // Reflections centred on this frame: surely selected, with an ellipse of a few pixels.
        if (std::fabs((n - 0.5) - r.z) > 0.3)
            continue;
        ++ellipses;
        double x, y;
        spot_centre(r, n, x, y);
        found += tintNear(image, x, y, 1.0, 3.5 * r.sigma_radial + 2, kPredictionColour);
    }
    EXPECT_GE(ellipses, 10);
    EXPECT_EQ(found, ellipses);

    // The spots of this frame, as the file gives them: z in (n - 1, n].
    int crosses = 0;
    found = 0;
    std::istringstream spots(testfiles::read_file(files.spots));
    double x, y, z;
    std::string rest;
    while (spots >> x >> y >> z && std::getline(spots, rest)) {
        if (!(z > n - 1 && z <= n))
            continue;
        ++crosses;
        found += tintNear(image, x - 0.5, y - 0.5, 0.0, 3.0, kSpotColour);
    }
    EXPECT_GE(crosses, 50);
    EXPECT_EQ(found, crosses);
}

INSTANTIATE_TEST_SUITE_P(Demo, DemoExport, ::testing::Values(1, 2, 3));

TEST(DemoExportPlain, WithoutSetsThePictureIsGrey)
{
    testfiles::TempDir dir;
    const DemoFiles files = write_demo(dir.file("demo"));
    const std::string picture = dir.file("plain.png");
    const testfiles::RunResult run = testfiles::run_program(
        "/usr/bin/timeout", {"60", XELPOR_BINARY_PATH, files.frames[0], "--export=" + picture},
        {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + dir.path(), "LC_ALL=C"});
    ASSERT_EQ(run.status, 0) << run.err;
    QImage image(QString::fromStdString(picture));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(tintedPixels(image, kPredictionColour), 0);
    EXPECT_EQ(tintedPixels(image, kSpotColour), 0);
}

}  // namespace
