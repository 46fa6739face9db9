// The frame report, validity rule and colour indices of the display conversion, without a widget,
// and the same split among threads.
#include <gtest/gtest.h>

#include <QImage>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "frame_conversion.h"
#include "frame_picture.h"
#include "parallel_parts.h"

namespace {

// Splits text at each newline with std::getline. A final newline adds no empty last entry, a blank
// line inside the text stays as an empty string, and empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Compares a report line by line. On a count mismatch the ASSERT returns from this helper only,
// after printing the whole text, and the calling test goes on to its later checks.
void expect_lines(const std::string& text, const std::vector<std::string>& expected)
{
    const std::vector<std::string> got = lines_of(text);
    ASSERT_EQ(got.size(), expected.size()) << text;
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], expected[i]) << "line " << i;
}

// Builds a header from only the four fields the conversion tests vary. Every other field keeps the
// ImageHeader defaults, so a test that needs the XDS type sets it afterwards.
ImageHeader header_of(int32_t format, int32_t numx, int32_t numy, int32_t ovld)
{
    ImageHeader h;
    h.format = format;
    h.numx = numx;
    h.numy = numy;
    h.ovld = ovld;
    return h;
}

// 8 x 8 Pilatus frame of i * i, overload 3000 (the last nine pixels lie above it), with two
// negative pixels.
std::vector<int32_t> squares_fixture()
{
    std::vector<int32_t> px(64);
    // Values run 0, 1, 4 … 3969. i = 55 gives 3025, the first square above 3000, so pixels 55 to
    // 63 are the nine overloads.
    for (int i = 0; i < 64; ++i)
        px[i] = i * i;
    // Two negative pixels give the frame invalid values below the floor as well as above the
    // overload. With the nine overloads that makes the 11 invalid of 64 that kSquaresStatistics
    // expects.
    px[3] = -5;
    px[17] = -100;
    return px;
}

// The statistics block both squares tests expect before their window lines. The maximum 2916 is 54
// squared, the largest square at or below the overload, and its log2p1 11.5103 is log2(2917).
// Shares are cut, not rounded, to one decimal: 53 of 64 is 82.81 and prints 82.8, and 11 of 64 is
// 17.19 and prints 17.1.
const std::vector<std::string> kSquaresStatistics = {
    " Image characteristics:",
    "         valid pixels = 53 ( 82.8 %)",
    "       invalid pixels = 11 ( 17.1 %)",
    "        minimum value = 0 (log2p1 0 )",
    "        maximum value = 2916 (log2p1 11.5103 )",
    "        average value = 1012.4 (log2p1 8.76373 )",
    "             variance = 802524 (log2p1 7.21462 )",
    "                sigma = 895.837 (log2p1 2.68601 )",
    "         1 percentile ~ 1.8 % ~ rel. index ~ 0.003 value ~ 0.0242237 (log2p1 0.0345308)",
    "         2 percentile ~ 3.7 % ~ rel. index ~ 0.089 value ~ 1.03413 (log2p1 1.02441)",
    "         5 percentile ~ 5.6 % ~ rel. index ~ 0.203 value ~ 4.05106 (log2p1 2.33658)",
    "        10 percentile ~ 11.3 % ~ rel. index ~ 0.453 value ~ 36.1207 (log2p1 5.21415)",
    "        25 percentile ~ 26.4 % ~ rel. index ~ 0.66 value ~ 192.579 (log2p1 7.59678)",
    "        50 percentile ~ 50.9 % ~ rel. index ~ 0.835 value ~ 781.027 (log2p1 9.61108)",
    "        75 percentile ~ 75.4 % ~ rel. index ~ 0.929 value ~ 1654.49 (log2p1 10.693)",
    "        90 percentile ~ 90.5 % ~ rel. index ~ 0.972 value ~ 2332.02 (log2p1 11.188)",
    "        95 percentile ~ 96.2 % ~ rel. index ~ 0.988 value ~ 2649.68 (log2p1 11.3721)",
    "        98 percentile ~ 98.1 % ~ rel. index ~ 0.992 value ~ 2735.63 (log2p1 11.4182)",
    "        99 percentile ~ 100 % ~ rel. index ~ 1 value ~ 2916 (log2p1 11.5103)",
};

// Takes the first list by value, so it can append the second and return the copy while the shared
// kSquaresStatistics stays untouched.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

// Sampled rows 1, 3, 5 and 7 are a quarter of the height apart, and each line starts at pixel (row
// − 1) × 8, so row 3 starts at 16. Twenty values are printed from an eight-pixel row, so each line
// runs on into the next rows, and row 7 stops at pixel 63, the end of the vector.
TEST(FrameReport, SampleRowsOfAnEightByEightFrameRunIntoTheNextRows)
{
    std::vector<int32_t> px(64);
    for (int i = 0; i < 64; ++i)
        px[i] = i;
    std::ostringstream out;
    print_sample_rows(out, px, 8, 8);
    expect_lines(out.str(), {
                                "  image(1...20,1) = 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19",
                                "  image(1...20,3) = 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35",
                                "  image(1...20,5) = 32 33 34 35 36 37 38 39 40 41 42 43 44 45 46 47 48 49 50 51",
                                "  image(1...20,7) = 48 49 50 51 52 53 54 55 56 57 58 59 60 61 62 63",
                            });
}

// With 100 rows the sampled rows are 1, 26, 51 and 76. Three pixels fill only the first line, and
// the later lines are empty. A height of 0 repeats row 1, and a height of −4 labels rows 1, 0, −1
// and −2 while each line still shows the two pixels given.
TEST(FrameReport, SampleRowsStopAtTheEndOfAShortOrEmptyPixelVector)
{
    struct Case {
        std::vector<int32_t> px;
        int32_t numx, numy;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{7, 8, 9}, 100, 100,
         {"  image(1...20,1) = 7 8 9", "  image(1...20,26) =", "  image(1...20,51) =", "  image(1...20,76) ="}},
        {{}, 0, 0, {"  image(1...20,1) =", "  image(1...20,1) =", "  image(1...20,1) =", "  image(1...20,1) ="}},
        {{1, 2}, 5, -4, {"  image(1...20,1) = 1 2", "  image(1...20,0) = 1 2", "  image(1...20,-1) = 1 2",
          "  image(1...20,-2) = 1 2"}},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        print_sample_rows(out, c.px, c.numx, c.numy);
        expect_lines(out.str(), c.expected);
    }
}

TEST(FrameReport, StatisticsPercentilesAndAutomaticWindowLineByLine)
{
    ConversionBuffers buffers;
    std::vector<uint8_t> indices;
    std::ostringstream out;
    const FrameConversion conv =
        convert_frame(squares_fixture(), header_of(FORMAT_PILATUS, 8, 8, 3000), DisplaySettings{}, buffers, indices, out);
    expect_lines(out.str(), concat(kSquaresStatistics, {
                                                           "",
                                                           " qc,qd = 4.73472 11.5103",
                                                           " This corresponds to command-line arguments: "
                                                           "--contrast-low=4.73472 --contrast-high=11.5103",
                                                           "",
                                                           " #sum(imgH[i]) = 1",
                                                       }));
    EXPECT_FLOAT_EQ(conv.window.qc, 4.73472f);
    EXPECT_FLOAT_EQ(conv.window.qd, std::log2(2917.0f));

    // Negative pixels 3 and 17 get 0. Pixels up to value 25 lie at or below qc and get 1. Pixel
    // 54, the maximum, and the nine overloads after it get 255. Pixel 7 (value 49) fits 1 + 254 ×
    // (log2 50 − qc)/(qd − qc) ≈ 35.1, cut to 35.
    const std::vector<uint8_t> expected = {
        1,   1,   1,   0,   1,   1,   18,  35,  49,  61,  73,  83,  92,  101, 109, 116,
        123, 0,   136, 142, 147, 152, 157, 162, 167, 171, 176, 180, 184, 187, 191, 195,
        198, 201, 204, 208, 211, 214, 217, 219, 222, 225, 227, 230, 232, 235, 237, 239,
        242, 244, 246, 248, 250, 252, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
    };
    EXPECT_EQ(indices, expected);
}

