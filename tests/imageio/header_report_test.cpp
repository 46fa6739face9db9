/*
 * Checks the three text reports built from an ImageHeader: print_header, which writes a general
 * summary and also rounds tiny negative angles inside the record it is given, print_header_xds and
 * print_header_mosflm. Each report is captured from file descriptor 1 while the printer runs and
 * compared in full with the expected text. Table-driven cases start from a default ImageHeader or
 * from full_record and change a few fields, showing which fields are printed, which are hidden and
 * which warnings appear for unknown, zero, negative or reversed values.
 */
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <string>

#include "capture.h"
#include "header_report.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Every print_header text is this title, then the case's lines, then kEnd.
const std::string kTitle = "\n ===== Header information:\n";
// A default record prints this line, since its polarisation starts at 0, so most expected bodies
// include it.
const std::string kFpol0 = " fraction of polarization            = 0.000\n";
const std::string kEnd = "\n\n";

// Takes the record by non-const reference because print_header rounds tiny negative angles in it;
// the capture object collects descriptor 1 output during the call and its text is read before it
// goes out of scope.
std::string report(ImageHeader& h, int show_id)
{
    testfiles::CaptureFd out(1);
    print_header(h, show_id);
    return out.text();
}

// One print_header case: a label for SCOPED_TRACE, a function applied to a default record, the
// show_id argument and the body text. A date prints on its own line, with msec appended as three
// digits (7 → .007) when set; show_id 0 hides detn, a nonzero show_id prints it when set, and a
// default record prints no ID even with show_id 5.
struct ReportCase {
    const char* name;
    std::function<void(ImageHeader&)> fill;
    int show_id;
    std::string expected;  // between the title and the closing line ends
};

