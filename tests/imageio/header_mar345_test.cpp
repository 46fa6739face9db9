/*
 * Tests the mar345 header reader get_header_mar345 and the keyword parser parse_mar345_text, using
 * frames built in memory or written to disk. mar345_header lays out 32 integer words in either
 * byte order, then an identification record at byte 128, then 64-byte keyword records from byte
 * 192. run_reader feeds such bytes to the reader and collects its return value, header and printed
 * output. The tests cover the scaled geometry and angle words, the CENTER keyword that gives the
 * beam centre, truncated and scrambled input, the path through get_header and the report, and the
 * fact that pixels are not decoded for this format.
 */
#include <climits>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "detector_fixtures.h"
#include "header_front_end.h"
#include "header_mar345.h"
#include "header_readers.h"
#include "header_report.h"

using fixtures::Bytes;
using fixtures::mar345_record;
using fixtures::ReaderRun;
using fixtures::run_reader;

namespace {

// A mar345 header with the given words (word 0 = 1234, the others 0 unless given) and records
// from byte 192 on, in the given byte order.
Bytes mar345_header(const std::map<int, int32_t>& words, const std::vector<std::string>& records,
                    bool big_endian = false)
{
    // Spaces fill every byte not written below, so unused record space reads as blank text rather
    // than NUL bytes.
    Bytes b(4096, ' ');
    for (size_t k = 0; k < 32; ++k) {
        auto w = words.find(static_cast<int>(k));
        // Word 0 is always 1234 in either byte order. Words missing from the map are 0, so a case
        // lists only the words it tests.
        uint32_t v = k == 0 ? 1234 : w == words.end() ? 0 : static_cast<uint32_t>(w->second);
        if (big_endian)
            testfiles::put_be32(b, 4 * k, v);
        else
            testfiles::put_le32(b, 4 * k, v);
    }
    // The identification record sits before the parsed records; the keyword test shows it never
    // reaches the keyword map.
    fixtures::put_text(b, 128, mar345_record("mar research", ""));
    // Records follow one every 64 bytes, so record i starts at 192 + 64 * i.
    size_t at = 192;
    for (const std::string& r : records) {
        fixtures::put_text(b, at, r);
        at += 64;
    }
    return b;
}

// Runs the keyword parser alone on the header buffer that the reader would see.
std::map<std::string, std::string> keywords_of(const Bytes& content)
{
    Bytes buffer = fixtures::header_buffer(content);
    // The pre-seeded stale entry lets a test check that the parser empties the map before it fills
    // it.
    std::map<std::string, std::string> keywords{{"stale", "entry"}};
    parse_mar345_text(keywords, buffer.data());
    return keywords;
}

}  // namespace

// Both byte orders of the fixture must give identical values, because only the encoding of the
// words differs.
TEST(HeaderMar345, TypicalFrameInEitherByteOrder)
{
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        ReaderRun run = run_reader(get_header_mar345, fixtures::mar345_frame(big));
        const ImageHeader& h = run.h;
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(h.format, FORMAT_MAR345);
        EXPECT_EQ(h.numx, 2300);
        EXPECT_EQ(h.numy, 2300);
        EXPECT_FLOAT_EQ(h.pixx, 0.15f);
        EXPECT_FLOAT_EQ(h.pixy, 0.15f);
        // Exact equality is used because the word 1541800 divided by 1000000 in float gives this
        // value bit for bit.
        EXPECT_EQ(h.wave, 1541800.0f / 1000000.0f);
        EXPECT_FLOAT_EQ(h.dist, 200.0f);
        EXPECT_FLOAT_EQ(h.phis, 10.0f);
        EXPECT_FLOAT_EQ(h.phie, 11.0f);
        EXPECT_FLOAT_EQ(h.omes, 0.0f);
        EXPECT_FLOAT_EQ(h.omee, 0.0f);
        EXPECT_FLOAT_EQ(h.chis, 0.0f);
        EXPECT_FLOAT_EQ(h.chie, 0.0f);
        EXPECT_FLOAT_EQ(h.twot, 0.0f);
        EXPECT_FLOAT_EQ(h.beax, 1150.25f);  // the first CENTER, in pixels
        EXPECT_FLOAT_EQ(h.beay, 1149.75f);
        // Fields with no source in a mar345 header stay NaN, while ovld, epoch, skip and dbor stay
        // 0 and msec stays -1.
        EXPECT_TRUE(std::isnan(h.osca) && std::isnan(h.kaps) && std::isnan(h.kape));
        EXPECT_TRUE(std::isnan(h.etime) && std::isnan(h.flux) && std::isnan(h.thick));
        EXPECT_EQ(h.ovld, 0);
        EXPECT_EQ(h.epoch, 0);
        EXPECT_EQ(h.skip, 0);
        EXPECT_EQ(h.dbor, 0);
        EXPECT_EQ(h.fpol, 0.0f);
        EXPECT_EQ(h.msec, -1);
        // With no detector name or date in the header, both strings are "N/A".
        EXPECT_EQ(h.detn, "N/A");
        EXPECT_EQ(h.date, "N/A");
    }
}