// Fixing both ends replaces the automatic window. The report still names the automatic numbers in
// its "reset from" lines, and verbose 1 adds three lines of derived values after qc,qd.
TEST(FrameReport, OverridesAndVerboseLines)
{
    DisplaySettings s;
    s.autoLow = false;
    s.low = 2.0f;
    s.autoHigh = false;
    s.high = 9.5f;
    s.verbose = 1;
    ConversionBuffers buffers;
    std::vector<uint8_t> indices;
    std::ostringstream out;
    convert_frame(squares_fixture(), header_of(FORMAT_PILATUS, 8, 8, 3000), s, buffers, indices, out);
    expect_lines(out.str(), concat(kSquaresStatistics, {
                                                           " qc reset from 4.73472 to 2 (via --contrast-low= argument)",
                                                           " qd reset from 11.5103 to 9.5 (via --contrast-high= argument)",
                                                           "",
                                                           " qc,qd = 2 9.5",
                                                           " This corresponds to command-line arguments: "
                                                           "--contrast-low=2 --contrast-high=9.5",
                                                           " qc',qd' = 44.3083 210.464",
                                                           " qqc,qqd = 26.6252 2917",
                                                           " qlow,qhig = 2.95238 11.5103",
                                                           "",
                                                           " #sum(imgH[i]) = 1",
                                                       }));
    // The indices follow the overridden window.
    const std::vector<uint8_t> firstRow = {1, 1, 11, 0, 71, 92, 109, 124};
    // Pixel 2 (value 4) fits 1 + 254 × (log2 5 − 2)/7.5 ≈ 11.9, cut to 11. Pixel 3 is negative and
    // stays 0.
    EXPECT_EQ(std::vector<uint8_t>(indices.begin(), indices.begin() + 8), firstRow);
    // 27 squared is 729, and log2(730) ≈ 9.51 lies just above the fixed high end 9.5, so the index
    // is the top 255.
    EXPECT_EQ(indices[27], 255);
}

TEST(FrameReport, LargeValuesCountLikeSmallOnes)
{
    // Values on both sides of 65536, and one just above the overload.
    ConversionBuffers buffers;
    std::vector<uint8_t> indices;
    std::ostringstream out;
    // The overload 1048575 keeps that value valid and makes 1048576 invalid. −1 is invalid below
    // the floor, leaving 6 of 8 valid. One valid pixel of six is 16.67 %, printed 16.6.
    convert_frame({0, 65535, 65536, 70000, 1048575, -1, 3, 1048576}, header_of(FORMAT_PILATUS, 4, 2, 1048575),
                  DisplaySettings{}, buffers, indices, out);
    expect_lines(out.str(), {
                                " Image characteristics:",
                                "         valid pixels = 6 ( 75 %)",
                                "       invalid pixels = 2 ( 25 %)",
                                "        minimum value = 0 (log2p1 0 )",
                                "        maximum value = 1048575 (log2p1 20 )",
                                "        average value = 208275 (log2p1 11.6825 )",
                                "             variance = 1.70546e+11 (log2p1 71.233 )",
                                "                sigma = 412972 (log2p1 8.43997 )",
                                "         1 percentile ~ 16.6 % ~ rel. index ~ 0.003 value ~ 0.0424658 (log2p1 0.06)",
                                "         2 percentile ~ 16.6 % ~ rel. index ~ 0.003 value ~ 0.0424658 (log2p1 0.06)",
                                "         5 percentile ~ 16.6 % ~ rel. index ~ 0.003 value ~ 0.0424658 (log2p1 0.06)",
                                "        10 percentile ~ 16.6 % ~ rel. index ~ 0.003 value ~ 0.0424658 (log2p1 0.06)",
                                "        25 percentile ~ 33.3 % ~ rel. index ~ 0.101 value ~ 3.05584 (log2p1 2.02)",
                                "        50 percentile ~ 66.6 % ~ rel. index ~ 0.8 value ~ 65535 (log2p1 16)",
                                "        75 percentile ~ 83.3 % ~ rel. index ~ 0.804 value ~ 69271.7 (log2p1 16.08)",
                                "        90 percentile ~ 100 % ~ rel. index ~ 1 value ~ 1.04858e+06 (log2p1 20)",
                                "        95 percentile ~ 100 % ~ rel. index ~ 1 value ~ 1.04858e+06 (log2p1 20)",
                                "        98 percentile ~ 100 % ~ rel. index ~ 1 value ~ 1.04858e+06 (log2p1 20)",
                                "        99 percentile ~ 100 % ~ rel. index ~ 1 value ~ 1.04858e+06 (log2p1 20)",
                                "",
                                " qc,qd = 0.25 20",
                                " This corresponds to command-line arguments: --contrast-low=0.25 --contrast-high=20",
                                "",
                                " #sum(imgH[i]) = 1",
                            });
    // The window is qc 0.25 and qd 20. 65535 has L = 16 and fits 1 + 254 × 15.75/19.75 ≈ 203.6, so
    // it gets 203, and 65536 lands on the same index: values past 65535 sit on the same scale. The
    // invalid −1 gets 0 and the invalid 1048576 gets 255.
    EXPECT_EQ(indices, (std::vector<uint8_t>{1, 203, 203, 204, 255, 0, 23, 255}));
}

// A 40 × 40 frame goes through the buffers first, so they hold more data than the 8 × 8 frame
// converted after it. The second report and indices must match a conversion with fresh buffers.
TEST(FrameReport, BuffersOfALargerFrameAreReusedWithoutLeftovers)
{
    ConversionBuffers buffers;
    std::vector<uint8_t> indices;
    std::ostringstream first, second, fresh;
    std::vector<int32_t> big(40 * 40);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<int32_t>(i * 997 % 200000);
    convert_frame(big, header_of(FORMAT_PILATUS, 40, 40, 0), DisplaySettings{}, buffers, indices, first);
    convert_frame(squares_fixture(), header_of(FORMAT_PILATUS, 8, 8, 3000), DisplaySettings{}, buffers, indices,
                  second);
    ConversionBuffers freshBuffers;
    std::vector<uint8_t> freshIndices;
    convert_frame(squares_fixture(), header_of(FORMAT_PILATUS, 8, 8, 3000), DisplaySettings{}, freshBuffers,
                  freshIndices, fresh);
    EXPECT_EQ(second.str(), fresh.str());
    EXPECT_EQ(indices, freshIndices);
}

