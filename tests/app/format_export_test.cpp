// A small frame of every detector family through the real program: written to disk, opened,
// reported and exported to PNG. The report's statistics are checked against values computed here
// from the pixels the frame holds, the picture's size against the frame's, and the grey of its
// brightest and darkest pixel against the contrast window given on the command line.
#include <QImage>
#include <QPoint>
#include <QString>
#include <cmath>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "capture.h"
#include "cbf_frame.h"
#include "../imageio/detector_fixtures.h"
#include "../imageio/frame_builders.h"
#include "../imageio/imgcif_fixture.h"
#include "test_files.h"
#include "xelpor_run.h"

namespace {

using testfiles::Bytes;
using Writer = void (*)(const std::string&, const Bytes&);

void writePlain(const std::string& path, const Bytes& content) { testfiles::write_file(path, content); }

// 16-bit detector values as the decoder delivers them.
std::vector<int32_t> pixels16(int count) { return fixtures::fixture_pixels(static_cast<size_t>(count)); }

// R-AXIS stores counts above 32767 divided by the compression ratio's multiplier, top bit set.
std::vector<int32_t> raxisPixels()
{
    std::vector<int32_t> v = pixels16(fixtures::RAXIS_NX * fixtures::RAXIS_NY);
    for (int32_t& p : v)
        if (p > 32767)
            p = (p & 32767) * 32;
    return v;
}

// A counting detector's frame: a ramp with module gaps (-1), one hot pixel and a few zeros.
constexpr int kCountNx = 20, kCountNy = 10;
std::vector<int32_t> countingPixels()
{
    std::vector<int32_t> v;
    for (int i = 0; i < kCountNx * kCountNy; ++i)
        v.push_back(i % 9 == 4 ? -1 : (i * 13) % 250);
    v[7 * kCountNx + 13] = 90000;
    return v;
}

// imgCIF's byte-offset section here moves at most one signed byte per pixel, from 0: a slow wave.
constexpr int kCifNx = 12, kCifNy = 8;
std::vector<int32_t> cifPixels()
{
    std::vector<int32_t> v;
    for (int i = 0; i < kCifNx * kCifNy; ++i)
        v.push_back(static_cast<int32_t>(std::lround(100 + 90 * std::sin(i * 0.21))));
    return v;
}

std::vector<int32_t> bytesAsPixels(const Bytes& b) { return std::vector<int32_t>(b.begin(), b.end()); }

struct FormatCase {
    const char* name;
    const char* file;
    std::function<Bytes()> content;
    Writer write;
    const char* format;  // as the program names it
    int numx, numy;
    std::function<std::vector<int32_t>()> pixels;  // decoded, row by row
    int32_t lower, upper;                          // valid values: lower <= v <= upper
};

Bytes text(const std::string& s) { return testfiles::to_bytes(s); }

const FormatCase kCases[] = {
    {"ADSC", "lyso_1_001.img", fixtures::adsc_frame, writePlain, "ADSC", fixtures::ADSC_NX, fixtures::ADSC_NY,
     [] { return pixels16(fixtures::ADSC_NX * fixtures::ADSC_NY); }, 1, 65535},
    {"ADSC_gzip", "lyso_1_001.img.gz", fixtures::adsc_frame, testfiles::write_gzip, "ADSC", fixtures::ADSC_NX,
     fixtures::ADSC_NY, [] { return pixels16(fixtures::ADSC_NX * fixtures::ADSC_NY); }, 1, 65535},
    {"MarCCD", "lyso_001.mccd", fixtures::marccd_frame, writePlain, "MARCCD", fixtures::MARCCD_NX,
     fixtures::MARCCD_NY, [] { return pixels16(fixtures::MARCCD_NX * fixtures::MARCCD_NY); }, 1, 65535},
    {"RAXIS", "lyso_001.osc", [] { return fixtures::raxis_frame(true); }, writePlain, "RAXIS", fixtures::RAXIS_NX,
     fixtures::RAXIS_NY, raxisPixels, 0, 262136},
    {"RigakuCCD", "lyso_1_001.img", [] { return builders::rigaku_file(builders::ccd_lines(), 2048, 16 * 12, 2); },
     writePlain, "RIGAKU", 16, 12, [] { return builders::rigaku_pixels(16 * 12, 2); }, 0, 65534},
    {"RigakuPilatus", "lyso_1_001.img",
     [] { return builders::rigaku_file(builders::pilatus_lines(), 4096, 16 * 12, 4); }, writePlain,
     "RIGAKU/Pilatus", 16, 12, [] { return builders::rigaku_pixels(16 * 12, 4); }, 0, 1048499},
    {"RigakuEiger", "lyso_1_001.img",
     [] {
         // Saturating above the 32-bit ramp's first values, so that more than one pixel is valid.
         builders::RigakuLines lines = builders::eiger_lines();
         return builders::rigaku_file(lines.set("SATURATED_VALUE", "1048500"), 1024, 16 * 12, 4);
     },
     writePlain, "RIGAKU/Eiger", 16, 12, [] { return builders::rigaku_pixels(16 * 12, 4); }, 0, 1048499},
    {"Bruker", "lyso_01_0001.sfrm", [] { return builders::bruker_file(builders::typical_records()); }, writePlain,
     "BRUKER", 32, 32, [] { return bytesAsPixels(builders::bruker_pixels()); }, 0, 60000},
    {"PilatusCBF", "lyso_1_00001.cbf",
     [] { return text(testfiles::pilatus_cbf(kCountNx, kCountNy, countingPixels())); }, writePlain, "Pilatus",
     kCountNx, kCountNy, countingPixels, 0, 1048500},
    {"PilatusCBF_bzip2", "lyso_1_00001.cbf.bz2",
     [] { return text(testfiles::pilatus_cbf(kCountNx, kCountNy, countingPixels())); }, testfiles::write_bzip2,
     "Pilatus", kCountNx, kCountNy, countingPixels, 0, 1048500},
    {"XdsSpecial", "GAIN.cbf", [] { return text(builders::xds_file("data_GAIN.cbf")); }, writePlain, "XDS/Special",
     4, 3, [] { return std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}; }, 0, 1073741824},
    {"ImgCif", "lyso_1_00001.cbf",
     [] {
         std::vector<int> values;
         for (int32_t v : cifPixels())
             values.push_back(v);
         return text(imgcif::Header(kCifNx, kCifNy)
                         .set_binary(imgcif::binary_pair_section(values, kCifNx, kCifNy))
                         .file());
     },
     writePlain, "IMGCIF/CBF", kCifNx, kCifNy, cifPixels, 0, 1048500},
};

