/*
 * Tests the MarCCD header reader get_header_marccd, the byte-order helpers bytes_to_int and
 * bytes_to_float, and the loading of MarCCD pixel data. Each case starts from the fixture frame
 * and patches fields of the frame header, which starts at byte 1024, through set_field, set_stamp
 * or set_comment before the reader runs. The checks cover how rotation ranges fill in scan ends,
 * the conversion of a beam centre stored in millimetres, time stamps, the detector name taken from
 * the comment, truncated and scrambled input, the path through get_header and the report, and
 * pixels read from compressed and big-endian files.
 */
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

#include "binary_fields.h"
#include "detector_fixtures.h"
#include "header_front_end.h"
#include "header_readers.h"
#include "header_report.h"

using fixtures::Bytes;
using fixtures::ReaderRun;
using fixtures::run_reader;

namespace {

// The exact text printed when the reader converts a beam centre from millimetres; each case
// compares the whole output with this text or with an empty string.
const char* const kMillimetreWarning =
    "\n WARNING: detected potentially non-standard MarCCD header (beam\n"
    "          centre stored in mm instead of pixels): automatically\n"
    "          adjusting these values!\n";

// Offsets inside the frame header, which starts at byte 1024 of the file.
enum : size_t {
    DATA_ORDER = 32,
    NFAST = 80,
    NSLOW = 84,
    SATURATION = 104,
    BEAM_X = 644,
    BEAM_Y = 648,
    START_OMEGA = 672,
    START_PHI = 684,
    END_OMEGA = 704,
    END_PHI = 716,
    ROTATION_AXIS = 732,
    ROTATION_RANGE = 736,
    PIXEL_X = 772,
    PIXEL_Y = 776,
    ACQUIRE_TIME = 1344,
    SAVE_TIME = 1408,
    // The comment runs from here to offset 3072, the end of the frame header, which is file byte
    // 4096, where the pixels start.
    COMMENT = 1440,
};

void set_field(Bytes& b, size_t offset, int32_t v)
{
    // Fields are written little-endian, matching the fixture's data order 1234, so a patched value
    // reads back as given.
    testfiles::put_le32(b, fixtures::MARCCD_FRAME + offset, static_cast<uint32_t>(v));
}

// Replaces the 32-byte time stamp at offset.
void set_stamp(Bytes& b, size_t offset, const std::string& text)
{
    std::string field = text;
    // Shorter text is padded with NULs to the 32-byte field; longer text is cut to 32 bytes.
    field.resize(32, '\0');
    fixtures::put_text(b, fixtures::MARCCD_FRAME + offset, field);
}

// Replaces the whole comment (up to the end of the frame header) by text and zeros.
void set_comment(Bytes& b, const std::string& text)
{
    std::string field = text;
    // Padding to 3072 - 1440 = 1632 bytes clears any comment text left over from the fixture.
    field.resize(3072 - COMMENT, '\0');
    fixtures::put_text(b, fixtures::MARCCD_FRAME + COMMENT, field);
}

}  // namespace

