/*
 * Exercises the RAXIS header reader get_header_raxis on frames built by fixtures::raxis_frame in
 * both byte orders, checking the decoded ImageHeader, the captured text and the return code. Tests
 * either call the reader directly through run_reader, or write the frame to a file and go through
 * header_of_file, report_of_file or load_file, so the direct result can be compared with the
 * format-detection path. Further cases cover how the width field picks the byte order, how the
 * overload follows the compression ratio at offset 800, truncated and scrambled input, the printed
 * report and pixel decoding.
 */
#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

#include "detector_fixtures.h"
#include "header_front_end.h"
#include "header_readers.h"
#include "header_report.h"

using fixtures::Bytes;
using fixtures::ReaderRun;
using fixtures::run_reader;

// Fields the RAXIS header does not carry keep the record's initial values: NaN for osca, kaps,
// kape and etime, "N/A" for date and detn, epoch 0 and msec -1.
TEST(HeaderRaxis, TypicalFrameInEitherByteOrder)
{
    for (bool big : {true, false}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        ReaderRun run = run_reader(get_header_raxis, fixtures::raxis_frame(big));
        const ImageHeader& h = run.h;
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(run.out, "#QV: rlng = 32\n");
        EXPECT_EQ(h.format, FORMAT_RAXIS);
        // dbor is 3412 for a header decoded big-endian and 1234 for one decoded little-endian.
        EXPECT_EQ(h.dbor, big ? 3412 : 1234);
        EXPECT_EQ(h.numx, 16);
        EXPECT_EQ(h.numy, 10);
        EXPECT_EQ(h.wave, 1.5418f);  // copied bit for bit, no scaling
        EXPECT_EQ(h.dist, 100.5f);
        EXPECT_EQ(h.phis, 30.0f);
        EXPECT_EQ(h.phie, 31.5f);
        EXPECT_EQ(h.beax, 8.5f);
        EXPECT_EQ(h.beay, 4.75f);
        EXPECT_EQ(h.omes, 12.0f);
        EXPECT_EQ(h.omee, 12.0f);
        EXPECT_EQ(h.chis, -45.0f);
        EXPECT_EQ(h.chie, -45.0f);
        EXPECT_EQ(h.twot, 2.5f);
        EXPECT_EQ(h.pixx, 0.1f);
        EXPECT_EQ(h.pixy, 0.1f);
        // 262136 is 8 × 32767, the same overload as the 8.0 row of kRatios below.
        EXPECT_EQ(h.ovld, 262136);
        EXPECT_EQ(h.skip, 0);  // the decoder's own default applies
        EXPECT_TRUE(std::isnan(h.osca) && std::isnan(h.kaps) && std::isnan(h.kape));
        EXPECT_TRUE(std::isnan(h.etime));
        EXPECT_EQ(h.epoch, 0);
        EXPECT_EQ(h.date, "N/A");
        EXPECT_EQ(h.detn, "N/A");
        EXPECT_EQ(h.msec, -1);
    }
}

TEST(HeaderRaxis, WideBigEndianHeaderIsTakenForLittleEndian)
{
    // A width of 65536 puts a non-zero byte at 769: the header reads as little-endian.
    Bytes frame = fixtures::raxis_frame(true);
    // Byte 769 is the second byte of the big-endian width at 768; 65536 is stored as 00 01 00 00,
    // so the header is decoded little-endian, those four bytes give a width of 256 and floats such
    // as pixx come out garbled.
    testfiles::put_be32(frame, 768, 65536);
    ReaderRun run = run_reader(get_header_raxis, frame);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.h.dbor, 1234);
    EXPECT_EQ(run.h.numx, 256);
    EXPECT_NE(run.h.pixx, 0.1f);
    EXPECT_EQ(run.out.rfind("#QV: rlng = ", 0), 0u);
}

