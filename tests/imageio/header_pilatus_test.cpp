/*
 * Tests get_header_pilatus, which reads the text mini-header of a CBF frame into an ImageHeader,
 * returns 1 or 0 and prints notes and warnings to standard output. Each test builds a CBF text
 * with cbf_file or raw lines, turns it into a header buffer and calls the reader through
 * read_header, which captures everything written to file descriptor 1. The tests then check the
 * return code, the exact printed text and single header fields. Corrections sets or clears an
 * environment variable for the length of one case, so every test states whether the beamline
 * corrections are active. The last tests go through get_header on real temporary files, including
 * a gzip file and a rejection that ends the process.
 */
#include <cmath>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "capture.h"
#include "header_buffer.h"
#include "header_front_end.h"
#include "header_readers.h"
#include "header_report.h"
#include "test_files.h"

namespace {

using testfiles::Bytes;

// Result of one reader call: the return code, the header it filled and the exact standard output
// it produced, so tests can compare warnings character for character.
struct ReadResult {
    int result;
    ImageHeader h;
    std::string out;
};

// The capture is created before the call and read right after it, so only the reader's own output
// lands in out. Callers pass a buffer built by make_header_buffer or one that is exactly
// HEADER_BUFFER_SIZE bytes long.
ReadResult read_header(const Bytes& buffer)
{
    ReadResult r;
    // Redirects file descriptor 1 while the object lives; text() must be read before the object
    // goes out of scope at the end of the function.
    testfiles::CaptureFd out(1);
    r.result = get_header_pilatus(buffer.data(), r.h);
    r.out = out.text();
    return r;
}

// Text overload: lets tests give plain CRLF lines, which make_header_buffer turns into the buffer
// layout the reader expects.
ReadResult read_header(const std::string& content) { return read_header(make_header_buffer(content)); }

// Switches the beamline corrections on (with an empty value, which counts as set) or off for
// the lifetime of the object.
class Corrections {
public:
    // The old value is saved before anything is changed, so the destructor can put back exactly
    // what was there, including an unset variable.
    explicit Corrections(bool on)
    {
        // The pointer from getenv may be overwritten by the following setenv or unsetenv, so its
        // text is copied into saved_ at once.
        if (const char* old = std::getenv(kName))
            saved_ = old, had_ = true;
        // On means the variable exists with an empty value; the reader only checks for its
        // presence, so the empty value is enough.
        if (on)
            setenv(kName, "", 1);
        else
            unsetenv(kName);
    }
    // Restores on scope exit; in a loop each iteration gets its own object, so one case's setting
    // never leaks into the next.
    ~Corrections()
    {
        if (had_)
            setenv(kName, saved_.c_str(), 1);
        else
            unsetenv(kName);
    }

private:
    // Name of the environment variable whose presence turns the corrections on.
    static constexpr const char* kName = "ZorbelSpecificCorrections";
    std::string saved_;
    // Separate flag because a variable set to an empty string and an unset variable are different
    // states that must both be restored.
    bool had_ = false;
};

// Appends CRLF after every line, the last one included; an empty list gives an empty string and
// {"a", ""} gives "a\r\n\r\n", a blank line.
std::string crlf_lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

// Compressed pixel bytes behind the MIME header, enough to push the end mark into them.
std::string binary_section(size_t size)
{
    // Starts with four fixed bytes and then appends a deterministic filler until size is reached,
    // e.g. i = 0 gives 11, i = 1 gives 48, i = 7 gives 270 & 0xFF = 14. A size of 4 or less still
    // returns the four starting bytes.
    std::string bytes = "\x0c\x1a\x04\xd5";
    for (size_t i = 0; bytes.size() < size; ++i)
        bytes += static_cast<char>((i * 37 + 11) & 0xFF);
    return bytes;
}

// A whole CBF file as a PILATUS or EIGER detector system writes it: the given convention
// (none when empty) and mini-header lines, then the MIME header and binary data.
std::string cbf_file(const std::string& convention, const std::vector<std::string>& mini_header, int numx = 2463,
                     int numy = 2527)
{
    // The CBF text starts with a version line, a blank line, the data block name and another blank
    // line, all before the convention line.
    std::string text = crlf_lines({"###CBF: VERSION 1.5, CBFlib v0.7.8 - PILATUS detectors", "",
                                   "data_frame_00001", ""});
    // An empty convention writes no line at all; a blank " " is not empty, so it writes a line
    // with a blank value, which the reader rejects.
    if (!convention.empty())
        text += "_array_data.header_convention " + convention + "\r\n";
    // The mini-header lines sit between the header_contents line and the ";" lines that open and
    // close the text field.
    text += crlf_lines({"_array_data.header_contents", ";"});
    text += crlf_lines(mini_header);
    // The MIME block carries the dimensions the reader stores in numx and numy. The element count
    // is numx * numy, e.g. 2463 * 2527 = 6,224,001 with the defaults, and 4148 * 4362 = 18,093,576
    // for the second frame test, which still fits an int.
    text += crlf_lines({";", "", "_array_data.data", ";", "--CIF-BINARY-FORMAT-SECTION--",
                        "Content-Type: application/octet-stream;",
                        "     conversions=\"x-CBF_BYTE_OFFSET\"", "Content-Transfer-Encoding: BINARY",
                        "X-Binary-Size: 6224641", "X-Binary-ID: 1",
                        "X-Binary-Element-Type: \"signed 32-bit integer\"",
                        "X-Binary-Element-Byte-Order: LITTLE_ENDIAN",
                        "Content-MD5: 7kCwDnZ4BfV4yFeI6kB8Lw==",
                        "X-Binary-Number-of-Elements: " + std::to_string(numx * numy),
                        "X-Binary-Size-Fastest-Dimension: " + std::to_string(numx),
                        "X-Binary-Size-Second-Dimension: " + std::to_string(numy),
                        "X-Binary-Size-Padding: 4095", ""});
    // Appends 9000 bytes of binary data after the MIME header, as a real frame would have.
    return text + binary_section(9000);
}

// Complete mini-header of one frame. Kappa and Alpha are both given together with Chi 0, which
// produces the Kappa goniostat note and the Chi warning; the axis is X and Phi equals Start_angle,
// so the scan is read as a Phi scan from 10 to 10.1.
const std::vector<std::string> kPilatus6mHeader = {
    "# Detector: PILATUS 6M, S/N 60-0100, SLS",
    "# 2011/Oct/26 14:12:09.946",
    "# Pixel_size 172e-6 m x 172e-6 m",
    "# Silicon sensor, thickness 0.000320 m",
    "# Exposure_time 0.0995000 s",
    "# Exposure_period 0.100000 s",
    "# Tau = 383.8e-09 s",
    "# Count_cutoff 1048500 counts",
    "# Threshold_setting: 6331 eV",
    "# Gain_setting: mid gain (vrf = -0.200)",
    "# N_excluded_pixels = 1231",
    "# Excluded_pixels: badpix_mask.tif",
    "# Flat_field: FF_p60-0100_E12662_T6331_vrf_m0p20.tif",
    "# Trim_file: p60-0100_E12662_T6331.bin",
    "# Image_path: /data/visitor/",
    "# Energy_range (0, 0) eV",
    "# Detector_distance 0.25000 m",
    "# Detector_Voffset 0.00000 m",
    "# Beam_xy (1231.50, 1263.50) pixels",
    "# Flux 0.000000",
    "# Filter_transmission 1.0000",
    "# Start_angle 10.0000 deg.",
    "# Angle_increment 0.1000 deg.",
    "# Detector_2theta 0.0000 deg.",
    "# Polarization 0.990",
    "# Alpha 0.0000 deg.",
    "# Kappa 0.0000 deg.",
    "# Phi 10.0000 deg.",
    "# Phi_increment 0.1000 deg.",
    "# Chi 0.0000 deg.",
    "# Chi_increment 0.0000 deg.",
    "# Oscillation_axis X, CW",
    "# N_oscillations 1",
    "# Wavelength 0.97950 A",
};

// Complete mini-header of a second detector type. Omega equals Start_angle with axis OMEGA, so the
// scan runs 45 to 45.05; Chi 0 gives the Eulerian goniostat note; the Flux value carries a unit
// and stays NaN in the test.
const std::vector<std::string> kEigerHeader = {
    "# Detector: Dectris EIGER 16M, S/N E-32-0107",
    "# 2016-04-29T14:20:17.264",
    "# Pixel_size 75e-6 m x 75e-6 m",
    "# Silicon sensor, thickness 0.000450 m",
    "# Exposure_time 0.0099900 s",
    "# Exposure_period 0.0100000 s",
    "# Tau = 0 s",
    "# Count_cutoff 65534 counts",
    "# Threshold_setting: 6329 eV",
    "# Gain_setting: mid gain (vrf = -0.200)",
    "# N_excluded_pixels = 0",
    "# Excluded_pixels: (nil)",
    "# Flat_field: (nil)",
    "# Trim_file: (nil)",
    "# Image_path: /data/",
    "# Wavelength 0.96770 A",
    "# Detector_distance 0.150000 m",
    "# Beam_xy (2065.00, 2180.50) pixels",
    "# Flux 1.5e+12 ph/s",
    "# Filter_transmission 1.0000",
    "# Start_angle 45.0000 deg.",
    "# Angle_increment 0.0500 deg.",
    "# Detector_2theta 0.0000 deg.",
    "# Polarization 0.990",
    "# Omega 45.0000 deg.",
    "# Omega_increment 0.0500 deg.",
    "# Chi 0.0000 deg.",
    "# Oscillation_axis OMEGA",
    "# N_oscillations 1",
};

// Printed whenever the scan axis is X, whether given or because no axis line exists, and neither
// Phi nor Omega matches Start_angle; most edge cases expect it because they give no angles.
const std::string kAxisXWarning =
    "\n WARNING: Oscillation_axis given as \"X\" without clear indication if Phi/Omega scan - assuming "
    "Omega-scan!\n";
// Expected text of a rejected convention; the address the reader prints is swapped for <address>
// by with_address_placeholder before comparing.
const std::string kRejection =
    "Header is not in SLS_1.0 or SLS/DECTRIS_1.1 or PILATUS_1.2 or PILATUS_1.3 or PILATUS_1.4 or ADSC_1.2 or "
    "SSRL_2.0 or EIGER convention; cannot handle!\n"
    "Please send a sample header to <address> for further support.\n";
// Printed for a convention of "?", bare or in single or double quotes, before the file is read as
// an accepted one.
const std::string kUnspecifiedNote = "\n Note: unspecified header convention is treated as PILATUS_1.4.\n";
// Trails every "We're going to assume" line that appears only when the corrections are on.
const std::string kAssumeLines =
    "          Please correct/check beamline-control software!\n";

// The support address is a build setting: check that one is there and put a placeholder in.
std::string with_address_placeholder(std::string out)
{
    // Finds the address between the two fixed phrases and replaces it; if either phrase is missing
    // the text comes back unchanged, so outputs without a rejection pass straight through.
    const std::string before = "Please send a sample header to ";
    const std::string after = " for further support.";
    size_t start = out.find(before);
    if (start == std::string::npos)
        return out;
    start += before.size();
    // Searching from start makes sure the end phrase found is the one after the address.
    size_t end = out.find(after, start);
    if (end == std::string::npos)
        return out;
    const std::string address = out.substr(start, end - start);
    // The address itself is only checked loosely: it must hold an '@' and no blank, e.g. "x@y"
    // passes and becomes "<address>".
    EXPECT_NE(address.find('@'), std::string::npos) << address;
    EXPECT_EQ(address.find(' '), std::string::npos) << address;
    return out.replace(start, end - start, "<address>");
}

}  // namespace

