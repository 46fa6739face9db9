/*
 * Tests the ADSC header reader get_header_adsc in three ways. The first calls it directly on
 * in-memory text through fixtures::run_reader and checks the result, the filled ImageHeader and
 * the printed output. The second wraps a table of small headers in braces and checks one rule per
 * case. The third goes through files on disk, plain and compressed, via get_header: the detection
 * line, the printed report and the decoded pixels. Truncated, scrambled and over-long inputs must
 * all be read without leaving the buffer, and always give result 1 once the reader is called
 * directly.
 */
#include <climits>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "detector_fixtures.h"
#include "header_front_end.h"
#include "header_readers.h"
#include "header_report.h"

using fixtures::ReaderRun;
using fixtures::run_reader;

namespace {

// The exact text printed when the centre is taken as pixels; EdgeCases compares the whole output
// with this or with an empty string.
const char* const kBeamWarning =
    "\n WARNING: detected unusual ADSC-style image header (beam\n"
    "          centre stored in pixels instead of mm): automatically\n"
    "          adjusting these values!\n";

// Runs the reader on content and returns its result, header and printed output.
ReaderRun read_adsc(const std::string& content) { return run_reader(get_header_adsc, content); }

// A header made of the given entry lines between the braces, as a file would hold it.
std::string header_of(const std::string& lines) { return "{\n" + lines + "}\n" + std::string(600, ' '); }

}  // namespace

TEST(HeaderAdsc, TypicalFrameFillsEveryField)
{
    ReaderRun run = run_reader(get_header_adsc, fixtures::adsc_frame());
    const ImageHeader& h = run.h;
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(h.format, FORMAT_ADSC);
    EXPECT_EQ(h.detn, "457");
    EXPECT_EQ(h.date, "20 Feb 2010 06:21:02");
    EXPECT_EQ(h.epoch, 1266646862);
    EXPECT_EQ(h.msec, -1);
    EXPECT_FLOAT_EQ(h.etime, 1.25f);  // the first positive TIME
    EXPECT_FLOAT_EQ(h.dist, 350.0f);
    EXPECT_FLOAT_EQ(h.wave, 0.97918f);
    EXPECT_FLOAT_EQ(h.phis, 90.0f);
    EXPECT_FLOAT_EQ(h.phie, 90.5f);
    // Only phi is scanned in this frame, and it gives no other axis, so each of their start and
    // end values stays NaN.
    EXPECT_TRUE(std::isnan(h.omes) && std::isnan(h.omee));
    EXPECT_TRUE(std::isnan(h.chis) && std::isnan(h.chie));
    EXPECT_TRUE(std::isnan(h.kaps) && std::isnan(h.kape));
    EXPECT_FLOAT_EQ(h.twot, 0.0f);
    EXPECT_FLOAT_EQ(h.pixx, 0.10259f);
    EXPECT_FLOAT_EQ(h.pixy, 0.10259f);
    EXPECT_EQ(h.numx, 24);
    EXPECT_EQ(h.numy, 20);
    EXPECT_EQ(h.beax, 1.2311f / 0.10259f);  // mm divided by the pixel size, in float
    EXPECT_EQ(h.beay, 1.0259f / 0.10259f);
    // The same values as numbers: 1.2311 / 0.10259 and 1.0259 / 0.10259 are 12 and 10 to within
    // 1e-3.
    EXPECT_NEAR(h.beax, 12.0, 1e-3);
    EXPECT_NEAR(h.beay, 10.0, 1e-3);
    EXPECT_EQ(h.ovld, 65535);
    EXPECT_EQ(h.skip, 512);
    EXPECT_EQ(h.dbor, 1234);
    EXPECT_TRUE(std::isnan(h.osca));
    EXPECT_TRUE(std::isnan(h.flux));
    EXPECT_TRUE(std::isnan(h.thick));
    // Polarisation reads 0 rather than NaN when the header has none; the report prints it as
    // 0.000.
    EXPECT_EQ(h.fpol, 0.0f);
    // Text fields the header does not set read "N/A", as detn and date do in the plain case below.
    EXPECT_EQ(h.xds_type, "N/A");
}

