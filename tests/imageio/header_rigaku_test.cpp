/*
 * Tests the Rigaku image header reader in three layers: the in-memory parser `get_header_rigaku`,
 * the file front end `get_header`, and the `ImageReader` pixel path. The parser tests wrap header
 * text in a buffer with `make_header_buffer` and capture standard output. A thrown `HeaderExit` is
 * folded into an `Outcome`, so "accepted", "rejected" and "program would end" can be checked side
 * by side. Each family (CCD, Pilatus, Eiger) has an expected record, and `expect_header` compares
 * every field. The edge-case table edits the typical CCD lines, and the file-level tests write
 * plain, gzip and bzip2 copies to a temporary directory.
 */
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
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

// Record that a CCD frame built from `ccd_lines()` must yield. Each pixel size is the detector
// size over the pixel count, e.g. 1.6 / 16 = 0.1 in X and 1.2 / 12 = 0.1 in Y. That 0.1 is the
// value the report test prints.
ImageHeader ccd_expected()
{
    ImageHeader h;
    h.format = FORMAT_RIGAKU;
    h.skip = 2048;
    h.dbor = 1234;
    h.detn = "N1234";
    h.wave = 1.5418f;
    h.numx = 16;
    h.numy = 12;
    h.ovld = 65534;
    h.omes = -10.0f;
    h.omee = -9.5f;
    h.chis = h.chie = 45.0f;
    h.phis = h.phie = 90.0f;
    h.dist = 45.0f;
    h.twot = -20.0f;
    h.pixx = 1.6f / 16;
    h.pixy = 1.2f / 12;
    h.beax = 8.25f;
    h.beay = 6.5f;
    h.osca = 0.5f;
    h.epoch = 1372593958;
    h.date = "30 Jun 2013 12:05:58";
    return h;
}


// Expected Pilatus record. Its omega and chi start and end are equal while phi spans 120.0 to
// 120.25, matching an oscillation of 0.25. It sets no epoch or date, so those stay at the
// `ImageHeader` defaults.
ImageHeader pilatus_expected()
{
    ImageHeader h;
    h.format = FORMAT_RIGAKU_PILATUS;
    h.skip = 4096;
    h.dbor = 1234;
    h.detn = "PILATUS";
    h.wave = 0.71073f;
    h.numx = 16;
    h.numy = 12;
    h.ovld = 1048499;
    h.omes = h.omee = 25.0f;
    h.chis = h.chie = -54.74f;
    h.phis = 120.0f;
    h.phie = 120.25f;
    h.dist = 80.5f;
    h.twot = 30.0f;
    h.pixx = 2.72f / 16;
    h.pixy = 2.04f / 12;
    h.beax = 7.0f;
    h.beay = 5.5f;
    h.osca = 0.25f;
    return h;
}


// Expected Eiger record, the only one here with kappa values. Its `dbor` of 3412 differs from the
// other two families.
ImageHeader eiger_expected()
{
    ImageHeader h;
    h.format = FORMAT_RIGAKU_EIGER;
    h.skip = 1024;
    h.dbor = 3412;
    h.detn = "E-32-0105";
    h.wave = 0.559422f;
    h.numx = 16;
    h.numy = 12;
    h.ovld = 65534;
    h.omes = h.omee = -30.0f;
    h.kaps = h.kape = 60.0f;
    h.phis = h.phie = 15.0f;
    h.chis = h.chie = 5.0f;
    h.dist = 120.0f;
    h.twot = 350.0f;
    h.pixx = 1.2f / 16;
    h.pixy = 0.9f / 12;
    h.beax = 9.0f;
    h.beay = 4.0f;
    h.osca = 1.0f;
    h.epoch = 1580515201;
    h.date = "01 Feb 2020 00:00:01";
    return h;
}

// Sentinel for `Outcome::result` when the reader throws `HeaderExit` instead of returning. It is
// negative so it cannot collide with the 1 or 0 the reader returns.
constexpr int EXITED = -1;

// Everything one parser call produces: its return value or the exit sentinel, the exit status, the
// text printed to standard output and the filled header.
struct Outcome {
    int result = 0;  // 1, 0 or EXITED
    int status = 0;  // HeaderExit status
    std::string out;
    ImageHeader h;
};

// Runs the parser on raw header bytes and never lets a `HeaderExit` escape, so one test loop can
// mix accepted, rejected and fatal cases.
Outcome read_rigaku(const Bytes& content)
{
    // The bytes are copied into a header-sized buffer first, because the parser reads a fixed
    // buffer rather than a sized range. The cut-header tests rely on the buffer's end mark.
    const Bytes buffer = make_header_buffer(content.data(), content.size());
    Outcome o;
    o.h.format = FORMAT_RIGAKU;  // as the front end leaves it
    // Capture starts before the call so messages printed on every path, including the one that
    // throws, land in `o.out`.
    testfiles::CaptureFd out(1);
    try {
        o.result = get_header_rigaku(buffer.data(), o.h);
    } catch (const HeaderExit& e) {
        o.result = EXITED;
        o.status = e.status;
    }
    // The text is read after the try block, so both the returning and the throwing path keep their
    // output.
    o.out = out.text();
    return o;
}

// Shortcut for the edge-case tables. It lays the lines out with 4096 header bytes and 192 two-byte
// samples, i.e. 16 × 12 pixels.
Outcome read_rigaku(const RigakuLines& lines) { return read_rigaku(rigaku_file(lines, 4096, 192, 2)); }

// NaN needs its own branch: `EXPECT_FLOAT_EQ` fails whenever either side is NaN. Fields the reader
// leaves unknown could otherwise never be expected.
void expect_float(float expected, float actual, const char* name)
{
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(actual)) << name << " = " << actual;
    else
        EXPECT_FLOAT_EQ(expected, actual) << name;
}