TEST(HeaderMar345, KeywordRecordsOfTheTypicalFrame)
{
    std::map<std::string, std::string> keywords = keywords_of(fixtures::mar345_frame(false));
    EXPECT_EQ(keywords.count("stale"), 0u);         // emptied first
    EXPECT_EQ(keywords.count("mar research"), 0u);  // the identification is not parsed
    EXPECT_EQ(keywords["PROGRAM"], "scan345 Version 2.2");
    EXPECT_EQ(keywords["FORMAT"], "2300  PCK  5290000");
    EXPECT_EQ(keywords["REMARK"], "first second");
    EXPECT_EQ(keywords["CENTER"], "X 1150.250  Y 1149.750");  // records behind END OF HEADER unread
    // 11 keys in all; checking the size catches extra keys taken from records beyond END OF
    // HEADER.
    EXPECT_EQ(keywords.size(), 11u);
}

namespace {

// One edge case holds header words, records, the expected return value and an optional check on
// the resulting header. A null check means only the return value and the format are tested.
struct Mar345Case {
    const char* name;
    std::map<int, int32_t> words;
    std::vector<std::string> records;
    int result;
    std::function<void(const ImageHeader&)> check;
};

// kEnd is the END OF HEADER record; records after it are not read.
const std::string kCenter = mar345_record("CENTER", "X 1150.000 Y 1150.000");
const std::string kEnd = mar345_record("END OF HEADER", "");

void expect_no_centre(const ImageHeader& h)
{
    EXPECT_TRUE(std::isnan(h.beax));
    EXPECT_TRUE(std::isnan(h.beay));
}

// numy is word 5 divided by word 1 with integer truncation, e.g. 5290001 / 2300 = 2300 and 1099 /
// 100 = 10. A zero divisor, a negative count or INT_MIN / -1 gives 0 instead. Cases that expect 0
// carry a CENTER value the reader cannot turn into two floats.
const Mar345Case kCases[] = {
    {"geometry words", {{1, 2300}, {5, 5290000}, {6, 150}, {7, 100}, {8, 1541800}, {9, 200000}}, {kCenter, kEnd}, 1,
     [](const ImageHeader& h) {
         // Word 1 is numx and the divisor for numy. Words 6 and 7 are pixel sizes in thousandths
         // (150 → 0.15), word 8 is the wavelength in millionths (1541800 → 1.5418), and word 9 is
         // the distance in thousandths (200000 → 200).
         EXPECT_EQ(h.numx, 2300);
         EXPECT_EQ(h.numy, 2300);
         EXPECT_FLOAT_EQ(h.pixx, 0.15f);
         EXPECT_FLOAT_EQ(h.pixy, 0.1f);
         EXPECT_FLOAT_EQ(h.wave, 1.5418f);
         EXPECT_FLOAT_EQ(h.dist, 200.0f);
         EXPECT_FLOAT_EQ(h.beax, 1150.0f);
         EXPECT_FLOAT_EQ(h.beay, 1150.0f);
     }},
    {"angles", {{10, -90000}, {11, -89500}, {12, 1000}, {13, 2000}, {14, 15000}, {15, -7250}}, {kCenter}, 1,
     [](const ImageHeader& h) {
         // Words 10 to 15 are thousandths of a degree, in this order: phi start, phi end, omega
         // start, omega end, a single chi word that gives both chis and chie, and two-theta (-7250
         // → -7.25).
         EXPECT_FLOAT_EQ(h.phis, -90.0f);
         EXPECT_FLOAT_EQ(h.phie, -89.5f);
         EXPECT_FLOAT_EQ(h.omes, 1.0f);
         EXPECT_FLOAT_EQ(h.omee, 2.0f);
         EXPECT_FLOAT_EQ(h.chis, 15.0f);
         EXPECT_FLOAT_EQ(h.chie, 15.0f);
         EXPECT_FLOAT_EQ(h.twot, -7.25f);
         EXPECT_TRUE(std::isnan(h.kaps) && std::isnan(h.kape) && std::isnan(h.osca));
     }},
    {"height is the truncated quotient", {{1, 2300}, {5, 5290001}}, {kCenter}, 1,
     [](const ImageHeader& h) { EXPECT_EQ(h.numy, 2300); }},
    {"height of a partial last line", {{1, 100}, {5, 1099}}, {kCenter}, 1,
     [](const ImageHeader& h) { EXPECT_EQ(h.numy, 10); }},
    {"no line length gives no height", {{1, 0}, {5, 5290000}}, {kCenter}, 1,
     [](const ImageHeader& h) {
         // A line length of 0 means no division happens: numx keeps the stored 0 and numy is 0.
         EXPECT_EQ(h.numx, 0);
         EXPECT_EQ(h.numy, 0);
     }},
    {"smallest count by -1 gives no height", {{1, -1}, {5, INT_MIN}}, {kCenter}, 1,
     [](const ImageHeader& h) {
         // INT_MIN / -1 would overflow an int, so numy stays 0 while numx keeps the stored -1.
         EXPECT_EQ(h.numx, -1);
         EXPECT_EQ(h.numy, 0);
     }},
    {"negative pixel count gives no height", {{1, 2300}, {5, -5290000}}, {kCenter}, 1,
     [](const ImageHeader& h) { EXPECT_EQ(h.numy, 0); }},
    {"largest counts", {{1, 1}, {5, INT_MAX}}, {kCenter}, 1,
     [](const ImageHeader& h) { EXPECT_EQ(h.numy, INT_MAX); }},
    {"centre split over two records",
     {},
     {mar345_record("CENTER", "X 100.5"), mar345_record("PHI", "START 0"), mar345_record("CENTER", "Y 200.25")},
     1,
     [](const ImageHeader& h) {
         // X and Y can come from separate CENTER records, and a different keyword between them
         // does not clear the half already read.
         EXPECT_FLOAT_EQ(h.beax, 100.5f);
         EXPECT_FLOAT_EQ(h.beay, 200.25f);
     }},
    {"an empty value is replaced", {}, {mar345_record("CENTER", ""), kCenter}, 1,
     [](const ImageHeader& h) { EXPECT_FLOAT_EQ(h.beax, 1150.0f); }},
    {"numbers with units behind them", {}, {mar345_record("CENTER", "X 12.5mm Y 7px")}, 1,
     [](const ImageHeader& h) {
         // Only the leading number of each value word is taken; units after it, such as mm or px,
         // are ignored.
         EXPECT_FLOAT_EQ(h.beax, 12.5f);
         EXPECT_FLOAT_EQ(h.beay, 7.0f);
     }},
    {"record padded with NUL bytes", {}, {std::string("CENTER\0\0\0\0\0\0\0\0\0X 3 Y 4", 22) + std::string(41, '\0') + "\n"},
     1,
     [](const ImageHeader& h) {
         // The record is 6 + 9 + 7 + 41 + 1 = 64 bytes long, and the run of NULs between the
         // keyword and the value acts as a separator.
         EXPECT_FLOAT_EQ(h.beax, 3.0f);
         EXPECT_FLOAT_EQ(h.beay, 4.0f);
     }},
    {"no centre record", {{1, 10}}, {mar345_record("PHI", "START 0"), kEnd}, 1, expect_no_centre},
    {"centre behind the end record", {}, {kEnd, kCenter}, 1, expect_no_centre},
    {"centre with two words", {}, {mar345_record("CENTER", "X 1150.000")}, 0, nullptr},
    {"centre with three words", {}, {mar345_record("CENTER", "X 1150.000 Y")}, 0, nullptr},
    {"centre that is no number", {}, {mar345_record("CENTER", "X abc Y 5")}, 0, nullptr},
    {"centre beyond the float range", {}, {mar345_record("CENTER", "X 5 Y 1e50")}, 0, nullptr},
    {"empty centre", {}, {mar345_record("CENTER", "")}, 0, nullptr},
};

}  // namespace