namespace {

// One EdgeCases row: its lines are wrapped in braces by header_of, and check runs on the header
// the reader fills.
struct AdscCase {
    const char* name;
    std::string lines;  // entry lines between the braces
    bool warning;       // the beam-centre warning is printed
    std::function<void(const ImageHeader&)> check;
};

// A complete header with no serial number, date, time or saturation entry, so those fields keep
// their unset values.
const std::string kPlain =
    "HEADER_BYTES=  512;\nDIM=2;\nBYTE_ORDER=little_endian;\nSIZE1=3072;\nSIZE2=3072;\n"
    "PIXEL_SIZE=0.1;\nDISTANCE=250.0;\nOSC_RANGE=1.0;\nPHI=0.0;\nOSC_START=10.0;\n"
    "TWOTHETA=0.0;\nAXIS=phi;\nWAVELENGTH=1.0;\nBEAM_CENTER_X=157.5;\nBEAM_CENTER_Y=150.0;\n";

// Each axis has its own value (phi 5, omega 6, chi 7, kappa 8), so a check can tell which axis got
// the scan start 10 and end 10.25.
const std::string kScan = "PIXEL_SIZE=0.1;\nSIZE1=100;\nSIZE2=100;\nPHI=5;\nOMEGA=6;\nCHI=7;\nKAPPA=8;\n"
                          "OSC_START=10;\nOSC_RANGE=0.25;\n";

// The scan start is OSC_START and the end is start plus OSC_RANGE: 10 + 0.25 = 10.25.
void expect_scan(const ImageHeader& h, float ImageHeader::*start, float ImageHeader::*end)
{
    EXPECT_FLOAT_EQ(h.*start, 10.0f);
    EXPECT_FLOAT_EQ(h.*end, 10.25f);
}

const AdscCase kCases[] = {
    {"header of the typical kind", kPlain, false,
     [](const ImageHeader& h) {
         EXPECT_EQ(h.format, 3);
         EXPECT_EQ(h.skip, 512);
         // little_endian gives 1234; the byte-order cases show big_endian gives 3412 and a missing
         // entry gives 1234.
         EXPECT_EQ(h.dbor, 1234);
         EXPECT_EQ(h.numx, 3072);
         EXPECT_EQ(h.numy, 3072);
         EXPECT_FLOAT_EQ(h.pixx, 0.1f);
         EXPECT_FLOAT_EQ(h.pixy, 0.1f);
         EXPECT_FLOAT_EQ(h.dist, 250.0f);
         EXPECT_FLOAT_EQ(h.wave, 1.0f);
         // Start 10 comes from OSC_START and end 11 = 10 + OSC_RANGE 1; the PHI=0 entry does not
         // set the scanned axis.
         EXPECT_FLOAT_EQ(h.phis, 10.0f);
         EXPECT_FLOAT_EQ(h.phie, 11.0f);
         EXPECT_FLOAT_EQ(h.twot, 0.0f);
         EXPECT_TRUE(std::isnan(h.omes) && std::isnan(h.omee) && std::isnan(h.chis));
         EXPECT_TRUE(std::isnan(h.chie) && std::isnan(h.kaps) && std::isnan(h.kape));
         // 157.5 mm / 0.1 mm is 1575 pixels, within the 3072 of SIZE1, so the value is taken as mm
         // and divided, with no warning.
         EXPECT_EQ(h.beax, 157.5f / 0.1f);
         EXPECT_EQ(h.beay, 150.0f / 0.1f);
         EXPECT_TRUE(std::isnan(h.osca));
         EXPECT_EQ(h.detn, "N/A");
         EXPECT_EQ(h.date, "N/A");
         EXPECT_EQ(h.epoch, 0);
         EXPECT_EQ(h.ovld, 0);
         EXPECT_TRUE(std::isnan(h.etime));
     }},
    {"centre in pixels", "PIXEL_SIZE=0.1;\nSIZE1=3072;\nSIZE2=3072;\nBEAM_CENTER_X=1535.0;\nBEAM_CENTER_Y=1500.0;\n",
     true,
     [](const ImageHeader& h) {
         // 1535 / 0.1 = 15350 pixels exceeds 3072, so both values are kept as they stand and the
         // warning is printed.
         EXPECT_FLOAT_EQ(h.beax, 1535.0f);
         EXPECT_FLOAT_EQ(h.beay, 1500.0f);
     }},
    {"centre in pixels along y only", "PIXEL_SIZE=0.1;\nSIZE1=3072;\nSIZE2=3072;\nBEAM_CENTER_X=150;\nBEAM_CENTER_Y=1500;\n",
     true,
     [](const ImageHeader& h) {
         // Only y is out of range (1500 / 0.1 = 15000 > 3072), yet x is kept as pixels too: one
         // decision covers both axes.
         EXPECT_FLOAT_EQ(h.beax, 150.0f);  // not swapped, not divided
         EXPECT_FLOAT_EQ(h.beay, 1500.0f);
     }},
    {"no size makes any positive centre look like pixels", "PIXEL_SIZE=0.1;\nBEAM_CENTER_X=15;\nBEAM_CENTER_Y=15;\n", true,
     [](const ImageHeader& h) {
         // With no SIZE entries numx is 0, so 15 / 0.1 = 150 already exceeds it.
         EXPECT_EQ(h.numx, 0);
         EXPECT_FLOAT_EQ(h.beax, 15.0f);
     }},
    {"no pixel size leaves the centre unknown", "SIZE1=100;\nSIZE2=100;\nBEAM_CENTER_X=5;\nBEAM_CENTER_Y=5;\n", false,
     [](const ImageHeader& h) {
         // Without PIXEL_SIZE nothing can be divided: the centre stays NaN and no warning is
         // printed.
         EXPECT_TRUE(std::isnan(h.beax));
         EXPECT_TRUE(std::isnan(h.beay));
         EXPECT_TRUE(std::isnan(h.pixx));
     }},
    {"no centre", "PIXEL_SIZE=0.1;\nSIZE1=100;\nSIZE2=100;\n", false,
     [](const ImageHeader& h) {
         EXPECT_TRUE(std::isnan(h.beax));
         EXPECT_TRUE(std::isnan(h.beay));
     }},
    {"omega scan", kScan + "AXIS=Omega;\n", false,
     [](const ImageHeader& h) {
         // Only the scanned axis gets the OSC values; every other axis keeps its own entry at both
         // ends, as phi does with 5 and 5.
         expect_scan(h, &ImageHeader::omes, &ImageHeader::omee);
         EXPECT_FLOAT_EQ(h.phis, 5.0f);
         EXPECT_FLOAT_EQ(h.phie, 5.0f);
         EXPECT_FLOAT_EQ(h.chis, 7.0f);
         EXPECT_FLOAT_EQ(h.kape, 8.0f);
     }},
    {"chi scan through AXIS_NAME", kScan + "AXIS_NAME=CHI;\n", false,
     [](const ImageHeader& h) {
         // AXIS_NAME names the axis too, and the name matches in any case.
         expect_scan(h, &ImageHeader::chis, &ImageHeader::chie);
         EXPECT_FLOAT_EQ(h.omes, 6.0f);
         EXPECT_FLOAT_EQ(h.phis, 5.0f);
     }},
    {"kappa scan through OSC_AXIS", kScan + "OSC_AXIS=kappa;\n", false,
     [](const ImageHeader& h) {
         // OSC_AXIS is a third key for the axis.
         expect_scan(h, &ImageHeader::kaps, &ImageHeader::kape);
         EXPECT_FLOAT_EQ(h.phie, 5.0f);
     }},
    {"the last axis key counts", kScan + "AXIS=omega;\nOSC_AXIS=chi;\n", false,
     [](const ImageHeader& h) {
         // With both AXIS and OSC_AXIS present, the later line decides.
         expect_scan(h, &ImageHeader::chis, &ImageHeader::chie);
         EXPECT_FLOAT_EQ(h.omes, 6.0f);
     }},
    {"axis with a leading blank scans phi", kScan + "AXIS= omega;\n", false,
     [](const ImageHeader& h) {
         // The axis value is not trimmed: " omega" matches nothing, so the scan falls back to phi
         // and omega keeps 6 at both ends.
         expect_scan(h, &ImageHeader::phis, &ImageHeader::phie);
         EXPECT_FLOAT_EQ(h.omee, 6.0f);
     }},
    {"unknown axis scans phi", kScan + "AXIS=2theta;\n", false,
     [](const ImageHeader& h) {
         // A name that is not a known scan axis falls back to phi.
         expect_scan(h, &ImageHeader::phis, &ImageHeader::phie);
         EXPECT_FLOAT_EQ(h.omes, 6.0f);
     }},
    {"no axis scans phi", kScan, false,
     [](const ImageHeader& h) { expect_scan(h, &ImageHeader::phis, &ImageHeader::phie); }},
    {"no range leaves the scan end unknown", "PHI=5;\nOSC_START=10;\n", false,
     [](const ImageHeader& h) {
         // OSC_START alone gives the start; the PHI=5 entry is not used for it.
         EXPECT_FLOAT_EQ(h.phis, 10.0f);
         EXPECT_TRUE(std::isnan(h.phie));
     }},
    {"no start leaves the scan unknown", "PHI=5;\nOSC_RANGE=1;\n", false,
     [](const ImageHeader& h) {
         // Without OSC_START neither end is known, even though PHI=5 is given.
         EXPECT_TRUE(std::isnan(h.phis));
         EXPECT_TRUE(std::isnan(h.phie));
     }},
    {"big-endian data, trimmed and any case", "BYTE_ORDER=  BIG_ENDIAN ;\n", false,
     [](const ImageHeader& h) { EXPECT_EQ(h.dbor, 3412); }},
    {"little-endian data", "BYTE_ORDER=little_endian;\n", false,
     [](const ImageHeader& h) { EXPECT_EQ(h.dbor, 1234); }},
    {"no byte order", "SIZE1=1;\n", false, [](const ImageHeader& h) { EXPECT_EQ(h.dbor, 1234); }},
    {"date without zone", "DATE=Sat Feb 20 06:21:02 2010;\n", false,
     [](const ImageHeader& h) {
         // The textual date is rewritten as day, month, year and time, and its epoch is computed.
         EXPECT_EQ(h.epoch, 1266646862);
         EXPECT_EQ(h.date, "20 Feb 2010 06:21:02");
     }},
    {"date with PDT", "DATE=Sat Feb 20 06:21:02 PDT 2010;\n", false,
     [](const ImageHeader& h) {
         // A zone word between the time and the year is dropped: the epoch equals that of the same
         // date without it.
         EXPECT_EQ(h.epoch, 1266646862);
         EXPECT_EQ(h.date, "20 Feb 2010 06:21:02");
     }},
    {"date with PST", "DATE=Tue Jan  5 23:59:59 PST 2010;\n", false,
     [](const ImageHeader& h) {
         // A one-digit day padded with two blanks is read, and it is shown with a leading zero.
         EXPECT_EQ(h.epoch, 1262735999);
         EXPECT_EQ(h.date, "05 Jan 2010 23:59:59");
     }},
    {"unreadable date stays raw", "DATE=yesterday;\n", false,
     [](const ImageHeader& h) {
         // An unparsed DATE is kept as its text, and the epoch stays 0.
         EXPECT_EQ(h.date, "yesterday");
         EXPECT_EQ(h.epoch, 0);
     }},
    {"long raw date keeps 31 characters", "DATE=" + std::string(40, 'd') + ";\n", false,
     [](const ImageHeader& h) { EXPECT_EQ(h.date, std::string(31, 'd')); }},
    {"first positive time", "TIME=0;\nTIME=2.5;\nTIME=3.0;\n", false,
     [](const ImageHeader& h) { EXPECT_FLOAT_EQ(h.etime, 2.5f); }},
    {"no positive time", "TIME=-1;\nTIME=0;\nTIME=none;\n", false,
     [](const ImageHeader& h) { EXPECT_TRUE(std::isnan(h.etime)); }},
    {"two-theta keys share one value", "TWOTHETA=10.0;\nTWO_THETA=12.5;\n", false,
     [](const ImageHeader& h) { EXPECT_FLOAT_EQ(h.twot, 12.5f); }},
    {"the last occurrence counts", "DISTANCE=100;\nDISTANCE=200;\nSIZE1=5;\nSIZE1=6;\n", false,
     [](const ImageHeader& h) {
         // A later line overwrites an earlier one, for float and integer fields alike.
         EXPECT_FLOAT_EQ(h.dist, 200.0f);
         EXPECT_EQ(h.numx, 6);
     }},
    {"keys are exact", "DISTANCE =250;\n distance=250;\nWAVELENGTH =1;\n", false,
     [](const ImageHeader& h) {
         // A blank before '=', a leading blank or a lower-case key matches no field, so each value
         // stays NaN.
         EXPECT_TRUE(std::isnan(h.dist));
         EXPECT_TRUE(std::isnan(h.wave));
     }},
    {"integers are truncated", "SIZE1=3072.9;\nSIZE2=-7.9;\nCCD_IMAGE_SATURATION=65535.5;\n", false,
     [](const ImageHeader& h) {
         // Fractions are dropped toward zero: 3072.9 gives 3072 and -7.9 gives -7.
         EXPECT_EQ(h.numx, 3072);
         EXPECT_EQ(h.numy, -7);
         EXPECT_EQ(h.ovld, 65535);
     }},
    {"integers beyond 32 bits stay unknown", "SIZE1=1e10;\nSIZE2=-2147483649;\nHEADER_BYTES=4294967808;\n", false,
     [](const ImageHeader& h) {
         // Out-of-range values leave 0 instead of wrapping: 4294967808 is 2^32 + 512 and would
         // otherwise wrap to 512.
         EXPECT_EQ(h.numx, 0);
         EXPECT_EQ(h.numy, 0);
         EXPECT_EQ(h.skip, 0);
     }},
    {"the 32-bit limits themselves", "SIZE1=2147483647;\nSIZE2=-2147483648;\n", false,
     [](const ImageHeader& h) {
         // Both 32-bit limits are within range and kept.
         EXPECT_EQ(h.numx, INT_MAX);
         EXPECT_EQ(h.numy, INT_MIN);
     }},
    {"values without a number read as 0", "DISTANCE=far;\nSIZE1=wide;\nPIXEL_SIZE=;\n", false,
     [](const ImageHeader& h) {
         // Text with no number reads as 0, not NaN.
         EXPECT_FLOAT_EQ(h.dist, 0.0f);
         EXPECT_EQ(h.numx, 0);
         EXPECT_FLOAT_EQ(h.pixx, 0.0f);  // the value is the line feed behind the ";"
     }},
    {"value without ';' runs to the end of the line", "DISTANCE=250\nDETECTOR_SN= Q315-4 \n", false,
     [](const ImageHeader& h) {
         // The serial number is trimmed of blanks at both ends.
         EXPECT_FLOAT_EQ(h.dist, 250.0f);
         EXPECT_EQ(h.detn, "Q315-4");
     }},
    {"leading '=' and ';' are skipped", "==DISTANCE=;;120;\n", false,
     [](const ImageHeader& h) { EXPECT_FLOAT_EQ(h.dist, 120.0f); }},
    {"serial number keeps 127 characters", "DETECTOR_SN=" + std::string(200, 's') + ";\n", false,
     [](const ImageHeader& h) { EXPECT_EQ(h.detn, std::string(127, 's')); }},
    {"blank serial number", "DETECTOR_SN=   ;\n", false, [](const ImageHeader& h) { EXPECT_EQ(h.detn, "N/A"); }},
    {"a long line is cut at 254 characters", std::string(254, 'x') + "SIZE1=7;\n", false,
     [](const ImageHeader& h) { EXPECT_EQ(h.numx, 7); }},
    {"entries after the closing brace are ignored", "SIZE1=7;\n}\nSIZE2=9;\n", false,
     [](const ImageHeader& h) {
         // Reading stops at the closing brace, so SIZE2 behind it leaves numy at 0.
         EXPECT_EQ(h.numx, 7);
         EXPECT_EQ(h.numy, 0);
     }},
};

}  // namespace