// Reads the full frame with a quoted convention and the corrections off, then checks nearly every
// field and the printed summary.
TEST(PilatusHeader, ReadsAPilatus6mFrame)
{
    Corrections off(false);
    ReadResult r = read_header(cbf_file("\"PILATUS_1.2\"", kPilatus6mHeader));
    // ASSERT stops the test here, since every later check reads a header that only a successful
    // read fills.
    ASSERT_EQ(r.result, 1);
    EXPECT_EQ(r.out, "\n Note: Kappa and Alpha angles given - assuming Kappa goniostat.\n"
                     "\n WARNING: there is also a Chi angle given - unusual for Kappa goniostat!\n");
    const ImageHeader& h = r.h;
    EXPECT_EQ(h.format, FORMAT_PILATUS);
    EXPECT_EQ(h.detn, "60-0100");
    // Date and fraction are split: the seconds go to epoch, ".946" goes to msec, and date keeps
    // only whole seconds.
    EXPECT_EQ(h.epoch, 1319638329);
    EXPECT_EQ(h.msec, 946);
    EXPECT_EQ(h.date, "26 Oct 2011 14:12:09");
    // Lengths in metres become millimetres: 172e-6 m gives 0.172, 0.000320 m gives 0.32 and 0.25 m
    // gives 250.
    EXPECT_FLOAT_EQ(h.pixx, 0.172f);
    EXPECT_FLOAT_EQ(h.pixy, 0.172f);
    EXPECT_FLOAT_EQ(h.thick, 0.32f);
    EXPECT_FLOAT_EQ(h.etime, 0.0995f);
    EXPECT_EQ(h.ovld, 1048500);
    EXPECT_FLOAT_EQ(h.dist, 250.0f);
    EXPECT_EQ(h.beax, 1231.5f);
    EXPECT_EQ(h.beay, 1263.5f);
    EXPECT_EQ(h.twot, 0.0f);
    EXPECT_FLOAT_EQ(h.fpol, 0.99f);
    // Kappa 0 is kept as a fixed angle, so start and end are equal.
    EXPECT_EQ(h.kaps, 0.0f);
    EXPECT_EQ(h.kape, 0.0f);
    EXPECT_EQ(h.phis, 10.0f);
    // The end angle is start plus the increment: 10.0 + 0.1 = 10.1.
    EXPECT_FLOAT_EQ(h.phie, 10.1f);
    // Chi is given as 0 in the header, yet the Kappa goniostat choice leaves both Chi fields NaN.
    EXPECT_TRUE(std::isnan(h.chis));
    EXPECT_TRUE(std::isnan(h.chie));
    EXPECT_TRUE(std::isnan(h.omes));
    EXPECT_TRUE(std::isnan(h.omee));
    EXPECT_FLOAT_EQ(h.wave, 0.9795f);
    EXPECT_EQ(h.numx, 2463);
    EXPECT_EQ(h.numy, 2527);
    // Left as get_header initialised them.
    EXPECT_TRUE(std::isnan(h.osca));
    EXPECT_TRUE(std::isnan(h.flux));
    EXPECT_EQ(h.skip, 0);
    EXPECT_EQ(h.dbor, 0);
    EXPECT_EQ(h.xds_type, "N/A");

    // print_header reports beam centres in pixels and millimetres: 1231.5 * 0.172 = 211.818 and
    // 1263.5 * 0.172 = 217.322; the oscillation angle is 10.1 - 10.0 = 0.1.
    ImageHeader shown = h;
    testfiles::CaptureFd out(1);
    print_header(shown, 1);
    EXPECT_EQ(out.text(), "\n ===== Header information:\n"
                          " date                                = 26 Oct 2011 14:12:09.946\n"
                          " exposure time             [seconds] = 0.0995\n"
                          " detector ID                         = 60-0100\n"
                          " distance                       [mm] = 250.000\n"
                          " wavelength                      [A] = 0.979500\n"
                          " sensor thickness               [mm] = 0.320\n"
                          " fraction of polarization            = 0.990\n"
                          " Phi-angle (start, end)     [degree] = 10.000 10.100\n"
                          " Oscillation-angle in Phi   [degree] = 0.100\n"
                          " Kappa-angle                [degree] = 0.000\n"
                          " 2-Theta angle              [degree] = 0.000\n"
                          " Pixel size in X                [mm] = 0.172000\n"
                          " Pixel size in Y                [mm] = 0.172000\n"
                          " Number of pixels in X               = 2463\n"
                          " Number of pixels in Y               = 2527\n"
                          " Beam centre in X               [mm] = 211.818\n"
                          " Beam centre in X            [pixel] = 1231.500\n"
                          " Beam centre in Y               [mm] = 217.322\n"
                          " Beam centre in Y            [pixel] = 1263.500\n"
                          " Overload value                      = 1048500\n"
                          "\n\n");
}