// An XDS special frame's report opens with its type line, ahead of the statistics block.
TEST(FrameReport, XdsSpecialFramesNameTheirTypeFirst)
{
    ImageHeader h = header_of(FORMAT_XDS_SPECIAL, 2, 1, 0);
    h.xds_type = "DECAY_FACTOR";
    ConversionBuffers buffers;
    std::vector<uint8_t> indices;
    std::ostringstream out;
    convert_frame({4, 5}, h, DisplaySettings{}, buffers, indices, out);
    EXPECT_EQ(lines_of(out.str()).at(0), "XDS_SPECIAL:type= DECAY_FACTOR");
    EXPECT_EQ(lines_of(out.str()).at(1), " Image characteristics:");
}

TEST(FrameReport, ValidityRulePerFormatAndOverload)
{
    // Window fixed at 1..10 in log2p1 units, so every index is known.
    struct Case {
        int32_t format, ovld, value;
        bool valid;
        int index;
    };
    // MarCCD and ADSC have floor 1, and the other formats have floor 0. An overload of 0 or below
    // leaves the upper bound at 2^30, so 1073741824 passes and one more fails. Invalid pixels
    // below the floor get index 0, and those above the upper bound get 255.
    const Case cases[] = {
        {FORMAT_MARCCD, 0, 0, false, 0},  // no pixel there: white
        {FORMAT_ADSC, 0, 0, false, 0},
        {FORMAT_MARCCD, 0, 1, true, 1},  // the floor itself
        {FORMAT_ADSC, 0, 2, true, 17},
        {FORMAT_PILATUS, 0, 0, true, 1},  // 0 is the floor of the other formats
        {FORMAT_RAXIS, 0, 0, true, 1},
        {FORMAT_PILATUS, 0, -1, false, 0},
        {FORMAT_IMGCIF_CBF, 0, INT32_MIN, false, 0},
        {FORMAT_PILATUS, 0, 3, true, 29},
        {FORMAT_PILATUS, 100, 100, true, 160},
        {FORMAT_PILATUS, 100, 101, false, 255},  // above ovld: L is the value, far above the window
        {FORMAT_PILATUS, 0, 1073741824, true, 255},  // ovld 0: the bound is 2^30
        {FORMAT_PILATUS, 0, 1073741825, false, 255},
        {FORMAT_PILATUS, -5, 1073741825, false, 255},
        {FORMAT_PILATUS, 0, INT32_MAX, false, 255},
    };
    DisplaySettings s;
    s.autoLow = s.autoHigh = false;
    s.low = 1.0f;
    s.high = 10.0f;
    // Each case is a 1 × 1 frame. The checks cover both the bare rule from pixel_bounds with
    // is_valid_pixel, and the counts and index convert_frame gives for that same pixel.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " ovld " << c.ovld << " value " << c.value);
        const ImageHeader h = header_of(c.format, 1, 1, c.ovld);
        const PixelBounds b = pixel_bounds(h);
        EXPECT_EQ(is_valid_pixel(c.value, b.lower, b.upper), c.valid);
        // Fresh buffers for each case, so no case depends on what an earlier one left.
        ConversionBuffers buffers;
        std::vector<uint8_t> indices;
        std::ostringstream out;
        const FrameConversion conv = convert_frame({c.value}, h, s, buffers, indices, out);
        EXPECT_EQ(conv.statistics.valid, c.valid ? 1 : 0);
        EXPECT_EQ(conv.statistics.invalid, c.valid ? 0 : 1);
        ASSERT_EQ(indices.size(), 1u);
        // In the fixed 1..10 window, value 100 fits 1 + 254 × (log2 101 − 1)/9 ≈ 160.7, cut to the
        // expected 160.
        EXPECT_EQ(indices[0], c.index);
    }
}

// Four ADSC zeros all lie below floor 1. With no valid pixel the report shows 999999 and −999999
// as minimum and maximum and prints no percentile lines. The window falls back to qc 0.25 and qd
// 0, and every index is 0.
TEST(FrameReport, NoValidPixelGivesZeroAveragesAndTheFallbackWindow)
{
    ConversionBuffers buffers;
    std::vector<uint8_t> indices;
    std::ostringstream out;
    const FrameConversion conv =
        convert_frame({0, 0, 0, 0}, header_of(FORMAT_ADSC, 2, 2, 0), DisplaySettings{}, buffers, indices, out);
    expect_lines(out.str(), {
                                " Image characteristics:",
                                "         valid pixels = 0 ( 0 %)",
                                "       invalid pixels = 4 ( 100 %)",
                                "        minimum value = 999999 (log2p1 999999 )",
                                "        maximum value = -999999 (log2p1 0 )",
                                "        average value = 0 (log2p1 0 )",
                                "             variance = 0 (log2p1 0 )",
                                "                sigma = 0 (log2p1 0 )",
                                "",
                                " qc,qd = 0.25 0",
                                " This corresponds to command-line arguments: --contrast-low=0.25 --contrast-high=0",
                                "",
                                " #sum(imgH[i]) = 1",
                            });
    EXPECT_EQ(conv.window.qc, 0.25f);
    EXPECT_EQ(conv.window.qd, 0.0f);
    EXPECT_EQ(indices, std::vector<uint8_t>(4, 0));
}

// With qc equal to qd there is no span to scale over. The invalid −7 gets 0, and every valid
// pixel, 5000 included, gets 1.
TEST(FrameReport, EqualWindowEndsGiveIndexOneAboveTheFloor)
{
    DisplaySettings s;
    s.autoLow = s.autoHigh = false;
    s.low = s.high = 3.0f;
    ConversionBuffers buffers;
    std::vector<uint8_t> indices;
    std::ostringstream out;
    convert_frame({-7, 0, 1, 5000}, header_of(FORMAT_PILATUS, 4, 1, 0), s, buffers, indices, out);
    EXPECT_EQ(indices, (std::vector<uint8_t>{0, 1, 1, 1}));
}

// Only 7 is valid, since −1 lies below the floor, so both variances are exactly 0. log2p1 of 7 is
// log2 8 = 3.
TEST(FrameReport, SinglePixelHasNoVariance)
{
    ConversionBuffers buffers;
    std::vector<uint8_t> indices;
    std::ostringstream out;
    const FrameConversion conv =
        convert_frame({7, -1}, header_of(FORMAT_PILATUS, 2, 1, 0), DisplaySettings{}, buffers, indices, out);
    EXPECT_EQ(conv.statistics.varianceValue, 0.0);
    EXPECT_EQ(conv.statistics.varianceLog, 0.0);
    EXPECT_NE(out.str().find("             variance = 0 (log2p1 0 )\n"), std::string::npos);
    EXPECT_NE(out.str().find("        average value = 7 (log2p1 3 )\n"), std::string::npos);
}

// The indices start as 1000 nines, so the test sees them cut to size, not only overwritten. Ten
// pixels of a 4 × 4 frame reach three rows, so 12 indices are kept. The six absent pixels count as
// invalid and are reported once, in the first line. The two indices stored past the data, at 10
// and 11, are 0.
TEST(FrameReport, MissingPixelsCountAsInvalidAndAreSaidOnce)
{
    ConversionBuffers buffers;
    std::vector<uint8_t> indices(1000, 9);
    std::ostringstream out;
    std::vector<int32_t> px = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const FrameConversion conv =
        convert_frame(px, header_of(FORMAT_PILATUS, 4, 4, 0), DisplaySettings{}, buffers, indices, out);
    const std::vector<std::string> lines = lines_of(out.str());
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], " missing pixel values = 6 (the file gave 10 of 16); counted as invalid");
    EXPECT_EQ(lines[1], " Image characteristics:");
    EXPECT_EQ(lines[2], "         valid pixels = 10 ( 62.5 %)");
    EXPECT_EQ(lines[3], "       invalid pixels = 6 ( 37.5 %)");
    EXPECT_EQ(lines.back(), " #sum(imgH[i]) = 1");
    EXPECT_EQ(conv.statistics.missing, 6);
    ASSERT_EQ(indices.size(), 12u);  // the three rows the file reached
    for (int i = 10; i < 12; ++i)
        EXPECT_EQ(indices[i], 0) << i;
    EXPECT_GT(indices[9], 0);
}