TEST(HeaderMar345, EdgeCases)
{
    for (bool big : {false, true})
        for (const Mar345Case& c : kCases) {
            SCOPED_TRACE(c.name);
            // Every case runs in both byte orders, since only the words depend on the order and
            // the records do not.
            ReaderRun run = run_reader(get_header_mar345, mar345_header(c.words, c.records, big));
            // The CENTER value must be four words: X, a number, Y, a number, each number fitting
            // in a float. Two or three words, a non-number, 1e50 or an empty value make the reader
            // return 0. An empty CENTER followed by a valid one still returns 1, because the later
            // record replaces the value.
            EXPECT_EQ(run.result, c.result);
            EXPECT_EQ(run.out, "");
            // The format is set even when the reader returns 0.
            EXPECT_EQ(run.h.format, FORMAT_MAR345);
            if (c.check)
                c.check(run.h);
        }
}

TEST(HeaderMar345, RecordsRunToTheEndOfTheHeaderBuffer)
{
    // No END OF HEADER: the last record that fits in the 8192-byte buffer is still read.
    std::vector<std::string> records(124, mar345_record("", ""));
    // 124 blank records fill bytes 192 to 8127, so this record takes bytes 8128 to 8191, the last
    // 64 bytes before 8192.
    records.push_back(mar345_record("CENTER", "X 9.5 Y 8.5"));
    records.push_back(mar345_record("CENTER", "X 1 Y 2"));  // beyond the buffer
    Bytes frame = mar345_header({}, records);
    // Bytes up to 9000 that the header did not write become 'z', so the reading stops at the
    // buffer limit and not at the end of the file.
    frame.resize(9000, 'z');
    ReaderRun run = run_reader(get_header_mar345, frame);
    EXPECT_EQ(run.result, 1);
    EXPECT_FLOAT_EQ(run.h.beax, 9.5f);
    EXPECT_FLOAT_EQ(run.h.beay, 8.5f);
    // The keyword parser sees the same last record, which shows that the record starting at 8192
    // is never parsed.
    EXPECT_EQ(keywords_of(frame)["CENTER"], "X 9.5 Y 8.5");
}

