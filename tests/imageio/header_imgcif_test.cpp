/*
 * Tests get_header_imgcif, the reader for imgCIF/CBF headers. Each test builds a header from the
 * imgcif::Header fixture, optionally replacing named sections, turns it into a header buffer and
 * runs the reader with standard output captured. read_bytes catches HeaderExit, so a request to
 * end the program is recorded as ended and status, and one test can check many failing headers.
 * The cases cover which tables and columns are required and the exact messages when they are
 * missing, how values follow the axis names, diagnostics, where parsing stops, and reading through
 * get_header and ImageReader.
 */
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

#include "capture.h"
#include "header_buffer.h"
#include "header_front_end.h"
#include "header_readers.h"
#include "image_reader.h"
#include "imgcif_fixture.h"
#include "test_files.h"

namespace {

using Edits =
    std::vector<std::pair<std::string, std::string>>;  // section -> new text ("" drops it)

struct Read {
    bool ended = false;  // the reader asked for the program to end
    int status = 0;  // its exit status, or its result when it returned
    ImageHeader header;
    std::string output;
};

// The format is preset the way get_header sets it after detection. The reader's request to end the
// program arrives here as a HeaderExit carrying the exit status.
Read read_bytes(const std::string& file)
{
    std::vector<unsigned char> buffer = make_header_buffer(file);
    Read r;
    r.header.format = FORMAT_IMGCIF_CBF;
    testfiles::CaptureFd out(1);
    try {
        r.status = get_header_imgcif(buffer.data(), r.header);
    } catch (const HeaderExit& e) {
        r.ended = true;
        r.status = e.status;
    }
    // Read after the try block, so text printed before an exit request is kept.
    r.output = out.text();
    return r;
}

// Starts from the complete fixture header, so each edit changes only the named sections.
Read read_edited(const Edits& edits)
{
    imgcif::Header header;
    for (const auto& [section, text] : edits)
        header.set(section, text);
    return read_bytes(header.file());
}

// The heading that opens the parser's diagnostics output.
const std::string DIAGNOSTICS = "Diagnostics: \n";

}  // namespace

TEST(ImgCifHeader, ReadsACompleteHeader)
{
    std::string file = imgcif::Header().file();
    // Checks that the text part lies well inside the buffer;
    // ParsesOnlyTheTextBeforeTheBinarySection shows that text beyond the buffer is lost.
    ASSERT_LT(file.find("_array_data.array_id "), 6000u);  // the whole header fits into the buffer
    Read r = read_bytes(file);
    ASSERT_FALSE(r.ended) << r.output;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "");
    const ImageHeader& h = r.header;
    EXPECT_EQ(h.format, FORMAT_IMGCIF_CBF);
    EXPECT_EQ(h.epoch, 1308043510);  // 2011-06-14 09:25:10 UTC: fraction and zone are not read
    EXPECT_EQ(h.date, "14 Jun 2011 09:25:10");
    EXPECT_EQ(h.msec, -1);
    EXPECT_FLOAT_EQ(h.wave, 0.97625f);
    EXPECT_FLOAT_EQ(h.pixx, 0.172f);
    EXPECT_FLOAT_EQ(h.pixy, 0.172f);
    EXPECT_EQ(h.numx, 2463);
    EXPECT_EQ(h.numy, 2527);
    EXPECT_EQ(h.ovld, 1048500);
    // A negative offset counts from the far edge: -211.818 / 0.172 = -1231.5 pixels, plus numx
    // 2463 gives 1231.5. The positive y offset gives 219.332 / 0.172, about 1275.19.
    EXPECT_FLOAT_EQ(h.beax, static_cast<float>(-211.818 / 0.172f) + 2463);
    EXPECT_FLOAT_EQ(h.beay, static_cast<float>(219.332 / 0.172f));
    EXPECT_NEAR(h.beax, 1231.5, 1e-3);
    EXPECT_FLOAT_EQ(h.dist, 264.5f);
    EXPECT_FLOAT_EQ(h.twot, 2.5f);
    EXPECT_FLOAT_EQ(h.phis, 112.5f);
    // The end angle is the start plus the scan increment, as the PHI rows in
    // TakesValuesByTheirAxes show.
    EXPECT_FLOAT_EQ(h.phie, static_cast<float>(112.5 + 0.1));
    EXPECT_FLOAT_EQ(h.chis, -30.0f);
    EXPECT_FLOAT_EQ(h.chie, -30.0f);
    EXPECT_FLOAT_EQ(h.omes, 10.0f);
    EXPECT_FLOAT_EQ(h.omee, 10.0f);
    // Nothing else is taken from the header.
    for (float f : {h.kaps, h.kape, h.osca, h.etime, h.flux, h.thick})
        EXPECT_TRUE(std::isnan(f));
    EXPECT_EQ(h.fpol, 0.0f);
    EXPECT_EQ(h.detn, "N/A");
    EXPECT_EQ(h.xds_type, "N/A");
    EXPECT_EQ(h.skip, 0);
    EXPECT_EQ(h.dbor, 0);
}