// Reads the second full frame with a bare convention name and other dimensions, so numx and numy
// must come from its own MIME lines.
TEST(PilatusHeader, ReadsAnEigerFrame)
{
    Corrections off(false);
    ReadResult r = read_header(cbf_file("EIGER", kEigerHeader, 4148, 4362));
    ASSERT_EQ(r.result, 1);
    EXPECT_EQ(r.out, "\n Note: Chi angle given - assuming Eulerian/Chi goniostat.\n");
    const ImageHeader& h = r.h;
    EXPECT_EQ(h.format, FORMAT_PILATUS);
    EXPECT_EQ(h.detn, "E-32-0107");
    EXPECT_EQ(h.epoch, 1461939617);
    EXPECT_EQ(h.msec, 264);
    EXPECT_EQ(h.date, "29 Apr 2016 14:20:17");
    EXPECT_FLOAT_EQ(h.pixx, 0.075f);
    EXPECT_FLOAT_EQ(h.pixy, 0.075f);
    EXPECT_FLOAT_EQ(h.thick, 0.45f);
    EXPECT_FLOAT_EQ(h.etime, 0.00999f);
    EXPECT_EQ(h.ovld, 65534);
    EXPECT_FLOAT_EQ(h.dist, 150.0f);
    EXPECT_FLOAT_EQ(h.wave, 0.9677f);
    EXPECT_EQ(h.beax, 2065.0f);
    EXPECT_EQ(h.beay, 2180.5f);
    EXPECT_EQ(h.omes, 45.0f);
    EXPECT_FLOAT_EQ(h.omee, 45.05f);
    EXPECT_EQ(h.chis, 0.0f);
    EXPECT_EQ(h.chie, 0.0f);
    EXPECT_TRUE(std::isnan(h.kaps));
    EXPECT_TRUE(std::isnan(h.phis));
    EXPECT_TRUE(std::isnan(h.flux));
    EXPECT_EQ(h.numx, 4148);
    EXPECT_EQ(h.numy, 4362);
}

// Each of the eight convention names is tried bare and in double quotes, sixteen reads in all; the
// single wavelength line shows that reading goes on past the convention.
TEST(PilatusHeader, AcceptsEveryKnownConventionBareOrQuoted)
{
    Corrections off(false);
    for (const char* name : {"SLS_1.0", "SLS/DECTRIS_1.1", "PILATUS_1.2", "PILATUS_1.3", "PILATUS_1.4", "ADSC_1.2",
                             "SSRL_2.0", "EIGER"}) {
        // SCOPED_TRACE names the value in any failure, since all sixteen reads share the same
        // expectations.
        for (const std::string& value : {std::string(name), "\"" + std::string(name) + "\""}) {
            SCOPED_TRACE(value);
            ReadResult r = read_header(cbf_file(value, {"# Wavelength 1.0 A"}));
            EXPECT_EQ(r.result, 1);
            EXPECT_EQ(r.out, kAxisXWarning);
            EXPECT_EQ(r.h.wave, 1.0f);
            EXPECT_EQ(r.h.format, FORMAT_PILATUS);
        }
    }
}