TEST(HeaderMarccd, TypicalFrameFillsEveryField)
{
    ReaderRun run = run_reader(get_header_marccd, fixtures::marccd_frame());
    const ImageHeader& h = run.h;
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(h.format, FORMAT_MARCCD);
    EXPECT_EQ(h.numx, 16);
    EXPECT_EQ(h.numy, 12);
    EXPECT_EQ(h.dbor, 1234);
    EXPECT_EQ(h.ovld, 65535);
    EXPECT_EQ(h.skip, 4096);
    EXPECT_FLOAT_EQ(h.beax, 8.25f);
    EXPECT_FLOAT_EQ(h.beay, 5.75f);
    EXPECT_FLOAT_EQ(h.twot, 0.0f);
    EXPECT_FLOAT_EQ(h.omes, 0.0f);
    EXPECT_FLOAT_EQ(h.omee, 0.0f);
    EXPECT_FLOAT_EQ(h.chis, 0.0f);
    EXPECT_FLOAT_EQ(h.chie, 0.0f);
    EXPECT_FLOAT_EQ(h.phis, 45.0f);
    EXPECT_FLOAT_EQ(h.phie, 46.0f);  // end left at the start: start plus range
    EXPECT_FLOAT_EQ(h.dist, 150.0f);
    // Exact equality: the pixel-size field 73242 is divided by 1000000 in float, and the
    // wavelength field 97918 by 100000.
    EXPECT_EQ(h.pixx, 73242.0f / 1000000.0f);
    EXPECT_EQ(h.pixy, 73242.0f / 1000000.0f);
    EXPECT_EQ(h.wave, 97918.0f / 100000.0f);
    EXPECT_EQ(h.epoch, 1297773296);
    EXPECT_EQ(h.date, "15 Feb 2011 12:34:56");
    // The exposure time needs both stamps: an unreadable save stamp alone leaves it NaN while the
    // epoch stays set.
    EXPECT_FLOAT_EQ(h.etime, 10.0f);
    EXPECT_EQ(h.detn, "12");
    EXPECT_TRUE(std::isnan(h.kaps) && std::isnan(h.kape));
    EXPECT_TRUE(std::isnan(h.osca));
    EXPECT_TRUE(std::isnan(h.flux) && std::isnan(h.thick));
    // Kappa, osca, flux and thickness have no source here and stay NaN, and msec stays -1.
    EXPECT_EQ(h.msec, -1);
}