namespace {

// The loop header for the scan axes, in this column order: axis_id, angle_start, angle_range,
// angle_increment, displacement_start, displacement_range, displacement_increment.
const std::string SCAN_AXIS_NAMES =
    "loop_\n_diffrn_scan_axis.axis_id\n_diffrn_scan_axis.angle_start\n_diffrn_scan_axis.angle_"
    "range\n"
    "_diffrn_scan_axis.angle_increment\n_diffrn_scan_axis.displacement_start\n"
    "_diffrn_scan_axis.displacement_range\n_diffrn_scan_axis.displacement_increment\n";

// Only seven columns; cases append "_axis.offset[3]" when they want a beam centre to be computed.
const std::string AXIS_NAMES =
    "loop_\n_axis.id\n_axis.type\n_axis.vector[1]\n_axis.vector[2]\n_axis.vector[3]\n"
    "_axis.offset[1]\n_axis.offset[2]\n";

// Builds a two-row loop giving the dimension of each axis set, in the order the caller chooses.
std::string sizes(
    const char* first, const char* first_size, const char* second, const char* second_size)
{
    return std::string(
               "loop_\n_array_structure_list.axis_set_id\n_array_structure_list.dimension\n") +
           first + " " + first_size + "\n" + second + " " + second_size + "\n";
}

// Builds a two-row loop giving the pixel size of each axis set.
std::string pixels(
    const char* first, const char* first_size, const char* second, const char* second_size)
{
    return std::string("loop_\n_array_structure_list_axis.axis_set_id\n"
                       "_array_structure_list_axis.displacement_increment\n") +
           first + " " + first_size + "\n" + second + " " + second_size + "\n";
}

struct GoodCase {
    const char* name;
    Edits edits;
    std::function<void(const ImageHeader&)> check;
};

const float NaN = std::nanf("");

// A NaN expectation means the field must stay unknown, which EXPECT_FLOAT_EQ cannot check.
void expect_float(float actual, float expected)
{
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(actual)) << actual;
    else
        EXPECT_FLOAT_EQ(actual, expected);
}