namespace {

// One table-driven case: file content, whether the corrections are on, and the expected return
// code, output and extra field checks.
struct PilatusCase {
    const char* name;
    // Handed straight to cbf_file, where an empty string writes no convention line.
    std::string convention;  // empty: no convention line
    std::vector<std::string> lines;
    bool corrections;
    int result;
    std::string out;
    // Runs for every case after the common checks, rejected cases included.
    std::function<void(const ImageHeader&)> check;
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Used by cases whose printed output is the whole point.
void no_check(const ImageHeader&) {}

// Each case gets a full file with the default 2463 x 2527 dimensions; the output strings also fix
// the order in which the warnings are printed.
const PilatusCase kCases[] = {
    // Conventions.
    {"quoted PILATUS_1.3 accepted silently", "\"PILATUS_1.3\"", {"# Detector_distance 0.25 m"}, false, 1,
     kAxisXWarning, [](const ImageHeader& h) { EXPECT_EQ(h.dist, 250.0f); }},
    {"PILATUS_1.5 rejected", "PILATUS_1.5", {"# Detector_distance 0.25 m"}, false, 0, kRejection,
     [](const ImageHeader& h) {
         // The rejected convention line comes before the mini-header, so the distance line is
         // never reached and stays NaN.
         EXPECT_EQ(h.format, FORMAT_UNKNOWN);
         EXPECT_TRUE(std::isnan(h.dist));
     }},
    {"lower-case name rejected", "pilatus_1.4", {}, false, 0, kRejection, no_check},
    {"empty convention rejected", " ", {}, false, 0, kRejection, no_check},
    {"question mark in single quotes noted", "'?'", {"# Detector_distance 0.25 m"}, false, 1,
     kUnspecifiedNote + kAxisXWarning, [](const ImageHeader& h) { EXPECT_EQ(h.dist, 250.0f); }},
    {"bare question mark noted", "?", {}, false, 1, kUnspecifiedNote + kAxisXWarning, no_check},
    {"question mark in double quotes noted", "\"?\"", {}, false, 1, kUnspecifiedNote + kAxisXWarning, no_check},
    {"quoted XDS special accepted", "\"XDS special\"", {}, false, 1, kAxisXWarning, no_check},
    {"bare XDS special rejected", "XDS special", {}, false, 0, kRejection, no_check},
    {"no convention line read like an accepted one", "", {"# Wavelength 1.0 A"}, false, 1, kAxisXWarning,
     [](const ImageHeader& h) { EXPECT_EQ(h.wave, 1.0f); }},

    // Distance units.
    {"distance in m", "", {"# Detector_distance 0.25 m"}, false, 1, kAxisXWarning,
     [](const ImageHeader& h) { EXPECT_EQ(h.dist, 250.0f); }},
    {"distance in mm", "", {"# Detector_distance 250 mm"}, false, 1,
     "\n WARNING: distance given in mm - usual unit is m!\n" + kAxisXWarning,
     [](const ImageHeader& h) { EXPECT_EQ(h.dist, 250.0f); }},
    {"tiny distance in mm", "", {"# Detector_distance 0.5 mm"}, false, 1,
     "\n WARNING: distance given in mm - usual unit is m!\n"
     "\n WARNING: distance (given in mm) is very small (< 1 mm)!\n" +
         kAxisXWarning,
     [](const ImageHeader& h) { EXPECT_FLOAT_EQ(h.dist, 0.5f); }},
    {"tiny distance in mm corrected", "", {"# Detector_distance 0.5 mm"}, true, 1,
     "\n WARNING: distance given in mm - usual unit is m!\n"
     "\n WARNING: distance (given in mm) is very small (< 1 mm)!\n"
     "          We're going to assume that the value is actually given in m!\n" +
         kAssumeLines + kAxisXWarning,
     [](const ImageHeader& h) { EXPECT_FLOAT_EQ(h.dist, 500.0f); }},
    {"huge distance without unit", "", {"# Detector_distance 250"}, false, 1,
     "\n WARNING: distance (assumed m since no explicit unit given) is very large (> 100 m)!\n" + kAxisXWarning,
     [](const ImageHeader& h) { EXPECT_EQ(h.dist, 250000.0f); }},
    {"huge distance without unit corrected", "", {"# Detector_distance 250"}, true, 1,
     "\n WARNING: distance (assumed m since no explicit unit given) is very large (> 100 m)!\n"
     "          We're going to assume that the value is actually given in mm!\n" +
         kAssumeLines + kAxisXWarning,
     [](const ImageHeader& h) { EXPECT_EQ(h.dist, 250.0f); }},
    {"huge distance in m corrected", "", {"# Detector_distance 250 m"}, true, 1,
     "\n WARNING: distance (given in m) is very large (> 100 m)!\n"
     "          We're going to assume that the value is actually given in mm!\n" +
         kAssumeLines + kAxisXWarning,
     [](const ImageHeader& h) { EXPECT_EQ(h.dist, 250.0f); }},
    {"blank after the unit hides it", "", {"# Detector_distance 0.5 mm "}, false, 1, kAxisXWarning,
     [](const ImageHeader& h) { EXPECT_EQ(h.dist, 500.0f); }},
    {"distance that is no number ignored", "", {"# Detector_distance unknown mm"}, false, 1, kAxisXWarning,
     [](const ImageHeader& h) { EXPECT_TRUE(std::isnan(h.dist)); }},

    // Wavelength units.
    {"wavelength in A", "", {"# Wavelength 0.97950 A"}, false, 1, kAxisXWarning,
     [](const ImageHeader& h) { EXPECT_FLOAT_EQ(h.wave, 0.9795f); }},
    {"wavelength in nm", "", {"# Wavelength 0.1 nm"}, false, 1,
     "\n WARNING: wavelength given in nm - usual unit is A!\n" + kAxisXWarning,
     [](const ImageHeader& h) { EXPECT_FLOAT_EQ(h.wave, 1.0f); }},
    {"short wavelength in nm", "", {"# Wavelength 0.03 nm"}, false, 1,
     "\n WARNING: wavelength given in nm - usual unit is A!\n"
     "\n WARNING: wavelength (given in nm) rather short (<0.5 A)!\n" +
         kAxisXWarning,
     [](const ImageHeader& h) { EXPECT_FLOAT_EQ(h.wave, 0.3f); }},
    {"short wavelength in nm corrected", "", {"# Wavelength 0.03 nm"}, true, 1,
     "\n WARNING: wavelength given in nm - usual unit is A!\n"
     "\n WARNING: wavelength (given in nm) rather short (<0.5 A)!\n"
     "          We're going to assume that the value is actually given in A!\n" +
         kAssumeLines + kAxisXWarning,
     [](const ImageHeader& h) { EXPECT_FLOAT_EQ(h.wave, 0.03f); }},
    {"wavelength without value ignored", "", {"# Wavelength"}, false, 1, kAxisXWarning,
     [](const ImageHeader& h) { EXPECT_TRUE(std::isnan(h.wave)); }},

    // Other keywords.
    {"pixel size in m", "", {"# Pixel_size 1.5e-4 m x 1.5e-4 m"}, false, 1, kAxisXWarning,
     [](const ImageHeader& h) {
         // Both sides of the "x" are read, each 1.5e-4 m = 0.15 mm.
         EXPECT_FLOAT_EQ(h.pixx, 0.15f);
         EXPECT_FLOAT_EQ(h.pixy, 0.15f);
     }},
    {"sensor thickness in another unit ignored", "", {"# Silicon sensor, thickness 0.320 mm"}, false, 1,
     kAxisXWarning, [](const ImageHeader& h) { EXPECT_TRUE(std::isnan(h.thick)); }},
    {"empty polarisation ignored", "", {"# Polarization"}, false, 1, kAxisXWarning,
     [](const ImageHeader& h) { EXPECT_EQ(h.fpol, 0.0f); }},
    {"count cutoff beyond 32 bits ignored", "", {"# Count_cutoff 4294967295 counts"}, false, 1, kAxisXWarning,
     [](const ImageHeader& h) { EXPECT_EQ(h.ovld, 0); }},
    {"exposure time that is no number ignored", "", {"# Exposure_time n/a s"}, false, 1, kAxisXWarning,
     [](const ImageHeader& h) { EXPECT_TRUE(std::isnan(h.etime)); }},
    {"no beam line gives beam centre 0", "", {}, false, 1, kAxisXWarning,
     [](const ImageHeader& h) {
         // Without a Beam_xy line the beam centre is 0, not NaN.
         EXPECT_EQ(h.beax, 0.0f);
         EXPECT_EQ(h.beay, 0.0f);
     }},
    {"two-theta", "", {"# Detector_2theta -12.5000 deg."}, false, 1, kAxisXWarning,
     [](const ImageHeader& h) { EXPECT_EQ(h.twot, -12.5f); }},

    // Detector lines and serial numbers.
    {"serial after SN", "", {"# Detector: Dectris Eiger 9M, SN E-18-0101"}, false, 1, kAxisXWarning,
     [](const ImageHeader& h) { EXPECT_EQ(h.detn, "E-18-0101"); }},
    {"serial by its prefix", "", {"# Detector: PILATUS3 2M, 24-0111, Diamond"}, false, 1, kAxisXWarning,
     [](const ImageHeader& h) { EXPECT_EQ(h.detn, "24-0111"); }},
    {"S/N at the end names nothing", "", {"# Detector: PILATUS 6M, S/N "}, false, 1, kAxisXWarning,
     [](const ImageHeader& h) { EXPECT_EQ(h.detn, "N/A"); }},
    {"line without serial keeps the earlier one", "",
     {"# Detector: PILATUS 6M, S/N 60-0100, SLS", "# Detector: spare module"}, false, 1, kAxisXWarning,
     [](const ImageHeader& h) { EXPECT_EQ(h.detn, "60-0100"); }},

    // Dates.
    {"slash date with milliseconds", "", {"# 2011/Oct/26 14:12:09.946"}, false, 1, kAxisXWarning,
     [](const ImageHeader& h) {
         // Three digits after the point become msec 946; the date string leaves the fraction out.
         EXPECT_EQ(h.epoch, 1319638329);
         EXPECT_EQ(h.msec, 946);
         EXPECT_EQ(h.date, "26 Oct 2011 14:12:09");
     }},
    {"slash date with whole seconds", "", {"# 2011/Oct/26 14:12:09"}, false, 1, kAxisXWarning,
     [](const ImageHeader& h) {
         EXPECT_EQ(h.epoch, 1319638329);
         // msec -1 marks a timestamp with no fraction, while epoch and date are still set.
         EXPECT_EQ(h.msec, -1);
         EXPECT_EQ(h.date, "26 Oct 2011 14:12:09");
     }},
    {"slash date with four digits behind the point", "", {"# 2011/Oct/26 14:12:09.9461"}, false, 1, kAxisXWarning,
     [](const ImageHeader& h) {
         // Four digits after the point are not taken as milliseconds, yet the rest of the date
         // still counts.
         EXPECT_EQ(h.epoch, 1319638329);
         EXPECT_EQ(h.msec, -1);
     }},
    {"slash date without seconds does not parse", "", {"# 2011/Oct/26 14:12"}, false, 1, kAxisXWarning,
     [](const ImageHeader& h) {
         // Without seconds nothing is taken: epoch stays 0 and date "N/A".
         EXPECT_EQ(h.epoch, 0);
         EXPECT_EQ(h.msec, -1);
         EXPECT_EQ(h.date, "N/A");
     }},
    {"numeric ISO date", "", {"# 2016-04-29T14:20:17.264"}, false, 1, kAxisXWarning,
     [](const ImageHeader& h) {
         // The numeric ISO form gives the same fields as the slash form, with month 04 printed as
         // Apr.
         EXPECT_EQ(h.epoch, 1461939617);
         EXPECT_EQ(h.msec, 264);
         EXPECT_EQ(h.date, "29 Apr 2016 14:20:17");
     }},
    {"two digits behind the point", "", {"# 2016-04-29T14:20:17.26"}, false, 1, kAxisXWarning,
     [](const ImageHeader& h) { EXPECT_EQ(h.msec, 26); }},
    {"ISO date without fraction", "", {"# 2016-04-29T14:20:17"}, false, 1, kAxisXWarning,
     [](const ImageHeader& h) {
         // A missing fraction again leaves msec at -1.
         EXPECT_EQ(h.epoch, 1461939617);
         EXPECT_EQ(h.msec, -1);
     }},
    {"ISO date with a letter instead of the point", "", {"# 2016-04-29T14:20:17Z264"}, false, 1, kAxisXWarning,
     [](const ImageHeader& h) {
         // Anything other than a point after the seconds ends the parse there: the seconds count,
         // the digits after the letter do not.
         EXPECT_EQ(h.epoch, 1461939617);
         EXPECT_EQ(h.msec, -1);
     }},
    {"ISO date with month name", "", {"# 2016-Apr-29T14:20:17.264"}, false, 1, kAxisXWarning,
     [](const ImageHeader& h) {
         // A month name is also accepted inside the ISO form.
         EXPECT_EQ(h.epoch, 1461939617);
         EXPECT_EQ(h.msec, 264);
         EXPECT_EQ(h.date, "29 Apr 2016 14:20:17");
     }},
    {"ISO date with a bad month keeps everything", "", {"# 2016-13-29T14:20:17.264"}, false, 1, kAxisXWarning,
     [](const ImageHeader& h) {
         // An invalid month makes the whole line count for nothing: epoch 0, msec -1, date "N/A".
         EXPECT_EQ(h.epoch, 0);
         EXPECT_EQ(h.msec, -1);
         EXPECT_EQ(h.date, "N/A");
     }},

    // Scan axis.
    {"no axis, phi or omega: omega scan from start angle", "",
     {"# Start_angle 10.0000 deg.", "# Angle_increment 0.1000 deg."}, false, 1, kAxisXWarning,
     [](const ImageHeader& h) {
         // With no axis line the scan is read as an Omega scan from Start_angle: 10.0 to 10.0 +
         // 0.1 = 10.1, and Phi stays NaN.
         EXPECT_EQ(h.omes, 10.0f);
         EXPECT_FLOAT_EQ(h.omee, 10.1f);
         EXPECT_TRUE(std::isnan(h.phis));
     }},
    {"phi axis with matching phi", "",
     {"# Start_angle 5.0 deg.", "# Angle_increment 0.2 deg.", "# Phi 5.0 deg.", "# Oscillation_axis PHI"}, false, 1,
     "",
     [](const ImageHeader& h) {
         // PHI axis and a Phi equal to Start_angle: a Phi scan from 5.0 to 5.2, with no warning
         // and Omega NaN.
         EXPECT_EQ(h.phis, 5.0f);
         EXPECT_FLOAT_EQ(h.phie, 5.2f);
         EXPECT_TRUE(std::isnan(h.omes));
     }},
    {"phi axis with another phi", "",
     {"# Start_angle 5.0 deg.", "# Angle_increment 0.2 deg.", "# Phi 7.0 deg.", "# Oscillation_axis phi"}, false, 1,
     "\n WARNING: Phi-scan with different values for Phi and Start_angle!\n",
     [](const ImageHeader& h) {
         // Without corrections a Phi that differs from Start_angle is kept as a fixed 7.0 at both
         // ends; the increment is not applied.
         EXPECT_EQ(h.phis, 7.0f);
         EXPECT_EQ(h.phie, 7.0f);
     }},
    {"phi axis with another phi corrected", "",
     {"# Start_angle 5.0 deg.", "# Angle_increment 0.2 deg.", "# Phi 7.0 deg.", "# Oscillation_axis Phi"}, true, 1,
     "\n WARNING: Phi-scan with different values for Phi and Start_angle!\n"
     "          Will set Phi values based on Start_angle and Angle_increment only.\n",
     [](const ImageHeader& h) {
         // With corrections the Phi values come from Start_angle and Angle_increment instead: 5.0
         // to 5.2.
         EXPECT_EQ(h.phis, 5.0f);
         EXPECT_FLOAT_EQ(h.phie, 5.2f);
     }},
    {"omega axis without omega", "", {"# Start_angle 5.0 deg.", "# Angle_increment 0.2 deg.", "# Oscillation_axis omega"},
     false, 1,
     "\n WARNING: Omega-scan without a specific Omega value!\n"
     "          Will set Omega values based on Start_angle and Angle_increment only.\n",
     [](const ImageHeader& h) {
         // An OMEGA axis with no Omega line still scans from Start_angle, 5.0 to 5.2.
         EXPECT_EQ(h.omes, 5.0f);
         EXPECT_FLOAT_EQ(h.omee, 5.2f);
     }},
    {"omega axis with another omega", "",
     {"# Start_angle 5.0 deg.", "# Angle_increment 0.2 deg.", "# Omega 3.0 deg.", "# Oscillation_axis Omega"}, false,
     1, "\n WARNING: Oscillation_axis unclear - assuming Omega-scan!\n",
     [](const ImageHeader& h) {
         // An Omega that differs from Start_angle makes the axis unclear; the scan is still taken
         // from Start_angle.
         EXPECT_EQ(h.omes, 5.0f);
         EXPECT_FLOAT_EQ(h.omee, 5.2f);
     }},
    {"phi axis without phi", "", {"# Start_angle 5.0 deg.", "# Angle_increment 0.2 deg.", "# Oscillation_axis PHI"},
     false, 1, "\n WARNING: Oscillation_axis unclear - assuming Omega-scan!\n",
     [](const ImageHeader& h) {
         // A PHI axis with no Phi line falls back to an Omega scan in the same way.
         EXPECT_EQ(h.omes, 5.0f);
         EXPECT_FLOAT_EQ(h.omee, 5.2f);
     }},
    {"unknown axis name", "", {"# Start_angle 5.0 deg.", "# Angle_increment 0.2 deg.", "# Oscillation_axis Y"}, false,
     1, "\n WARNING: Oscillation_axis unclear - assuming Omega-scan!\n",
     [](const ImageHeader& h) { EXPECT_EQ(h.omes, 5.0f); }},
    {"axis X with matching omega", "",
     {"# Start_angle 5.0 deg.", "# Angle_increment 0.2 deg.", "# Omega 5.0 deg.", "# Oscillation_axis X, CW"}, false,
     1, "",
     [](const ImageHeader& h) {
         // Axis X with Omega equal to Start_angle is an Omega scan with no warning at all.
         EXPECT_EQ(h.omes, 5.0f);
         EXPECT_FLOAT_EQ(h.omee, 5.2f);
     }},
    {"axis X with other phi and omega", "",
     {"# Start_angle 5.0 deg.", "# Angle_increment 0.2 deg.", "# Omega 1.0 deg.", "# Phi 2.0 deg."}, false, 1,
     kAxisXWarning,
     [](const ImageHeader& h) {
         // No axis line here: Omega takes the scan from Start_angle, while the unmatched Phi stays
         // a fixed 2.0.
         EXPECT_EQ(h.omes, 5.0f);
         EXPECT_FLOAT_EQ(h.omee, 5.2f);
         EXPECT_EQ(h.phis, 2.0f);
         EXPECT_EQ(h.phie, 2.0f);
     }},

    // Goniostat.
    {"kappa, alpha and chi 0", "", {"# Kappa 10.0 deg.", "# Alpha 50.0 deg.", "# Chi 0.0 deg."}, false, 1,
     kAxisXWarning + "\n Note: Kappa and Alpha angles given - assuming Kappa goniostat.\n"
                     "\n WARNING: there is also a Chi angle given - unusual for Kappa goniostat!\n",
     [](const ImageHeader& h) {
         // Kappa with Alpha gives a fixed Kappa of 10 at both ends, and Chi is dropped even though
         // it is 0.
         EXPECT_EQ(h.kaps, 10.0f);
         EXPECT_EQ(h.kape, 10.0f);
         EXPECT_TRUE(std::isnan(h.chis));
         EXPECT_TRUE(std::isnan(h.chie));
     }},
    {"kappa, alpha and a chi within 0.001", "", {"# Kappa 10.0 deg.", "# Alpha 50.0 deg.", "# Chi -0.0005 deg."},
     false, 1,
     kAxisXWarning + "\n Note: Kappa and Alpha angles given - assuming Kappa goniostat.\n"
                     "\n WARNING: there is also a Chi angle given - unusual for Kappa goniostat!\n",
     no_check},
    {"kappa, alpha and a non-zero chi", "", {"# Kappa 10.0 deg.", "# Alpha 50.0 deg.", "# Chi 5.0 deg."}, false, 1,
     kAxisXWarning + "\n Note: Kappa and Alpha angles given - assuming Kappa goniostat.\n"
                     "\n WARNING: there is also a non-zero Chi angle given - unusual for Kappa goniostat!\n",
     [](const ImageHeader& h) { EXPECT_TRUE(std::isnan(h.chis)); }},
    {"kappa, alpha and a negative chi", "", {"# Kappa 10.0 deg.", "# Alpha 50.0 deg.", "# Chi -5.0 deg."}, false, 1,
     kAxisXWarning + "\n Note: Kappa and Alpha angles given - assuming Kappa goniostat.\n"
                     "\n WARNING: there is also a non-zero Chi angle given - unusual for Kappa goniostat!\n",
     no_check},
    {"kappa, alpha and a chi that is no number", "", {"# Kappa 10.0 deg.", "# Alpha 50.0 deg.", "# Chi nan deg."},
     false, 1,
     kAxisXWarning + "\n Note: Kappa and Alpha angles given - assuming Kappa goniostat.\n"
                     "\n WARNING: there are also different Chi angles given - unusual for Kappa goniostat!\n",
     no_check},
    {"kappa and alpha without chi", "", {"# Kappa 10.0 deg.", "# Alpha 50.0 deg."}, false, 1,
     kAxisXWarning + "\n Note: Kappa and Alpha angles given - assuming Kappa goniostat.\n", no_check},
    {"kappa and chi without alpha", "", {"# Kappa 10.0 deg.", "# Chi 30.0 deg."}, false, 1,
     kAxisXWarning + "\n Note: Chi angle given - assuming Eulerian/Chi goniostat.\n",
     [](const ImageHeader& h) {
         // Chi without Alpha wins over Kappa: Kappa is dropped and Chi 30 is kept.
         EXPECT_TRUE(std::isnan(h.kaps));
         EXPECT_TRUE(std::isnan(h.kape));
         EXPECT_EQ(h.chis, 30.0f);
     }},
    {"kappa only", "", {"# Kappa 10.0 deg."}, false, 1,
     kAxisXWarning + "\n Note: Kappa angle given - assuming Kappa goniostat.\n",
     [](const ImageHeader& h) { EXPECT_EQ(h.kaps, 10.0f); }},
    {"alpha only", "", {"# Alpha 50.0 deg."}, false, 1, kAxisXWarning, no_check},

    // Proxima1 at Soleil.
    {"Proxima1 corrected phi scan", "",
     {"# Detector: PILATUS 6M, S/N 60-0106, Soleil", "# Start_angle 5.0 deg.", "# Angle_increment 0.2 deg.",
      "# Phi 5.0 deg.", "# Chi 30.0 deg.", "# Oscillation_axis PHI"},
     true, 1, "\n WARNING: applying specific corrections to image header for Proxima1\n",
     [](const ImageHeader& h) {
         // With corrections on and this serial, Chi 30 is moved into a fixed Omega of 30, Chi is
         // cleared and the Phi scan stays 5.0 to 5.2; the usual goniostat notes are not printed.
         EXPECT_EQ(h.detn, "60-0106");
         EXPECT_EQ(h.phis, 5.0f);
         EXPECT_FLOAT_EQ(h.phie, 5.2f);
         EXPECT_EQ(h.omes, 30.0f);
         EXPECT_EQ(h.omee, 30.0f);
         EXPECT_TRUE(std::isnan(h.chis));
         EXPECT_TRUE(std::isnan(h.chie));
     }},
    {"Proxima1 without corrections", "",
     {"# Detector: PILATUS 6M, S/N 60-0106, Soleil", "# Start_angle 5.0 deg.", "# Angle_increment 0.2 deg.",
      "# Phi 5.0 deg.", "# Chi 30.0 deg.", "# Oscillation_axis PHI"},
     false, 1, "\n Note: Chi angle given - assuming Eulerian/Chi goniostat.\n",
     [](const ImageHeader& h) {
         // The same lines without corrections are read as any other detector's: Phi scan, Chi
         // kept, Omega NaN.
         EXPECT_EQ(h.detn, "60-0106");
         EXPECT_FLOAT_EQ(h.phie, 5.2f);
         EXPECT_TRUE(std::isnan(h.omes));
         EXPECT_EQ(h.chis, 30.0f);
     }},
    {"Proxima1 corrected omega scan", "",
     {"# Detector: PILATUS 6M, S/N 60-0106, Soleil", "# Start_angle 5.0 deg.", "# Angle_increment 0.2 deg.",
      "# Chi 30.0 deg.", "# Oscillation_axis OMEGA"},
     true, 1, "\n WARNING: applying specific corrections to image header for Proxima1\n",
     [](const ImageHeader& h) {
         // For an Omega scan the corrections still clear Chi, and Omega comes from Start_angle.
         EXPECT_EQ(h.omes, 5.0f);
         EXPECT_FLOAT_EQ(h.omee, 5.2f);
         EXPECT_TRUE(std::isnan(h.chis));
     }},
    {"corrections need the Proxima1 detector", "",
     {"# Detector: PILATUS 6M, S/N 60-0100, SLS", "# Start_angle 5.0 deg.", "# Angle_increment 0.2 deg.",
      "# Phi 5.0 deg.", "# Chi 30.0 deg.", "# Oscillation_axis PHI"},
     true, 1, "\n Note: Chi angle given - assuming Eulerian/Chi goniostat.\n",
     [](const ImageHeader& h) {
         // Corrections on but another serial: nothing is changed and Chi stays 30.
         EXPECT_EQ(h.chis, 30.0f);
         EXPECT_TRUE(std::isnan(h.omes));
     }},
};

}  // namespace

// Runs every table case in order; each iteration sets its own environment state, and the
// Corrections object restores it when the iteration ends.
TEST(PilatusHeader, EdgeCases)
{
    for (const PilatusCase& c : kCases) {
        SCOPED_TRACE(c.name);
        Corrections env(c.corrections);
        ReadResult r = read_header(cbf_file(c.convention, c.lines));
        EXPECT_EQ(r.result, c.result);
        // The output passes through with_address_placeholder first, so the rejection text can be
        // compared exactly.
        EXPECT_EQ(with_address_placeholder(r.out), c.out);
        // Only accepted reads check the dimensions: in cbf_file the convention line comes before
        // the MIME lines, so a rejected read never reaches them.
        if (c.result == 1) {
            EXPECT_EQ(r.h.format, FORMAT_PILATUS);
            EXPECT_EQ(r.h.numx, 2463);
            EXPECT_EQ(r.h.numy, 2527);
        }
        // Runs for every case, so a check lambda also sees the header a rejected read left behind.
        c.check(r.h);
    }
}

// Lines read before the rejected convention stay in the header (numx), lines after it are not read
// (pixx stays NaN), and format is left unknown.
TEST(PilatusHeader, RejectionKeepsWhatEarlierLinesWrote)
{
    Corrections off(false);
    ReadResult r = read_header("X-Binary-Size-Fastest-Dimension: 2463\r\n"
                               "_array_data.header_convention \"PILATUS_1.5\"\r\n"
                               "# Pixel_size 172e-6 m x 172e-6 m\r\n\r\n");
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(with_address_placeholder(r.out), kRejection);
    EXPECT_EQ(r.h.numx, 2463);
    EXPECT_TRUE(std::isnan(r.h.pixx));
    EXPECT_EQ(r.h.format, FORMAT_UNKNOWN);
}

// The padding line ends reading: the second wavelength and the rejected convention after it have
// no effect, so the result is 1 and wave stays 1.0.
TEST(PilatusHeader, StopsAtThePaddingLine)
{
    Corrections off(false);
    ReadResult r = read_header("# Wavelength 1.0 A\r\n"
                               "X-Binary-Size-Padding: 4095\r\n"
                               "# Wavelength 2.0 A\r\n"
                               "_array_data.header_convention \"PILATUS_1.5\"\r\n\r\n");
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.h.wave, 1.0f);
    EXPECT_EQ(r.out, kAxisXWarning);
}