namespace {

// One edge case: a change applied to a fresh copy of the typical frame, whether the millimetre
// warning must be printed, and a check on the resulting header.
struct MarccdCase {
    const char* name;
    std::function<void(Bytes&)> change;  // applied to the typical frame
    bool warning;
    std::function<void(const ImageHeader&)> check;
};

// Sets phi start and end to 10 degrees (10000 thousandths) and the range to 0.5 degree, so the
// chosen axis decides which scan end is filled in.
void phi_scan_at_10(Bytes& b, int32_t axis)
{
    set_field(b, START_PHI, 10000);
    set_field(b, END_PHI, 10000);
    set_field(b, ROTATION_RANGE, 500);
    set_field(b, ROTATION_AXIS, axis);
}

const MarccdCase kCases[] = {
    {"phi scan end from the range", [](Bytes& b) { phi_scan_at_10(b, 4); }, false,
     [](const ImageHeader& h) {
         // With axis 4, a phi end equal to its start is replaced by start plus range: 10 + 0.5 =
         // 10.5.
         EXPECT_FLOAT_EQ(h.phis, 10.0f);
         EXPECT_FLOAT_EQ(h.phie, 10.5f);
     }},
    {"omega axis leaves phi alone", [](Bytes& b) { phi_scan_at_10(b, 1); }, false,
     [](const ImageHeader& h) {
         // With axis 1, phi stays at 10, while omega, whose start and end are both 0 in the
         // fixture, gets 0 + 0.5.
         EXPECT_FLOAT_EQ(h.phie, 10.0f);
         EXPECT_FLOAT_EQ(h.omee, 0.5f);  // omega start and end were equal
     }},
    {"omega end 0 from start and range",
     [](Bytes& b) {
         // An end of 0 also counts as unset, so omega ends at 20 + 1 = 21.
         set_field(b, ROTATION_AXIS, 1);
         set_field(b, START_OMEGA, 20000);
         set_field(b, END_OMEGA, 0);
         set_field(b, ROTATION_RANGE, 1000);
     },
     false,
     [](const ImageHeader& h) {
         EXPECT_FLOAT_EQ(h.omes, 20.0f);
         EXPECT_FLOAT_EQ(h.omee, 21.0f);
     }},
    {"an omega end of its own is kept",
     [](Bytes& b) {
         // The end 25 is neither 0 nor equal to the start 20, so it is kept.
         set_field(b, ROTATION_AXIS, 1);
         set_field(b, START_OMEGA, 20000);
         set_field(b, END_OMEGA, 25000);
     },
     false, [](const ImageHeader& h) { EXPECT_FLOAT_EQ(h.omee, 25.0f); }},
    {"phi end 0 from start and range",
     [](Bytes& b) {
         // The range can be negative: 45 - 0.25 = 44.75 on the fixture's phi axis.
         set_field(b, END_PHI, 0);
         set_field(b, ROTATION_RANGE, -250);
     },
     false, [](const ImageHeader& h) { EXPECT_FLOAT_EQ(h.phie, 44.75f); }},
    {"other rotation axes change nothing",
     [](Bytes& b) {
         // Axis 2 fills in neither end, so the stored phi end of 0 remains.
         set_field(b, ROTATION_AXIS, 2);
         set_field(b, END_PHI, 0);
     },
     false,
     [](const ImageHeader& h) {
         EXPECT_FLOAT_EQ(h.phis, 45.0f);
         EXPECT_FLOAT_EQ(h.phie, 0.0f);
     }},
    {"scan end beyond 32 bits stays unknown",
     [](Bytes& b) {
         // Start plus range is summed as integers in thousandths; 2147483000 + 1000 exceeds
         // INT32_MAX, so the end is left NaN instead of wrapping.
         set_field(b, START_PHI, 2147483000);
         set_field(b, END_PHI, 2147483000);
         set_field(b, ROTATION_RANGE, 1000);
     },
     false,
     [](const ImageHeader& h) {
         EXPECT_FLOAT_EQ(h.phis, 2147483.0f);
         EXPECT_TRUE(std::isnan(h.phie));
     }},
    {"scan end below 32 bits stays unknown",
     [](Bytes& b) {
         // The same limit holds below INT32_MIN: -2147483000 - 1000.
         set_field(b, ROTATION_AXIS, 1);
         set_field(b, START_OMEGA, -2147483000);
         set_field(b, END_OMEGA, 0);
         set_field(b, ROTATION_RANGE, -1000);
     },
     false, [](const ImageHeader& h) { EXPECT_TRUE(std::isnan(h.omee)); }},
    {"scan end at the 32-bit limit",
     [](Bytes& b) {
         // 2147483000 + 647 is exactly INT32_MAX, which is still accepted.
         set_field(b, START_PHI, 2147483000);
         set_field(b, END_PHI, 0);
         set_field(b, ROTATION_RANGE, 647);
     },
     false, [](const ImageHeader& h) { EXPECT_EQ(h.phie, 2147483647.0f / 1000.0f); }},
    {"beam centre in mm",
     [](Bytes& b) {
         set_field(b, NFAST, 4096);
         set_field(b, NSLOW, 4096);
         set_field(b, BEAM_X, 150000);
         set_field(b, BEAM_Y, 150000);
     },
     true,
     [](const ImageHeader& h) {
         // 150000 thousandths give 150, which is taken as millimetres on this 4096-pixel frame and
         // divided by the pixel size 0.073242, about 2048 pixels.
         EXPECT_EQ(h.beax, 150.0f / 0.073242f);
         EXPECT_EQ(h.beay, 150.0f / 0.073242f);
         EXPECT_NEAR(h.beax, 2048.0, 0.1);
     }},
    {"beam centre in pixels",
     [](Bytes& b) {
         // Values of 2048 and 2049.5 are taken as pixels and left unchanged, with no warning.
         set_field(b, NFAST, 4096);
         set_field(b, NSLOW, 4096);
         set_field(b, BEAM_X, 2048000);
         set_field(b, BEAM_Y, 2049500);
     },
     false,
     [](const ImageHeader& h) {
         EXPECT_FLOAT_EQ(h.beax, 2048.0f);
         EXPECT_FLOAT_EQ(h.beay, 2049.5f);
     }},
    {"one centre value that looks like mm converts both",
     [](Bytes& b) {
         set_field(b, NFAST, 4096);
         set_field(b, NSLOW, 4096);
         set_field(b, BEAM_X, 2048000);
         set_field(b, BEAM_Y, 100000);
         set_field(b, PIXEL_Y, 50000);
     },
     true,
     [](const ImageHeader& h) {
         // Y = 100 is taken as millimetres, so X = 2048 is divided as well. Each axis uses its own
         // pixel size: 100 / 0.05 = 2000.
         EXPECT_EQ(h.beax, 2048.0f / 0.073242f);
         EXPECT_FLOAT_EQ(h.beay, 2000.0f);
     }},
    {"zero pixel size gives no conversion",
     [](Bytes& b) {
         // With a pixel size of 0 no division happens, and the centre stays 8.25 without a
         // warning.
         set_field(b, PIXEL_X, 0);
         set_field(b, PIXEL_Y, 0);
     },
     false,
     [](const ImageHeader& h) {
         EXPECT_FLOAT_EQ(h.beax, 8.25f);
         EXPECT_FLOAT_EQ(h.pixx, 0.0f);
     }},
    {"big-endian pixel data", [](Bytes& b) { set_field(b, DATA_ORDER, 4321); }, false,
     [](const ImageHeader& h) { EXPECT_EQ(h.dbor, 4321); }},
    {"sizes and saturation as stored",
     [](Bytes& b) {
         // Sizes and saturation are copied with no range check, a negative width included.
         set_field(b, NFAST, -5);
         set_field(b, SATURATION, 262143);
     },
     false,
     [](const ImageHeader& h) {
         EXPECT_EQ(h.numx, -5);
         EXPECT_EQ(h.ovld, 262143);
     }},
    {"unreadable acquisition time", [](Bytes& b) { set_stamp(b, ACQUIRE_TIME, "yesterday"); }, false,
     [](const ImageHeader& h) {
         // An acquisition stamp that cannot be parsed leaves epoch 0, date "N/A" and no exposure
         // time.
         EXPECT_EQ(h.epoch, 0);
         EXPECT_EQ(h.date, "N/A");
         EXPECT_TRUE(std::isnan(h.etime));
     }},
    {"unreadable save time", [](Bytes& b) { set_stamp(b, SAVE_TIME, ""); }, false,
     [](const ImageHeader& h) {
         EXPECT_EQ(h.epoch, 1297773296);
         EXPECT_TRUE(std::isnan(h.etime));
     }},
    {"time stamps filling their whole field",
     [](Bytes& b) {
         // These stamps fill all 32 bytes with no NUL. Only the leading digits are read, as month,
         // day, hour, minute, year and seconds, so the save stamp of 1 Jan 2013 00:00:01 is 2
         // seconds after 31 Dec 2012 23:59:59.
         set_stamp(b, ACQUIRE_TIME, "123123592012.59" + std::string(17, '9'));
         set_stamp(b, SAVE_TIME, "010100002013.01" + std::string(17, 'x'));
     },
     false,
     [](const ImageHeader& h) {
         EXPECT_EQ(h.epoch, 1356998399);
         EXPECT_EQ(h.date, "31 Dec 2012 23:59:59");
         EXPECT_FLOAT_EQ(h.etime, 2.0f);
     }},
    {"Rayonix model", [](Bytes& b) { set_comment(b, "  detector='Rayonix MX   300  HS-12 ' x\n"); }, false,
     [](const ImageHeader& h) { EXPECT_EQ(h.detn, "HS-12"); }},
    {"Rayonix line with too few parts", [](Bytes& b) { set_comment(b, "detector='Rayonix MX\nDetector Serial Number = 5\n"); },
     false, [](const ImageHeader& h) { EXPECT_EQ(h.detn, "N/A"); }},
    {"only the first marked line counts",
     [](Bytes& b) { set_comment(b, "beamline 23-ID-B\n\ndetector='Rayonix MX 300 HS'\nDetector Serial Number = 5\n"); },
     false, [](const ImageHeader& h) { EXPECT_EQ(h.detn, "HS"); }},
    {"serial number without '='", [](Bytes& b) { set_comment(b, "Detector Serial Number 12\nDetector Serial Number = 5\n"); },
     false, [](const ImageHeader& h) { EXPECT_EQ(h.detn, "N/A"); }},
    {"serial number between runs of '='", [](Bytes& b) { set_comment(b, "Detector Serial Number ==  60-0123 = old\r\n"); },
     false, [](const ImageHeader& h) { EXPECT_EQ(h.detn, "60-0123"); }},
    {"no comment", [](Bytes& b) { set_comment(b, ""); }, false,
     [](const ImageHeader& h) { EXPECT_EQ(h.detn, "N/A"); }},
    {"comment running to the end of the frame header",
     [](Bytes& b) {
         // Without a NUL the comment ends with the frame header; the pixel bytes behind it
         // must not be taken into the serial number.
         std::string text = std::string(3072 - COMMENT - 28, 'c') + "\nDetector Serial Number = 99";
         fixtures::put_text(b, fixtures::MARCCD_FRAME + COMMENT, text);
         fixtures::put_text(b, 4096, "77");
     },
     false, [](const ImageHeader& h) { EXPECT_EQ(h.detn, "99"); }},
};

}  // namespace