// The reader is called directly, so no case needs to look like an ADSC file; each must still give
// result 1 and the ADSC format.
TEST(HeaderAdsc, EdgeCases)
{
    for (const AdscCase& c : kCases) {
        SCOPED_TRACE(c.name);
        ReaderRun run = read_adsc(header_of(c.lines));
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(run.h.format, FORMAT_ADSC);
        // The output must match exactly: the warning text or nothing at all.
        EXPECT_EQ(run.out, c.warning ? kBeamWarning : "");
        c.check(run.h);
    }
}

TEST(HeaderAdsc, HeaderWithoutClosingBraceEndsAtTheEndMark)
{
    // Cut right after "SIZE2=20": the '0' becomes the end mark, the line is still read.
    std::string text = fixtures::adsc_header_text();
    // The +8 keeps all of "SIZE2=20" and nothing after it.
    std::string cut = text.substr(0, text.find("SIZE2=20") + 8);
    ReaderRun run = read_adsc(cut);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.h.format, FORMAT_ADSC);
    EXPECT_EQ(run.h.skip, 512);
    EXPECT_EQ(run.h.numx, 24);
    EXPECT_EQ(run.h.numy, 2);
    // Entries behind the cut, such as PIXEL_SIZE and DETECTOR_SN, are never read.
    EXPECT_TRUE(std::isnan(run.h.pixx));
    EXPECT_EQ(run.h.detn, "N/A");
    EXPECT_EQ(run.out, "");
}