// The claimed pixel count is a 64-bit product: INT32_MAX squared is 4611686014132420609. Only the
// rows the given pixels reach come back as indices: 7 inside the first row, or 9 for three rows of
// 3. The shares print as 0 % and 99.9 % because they are cut to one decimal.
TEST(FrameReport, HugeClaimedSizesCostOnlyThePixelsGiven)
{
    struct Case {
        int32_t numx, numy;
        std::vector<int32_t> px;
        const char* missing;
        const char* valid;
        const char* invalid;
        size_t stored;  // colour indices kept: the rows reached, or what the first row got
    };
    const std::vector<int32_t> seven = {5, 8, 9, 11, 12, 13, 15};
    const Case cases[] = {
        {100000, 100000, seven, " missing pixel values = 9999999993 (the file gave 7 of 10000000000); counted as invalid",
         "         valid pixels = 7 ( 0 %)", "       invalid pixels = 9999999993 ( 99.9 %)", 7},
        {INT32_MAX, INT32_MAX, seven,
         " missing pixel values = 4611686014132420602 (the file gave 7 of 4611686014132420609); counted as invalid",
         "         valid pixels = 7 ( 0 %)", "       invalid pixels = 4611686014132420602 ( 99.9 %)", 7},
        {3, INT32_MAX, seven, " missing pixel values = 6442450934 (the file gave 7 of 6442450941); counted as invalid",
         "         valid pixels = 7 ( 0 %)", "       invalid pixels = 6442450934 ( 99.9 %)", 9},
        {INT32_MAX, INT32_MAX, {}, " missing pixel values = 4611686014132420609 (the file gave 0 of 4611686014132420609); counted as invalid",
         "         valid pixels = 0 ( 0 %)", "       invalid pixels = 4611686014132420609 ( 100 %)", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.numx << " x " << c.numy);
        ConversionBuffers buffers;
        std::vector<uint8_t> indices;
        std::ostringstream out;
        convert_frame(c.px, header_of(FORMAT_PILATUS, c.numx, c.numy, 0), DisplaySettings{}, buffers, indices, out);
        const std::vector<std::string> lines = lines_of(out.str());
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[0], c.missing);
        EXPECT_EQ(lines[2], c.valid);
        EXPECT_EQ(lines[3], c.invalid);
        EXPECT_EQ(lines.back(), " #sum(imgH[i]) = 1");
        EXPECT_EQ(indices.size(), c.stored);
        for (size_t i = c.px.size(); i < indices.size(); ++i)
            EXPECT_EQ(indices[i], 0) << i;
    }
}

// A full frame is stored when enough pixels are given, excess included, so 1000 of 64 gives 8 × 8.
// Otherwise whole rows are stored up to the last one reached, so 37 pixels of width 8 give 5 rows.
// Fewer pixels than a row give a one-row block that wide, and a zero or negative side gives 0 × 0.
TEST(FrameReport, StoredBlockIsTheRowsTheFileReached)
{
    struct Case {
        int32_t numx, numy;
        int64_t present;
        int32_t width, height;
    };
    const Case cases[] = {
        {8, 8, 64, 8, 8},        {8, 8, 40, 8, 5},   {8, 8, 37, 8, 5},
        {8, 8, 8, 8, 1},         {8, 8, 5, 5, 1},    {8, 8, 0, 0, 0},
        {8, 8, 1000, 8, 8},      {0, 8, 10, 0, 0},   {8, -1, 10, 0, 0},
        {INT32_MAX, INT32_MAX, 7, 7, 1},
    };
    for (const Case& c : cases) {
        const StoredBlock b = stored_block(c.numx, c.numy, c.present);
        EXPECT_EQ(b.width, c.width) << c.numx << " x " << c.numy << ", " << c.present;
        EXPECT_EQ(b.height, c.height) << c.numx << " x " << c.numy << ", " << c.present;
    }
}

// Zero or negative sides give a frame of 0 pixels whatever pixels come with it, even INT32_MIN by
// INT32_MIN. Both counts and shares are 0, no missing line comes before the statistics, the last
// line sums to 0 and no indices are stored.
TEST(FrameReport, FramesWithoutPixelsReportWithoutDividingByZero)
{
    struct Case {
        int32_t numx, numy;
        std::vector<int32_t> px;
    };
    const Case cases[] = {{0, 0, {}}, {0, 5, {1, 2}}, {-3, 4, {1, 2, 3}}, {5, -1, {}}, {INT32_MIN, INT32_MIN, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.numx << " x " << c.numy);
        ConversionBuffers buffers;
        std::vector<uint8_t> indices;
        std::ostringstream out;
        const FrameConversion conv =
            convert_frame(c.px, header_of(FORMAT_PILATUS, c.numx, c.numy, 0), DisplaySettings{}, buffers, indices, out);
        const std::vector<std::string> lines = lines_of(out.str());
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[1], "         valid pixels = 0 ( 0 %)");
        EXPECT_EQ(lines[2], "       invalid pixels = 0 ( 0 %)");
        EXPECT_EQ(lines.back(), " #sum(imgH[i]) = 0");
        EXPECT_EQ(conv.statistics.pixels, 0);
        EXPECT_TRUE(indices.empty());
    }
}

// "@" asks for an automatic end, and a value that does not read as a number, "nan" included,
// leaves the end automatic too. An unreadable verbose gives 0, and an empty mark value gives
// −99999. "yes" turns invert on as "1" does. An empty map gives the same settings as the first
// case.
TEST(DisplaySettingsReading, AutomaticNumbersAndFallbacks)
{
    struct Case {
        SettingsMap map;
        bool autoLow;
        float low;
        bool autoHigh;
        float high;
        int32_t verbose;
        bool invert;
        int32_t mark;
    };
    const Case cases[] = {
        {{{"img:contrast-low", "@"}, {"img:contrast-high", "@"}, {"set:verbose", "0"}, {"img:contrast-invert", "0"},
          {"img:mark-value", "-99999"}},
         true, 0, true, 0, 0, false, -99999},
        {{{"img:contrast-low", "2"}, {"img:contrast-high", "11.25"}, {"set:verbose", "2"},
          {"img:contrast-invert", "1"}, {"img:mark-value", "0"}},
         false, 2.0f, false, 11.25f, 2, true, 0},
        {{{"img:contrast-low", "abc"}, {"img:contrast-high", "nan"}, {"set:verbose", "x"},
          {"img:contrast-invert", "yes"}, {"img:mark-value", ""}},
         true, 0, true, 0, 0, true, -99999},
        {{}, true, 0, true, 0, 0, false, -99999},
    };
    for (const Case& c : cases) {
        const DisplaySettings s = read_display_settings(c.map);
        EXPECT_EQ(s.autoLow, c.autoLow);
        // The numbers are compared only for fixed ends; for automatic ends the stored low and high
        // are not checked.
        if (!c.autoLow) {
            EXPECT_EQ(s.low, c.low);
        }
        EXPECT_EQ(s.autoHigh, c.autoHigh);
        if (!c.autoHigh) {
            EXPECT_EQ(s.high, c.high);
        }
        EXPECT_EQ(s.verbose, c.verbose);
        EXPECT_EQ(s.invert, c.invert);
        EXPECT_EQ(s.markValue, c.mark);
    }
}