// Statistics of the valid pixels, and where the first darkest and first brightest one lie.
struct Expected {
    int64_t valid = 0;
    int32_t minValue = 0, maxValue = 0;
    size_t darkest = 0, brightest = 0;
};

Expected expectedOf(const std::vector<int32_t>& pixels, int32_t lower, int32_t upper)
{
    Expected e;
    bool first = true;
    for (size_t i = 0; i < pixels.size(); ++i) {
        const int32_t v = pixels[i];
        if (v < lower || v > upper)
            continue;
        ++e.valid;
        if (first || v < e.minValue) {
            e.minValue = v;
            e.darkest = i;
        }
        if (first || v > e.maxValue) {
            e.maxValue = v;
            e.brightest = i;
        }
        first = false;
    }
    return e;
}

double log2p1(int32_t v) { return v <= 1 ? v : std::log2(static_cast<double>(v) + 1.0); }

std::string number(double v)
{
    std::ostringstream s;
    s.precision(6);
    s << v;
    return s.str();
}

testfiles::RunResult runXelpor(const std::vector<std::string>& args) { return testfiles::run_xelpor(args, {60}); }

bool hasLine(const std::string& out, const std::string& start)
{
    return out.rfind(start, 0) == 0 || out.find("\n" + start) != std::string::npos;
}

class FormatExport : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatExport, OpensReportsAndExports)
{
    const FormatCase& c = GetParam();
    testfiles::TempDir dir;
    const std::string frame = dir.file(c.file);
    const std::string png = dir.file("out.png");
    c.write(frame, c.content());