// Exposure time gets more decimals as it shrinks: 3 above 0.1, 4 down to just above 0.01, 5 down
// to just above 0.001, otherwise 6, so each exact boundary takes the finer format (0.1 → 0.1000).
// Zero, negative and NaN exposures are left out. Flux above 1 gets 3 decimals, up to 1 gets 6, and
// a zero flux is left out.
const ReportCase kReportCases[] = {
    {"initial record", [](ImageHeader&) {}, 1, kFpol0},
    {"date without milliseconds", [](ImageHeader& h) { h.date = "01 Jan 2020 10:00:00"; }, 0,
     " date                                = 01 Jan 2020 10:00:00\n" + kFpol0},
    {"date with milliseconds", [](ImageHeader& h) { h.date = "01 Jan 2020 10:00:00", h.msec = 7; }, 0,
     " date                                = 01 Jan 2020 10:00:00.007\n" + kFpol0},
    {"exposure 1 s", [](ImageHeader& h) { h.etime = 1.0f; }, 0,
     " exposure time             [seconds] = 1.000\n" + kFpol0},
    {"exposure 0.05 s", [](ImageHeader& h) { h.etime = 0.05f; }, 0,
     " exposure time             [seconds] = 0.0500\n" + kFpol0},
    {"exposure 0.005 s", [](ImageHeader& h) { h.etime = 0.005f; }, 0,
     " exposure time             [seconds] = 0.00500\n" + kFpol0},
    {"exposure 0.0005 s", [](ImageHeader& h) { h.etime = 0.0005f; }, 0,
     " exposure time             [seconds] = 0.000500\n" + kFpol0},
    {"exposure exactly 0.1 s is not above 0.1", [](ImageHeader& h) { h.etime = 0.1f; }, 0,
     " exposure time             [seconds] = 0.1000\n" + kFpol0},
    {"exposure exactly 0.01 s", [](ImageHeader& h) { h.etime = 0.01f; }, 0,
     " exposure time             [seconds] = 0.01000\n" + kFpol0},
    {"exposure exactly 0.001 s", [](ImageHeader& h) { h.etime = 0.001f; }, 0,
     " exposure time             [seconds] = 0.001000\n" + kFpol0},
    {"exposure 0", [](ImageHeader& h) { h.etime = 0.0f; }, 0, kFpol0},
    {"exposure negative", [](ImageHeader& h) { h.etime = -1.0f; }, 0, kFpol0},
    {"exposure unknown", [](ImageHeader& h) { h.etime = kNaN; }, 0, kFpol0},
    {"flux above 1", [](ImageHeader& h) { h.flux = 2.5f; }, 0, " flux                      [unknown] = 2.500\n" + kFpol0},
    {"flux below 1", [](ImageHeader& h) { h.flux = 0.5f; }, 0,
     " flux                      [unknown] = 0.500000\n" + kFpol0},
    {"flux exactly 1", [](ImageHeader& h) { h.flux = 1.0f; }, 0,
     " flux                      [unknown] = 1.000000\n" + kFpol0},
    {"flux 0", [](ImageHeader& h) { h.flux = 0.0f; }, 0, kFpol0},
    {"xds type and content for format 7",
     [](ImageHeader& h) {
         // XDS type and content appear only for FORMAT_XDS_SPECIAL; each content string follows
         // "XDS content :" as it stands, leading space included.
         h.format = FORMAT_XDS_SPECIAL;
         h.xds_type = "DECAY";
         h.xds_content = {"first line", " second"};
     },
     0,
     " XDS type                            = DECAY\n XDS content :first line\n XDS content : second\n" + kFpol0},
    {"xds type not shown for other formats",
     [](ImageHeader& h) {
         // The same XDS fields under another format print nothing.
         h.format = FORMAT_PILATUS;
         h.xds_type = "DECAY";
         h.xds_content = {"first line"};
     },
     0, kFpol0},
    {"detector id shown", [](ImageHeader& h) { h.detn = "60-0106"; }, 1,
     " detector ID                         = 60-0106\n" + kFpol0},
    {"detector id hidden by show_id 0", [](ImageHeader& h) { h.detn = "60-0106"; }, 0, kFpol0},
    {"detector id unknown", [](ImageHeader&) {}, 5, kFpol0},
    {"distance, wavelength, thickness, polarisation",
     [](ImageHeader& h) {
         // Distance prints with 3 decimals, wavelength with 6, thickness and polarisation with 3,
         // in this order.
         h.dist = 250.0f;
         h.wave = 0.9795f;
         h.thick = 0.32f;
         h.fpol = 0.99f;
     },
     0,
     " distance                       [mm] = 250.000\n"
     " wavelength                      [A] = 0.979500\n"
     " sensor thickness               [mm] = 0.320\n"
     " fraction of polarization            = 0.990\n"},
    {"polarisation unknown", [](ImageHeader& h) { h.fpol = kNaN; }, 0, ""},
    {"phi single angle", [](ImageHeader& h) { h.phis = h.phie = 12.0f; }, 0,
     kFpol0 + " Phi-angle                  [degree] = 12.000\n"},
    {"phi without end prints nothing", [](ImageHeader& h) { h.phis = 12.0f; }, 0, kFpol0},
    {"phi tiny negative start rounds to 0",
     [](ImageHeader& h) {
         // -0.00005 is rounded to 0 before printing, so the pair still shows as a start-end range
         // with an oscillation of 0.500.
         h.phis = -0.00005f;
         h.phie = 0.5f;
     },
     0,
     kFpol0 + " Phi-angle (start, end)     [degree] = 0.000 0.500\n"
              " Oscillation-angle in Phi   [degree] = 0.500\n"},
    {"phi end 0 and range above 10",
     [](ImageHeader& h) {
         // When Phi's end is exactly 0, a range wider than 10 degrees, or an end below the start,
         // is shown as the single start angle; -5 to 0 (range 5) stays a range.
         h.phis = -30.0f;
         h.phie = 0.0f;
     },
     0, kFpol0 + " Phi-angle                  [degree] = -30.000\n"},
    {"phi end 0 and range up to 10",
     [](ImageHeader& h) {
         h.phis = -5.0f;
         h.phie = 0.0f;
     },
     0,
     kFpol0 + " Phi-angle (start, end)     [degree] = -5.000 0.000\n"
              " Oscillation-angle in Phi   [degree] = 5.000\n"},
    {"phi end 0 below start",
     [](ImageHeader& h) {
         h.phis = 5.0f;
         h.phie = 0.0f;
     },
     0, kFpol0 + " Phi-angle                  [degree] = 5.000\n"},
    {"phi negative range",
     [](ImageHeader& h) {
         // A reversed range prints both angles and a warning in place of the oscillation line.
         h.phis = 10.0f;
         h.phie = 5.0f;
     },
     0,
     kFpol0 + " Phi-angle (start, end)     [degree] = 10.000 5.000\n"
              " WARNING: negative oscillation range for Phi?\n"},
    {"omega single angle", [](ImageHeader& h) { h.omes = h.omee = 90.0f; }, 0,
     kFpol0 + " Omega-angle                [degree] = 90.000\n"},
    {"omega both tiny negatives become one zero angle",
     [](ImageHeader& h) {
         // Both ends round to 0, become equal and print as one angle.
         h.omes = -0.00002f;
         h.omee = -0.00001f;
     },
     0, kFpol0 + " Omega-angle                [degree] = 0.000\n"},
    {"omega end 0 is an ordinary end",
     [](ImageHeader& h) {
         // Unlike Phi, an Omega end of 0 gets no special treatment: 30 to 0 is a reversed range
         // with its warning.
         h.omes = 30.0f;
         h.omee = 0.0f;
     },
     0,
     kFpol0 + " Omega-angle (start, end)   [degree] = 30.000 0.000\n"
              " WARNING: negative oscillation range for Omega?\n"},
    {"chi and kappa ranges",
     [](ImageHeader& h) {
         // Chi and Kappa follow the same rules as Phi and Omega: a forward range adds an
         // oscillation line (1.25 - 1 = 0.250), a reversed one a warning.
         h.chis = 1.0f;
         h.chie = 1.25f;
         h.kaps = 3.0f;
         h.kape = 2.0f;
     },
     0,
     kFpol0 + " Chi-angle (start, end)     [degree] = 1.000 1.250\n"
              " Oscillation-angle in Chi   [degree] = 0.250\n"
              " Kappa-angle (start, end)   [degree] = 3.000 2.000\n"
              " WARNING: negative oscillation range for Kappa?\n"},
    {"single kappa and chi",
     [](ImageHeader& h) {
         // Equal ends print as a single angle, and a Kappa of 0 is still printed when both ends
         // are known.
         h.chis = h.chie = -45.0f;
         h.kaps = h.kape = 0.0f;
     },
     0,
     kFpol0 + " Chi-angle                  [degree] = -45.000\n"
              " Kappa-angle                [degree] = 0.000\n"},
    {"two theta", [](ImageHeader& h) { h.twot = -0.5f; }, 0,
     kFpol0 + " 2-Theta angle              [degree] = -0.500\n"},
    {"two theta tiny negative", [](ImageHeader& h) { h.twot = -0.00009f; }, 0,
     kFpol0 + " 2-Theta angle              [degree] = 0.000\n"},
    {"pixels and beam centre in mm and pixels",
     [](ImageHeader& h) {
         // Beam centre in mm is the pixel value times the pixel size on the same axis: 1000.5 ×
         // 0.1 = 100.050 and 1263.5 × 0.172 = 217.322.
         h.pixx = 0.1f;
         h.pixy = 0.172f;
         h.numx = 2463;
         h.numy = 2527;
         h.beax = 1000.5f;
         h.beay = 1263.5f;
     },
     0,
     kFpol0 + " Pixel size in X                [mm] = 0.100000\n"
              " Pixel size in Y                [mm] = 0.172000\n"
              " Number of pixels in X               = 2463\n"
              " Number of pixels in Y               = 2527\n"
              " Beam centre in X               [mm] = 100.050\n"
              " Beam centre in X            [pixel] = 1000.500\n"
              " Beam centre in Y               [mm] = 217.322\n"
              " Beam centre in Y            [pixel] = 1263.500\n"},
    {"beam centre in mm multiplied in double precision",
     [](ImageHeader& h) {
         // In double, 2707.39f × 0.15f lies just above 406.1085 and prints 406.109; the float
         // product rounds to about 406.10849 and would print 406.108.
         h.beax = 2707.39f;
         h.pixx = 0.15f;
     },
     0,
     kFpol0 + " Pixel size in X                [mm] = 0.150000\n"
              " Beam centre in X               [mm] = 406.109\n"
              " Beam centre in X            [pixel] = 2707.390\n"},
    {"beam centre without pixel size",
     [](ImageHeader& h) {
         // With pixx unset, the X centre prints only in pixels, while a Y centre of 0 still prints
         // in both units.
         h.beax = 1000.5f;
         h.beay = 0.0f;
         h.pixy = 0.2f;
     },
     0,
     kFpol0 + " Pixel size in Y                [mm] = 0.200000\n"
              " Beam centre in X            [pixel] = 1000.500\n"
              " Beam centre in Y               [mm] = 0.000\n"
              " Beam centre in Y            [pixel] = 0.000\n"},
    {"overload, skip and byte order",
     [](ImageHeader& h) {
         // An overload of -1 is printed, while a skip or byte order of -1 hides its line.
         h.ovld = -1;
         h.skip = 4096;
         h.dbor = 1234;
     },
     0,
     kFpol0 + " Overload value                      = -1\n"
              " Skip                                = 4096\n"
              " Data byte order                     = 1234\n"},
    {"negative skip and byte order hidden",
     [](ImageHeader& h) {
         h.skip = -1;
         h.dbor = -1;
     },
     0, kFpol0},
    {"two oscillating axes warn after the last field",
     [](ImageHeader& h) {
         // Phi and Omega both have forward ranges, so both warnings come after the last printed
         // field, here the overload.
         h.phis = 0.0f;
         h.phie = 0.1f;
         h.omes = 10.0f;
         h.omee = 10.5f;
         h.ovld = 65535;
     },
     0,
     kFpol0 + " Phi-angle (start, end)     [degree] = 0.000 0.100\n"
              " Oscillation-angle in Phi   [degree] = 0.100\n"
              " Omega-angle (start, end)   [degree] = 10.000 10.500\n"
              " Oscillation-angle in Omega [degree] = 0.500\n"
              " Overload value                      = 65535\n"
              "\n WARNING: more than one angle marked with different start/stop values!\n"
              " WARNING: osciallation around more than one axis?\n"},
    {"a negative range does not count as oscillating",
     [](ImageHeader& h) {
         // A reversed Phi range does not count toward the more-than-one-axis check, so only Omega
         // oscillates and no warning follows.
         h.phis = 10.0f;
         h.phie = 5.0f;
         h.omes = 10.0f;
         h.omee = 10.5f;
     },
     0,
     kFpol0 + " Phi-angle (start, end)     [degree] = 10.000 5.000\n"
              " WARNING: negative oscillation range for Phi?\n"
              " Omega-angle (start, end)   [degree] = 10.000 10.500\n"
              " Oscillation-angle in Omega [degree] = 0.500\n"},
};

}  // namespace