TEST(HeaderAdsc, EveryTruncationOfAFrameIsReadSafely)
{
    fixtures::Bytes frame = fixtures::adsc_frame();
    const std::string text = fixtures::adsc_header_text();
    const size_t size2_line = text.find("SIZE2=");
    const size_t closing = text.find("}");
    // Every prefix of the frame, from one byte to the whole file, must be accepted.
    for (size_t n = 1; n <= frame.size(); ++n) {
        SCOPED_TRACE(n);
        fixtures::Bytes cut(frame.begin(), frame.begin() + n);
        ReaderRun run = run_reader(get_header_adsc, cut);
        ASSERT_EQ(run.result, 1);
        EXPECT_EQ(run.h.format, FORMAT_ADSC);
        if (n <= size2_line + 6) {  // the value's first digit is not in yet
            EXPECT_EQ(run.h.numy, 0);
        }
        // Once the closing brace lies inside the prefix, every entry is complete, so the values
        // equal those of the whole frame.
        if (n > closing) {
            EXPECT_EQ(run.h.numy, 20);
            EXPECT_EQ(run.h.ovld, 65535);
        }
    }
}

TEST(HeaderAdsc, HeaderFillingTheWholeBufferIsReadToItsEndOnly)
{
    // No closing brace within the first 8192 bytes: the scan stops at the buffer's end.
    std::string text = "{\nSIZE1=5;\n";
    // Padding runs past 9000 bytes, so SIZE2 lands beyond the buffer.
    while (text.size() < 9000)
        text += "REMARK=padding padding padding;\n";
    text += "SIZE2=9;\n}\n";
    ReaderRun run = read_adsc(text);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.h.numx, 5);
    // SIZE2 lies beyond the buffer, so numy stays 0.
    EXPECT_EQ(run.h.numy, 0);
}