    const std::vector<int32_t> pixels = c.pixels();
    ASSERT_EQ(pixels.size(), static_cast<size_t>(c.numx) * c.numy);
    const Expected e = expectedOf(pixels, c.lower, c.upper);
    ASSERT_LT(log2p1(e.minValue) + 0.01, log2p1(e.maxValue) - 0.01);
    // A window just inside the darkest and brightest values: those get the first and the last
    // colour of the grey ramp, whatever the values between.
    const std::string low = number(log2p1(e.minValue) + 0.005);
    const std::string high = number(log2p1(e.maxValue) - 0.005);

    const testfiles::RunResult r =
        runXelpor({"--contrast-low=" + low, "--contrast-high=" + high, "--export=" + png, frame});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(hasLine(r.out, std::string(" >>> Image format detected as ") + c.format + "\n")) << r.out;

    const int64_t total = static_cast<int64_t>(c.numx) * c.numy;
    EXPECT_TRUE(hasLine(r.out, "         valid pixels = " + std::to_string(e.valid) + " (")) << r.out;
    EXPECT_TRUE(hasLine(r.out, "       invalid pixels = " + std::to_string(total - e.valid) + " (")) << r.out;
    EXPECT_TRUE(hasLine(r.out, "        minimum value = " + std::to_string(e.minValue) + " (log2p1 ")) << r.out;
    EXPECT_TRUE(hasLine(r.out, "        maximum value = " + std::to_string(e.maxValue) + " (log2p1 ")) << r.out;
    EXPECT_TRUE(hasLine(r.out, " qc,qd = " + low + " " + high + "\n")) << r.out;

    QImage image(QString::fromStdString(png));
    ASSERT_FALSE(image.isNull()) << r.out << r.err;
    EXPECT_EQ(image.width(), c.numx);
    EXPECT_EQ(image.height(), c.numy);
    auto greyAt = [&](size_t i) {
        return qGray(image.pixel(static_cast<int>(i % c.numx), static_cast<int>(i / c.numx)));
    };
    EXPECT_EQ(greyAt(e.brightest), 0) << "brightest pixel " << e.brightest << " = " << e.maxValue;
    EXPECT_EQ(greyAt(e.darkest), 254) << "darkest pixel " << e.darkest << " = " << e.minValue;
}

INSTANTIATE_TEST_SUITE_P(EachFormat, FormatExport, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// mar345 frames are read for their header only: the program reports the header, says it cannot
// decode the packed pixels, counts every pixel as missing and invalid, and still ends with
// status 0, exporting a picture of the frame's size in the colour of invalid pixels (white).
TEST(HeaderOnlyFormatExport, Mar345GivesTheReportAndAnEmptyPicture)
{
    for (bool bigEndian : {true, false}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        testfiles::TempDir dir;
        const std::string frame = dir.file("lyso_001.mar2300");
        const std::string png = dir.file("out.png");
        testfiles::write_file(frame, fixtures::mar345_frame(bigEndian));
        const testfiles::RunResult r = runXelpor({"--export=" + png, frame});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        for (const std::string line : {
                 " >>> Image format detected as MAR345\n",
                 " Number of pixels in X               = 2300\n",
                 "ImageReader::read_data - not implemented for format = 1\n",
                 " missing pixel values = 5290000 (the file gave 0 of 5290000); counted as invalid\n",
                 "         valid pixels = 0 ( 0 %)\n",
                 "       invalid pixels = 5290000 ( 100 %)\n",
             })
            EXPECT_TRUE(hasLine(r.out, line)) << line << r.out;
        EXPECT_NE(r.err.find("PNG image file written: \"" + png + "\""), std::string::npos) << r.err;
        QImage image(QString::fromStdString(png));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.width(), 2300);
        EXPECT_EQ(image.height(), 2300);
        for (QPoint p : {QPoint(0, 0), QPoint(1150, 1150), QPoint(2299, 2299)})
            EXPECT_EQ(image.pixel(p), qRgb(255, 255, 255)) << p.x() << "," << p.y();
    }
}

}  // namespace