TEST(HeaderReport, PrintsExactlyTheKnownFields)
{
    for (const ReportCase& c : kReportCases) {
        SCOPED_TRACE(c.name);
        // A fresh default record per case keeps changes from carrying over between rows.
        ImageHeader h;
        c.fill(h);
        // The whole output is compared, so any extra or missing line fails the case.
        EXPECT_EQ(report(h, c.show_id), kTitle + c.expected + kEnd);
    }
}

TEST(HeaderReport, RoundsTinyNegativeAnglesInTheRecord)
{
    // print_header replaces tiny negative angles with a positive zero in the record itself, but
    // only in pairs whose both ends are known, and in the single 2-Theta value.
    ImageHeader h;
    h.phis = -0.00005f;
    h.phie = 0.5f;
    h.omes = -0.0002f;  // not tiny: stays
    h.omee = -0.00001f;
    h.chis = -0.00003f;  // its pair is unknown: not touched
    h.kaps = h.kape = -0.00001f;
    h.twot = -0.00009f;
    report(h, 0);
    EXPECT_EQ(h.phis, 0.0f);
    // signbit rules out -0.0, which compares equal to 0.0f.
    EXPECT_FALSE(std::signbit(h.phis));
    EXPECT_EQ(h.phie, 0.5f);
    EXPECT_EQ(h.omes, -0.0002f);
    EXPECT_EQ(h.omee, 0.0f);
    EXPECT_EQ(h.chis, -0.00003f);
    EXPECT_TRUE(std::isnan(h.chie));
    EXPECT_EQ(h.kaps, 0.0f);
    EXPECT_EQ(h.kape, 0.0f);
    EXPECT_EQ(h.twot, 0.0f);
    EXPECT_FALSE(std::signbit(h.twot));
}

