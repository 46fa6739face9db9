/*
 * Tests get_header_xds_special on header buffers built by xds_file. It takes the subtype from the
 * "data_" block line, rejects conventions other than the quoted XDS special one, reads the two
 * dimensions from the size lines and collects the description between semicolons, printing "#QV"
 * trace lines as it goes. read_header runs one buffer and captures what the call prints on
 * descriptor 1. The later tests drive the same reader through get_header on a bzip2 file, through
 * ImageReader for pixels, and in a death test that checks the exit status for a foreign
 * convention.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

#include "capture.h"
#include "frame_builders.h"
#include "header_buffer.h"
#include "header_front_end.h"
#include "header_readers.h"
#include "image_reader.h"
#include "test_files.h"

using namespace builders;

namespace {

// Three CRLF lines: the second is empty and the third starts with blanks, which the description
// loses.
const std::string DECAY_TEXT =
    "DECAY.cbf: scale factors by image number and resolution\r\n\r\n   NX=    3 NY=   4\r\n";
const std::string ASK = "Please send a sample header to <address> for further support.\n";
const std::string REJECTED = "Header is not in XDS special convention; cannot handle!\n" + ASK;

struct XdsCase {
    const char* name;
    std::string file;
    int result;
    const char* type;
    int32_t numx, numy;
    std::vector<std::string> content;
    std::string output;
};

// A block name loses its last four characters, so "data_FRAME" gives subtype "F" and is unknown,
// while the short "data_ABS" keeps "ABS". The second size line ends the reading, so size lines or
// block lines after it have no effect. Values that are not numbers or do not fit give 0. An empty
// buffer gives subtype "N/A" and still returns 1.
const XdsCase kCases[] = {
    {"gain table", xds_file("data_GAIN.cbf"), 1, "GAIN", 4, 3, {}, ""},
    {"every plain subtype: the last block line counts",
        xds_file("data_ABS.cbf\r\ndata_BKGINIT.cbf\r\ndata_BKGPIX.cbf\r\ndata_BLANK.cbf\r\ndata_X-"
                 "CORRECTIONS.cbf\r\n"
                 "data_Y-CORRECTIONS.cbf\r\ndata_DX-CORRECTIONS.cbf\r\ndata_DY-CORRECTIONS.cbf\r\n"
                 "data_GX-CORRECTIONS.cbf\r\ndata_GY-CORRECTIONS.cbf\r\ndata_FRAME.cbf"),
        1, "FRAME", 4, 3, {}, ""},
    {"convention without quotes",
        xds_file("data_GAIN.cbf", "", "_array_data.header_convention XDS special"), 0, "GAIN", 0, 0,
        {}, REJECTED},
    {"Pilatus convention",
        xds_file("data_GAIN.cbf", "", "_array_data.header_convention \"PILATUS_1.4\""), 0, "GAIN",
        0, 0, {}, REJECTED},
    {"convention without a value", xds_file("data_GAIN.cbf", "", "_array_data.header_convention"),
        0, "GAIN", 0, 0, {}, REJECTED},
    {"no convention line", xds_file("data_BLANK.cbf", "", ""), 1, "BLANK", 4, 3, {}, ""},
    {"block without suffix loses four characters", xds_file("data_FRAME"), 1, "UNKNOWN", 4, 3, {},
        "Unknown XDS Special subtype: >F< !\n" + ASK},
    {"short block name keeps its end", xds_file("data_ABS"), 1, "ABS", 4, 3, {}, ""},
    {"unknown subtype", xds_file("data_INTEGRATE.cbf"), 1, "UNKNOWN", 4, 3, {},
        "Unknown XDS Special subtype: >INTEGRATE< !\n" + ASK},
    {"decay table with three description lines", xds_file("data_DECAY.cbf", DECAY_TEXT), 1, "DECAY",
        4, 3, {"DECAY.cbf: scale factors by image number and resolution", "", "NX=    3 NY=   4"},
        "#QV: ptr1= 76 ptr2= 159\n"
        "DECAY.cbf: scale factors by image number and resolution\n\n   NX=    3 NY=   4\n"
        "#QV: len= 0\n#QV: number of lines in L= 3\n"
        "DECAY.cbf: scale factors by image number and resolution\n\nNX=    3 NY=   4\n"},
    {"empty description of absorp", xds_file("data_ABSORP.cbf"), 1, "ABSORP", 4, 3, {},
        "#QV: ptr1= 76 ptr2= 79\n\n#QV: len= 0\n#QV: number of lines in L= 0\n"},
    {"description lines keep tabs, lose leading blanks, stop at 127 characters",
        xds_file("data_MODPIX.cbf", "  \tx y\r\n" + std::string(130, 'a') + "b\r\n"), 1, "MODPIX",
        4, 3, {"\tx y", std::string(127, 'a')},
        "#QV: ptr1= 76 ptr2= 220\n  \tx y\n" + std::string(130, 'a') +
            "b\n#QV: len= 0\n#QV: number of lines in L= 2\n\tx y\n" + std::string(127, 'a') + "\n"},
    {"lines after the second size line are not read",
        xds_file("data_GAIN.cbf", "", XDS_CONVENTION,
            "X-Binary-Size-Fastest-Dimension: 4\r\nX-Binary-Size-Second-Dimension: "
            "3\r\ndata_ABS.cbf\r\n"
            "X-Binary-Size-Fastest-Dimension: 9\r\n_array_data.header_convention none\r\n"),
        1, "GAIN", 4, 3, {}, ""},
    {"size values that are no numbers or too large",
        xds_file("data_GAIN.cbf", "", XDS_CONVENTION,
            "X-Binary-Size-Fastest-Dimension: many\r\nX-Binary-Size-Second-Dimension: "
            "99999999999\r\n"
            "X-Binary-Size-Fastest-Dimension: 7\r\n"),
        1, "GAIN", 0, 0, {}, ""},
    {"size line without a value ends the reading",
        xds_file("data_GAIN.cbf", "", XDS_CONVENTION,
            "X-Binary-Size-Second-Dimension:\r\nX-Binary-Size-Fastest-Dimension: 4\r\n"),
        1, "GAIN", 0, 0, {}, ""},
    {"no size lines: read to the end", xds_file("data_GAIN.cbf", "", XDS_CONVENTION, ""), 1, "GAIN", 0,
        0, {}, ""},
    {"LF line ends",
        "data_GAIN.cbf\n" + XDS_CONVENTION +
            "\nX-Binary-Size-Fastest-Dimension: 2463\nX-Binary-Size-Second-Dimension: 2527\n.",
        1, "GAIN", 2463, 2527, {}, ""},
    {"empty buffer", "", 1, "N/A", 0, 0, {}, ""},
    {"block line without any semicolon behind it",
        "data_DECAY.cbf\r\nX-Binary-Size-Second-Dimension: 3\r\n.", 1, "DECAY", 0, 3, {}, ""},
    {"one semicolon only: no description",
        "data_DECAY.cbf\r\n;\r\nX-Binary-Size-Second-Dimension: 3\r\n.", 1, "DECAY", 0, 3, {}, ""},
    {"semicolons too close for a text", "data_DECAY.cbf\r\n;;\r\n.", 1, "DECAY", 0, 0, {},
        "#QV: ptr1= 0 ptr2= 1\n\n#QV: len= 0\n#QV: number of lines in L= 0\n"},
};

struct Read {
    int result;
    ImageHeader header;
    std::string output;
};

// Each call gets a fresh buffer and a fresh ImageHeader, so no case sees another's fields.
Read read_header(const std::string& file)
{
    std::vector<unsigned char> buffer = make_header_buffer(file);
    Read r;
    // Set beforehand as the format detection would; the tests check that the call keeps it.
    r.header.format = FORMAT_XDS_SPECIAL;
    // Opened before the call so every line the reader prints on descriptor 1 is captured.
    testfiles::CaptureFd out(1);
    r.result = get_header_xds_special(buffer.data(), r.header);
    r.output = out.text();
    return r;
}

// The support address is chosen when the program is built.
std::string without_address(const std::string& output)
{
    // Compiled once. Any "header to x@y for" is rewritten so the output can be compared with ASK.
    static const std::regex address("header to [^ \n]+@[^ \n]+ for");
    return std::regex_replace(output, address, "header to <address> for");
}

}  // namespace

TEST(XdsSpecialHeader, ReadsTypeSizeAndDescription)
{
    for (const XdsCase& c : kCases) {
        SCOPED_TRACE(c.name);
        Read r = read_header(c.file);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.header.format, FORMAT_XDS_SPECIAL);
        EXPECT_EQ(r.header.xds_type, c.type);
        EXPECT_EQ(r.header.numx, c.numx);
        EXPECT_EQ(r.header.numy, c.numy);
        EXPECT_EQ(r.header.xds_content, c.content);
        EXPECT_EQ(without_address(r.output), c.output);
    }
}

// The expected values here are only those the test writes: NaN for the float fields, 0 for most
// integers and -1 for msec. A field the XDS reader wrote by mistake would break them.
TEST(XdsSpecialHeader, WritesNoOtherField)
{
    Read r = read_header(xds_file("data_DECAY.cbf", DECAY_TEXT));
    ImageHeader expected;
    expected.format = FORMAT_XDS_SPECIAL;
    expected.xds_type = "DECAY";
    expected.xds_content = r.header.xds_content;
    expected.numx = 4;
    expected.numy = 3;
    const ImageHeader& h = r.header;
    EXPECT_EQ(h.detn, expected.detn);
    EXPECT_EQ(h.date, expected.date);
    for (float f : {h.dist, h.wave, h.osca, h.phis, h.phie, h.omes, h.omee, h.chis, h.chie, h.kaps,
             h.kape, h.twot, h.pixx, h.pixy, h.beax, h.beay, h.etime, h.flux, h.thick})
        EXPECT_TRUE(std::isnan(f));
    EXPECT_EQ(h.fpol, 0.0f);
    EXPECT_EQ(h.ovld, 0);
    EXPECT_EQ(h.epoch, 0);
    EXPECT_EQ(h.msec, -1);
    EXPECT_EQ(h.skip, 0);
    EXPECT_EQ(h.dbor, 0);
}

TEST(XdsSpecialHeader, ALaterBlockReplacesTheDescription)
{
    // xds_file places its size lines after the given text, so the appended block line comes after
    // the second size line.
    Read r = read_header(xds_file("data_DECAY.cbf", DECAY_TEXT) + "data_BLANK.cbf\r\n");
    // The size line ends the reading before the second block line.
    EXPECT_EQ(r.header.xds_type, "DECAY");

    // Every later block line gives its own subtype and description, none included.
    const std::string decay = "data_DECAY.cbf\r\n;\r\nold\r\n;\r\n";
    // What the first DECAY block prints; each later block's own output is appended to it.
    const std::string decay_output =
        "#QV: ptr1= 0 ptr2= 8\nold\n#QV: len= 0\n#QV: number of lines in L= 1\nold\n";
    struct Later {
        const char* block;
        const char* type;
        std::vector<std::string> content;
        std::string output;
    };
    const Later cases[] = {
        {"data_MODPIX.cbf\r\n;;\r\n", "MODPIX", {},
            "#QV: ptr1= 0 ptr2= 1\n\n#QV: len= 0\n#QV: number of lines in L= 0\n"},
        {"data_ABSORP.cbf\r\n", "ABSORP", {}, ""},  // no text field behind it
        {"data_GAIN.cbf\r\n", "GAIN", {}, ""},
        {"data_FRAME.cbf\r\n", "FRAME", {}, ""},
        {"data_INTEGRATE.cbf\r\n", "UNKNOWN", {},
            "Unknown XDS Special subtype: >INTEGRATE< !\n" + ASK},
        {"data_DECAY.cbf\r\n;\r\nnew\r\n;\r\n", "DECAY", {"new"},
            "#QV: ptr1= 0 ptr2= 8\nnew\n#QV: len= 0\n#QV: number of lines in L= 1\nnew\n"},
    };
    for (const Later& c : cases) {
        SCOPED_TRACE(c.block);
        // The second-dimension line comes after the later block, so the later block is read before
        // the reading ends.
        r = read_header(decay + c.block + "X-Binary-Size-Second-Dimension: 3\r\n.");
        EXPECT_EQ(r.header.xds_type, c.type);
        EXPECT_EQ(r.header.xds_content, c.content);
        EXPECT_EQ(without_address(r.output), decay_output + c.output);
    }
}

// Buffers that are full to their last byte: line reading and the semicolon search must stop
// at the end of the buffer (the sanitizer build checks every access).
TEST(XdsSpecialHeader, StaysInsideFullBuffers)
{
    const size_t n = HEADER_BUFFER_SIZE;
    struct Full {
        const char* name;
        std::string file;
        const char* type;
        std::string output;
    };
    // Exactly n bytes: n - 20 LFs followed by the 20-byte "data_ABSORP.cbf\n;;xx", so the block
    // line and both semicolons sit in the last bytes.
    std::string block_at_end = std::string(n - 20, '\n') + "data_ABSORP.cbf\n;;xx";
    // Also exactly n bytes (15 + (n - 17) + 2), with the only semicolon second to last, so the
    // search for a second one reaches the buffer end.
    std::string lone_semicolon = "data_DECAY.cbf\n" + std::string(n - 17, ' ') + ";x";
    const Full cases[] = {
        {"all end marks", std::string(n, '\xff'), "N/A", ""},
        {"no line ends", std::string(n + 100, 'a'), "N/A", ""},
        {"semicolons", "data_MODPIX.cbf\n" + std::string(n, ';'), "MODPIX",
            "#QV: ptr1= 0 ptr2= 1\n\n#QV: len= 0\n#QV: number of lines in L= 0\n"},
        {"block line at the end", block_at_end, "ABSORP",
            "#QV: ptr1= 0 ptr2= 1\n\n#QV: len= 0\n#QV: number of lines in L= 0\n"},
        {"lone semicolon at the end", lone_semicolon, "DECAY", ""},
        {"description running to the end", "data_DECAY.cbf\n;\r\n" + std::string(n, 'x'), "DECAY",
            ""},
    };
    for (const Full& c : cases) {
        SCOPED_TRACE(c.name);
        Read r = read_header(c.file);
        EXPECT_EQ(r.result, 1);
        EXPECT_EQ(r.header.xds_type, c.type);
        EXPECT_EQ(r.output, c.output);
    }
}

// The file is bzip2-compressed, so this runs format detection and decompression before the XDS
// reader prints its first trace line.
TEST(XdsSpecialHeader, IsFoundAndReadByGetHeader)
{
    testfiles::TempDir dir;
    const std::string path = dir.file("DECAY.cbf");
    testfiles::write_bzip2(path, testfiles::to_bytes(xds_file("data_DECAY.cbf", DECAY_TEXT)));
    testfiles::CaptureFd out(1);
    ImageHeader h = get_header(path);
    const std::string start =
        " >>> Image format detected as XDS/Special\n#QV: ptr1= 76 ptr2= 159\n";
    EXPECT_EQ(out.text().substr(0, start.size()), start);
    EXPECT_EQ(h.format, FORMAT_XDS_SPECIAL);
    EXPECT_EQ(h.xds_type, "DECAY");
    EXPECT_EQ(h.xds_content.size(), 3u);
    EXPECT_EQ(h.numx, 4);
    EXPECT_EQ(h.numy, 3);
}

TEST(XdsSpecialHeaderDeathTest, AnotherConventionEndsTheProgramWithStatus1)
{
    // The threadsafe style runs the test body in a newly started process, so the exit does not end
    // the test program.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testfiles::TempDir dir;
    const std::string path = dir.file("GAIN.cbf");
    testfiles::write_file(
        path, xds_file("data_GAIN.cbf", "", "_array_data.header_convention \"PILATUS_1.4\""));
    // get_header_xds_special returns 0 for this convention, as in kCases; through get_header that
    // ends the process with status 1.
    EXPECT_EXIT(get_header(path), testing::ExitedWithCode(1), "");
}

TEST(XdsSpecialHeader, PixelsDecodeThroughImageReader)
{
    testfiles::TempDir dir;
    const std::string path = dir.file("GAIN.cbf");
    testfiles::write_file(path, xds_file("data_GAIN.cbf"));  // 4 x 3 values 1, 2, ..., 12
    testfiles::CaptureFd out(1);
    ImageReader reader;
    // 0 means the file opened; read_data uses the header stored in the reader, so it is set first.
    ASSERT_EQ(reader.open(path), 0);
    reader.header = reader.get_header();
    std::vector<int32_t> pixels;
    reader.read_data(pixels, 0);
    reader.close();
    out.text();
    EXPECT_EQ(reader.header.format, FORMAT_XDS_SPECIAL);
    EXPECT_EQ(pixels, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}