const GoodCase kGoodCases[] = {
    {"rows in the order ELEMENT_Y, ELEMENT_X",
        {{"array_structure_list", sizes("ELEMENT_Y", "300", "ELEMENT_X", "200")},
            {"array_structure_list_axis", pixels("ELEMENT_Y", "0.2", "ELEMENT_X", "0.1")}},
        [](const ImageHeader& h) {
            // Sizes and pixel sizes follow the axis_set_id names, not the order of the rows.
            EXPECT_EQ(h.numx, 200);
            EXPECT_EQ(h.numy, 300);
            expect_float(h.pixx, 0.1f);
            expect_float(h.pixy, 0.2f);
        }},
    {"other axis sets leave size, pixel size and beam centre unknown",
        {{"array_structure_list", sizes("ELEMENT_X", "300", "ELEMENT_Z", "200")},
            {"array_structure_list_axis", pixels("ELEMENT_X", "0.2", "ELEMENT_X", "0.1")}},
        [](const ImageHeader& h) {
            // Without both an ELEMENT_X and an ELEMENT_Y row, size, pixel size and beam centre are
            // all left unknown.
            EXPECT_EQ(h.numx, 0);
            EXPECT_EQ(h.numy, 0);
            expect_float(h.pixx, NaN);
            expect_float(h.pixy, NaN);
            expect_float(h.beax, NaN);
            expect_float(h.beay, NaN);
        }},
    {"one row only leaves size and pixel size unknown",
        {{"array_structure_list",
             "_array_structure_list.axis_set_id ELEMENT_X\n_array_structure_list.dimension 9\n"},
            {"array_structure_list_axis",
                "_array_structure_list_axis.axis_set_id "
                "ELEMENT_X\n_array_structure_list_axis.displacement_increment 0.1\n"}},
        [](const ImageHeader& h) {
            // Both tables must be loops of two rows; a single item/value pair is not taken.
            EXPECT_EQ(h.numx, 0);
            expect_float(h.pixx, NaN);
        }},
    {"negative offsets count from the far edge",
        {{"array_structure_list", sizes("ELEMENT_X", "1000", "ELEMENT_Y", "800")},
            {"array_structure_list_axis", pixels("ELEMENT_X", "0.1", "ELEMENT_Y", "0.1")},
            {"axis", AXIS_NAMES + "_axis.offset[3]\nELEMENT_X translation 1 0 0 -10 5 0\n"}},
        [](const ImageHeader& h) {
            // -10 / 0.1 = -100 pixels, and being negative it counts back from numx 1000, giving
            // 900; 5 / 0.1 gives 50.
            EXPECT_FLOAT_EQ(h.beax, 1000 - 100);
            EXPECT_FLOAT_EQ(h.beay, 50);
        }},
    {"a turned detector swaps the offsets",
        {{"array_structure_list", sizes("ELEMENT_X", "1000", "ELEMENT_Y", "800")},
            {"array_structure_list_axis", pixels("ELEMENT_X", "0.1", "ELEMENT_Y", "0.2")},
            {"axis", AXIS_NAMES + "_axis.offset[3]\nELEMENT_X translation 0 1 0 20 -30 0\n"}},
        [](const ImageHeader& h) {
            EXPECT_FLOAT_EQ(h.beay, 200);  // offset[1] / pixx
            EXPECT_FLOAT_EQ(h.beax, 1000 - 150);  // offset[2] / pixy, from the far edge
        }},
    {"the last ELEMENT_X row counts",
        {{"array_structure_list_axis", pixels("ELEMENT_X", "0.5", "ELEMENT_Y", "0.5")},
            {"axis", AXIS_NAMES + "_axis.offset[3]\nELEMENT_X t 1 0 0 1 1 0\nELEMENT_Y t 1 0 0 7 7 "
                                  "0\nELEMENT_X t 1 0 0 2 3 0\n"}},
        [](const ImageHeader& h) {
            // Only the last ELEMENT_X row counts: 2 / 0.5 = 4 and 3 / 0.5 = 6. Both offsets are
            // positive, so nothing is counted from the far edge.
            EXPECT_FLOAT_EQ(h.beax, 4);
            EXPECT_FLOAT_EQ(h.beay, 6);
        }},
    {"axis without offset[3]: no beam centre, no message",
        {{"axis", AXIS_NAMES + "ELEMENT_X translation 1 0 0 -10 5\n"}},
        [](const ImageHeader& h) {
            // Without offset[3], the beam centre stays unknown and no diagnostic is printed.
            expect_float(h.beax, NaN);
            expect_float(h.beay, NaN);
        }},
    {"pixel size 0 gives an infinite beam centre",
        {{"array_structure_list_axis", pixels("ELEMENT_X", "0", "ELEMENT_Y", "0")},
            {"axis", AXIS_NAMES + "_axis.offset[3]\nELEMENT_X translation 1 0 0 10 5 0\n"}},
        [](const ImageHeader& h) {
            // The offset is divided by a pixel size of 0 without any check, so both centres come
            // out infinite.
            EXPECT_TRUE(std::isinf(h.beax));
            EXPECT_TRUE(std::isinf(h.beay));
        }},
    {"scan axes DX, OMEGA and KAPPA",
        {{"diffrn_scan_axis",
            SCAN_AXIS_NAMES +
                "DX 0 0 0 250 0 0\nOMEGA 10 0.5 0.5 0 0 0\nKAPPA 30 0.5 0.5 0 0 0\n"}},
        [](const ImageHeader& h) {
            // dist comes from DX's displacement_start. omee is start plus increment, 10 + 0.5.
            // Axes without a row stay NaN.
            expect_float(h.dist, 250);
            expect_float(h.omes, 10);
            expect_float(h.omee, 10.5);
            for (float f : {h.kaps, h.kape, h.phis, h.phie, h.chis, h.chie, h.twot})
                expect_float(f, NaN);
        }},
    {"a later row of an axis replaces an earlier one",
        {{"diffrn_scan_axis",
            SCAN_AXIS_NAMES + "PHI 1 0 0.25 0 0 0\nPHI 2 0 0.5 0 0 0\nCHI 3 . ? 0 0 0\n"}},
        [](const ImageHeader& h) {
            // The second PHI row replaces the first, giving 2 + 0.5. For CHI, "." and "?" count as
            // 0, so chie equals chis.
            expect_float(h.phis, 2);
            expect_float(h.phie, 2.5);
            expect_float(h.chis, 3);
            expect_float(h.chie, 3);  // a value that is no number counts as 0
        }},
    {"date with a fraction and a time zone",
        {{"diffrn_scan_frame", "_diffrn_scan_frame.date 2009-12-31T23:59:59.999-08:00\n"}},
        [](const ImageHeader& h) {
            // 1262303999 is 23:59:59 UTC on that day: the time is taken as written and the -08:00
            // zone and the .999 fraction are dropped.
            EXPECT_EQ(h.epoch, 1262303999);
            EXPECT_EQ(h.date, "31 Dec 2009 23:59:59");
            EXPECT_EQ(h.msec, -1);
        }},
    {"a date that does not parse is not taken",
        {{"diffrn_scan_frame", "_diffrn_scan_frame.date '14 Jun 2011 09:25:10'\n"}},
        [](const ImageHeader& h) {
            // A date not in the ISO form leaves both epoch and date at their initial values.
            EXPECT_EQ(h.epoch, 0);
            EXPECT_EQ(h.date, "N/A");
        }},
    {"no date column", {{"diffrn_scan_frame", "_diffrn_scan_frame.frame_id FRAME1\n"}},
        [](const ImageHeader& h) {
            EXPECT_EQ(h.epoch, 0);
            EXPECT_EQ(h.date, "N/A");
        }},
    {"values that are no numbers count as 0",
        {{"diffrn_radiation_wavelength", "_diffrn_radiation_wavelength.wavelength ?\n"},
            {"array_intensities", "_array_intensities.overload .\n"},
            {"array_structure_list", sizes("ELEMENT_X", "wide", "ELEMENT_Y", "2527")}},
        [](const ImageHeader& h) {
            // "?", "." and "wide" all count as 0, while numy is still read from its own row.
            EXPECT_EQ(h.wave, 0.0f);
            EXPECT_EQ(h.ovld, 0);
            EXPECT_EQ(h.numx, 0);
            EXPECT_EQ(h.numy, 2527);
        }},
    {"integers beyond 32 bits stay unknown",
        {{"array_intensities", "_array_intensities.overload 4294967296\n"},
            {"array_structure_list", sizes("ELEMENT_X", "-3000000000", "ELEMENT_Y", "2527")}},
        [](const ImageHeader& h) {
            // Values that do not fit in 32 bits, in either direction, leave the field at 0.
            EXPECT_EQ(h.ovld, 0);
            EXPECT_EQ(h.numx, 0);
            EXPECT_EQ(h.numy, 2527);
        }},
    {"numbers with exponents and trailing text",
        {{"diffrn_radiation_wavelength", "_diffrn_radiation_wavelength.wavelength 9.7625e-1A\n"},
            {"array_intensities", "_array_intensities.overload 65535.9\n"}},
        [](const ImageHeader& h) {
            // The exponent is honoured and the trailing A is ignored; 65535.9 is cut to the
            // integer 65535.
            EXPECT_FLOAT_EQ(h.wave, 0.97625f);
            EXPECT_EQ(h.ovld, 65535);
        }},
};

}  // namespace