TEST(HeaderMarccd, EdgeCases)
{
    // In the comment cases, a detector='Rayonix line gives the model, or "N/A" when it has too few
    // parts. Otherwise a Detector Serial Number line gives the trimmed text between its first run
    // of '=' and the next '='. Only the first such line counts, even when parsing it fails.
    for (const MarccdCase& c : kCases) {
        SCOPED_TRACE(c.name);
        Bytes frame = fixtures::marccd_frame();
        c.change(frame);
        ReaderRun run = run_reader(get_header_marccd, frame);
        // No change in the table makes the reader fail, so every case must return 1.
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(run.h.format, FORMAT_MARCCD);
        EXPECT_EQ(run.out, c.warning ? kMillimetreWarning : "");
        c.check(run.h);
    }
}

TEST(HeaderMarccd, HeaderOfZerosGivesZeroGeometry)
{
    // In an all-zero frame, a zero range leaves each scan end at 0 and not NaN, while skip is
    // still 4096.
    Bytes frame(4096, 0);
    fixtures::put_text(frame, 1024 + 4, "MMX");
    set_field(frame, 28, 1234);
    ReaderRun run = run_reader(get_header_marccd, frame);
    const ImageHeader& h = run.h;
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(h.numx, 0);
    EXPECT_EQ(h.numy, 0);
    EXPECT_EQ(h.skip, 4096);
    EXPECT_EQ(h.dbor, 0);
    EXPECT_EQ(h.detn, "N/A");
    EXPECT_EQ(h.epoch, 0);
    for (float angle : {h.phis, h.phie, h.omes, h.omee, h.chis, h.chie, h.twot})
        EXPECT_EQ(angle, 0.0f);
}