namespace {

// One row of the compression-ratio table: the float written at offset 800, the overload it must
// yield and the warning text that must follow the record-length line.
struct RatioCase {
    float ratio;
    int32_t ovld;
    const char* warning;  // empty when none
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Overloads are the ratio times 32767 truncated to int (2.5 → 81917, -1 → -32767), except 32,
// which gives 1048512 (32 × 32766); NaN and ratios whose product leaves the int range are expected
// as INT_MIN. Only 8 and 32 pass without a warning, and the ratio is printed with six decimals or
// as nan.
const RatioCase kRatios[] = {
    {8.0f, 262136, ""},
    {32.0f, 1048512, ""},
    {16.0f, 524272, "\n WARNING: unknown compression ratio 16.000000 detected in header!\n"},
    {0.0f, 0, "\n WARNING: unknown compression ratio 0.000000 detected in header!\n"},
    {2.5f, 81917, "\n WARNING: unknown compression ratio 2.500000 detected in header!\n"},
    {-1.0f, -32767, "\n WARNING: unknown compression ratio -1.000000 detected in header!\n"},
    {kNaN, INT_MIN, "\n WARNING: unknown compression ratio nan detected in header!\n"},
    {1e6f, INT_MIN, "\n WARNING: unknown compression ratio 1000000.000000 detected in header!\n"},
    {-1e6f, INT_MIN, "\n WARNING: unknown compression ratio -1000000.000000 detected in header!\n"},
};

}  // namespace

TEST(HeaderRaxis, OverloadFollowsTheCompressionRatio)
{
    for (bool big : {true, false})
        for (const RatioCase& c : kRatios) {
            SCOPED_TRACE(c.ratio);
            Bytes frame = fixtures::raxis_frame(big);
            // The ratio is written in the frame's own byte order, so only its value changes and
            // the detected order stays the same.
            fixtures::put_float(frame, 800, c.ratio, big);
            ReaderRun run = run_reader(get_header_raxis, frame);
            EXPECT_EQ(run.result, 1);
            EXPECT_EQ(run.h.ovld, c.ovld);
            // The record-length line comes first, every time.
            EXPECT_EQ(run.out, std::string("#QV: rlng = 32\n") + c.warning);
        }
}

TEST(HeaderRaxis, EveryTruncationOfAFrameIsReadSafely)
{
    Bytes frame = fixtures::raxis_frame(true);
    // Lengths 1 to 1024 are tried one by one, then 1074 to 5974 in steps of 50, then every length
    // from 6024 to the full frame, so each cut near the start and end of the header is covered.
    for (size_t n = 1; n <= frame.size(); n += n < 1024 || n > 5990 ? 1 : 50) {
        SCOPED_TRACE(n);
        ReaderRun run = run_reader(get_header_raxis, Bytes(frame.begin(), frame.begin() + n));
        ASSERT_EQ(run.result, 1);
        EXPECT_EQ(run.h.format, FORMAT_RAXIS);
        EXPECT_EQ(run.out.rfind("#QV: rlng = ", 0), 0u);
        if (n <= 768) {  // no width yet: zeros read as big-endian
            EXPECT_EQ(run.h.dbor, 3412);
            EXPECT_EQ(run.h.numx, 0);
        }
        // Past 804 the ratio float at 800 is complete, so the typical overload is expected along
        // with the height.
        if (n > 804) {
            EXPECT_EQ(run.h.numy, 10);
            EXPECT_EQ(run.h.ovld, 262136);
        }
    }
}

TEST(HeaderRaxis, ScrambledFramesAreReadSafely)
{
    // Even seeds give big-endian frames and odd seeds little-endian ones, so scrambling covers
    // both byte orders.
    fixtures::expect_scrambled_frames_read_safely(
        get_header_raxis, [](uint32_t seed) { return fixtures::raxis_frame(seed % 2 == 0); }, FORMAT_RAXIS);
}

TEST(HeaderRaxis, FramesOnDiskThroughGetHeader)
{
    for (bool big : {true, false}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        const Bytes frame = fixtures::raxis_frame(big);
        const ReaderRun direct = run_reader(get_header_raxis, frame);
        // header_of_file writes the frame under this name and runs format detection, which prints
        // its own line before the reader's record-length line.
        const auto [h, out] = fixtures::header_of_file("lyso_001.osc", frame);
        EXPECT_EQ(out, " >>> Image format detected as RAXIS\n#QV: rlng = 32\n");
        fixtures::expect_same_header(h, direct.h);
        EXPECT_EQ(h.dbor, big ? 3412 : 1234);
        EXPECT_EQ(h.ovld, 262136);
    }
}

TEST(HeaderRaxis, ShortFileThroughGetHeader)
{
    // The file ends before the image size: the zeros read as a big-endian header of size 0.
    Bytes frame = fixtures::raxis_frame(false);
    // 700 bytes stop before offset 768, so every later field reads as zero; a zero ratio then
    // gives overload 0 and the unknown-ratio warning.
    frame.resize(700);
    const auto [h, out] = fixtures::header_of_file("short.osc", frame);
    EXPECT_EQ(out, " >>> Image format detected as RAXIS\n#QV: rlng = 0\n"
                   "\n WARNING: unknown compression ratio 0.000000 detected in header!\n");
    EXPECT_EQ(h.format, FORMAT_RAXIS);
    EXPECT_EQ(h.dbor, 3412);
    EXPECT_EQ(h.numx, 0);
    EXPECT_EQ(h.ovld, 0);
    EXPECT_NE(h.wave, 1.5418f);  // written little-endian, read reversed: garbled
}

TEST(HeaderRaxis, ReportOfTheTypicalFrame)
{
    // Beam centre in mm is the pixel value times the pixel size: 8.5 × 0.1 = 0.850 and 4.75 × 0.1
    // = 0.475.
    EXPECT_EQ(fixtures::report_of_file("lyso_001.osc", fixtures::raxis_frame(true)),
        " >>> Image format detected as RAXIS\n"
        "#QV: rlng = 32\n"
        "\n"
        " ===== Header information:\n"
        " distance                       [mm] = 100.500\n"
        " wavelength                      [A] = 1.541800\n"
        " fraction of polarization            = 0.000\n"
        " Phi-angle (start, end)     [degree] = 30.000 31.500\n"
        " Oscillation-angle in Phi   [degree] = 1.500\n"
        " Omega-angle                [degree] = 12.000\n"
        " Chi-angle                  [degree] = -45.000\n"
        " 2-Theta angle              [degree] = 2.500\n"
        " Pixel size in X                [mm] = 0.100000\n"
        " Pixel size in Y                [mm] = 0.100000\n"
        " Number of pixels in X               = 16\n"
        " Number of pixels in Y               = 10\n"
        " Beam centre in X               [mm] = 0.850\n"
        " Beam centre in X            [pixel] = 8.500\n"
        " Beam centre in Y               [mm] = 0.475\n"
        " Beam centre in Y            [pixel] = 4.750\n"
        " Overload value                      = 262136\n"
        " Data byte order                     = 3412\n"
        "\n"
        "\n");
}

TEST(HeaderRaxis, PixelsOfFramesOnDisk)
{
    // Stored values above 32767 hold the count divided by 32 (top bit set).
    std::vector<int32_t> expected = fixtures::fixture_pixels(fixtures::RAXIS_NX * fixtures::RAXIS_NY);
    // For example a stored 32868 has the top bit set and low 15 bits of 100, so the expected count
    // is 100 × 32 = 3200.
    for (int32_t& v : expected)
        if (v > 32767)
            v = (v & 32767) * 32;
    for (bool big : {true, false}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        fixtures::LoadRun run = fixtures::load_file("lyso_001.osc", fixtures::raxis_frame(big));
        ASSERT_EQ(run.open, 0);
        EXPECT_EQ(run.pixels, expected);
        // read_data reports the frame size it took from the header, 16 by 10.
        EXPECT_NE(run.out.find("ImageReader::read_data:RAXIS - NX, NY = 16 10\n"), std::string::npos) << run.out;
    }
}

TEST(HeaderRaxis, PixelDataCutShort)
{
    Bytes frame = fixtures::raxis_frame(true);
    // 6000 header bytes plus three 2-byte pixels; the 16 × 10 frame expects 160 values, so only
    // the first three decode and a short-file message is printed.
    frame.resize(6000 + 2 * 3);
    fixtures::LoadRun run = fixtures::load_file("cut.osc", frame);
    ASSERT_EQ(run.open, 0);
    EXPECT_EQ(run.pixels, fixtures::fixture_pixels(3));
    EXPECT_NE(run.out.find("ImageReader::read_data - file too short: expected 160 values, read 3\n"),
              std::string::npos)
        << run.out;
}
