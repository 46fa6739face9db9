/*
 * Tests the Bruker frame header reader and the image reader built on it, using frames that the
 * builders make from a map of 80-byte records keyed by record index. read_bruker wraps the
 * low-level reader in a header buffer and checks that it prints nothing. The first tests vary
 * single records of typical_records() and check each derived field. The next ones cut or scramble
 * the bytes and expect the reader to stop at its buffer's end. The last write plain, gzip and
 * bzip2 files and go through get_header, the report and ImageReader down to decoded pixels.
 */
#include <climits>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

#include "capture.h"
#include "detector_fixtures.h"
#include "frame_builders.h"
#include "header_buffer.h"
#include "header_front_end.h"
#include "header_readers.h"
#include "header_report.h"
#include "image_reader.h"
#include "test_files.h"

using testfiles::Bytes;

using namespace builders;

namespace {

// Runs get_header_bruker on content placed in a header buffer, with format preset to
// FORMAT_BRUKER, and returns the filled header. The reader's return value goes to result when one
// is given. Standard output is captured during the call, so any printed text fails the calling
// test.
ImageHeader read_bruker(const Bytes& content, int* result = nullptr)
{
    const Bytes buffer = make_header_buffer(content.data(), content.size());
    ImageHeader h;
    h.format = FORMAT_BRUKER;
    testfiles::CaptureFd out(1);
    const int r = get_header_bruker(buffer.data(), h);
    EXPECT_EQ(out.text(), "") << "the reader prints nothing";
    if (result)
        *result = r;
    return h;
}

// Lets the case table write "unknown" for a float field, as the pixel-size and full-stop cases do.
const float nan_f = NAN;

// EXPECT_FLOAT_EQ fails on NaN even against NaN, so an expected NaN is checked with isnan instead.
void expect_same_float(float expected, float actual, const char* what)
{
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(actual)) << what << " = " << actual;
    else
        EXPECT_FLOAT_EQ(expected, actual) << what;
}

}  // namespace

TEST(BrukerHeader, TypicalFrameFillsEveryField)
{
    int result = 0;
    const ImageHeader h = read_bruker(bruker_file(typical_records()), &result);

    EXPECT_EQ(result, 1);
    EXPECT_EQ(h.format, FORMAT_BRUKER);
    // With the 32 columns of the typical records, the pixel size is half of 10 / 37.037, about
    // 0.135 mm; 512 columns keep the unhalved value, as RecordVariants shows.
    EXPECT_FLOAT_EQ(h.pixx, 10.0f / 37.037f / 2);
    EXPECT_NEAR(h.pixx, 0.135, 0.0005);
    EXPECT_FLOAT_EQ(h.pixy, h.pixx);
    EXPECT_FLOAT_EQ(h.dist, 60.0f);
    EXPECT_FLOAT_EQ(h.wave, 0.71073f);
    EXPECT_FLOAT_EQ(h.twot, 30.0f);
    EXPECT_FLOAT_EQ(h.omes, 10.0f);
    EXPECT_FLOAT_EQ(h.omee, 10.5f);
    EXPECT_FLOAT_EQ(h.phis, 45.0f);
    EXPECT_FLOAT_EQ(h.phie, 45.0f);
    EXPECT_FLOAT_EQ(h.chis, 54.74f);
    EXPECT_FLOAT_EQ(h.chie, 54.74f);
    EXPECT_EQ(h.numx, 32);
    EXPECT_EQ(h.numy, 32);
    EXPECT_FLOAT_EQ(h.beax, 8.5f);
    EXPECT_FLOAT_EQ(h.beay, 7.25f);
    EXPECT_EQ(h.ovld, 60000);
    // The epoch is the CREATED date read as UTC: 1388534400 for 1 Jan 2014, plus 14 days (1209600
    // s) and 12:34:56 (45296 s), gives 1389789296.
    EXPECT_EQ(h.epoch, 1389789296);
    EXPECT_EQ(h.date, "15 Jan 2014 12:34:56");
    // 7680 bytes is 15 header blocks of 512 bytes.
    EXPECT_EQ(h.skip, 7680);
    // Nothing in a Bruker header fills these.
    EXPECT_EQ(h.detn, "N/A");
    EXPECT_EQ(h.xds_type, "N/A");
    EXPECT_TRUE(h.xds_content.empty());
    for (float f : {h.osca, h.kaps, h.kape, h.etime, h.flux, h.thick})
        EXPECT_TRUE(std::isnan(f));
    EXPECT_EQ(h.fpol, 0.0f);
    EXPECT_EQ(h.msec, -1);
    EXPECT_EQ(h.dbor, 0);
}