// The expected pairs differ by length. The three values give their bare minimum and maximum, the
// twenty give 5 and 19 rather than 1 and 20, and the hundred give 0 and 99, the whole range.
TEST(ValueRange, ShortMediumAndLongLists)
{
    std::vector<float> none;
    EXPECT_EQ(value_range(none), std::make_pair(0.0f, 0.0f));
    std::vector<float> few = {5, 1, 3};
    EXPECT_EQ(value_range(few), std::make_pair(1.0f, 5.0f));
    std::vector<float> medium;
    for (int i = 20; i > 0; --i)
        medium.push_back(static_cast<float>(i));
    EXPECT_EQ(value_range(medium), std::make_pair(5.0f, 19.0f));  // index 4 and the one before the last
    std::vector<float> many;
    for (int i = 0; i < 100; ++i)
        many.push_back(static_cast<float>(99 - i));
    EXPECT_EQ(value_range(many), std::make_pair(0.0f, 99.0f));
}

TEST(RadialProfile, MeansOfRingsSkippingNegativeValues)
{
    // 2 x 2 around (0, 0): diagonal sqrt(8); distances 0, 1, 1, sqrt(2) fall into bins 0, 11, 11, 16.
    std::ostringstream out;
    print_radial_profile(out, {4.0f, 1.0f, 3.0f, -2.0f}, 2, 2, 0.0f, 0.0f);
    // Bin 0 holds 4, and bin 11 holds the mean of 1 and 3. The −2 in bin 16 is skipped, so only
    // bins that hold a value produce a line.
    EXPECT_EQ(out.str(), "4\n2\n");
    std::ostringstream shortOut;
    print_radial_profile(shortOut, {6.0f}, 3, 3, 0.0f, 0.0f);  // fewer values than pixels
    EXPECT_EQ(shortOut.str(), "6\n");
}

// log2p1 of a value at or below 0 is the value itself, so INT32_MIN gives −2147483648 and −3 gives
// −3. Positive values give log2(v + 1): 1023 gives 10, and INT32_MAX gives 31 in float. The two
// forms agree at each of these points, and at 100 the double form equals the float of log2(101.0).
TEST(LogValues, SingleAndDoublePrecisionForms)
{
    struct Case {
        int32_t v;
        float single;
    };
    const Case cases[] = {{INT32_MIN, -2147483648.0f}, {-3, -3.0f}, {0, 0.0f}, {1, 1.0f}, {3, 2.0f}, {1023, 10.0f},
                          {65535, 16.0f}, {INT32_MAX, 31.0f}};
    for (const Case& c : cases) {
        EXPECT_EQ(log2p1_single(c.v), c.single) << c.v;
        EXPECT_EQ(log2p1_double(c.v), c.single) << c.v;
    }
    EXPECT_EQ(log2p1_double(100), static_cast<float>(std::log2(101.0)));
}

namespace {

// The first `given` pixels of a frame w pixels wide, with a bit of everything the conversion
// treats apart: a low background, spots above the count tables, negative and zero pixels,
// overloads and values above the validity bound.
std::vector<int32_t> mixed_frame(int32_t w, int64_t given, uint32_t seed)
{
    // std::mt19937 yields the same sequence for a given seed on every platform, so each seed gives
    // the same frame and runs of it can be compared.
    std::mt19937 rng(seed);
    std::vector<int32_t> px(static_cast<size_t>(given));
    for (int64_t i = 0; i < given; ++i) {
        const uint32_t r = rng();
        switch (r % 16) {
        // Sixteen categories are chosen by r % 16. These negatives run from −1 to −16, since r >>
        // 28 is at most 15.
        case 0: px[i] = -1 - static_cast<int32_t>(r >> 28); break;                    // gaps, dead pixels
        case 1: px[i] = 0; break;                                                     // invalid for MarCCD, ADSC
        // r >> 12 is below 2^20, so these values lie from 65536 to 1114111.
        case 2: px[i] = 65536 + static_cast<int32_t>(r >> 12); break;                 // beyond the tables
        // Setting bit 30 puts these at 2^30 or more, up to INT32_MAX.
        case 3: px[i] = static_cast<int32_t>(r >> 1) | (1 << 30); break;              // above every bound
        // These run from 1000000 to 1000255, so the overloads 1000100 and 1000050 of the split
        // cases fall inside the band and divide it into valid and invalid.
        case 4: px[i] = 1000000 + static_cast<int32_t>(r >> 24); break;               // around the overload
        // The other eleven sixteenths are background: 0 to 19 in the left half of each row (i % w
        // < w / 2) and 0 to 2999 in the right half.
        default: px[i] = static_cast<int32_t>((r >> 8) % (i % w < w / 2 ? 20 : 3000)); break;
        }
    }
    return px;
}

// One conversion scenario: the header fields, the number of pixels the file gives (possibly fewer
// than numx × numy) and the settings.
struct SplitCase {
    const char* name;
    int32_t format, numx, numy, ovld;
    int64_t given;
    DisplaySettings settings;
};

// Fixes both window ends, so the automatic window is replaced. low may exceed high, as the
// inverted case uses.
DisplaySettings overridden(float low, float high, int32_t verbose)
{
    DisplaySettings s;
    s.autoLow = s.autoHigh = false;
    s.low = low;
    s.high = high;
    s.verbose = verbose;
    return s;
}

// The cases are: overloads inside the 1000000 band; ADSC with overload 0, so zeros fall below
// floor 1 and the bound is 2^30; a fixed window; low above high; a frame cut inside row 124 (317 ×
// 123 + 45 pixels); and 90 pixels of a million, which stop inside the first row.
std::vector<SplitCase> split_cases()
{
    DisplaySettings verbose;
    verbose.verbose = 1;
    return {
        {"pilatus with overloads", FORMAT_PILATUS, 301, 203, 1000100, 301 * 203, DisplaySettings{}},
        {"adsc without ovld", FORMAT_ADSC, 256, 200, 0, 256 * 200, verbose},
        {"marccd, window set", FORMAT_MARCCD, 199, 211, 65535, 199 * 211, overridden(2.0f, 9.0f, 1)},
        {"inverted window", FORMAT_IMGCIF_CBF, 300, 100, 1000050, 300 * 100, overridden(12.0f, 3.0f, 0)},
        {"cut short inside a row", FORMAT_PILATUS, 317, 400, 1000100, 317 * 123 + 45, verbose},
        {"cut short, few pixels", FORMAT_PILATUS, 1000, 1000, 0, 90, DisplaySettings{}},
    };
}

// Everything one conversion produces, kept so that two runs can be compared as a whole.
struct Converted {
    std::string report;
    std::vector<uint8_t> indices;
    FrameConversion result;
};

// Converts with the given number of parts. The pool test passes 0 here and expects the same result
// as with one thread.
Converted convert(const SplitCase& c, const std::vector<int32_t>& px, ConversionBuffers& buffers, int parts)
{
    Converted out;
    std::ostringstream text;
    out.result = convert_frame(px, header_of(c.format, c.numx, c.numy, c.ovld), c.settings, buffers, out.indices,
                               text, parts);
    out.report = text.str();
    return out;
}

// The numbers themselves, not only their printed digits, are the same however the frame was split.
void expect_same(const Converted& a, const Converted& b)
{
    EXPECT_EQ(a.report, b.report);
    EXPECT_EQ(a.indices, b.indices);
    const FrameStatistics& x = a.result.statistics;
    const FrameStatistics& y = b.result.statistics;
    EXPECT_EQ(x.valid, y.valid);
    EXPECT_EQ(x.invalid, y.invalid);
    // Doubles are compared with EXPECT_EQ, not within a tolerance, so the sums must come out bit
    // for bit the same whatever the split.
    EXPECT_EQ(x.averageValue, y.averageValue);
    EXPECT_EQ(x.averageLog, y.averageLog);
    EXPECT_EQ(x.varianceValue, y.varianceValue);
    EXPECT_EQ(x.varianceLog, y.varianceLog);
    // The histogram is compared bin by bin over its whole length, so a count moved to a
    // neighbouring bin fails.
    EXPECT_TRUE(std::equal(std::begin(x.histogram), std::end(x.histogram), std::begin(y.histogram)));
    EXPECT_EQ(a.result.indexShareSum, b.result.indexShareSum);
}

}  // namespace