TEST(HeaderMar345, EveryTruncationOfAFrameIsReadSafely)
{
    Bytes frame = fixtures::mar345_frame(false);
    // 128 + 10 * 64 = 768 is where the fixture's CENTER record begins.
    const size_t center = 128 + 10 * 64;  // the CENTER record of the fixture
    // Every length is tried near both ends of the frame; between 1100 and 4000 the step is 13.
    for (size_t n = 1; n <= frame.size(); n += n < 1100 || n > 4000 ? 1 : 13) {
        SCOPED_TRACE(n);
        ReaderRun run = run_reader(get_header_mar345, Bytes(frame.begin(), frame.begin() + n));
        EXPECT_EQ(run.h.format, FORMAT_MAR345);
        EXPECT_EQ(run.out, "");
        if (n <= center + 6) {  // the keyword is not complete: no centre
            EXPECT_EQ(run.result, 1);
            EXPECT_TRUE(std::isnan(run.h.beax));
        } else if (n > center + 64) {
            EXPECT_EQ(run.result, 1);
            EXPECT_FLOAT_EQ(run.h.beax, 1150.25f);
            EXPECT_EQ(run.h.numy, 2300);
        } else {
            // When the cut falls inside the CENTER value, the reader may see a partial value and
            // fail, so either return value is allowed.
            EXPECT_TRUE(run.result == 0 || run.result == 1);
        }
    }
}

TEST(HeaderMar345, ScrambledFramesAreReadSafely)
{
    // Even seeds give big-endian frames and odd seeds little-endian ones, so both orders are
    // scrambled.
    fixtures::expect_scrambled_frames_read_safely(
        get_header_mar345, [](uint32_t seed) { return fixtures::mar345_frame(seed % 2 == 0); }, FORMAT_MAR345);
}