TEST(HeaderMarccd, EveryTruncationOfAFrameIsReadSafely)
{
    Bytes frame = fixtures::marccd_frame();
    // Every length is tried near both ends of the frame; in between the step is 7.
    for (size_t n = 1; n <= frame.size(); n += (n < 1100 || n > 4000) ? 1 : 7) {
        SCOPED_TRACE(n);
        ReaderRun run = run_reader(get_header_marccd, Bytes(frame.begin(), frame.begin() + n));
        // The reader never fails on a short frame; fields it cannot reach keep their defaults.
        ASSERT_EQ(run.result, 1);
        EXPECT_EQ(run.h.format, FORMAT_MARCCD);
        EXPECT_EQ(run.h.skip, 4096);
        // A frame cut at or before byte 1104 lacks the width field, so numx stays 0.
        if (n <= 1024 + NFAST) {
            EXPECT_EQ(run.h.numx, 0);
        }
        if (n <= 1024 + ACQUIRE_TIME) {
            EXPECT_EQ(run.h.epoch, 0);
        }
        // Only a frame longer than 4096 bytes holds the whole header, comment included.
        if (n > 4096) {
            EXPECT_EQ(run.h.numy, 12);
            EXPECT_EQ(run.h.detn, "12");
            EXPECT_FLOAT_EQ(run.h.etime, 10.0f);
        }
    }
}

TEST(HeaderMarccd, ScrambledFramesAreReadSafely)
{
    fixtures::expect_scrambled_frames_read_safely(
        get_header_marccd, [](uint32_t) { return fixtures::marccd_frame(); }, FORMAT_MARCCD);
}