TEST(HeaderAdsc, BufferWithoutEndMarkOrZerosStopsAtItsEnd)
{
    // Not what the front end builds, but nothing in the bytes may lead the scan past them.
    fixtures::Bytes buffer(HEADER_BUFFER_SIZE, 'x');
    const std::string entry = "SIZE1=5;\n";
    std::copy(entry.begin(), entry.end(), buffer.begin());
    ImageHeader h;
    // The entry is followed by a run of 'x' with no line break, brace or zero, yet the reader
    // returns and keeps SIZE1.
    EXPECT_EQ(get_header_adsc(buffer.data(), h), 1);
    EXPECT_EQ(h.numx, 5);
}

TEST(HeaderAdsc, LineHoldingTheEndMarkIsTheLastOne)
{
    // Bytes behind the mark (never there in a buffer from the front end) are not read.
    std::string text = "{\nSIZE1=5;\xff\nSIZE2=9;\n}\n";
    fixtures::Bytes buffer(HEADER_BUFFER_SIZE, 0);
    std::copy(text.begin(), text.end(), buffer.begin());
    ImageHeader h;
    EXPECT_EQ(get_header_adsc(buffer.data(), h), 1);
    EXPECT_EQ(h.numx, 5);
    // SIZE2 lies on a line behind the mark, so it stays 0 even though a closing brace follows it.
    EXPECT_EQ(h.numy, 0);
}