// Compares every header field the Rigaku reader can set. Unset fields are compared too, so a value
// written where none is expected also fails.
void expect_header(const ImageHeader& e, const ImageHeader& a)
{
    EXPECT_EQ(a.format, e.format);
    EXPECT_EQ(a.detn, e.detn);
    EXPECT_EQ(a.date, e.date);
    EXPECT_EQ(a.xds_type, e.xds_type);
    EXPECT_EQ(a.xds_content, e.xds_content);
// The macro stringifies the field name, so a failure names the field that differs.
#define XELPOR_FLOAT_FIELD(f) expect_float(e.f, a.f, #f)
    XELPOR_FLOAT_FIELD(dist);
    XELPOR_FLOAT_FIELD(wave);
    XELPOR_FLOAT_FIELD(osca);
    XELPOR_FLOAT_FIELD(phis);
    XELPOR_FLOAT_FIELD(phie);
    XELPOR_FLOAT_FIELD(omes);
    XELPOR_FLOAT_FIELD(omee);
    XELPOR_FLOAT_FIELD(chis);
    XELPOR_FLOAT_FIELD(chie);
    XELPOR_FLOAT_FIELD(kaps);
    XELPOR_FLOAT_FIELD(kape);
    XELPOR_FLOAT_FIELD(twot);
    XELPOR_FLOAT_FIELD(pixx);
    XELPOR_FLOAT_FIELD(pixy);
    XELPOR_FLOAT_FIELD(beax);
    XELPOR_FLOAT_FIELD(beay);
    XELPOR_FLOAT_FIELD(etime);
    XELPOR_FLOAT_FIELD(flux);
    XELPOR_FLOAT_FIELD(thick);
    XELPOR_FLOAT_FIELD(fpol);
#undef XELPOR_FLOAT_FIELD
    EXPECT_EQ(a.numx, e.numx);
    EXPECT_EQ(a.numy, e.numy);
    EXPECT_EQ(a.ovld, e.ovld);
    EXPECT_EQ(a.epoch, e.epoch);
    EXPECT_EQ(a.msec, e.msec);
    EXPECT_EQ(a.skip, e.skip);
    EXPECT_EQ(a.dbor, e.dbor);
}

}  // namespace

// Reads each family's typical frame with its own header size and sample width. It expects success,
// silence and the complete expected record.
TEST(RigakuHeader, TypicalFramesOfEachFamilyFillEveryField)
{
    struct Case {
        const char* name;
        RigakuLines lines;
        size_t header_bytes;
        int sample_bytes;
        ImageHeader expected;
    };
    const Case cases[] = {
        {"CCD", ccd_lines(), 2048, 2, ccd_expected()},
        {"Pilatus", pilatus_lines(), 4096, 4, pilatus_expected()},
        {"Eiger", eiger_lines(), 1024, 4, eiger_expected()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 16 × 12 = 192 samples, matching the `numx` and `numy` of every expected record.
        const Outcome o = read_rigaku(rigaku_file(c.lines, c.header_bytes, 16 * 12, c.sample_bytes));
        EXPECT_EQ(o.result, 1);
        EXPECT_EQ(o.out, "");
        expect_header(c.expected, o.h);
    }
}

// Checks which detector prefix the reader picks when several detector descriptions are present.
// Cases with two or three prefixes show the order of preference, e.g. `CCD_` over `PILT_`, `RX_`
// over `EGR_`, and `APS1_` over `RDI1_` and `EGR_`.
TEST(RigakuHeader, DetectorPrefixChoosesTheFormat)
{
    struct Case {
        std::vector<std::string> prefixes;  // detector descriptions present
        const char* used;                   // prefix whose keys are read
        int32_t format;
    };
    const Case cases[] = {
        {{"RX_"}, "RX_", FORMAT_RIGAKU},
        {{"APS1_"}, "APS1_", FORMAT_RIGAKU},
        {{"NOIR1_"}, "NOIR1_", FORMAT_RIGAKU},
        {{"RDI1_"}, "RDI1_", FORMAT_RIGAKU},
        {{"PILT_"}, "PILT_", FORMAT_RIGAKU_PILATUS},
        {{"EGR_"}, "EGR_", FORMAT_RIGAKU_EIGER},
        {{"CCD_", "PILT_"}, "CCD_", FORMAT_RIGAKU},
        {{"EGR_", "CCD_"}, "CCD_", FORMAT_RIGAKU},
        {{"PILT_", "EGR_"}, "PILT_", FORMAT_RIGAKU_PILATUS},
        {{"EGR_", "RX_"}, "RX_", FORMAT_RIGAKU},
        {{"EGR_", "RDI1_", "APS1_"}, "APS1_", FORMAT_RIGAKU},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.used);
        RigakuLines lines = ccd_lines();
        // Only the chosen prefix gets the full set of CCD keys.
        lines.rename_prefix("CCD_", c.used);
        // The other prefixes get nothing but a description, so reading their keys would fail on a
        // compulsory header. Success therefore proves the listed prefix was the one read.
        for (const std::string& p : c.prefixes)
            if (p != c.used)
                lines.set(p + "DETECTOR_DESCRIPTION", "Other 1");
        // The values are the CCD ones whatever the prefix, so only `format` is expected to change
        // from case to case.
        const Outcome o = read_rigaku(lines);
        ImageHeader e = ccd_expected();
        e.format = c.format;
        e.skip = 2048;
        EXPECT_EQ(o.result, 1);
        EXPECT_EQ(o.out, "");
        expect_header(e, o.h);
    }
    // Without any known family the reader looks for the CCD keys.
    RigakuLines unknown = ccd_lines();
    // `XYZ_` matches no family, so the reader falls back to the CCD key names and cannot find
    // them.
    unknown.rename_prefix("CCD_", "XYZ_");
    const Outcome o = read_rigaku(unknown);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.out, "Cannot find compulsory header CCD_DETECTOR_DESCRIPTION\n");
}