TEST(ImgCifHeader, TakesValuesByTheirAxes)
{
    for (const GoodCase& c : kGoodCases) {
        SCOPED_TRACE(c.name);
        Read r = read_edited(c.edits);
        ASSERT_FALSE(r.ended) << r.output;
        // Every good case must return 1 and print nothing at all.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, "");
        c.check(r.header);
    }
}

namespace {

struct FatalCase {
    const char* name;
    Edits edits;
    std::string output;
};

std::string missing_table(const char* table)
{
    // The message printed when a whole table is missing from block image.
    return std::string("\n\nError - unable to find table \"") + table + "\" in block \"image\"\n";
}

std::vector<FatalCase> fatal_cases()
{
    // When three tables are dropped, a single message names only diffrn_radiation_wavelength. In
    // the column cases, a missing column ends the program with the column named, except for
    // diffrn_scan_axis, whose message names no column.
    std::vector<FatalCase> cases = {
        {"no block image", {{"head", "data_frame\n"}},
            "\n\nError - unable to find block \"image\"\n"},
        {"block name differs in case", {{"head", "data_IMAGE\n"}},
            "\n\nError - unable to find block \"image\"\n"},
        {"first missing table is named",
            {{"axis", ""}, {"array_intensities", ""}, {"diffrn_radiation_wavelength", ""}},
            missing_table("diffrn_radiation_wavelength")},
        {"no wavelength column",
            {{"diffrn_radiation_wavelength", "_diffrn_radiation_wavelength.id WAVELENGTH1\n"},
                {"array_intensities", "_array_intensities.gain 1.0\n"}},
            "\n\nError - unable to find column \"wavelength\" in table "
            "\"diffrn_radiation_wavelength\" of block "
            "\"image\"\n"},
        {"no measurement axis_id",
            {{"diffrn_measurement_axis", "_diffrn_measurement_axis.measurement_id GONIOMETER\n"}},
            "\n\nError - unable to find column \"axis_id\" in table \"diffrn_measurement_axis\" of "
            "block \"image\"\n"},
        {"no pixel size column",
            {{"array_structure_list_axis", "_array_structure_list_axis.axis_set_id ELEMENT_X\n"}},
            "\n\nError - unable to find columns \"axis_set_id, displacement_increment\" in table "
            "\"array_structure_list_axis\" of block \"image\"\n"},
        {"no axis_set_id for the sizes",
            {{"array_structure_list", "_array_structure_list.dimension 2463\n"}},
            "\n\nError - unable to find columns \"axis_set_id, dimension\" in table "
            "\"array_structure_list\" of "
            "block \"image\"\n"},
        {"no overload column", {{"array_intensities", "_array_intensities.gain 1.0\n"}},
            "\n\nError - unable to find column \"overload\" in table \"array_intensities\" of "
            "block \"image\"\n"},
        {"a scan axis column missing",
            {{"diffrn_scan_axis",
                "loop_\n_diffrn_scan_axis.axis_id\n_diffrn_scan_axis.angle_start\n"
                "_diffrn_scan_axis.angle_increment\n_diffrn_scan_axis.displacement_start\n"
                "_diffrn_scan_axis.displacement_range\n_diffrn_scan_axis.displacement_increment\n"
                "DX 0 0 250 0 0\n"}},
            "\n\nError - unable to find all columns in table \"diffrn_scan_axis\" of block "
            "\"image\"\n"},
    };
    // One case per required table, each dropped on its own.
    for (const char* table : {"diffrn_scan_frame", "diffrn_radiation_wavelength",
             "diffrn_scan_axis", "diffrn_measurement_axis", "array_structure_list",
             "array_structure_list_axis", "array_intensities", "axis"})
        cases.push_back({table, {{table, ""}}, missing_table(table)});
    return cases;
}

}  // namespace