TEST(HeaderAdsc, ScrambledFramesAreReadSafely)
{
    // The generator ignores its seed and returns the same typical frame each time.
    fixtures::expect_scrambled_frames_read_safely(
        get_header_adsc, [](uint32_t) { return fixtures::adsc_frame(); }, FORMAT_ADSC);
}

TEST(HeaderAdsc, FramesOnDiskThroughGetHeader)
{
    const fixtures::Bytes frame = fixtures::adsc_frame();
    const ReaderRun direct = run_reader(get_header_adsc, frame);
    // Each file kind writes the frame under its own name, with its own compression, before
    // get_header reads it.
    for (const fixtures::FileKind& kind : fixtures::kFileKinds) {
        SCOPED_TRACE(kind.name);
        const auto [h, out] = fixtures::header_of_file(kind.name, frame, kind.write);
        EXPECT_EQ(out, " >>> Image format detected as ADSC\n");
        // The header from disk must equal the one read directly from the bytes.
        fixtures::expect_same_header(h, direct.h);
        EXPECT_EQ(h.numx, 24);
        EXPECT_EQ(h.detn, "457");
        EXPECT_EQ(h.epoch, 1266646862);
    }
}

TEST(HeaderAdsc, ShortFileThroughGetHeader)
{
    // The file ends inside the header, in the middle of the DISTANCE line.
    const std::string text = fixtures::adsc_header_text();
    // The +11 keeps "DISTANCE=35"; its last byte gives way to the end mark.
    const std::string cut = text.substr(0, text.find("DISTANCE=350") + 11);
    // The frame is written gzip-compressed under a plain name and is still recognised.
    const auto [h, out] = fixtures::header_of_file("short.img", testfiles::to_bytes(cut), testfiles::write_gzip);
    EXPECT_EQ(out, " >>> Image format detected as ADSC\n");
    EXPECT_EQ(h.format, FORMAT_ADSC);
    EXPECT_EQ(h.numx, 24);
    EXPECT_EQ(h.numy, 20);
    EXPECT_EQ(h.detn, "457");
    EXPECT_FLOAT_EQ(h.etime, 1.25f);
    EXPECT_FLOAT_EQ(h.dist, 3.0f);  // "3" and the end mark
    // Entries behind the cut (phi, wavelength, centre) stay NaN; those before it (sizes, serial
    // number, time) are read.
    EXPECT_TRUE(std::isnan(h.phis));
    EXPECT_TRUE(std::isnan(h.wave));
    EXPECT_TRUE(std::isnan(h.beax));
}