// A buffer with the end mark in its first byte holds no lines, yet the reader still returns a
// record; Omega start and end and the beam centre come out 0 rather than NaN.
TEST(PilatusHeader, EmptyHeaderStillGivesARecord)
{
    Corrections off(false);
    Bytes buffer(HEADER_BUFFER_SIZE, 0);
    buffer[0] = HEADER_END_MARK;
    ReadResult r = read_header(buffer);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.out, kAxisXWarning);
    EXPECT_EQ(r.h.format, FORMAT_PILATUS);
    EXPECT_EQ(r.h.omes, 0.0f);
    EXPECT_EQ(r.h.omee, 0.0f);
    EXPECT_EQ(r.h.beax, 0.0f);
    EXPECT_EQ(r.h.beay, 0.0f);
}

// Corrections are on here so that the correction checks also run over the truncated input.
TEST(PilatusHeader, NeverReadsBeyondTheBuffer)
{
    Corrections on(true);
    // Each buffer is exactly HEADER_BUFFER_SIZE bytes on the heap, so a read past it shows up
    // under the address sanitizer.
    std::vector<std::string> fillers = {std::string(1, 'x'), "# Detector: PILATUS 6M, S/N ",
                                        "# Beam_xy (", "# 2011/Oct/26 14:12:09.946",
                                        "# Detector_distance 250", "# Pixel_size 1e-4 m x"};
    // Each filler ends partway through a keyword, a value or a serial, so the buffer edge falls
    // inside a token the reader is still parsing.
    for (const std::string& filler : fillers) {
        SCOPED_TRACE(filler);
        for (bool end_mark : {false, true}) {
            std::string content;
            // The filler is repeated until the text is at least as long as the buffer, then cut,
            // so the last copy is usually broken off mid-line.
            while (content.size() < HEADER_BUFFER_SIZE)
                content += filler;
            content.resize(HEADER_BUFFER_SIZE);
            Bytes buffer(content.begin(), content.end());
            // Tried both without any end mark and with one only in the very last byte.
            if (end_mark)
                buffer.back() = HEADER_END_MARK;
            ReadResult r = read_header(buffer);
            // Whatever the cut leaves, the reader must still return 1 and mark the format.
            EXPECT_EQ(r.result, 1);
            EXPECT_EQ(r.h.format, FORMAT_PILATUS);
        }
    }
}