TEST(ImgCifHeader, EndsTheProgramWithoutItsBlockTablesOrColumns)
{
    for (const FatalCase& c : fatal_cases()) {
        SCOPED_TRACE(c.name);
        Read r = read_edited(c.edits);
        EXPECT_TRUE(r.ended);
        // Status 1 here is the exit status carried by HeaderExit, not a returned result.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, c.output);
    }
}

TEST(ImgCifHeader, PrintsDiagnosticsAndGoesOn)
{
    // A stray value: reported, and the header is read all the same.
    Read r = read_edited({{"diffrn_source",
        "loop_\n_diffrn_source.diffrn_id\n_diffrn_source.source\nDS1 synchrotron "
        "ESRF\n"}});
    // Three values cannot fill rows of two columns; the incomplete last row is dropped and the
    // rest of the header is still read.
    ASSERT_FALSE(r.ended) << r.output;
    EXPECT_EQ(r.output,
        DIAGNOSTICS +
            "line 9: loop_ of diffrn_source: 3 values do not fill rows of 2; the incomplete last "
            "row "
            "is dropped\n\n");
    EXPECT_EQ(r.header.numx, 2463);

    // Diagnostics come before the message that ends the program.
    r = read_edited({{"head", "data_frame\n_a.b\n"}});
    EXPECT_TRUE(r.ended);
    // Line numbers count from the start of the header text, and diagnostics are printed before the
    // message that ends the program.
    EXPECT_EQ(r.output,
        DIAGNOSTICS +
            "line 2: item _a.b has no value\n\n\n\nError - unable to find block \"image\"\n");
}