// Checks the order in which compulsory keys are demanded for a Pilatus frame. The list runs in
// reading order, so the key at index i is the first one the reader misses.
TEST(RigakuHeader, EachCompulsoryKeyIsRequiredInOrder)
{
    // Keys starting with `PILT_` are looked up under the family prefix chosen from the
    // description.
    const char* keys[] = {
        "HEADER_BYTES",
        "BYTE_ORDER",
        "SIZE1",
        "SIZE2",
        "PILT_DETECTOR_DESCRIPTION",
        "PILT_DETECTOR_SIZE",
        "ROTATION",
        "ROTATION_AXIS_NAME",
        "SCAN_ROTATION",
        "SCAN_ROTATION_AXIS_NAME",
        "PILT_SPATIAL_DISTORTION_TYPE",
        "PILT_GONIO_NAMES",
        "PILT_GONIO_VALUES",
        "PILT_GONIO_UNITS",
        "SATURATED_VALUE",
        "PILT_DETECTOR_DIMENSIONS",
        "CRYSTAL_GONIO_NAMES",
        "CRYSTAL_GONIO_VALUES",
    };
    for (size_t i = 0; i < std::size(keys); ++i) {
        SCOPED_TRACE(keys[i]);
        RigakuLines lines = pilatus_lines();
        // Dropping every later key as well shows that the earliest missing one is reported.
        for (size_t j = i; j < std::size(keys); ++j)
            lines.drop(keys[j]);
        if (i == 4)  // without its description the Pilatus family is not recognised
            lines.rename_prefix("PILT_", "CCD_");
        const Outcome o = read_rigaku(lines);
        EXPECT_EQ(o.result, 0);
        // With the description at index 4 removed, the family falls back to CCD, so the first
        // missing key becomes the CCD description.
        const std::string key = i == 4 ? "CCD_DETECTOR_DESCRIPTION" : keys[i];
        EXPECT_EQ(o.out, "Cannot find compulsory header " + key + "\n");
    }
}