TEST(PilatusHeader, LongLinesAreReadInChunks)
{
    Corrections off(false);
    // The keyword is at the start of the line's second chunk of 254 characters.
    std::string content = "#" + std::string(253, ' ') + "# Wavelength 1.5 A\r\n\r\n";
    ReadResult r = read_header(content);
    EXPECT_EQ(r.h.wave, 1.5f);
}

// Goes through get_header on a real file: the content is gzip data under a plain name, so the
// format must be found from the content, not the extension.
TEST(PilatusHeader, CompressedFrameThroughGetHeader)
{
    Corrections off(false);
    testfiles::TempDir dir;
    const std::string path = dir.file("frame_0001.img");  // gzip content under a plain name
    // The full frame is written as gzip bytes; get_header prints its detection line, which is
    // searched for, not compared in full.
    testfiles::write_gzip(path, testfiles::to_bytes(cbf_file("\"PILATUS_1.2\"", kPilatus6mHeader)));
    testfiles::CaptureFd out(1);
    ImageHeader h = get_header(path);
    const std::string text = out.text();
    EXPECT_NE(text.find(" >>> Image format detected as Pilatus\n"), std::string::npos) << text;
    EXPECT_EQ(h.format, FORMAT_PILATUS);
    EXPECT_EQ(h.detn, "60-0100");
    EXPECT_EQ(h.numx, 2463);
    EXPECT_FLOAT_EQ(h.dist, 250.0f);
    EXPECT_FLOAT_EQ(h.phie, 10.1f);
}

// Death test: get_header on a file with a rejected convention must end the process with exit
// status 1; the empty pattern accepts any text written to stderr.
TEST(PilatusHeaderDeathTest, RejectedConventionEndsWithStatus1)
{
    testfiles::TempDir dir;
    const std::string path = dir.file("frame_0001.cbf");
    testfiles::write_file(path, cbf_file("PILATUS_1.5", kPilatus6mHeader));
    EXPECT_EXIT(get_header(path), testing::ExitedWithCode(1), "");
}