TEST(ParallelConversion, AnySplitGivesTheReportAndIndicesOfOneThread)
{
    for (const SplitCase& c : split_cases()) {
        SCOPED_TRACE(c.name);
        const std::vector<int32_t> px = mixed_frame(c.numx, c.given, 7u);
        ConversionBuffers single;
        // The reference result: one part, with buffers of its own.
        const Converted one = convert(c, px, single, 1);
        // One set of buffers through every split, fewer parts after more: nothing of an earlier
        // split may linger.
        ConversionBuffers buffers;
        // The sequence ends at 2 after 13, so buffers used for more parts are then reused for
        // fewer.
        for (int parts : {2, 3, 8, 13, 2}) {
            SCOPED_TRACE(testing::Message() << parts << " parts");
            expect_same(convert(c, px, buffers, parts), one);
        }
    }
}

TEST(ParallelConversion, TheThreadPoolGivesTheResultOfOneThread)
{
    // Large enough to be split by itself into as many parts as the pool has threads.
    const SplitCase c = {"large", FORMAT_PILATUS, 1024, 1100, 1000100, 1024 * 1100 - 333, DisplaySettings{}};
    const std::vector<int32_t> px = mixed_frame(c.numx, c.given, 11u);
    // On a machine whose pool has one thread the frame would not be split and the comparison would
    // prove nothing, so the test stops here.
    ASSERT_GT(parts_for(c.given), 1) << "the pool has one thread";
    ConversionBuffers buffers;
    const Converted pooled = convert(c, px, buffers, 0);
    // The pool's thread count is saved before forcing one thread and restored afterwards. The
    // check in between is an EXPECT, so the restore runs even when it fails, and later tests see
    // the original pool.
    const int threads = QThreadPool::globalInstance()->maxThreadCount();
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    EXPECT_EQ(parts_for(c.given), 1);
    ConversionBuffers alone;
    // Fresh buffers for the one-thread run, so nothing the pooled run left can shape it.
    const Converted one = convert(c, px, alone, 0);
    QThreadPool::globalInstance()->setMaxThreadCount(threads);
    expect_same(pooled, one);
}

TEST(ParallelConversion, SmallFramesStayOnTheCallingThread)
{
    // Splitting needs at least 2 × MINIMUM_PART items; below that, and for none, there is one
    // part. An explicit count of 3 is kept even for 5 items.
    EXPECT_EQ(parts_for(0), 1);
    EXPECT_EQ(parts_for(MINIMUM_PART * 2 - 1), 1);
    EXPECT_EQ(parts_for(5, 3), 3);
    // Parts cover the range without gaps, however unevenly it divides.
    for (int64_t n : {0, 1, 7, 100, 1000003}) {
        for (int parts : {1, 2, 3, 8, 13}) {
            EXPECT_EQ(part_begin(n, parts, 0), 0);
            EXPECT_EQ(part_begin(n, parts, parts), n);
            for (int k = 0; k < parts; ++k)
                EXPECT_LE(part_begin(n, parts, k), part_begin(n, parts, k + 1));
        }
    }
}

TEST(ParallelPicture, AnySplitPaintsThePictureOfOneThread)
{
    struct Case {
        int32_t numx, numy;
        size_t indices;  // the stored block the conversion left
    };
    // Some stored blocks are shorter than the frame: 124 rows of 400, or 90 pixels of a million,
    // so the painter must handle a block that ends early.
    const Case cases[] = {{301, 203, 301 * 203}, {317, 400, 317 * 124}, {1000, 1000, 90}, {3, 1, 3}};
    QVector<QRgb> table = grey_table(true);
    table[17] = qRgb(200, 10, 30);  // a colour, to see the lookup in every part
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.numx << " x " << c.numy);
        std::vector<uint8_t> indices(c.indices);
        for (size_t i = 0; i < indices.size(); ++i)
            indices[i] = static_cast<uint8_t>(i * 31 + i / 7);
        QImage one;
        ASSERT_TRUE(paint_picture(indices, c.numx, c.numy, table, one, 1));
        // Splits of 2, 5, 64 and 0 parts, 64 exceeding the rows of the short cases, must paint an
        // image equal to the one-part picture.
        for (int parts : {2, 5, 64, 0}) {
            QImage split;
            ASSERT_TRUE(paint_picture(indices, c.numx, c.numy, table, split, parts));
            EXPECT_EQ(split, one) << parts << " parts";
        }
    }
}