TEST(HeaderMarccd, FramesOnDiskThroughGetHeader)
{
    const Bytes frame = fixtures::marccd_frame();
    const ReaderRun direct = run_reader(get_header_marccd, frame);
    // Each kind of file, compressed or plain, must give the same header as the direct reader.
    for (const fixtures::FileKind& kind : fixtures::kFileKinds) {
        SCOPED_TRACE(kind.name);
        const auto [h, out] = fixtures::header_of_file(kind.name, frame, kind.write);
        EXPECT_EQ(out, " >>> Image format detected as MARCCD\n");
        fixtures::expect_same_header(h, direct.h);
        EXPECT_EQ(h.numx, 16);
        EXPECT_EQ(h.detn, "12");
        EXPECT_FLOAT_EQ(h.etime, 10.0f);
    }
}

TEST(HeaderMarccd, ShortFileThroughGetHeader)
{
    // The file ends inside the acquisition time stamp: geometry known, time unknown.
    Bytes frame = fixtures::marccd_frame();
    // The cut falls 6 bytes into the acquisition stamp.
    frame.resize(1024 + ACQUIRE_TIME + 6);
    const auto [h, out] = fixtures::header_of_file("short.mccd", frame, testfiles::write_bzip2);
    EXPECT_EQ(out, " >>> Image format detected as MARCCD\n");
    EXPECT_EQ(h.format, FORMAT_MARCCD);
    EXPECT_EQ(h.numx, 16);
    EXPECT_FLOAT_EQ(h.phie, 46.0f);
    EXPECT_EQ(h.epoch, 0);
    EXPECT_EQ(h.date, "N/A");
    // The comment lies beyond the cut, so detn is "N/A".
    EXPECT_EQ(h.detn, "N/A");
    EXPECT_EQ(h.skip, 4096);
}

TEST(HeaderMarccd, ReportOfTheTypicalFrame)
{
    // The beam centre in mm is the pixel value times the pixel size: 8.25 * 0.073242 gives 0.604
    // and 5.75 * 0.073242 gives 0.421.
    EXPECT_EQ(fixtures::report_of_file("frame_001.mccd", fixtures::marccd_frame()),
        " >>> Image format detected as MARCCD\n"
        "\n"
        " ===== Header information:\n"
        " date                                = 15 Feb 2011 12:34:56\n"
        " exposure time             [seconds] = 10.000\n"
        " detector ID                         = 12\n"
        " distance                       [mm] = 150.000\n"
        " wavelength                      [A] = 0.979180\n"
        " fraction of polarization            = 0.000\n"
        " Phi-angle (start, end)     [degree] = 45.000 46.000\n"
        " Oscillation-angle in Phi   [degree] = 1.000\n"
        " Omega-angle                [degree] = 0.000\n"
        " Chi-angle                  [degree] = 0.000\n"
        " 2-Theta angle              [degree] = 0.000\n"
        " Pixel size in X                [mm] = 0.073242\n"
        " Pixel size in Y                [mm] = 0.073242\n"
        " Number of pixels in X               = 16\n"
        " Number of pixels in Y               = 12\n"
        " Beam centre in X               [mm] = 0.604\n"
        " Beam centre in X            [pixel] = 8.250\n"
        " Beam centre in Y               [mm] = 0.421\n"
        " Beam centre in Y            [pixel] = 5.750\n"
        " Overload value                      = 65535\n"
        " Skip                                = 4096\n"
        " Data byte order                     = 1234\n"
        "\n"
        "\n");
}