// Each case starts from typical_records(), replaces, adds or drops records by index, and states
// only how the expected fields differ from the typical frame.
TEST(BrukerHeader, RecordVariants)
{
    // Expected values of the fields that the variants touch; NaN means unknown.
    struct Expect {
        // Defaults equal what the typical frame yields, so a case with an empty lambda asserts
        // that its record change leaves every checked field as in the typical frame.
        float pix = 10.0f / 37.037f / 2;
        float twot = 30, omee = 10.5f, phie = 45, chie = 54.74f, dist = 60;
        int32_t numx = 32, numy = 32, ovld = 60000, skip = 7680;
        // A 64-bit epoch is needed because the 2068 case gives 3093856496, above the int32_t
        // range.
        int64_t epoch = 1389789296;
        std::string date = "15 Jan 2014 12:34:56";
    };
    struct Case {
        const char* name;
        std::map<int, std::string> records;  // replaced or added; "" drops the record
        std::function<void(Expect&)> expect;
    };
    // The empty string that tells the loop below to erase a record.
    const std::string none;
    // Worked numbers behind the cases: skip is HDRBLKS times 512, so 4194303 gives 2147483136,
    // while 4194304 gives 2^31 and -4194305 gives -2147484160, both outside int32_t and read as 0.
    // The cases expect a scan end from ENDING only when START equals that axis's angle and ENDING
    // equals START plus INCREME on the axis AXIS picks (3 phi, 4 chi); otherwise omee falls back
    // to the omega start 10. Two-digit years 00 to 68 land in the 2000s, 69 to 99 in the 1900s.
    const Case cases[] = {
        {"ncols 512 keeps the full pixel", {{41, bruker_record("NCOLS", "512 1")}},
         [](Expect& e) { e.pix = 10.0f / 37.037f, e.numx = 512; }},
        {"ncols 1024 halves the pixel", {{41, bruker_record("NCOLS", "1024 1")}},
         [](Expect& e) { e.numx = 1024; }},
        {"two-theta of 180 stays", {{37, bruker_record("ANGLES", "180.0 10.0 45.0 54.74")}},
         [](Expect& e) { e.twot = 180; }},
        {"two-theta below 180 stays", {{37, bruker_record("ANGLES", "-20.0 10.0 45.0 54.74")}},
         [](Expect& e) { e.twot = -20; }},
        {"without HDRBLKS the header is one block", {{2, none}}, [](Expect& e) { e.skip = 512; }},
        {"HDRBLKS 5", {{2, bruker_record("HDRBLKS", "5")}}, [](Expect& e) { e.skip = 2560; }},
        {"largest HDRBLKS that fits", {{2, bruker_record("HDRBLKS", "4194303")}},
         [](Expect& e) { e.skip = 2147483136; }},
        {"HDRBLKS beyond 32 bits is unknown", {{2, bruker_record("HDRBLKS", "4194304")}},
         [](Expect& e) { e.skip = 0; }},
        {"negative HDRBLKS beyond 32 bits is unknown", {{2, bruker_record("HDRBLKS", "-4194305")}},
         [](Expect& e) { e.skip = 0; }},
        {"HDRBLKS beyond the integer range is unknown", {{2, bruker_record("HDRBLKS", "99999999999")}},
         [](Expect& e) { e.skip = 0; }},
        {"omega end that does not follow the increment", {{66, bruker_record("ENDING", "0 11.0 45.0 54.74")}},
         [](Expect& e) { e.omee = 10; }},
        {"omega start other than START", {{33, bruker_record("START", "9.0")}},
         [](Expect& e) { e.omee = 10; }},
        {"phi scan",
         {{65, bruker_record("AXIS", "3")}, {33, bruker_record("START", "45.0")},
          {66, bruker_record("ENDING", "0 10.5 45.5 54.74")}},
         [](Expect& e) { e.omee = 10, e.phie = 45.5f; }},
        {"phi scan with ENDING of omega only",
         {{65, bruker_record("AXIS", "3")}, {33, bruker_record("START", "45.0")}},
         [](Expect& e) { e.omee = 10; }},
        {"chi scan",
         {{65, bruker_record("AXIS", "4")}, {33, bruker_record("START", "54.74")},
          {34, bruker_record("INCREME", "-0.5")}, {66, bruker_record("ENDING", "0 10.5 45.0 54.24")}},
         [](Expect& e) { e.omee = 10, e.chie = 54.24f; }},
        {"other scan axis", {{65, bruker_record("AXIS", "1")}}, [](Expect& e) { e.omee = 10; }},
        {"no scan axis", {{65, none}}, [](Expect& e) { e.omee = 10; }},
        {"no ENDING", {{66, none}}, [](Expect& e) { e.omee = 10; }},
        {"date as day-month-year", {{26, bruker_record("CREATED", "15-Jan-2014 12:34:56")}},
         [](Expect&) {}},
        {"two-digit year of this century", {{26, bruker_record("CREATED", "15-Jan-14 12:34:56")}},
         [](Expect&) {}},
        {"two-digit year 00 is 2000", {{26, bruker_record("CREATED", "29-Feb-00 00:00:00")}},
         [](Expect& e) { e.epoch = 951782400, e.date = "29 Feb 2000 00:00:00"; }},
        {"two-digit year 68 is 2068", {{26, bruker_record("CREATED", "15-Jan-68 12:34:56")}},
         [](Expect& e) { e.epoch = 3093856496, e.date = "15 Jan 2068 12:34:56"; }},
        {"two-digit year 69 is 1969", {{26, bruker_record("CREATED", "15-Jan-69 12:34:56")}},
         [](Expect& e) { e.epoch = -30281104, e.date = "15 Jan 1969 12:34:56"; }},
        {"two-digit year 99 is 1999", {{26, bruker_record("CREATED", "31-Dec-99 23:59:59")}},
         [](Expect& e) { e.epoch = 946684799, e.date = "31 Dec 1999 23:59:59"; }},
        {"one-digit year", {{26, bruker_record("CREATED", "15-Jan-4 12:34:56")}},
         [](Expect& e) { e.epoch = 1074170096, e.date = "15 Jan 2004 12:34:56"; }},
        {"slashed date of the last century", {{26, bruker_record("CREATED", "12/31/99 23:59:59")}},
         [](Expect& e) { e.epoch = 946684799, e.date = "31 Dec 1999 23:59:59"; }},
        {"date in neither form", {{26, bruker_record("CREATED", "2014-01-15 12:34:56")}},
         [](Expect& e) { e.epoch = 0, e.date = "N/A"; }},
        {"date with an impossible month", {{26, bruker_record("CREATED", "13/15/14 12:34:56")}},
         [](Expect& e) { e.epoch = 0, e.date = "N/A"; }},
        {"date with an unknown month name", {{26, bruker_record("CREATED", "15-Jam-2014 12:34:56")}},
         [](Expect& e) { e.epoch = 0, e.date = "N/A"; }},
        {"date without time", {{26, bruker_record("CREATED", "01/15/14")}},
         [](Expect& e) { e.epoch = 0, e.date = "N/A"; }},
        {"time without seconds", {{26, bruker_record("CREATED", "01/15/14 12:34")}},
         [](Expect& e) { e.epoch = 0, e.date = "N/A"; }},
        {"maximum 0 leaves the overload unknown", {{22, bruker_record("MAXIMUM", "0")}},
         [](Expect& e) { e.ovld = 0; }},
        {"negative maximum", {{22, bruker_record("MAXIMUM", "-5")}}, [](Expect& e) { e.ovld = 0; }},
        {"no maximum", {{22, none}}, [](Expect& e) { e.ovld = 0; }},
        {"no row count", {{40, none}}, [](Expect& e) { e.numy = INT_MIN; }},
        {"no column count halves the pixel", {{41, none}}, [](Expect& e) { e.numx = INT_MIN; }},
        {"non-numeric column count reads as 0", {{41, bruker_record("NCOLS", "abc")}},
         [](Expect& e) { e.numx = 0; }},
        {"column count beyond 32 bits reads as 0", {{41, bruker_record("NCOLS", "2147483648")}},
         [](Expect& e) { e.numx = 0; }},
        {"distance with one word reads as 0", {{55, bruker_record("DISTANC", "5.000")}},
         [](Expect& e) { e.dist = 0; }},
        {"detector type without a width", {{77, bruker_record("DETTYPE", "CCD-PXL-L6R")}},
         [](Expect& e) { e.pix = nan_f; }},
        {"keyword must be 7 characters", {{41, "NCOLS:32" + std::string(72, ' ')}},
         [](Expect& e) { e.numx = INT_MIN; }},
        {"keyword is case-sensitive", {{41, bruker_record("ncols", "32")}},
         [](Expect& e) { e.numx = INT_MIN; }},
        {"later record wins", {{44, bruker_record("NROWS", "8")}, {40, bruker_record("NROWS", "12")}},
         [](Expect& e) { e.numy = 8; }},
        {"a full stop ends the header",
         {{30, std::string(80, '.')}, {37, bruker_record("ANGLES", "180.0 10.0 45.0 54.74")}},
         [](Expect& e) {
             // Record 30 is all full stops, so records from 30 on, including the ANGLES at 37, are
             // never read. Fields from later records stay unknown, while skip, date and overload
             // come from records 2, 26 and 22 and keep their typical values.
             e.pix = nan_f, e.twot = nan_f, e.omee = nan_f, e.phie = nan_f, e.chie = nan_f;
             e.dist = nan_f, e.numx = INT_MIN, e.numy = INT_MIN;
         }},
    };
    // SCOPED_TRACE labels every failure inside the iteration with the case name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<int, std::string> records = typical_records();
        for (const auto& [index, text] : c.records) {
            // An empty text erases the record so a case can test a missing keyword; any other text
            // overwrites or adds the record at that index.
            if (text.empty())
                records.erase(index);
            else
                records[index] = text;
        }
        Expect e;
        // The lambda edits only the fields its record change affects; every other field keeps the
        // typical value.
        c.expect(e);
        int result = 0;
        const ImageHeader h = read_bruker(bruker_file(records), &result);
        // Every variant, including bad dates and overflowing numbers, still returns 1; problems
        // show only as unknown or zero field values.
        EXPECT_EQ(result, 1);
        EXPECT_EQ(h.format, FORMAT_BRUKER);
        // Both pixel sizes are compared against one value, since every case expects pixx and pixy
        // to be equal.
        expect_same_float(e.pix, h.pixx, "pixx");
        expect_same_float(e.pix, h.pixy, "pixy");
        expect_same_float(e.twot, h.twot, "twot");
        expect_same_float(e.omee, h.omee, "omee");
        expect_same_float(e.phie, h.phie, "phie");
        expect_same_float(e.chie, h.chie, "chie");
        expect_same_float(e.dist, h.dist, "dist");
        EXPECT_EQ(h.numx, e.numx);
        EXPECT_EQ(h.numy, e.numy);
        EXPECT_EQ(h.ovld, e.ovld);
        EXPECT_EQ(h.skip, e.skip);
        EXPECT_EQ(h.epoch, e.epoch);
        EXPECT_EQ(h.date, e.date);
    }
}