TEST(ImgCifHeader, ParsesOnlyTheTextBeforeTheBinarySection)
{
    // Written as a loop, the binary item is not cut off: the text runs on into the binary
    // section up to its first NUL byte, and the open text field is reported.
    imgcif::Header header;
    // The loop form leaves the binary item's name inside the loop, so parsing runs into the binary
    // section up to its NUL byte. The ";" opens a text field that is never closed, which is
    // reported.
    header.set_binary(
        "loop_\r\n_array_data.array_id\r\n_array_data.binary_id\r\n_array_data.data\r\nARRAY1 "
        "1\r\n;\r\n"
        "--CIF-BINARY-FORMAT-SECTION--\r\nX-Binary-Size: 2\r\n\r\n\x0c\x1a\x04\xd5\x05" +
        std::string(1, '\0') + "\r\ndata_other\r\n");
    Read r = read_bytes(header.file());
    ASSERT_FALSE(r.ended) << r.output;
    EXPECT_EQ(r.output.substr(0, DIAGNOSTICS.size() + 5), DIAGNOSTICS + "line ");
    EXPECT_NE(
        r.output.find(": text field not closed by a line starting with ';'\n\n"), std::string::npos)
        << r.output;
    EXPECT_EQ(r.header.numx, 2463);

    // Whatever follows the binary item's name is never parsed, broken CIF included.
    header.set_binary("_array_data.array_id ARRAY1\r\n'broken\r\ndata_image\r\n");
    r = read_bytes(header.file());
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.header.numx, 2463);

    // The text ends at the buffer's end: a header longer than the buffer loses its last tables.
    header.set("array_intensities",
        "# " + std::string(9000, '-') + "\n" + "_array_intensities.overload 5\n");
    r = read_bytes(header.file());
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.output, missing_table("array_intensities"));
}