// Table of single edits to the typical CCD lines. Each case gives the expected result, the exact
// output and the changes to `ccd_expected()`. It covers line syntax, numbers and units, goniometer
// parsing, dates, unconvertible values, and which fault wins when there are several.
TEST(RigakuHeader, EdgeCases)
{
    const std::string bad_number = "Cannot read a number from header ";
    struct Case {
        const char* name;
        std::function<void(RigakuLines&)> edit;
        int result;
        std::string out;
        std::function<void(ImageHeader&)> expect;  // changes to the typical CCD record
    };
    // No-op change for cases whose header equals the typical CCD record or is never compared.
    const auto same = [](ImageHeader&) {};
    const Case cases[] = {
        // Lines and values.
        {"blanks and equals signs after the key are skipped",
         [](RigakuLines& l) { l.drop("HEADER_BYTES").raw("HEADER_BYTES== = 4096;"); }, 1, "",
         [](ImageHeader& h) { h.skip = 4096; }},
        {"a blank before the equals sign belongs to the key",
         [](RigakuLines& l) { l.drop("SIZE1").raw("SIZE1 =16;"); }, 0,
         "Cannot find compulsory header SIZE1\n", same},
        {"equals signs inside the value stay",
         [](RigakuLines& l) { l.set("CCD_SERIAL_NUMBER", "x=y z"); }, 1, "",
         [](ImageHeader& h) { h.detn = "x=y"; }},
        {"only the last semicolon cuts the line",
         [](RigakuLines& l) { l.drop("CCD_SERIAL_NUMBER").raw("CCD_SERIAL_NUMBER=1;2;"); }, 1, "",
         [](ImageHeader& h) { h.detn = "1;2"; }},
        {"without a semicolon the line feed stays in the value",
         [](RigakuLines& l) {
             // `raw` writes the line without a semicolon. The line feed stays part of the value,
             // so it no longer equals the accepted distortion name.
             l.drop("CCD_SPATIAL_DISTORTION_TYPE").raw("CCD_SPATIAL_DISTORTION_TYPE=Simple_spatial");
         },
         0, "Unknown CCD spatial distortion!", same},
        {"a later line replaces the value", [](RigakuLines& l) { l.raw("SIZE2=8;"); }, 1, "",
         [](ImageHeader& h) { h.numy = 8, h.pixy = 1.2f / 8; }},
        {"lines after the closing brace are not read",
         [](RigakuLines& l) { l.raw("}").raw("SIZE2=8;").raw(""); }, 1, "", same},
        {"an empty line ends the program", [](RigakuLines& l) { l.raw(""); }, EXITED,
         "Error? Can't find '=' in IMG header line '\n'\n", same},
        {"a line without equals sign ends the program",
         [](RigakuLines& l) { l.raw("COMMENT frame 1;"); }, EXITED,
         "Error? Can't find '=' in IMG header line 'COMMENT frame 1'\n", same},
        {"a semicolon in the first position does not cut", [](RigakuLines& l) { l.raw(";"); },
         EXITED, "Error? Can't find '=' in IMG header line ';\n'\n", same},
        {"a line longer than 254 characters is read in two parts",
         [](RigakuLines& l) { l.set("CCD_DETECTOR_IDENTIFICATION", std::string(300, 'x')); },
         EXITED, "Error? Can't find '=' in IMG header line '" + std::string(74, 'x') + "'\n",
         same},
        // Numbers and units.
        {"saturated value 1", [](RigakuLines& l) { l.set("SATURATED_VALUE", "1"); }, 1, "",
         [](ImageHeader& h) { h.ovld = 0; }},
        {"sizes from the dimensions",
         [](RigakuLines& l) {
             // Both sizes are 0, so the pixel counts come from the dimensions. The pixel size is
             // then 300.0 / 3000 = 0.1 mm on each axis.
             l.set("SIZE1", "0").set("SIZE2", "0").set("CCD_DETECTOR_DIMENSIONS", "3000 3000");
             // The size keeps the pixel size at 0.1 despite the larger pixel count.
             l.set("CCD_DETECTOR_SIZE", "300.0 300.0");
         },
         1, "", [](ImageHeader& h) { h.numx = h.numy = 3000, h.pixx = h.pixy = 0.1f; }},
        {"one size below 1 replaces both",
         [](RigakuLines& l) { l.set("SIZE2", "-1").set("CCD_DETECTOR_DIMENSIONS", "32 24"); }, 1,
         "", [](ImageHeader& h) { h.numx = 32, h.numy = 24, h.pixx = 0.05f, h.pixy = 0.05f; }},
        {"zero dimensions leave the pixel size unknown",
         [](RigakuLines& l) { l.set("SIZE1", "0").set("CCD_DETECTOR_DIMENSIONS", "0 0"); }, 1,
         "", [](ImageHeader& h) { h.numx = h.numy = 0, h.pixx = h.pixy = NAN; }},
        {"big-endian marker", [](RigakuLines& l) { l.set("BYTE_ORDER", "BIG_ENDIAN"); }, 1, "",
         [](ImageHeader& h) { h.dbor = 3412; }},
        {"byte order word shorter than big", [](RigakuLines& l) { l.set("BYTE_ORDER", "bi g"); },
         1, "", same},
        {"description without serial number",
         [](RigakuLines& l) { l.drop("CCD_SERIAL_NUMBER"); }, 1, "",
         [](ImageHeader& h) { h.detn = "Saturn"; }},
        {"empty serial number", [](RigakuLines& l) { l.set("CCD_SERIAL_NUMBER", ""); }, 1, "",
         [](ImageHeader& h) { h.detn = ""; }},
        {"plain wavelength",
         [](RigakuLines& l) { l.drop("SCAN_WAVELENGTH").set("WAVELENGTH", "0.9"); }, 1, "",
         [](ImageHeader& h) { h.wave = 0.9f; }},
        {"scan wavelength wins", [](RigakuLines& l) { l.set("WAVELENGTH", "0.9"); }, 1, "", same},
        {"no wavelength", [](RigakuLines& l) { l.drop("SCAN_WAVELENGTH"); }, 0,
         "Cannot find compulsory header \"SCAN_WAVELENGTH\" or \"WAVELENGTH\"\n", same},
        {"other spatial distortion",
         [](RigakuLines& l) { l.set("CCD_SPATIAL_DISTORTION_TYPE", "Complex_spatial"); }, 0,
         "Unknown CCD spatial distortion!", same},
        {"distance in centimetres ends the program",
         [](RigakuLines& l) { l.set("CCD_GONIO_UNITS", "deg deg deg mm mm cm"); }, EXITED,
         "Unknown unit cm for distance\nCannot parse distance from the goniometry headers!", same},
        {"no distance entry ends the program",
         [](RigakuLines& l) { l.set("CCD_GONIO_NAMES", "RotZ RotX/Swing RotY TransX TransY TransZ"); },
         EXITED, "Cannot parse distance from the goniometry headers!", same},
        {"zero distance ends the program",
         [](RigakuLines& l) { l.set("CCD_GONIO_VALUES", "0 -20 0 0 0 0.0"); }, EXITED,
         "Cannot parse distance from the goniometry headers!", same},
        {"missing distance unit",
         [](RigakuLines& l) { l.set("CCD_GONIO_UNITS", "deg deg deg mm mm"); }, EXITED,
         "Unknown unit  for distance\nCannot parse distance from the goniometry headers!", same},
        {"plain distance and two-theta names",
         [](RigakuLines& l) {
             // Plain names `Distance` and `2Theta` are accepted as well as the `TransZ/Dist`-style
             // names. Here distance is 60 mm and two-theta 12.5 degrees.
             l.set("CCD_GONIO_NAMES", "Distance 2Theta").set("CCD_GONIO_VALUES", "60.0 12.5");
             l.set("CCD_GONIO_UNITS", "mm deg");
         },
         1, "", [](ImageHeader& h) { h.dist = 60, h.twot = 12.5f; }},
        {"no two-theta entry gives 0",
         [](RigakuLines& l) {
             // Two-theta is absent from the names, so it reads as 0 instead of rejecting the
             // header.
             l.set("CCD_GONIO_NAMES", "RotX TransZ/Dist").set("CCD_GONIO_VALUES", "5 60.0");
             l.set("CCD_GONIO_UNITS", "deg mm");
         },
         1, "", [](ImageHeader& h) { h.dist = 60, h.twot = 0; }},
        {"beam position without prefix",
         [](RigakuLines& l) {
             // The prefixed beam key is dropped and the unprefixed one is used in its place.
             l.drop("CCD_SPATIAL_BEAM_POSITION").set("SPATIAL_BEAM_POSITION", "1.5 2.5");
         },
         1, "", [](ImageHeader& h) { h.beax = 1.5f, h.beay = 2.5f; }},
        {"prefixed beam position wins",
         [](RigakuLines& l) { l.set("SPATIAL_BEAM_POSITION", "1.5 2.5"); }, 1, "", same},
        {"no beam position", [](RigakuLines& l) { l.drop("CCD_SPATIAL_BEAM_POSITION"); }, 0,
         "Cannot find compulsory header \"SPATIAL_BEAM_POSITION\" or "
         "\"CCD_SPATIAL_BEAM_POSITION\"\n",
         same},
        // Crystal goniometer and rotation.
        {"crystal goniometer names are case-sensitive",
         [](RigakuLines& l) { l.set("CRYSTAL_GONIO_NAMES", "Omega chi PHI"); }, 1, "",
         [](ImageHeader& h) { h.chis = h.chie = h.phis = h.phie = NAN; }},
        {"a repeated crystal name keeps its last value",
         [](RigakuLines& l) { l.set("CRYSTAL_GONIO_NAMES", "Omega Chi Chi"); }, 1, "",
         [](ImageHeader& h) { h.chis = h.chie = 90, h.phis = h.phie = NAN; }},
        {"scan about omega with more numbers",
         [](RigakuLines& l) { l.set("ROTATION", "10.0 11.0 1.0 30.0"); }, 1, "",
         [](ImageHeader& h) { h.omes = 10, h.omee = 11, h.osca = 1; }},
        {"inconsistent rotation ends the program",
         [](RigakuLines& l) { l.set("ROTATION", "10.0 11.0 0.5"); }, EXITED,
         "Rotation description\n\n10.0 11.0 0.5\n\nis inconsistent: oscillation angle not equal "
         "to difference between start and end\n",
         same},
        {"scan about phi",
         [](RigakuLines& l) { l.set("ROTATION_AXIS_NAME", "Phi").set("SCAN_ROTATION_AXIS_NAME", "Phi"); },
         1, "", [](ImageHeader& h) { h.omee = -10, h.phis = -10, h.phie = -9.5f; }},
        {"scan about chi keeps the goniometer angles",
         [](RigakuLines& l) { l.set("ROTATION_AXIS_NAME", "Chi").set("SCAN_ROTATION_AXIS_NAME", "Chi"); },
         1, "", [](ImageHeader& h) { h.omee = -10; }},
        {"axis names that differ end the program",
         [](RigakuLines& l) { l.set("SCAN_ROTATION_AXIS_NAME", "Phi"); }, EXITED,
         "ROTATION_AXIS_NAME not the same as SCAN_ROTATION_AXIS_NAME\n", same},
        {"axis names are compared as whole texts",
         [](RigakuLines& l) { l.set("SCAN_ROTATION_AXIS_NAME", "Omega "); }, EXITED,
         "ROTATION_AXIS_NAME not the same as SCAN_ROTATION_AXIS_NAME\n", same},
        // Date.
        {"no date", [](RigakuLines& l) { l.drop("DTREK_DATE_TIME"); }, 1, "",
         [](ImageHeader& h) { h.epoch = 0, h.date = "N/A"; }},
        {"date in another form", [](RigakuLines& l) { l.set("DTREK_DATE_TIME", "2013-06-30 12:05:58"); },
         1, "", [](ImageHeader& h) { h.epoch = 0, h.date = "N/A"; }},
        // Values that do not convert reject the header.
        {"header bytes not a number", [](RigakuLines& l) { l.set("HEADER_BYTES", "many"); }, 0,
         bad_number + "HEADER_BYTES value 'many'\n", same},
        {"size beyond 32 bits", [](RigakuLines& l) { l.set("SIZE1", "99999999999"); }, 0,
         bad_number + "SIZE1 value '99999999999'\n", same},
        {"wavelength not a number", [](RigakuLines& l) { l.set("SCAN_WAVELENGTH", "Cu"); }, 0,
         bad_number + "SCAN_WAVELENGTH value 'Cu'\n", same},
        {"saturated value not a number", [](RigakuLines& l) { l.set("SATURATED_VALUE", ""); }, 0,
         bad_number + "SATURATED_VALUE value ''\n", same},
        {"lowest saturated value leaves the overload unknown",
         [](RigakuLines& l) { l.set("SATURATED_VALUE", "-2147483648"); }, 1, "",
         [](ImageHeader& h) { h.ovld = 0; }},
        {"dimensions with one number",
         [](RigakuLines& l) { l.set("SIZE1", "0").set("CCD_DETECTOR_DIMENSIONS", "3000"); }, 0,
         bad_number + "CCD_DETECTOR_DIMENSIONS value '3000'\n", same},
        {"crystal values shorter than names",
         [](RigakuLines& l) { l.set("CRYSTAL_GONIO_VALUES", "-10.0 45.0"); }, 0,
         bad_number + "CRYSTAL_GONIO_VALUES value ''\n", same},
        {"crystal value not a number",
         [](RigakuLines& l) { l.set("CRYSTAL_GONIO_VALUES", "-10.0 x 90"); }, 0,
         bad_number + "CRYSTAL_GONIO_VALUES value 'x'\n", same},
        {"crystal values of ignored names are not read",
         [](RigakuLines& l) {
             // `Theta` is not one of the crystal names the reader uses. Its non-numeric value is
             // never converted, so the header is still accepted.
             l.set("CRYSTAL_GONIO_NAMES", "Omega Theta Chi Phi");
             l.set("CRYSTAL_GONIO_VALUES", "-10.0 x 45.0 90.0");
         },
         1, "", same},
        {"detector values shorter than names",
         [](RigakuLines& l) { l.set("CCD_GONIO_VALUES", "0 -20 0 0 0"); }, 0,
         bad_number + "CCD_GONIO_VALUES value ''\n", same},
        {"two-theta not a number",
         [](RigakuLines& l) { l.set("CCD_GONIO_VALUES", "0 - 0 0 0 45"); }, 0,
         bad_number + "CCD_GONIO_VALUES value '-'\n", same},
        {"detector size with one number",
         [](RigakuLines& l) { l.set("CCD_DETECTOR_SIZE", "1.6"); }, 0,
         bad_number + "CCD_DETECTOR_SIZE value '1.6'\n", same},
        {"beam position with one number",
         [](RigakuLines& l) { l.set("CCD_SPATIAL_BEAM_POSITION", "8.25"); }, 0,
         bad_number + "CCD_SPATIAL_BEAM_POSITION value '8.25'\n", same},
        {"rotation with two numbers", [](RigakuLines& l) { l.set("ROTATION", "1.0 2.0"); }, 0,
         bad_number + "ROTATION value '1.0 2.0'\n", same},
        // The first fault in reading order decides.
        {"missing key before bad number",
         [](RigakuLines& l) { l.set("HEADER_BYTES", "x").drop("SIZE2"); }, 0,
         "Cannot find compulsory header SIZE2\n", same},
        {"fatal distance before missing beam position",
         [](RigakuLines& l) {
             // The zero distance exits the program before the missing beam position is checked,
             // which shows the distance is handled earlier in reading order.
             l.drop("CCD_SPATIAL_BEAM_POSITION").set("CCD_GONIO_VALUES", "0 -20 0 0 0 0");
         },
         EXITED, "Cannot parse distance from the goniometry headers!", same},
    };
    // Each case starts from fresh CCD lines, so edits never leak from one case into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RigakuLines lines = ccd_lines();
        c.edit(lines);
        const Outcome o = read_rigaku(lines);
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.out, c.out);
        // Every fatal case must exit with status 1. The header is compared only on success, since
        // after a reject or exit its contents are not checked.
        if (c.result == EXITED) {
            EXPECT_EQ(o.status, 1);
        } else if (c.result == 1) {
            ImageHeader e = ccd_expected();
            c.expect(e);
            expect_header(e, o.h);
        }
    }
}