namespace {

// Captures the XDS printer the same way report captures print_header, but on a const record.
std::string xds(const ImageHeader& h)
{
    testfiles::CaptureFd out(1);
    print_header_xds(h);
    return out.text();
}

std::string mosflm(const ImageHeader& h)
{
    testfiles::CaptureFd out(1);
    print_header_mosflm(h);
    return out.text();
}

// A complete record, as a PILATUS 6M frame gives it.
ImageHeader full_record()
{
    ImageHeader h;
    h.format = FORMAT_PILATUS;
    h.thick = 0.45f;
    h.dist = 250.0f;
    h.fpol = 0.99f;
    h.wave = 0.9795f;
    h.phis = 10.0f;
    h.phie = 10.1f;
    h.numx = 2463;
    h.numy = 2527;
    h.pixx = h.pixy = 0.172f;
    h.beax = 1231.5f;
    h.beay = 1263.25f;
    h.ovld = 1048500;
    return h;
}

// Every XDS text starts with this title; after the DETECTOR block, full_record's lines are
// kXdsFullTail.
const std::string kXdsTitle = "! ===== Header information for XDS:\n";
// Values come from full_record: range 10.1 - 10 = 0.100, origins with 2 decimals, pixel sizes with
// 6.
const std::string kXdsFullTail =
    " DETECTOR_DISTANCE= 250.000\n"
    " FRACTION_OF_POLARIZATION= 0.990\n"
    " X-RAY_WAVELENGTH= 0.979500\n"
    " OSCILLATION_RANGE= 0.100\n"
    " STARTING_ANGLE= 10.000\n"
    " NX=2463 NY=2527 QX=0.172000 QY=0.172000\n"
    " ORGX=1231.50 ORGY=1263.25\n"
    " OVERLOAD= 1048500\n"
    "\n\n";

// One XDS case: a change applied to full_record and the expected text after the title.
struct XdsCase {
    const char* name;
    std::function<void(ImageHeader&)> change;  // applied to full_record()
    std::string expected;                      // after the title line
};

// DETECTOR follows the format: PILATUS, MAR345, MARCCD as CCDCHESS and ADSC; FORMAT_UNKNOWN prints
// no DETECTOR line and any other code, including 12 and -1, a warning. Only PILATUS adds
// SENSOR_THICKNESS, printed as 0.32 when thick is NaN.
const XdsCase kXdsCases[] = {
    {"complete pilatus record", [](ImageHeader&) {},
     " DETECTOR= PILATUS\n SENSOR_THICKNESS= 0.450\n" + kXdsFullTail},
    {"pilatus without thickness", [](ImageHeader& h) { h.thick = kNaN; },
     " DETECTOR= PILATUS\n SENSOR_THICKNESS= 0.32\n" + kXdsFullTail},
    {"no format", [](ImageHeader& h) { h.format = FORMAT_UNKNOWN; }, kXdsFullTail},
    {"mar345", [](ImageHeader& h) { h.format = FORMAT_MAR345; }, " DETECTOR= MAR345\n" + kXdsFullTail},
    {"marccd", [](ImageHeader& h) { h.format = FORMAT_MARCCD; }, " DETECTOR= CCDCHESS\n" + kXdsFullTail},
    {"adsc", [](ImageHeader& h) { h.format = FORMAT_ADSC; }, " DETECTOR= ADSC\n" + kXdsFullTail},
    {"other format", [](ImageHeader& h) { h.format = FORMAT_BRUKER; },
     "\n WARNING: Detector format unknown!\n" + kXdsFullTail},
    {"rigaku/pilatus is no pilatus", [](ImageHeader& h) { h.format = FORMAT_RIGAKU_PILATUS; },
     "\n WARNING: Detector format unknown!\n" + kXdsFullTail},
    {"xds special", [](ImageHeader& h) { h.format = FORMAT_XDS_SPECIAL; },
     "\n WARNING: Detector format unknown!\n" + kXdsFullTail},
    {"imgcif", [](ImageHeader& h) { h.format = FORMAT_IMGCIF_CBF; },
     "\n WARNING: Detector format unknown!\n" + kXdsFullTail},
    {"code beyond the formats", [](ImageHeader& h) { h.format = 12; },
     "\n WARNING: Detector format unknown!\n" + kXdsFullTail},
    {"negative code", [](ImageHeader& h) { h.format = -1; },
     "\n WARNING: Detector format unknown!\n" + kXdsFullTail},
    {"copper wavelength without polarisation",
     [](ImageHeader& h) {
         // Without polarisation, a wavelength within 1.5416 to 1.542 prints a non-polarized note
         // and no FRACTION line; other wavelengths print the 0.95 assumption.
         h.format = FORMAT_UNKNOWN;
         h.fpol = kNaN;
         h.wave = 1.5418f;
     },
     " DETECTOR_DISTANCE= 250.000\n"
     " X-RAY_WAVELENGTH= 1.541800\n"
     " ! since the wavelength seems to be CuKa, a non-polarized beam is assumed\n"
     " OSCILLATION_RANGE= 0.100\n"
     " STARTING_ANGLE= 10.000\n"
     " NX=2463 NY=2527 QX=0.172000 QY=0.172000\n"
     " ORGX=1231.50 ORGY=1263.25\n"
     " OVERLOAD= 1048500\n"
     "\n\n"},
    {"synchrotron wavelength without polarisation",
     [](ImageHeader& h) {
         h.format = FORMAT_UNKNOWN;
         h.fpol = kNaN;
         h.wave = 0.9f;
     },
     " DETECTOR_DISTANCE= 250.000\n"
     " X-RAY_WAVELENGTH= 0.900000\n"
     " ! assuming polarized beam - using typical synchrotron value:\n"
     " FRACTION_OF_POLARIZATION= 0.95\n"
     " OSCILLATION_RANGE= 0.100\n"
     " STARTING_ANGLE= 10.000\n"
     " NX=2463 NY=2527 QX=0.172000 QY=0.172000\n"
     " ORGX=1231.50 ORGY=1263.25\n"
     " OVERLOAD= 1048500\n"
     "\n\n"},
    {"initial polarisation 0 is printed and assumes nothing",
     [](ImageHeader& h) {
         // A polarisation of 0, the initial value, counts as known and is printed as it is.
         h.format = FORMAT_UNKNOWN;
         h.fpol = 0.0f;
         h.wave = 0.9f;
     },
     " DETECTOR_DISTANCE= 250.000\n"
     " FRACTION_OF_POLARIZATION= 0.000\n"
     " X-RAY_WAVELENGTH= 0.900000\n"
     " OSCILLATION_RANGE= 0.100\n"
     " STARTING_ANGLE= 10.000\n"
     " NX=2463 NY=2527 QX=0.172000 QY=0.172000\n"
     " ORGX=1231.50 ORGY=1263.25\n"
     " OVERLOAD= 1048500\n"
     "\n\n"},
    {"phi equal",
     [](ImageHeader& h) {
         // Equal Phi ends warn but still print a range of 0.000.
         h.format = FORMAT_UNKNOWN;
         h.phie = h.phis;
     },
     " DETECTOR_DISTANCE= 250.000\n"
     " FRACTION_OF_POLARIZATION= 0.990\n"
     " X-RAY_WAVELENGTH= 0.979500\n"
     "\n WARNING: oscillation range is 0 degree!\n"
     " OSCILLATION_RANGE= 0.000\n"
     " STARTING_ANGLE= 10.000\n"
     " NX=2463 NY=2527 QX=0.172000 QY=0.172000\n"
     " ORGX=1231.50 ORGY=1263.25\n"
     " OVERLOAD= 1048500\n"
     "\n\n"},
    {"phi backwards",
     [](ImageHeader& h) {
         // A backwards Phi range warns and drops OSCILLATION_RANGE but keeps STARTING_ANGLE.
         h.format = FORMAT_UNKNOWN;
         h.phie = 9.0f;
     },
     " DETECTOR_DISTANCE= 250.000\n"
     " FRACTION_OF_POLARIZATION= 0.990\n"
     " X-RAY_WAVELENGTH= 0.979500\n"
     "\n WARNING: Phi(end) < Phi(start) - leading to negative oscillation range!\n"
     " STARTING_ANGLE= 10.000\n"
     " NX=2463 NY=2527 QX=0.172000 QY=0.172000\n"
     " ORGX=1231.50 ORGY=1263.25\n"
     " OVERLOAD= 1048500\n"
     "\n\n"},
    {"phi start unknown",
     [](ImageHeader& h) {
         // An unknown start drops both the range and the starting angle.
         h.format = FORMAT_UNKNOWN;
         h.phis = kNaN;
     },
     " DETECTOR_DISTANCE= 250.000\n"
     " FRACTION_OF_POLARIZATION= 0.990\n"
     " X-RAY_WAVELENGTH= 0.979500\n"
     "\n WARNING: angle Phi(start) not defined!\n"
     " NX=2463 NY=2527 QX=0.172000 QY=0.172000\n"
     " ORGX=1231.50 ORGY=1263.25\n"
     " OVERLOAD= 1048500\n"
     "\n\n"},
    {"phi end unknown",
     [](ImageHeader& h) {
         h.format = FORMAT_UNKNOWN;
         h.phie = kNaN;
     },
     " DETECTOR_DISTANCE= 250.000\n"
     " FRACTION_OF_POLARIZATION= 0.990\n"
     " X-RAY_WAVELENGTH= 0.979500\n"
     "\n WARNING: angle Phi(end) not defined!\n"
     " NX=2463 NY=2527 QX=0.172000 QY=0.172000\n"
     " ORGX=1231.50 ORGY=1263.25\n"
     " OVERLOAD= 1048500\n"
     "\n\n"},
    {"partial geometry",
     [](ImageHeader& h) {
         // A zero height or unknown pixel size removes the whole NX/NY/QX/QY line, an unknown Y
         // centre removes the ORGX/ORGY line and a negative overload counts as undefined; each gap
         // gets its own warning in field order.
         h.format = FORMAT_UNKNOWN;
         h.numy = 0;
         h.pixx = kNaN;
         h.beay = kNaN;
         h.ovld = -5;
     },
     " DETECTOR_DISTANCE= 250.000\n"
     " FRACTION_OF_POLARIZATION= 0.990\n"
     " X-RAY_WAVELENGTH= 0.979500\n"
     " OSCILLATION_RANGE= 0.100\n"
     " STARTING_ANGLE= 10.000\n"
     "\n WARNING: image size in Y (number of pixels) defined as zero!\n"
     "\n WARNING: pixel size in X undefined!\n"
     "\n WARNING: beam centre in Y undefined!\n"
     "\n WARNING: overload value undefined!\n"
     "\n\n"},
    {"initial record",
     [](ImageHeader& h) { h = ImageHeader(); },
     "\n WARNING: distance not known!\n"
     " FRACTION_OF_POLARIZATION= 0.000\n"
     "\n WARNING: wavelength not known!\n"
     "\n WARNING: angle Phi(start) not defined!\n"
     "\n WARNING: angle Phi(end) not defined!\n"
     "\n WARNING: image size in X (number of pixels) defined as zero!\n"
     "\n WARNING: image size in Y (number of pixels) defined as zero!\n"
     "\n WARNING: pixel size in X undefined!\n"
     "\n WARNING: pixel size in Y undefined!\n"
     "\n WARNING: beam centre in X undefined!\n"
     "\n WARNING: beam centre in Y undefined!\n"
     "\n WARNING: overload value undefined!\n"
     "\n\n"},
};

}  // namespace