TEST(HeaderMar345, FramesOnDiskThroughGetHeader)
{
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        const Bytes frame = fixtures::mar345_frame(big);
        const ReaderRun direct = run_reader(get_header_mar345, frame);
        // get_header reads the file from disk and must print the MAR345 detection and give the
        // same header as the direct reader.
        const auto [h, out] = fixtures::header_of_file("xtal_001.mar2300", frame);
        EXPECT_EQ(out, " >>> Image format detected as MAR345\n");
        fixtures::expect_same_header(h, direct.h);
        EXPECT_EQ(h.numy, 2300);
        EXPECT_FLOAT_EQ(h.beax, 1150.25f);
    }
}

TEST(HeaderMar345, ShortFileThroughGetHeader)
{
    // The file ends before the CENTER record: the beam centre stays unknown.
    Bytes frame = fixtures::mar345_frame(true);
    // 500 bytes keep the 32 words and the first records but end before the CENTER record at 768.
    frame.resize(500);
    const auto [h, out] = fixtures::header_of_file("short.mar2300", frame);
    EXPECT_EQ(out, " >>> Image format detected as MAR345\n");
    EXPECT_EQ(h.format, FORMAT_MAR345);
    EXPECT_EQ(h.numx, 2300);
    EXPECT_FLOAT_EQ(h.dist, 200.0f);
    EXPECT_TRUE(std::isnan(h.beax));
    EXPECT_TRUE(std::isnan(h.beay));
}

TEST(HeaderMar345DeathTest, DamagedCentreEndsTheProgramWithStatus1)
{
    Bytes frame = fixtures::mar345_frame(false);
    fixtures::put_text(frame, 128 + 10 * 64, mar345_record("CENTER", "X 1150.250  Y  ???"));
    testfiles::TempDir dir;
    fixtures::kPlainFile.write(dir.file("damaged.mar2300"), frame);
    // get_header ends the process with status 1 after the error message. EXPECT_EXIT matches its
    // pattern against standard error, which is why standard output is redirected there first.
    EXPECT_EXIT(
        {
            dup2(2, 1);  // the messages go to standard output; let the death test see them
            get_header(dir.file("damaged.mar2300"));
        },
        ::testing::ExitedWithCode(1), " >>> Image format detected as MAR345\n\n\nError reading file header\n");
}

TEST(HeaderMar345, ReportOfTheTypicalFrame)
{
    // The beam centre in mm is the pixel value times the pixel size: 1150.25 * 0.15 = 172.5375,
    // printed as 172.538, and 1149.75 * 0.15 = 172.4625, printed as 172.463. The oscillation is
    // phie - phis = 1.
    EXPECT_EQ(fixtures::report_of_file("xtal_001.mar2300", fixtures::mar345_frame(false)),
        " >>> Image format detected as MAR345\n"
        "\n"
        " ===== Header information:\n"
        " distance                       [mm] = 200.000\n"
        " wavelength                      [A] = 1.541800\n"
        " fraction of polarization            = 0.000\n"
        " Phi-angle (start, end)     [degree] = 10.000 11.000\n"
        " Oscillation-angle in Phi   [degree] = 1.000\n"
        " Omega-angle                [degree] = 0.000\n"
        " Chi-angle                  [degree] = 0.000\n"
        " 2-Theta angle              [degree] = 0.000\n"
        " Pixel size in X                [mm] = 0.150000\n"
        " Pixel size in Y                [mm] = 0.150000\n"
        " Number of pixels in X               = 2300\n"
        " Number of pixels in Y               = 2300\n"
        " Beam centre in X               [mm] = 172.538\n"
        " Beam centre in X            [pixel] = 1150.250\n"
        " Beam centre in Y               [mm] = 172.463\n"
        " Beam centre in Y            [pixel] = 1149.750\n"
        "\n"
        "\n");
}

TEST(HeaderMar345, PixelsAreNotDecoded)
{
    // The gzip copy opens and its header is read, but the loader has no mar345 pixel decoder and
    // returns no pixels.
    fixtures::LoadRun run =
        fixtures::load_file("xtal_001.mar2300.gz", fixtures::mar345_frame(false), testfiles::write_gzip);
    ASSERT_EQ(run.open, 0);
    EXPECT_EQ(run.h.format, FORMAT_MAR345);
    EXPECT_EQ(run.h.numx, 2300);
    EXPECT_TRUE(run.pixels.empty());
    EXPECT_NE(run.out.find("ImageReader::read_data - not implemented for format = 1\n"), std::string::npos)
        << run.out;
}