TEST(ImgCifHeader, AnyBufferEndsInAResultOrAnExitMessage)
{
    const std::string fixture = imgcif::Header().file();
    const std::string cut_points[] = {"", "data_image", "loop_\r\n_axis.id", "'", ";\r\n"};
    // Prefixes of 0, 1 and 100 bytes, half the file and the whole file, each followed by a tail
    // that starts a block, a loop, a quoted value or a text field. Either the reader returns 1 or
    // it exits with status 1 and an "unable to find" message.
    for (size_t n : {size_t(0), size_t(1), size_t(100), fixture.size() / 2, fixture.size()}) {
        for (const std::string& tail : cut_points) {
            Read r = read_bytes(fixture.substr(0, n) + tail);
            if (r.ended) {
                EXPECT_NE(r.output.find("\n\nError - unable to find "), std::string::npos)
                    << r.output;
            }
            EXPECT_EQ(r.status, 1);
        }
    }
    // A buffer with no usable text at all ends the program.
    Read r = read_bytes(std::string(HEADER_BUFFER_SIZE, '\xff'));
    EXPECT_TRUE(r.ended);
}

TEST(ImgCifHeader, IsFoundAndReadByGetHeader)
{
    testfiles::TempDir dir;
    const std::string path = dir.file("frame_0001.cbf");
    // The file is gzip-packed and named .cbf, so reaching the reader depends on detection through
    // get_header.
    testfiles::write_gzip(path, testfiles::to_bytes(imgcif::Header().file()));
    testfiles::CaptureFd out(1);
    ImageHeader h = get_header(path);
    EXPECT_EQ(out.text(), " >>> Image format detected as IMGCIF/CBF\n");
    EXPECT_EQ(h.format, FORMAT_IMGCIF_CBF);
    EXPECT_EQ(h.numx, 2463);
    EXPECT_EQ(h.numy, 2527);
    EXPECT_FLOAT_EQ(h.dist, 264.5f);
}

TEST(ImgCifHeaderDeathTest, AMissingTableEndsTheProgramWithStatus1)
{
    // Under the threadsafe style, the child re-runs the test binary instead of forking the current
    // state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testfiles::TempDir dir;
    const std::string path = dir.file("frame_0001.cbf");
    testfiles::write_file(path, imgcif::Header().set("axis", "").file());
    EXPECT_EXIT(get_header(path), testing::ExitedWithCode(1), "");
}

TEST(ImgCifHeader, PixelsDecodeThroughImageReader)
{
    // Nine values for a 3 by 3 image, including a negative value and repeats, packed into the
    // binary section by binary_pair_section.
    const std::vector<int> values = {0, 1, 0, 0, 5, 3, -100, 27, 27};
    testfiles::TempDir dir;
    const std::string path = dir.file("frame_0001.cbf.gz");
    testfiles::write_gzip(path,
        testfiles::to_bytes(
            imgcif::Header(3, 3).set_binary(imgcif::binary_pair_section(values, 3, 3)).file()));
    testfiles::CaptureFd out(1);
    ImageReader reader;
    ASSERT_EQ(reader.open(path), 0);
    reader.header = reader.get_header();
    std::vector<int32_t> pixels;
    reader.read_data(pixels, 0);
    reader.close();
    // Empties the capture; the text is not checked.
    out.text();
    EXPECT_EQ(reader.header.format, FORMAT_IMGCIF_CBF);
    EXPECT_EQ(pixels, std::vector<int32_t>(values.begin(), values.end()));
}