TEST(HeaderReport, XdsPrintOut)
{
    for (const XdsCase& c : kXdsCases) {
        SCOPED_TRACE(c.name);
        // Each case begins from a fresh full_record, so changes never carry over.
        ImageHeader h = full_record();
        c.change(h);
        EXPECT_EQ(xds(h), kXdsTitle + c.expected);
    }
}

TEST(HeaderReport, XdsCopperRangeIsInclusive)
{
    // 1.5416 and 1.542 are the inclusive limits of the copper range; 1.5414 and 1.5422 lie just
    // outside and get the synchrotron value.
    for (float wave : {1.5416f, 1.542f}) {
        ImageHeader h = full_record();
        h.fpol = kNaN;
        h.wave = wave;
        EXPECT_NE(xds(h).find("CuKa"), std::string::npos) << wave;
    }
    for (float wave : {1.5414f, 1.5422f}) {
        ImageHeader h = full_record();
        h.fpol = kNaN;
        h.wave = wave;
        EXPECT_NE(xds(h).find(" FRACTION_OF_POLARIZATION= 0.95\n"), std::string::npos) << wave;
    }
}

TEST(HeaderReport, MosflmPrintOut)
{
    EXPECT_EQ(mosflm(full_record()), "! ===== Header information for MOSFLM:\n"
                                     " DISTANCE 250.000\n"
                                     " WAVELENGTH 0.979500\n"
                                     " BEAM 1231.50 1263.25\n");
    // Each MOSFLM line appears only when its values are known: a NaN beay drops BEAM, a NaN dist
    // drops DISTANCE, and a default record prints only the title.
    ImageHeader h = full_record();
    h.beay = kNaN;
    h.dist = kNaN;
    EXPECT_EQ(mosflm(h), "! ===== Header information for MOSFLM:\n WAVELENGTH 0.979500\n");
    EXPECT_EQ(mosflm(ImageHeader()), "! ===== Header information for MOSFLM:\n");
}