TEST(FrameReportPhases, ReportOfARecordPrintsOnlyWhatItHolds)
{
    // A record the pixels could not give: a bin outside the histogram, said between the
    // averages and the variance, and percentiles that were never reached left out.
    ImageHeader h = header_of(FORMAT_XDS_SPECIAL, 5, 2, 0);
    h.xds_type = "GAIN";
    FrameStatistics st;
    st.pixels = 10;
    st.missing = 4;
    st.valid = 4;
    st.invalid = 6;
    st.minValue = 1;
    st.maxValue = 7;
    st.minLog = 1.0f;
    st.maxLog = 3.0f;
    st.averageValue = 4.0;
    st.averageLog = 2.0;
    st.varianceValue = 4.0;
    st.varianceLog = 0.25;
    // Each outside entry prints as a #QV:OBS line with its four fields in order, between the
    // average and the variance lines.
    st.outside = {{3, 7, 3.0f, 300.0}, {5, 6, 2.5f, -2.0}};
    // Slot 5 is the 50 percentile line: position 50 prints as rel. index 0.5 and share 75 as 75 %.
    // The value is 2^(0.5 × maxLog 3) − 1 ≈ 1.82843. Slots left unset print nothing.
    st.percentilePosition[5] = 50.0f;
    st.percentileShare[5] = 75.0;
    // averageLog 2 and σ = sqrt(0.25) = 0.5 give qc = 2 − 0.75 = 1.25. 2 + 1.75 = 3.75 is held to
    // maxLog 3.
    const ContrastWindow w = contrast_window(st, DisplaySettings{});
    EXPECT_EQ(w.qc, 1.25f);
    EXPECT_EQ(w.qd, 3.0f);
    std::ostringstream out;
    // print_frame_report alone ends with the blank line after the window lines; the #sum line seen
    // in the full conversion reports is not part of it.
    print_frame_report(out, h, st, w, DisplaySettings{});
    expect_lines(out.str(), {
                                "XDS_SPECIAL:type= GAIN",
                                " missing pixel values = 4 (the file gave 6 of 10); counted as invalid",
                                " Image characteristics:",
                                "         valid pixels = 4 ( 40 %)",
                                "       invalid pixels = 6 ( 60 %)",
                                "        minimum value = 1 (log2p1 1 )",
                                "        maximum value = 7 (log2p1 3 )",
                                "        average value = 4 (log2p1 2 )",
                                " #QV:OBS:i,image,logscl,j: 3 7 3 300",
                                " #QV:OBS:i,image,logscl,j: 5 6 2.5 -2",
                                "             variance = 4 (log2p1 0.25 )",
                                "                sigma = 2 (log2p1 0.5 )",
                                "        50 percentile ~ 75 % ~ rel. index ~ 0.5 value ~ 1.82843 (log2p1 1.5)",
                                "",
                                " qc,qd = 1.25 3",
                                " This corresponds to command-line arguments: --contrast-low=1.25 --contrast-high=3",
                                "",
                            });
}

TEST(FrameReportPhases, WindowFollowsTheStatisticsUnlessTheSettingsSayOtherwise)
{
    // Automatic ends are averageLog − 1.5 σ, kept at 0.25 or more, and averageLog + 3.5 σ, kept at
    // maxLog or less, with σ the square root of varianceLog. Fixed ends replace them exactly as
    // given, even below 0.25, above maxLog or with low above high. autoQc and autoQd still hold
    // the automatic pair.
    struct Case {
        double averageLog, varianceLog;
        float maxLog;
        DisplaySettings settings;
        float autoQc, autoQd, qc, qd;
    };
    const Case cases[] = {
        {6.0, 4.0, 20.0f, DisplaySettings{}, 3.0f, 13.0f, 3.0f, 13.0f},   // average -1.5 and +3.5 sigma
        {1.0, 4.0, 5.0f, DisplaySettings{}, 0.25f, 5.0f, 0.25f, 5.0f},    // held to 0.25 and the maximum
        {6.0, 4.0, 20.0f, overridden(-1.0f, 30.0f, 0), 3.0f, 13.0f, -1.0f, 30.0f},
        {0.0, 0.0, 0.0f, overridden(2.0f, 1.0f, 0), 0.25f, 0.0f, 2.0f, 1.0f},
    };
    for (const Case& c : cases) {
        FrameStatistics st;
        st.averageLog = c.averageLog;
        st.varianceLog = c.varianceLog;
        st.maxLog = c.maxLog;
        const ContrastWindow w = contrast_window(st, c.settings);
        EXPECT_EQ(w.autoQc, c.autoQc);
        EXPECT_EQ(w.autoQd, c.autoQd);
        EXPECT_EQ(w.qc, c.qc);
        EXPECT_EQ(w.qd, c.qd);
    }
}

TEST(FrameReportPhases, StatisticsCountEveryValidPixelInOneHistogramBin)
{
    const SplitCase c = {"", FORMAT_PILATUS, 301, 203, 1000100, 301 * 150 + 7, DisplaySettings{}};
    const std::vector<int32_t> px = mixed_frame(c.numx, c.given, 3u);
    ConversionBuffers buffers;
    // The frame is split into four parts. The check recounts validity straight from is_valid_pixel
    // with floor 0 and the overload. The invalid count includes the 301 × 53 − 7 pixels the file
    // did not give.
    const FrameStatistics st = frame_statistics(px, header_of(c.format, c.numx, c.numy, c.ovld), buffers, 4);
    int64_t valid = 0;
    for (int32_t v : px)
        valid += is_valid_pixel(v, 0, c.ovld) ? 1 : 0;
    EXPECT_EQ(st.valid, valid);
    EXPECT_EQ(st.invalid, int64_t{301} * 203 - valid);
    EXPECT_EQ(st.missing, int64_t{301} * 203 - c.given);
    uint64_t binned = 0;
    // Every valid pixel lands in exactly one bin, so the bins sum to the valid count, and none
    // ends up in the outside list.
    for (uint64_t n : st.histogram)
        binned += n;
    EXPECT_EQ(binned, static_cast<uint64_t>(valid));
    EXPECT_TRUE(st.outside.empty());
    EXPECT_EQ(st.maxValue, 1000100);
}

TEST(CompletedPicture, GivenPixelsThenInvalidOnesWhileTheFrameIsAtMostSixteenTimesWhatWasGiven)
{
    struct Case {
        QSize stored;
        int32_t numx, numy;
        bool bounded;
        bool made;
    };
    // With the bound, the frame may hold at most sixteen times the stored pixels: 8 × 6 = 48 = 16
    // × 3 is made, and 7 × 7 = 49 is not. Without it the picture is made anyway. A stored block
    // larger than the frame gives a null image.
    const Case cases[] = {
        {{8, 5}, 8, 8, true, true},          // rows cut short
        {{3, 1}, 8, 6, true, true},          // inside the first row, sixteen times what it gave
        {{3, 1}, 7, 7, true, false},         // one pixel more than sixteen times
        {{100, 3}, 20000, 20000, true, false},
        {{2, 1}, 8, 8, false, true},         // the caller bounds it
        {{8, 9}, 8, 8, true, false},         // more than the frame
    };
    // Pixels past the stored block take this colour.
    const QRgb invalid = qRgb(255, 255, 255);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored.width() << " x " << c.stored.height() << " of " << c.numx
                                        << " x " << c.numy);
        QImage colour(c.stored, QImage::Format_RGB32);
        for (int y = 0; y < colour.height(); ++y)
            for (int x = 0; x < colour.width(); ++x)
                colour.setPixel(x, y, qRgb(x, y, 7));
        // The picture as the window draws it, and as an SVG stores a grey one.
        for (const QImage& stored : {colour, colour.convertToFormat(QImage::Format_Grayscale8)}) {
            const QImage whole = completed_picture(stored, c.numx, c.numy, invalid, c.bounded);
            ASSERT_EQ(!whole.isNull(), c.made);
            if (!c.made)
                continue;
            ASSERT_EQ(whole.size(), QSize(c.numx, c.numy));
            ASSERT_EQ(whole.format(), stored.format());
            for (int y = 0; y < c.numy; ++y)
                for (int x = 0; x < c.numx; ++x)
                    ASSERT_EQ(whole.pixel(x, y), stored.valid(x, y) ? stored.pixel(x, y) : invalid) << x << "," << y;
        }
    }
}