TEST(HeaderMarccd, PixelsOfFramesOnDisk)
{
    const std::vector<int32_t> expected = fixtures::fixture_pixels(fixtures::MARCCD_NX * fixtures::MARCCD_NY);
    for (const fixtures::FileKind& kind : fixtures::kFileKinds) {
        // Kinds whose name does not show the compression are skipped here.
        if (!kind.name_tells_compression)
            continue;
        SCOPED_TRACE(kind.name);
        fixtures::LoadRun run = fixtures::load_file(kind.name, fixtures::marccd_frame(), kind.write);
        ASSERT_EQ(run.open, 0);
        EXPECT_EQ(run.pixels, expected);
        // data.end is 4096 + 16 * 12 * 2 = 4480, that is 192 16-bit pixels after the 4096-byte
        // header.
        EXPECT_NE(run.out.find("ImageReader::read_data:MARCCD - NX, NY = 16 12\n"
                               " this is little_endian ! size of skip 4096 and data.end 4480\n"),
                  std::string::npos)
            << run.out;
    }
}

TEST(HeaderMarccd, BigEndianPixels)
{
    Bytes frame = fixtures::marccd_frame();
    set_field(frame, DATA_ORDER, 4321);
    // The pixels are rewritten big-endian to match order 4321, so the little-endian message must
    // not appear.
    fixtures::put_pixels16(frame, 4096, fixtures::MARCCD_NX * fixtures::MARCCD_NY, true);
    fixtures::LoadRun run = fixtures::load_file("big.mccd", frame);
    ASSERT_EQ(run.open, 0);
    EXPECT_EQ(run.h.dbor, 4321);
    EXPECT_EQ(run.pixels, fixtures::fixture_pixels(fixtures::MARCCD_NX * fixtures::MARCCD_NY));
    EXPECT_EQ(run.out.find("little_endian"), std::string::npos);
}

TEST(HeaderMarccd, PixelDataCutShort)
{
    Bytes frame = fixtures::marccd_frame();
    // The 201 bytes after the header hold 100 whole 16-bit pixels; the odd last byte gives no
    // value, and 16 * 12 = 192 values were expected.
    frame.resize(4096 + 2 * 100 + 1);
    fixtures::LoadRun run = fixtures::load_file("cut.mccd.gz", frame, testfiles::write_gzip);
    ASSERT_EQ(run.open, 0);
    EXPECT_EQ(run.pixels, fixtures::fixture_pixels(100));
    EXPECT_NE(run.out.find("ImageReader::read_data - file too short: expected 192 values, read 100\n"),
              std::string::npos)
        << run.out;
}

namespace {

// One decoding case: four raw bytes, the byte order to read them in, and the expected int32, which
// the float read must also reproduce bit for bit.
struct FieldBytes {
    unsigned char bytes[4];
    bool big_endian;
    int32_t integer;  // the float holds the same 32 bits
};

// The first and third rows use the same bytes in different orders and so expect different values.
const FieldBytes kFieldBytes[] = {
    {{0xd2, 0x04, 0x00, 0x00}, false, 1234},
    {{0x00, 0x00, 0x04, 0xd2}, true, 1234},
    {{0xd2, 0x04, 0x00, 0x00}, true, -771489792},
    {{0xff, 0xff, 0xff, 0xff}, false, -1},
    {{0x00, 0x00, 0x00, 0x80}, false, INT32_MIN},
    {{0x80, 0x00, 0x00, 0x00}, true, INT32_MIN},
    {{0x3f, 0xc5, 0x59, 0xb4}, true, 0x3fc559b4},
    {{0xb4, 0x59, 0xc5, 0x3f}, false, 0x3fc559b4},
};

}  // namespace

TEST(HeaderMarccd, FieldsReadInEitherByteOrder)
{
    for (const FieldBytes& c : kFieldBytes) {
        SCOPED_TRACE(c.integer);
        EXPECT_EQ(bytes_to_int(c.bytes, c.big_endian), c.integer);
        float f = bytes_to_float(c.bytes, c.big_endian);
        int32_t bits;
        // memcpy compares the float's bits without any numeric conversion, so the check holds for
        // every bit pattern.
        std::memcpy(&bits, &f, sizeof bits);
        EXPECT_EQ(bits, c.integer);
    }
    const unsigned char wavelength[4] = {0x3f, 0xc5, 0x59, 0xb4};
    // Exact equality: these big-endian bytes decode to exactly the float 1.5418f.
    EXPECT_EQ(bytes_to_float(wavelength, true), 1.5418f);
}