TEST(BrukerHeader, EmptyHeaderLeavesEverythingUnset)
{
    int result = 0;
    // An empty input still returns 1. Counts stay INT_MIN, overload 0, skip one 512-byte block and
    // every float NaN: the unset markers the other tests expect when a record is missing.
    const ImageHeader h = read_bruker(Bytes{}, &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(h.format, FORMAT_BRUKER);
    EXPECT_EQ(h.numx, INT_MIN);
    EXPECT_EQ(h.numy, INT_MIN);
    EXPECT_EQ(h.skip, 512);
    EXPECT_EQ(h.ovld, 0);
    for (float f : {h.pixx, h.pixy, h.dist, h.wave, h.twot, h.omes, h.omee, h.phis, h.phie,
                    h.chis, h.chie, h.beax, h.beay})
        EXPECT_TRUE(std::isnan(f));
}

TEST(BrukerHeader, RecordsUpToACutAreRead)
{
    // Record i spans bytes 80*i to 80*i+79; record 2 holds HDRBLKS, 40 NROWS and 41 NCOLS. 80
    // bytes give no HDRBLKS, so the default 512. 169 = 2*80+9 ends right after "HDRBLKS:" and
    // reads 0 blocks; 171 keeps two more bytes and already yields 15 blocks. 41*80-5 stops five
    // bytes before the end of the NROWS record, which still reads 32, while NCOLS is absent until
    // 42*80.
    const Bytes full = bruker_file(typical_records());
    struct Case {
        size_t length;
        int32_t skip, numy, numx;
    };
    // The end mark replaces the last byte kept: a cut record is read up to it.
    const Case cases[] = {
        {1, 512, INT_MIN, INT_MIN},
        {80, 512, INT_MIN, INT_MIN},
        {169, 0, INT_MIN, INT_MIN},  // "HDRBLKS:" and the mark: no number, 0 blocks
        {171, 7680, INT_MIN, INT_MIN},
        {240, 7680, INT_MIN, INT_MIN},
        {41 * 80 - 5, 7680, 32, INT_MIN},
        {42 * 80, 7680, 32, 32},
        {full.size(), 7680, 32, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // Each case copies only the first length bytes of the full frame, so nothing past the cut
        // reaches make_header_buffer.
        const ImageHeader h = read_bruker(Bytes(full.begin(), full.begin() + c.length));
        EXPECT_EQ(h.skip, c.skip);
        EXPECT_EQ(h.numy, c.numy);
        EXPECT_EQ(h.numx, c.numx);
    }
}

TEST(BrukerHeader, ArbitraryBytesNeverReadPastTheBuffer)
{
    // Buffers that hold no end mark at all, or only line ends, separators or full stops.
    const Bytes fills[] = {
        Bytes(HEADER_BUFFER_SIZE, 'A'),
        Bytes(HEADER_BUFFER_SIZE, ':'),
        Bytes(HEADER_BUFFER_SIZE, '\n'),
        Bytes(HEADER_BUFFER_SIZE, 0),
        testfiles::to_bytes(std::string(HEADER_BUFFER_SIZE, ' ')),
    };
    // Without an end mark the reader must stop at the buffer's size on its own; every fill returns
    // 1 and keeps the default one-block skip.
    for (const Bytes& fill : fills) {
        ImageHeader h;
        EXPECT_EQ(get_header_bruker(fill.data(), h), 1);
        EXPECT_EQ(h.skip, 512);
    }
    // A keyword record whose values run into the very end of the buffer.
    std::string text;
    // Whole TITLE records are added while one more still fits, so the NCOLS record starts in the
    // last, partial record slot.
    while (text.size() + 80 <= HEADER_BUFFER_SIZE)
        text += bruker_record("TITLE", "x");
    text += "NCOLS  :12";
    // Padding to exactly HEADER_BUFFER_SIZE leaves no end mark, so the value 12 runs up to the
    // last byte and must still be read.
    text.resize(HEADER_BUFFER_SIZE, ' ');
    const Bytes unmarked = testfiles::to_bytes(text);
    ImageHeader h;
    EXPECT_EQ(get_header_bruker(unmarked.data(), h), 1);
    EXPECT_EQ(h.numx, 12);
}

TEST(BrukerHeader, ShuffledRecordsNeverCrash)
{
    // The keywords mix valid seven-character names with runs of separators and full stops, so end
    // marks and empty keywords fall at random record positions.
    const char* keywords[] = {"FORMAT ", "VERSION", "HDRBLKS", "CREATED", "START  ", "DETTYPE",
                              "INCREME", "ANGLES ", "ENDING ", "NROWS  ", "NCOLS  ", "CENTER ",
                              "DISTANC", "WAVELEN", "MAXIMUM", "AXIS   ", ":::::::", "......."};
    const char* words[] = {"", " ", "0", "-1", "512", "4194304", "1e39", "nan", "inf", "x",
                           "01/15/14", "15-Jan-2014", "12:34:56", "1:2:3", "\n", ":", "."};
    // A fixed seed makes all 300 rounds repeat identically, so a failing round can be rerun.
    uint32_t seed = 777;
    // A linear congruential step in 32-bit unsigned arithmetic, wrapping modulo 2^32; bits 8 to 23
    // of the new seed are returned.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
    for (int round = 0; round < 300; ++round) {
        std::string text;
        // Up to 119 records per round, each with up to five values drawn from words, which include
        // line ends, separators, full stops, huge numbers and malformed dates and times.
        const int count = int(next() % 120);
        for (int i = 0; i < count; ++i) {
            std::string values;
            for (int w = int(next() % 6); w > 0; --w)
                values += std::string(words[next() % std::size(words)]) + " ";
            text += bruker_record(keywords[next() % std::size(keywords)], values);
        }
        // Some rounds end in the middle of a record.
        if (round % 3 == 0 && !text.empty())
            text.resize(next() % text.size());
        int result = 0;
        read_bruker(testfiles::to_bytes(text), &result);
        // The only check is that the reader returns 1; field values are not inspected.
        EXPECT_EQ(result, 1) << "round " << round;
    }
}

TEST(BrukerHeaderFile, PlainAndCompressedFrames)
{
    const Bytes file = bruker_file(typical_records());
    ASSERT_GT(file.size(), HEADER_BUFFER_SIZE);  // the header buffer ends inside the pixels
    testfiles::TempDir dir;
    const std::string plain = dir.file("lyso_01_0001.sfrm");
    const std::string gzip = dir.file("lyso_01_0002.sfrm.gz");
    // The bzip2 file has the same suffix as the plain one, yet the test expects it read exactly
    // like the others.
    const std::string bzip2 = dir.file("lyso_01_0003.sfrm");
    testfiles::write_file(plain, file);
    testfiles::write_gzip(gzip, file);
    testfiles::write_bzip2(bzip2, file);
    for (const std::string& path : {plain, gzip, bzip2}) {
        SCOPED_TRACE(path);
        testfiles::CaptureFd out(1);
        // get_header finds the format itself and prints one detection line, the only output
        // allowed.
        const ImageHeader h = get_header(path);
        EXPECT_EQ(out.text(), " >>> Image format detected as BRUKER\n");
        EXPECT_EQ(h.format, FORMAT_BRUKER);
        EXPECT_EQ(h.numx, 32);
        EXPECT_EQ(h.numy, 32);
        EXPECT_EQ(h.skip, 7680);
        EXPECT_EQ(h.ovld, 60000);
        EXPECT_FLOAT_EQ(h.dist, 60.0f);
        EXPECT_FLOAT_EQ(h.omee, 10.5f);
        EXPECT_EQ(h.date, "15 Jan 2014 12:34:56");
    }
}

TEST(BrukerHeaderFile, ReportOfATypicalFrame)
{
    // Beam centre in mm is the pixel centre times the pixel size: 8.5 × 0.135 ≈ 1.148 and 7.25 ×
    // 0.135 ≈ 0.979. The oscillation 0.500 is the omega end 10.5 minus the start 10.0.
    EXPECT_EQ(fixtures::report_of_file("lyso_01_0001.sfrm", bruker_file(typical_records())),
              " >>> Image format detected as BRUKER\n"
              "\n ===== Header information:\n"
              " date                                = 15 Jan 2014 12:34:56\n"
              " distance                       [mm] = 60.000\n"
              " wavelength                      [A] = 0.710730\n"
              " fraction of polarization            = 0.000\n"
              " Phi-angle                  [degree] = 45.000\n"
              " Omega-angle (start, end)   [degree] = 10.000 10.500\n"
              " Oscillation-angle in Omega [degree] = 0.500\n"
              " Chi-angle                  [degree] = 54.740\n"
              " 2-Theta angle              [degree] = 30.000\n"
              " Pixel size in X                [mm] = 0.135000\n"
              " Pixel size in Y                [mm] = 0.135000\n"
              " Number of pixels in X               = 32\n"
              " Number of pixels in Y               = 32\n"
              " Beam centre in X               [mm] = 1.148\n"
              " Beam centre in X            [pixel] = 8.500\n"
              " Beam centre in Y               [mm] = 0.979\n"
              " Beam centre in Y            [pixel] = 7.250\n"
              " Overload value                      = 60000\n"
              " Skip                                = 7680\n"
              "\n\n");
}

TEST(BrukerHeaderFile, PixelsWithTheirTablesDecodeEndToEnd)
{
    // Without tables each pixel byte is its value, so the expected image is the bytes widened to
    // int32_t.
    const Bytes plain = bruker_pixels();
    std::vector<int32_t> expected_plain(plain.begin(), plain.end());

    // Two 255s that look up the 16-bit table; the second entry is 65535 and goes on to the
    // 32-bit table.
    Bytes overflowing = plain;
    overflowing[5] = overflowing[9] = 255;
    // The table block is 32 bytes: two 16-bit entries in bytes 0 to 3, padded to 16, then one
    // 32-bit entry at offset 16. Pixel 5 takes 300; pixel 9 finds 65535 and then takes 100000.
    Bytes overflow_tables(32, 0);
    testfiles::put_le16(overflow_tables, 0, 300);
    testfiles::put_le16(overflow_tables, 2, 65535);
    testfiles::put_le32(overflow_tables, 16, 100000);
    std::vector<int32_t> expected_overflow = expected_plain;
    expected_overflow[5] = 300;
    expected_overflow[9] = 100000;

    // Zeros take the underflow entries while they last; everything else gets the baseline.
    Bytes underflow_table(16, 0);
    // Underflow values 7 and 9. The loop below gives them to the first two zero pixels in order,
    // later zeros read 0, and non-zero pixels get 64 added, the third value of NEXP.
    underflow_table[0] = 7;
    underflow_table[1] = 9;
    const int32_t underflow_entries[] = {7, 9};
    size_t used = 0;
    std::vector<int32_t> expected_underflow;
    for (unsigned char v : plain) {
        if (v != 0)
            expected_underflow.push_back(v + 64);
        else
            expected_underflow.push_back(used < 2 ? underflow_entries[used++] : 0);
    }

    struct Case {
        const char* name;
        std::map<int, std::string> records;
        Bytes pixels, tables;
        std::vector<int32_t> expected;
    };
    const Case cases[] = {
        {"no tables", {}, plain, {}, expected_plain},
        {"overflow tables", {{20, bruker_record("NOVERFL", "-1 2 1")}}, overflowing, overflow_tables,
         expected_overflow},
        {"underflow table and baseline",
         {{20, bruker_record("NOVERFL", "2 0 0")}, {79, bruker_record("NEXP", "1 0 64 0 0")}}, plain,
         underflow_table, expected_underflow},
    };
    testfiles::TempDir dir;
    for (const Case& c : cases) {
        std::map<int, std::string> records = typical_records();
        for (const auto& [index, text] : c.records)
            records[index] = text;
        // 15 header blocks put the image at byte 7680, and the tables follow the pixels.
        const Bytes file = bruker_file(records, 15, c.pixels, c.tables);
        const std::string base = dir.file("frame");
        testfiles::write_file(base + ".sfrm", file);
        testfiles::write_gzip(base + ".sfrm.gz", file);
        testfiles::write_bzip2(base + ".sfrm.bz2", file);
        for (const std::string& path : {base + ".sfrm", base + ".sfrm.gz", base + ".sfrm.bz2"}) {
            SCOPED_TRACE(std::string(c.name) + " " + path);
            testfiles::CaptureFd out(1);
            ImageReader reader;
            ASSERT_EQ(reader.open(path), 0);
            // The header is stored in the reader before read_data is called, the order every
            // decode in this file uses.
            reader.header = reader.get_header();
            std::vector<int32_t> pixels;
            reader.read_data(pixels, 0);
            // Drains the captured output without checking it; only the pixels matter here.
            out.text();
            EXPECT_EQ(pixels, c.expected);
        }
    }
}

TEST(BrukerHeaderFile, FramesCutShortDecodeWhatIsThere)
{
    const Bytes plain = bruker_pixels();
    Bytes overflowing = plain;
    overflowing[5] = overflowing[9] = 255;
    Bytes overflow_tables(32, 0);
    testfiles::put_le16(overflow_tables, 0, 300);
    testfiles::put_le16(overflow_tables, 2, 65535);
    testfiles::put_le32(overflow_tables, 16, 100000);
    std::map<int, std::string> records = typical_records();
    records[20] = bruker_record("NOVERFL", "-1 2 1");
    // The file is a 7680-byte header, a 1024-byte image, a 16-byte 16-bit table and a 16-byte
    // 32-bit table; the cut lengths below fall at these boundaries.
    const Bytes full = bruker_file(records, 15, overflowing, overflow_tables);

    std::vector<int32_t> whole_image(overflowing.begin(), overflowing.end());
    whole_image[5] = 300;
    std::vector<int32_t> without_32_bit_table = whole_image;
    without_32_bit_table[9] = 65535;  // its 32-bit entry is missing: the value stays
    std::vector<int32_t> without_tables(overflowing.begin(), overflowing.end());
    // A cut inside the image yields only the 500 pixels present, with no table lookups, so pixel 5
    // stays 255.
    std::vector<int32_t> part_of_image(overflowing.begin(), overflowing.begin() + 500);

    struct Case {
        const char* name;
        size_t length;
        std::vector<int32_t> expected;
    };
    // Two bytes into the 32-bit table is not a whole entry, so the expected result matches a cut
    // right after the 16-bit table.
    const Case cases[] = {
        {"in the 32-bit table", 7680 + 1024 + 16 + 2, without_32_bit_table},
        {"after the 16-bit table", 7680 + 1024 + 16, without_32_bit_table},
        {"after the image", 7680 + 1024, without_tables},
        {"inside the image", 7680 + 500, part_of_image},
        {"after the header", 7680, {}},
    };
    testfiles::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("cut.sfrm");
        // Each case overwrites the same file with a prefix of the full frame.
        testfiles::write_file(path, Bytes(full.begin(), full.begin() + c.length));
        testfiles::CaptureFd out(1);
        ImageReader reader;
        ASSERT_EQ(reader.open(path), 0);
        reader.header = reader.get_header();
        std::vector<int32_t> pixels;
        reader.read_data(pixels, 0);
        out.text();
        EXPECT_EQ(pixels, c.expected);
    }
}