// However little a frame lacks, and whatever its caller's own bound, no completed picture is larger
// than the largest detectors' frames: a header cannot make it cost gigabytes.
TEST(CompletedPicture, NeverLargerThanTheLargestDetectorFrame)
{
    struct Case {
        QSize stored;
        int32_t numx, numy;
        bool bounded;
        bool made;
    };
    // The cases put the cap at 2^26 pixels. 8192 × 8192 is made, while 8193 × 8192 and 16384 ×
    // 4097 are not, even when all but one row is given or the caller drops its own bound.
    const Case cases[] = {
        {{8192, 4096}, 8192, 8192, true, true},      // 2^26 pixels, half of them given
        {{8192, 8191}, 8192, 8192, true, true},      // one row short
        {{8192, 4096}, 8193, 8192, true, false},     // one column more
        {{16384, 4096}, 16384, 4097, true, false},   // one row more than the file gave
        {{16, 1}, 16384, 4097, false, false},        // the caller's bound does not lift it
    };
    const QRgb invalid = qRgb(255, 255, 255);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored.width() << " x " << c.stored.height() << " of " << c.numx
                                        << " x " << c.numy);
        // Grey keeps the test's own pictures at a quarter of the window's.
        QImage stored(c.stored, QImage::Format_Grayscale8);
        stored.fill(7);
        const QImage whole = completed_picture(stored, c.numx, c.numy, invalid, c.bounded);
        ASSERT_EQ(!whole.isNull(), c.made);
        if (!c.made)
            continue;
        ASSERT_EQ(whole.size(), QSize(c.numx, c.numy));
        // Checks that the last stored pixel of the last given row is copied, while the first pixel
        // of the next row and the frame's final pixel take the invalid colour.
        const int lastGiven = c.stored.height() - 1;
        EXPECT_EQ(whole.pixel(c.stored.width() - 1, lastGiven), stored.pixel(0, 0));
        EXPECT_EQ(whole.pixel(0, lastGiven + 1), invalid);
        EXPECT_EQ(whole.pixel(c.numx - 1, c.numy - 1), invalid);
    }
}

TEST(ValueRanges, NarrowAndWideRangesGiveTheSameReportAndIndicesWithAnyBuffers)
{
    // Frames whose values below the count tables' end span little or all of them, at either end,
    // in clusters that fall into different parts, or not at all. Each is converted with fresh
    // buffers in one part, and with buffers a frame of every value left behind, in three parts.
    struct Case {
        const char* name;
        int32_t format, ovld;
        std::vector<int32_t> px;
        std::vector<std::string> figures;  // minimum, maximum, average and variance lines, then qc,qd
        std::vector<uint8_t> indices;
    };
    // In the cluster case −4 lies below the floor and 2000000000 above the 2^30 bound, so both are
    // invalid and the maximum is 70000. In the ADSC case 0 lies below floor 1 and 65535 above the
    // overload 65534.
    const Case cases[] = {
        {"one value", FORMAT_PILATUS, 0, {7, 7, 7, 7, 7, 7},
         {"        minimum value = 7 (log2p1 3 )",
          "        maximum value = 7 (log2p1 3 )",
          "        average value = 7 (log2p1 3 )",
          "             variance = 0 (log2p1 0 )",
          " qc,qd = 3 3"},
         {1, 1, 1, 1, 1, 1}},
        {"top of the tables", FORMAT_PILATUS, 0, {65535, 65530, 65534, 65531, 65533, 65535},
         {"        minimum value = 65530 (log2p1 15.9999 )",
          "        maximum value = 65535 (log2p1 16 )",
          "        average value = 65533 (log2p1 16 )",
          "             variance = 4.4 (log2p1 2.11694e-09 )",
          " qc,qd = 15.9999 16"},
         {255, 7, 205, 56, 155, 255}},
        {"middle, zeros under the floor", FORMAT_MARCCD, 0, {30000, 0, 30005, 30001, 0, 30003},
         {"        minimum value = 30000 (log2p1 14.8727 )",
          "        maximum value = 30005 (log2p1 14.873 )",
          "        average value = 30002.2 (log2p1 14.8728 )",
          "             variance = 4.91667 (log2p1 1.13544e-08 )",
          " qc,qd = 14.8727 14.873"},
         {45, 0, 255, 88, 0, 171}},
        {"clusters in different parts", FORMAT_PILATUS, 0, {10, 11, 12, 60000, 60001, 60002, -4, 70000, 2000000000},
         {"        minimum value = 10 (log2p1 3.45943 )",
          "        maximum value = 70000 (log2p1 16.0951 )",
          "        average value = 35719.4 (log2p1 10.6369 )",
          "             variance = 1.1282e+09 (log2p1 43.5656 )",
          " qc,qd = 0.736232 16.0951"},
         {46, 48, 50, 251, 251, 251, 0, 255, 255}},
        {"both ends", FORMAT_ADSC, 65534, {0, 65535, 1, 65534, 2, 32768},
         {"        minimum value = 1 (log2p1 1 )",
          "        maximum value = 65534 (log2p1 16 )",
          "        average value = 24576.2 (log2p1 8.39625 )",
          "             variance = 9.8416e+08 (log2p1 67.5083 )",
          " qc,qd = 0.25 16"},
         {0, 255, 1, 255, 22, 238}},
        {"none in the tables", FORMAT_PILATUS, 0, {-1, 65536, 100000, -7, 1 << 20, 65536},
         {"        minimum value = 65536 (log2p1 16 )",
          "        maximum value = 1048576 (log2p1 20 )",
          "        average value = 319912 (log2p1 17.1524 )",
          "             variance = 2.36242e+11 (log2p1 3.68645 )",
          " qc,qd = 14.2724 20"},
         {0, 77, 104, 0, 255, 77}},
    };
    // Each value is v × 7919 reduced modulo LOG_TABLE_SIZE, spreading the frame over the whole
    // table range. It is converted into `used` with a fixed 1..3 window in three parts before each
    // case.
    std::vector<int32_t> every(LOG_TABLE_SIZE);
    for (int32_t v = 0; v < LOG_TABLE_SIZE; ++v)
        every[static_cast<size_t>(v)] = (v * 7919) % LOG_TABLE_SIZE;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is a single row as long as its pixel list.
        const ImageHeader h = header_of(c.format, static_cast<int32_t>(c.px.size()), 1, c.ovld);
        ConversionBuffers fresh;
        std::vector<uint8_t> indices;
        std::ostringstream out;
        // Reference run: fresh buffers, one part.
        convert_frame(c.px, h, DisplaySettings{}, fresh, indices, out, 1);
        const std::vector<std::string> lines = lines_of(out.str());
        ASSERT_GE(lines.size(), 9u);
        // Entries 3 to 6 are the minimum, maximum, average and variance, after the heading, valid
        // and invalid lines. The qc,qd line is fourth from the end, before the command-line line,
        // a blank and the #sum line. The ASSERT above keeps these indices inside the list.
        const std::vector<std::string> figures = {lines[3], lines[4], lines[5], lines[6],
                                                  lines[lines.size() - 4]};
        EXPECT_EQ(figures, c.figures);
        EXPECT_EQ(indices, c.indices);

        ConversionBuffers used;
        std::vector<uint8_t> usedIndices;
        std::ostringstream wide, again;
        convert_frame(every, header_of(FORMAT_PILATUS, 256, 256, 0), overridden(1.0f, 3.0f, 0), used, usedIndices,
                      wide, 3);
        // The same case in three parts, with the buffers the wide frame left. Its report and
        // indices must equal the fresh one-part run.
        convert_frame(c.px, h, DisplaySettings{}, used, usedIndices, again, 3);
        EXPECT_EQ(again.str(), out.str());
        EXPECT_EQ(usedIndices, indices);
    }
}