// Cuts a valid header at chosen lengths and checks each cut ends in one of the three outcomes
// without reading past the buffer.
TEST(RigakuHeader, CutHeadersEndCleanly)
{
    // The header file is built once, and each cut is a prefix of its bytes.
    const Bytes full = rigaku_file(ccd_lines(), 2048, 16 * 12, 2);
    const std::string text(full.begin(), full.end());
    // Position of the last entry's key, used to cut inside that entry before its equals sign.
    const size_t last_line = text.find("SOURCE_WAVELENGTH");
    // Position of the closing brace. A cut there leaves the last entry whole but drops the brace.
    const size_t closing = text.find("}\n");
    struct Case {
        size_t length;
        int result;
        std::string out;
    };
    // Worked cut: `last_line + 5` keeps `SOUR` from the last key. The buffer's end mark then
    // follows in the same line, which therefore has no equals sign.
    const Case cases[] = {
        // Nothing but zeros: an empty line.
        {0, EXITED, "Error? Can't find '=' in IMG header line ''\n"},
        // Only the end mark.
        {1, 0, "Cannot find compulsory header HEADER_BYTES\n"},
        // Up to the end of the last entry: the zeros after the mark form an empty line.
        {closing, EXITED, "Error? Can't find '=' in IMG header line ''\n"},
        // Cut inside the last entry, before its equals sign: the mark ends the line.
        {last_line + 5, EXITED, "Error? Can't find '=' in IMG header line 'SOUR\xFF'\n"},
        // The mark stands where the closing brace was and ends the header just the same.
        {closing + 1, 1, ""},
        {closing + 2, 1, ""},
        {full.size(), 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const Outcome o = read_rigaku(Bytes(full.begin(), full.begin() + c.length));
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.out, c.out);
    }
    // Every other cut ends in one of the three ways, never beyond the buffer.
    for (size_t n = 0; n <= full.size(); n += 7) {
        // Steps of 7 bytes from 0 to the full size sample cuts at many different line positions.
        SCOPED_TRACE(n);
        const Outcome o = read_rigaku(Bytes(full.begin(), full.begin() + n));
        // The same three outcomes as the parser tests. An exit must still carry status 1.
        EXPECT_TRUE(o.result == 1 || o.result == 0 || (o.result == EXITED && o.status == 1));
    }
}