TEST(HeaderAdscDeathTest, FileCutBeforeItIsRecognisableEndsTheProgram)
{
    // Without its serial-number line the header is no longer taken for ADSC.
    const std::string text = fixtures::adsc_header_text();
    testfiles::TempDir dir;
    // The file keeps only the lines before DETECTOR_SN.
    testfiles::write_file(dir.file("short.img"), text.substr(0, text.find("DETECTOR_SN")));
    // get_header must exit with code 1 and print both messages, in this order.
    EXPECT_EXIT(
        {
            dup2(2, 1);  // the messages go to standard output; let the death test see them
            get_header(dir.file("short.img"));
        },
        ::testing::ExitedWithCode(1), "ERROR: cannot determine file format\n\n\nError reading file header\n");
}

TEST(HeaderAdsc, ReportOfTheTypicalFrame)
{
    // Worked values in the report: the oscillation 0.5 is 90.5 - 90, and the centre 1.231 mm is 12
    // pixels times 0.10259 mm.
    EXPECT_EQ(fixtures::report_of_file("frame_001.img", fixtures::adsc_frame()),
        " >>> Image format detected as ADSC\n"
        "\n"
        " ===== Header information:\n"
        " date                                = 20 Feb 2010 06:21:02\n"
        " exposure time             [seconds] = 1.250\n"
        " detector ID                         = 457\n"
        " distance                       [mm] = 350.000\n"
        " wavelength                      [A] = 0.979180\n"
        " fraction of polarization            = 0.000\n"
        " Phi-angle (start, end)     [degree] = 90.000 90.500\n"
        " Oscillation-angle in Phi   [degree] = 0.500\n"
        " 2-Theta angle              [degree] = 0.000\n"
        " Pixel size in X                [mm] = 0.102590\n"
        " Pixel size in Y                [mm] = 0.102590\n"
        " Number of pixels in X               = 24\n"
        " Number of pixels in Y               = 20\n"
        " Beam centre in X               [mm] = 1.231\n"
        " Beam centre in X            [pixel] = 12.000\n"
        " Beam centre in Y               [mm] = 1.026\n"
        " Beam centre in Y            [pixel] = 10.000\n"
        " Overload value                      = 65535\n"
        " Skip                                = 512\n"
        " Data byte order                     = 1234\n"
        "\n"
        "\n");
}

