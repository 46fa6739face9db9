// The demo series read back through the image library: every frame opens as a Pilatus CBF of the
// demo's size, decodes to exactly the pixels that were generated, shows its spots above the
// background, and the prediction and spot files list the reflections in the files' convention.
#include <cmath>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "capture.h"
#include "demo_files.h"
#include "demo_frame.h"
#include "image_reader.h"
#include "test_files.h"

namespace {

// open_result stays -1 until open runs; header and pixels are filled only when open returns 0.
struct Decoded {
    int32_t open_result = -1;
    ImageHeader header;
    std::vector<int32_t> pixels;
};

Decoded decode(const std::string& path)
{
    // Standard output is held by a capture for the whole decode.
    testfiles::CaptureFd quiet(1);
    Decoded d;
    ImageReader reader;
    d.open_result = reader.open(path);
    if (d.open_result != 0)
        return d;
    d.header = reader.get_header();
    // read_data is called only after the reader's header field has been set from get_header.
    reader.header = d.header;
    reader.read_data(d.pixels);
    reader.close();
    return d;
}

class DemoSeries : public ::testing::Test {
protected:
    // The demo is written once for the whole suite and shared through static pointers; teardown
    // deletes files_ before the folder that holds them.
    static void SetUpTestSuite()
    {
        folder_ = new testfiles::TempDir;
        files_ = new DemoFiles(write_demo(folder_->path() + "/demo"));
    }
    static void TearDownTestSuite()
    {
        delete files_;
        delete folder_;
    }
    static testfiles::TempDir* folder_;
    static DemoFiles* files_;
    // Declared before reflections_, so it is built first and can be used by that member's
    // initializer.
    const DemoGeometry geometry_;
    const std::vector<DemoReflection> reflections_ = make_demo_reflections(geometry_);
};

testfiles::TempDir* DemoSeries::folder_ = nullptr;
DemoFiles* DemoSeries::files_ = nullptr;

TEST_F(DemoSeries, WritesANumberedSeriesAndBothSetFiles)
{
    const std::string base = folder_->path() + "/demo/";
    EXPECT_EQ(files_->frames,
              (std::vector<std::string>{base + "demo_0001.cbf", base + "demo_0002.cbf", base + "demo_0003.cbf"}));
    EXPECT_EQ(files_->predictions, base + "demo_filter.txt");
    EXPECT_EQ(files_->spots, base + "SPOT.XDS");
    EXPECT_EQ(static_cast<int>(reflections_.size()), geometry_.reflections);
}

TEST_F(DemoSeries, EachFrameDecodesToTheGeneratedPixels)
{
    for (int n = 1; n <= geometry_.frames; ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const Decoded d = decode(files_->frames[n - 1]);
        ASSERT_EQ(d.open_result, 0);
        EXPECT_EQ(d.header.format, FORMAT_PILATUS);
        EXPECT_EQ(d.header.numx, 1000);
        EXPECT_EQ(d.header.numy, 1000);
        // Frame n covers 0.2 × (n-1) to 0.2 × n in phi; for example, frame 2 covers 0.2 to 0.4.
        EXPECT_FLOAT_EQ(d.header.phis, 0.2f * (n - 1));
        EXPECT_FLOAT_EQ(d.header.phie, 0.2f * n);
        EXPECT_FLOAT_EQ(d.header.dist, 150.0f);
        // The whole decoded vector must equal the generated frame, every pixel exactly.
        EXPECT_TRUE(d.pixels == make_demo_frame(geometry_, reflections_, n));
    }
}

TEST_F(DemoSeries, SpotsStandAboveTheBackgroundAndGapsReadMinusOne)
{
    for (int n = 1; n <= geometry_.frames; ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const Decoded d = decode(files_->frames[n - 1]);
        ASSERT_EQ(d.pixels.size(), 1000u * 1000u);
        // Row-major indexing: pixel (x, y) sits at y × 1000 + x.
        auto at = [&](int x, int y) { return d.pixels[static_cast<size_t>(y) * 1000 + x]; };
        // Module gaps: a column stripe and a row stripe.
        EXPECT_EQ(at(499, 100), -1);
        EXPECT_EQ(at(100, 200), -1);
        // The strong reflections of this frame peak far above the background around them.
        int strong = 0;
        for (const DemoReflection& r : reflections_) {
            // The reflection's intensity times the share of it that falls on frame n; only shares
            // of 1500 counts or more are checked.
            const double counts = r.intensity * frame_fraction(r, n);
            if (counts < 1500.0)
                continue;
            ++strong;
            double x, y;
            spot_centre(r, n, x, y);
            const double background = background_level(std::hypot(x - geometry_.beam_x, y - geometry_.beam_y));
            // The pixel at the truncated centre must exceed five times the local background plus
            // 20; a background of 10 needs more than 70.
            EXPECT_GT(at(static_cast<int>(x), static_cast<int>(y)), 5 * background + 20)
                << "spot at " << x << ", " << y << " with " << counts << " counts";
        }
        EXPECT_GE(strong, 10);
    }
}

// One line of a text file split at white space.
std::vector<double> numbers(const std::string& line)
{
    // Each word goes through atof, so a word that is not a number gives 0 and a blank line gives
    // an empty row.
    std::istringstream in(line);
    std::vector<double> out;
    std::string word;
    while (in >> word)
        out.push_back(std::atof(word.c_str()));
    return out;
}

// One row per line of the file, with blank lines kept as empty rows.
std::vector<std::vector<double>> table(const std::string& path)
{
    std::istringstream in(testfiles::read_file(path));
    std::vector<std::vector<double>> rows;
    std::string line;
    while (std::getline(in, line))
        rows.push_back(numbers(line));
    return rows;
}

TEST_F(DemoSeries, PredictionFileHoldsTheMatrixThenOneProfiledLinePerReflection)
{
    const auto rows = table(files_->predictions);
    // Three matrix rows come first, then one row per reflection in generation order.
    ASSERT_EQ(rows.size(), 3 + reflections_.size());
    for (int i = 0; i < 3; ++i) {
        // Each matrix row has five numbers, and columns 2 to 4 hold that row of the matrix.
        ASSERT_EQ(rows[i].size(), 5u) << "matrix row " << i;
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(rows[i][2 + j], geometry_.matrix[i][j], 1e-7);
    }
    for (size_t i = 0; i < reflections_.size(); ++i) {
        const std::vector<double>& row = rows[3 + i];
        const DemoReflection& r = reflections_[i];
        SCOPED_TRACE("reflection " + std::to_string(i));
        ASSERT_EQ(row.size(), 21u);
        EXPECT_EQ(row[0], r.h);
        EXPECT_EQ(row[1], r.k);
        EXPECT_EQ(row[2], r.l);
        // The file writes x and y 0.5 higher than the reflection's own values: a reflection at x
        // 100.25 is listed near 100.75.
        EXPECT_NEAR(row[3] - 0.5, r.x, 0.006);
        EXPECT_NEAR(row[4] - 0.5, r.y, 0.006);
        EXPECT_NEAR(row[5], r.z, 0.0006);
        EXPECT_GE(row[13], 0.1);  // zeta: kept by the loader's fixed cut
        EXPECT_GT(row[17], 0.0);  // szz: a 3-D profile
        // The profile's drift along z is the spot's drift across the frames.
        EXPECT_NEAR(row[19] / row[17], r.vx, 0.01);
        EXPECT_NEAR(row[20] / row[17], r.vy, 0.01);
    }
}

TEST_F(DemoSeries, SpotFileListsEachReflectionAtItsCentre)
{
    const auto rows = table(files_->spots);
    ASSERT_EQ(rows.size(), reflections_.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("spot " + std::to_string(i));
        ASSERT_EQ(rows[i].size(), 7u);
        EXPECT_NEAR(rows[i][0] - 0.5, reflections_[i].x, 0.006);
        EXPECT_NEAR(rows[i][1] - 0.5, reflections_[i].y, 0.006);
        EXPECT_NEAR(rows[i][2], reflections_[i].z, 0.006);
        // Every listed z lies in (0, frames].
        EXPECT_GT(rows[i][2], 0.0);
        EXPECT_LE(rows[i][2], geometry_.frames);
        EXPECT_GT(rows[i][3], 0.0);
    }
}

// A plain file is made first, and write_demo is asked to create a folder under it. The
// runtime_error must name that file's path, and a call that returns without throwing fails the
// test.
TEST(DemoFilesError, UnwritableFolderNamesIt)
{
    testfiles::TempDir dir;
    testfiles::write_file(dir.file("plain"), std::string("x"));
    try {
        write_demo(dir.file("plain") + "/demo");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(dir.file("plain")), std::string::npos) << e.what();
    }
}

}  // namespace