// Feeds a buffer of exactly `HEADER_BUFFER_SIZE` bytes straight to the parser, without
// `make_header_buffer`, so there is no end mark.
TEST(RigakuHeader, UnmarkedFullBufferEndsAtItsEnd)
{
    // Entries up to the very last byte and no end mark: reading stops at the end of the buffer.
    std::string text = "{\n";
    // Each `PAD` line is 12 bytes. The loop stops while at least 3 bytes remain for `K=` and one
    // value byte.
    while (text.size() + 12 + 3 <= HEADER_BUFFER_SIZE)
        text += "PAD=xxxxxxx\n";
    text += "K=";
    // The rest of the buffer is filled with `v`, so the final entry runs to the last byte with no
    // line feed.
    text.resize(HEADER_BUFFER_SIZE, 'v');
    const Bytes buffer = testfiles::to_bytes(text);
    ImageHeader h;
    testfiles::CaptureFd out(1);
    // Reading stops at the buffer's end. None of the padding keys is compulsory, so the first
    // missing key, `HEADER_BYTES`, is reported.
    EXPECT_EQ(get_header_rigaku(buffer.data(), h), 0);
    EXPECT_EQ(out.text(), "Cannot find compulsory header HEADER_BYTES\n");
}

// Random concatenations of key names, values and control bytes, for 400 rounds. Each must end in
// one of the three outcomes.
TEST(RigakuHeader, ShuffledFragmentsNeverCrash)
{
    // Pieces of real headers put together at random: every outcome must be one of the three.
    const std::vector<std::string> pieces = {
        "{\n", "}\n", "\n", ";", "=", " ", "\t", std::string(1, '\0'), "\xFF", "-", "1e39", "abc",
        "65535", "0", "-1", "12 7", "1.5 2.5 3.5", "Omega", "Phi", "mm", "cm", "big_endian",
        "Simple_spatial", "HEADER_BYTES=", "SIZE1=", "SIZE2=", "BYTE_ORDER=", "ROTATION=",
        "ROTATION_AXIS_NAME=", "SCAN_ROTATION=", "SCAN_ROTATION_AXIS_NAME=", "SATURATED_VALUE=",
        "CCD_DETECTOR_DESCRIPTION=", "CCD_DETECTOR_SIZE=", "CCD_SPATIAL_DISTORTION_TYPE=",
        "CCD_GONIO_NAMES=", "CCD_GONIO_VALUES=", "CCD_GONIO_UNITS=", "CCD_DETECTOR_DIMENSIONS=",
        "CRYSTAL_GONIO_NAMES=", "CRYSTAL_GONIO_VALUES=", "SCAN_WAVELENGTH=", "TransZ/Dist",
        "SPATIAL_BEAM_POSITION=", "DTREK_DATE_TIME=", "30-Jun-2013 12:05:58"};
    // A valid header whose prefixes seed the odd rounds, so fragments also land after real
    // entries.
    const std::string valid = ccd_lines().text();
    uint32_t seed = 12345;
    // Linear congruential step with a fixed seed, so every run uses the same sequence. Bits 8 to
    // 23 are returned, because the lowest bits of this generator vary least.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
    for (int round = 0; round < 400; ++round) {
        // Half of the rounds start from a valid header and only replace its tail.
        std::string text = round % 2 ? valid.substr(0, next() % valid.size()) : "{\n";
        // Between 0 and 59 pieces are appended each round.
        const int count = int(next() % 60);
        for (int i = 0; i < count; ++i)
            text += pieces[next() % pieces.size()];
        const Outcome o = read_rigaku(testfiles::to_bytes(text));
        EXPECT_TRUE(o.result == 1 || o.result == 0 || (o.result == EXITED && o.status == 1))
            << "round " << round;
    }
}