TEST(HeaderAdsc, PixelsOfFramesOnDisk)
{
    const std::vector<int32_t> expected = fixtures::fixture_pixels(fixtures::ADSC_NX * fixtures::ADSC_NY);
    for (const fixtures::FileKind& kind : fixtures::kFileKinds) {
        // Only kinds whose name shows the compression are loaded, because open decompresses by the
        // name's suffix.
        if (!kind.name_tells_compression)
            continue;
        SCOPED_TRACE(kind.name);
        fixtures::LoadRun run = fixtures::load_file(kind.name, fixtures::adsc_frame(), kind.write);
        ASSERT_EQ(run.open, 0);
        // The 24 x 20 pixels must decode to the fixture's values.
        EXPECT_EQ(run.pixels, expected);
        EXPECT_NE(run.out.find("ImageReader::read_data:ADSC - NX, NY = 24 20\n"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("skip updated"), std::string::npos);  // 512 is the default
    }
}

TEST(HeaderAdsc, BigEndianPixelsWithALargerHeader)
{
    // A header of 1024 bytes that says so, and big-endian pixels behind it.
    std::string text = fixtures::adsc_header_text();
    // The replacement has the same 19 characters, so every later offset in the header stays where
    // it was.
    text.replace(text.find("HEADER_BYTES=  512;"), 19, "HEADER_BYTES= 1024;");
    text.replace(text.find("little_endian"), 13, "big_endian");
    fixtures::Bytes frame = testfiles::to_bytes(text);
    // Pads the header to the 1024 bytes it declares; put_pixels16 then writes big-endian samples
    // from offset 1024.
    frame.resize(1024, ' ');
    fixtures::put_pixels16(frame, 1024, fixtures::ADSC_NX * fixtures::ADSC_NY, true);
    fixtures::LoadRun run = fixtures::load_file("big.img", frame);
    ASSERT_EQ(run.open, 0);
    EXPECT_EQ(run.h.dbor, 3412);
    EXPECT_EQ(run.h.skip, 1024);
    EXPECT_EQ(run.pixels, fixtures::fixture_pixels(fixtures::ADSC_NX * fixtures::ADSC_NY));
    // open reports the header's skip because 1024 differs from the default 512.
    EXPECT_NE(run.out.find("skip updated from header to 1024\n"), std::string::npos) << run.out;
}

TEST(HeaderAdsc, PixelDataCutShort)
{
    fixtures::Bytes frame = fixtures::adsc_frame();
    frame.resize(frame.size() - 3);  // one and a half pixels missing
    fixtures::LoadRun run = fixtures::load_file("cut.img.bz2", frame, testfiles::write_bzip2);
    ASSERT_EQ(run.open, 0);
    // 24 x 20 = 480 values are expected.
    EXPECT_EQ(run.h.numx * run.h.numy, 480);
    // The 960 pixel bytes less 3 leave 957 bytes, that is 478 whole 16-bit values; the half value
    // at the end is dropped.
    EXPECT_EQ(run.pixels, fixtures::fixture_pixels(478));
    EXPECT_NE(run.out.find("ImageReader::read_data - file too short: expected 480 values, read 478\n"),
              std::string::npos)
        << run.out;
}