namespace {

// get_header in a child whose standard output joins standard error, for the death tests.
void get_header_showing_stdout(const std::string& path)
{
    std::fflush(stdout);  // what the test program printed before stays out of the comparison
    // Standard output now goes to standard error, which is the stream the death-test regex is
    // matched against.
    dup2(2, 1);
    // `get_header` runs in the child process, so its exit ends only that child.
    get_header(path);
}

}  // namespace

// Reads each family's frame through the file front end as plain, gzip and bzip2 files. It expects
// the detection line on standard output, nothing on standard error and the full record.
TEST(RigakuHeaderFile, PlainAndCompressedFramesOfEachFamily)
{
    struct Case {
        const char* name;
        Bytes file;
        ImageHeader expected;
        const char* announced;
    };
    const Case cases[] = {
        {"CCD", rigaku_file(ccd_lines(), 2048, 16 * 12, 2), ccd_expected(), "RIGAKU"},
        {"Pilatus", rigaku_file(pilatus_lines(), 4096, 16 * 12, 4), pilatus_expected(),
         "RIGAKU/Pilatus"},
        {"Eiger", rigaku_file(eiger_lines(), 1024, 16 * 12, 4), eiger_expected(), "RIGAKU/Eiger"},
    };
    testfiles::TempDir dir;
    for (const Case& c : cases) {
        const std::string plain = dir.file(std::string(c.name) + ".img");
        // The gzip copy has no `.gz` suffix while the bzip2 copy keeps `.bz2`. The expected
        // results are the same for all three.
        const std::string gzip = dir.file(std::string(c.name) + "_gz.img");
        const std::string bzip2 = dir.file(std::string(c.name) + ".img.bz2");
        testfiles::write_file(plain, c.file);
        testfiles::write_gzip(gzip, c.file);
        testfiles::write_bzip2(bzip2, c.file);
        for (const std::string& path : {plain, gzip, bzip2}) {
            SCOPED_TRACE(path);
            testfiles::CaptureFd out(1);
            testfiles::CaptureFd err(2);
            const ImageHeader h = get_header(path);
            // The announced format name tells the families apart: `RIGAKU`, `RIGAKU/Pilatus` or
            // `RIGAKU/Eiger`.
            EXPECT_EQ(out.text(), std::string(" >>> Image format detected as ") + c.announced + "\n");
            EXPECT_EQ(err.text(), "");
            expect_header(c.expected, h);
        }
    }
}

// Fatal parser faults and rejected headers, run through `get_header` in a death test. Each must
// end the process with exit code 1 and print exactly the expected text.
TEST(RigakuHeaderFile, FaultsEndTheProgramWithStatus1)
{
    struct Case {
        const char* name;
        std::function<void(RigakuLines&)> edit;
        const char* output;  // regular expression for everything printed
    };
    // Detection is announced before parsing, so every expected output starts with it.
    const char* const detected = "^ >>> Image format detected as RIGAKU\n";
    // The last two cases show that a rejected header gets `Error reading file header` appended
    // after the parser's own message.
    const Case cases[] = {
        {"line without equals sign", [](RigakuLines& l) { l.raw(""); },
         "Error\\? Can't find '=' in IMG header line '\n'\n$"},
        {"no usable distance", [](RigakuLines& l) { l.set("CCD_GONIO_UNITS", "deg deg deg mm mm cm"); },
         "Unknown unit cm for distance\nCannot parse distance from the goniometry headers!$"},
        {"axis names differ", [](RigakuLines& l) { l.set("SCAN_ROTATION_AXIS_NAME", "Phi"); },
         "ROTATION_AXIS_NAME not the same as SCAN_ROTATION_AXIS_NAME\n$"},
        {"inconsistent rotation", [](RigakuLines& l) { l.set("ROTATION", "10.0 11.0 0.5"); },
         "Rotation description\n\n10.0 11.0 0.5\n\nis inconsistent: oscillation angle not equal "
         "to difference between start and end\n$"},
        {"rejected header", [](RigakuLines& l) { l.drop("SIZE2"); },
         "Cannot find compulsory header SIZE2\n\n\nError reading file header\n$"},
        {"value that is not a number", [](RigakuLines& l) { l.set("SIZE2", "twelve"); },
         "Cannot read a number from header SIZE2 value 'twelve'\n\n\nError reading file header\n$"},
    };
    testfiles::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RigakuLines lines = ccd_lines();
        c.edit(lines);
        const std::string path = dir.file("frame.img");
        testfiles::write_file(path, rigaku_file(lines, 2048, 16 * 12, 2));
        // `get_header_showing_stdout` makes standard output visible to the regex, and the trailing
        // `$` anchors it to the end of the output.
        EXPECT_EXIT(get_header_showing_stdout(path), testing::ExitedWithCode(1),
                    std::string(detected) + c.output);
    }
}

// Checks the exact report text for the typical CCD frame. The beam centre in millimetres is the
// pixel position times the pixel size, e.g. 8.25 × 0.1 = 0.825 and 6.5 × 0.1 = 0.650.
TEST(RigakuHeaderFile, ReportOfATypicalFrame)
{
    EXPECT_EQ(fixtures::report_of_file("lyso_1_001.img", rigaku_file(ccd_lines(), 2048, 16 * 12, 2)),
              " >>> Image format detected as RIGAKU\n"
              "\n ===== Header information:\n"
              " date                                = 30 Jun 2013 12:05:58\n"
              " detector ID                         = N1234\n"
              " distance                       [mm] = 45.000\n"
              " wavelength                      [A] = 1.541800\n"
              " fraction of polarization            = 0.000\n"
              " Phi-angle                  [degree] = 90.000\n"
              " Omega-angle (start, end)   [degree] = -10.000 -9.500\n"
              " Oscillation-angle in Omega [degree] = 0.500\n"
              " Chi-angle                  [degree] = 45.000\n"
              " 2-Theta angle              [degree] = -20.000\n"
              " Pixel size in X                [mm] = 0.100000\n"
              " Pixel size in Y                [mm] = 0.100000\n"
              " Number of pixels in X               = 16\n"
              " Number of pixels in Y               = 12\n"
              " Beam centre in X               [mm] = 0.825\n"
              " Beam centre in X            [pixel] = 8.250\n"
              " Beam centre in Y               [mm] = 0.650\n"
              " Beam centre in Y            [pixel] = 6.500\n"
              " Overload value                      = 65534\n"
              " Skip                                = 2048\n"
              " Data byte order                     = 1234\n"
              "\n\n");
}

// Writes each family's frame with known pixel values, reads it back through `ImageReader` in all
// three file forms, and expects exactly the pixels it wrote.
TEST(RigakuHeaderFile, PixelsOfEachFamilyDecodeEndToEnd)
{
    struct Case {
        const char* name;
        RigakuLines lines;
        size_t header_bytes;
        int sample_bytes;
        bool big_endian;
    };
    // Only the CCD layout is also written big-endian. Per the comment below, the 32-bit families
    // ignore the header's byte order.
    const Case cases[] = {
        {"CCD", ccd_lines(), 2048, 2, false},
        {"CCD_big", RigakuLines(ccd_lines()).set("BYTE_ORDER", "big_endian"), 2048, 2, true},
        // The 32-bit layouts are little-endian whatever the header says.
        {"Pilatus", pilatus_lines(), 4096, 4, false},
        {"Eiger", eiger_lines(), 1024, 4, false},
    };
    testfiles::TempDir dir;
    for (const Case& c : cases) {
        const Bytes file = rigaku_file(c.lines, c.header_bytes, 16 * 12, c.sample_bytes, c.big_endian);
        const std::string base = dir.file(c.name);
        testfiles::write_file(base + ".img", file);
        testfiles::write_gzip(base + ".img.gz", file);
        testfiles::write_bzip2(base + ".img.bz2", file);
        for (const std::string& path : {base + ".img", base + ".img.gz", base + ".img.bz2"}) {
            SCOPED_TRACE(path);
            testfiles::CaptureFd out(1);
            ImageReader reader;
            ASSERT_EQ(reader.open(path), 0);
            // The header is read and stored before `read_data`, since the pixel read follows the
            // stored header.
            reader.header = reader.get_header();
            std::vector<int32_t> pixels;
            reader.read_data(pixels, 0);
            // Reading the captured text drains the front end's messages. Their content is not
            // checked here.
            out.text();
            EXPECT_EQ(pixels, rigaku_pixels(16 * 12, c.sample_bytes));
        }
    }
}

// Truncates the pixel data after the header and expects only the whole samples that remain, with
// the header itself unaffected.
TEST(RigakuHeaderFile, PixelsCutShortDecodeWhatIsThere)
{
    struct Case {
        const char* name;
        RigakuLines lines;
        size_t header_bytes;
        int sample_bytes;
        size_t kept_bytes;   // of pixel data
        size_t kept_values;  // whole samples among them
    };
    // Whole samples are the kept bytes over the sample width, rounded down: 101 / 2 = 50, 10 / 4 =
    // 2 and 767 / 4 = 191.
    const Case cases[] = {
        {"CCD half a sample", ccd_lines(), 2048, 2, 101, 50},
        {"CCD no pixel", ccd_lines(), 2048, 2, 0, 0},
        {"Pilatus", pilatus_lines(), 4096, 4, 10, 2},
        {"Eiger", eiger_lines(), 1024, 4, 767, 191},
    };
    testfiles::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = rigaku_file(c.lines, c.header_bytes, 16 * 12, c.sample_bytes);
        // The file keeps its full header and then only `kept_bytes` of pixel data.
        file.resize(c.header_bytes + c.kept_bytes);
        const std::string path = dir.file("cut.img");
        testfiles::write_file(path, file);
        testfiles::CaptureFd out(1);
        ImageReader reader;
        ASSERT_EQ(reader.open(path), 0);
        reader.header = reader.get_header();
        EXPECT_EQ(reader.header.numx, 16);
        std::vector<int32_t> pixels;
        reader.read_data(pixels, 0);
        out.text();
        std::vector<int32_t> expected = rigaku_pixels(16 * 12, c.sample_bytes);
        // The expected pixels are the first `kept_values` of the full image, so a partial trailing
        // sample must be dropped.
        expected.resize(c.kept_values);
        EXPECT_EQ(pixels, expected);
    }
}
