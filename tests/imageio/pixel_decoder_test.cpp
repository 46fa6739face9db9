/*
 * Exercises ImageReader::read_data on synthetic detector frames written to a temporary directory.
 * Each helper builds the file bytes, then decode_file opens the file, overwrites the reader's
 * header and pixel bound, and captures standard output while the values are decoded. Fixed 16-bit
 * and 32-bit layouts, CBF byte-offset streams, and Bruker frames with underflow and overflow
 * tables are checked value by value, together with the lines printed. Further tests cover files
 * cut short, nonsensical sizes, formats without decoding, unsupported sample widths and frames
 * above the pixel bound, and check that a previous frame's values are replaced.
 */
#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <tuple>
#include <vector>

#include "capture.h"
#include "image_reader.h"
#include "test_files.h"

using testfiles::Bytes;
using testfiles::CaptureFd;
using testfiles::TempDir;

namespace {

using Values = std::vector<int32_t>;

// Outcome of one decode_file call: the values left in the vector, the captured standard output,
// and whether the reader flagged the pixel bound.
struct Decoded {
    Values values;
    std::string out;  // what read_data printed
    bool refused = false;  // too many pixels
};

// Sets only the header fields these tests vary. skip and dbor default to 0, which several cases
// use to get the format's own default skip or byte order.
ImageHeader make_header(int32_t format, int32_t numx, int32_t numy, int32_t skip = 0, int32_t dbor = 0)
{
    ImageHeader h;
    h.format = format;
    h.numx = numx;
    h.numy = numy;
    h.skip = skip;
    h.dbor = dbor;
    return h;
}

// Writes content to a file, loads it with an ImageReader and decodes it with header h.
Decoded decode_file(const Bytes& content, const ImageHeader& h, int verbosity = 0, Values previous = {},
                    int64_t max_pixels = MAX_DECODED_PIXELS)
{
    TempDir dir;
    const std::string path = dir.file("frame.img");
    testfiles::write_file(path, content);
    ImageReader reader;
    {
        // open's output is captured only to keep it out of the checks.
        CaptureFd quiet(1);
        EXPECT_EQ(reader.open(path), 0);
    }
    // The header is assigned after open, so each test decides it regardless of what open read from
    // the file.
    reader.header = h;
    reader.max_pixels = max_pixels;
    Decoded d;
    // previous is moved in so that tests can check stale values are replaced.
    d.values = std::move(previous);
    CaptureFd capture(1);
    reader.read_data(d.values, verbosity);
    d.out = capture.text();
    d.refused = reader.too_many_pixels;
    return d;
}

bool has_line(const std::string& text, const std::string& line)
{
    // Prepending a newline lets the first line match, and requiring a trailing newline makes this
    // a whole-line match, so "read 4" cannot match inside "read 40".
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// --- 16-bit and 32-bit raw layouts ---

Bytes raw_16bit(size_t skip, const std::vector<uint16_t>& samples, bool little_endian)
{
    // The skip area is 'H' filler. Each sample is written in the chosen order: 0x1234 becomes 34
    // 12 little-endian or 12 34 big-endian.
    Bytes b(skip, 'H');
    for (uint16_t s : samples) {
        b.push_back(static_cast<unsigned char>(little_endian ? s & 0xFF : s >> 8));
        b.push_back(static_cast<unsigned char>(little_endian ? s >> 8 : s & 0xFF));
    }
    return b;
}

// header_skip and dbor go into the header, while file_skip and little_endian describe how the file
// was actually written. A case therefore passes only if read_data derives the same offset and byte
// order from the header.
struct Raw16Case {
    const char* name;
    int32_t format;
    int32_t header_skip;
    int32_t dbor;
    size_t file_skip;    // where the test puts the samples
    bool little_endian;  // how the test writes them
    std::vector<uint16_t> samples;
    Values expected;
    std::vector<std::string> lines;  // printed besides the common ones
    std::vector<std::string> absent;
};

// 0xFFFF, 0x8000 and 0x7FFF check that samples are read unsigned, above the int16 range, except
// under the R-AXIS rule.
const std::vector<uint16_t> SAMPLES = {0x0001, 0x1234, 0xFFFF, 0x8000, 0x00FF, 0x7FFF};
const Values SAMPLE_VALUES = {1, 0x1234, 65535, 32768, 255, 32767};

// With a header skip of 0, MarCCD reads from 4096, ADSC from 512, Rigaku from 3584 and R-AXIS from
// 6000. dbor 1234 selects little-endian, and data.end 4108 is 4096 plus 6 samples of 2 bytes.
// Under the R-AXIS rule a sample with the top bit set becomes its low 15 bits times 32: 0x8001
// gives 32, 0xFFFF gives 32767 * 32 = 1048544, and 0x8000 gives 0.
const Raw16Case RAW16_CASES[] = {
    {"MarCCD little-endian, default skip", FORMAT_MARCCD, 0, 1234, 4096, true, SAMPLES, SAMPLE_VALUES,
     {"ImageReader::read_data:MARCCD - NX, NY = 3 2", " this is little_endian ! size of skip 4096 and data.end 4108"},
     {"skip updated from header to "}},
    {"MarCCD big-endian, skip from the header", FORMAT_MARCCD, 8192, 4321, 8192, false, SAMPLES, SAMPLE_VALUES,
     {"skip updated from header to 8192"},
     {" this is little_endian"}},
    {"MarCCD header skip equal to the default", FORMAT_MARCCD, 4096, 0, 4096, false, SAMPLES, SAMPLE_VALUES, {},
     {"skip updated from header to "}},
    {"ADSC 4321 is big-endian", FORMAT_ADSC, 0, 4321, 512, false, SAMPLES, SAMPLE_VALUES,
     {"ImageReader::read_data:ADSC - NX, NY = 3 2"}, {}},
    {"ADSC 3412 is big-endian", FORMAT_ADSC, 0, 3412, 512, false, SAMPLES, SAMPLE_VALUES, {}, {}},
    {"ADSC without byte order is big-endian", FORMAT_ADSC, 0, 0, 512, false, SAMPLES, SAMPLE_VALUES, {}, {}},
    {"ADSC 1234 is little-endian, without the MarCCD line", FORMAT_ADSC, 0, 1234, 512, true, SAMPLES, SAMPLE_VALUES,
     {}, {" this is little_endian"}},
    {"Rigaku", FORMAT_RIGAKU, 0, 0, 3584, false, SAMPLES, SAMPLE_VALUES,
     {"ImageReader::read_data:RIGAKU - NX, NY = 3 2"}, {}},
    {"Rigaku with a header skip", FORMAT_RIGAKU, 100, 1234, 100, true, SAMPLES, SAMPLE_VALUES,
     {"skip updated from header to 100"}, {}},
    {"R-AXIS overflow rule", FORMAT_RAXIS, 0, 4321, 6000, false, {0x8001, 0xFFFF, 0x7FFF, 0x8000, 0x0000, 0x1234},
     {32, 1048544, 32767, 0, 0, 0x1234}, {"ImageReader::read_data:RAXIS - NX, NY = 3 2"}, {}},
    {"R-AXIS little-endian", FORMAT_RAXIS, 0, 1234, 6000, true, {0x8001, 0xFFFF, 0x7FFF, 0x8000, 0x0000, 0x1234},
     {32, 1048544, 32767, 0, 0, 0x1234}, {}, {}},
};

TEST(PixelDecoder, SixteenBitLayoutsHonourByteOrderSkipAndOverflowRule)
{
    for (const Raw16Case& c : RAW16_CASES) {
        SCOPED_TRACE(c.name);
        const Bytes file = raw_16bit(c.file_skip, c.samples, c.little_endian);
        const Decoded d = decode_file(file, make_header(c.format, 3, 2, c.header_skip, c.dbor));
        EXPECT_EQ(d.values, c.expected);
        // rfind from position 0 checks that the output starts with this line.
        EXPECT_EQ(d.out.rfind("ImageReader::read_data()\n", 0), 0u) << d.out;
        for (const std::string& line : c.lines)
            EXPECT_TRUE(has_line(d.out, line)) << line << "\n" << d.out;
        for (const std::string& text : c.absent)
            EXPECT_EQ(d.out.find(text), std::string::npos) << text << "\n" << d.out;
        EXPECT_EQ(d.out.find("too short"), std::string::npos);

        // Cut off inside the fifth sample: four values and one line about the shortfall.
        const Bytes cut(file.begin(), file.end() - 3);
        // Dropping 3 of the 12 data bytes leaves 9, which is four whole samples and half of the
        // fifth; the half sample is not decoded.
        const Decoded t = decode_file(cut, make_header(c.format, 3, 2, c.header_skip, c.dbor));
        EXPECT_EQ(t.values, Values(c.expected.begin(), c.expected.begin() + 4));
        EXPECT_TRUE(has_line(t.out, "ImageReader::read_data - file too short: expected 6 values, read 4")) << t.out;
    }
}

TEST(PixelDecoder, RigakuThirtyTwoBitLayoutsAreSignedLittleEndian)
{
    const Values values = {0, 1, -1, INT32_MIN, INT32_MAX, 123456789};
    for (int32_t format : {FORMAT_RIGAKU_PILATUS, FORMAT_RIGAKU_EIGER}) {
        // A skip of 0 falls back to 3584 bytes, while 4000 and 3 are taken as given; the filler
        // length matches whichever applies.
        for (int32_t skip : {0, 4000, 3}) {
            SCOPED_TRACE(std::to_string(format) + " skip " + std::to_string(skip));
            Bytes file(skip > 0 ? skip : 3584, 'R');
            for (int32_t v : values)
                for (int i = 0; i < 4; ++i)
                    file.push_back(static_cast<unsigned char>(static_cast<uint32_t>(v) >> (8 * i)));
            const Decoded d = decode_file(file, make_header(format, 2, 3, skip, 4321));  // byte order ignored
            EXPECT_EQ(d.values, values);
            EXPECT_TRUE(has_line(d.out, std::string("ImageReader::read_data:") +
                                            (format == FORMAT_RIGAKU_PILATUS ? "RIGAKU/Pilatus" : "RIGAKU/Eiger") +
                                            " - NX, NY = 2 3"))
                << d.out;

            // Dropping 5 of the 24 data bytes leaves 19, which is four whole values; this time the
            // header asks for little-endian, which makes no difference either.
            const Bytes cut(file.begin(), file.end() - 5);
            const Decoded t = decode_file(cut, make_header(format, 2, 3, skip, 1234));
            EXPECT_EQ(t.values, Values(values.begin(), values.begin() + 4));
            EXPECT_TRUE(has_line(t.out, "ImageReader::read_data - file too short: expected 6 values, read 4"));
        }
    }
}

TEST(PixelDecoder, FormatsWithoutPixelDecodingLeaveTheVectorEmpty)
{
    // Two named formats without pixel decoding and two arbitrary codes. The previous contents must
    // still be cleared, and at verbosity 1 the output is exactly these three lines.
    for (int32_t format : {int32_t{FORMAT_UNKNOWN}, int32_t{FORMAT_MAR345}, 12, -3}) {
        SCOPED_TRACE(format);
        const Decoded d = decode_file(Bytes(5000, 1), make_header(format, 10, 10), 1, Values{1, 2, 3});
        EXPECT_TRUE(d.values.empty());
        EXPECT_EQ(d.out, "ImageReader::read_data()\niverb = 1\nImageReader::read_data - not implemented for format = " +
                             std::to_string(format) + "\n");
    }
}

TEST(PixelDecoder, AbsurdSizesDecodeWhatTheFileHoldsWithoutHugeAllocations)
{
    struct SizeCase {
        int32_t numx, numy;
        size_t values;
        std::string short_line;
    };
    // Each file holds four samples plus one stray byte. A nonpositive dimension decodes nothing
    // and prints no shortfall. Huge dimensions decode the four samples and report the claimed
    // count as a 64-bit product: 2147483647 squared is 4611686014132420609, and 65536 squared
    // already exceeds 32 bits.
    const SizeCase cases[] = {
        {0, 5, 0, ""},
        {-4, 5, 0, ""},
        {5, -4, 0, ""},
        {-2, -3, 0, ""},  // the product is positive, the size is not
        {INT32_MAX, INT32_MAX, 4,
         "ImageReader::read_data - file too short: expected 4611686014132420609 values, read 4"},
        {65536, 65536, 4, "ImageReader::read_data - file too short: expected 4294967296 values, read 4"},
    };
    for (int32_t format : {FORMAT_ADSC, FORMAT_RIGAKU_EIGER}) {
        for (const SizeCase& c : cases) {
            SCOPED_TRACE(std::to_string(format) + ": " + std::to_string(c.numx) + " x " + std::to_string(c.numy));
            // These are the format defaults that apply because the header skip is 0.
            const size_t skip = format == FORMAT_ADSC ? 512 : 3584;
            const size_t bytes = format == FORMAT_ADSC ? 2 : 4;
            const Decoded d = decode_file(Bytes(skip + 4 * bytes + 1, 0), make_header(format, c.numx, c.numy));
            EXPECT_EQ(d.values.size(), c.values);
            // The small capacity shows the vector was not reserved from the header's claimed size.
            EXPECT_LE(d.values.capacity(), 16u);
            if (c.short_line.empty())
                EXPECT_EQ(d.out.find("too short"), std::string::npos) << d.out;
            else
                EXPECT_TRUE(has_line(d.out, c.short_line)) << d.out;
        }
    }
}

TEST(PixelDecoder, FilesEndingBeforeTheirPixelsDecodeNoValue)
{
    struct ShortCase {
        int32_t format;
        size_t file_size;
        int32_t header_skip;
    };
    // Each file ends at or before its pixel offset: the MarCCD header skip of 8192 against an
    // empty file, and an Eiger skip of 5000 against 3000 bytes.
    const ShortCase cases[] = {
        {FORMAT_ADSC, 0, 0},  // an empty file: not even a pointer into it may be formed
        {FORMAT_MARCCD, 0, 8192},
        {FORMAT_RAXIS, 100, 0},
        {FORMAT_RIGAKU_PILATUS, 0, 0},
        {FORMAT_RIGAKU_EIGER, 3000, 5000},
    };
    for (const ShortCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + ": " + std::to_string(c.file_size) + " bytes");
        // Values{5} checks that stale contents are cleared even when nothing is decoded.
        const Decoded d = decode_file(Bytes(c.file_size, 7), make_header(c.format, 3, 2, c.header_skip), 0, Values{5});
        EXPECT_TRUE(d.values.empty());
        EXPECT_TRUE(has_line(d.out, "ImageReader::read_data - file too short: expected 6 values, read 0")) << d.out;
    }
}

TEST(PixelDecoder, APreviousFramesVectorIsReplacedExactly)
{
    const Bytes file = raw_16bit(512, SAMPLES, true);
    // Shorter, equal and longer previous vectors, all filled with 99, must each end as exactly the
    // six decoded values.
    for (size_t previous : {0, 3, 6, 100}) {
        SCOPED_TRACE(previous);
        const Decoded d = decode_file(file, make_header(FORMAT_ADSC, 3, 2, 0, 1234), 0, Values(previous, 99));
        EXPECT_EQ(d.values, SAMPLE_VALUES);
    }
}

TEST(PixelDecoder, OneArgumentFormKeepsTheVerbosity)
{
    TempDir dir;
    testfiles::write_file(dir.file("a.img"), raw_16bit(512, SAMPLES, false));
    ImageReader reader;
    {
        CaptureFd quiet(1);
        ASSERT_EQ(reader.open(dir.file("a.img")), 0);
    }
    reader.header = make_header(FORMAT_ADSC, 3, 2);
    Values v;
    CaptureFd capture(1);
    // The second call omits the verbosity yet prints the iverb = 2 block again, so the level from
    // the first call stays on the reader. dbor 0 reads ADSC big-endian, matching the file.
    reader.read_data(v, 2);
    reader.read_data(v);
    const std::string out = capture.text();
    EXPECT_EQ(reader.iverb, 2);
    EXPECT_EQ(v, SAMPLE_VALUES);
    const std::string once = "ImageReader::read_data()\niverb = 2\nImageReader::read_data:ADSC - NX, NY = 3 2\n";
    EXPECT_EQ(out, once + once);
}

// --- CBF ---

Bytes cbf_file(const Bytes& stream, bool marker = true)
{
    // A minimal CBF text header ending in a blank CRLF line. With marker set, the four bytes after
    // it complete the sequence read_data looks for, and the byte-offset stream follows.
    const std::string head = "###CBF: VERSION 1.5\r\n_array_data.data\r\n;\r\n--CIF-BINARY-FORMAT-SECTION--\r\n"
                             "X-Binary-Element-Type: \"signed 32-bit integer\"\r\n\r\n";
    Bytes b(head.begin(), head.end());
    if (marker)
        b.insert(b.end(), {0x0C, 0x1A, 0x04, 0xD5});
    b.insert(b.end(), stream.begin(), stream.end());
    return b;
}

TEST(PixelDecoder, CbfValuesFollowTheBinarySectionMarker)
{
    // Byte-offset deltas: 05 gives 5, and 80 E8 03 adds 1000 for 1005. 80 00 80 escapes further to
    // the 32-bit delta A0 86 01 00 = 100000, giving 101005. FF subtracts 1, then 01 and 02 give
    // 101005 and 101007.
    const Bytes stream = {0x05, 0x80, 0xE8, 0x03, 0x80, 0x00, 0x80, 0xA0, 0x86, 0x01, 0x00, 0xFF, 0x01, 0x02};
    const Values expected = {5, 1005, 101005, 101004, 101005, 101007};
    for (int32_t format : {FORMAT_XDS_SPECIAL, FORMAT_PILATUS, FORMAT_IMGCIF_CBF}) {
        SCOPED_TRACE(format);
        const Bytes file = cbf_file(stream);
        // The header skip means nothing to CBF files.
        const Decoded d = decode_file(file, make_header(format, 3, 2, 77), 0);
        EXPECT_EQ(d.values, expected);
        // The printed count runs from the start of the matched sequence, which begins at the
        // header's final CRLF CRLF, to the end of the file: 8 bytes of sequence plus the stream.
        const size_t from_match = stream.size() + 8;
        EXPECT_EQ(d.out, "ImageReader::read_data()\n"
                         "ImageReader::read_data:CBF - NX, NY = 3 2\n"
                         "ImageReader::read_data - found data.begin\n"
                         "ImageReader::read_data - " +
                             std::to_string(from_match) +
                             "\n"
                             "ImageReader::read_data - data decompressed\n"
                             "  size = 6\n"
                             "  image_data[0] = 5\n");
    }
}

TEST(PixelDecoder, CbfMarkerAndStreamEdgeCases)
{
    struct CbfCase {
        const char* name;
        Bytes file;
        Values expected;
        std::vector<std::string> lines;
    };
    // The compared bytes are two CRLFs and 0C 1A 04. The cases below show that an eighth byte must
    // exist but its value is not checked.
    const Bytes marker7 = {0x0D, 0x0A, 0x0D, 0x0A, 0x0C, 0x1A, 0x04};
    Bytes only_marker7 = Bytes{'x', 'y'};
    only_marker7.insert(only_marker7.end(), marker7.begin(), marker7.end());
    Bytes marker8 = only_marker7;
    marker8.push_back(0x00);  // the eighth byte is not compared
    Bytes other_eighth = marker8;
    other_eighth.insert(other_eighth.end(), {0x01, 0x01});
    // In the escape case, 80 00 80 asks for four more bytes but only 01 follows, so just the two
    // values before the escape remain. Stream bytes beyond numx times numy are not decoded.
    const CbfCase cases[] = {
        {"no marker", cbf_file({0x01, 0x02}, false), {}, {"ImageReader::read_data - magic not found"}},
        {"marker cut to seven bytes at the end", only_marker7, {}, {"ImageReader::read_data - magic not found"}},
        {"marker and nothing after it", marker8, {},
         {"ImageReader::read_data - found data.begin", "ImageReader::read_data - 8", "  size = 0",
          "  image_data[0] = none", "ImageReader::read_data - file too short: expected 6 values, read 0"}},
        {"any eighth byte", other_eighth, {1, 2},
         {"  size = 2", "  image_data[0] = 1",
          "ImageReader::read_data - file too short: expected 6 values, read 2"}},
        {"stream ending inside an escape", cbf_file({0x01, 0x01, 0x80, 0x00, 0x80, 0x01}), {1, 2},
         {"ImageReader::read_data - file too short: expected 6 values, read 2"}},
        {"more values than the frame", cbf_file(Bytes(20, 0x01)), {1, 2, 3, 4, 5, 6}, {"  size = 6"}},
    };
    for (const CbfCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Values{4, 4} checks that each case replaces previous contents, including when nothing is
        // found.
        const Decoded d = decode_file(c.file, make_header(FORMAT_PILATUS, 3, 2), 0, Values{4, 4});
        EXPECT_EQ(d.values, c.expected);
        for (const std::string& line : c.lines)
            EXPECT_TRUE(has_line(d.out, line)) << line << "\n" << d.out;
    }
}

TEST(PixelDecoder, LargeCbfFrameDecodesIntoEmptyOrReusedVectors)
{
    // Big enough for the decoder's path that streams to memory, which a previous frame's values
    // take when there are enough of them.
    const int32_t numx = 1500, numy = 1000;
    Bytes stream;
    Values expected;
    int32_t previous = 0;
    for (int32_t i = 0; i < numx * numy; ++i) {
        // Values are mostly 0 to 4, with a spike of 20000 to 20006 every 997 pixels.
        const int32_t v = i % 997 == 0 ? 20000 + i % 7 : i % 5;
        const int32_t d = v - previous;
        // Deltas outside -127..127 are written as 80 followed by a 16-bit little-endian delta.
        // -128 is escaped too, since a lone 80 byte starts an escape.
        if (d > -128 && d < 128) {
            stream.push_back(static_cast<unsigned char>(d));
        } else {
            stream.push_back(0x80);
            stream.push_back(static_cast<unsigned char>(d & 0xFF));
            stream.push_back(static_cast<unsigned char>((d >> 8) & 0xFF));
        }
        expected.push_back(v);
        previous = v;
    }
    const Bytes file = cbf_file(stream);
    // No previous values, half a frame, and more than a frame.
    for (size_t previous : {size_t{0}, expected.size() / 2, expected.size() + 3}) {
        SCOPED_TRACE(previous);
        const Decoded d = decode_file(file, make_header(FORMAT_PILATUS, numx, numy), 0, Values(previous, -5));
        EXPECT_EQ(d.values, expected);
    }
}

// --- Bruker ---

struct BrukerFrame {
    // pixelb1 and pixelb2 are the byte widths of main samples and underflow entries. under, over1
    // and over2 are the entry counts written to NOVERFL. counts, minimum and maximum are the
    // header statistics that read_data compares with what it decodes.
    int32_t numx = 2, numy = 2;
    int pixelb1 = 1, pixelb2 = 1;
    int32_t under = -1, over1 = 0, over2 = 0, baseline = 0;
    int64_t counts = 0;
    int32_t minimum = 0, maximum = 0;
    std::vector<uint32_t> samples, under_table, over1_table, over2_table;
};

constexpr size_t BRUKER_SKIP = 7680;  // 15 header blocks

void put_record(Bytes& b, int k, const std::string& key, const std::string& value)
{
    // Record k occupies bytes 80k to 80k+79: the key padded to 8 characters, then the value padded
    // to fill the record.
    std::string record = key;
    record.resize(8, ' ');
    record += value;
    record.resize(80, ' ');
    std::copy(record.begin(), record.end(), b.begin() + 80 * k);
}

void put_le(Bytes& b, uint32_t v, int bytes)
{
    // Writes the low bytes of v, least significant first.
    for (int i = 0; i < bytes; ++i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void pad16(Bytes& b, size_t from)
{
    // Pads the section that began at from to a multiple of 16 bytes; an empty section gets no
    // padding.
    while ((b.size() - from) % 16)
        b.push_back(0);
}

Bytes bruker_file(const BrukerFrame& f)
{
    // Header records not set stay blank. Every section except the final 32-bit table is padded to
    // 16 bytes, so one_byte_frame's sections start at 7680, 7696, 7712 and 7728.
    Bytes b(BRUKER_SKIP, ' ');
    put_record(b, 0, "FORMAT :", "86");
    put_record(b, 1, "VERSION:", "101");
    put_record(b, 2, "HDRBLKS:", "15");
    put_record(b, 19, "NCOUNTS:", std::to_string(f.counts) + " 0");
    put_record(b, 20, "NOVERFL:",
               std::to_string(f.under) + " " + std::to_string(f.over1) + " " + std::to_string(f.over2));
    put_record(b, 21, "MINIMUM:", std::to_string(f.minimum));
    put_record(b, 22, "MAXIMUM:", std::to_string(f.maximum));
    put_record(b, 39, "NPIXELB:", std::to_string(f.pixelb1) + " " + std::to_string(f.pixelb2));
    put_record(b, 79, "NEXP   :", "1 0 " + std::to_string(f.baseline) + " 0 0");
    size_t from = b.size();
    for (uint32_t s : f.samples)
        put_le(b, s, f.pixelb1);
    pad16(b, from);
    from = b.size();
    for (uint32_t s : f.under_table)
        put_le(b, s, f.pixelb2);
    pad16(b, from);
    from = b.size();
    for (uint32_t s : f.over1_table)
        put_le(b, s, 2);
    pad16(b, from);
    for (uint32_t s : f.over2_table)
        put_le(b, s, 4);
    return b;
}

struct BrukerCase {
    const char* name;
    BrukerFrame frame;
    Values expected;
    std::vector<std::string> lines;  // at verbosity 1
};

// Baseline 10 is added to ordinary values, so 5 gives 15. Each 0 takes the next underflow entry
// unchanged (3, then 4). Each 255 takes the next 16-bit entry plus the baseline (300 gives 310). A
// 16-bit entry of 65535 is itself replaced by the next 32-bit entry (100000 gives 100010). The
// third 255 finds no 16-bit entry left and becomes 265. The eight values sum to 100635, the header
// count.
BrukerFrame one_byte_frame()
{
    BrukerFrame f;
    f.numx = 4;
    f.numy = 2;
    f.under = 2;
    f.over1 = 2;
    f.over2 = 1;
    f.baseline = 10;
    f.counts = 100635;
    f.minimum = 3;
    f.maximum = 100010;
    f.samples = {5, 0, 255, 255, 0, 7, 255, 1};
    f.under_table = {3, 4};
    f.over1_table = {300, 65535};
    f.over2_table = {100000};
    return f;
}

std::vector<BrukerCase> bruker_cases()
{
    std::vector<BrukerCase> cases;
    cases.push_back({"one-byte samples: 255 takes a 16-bit entry, 65535 then a 32-bit entry", one_byte_frame(),
                     {15, 3, 310, 100010, 4, 17, 265, 11},
                     {"skip,size(under)= 7696 2", "skip,size(over1)= 7712 4", "skip,size(over2)= 7728 4",
                      "size(x*y)= 8", "info: expected, observed, difference or additional",
                      "info: m_under,  n_under,  d_under  = 2 2 0", "info: m_over1,  n_over1,  d_over1  = 2 2 1",
                      "info: m_over2,  n_over2,  d_over2  = 1 1 0",
                      "info: m_counts, n_counts, d_counts = 100635 100635 0 8",
                      "info: m_minimum, n_minimum         = 3 3",
                      "info: m_maximum, n_maximum         = 100010 100010"}});

    // For two-byte samples only 65535 calls for a 32-bit entry, and 255 is an ordinary value. With
    // under left at -1, the baseline of 10 is not added.
    BrukerFrame two;
    two.pixelb1 = 2;
    two.over2 = 1;
    two.baseline = 10;
    two.samples = {255, 65535, 0, 40000};
    two.over2_table = {70000};
    cases.push_back({"two-byte samples: only 65535 is replaced; m_under -1 adds no baseline", two,
                     {255, 70000, 0, 40000},
                     {"info: m_over2,  n_over2,  d_over2  = 1 1 0", "info: m_minimum, n_minimum         = 0 0"}});

    // under 0 adds the baseline to every value, zeros included. The 65535 has no 32-bit entry, so
    // it stays and becomes 65545; the values sum to 65578.
    BrukerFrame zero_under = two;
    zero_under.under = 0;
    zero_under.over2 = 0;
    zero_under.over2_table = {};
    zero_under.samples = {0, 1, 65535, 2};
    cases.push_back({"m_under 0 adds the baseline to every value, zeros too; a missing 32-bit entry", zero_under,
                     {10, 11, 65545, 12},
                     {"info: m_over2,  n_over2,  d_over2  = 0 0 1",
                      "info: m_counts, n_counts, d_counts = 0 65578 65578 4"}});

    // The first 0 becomes 500 with no baseline, the second 0 finds no entry and stays 0, and each
    // 9 gets the baseline of 5.
    BrukerFrame wide_under;
    wide_under.under = 1;
    wide_under.pixelb2 = 2;
    wide_under.baseline = 5;
    wide_under.samples = {0, 0, 9, 9};
    wide_under.under_table = {500};
    cases.push_back({"two-byte underflow entries, one missing", wide_under, {500, 0, 14, 14},
                     {"info: m_under,  n_under,  d_under  = 1 1 1"}});

    // 0xFFFFFFFF decodes as -1 and is left out of the count and minimum: 5 + 70000 = 70005,
    // minimum 5.
    BrukerFrame four;
    four.pixelb1 = 4;
    four.numx = 3;
    four.numy = 1;
    four.samples = {0xFFFFFFFF, 5, 70000};
    cases.push_back({"four-byte samples; -1 stays out of the statistics", four, {-1, 5, 70000},
                     {"info: m_counts, n_counts, d_counts = 0 70005 70005 2",
                      "info: m_minimum, n_minimum         = 0 5"}});

    // 512 * 512 one-byte samples are 262144 bytes, a multiple of 16, so the underflow table starts
    // at 7680 + 262144 = 269824. Its 3 bytes, padded to 16, put the 16-bit table at 269840.
    BrukerFrame big;
    big.numx = big.numy = 512;
    big.under = 3;
    big.over1 = 1;
    big.samples.assign(512 * 512, 1);
    big.samples[0] = 0;
    big.samples[10] = 0;
    big.samples[20] = 0;
    big.samples[512 * 512 - 1] = 255;
    big.under_table = {7, 8, 9};
    big.over1_table = {4000};
    Values big_expected(512 * 512, 1);
    big_expected[0] = 7;
    big_expected[10] = 8;
    big_expected[20] = 9;
    big_expected[512 * 512 - 1] = 4000;
    cases.push_back({"512 x 512 one-byte samples need no padding; 3 underflow bytes take 16", big, big_expected,
                     {"skip,size(under)= 269824 3", "skip,size(over1)= 269840 2"}});
    return cases;
}

TEST(PixelDecoder, BrukerTablesReplaceValuesInOrder)
{
    for (const BrukerCase& c : bruker_cases()) {
        SCOPED_TRACE(c.name);
        const BrukerFrame& f = c.frame;
        // Verbosity 1 is needed for the info lines the cases check.
        const Decoded d = decode_file(bruker_file(f), make_header(FORMAT_BRUKER, f.numx, f.numy, BRUKER_SKIP), 1);
        EXPECT_EQ(d.values, c.expected);
        for (const std::string& line : c.lines)
            EXPECT_TRUE(has_line(d.out, line)) << line << "\n" << d.out;
        EXPECT_TRUE(has_line(d.out, "skip updated from header to 7680"));
        EXPECT_EQ(d.out.find("too short"), std::string::npos);
    }
}

TEST(PixelDecoder, BrukerVerboseReportLines)
{
    const BrukerFrame f = one_byte_frame();
    const Decoded d = decode_file(bruker_file(f), make_header(FORMAT_BRUKER, f.numx, f.numy, BRUKER_SKIP), 3);
    // At verbosity 3 each parsed header record is echoed: its index, the value field padded to the
    // 72 characters after the key, and the fields taken from it.
    auto value_line = [](const std::string& k, const std::string& text, const std::string& rest) {
        std::string t = text;
        t.resize(72, ' ');
        return "#value(" + k + ")=" + t + rest;
    };
    // byte = 7688 is where the eight one-byte samples end. The final-image rows and columns count
    // from 1, with row 1 being the first numx values.
    const std::vector<std::string> lines = {
        "iverb = 3",
        value_line("00", "86", " m_format= 86"),
        value_line("01", "101", " m_version= 101"),
        value_line("02", "15", " m_hdrblks= 15"),
        value_line("19", "100635 0", " m_counts= 100635"),
        value_line("20", "2 2 1", " m_under,m_over1,m_over2= 2 2 1"),
        value_line("21", "3", " m_minimum= 3"),
        value_line("22", "100010", " m_maximum 100010"),
        value_line("39", "1 1", " m_pixelb1,m_pixelb2= 1 1"),
        value_line("79", "1 0 10 0 0", " baseline= 10"),
        "last q = 1",
        "skip   = 7696",
        "size   = 8",
        "byte   = 7688",
        "count  = 8",
        "#over2:byte,n_over2= 7728 1",
        "Final-image(top): row, col, data[row,col]",
        "1 1 15",
        "1 4 100010",
        "2 1 4",
        "2 4 11",
        "Final-image(bot)",
    };
    for (const std::string& line : lines)
        EXPECT_TRUE(has_line(d.out, line)) << line << "\n" << d.out;
    // The last row must be printed before the closing marker.
    EXPECT_LT(d.out.find("2 4 11"), d.out.find("Final-image(bot)"));
}

TEST(PixelDecoder, TruncatedBrukerFramesDecodeWhatIsThere)
{
    const BrukerFrame f = one_byte_frame();
    const Bytes whole = bruker_file(f);
    struct Cut {
        size_t length;
        Values expected;
        std::vector<std::string> lines;
    };
    // The cuts fall at 7685, after five samples; at 7697, after the padded samples and one
    // underflow byte; and at 7714, after two sections and one 16-bit entry. 80 * 20 + 30 ends
    // inside the NOVERFL record.
    const Cut cuts[] = {
        // Inside the main image: five samples, and no table entries to replace them with.
        {BRUKER_SKIP + 5, {15, 0, 265, 265, 0},
         {"ImageReader::read_data - file too short: expected 8 values, read 5",
          "info: m_under,  n_under,  d_under  = 2 0 2"}},
        // Inside the underflow table: one entry read.
        {BRUKER_SKIP + 17, {15, 3, 265, 265, 0, 17, 265, 11},
         {"info: m_under,  n_under,  d_under  = 2 1 1", "info: m_over1,  n_over1,  d_over1  = 2 0 3"}},
        // Inside the 16-bit table: one entry read; the 32-bit table is gone.
        {BRUKER_SKIP + 34, {15, 3, 310, 265, 4, 17, 265, 11},
         {"info: m_over1,  n_over1,  d_over1  = 2 1 2", "info: m_over2,  n_over2,  d_over2  = 1 0 0"}},
        // Only the header records that fit: no integers beyond.
        {80 * 20 + 30, {}, {"ImageReader::read_data - file too short: expected 8 values, read 0"}},
        {0, {}, {"ImageReader::read_data - file too short: expected 8 values, read 0"}},
    };
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.length);
        const Bytes file(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(c.length));
        const Decoded d = decode_file(file, make_header(FORMAT_BRUKER, f.numx, f.numy, BRUKER_SKIP), 2);
        EXPECT_EQ(d.values, c.expected);
        for (const std::string& line : c.lines)
            EXPECT_TRUE(has_line(d.out, line)) << line << "\n" << d.out;
    }
}

TEST(PixelDecoder, BrukerSampleSizesOutsideOneToFourBytesAreRefused)
{
    // Each listed pair of main and underflow widths must leave the vector empty and print both
    // widths.
    for (auto [b1, b2, under] : {std::tuple{0, 1, -1}, std::tuple{5, 1, -1}, std::tuple{8, 1, 0}, std::tuple{1, 0, 2},
                                 std::tuple{1, 9, 1}}) {
        SCOPED_TRACE(std::to_string(b1) + " " + std::to_string(b2));
        BrukerFrame f;
        f.pixelb1 = b1;
        f.pixelb2 = b2;
        f.under = under;
        f.samples = {};
        Bytes file = bruker_file(f);
        // The extra bytes make sure the widths cause the refusal, not a short file.
        file.resize(file.size() + 64, 1);
        const Decoded d = decode_file(file, make_header(FORMAT_BRUKER, 2, 2, BRUKER_SKIP), 0, Values{1});
        EXPECT_TRUE(d.values.empty());
        EXPECT_TRUE(has_line(d.out, "ImageReader::read_data - BRUKER bytes per pixel not supported: "
                                    "m_pixelb1,m_pixelb2= " +
                                        std::to_string(b1) + " " + std::to_string(b2)))
            << d.out;
    }
}

// A frame whose data give more pixels than the bound is refused whole, for every layout; one whose
// header alone claims more, its data falling short, decodes what is there as before.
TEST(PixelDecoder, FramesGivingMorePixelsThanTheBoundAreRefused)
{
    // Previous vectors of 20 sevens let the refused cases show that the storage is released, not
    // just cleared.
    constexpr int64_t bound = 10;
    BrukerFrame bruker;
    bruker.numx = 4;
    bruker.numy = 4;
    struct BoundCase {
        const char* name;
        Bytes file;
        ImageHeader header;
        bool refused;
        size_t values;  // decoded when not refused
    };
    // Each 01 byte in the stream decodes to one value.
    const auto one_byte_values = [](size_t n) { return cbf_file(Bytes(n, 0x01)); };
    const auto bruker_with = [&](int bytes, size_t samples) {
        BrukerFrame f = bruker;
        f.pixelb1 = bytes;
        f.samples.assign(samples, 3);
        return bruker_file(f);
    };
    // Thirteen bytes give three values, +1000, -1000 (FC18) and +100000, so the byte count alone
    // would exceed the bound.
    const Bytes escapes = {0x80, 0xE8, 0x03, 0x80, 0x18, 0xFC, 0x80, 0x00, 0x80, 0xA0, 0x86, 0x01, 0x00};
    Bytes cut_escape(10, 0x01);
    cut_escape.push_back(0x80);
    // A 5 x 2 header caps the 16 samples at the bound. The 43-byte Eiger data holds ten whole
    // values. Bruker frames are judged by the samples present, so 11 two-byte samples are refused
    // while 8 four-byte samples are decoded.
    const BoundCase cases[] = {
        {"16-bit frame given whole", raw_16bit(512, std::vector<uint16_t>(16, 9), true),
         make_header(FORMAT_ADSC, 4, 4, 0, 1234), true, 0},
        {"16-bit frame given up to the bound", raw_16bit(512, std::vector<uint16_t>(10, 9), true),
         make_header(FORMAT_ADSC, 4, 4, 0, 1234), false, 10},
        {"16-bit frame of the bound itself", raw_16bit(512, std::vector<uint16_t>(16, 9), true),
         make_header(FORMAT_ADSC, 5, 2, 0, 1234), false, 10},
        {"32-bit frame given whole", Bytes(3584 + 4 * 16, 0), make_header(FORMAT_RIGAKU_EIGER, 4, 4), true, 0},
        {"32-bit frame one value short of more", Bytes(3584 + 4 * 10 + 3, 0), make_header(FORMAT_RIGAKU_EIGER, 4, 4),
         false, 10},
        {"byte-offset frame given whole", one_byte_values(16), make_header(FORMAT_PILATUS, 4, 4), true, 0},
        {"byte-offset frame one value beyond", one_byte_values(11), make_header(FORMAT_PILATUS, 4, 4), true, 0},
        // More bytes than the bound, but escapes make them fewer values.
        {"byte-offset escapes", cbf_file(escapes), make_header(FORMAT_PILATUS, 4, 4), false, 3},
        {"byte-offset escape cut off", cbf_file(cut_escape), make_header(FORMAT_PILATUS, 4, 4), false, 10},
        {"byte-offset without marker", cbf_file(Bytes(40, 1), false), make_header(FORMAT_PILATUS, 4, 4), false, 0},
        {"Bruker of one byte a pixel", bruker_with(1, 16), make_header(FORMAT_BRUKER, 4, 4, BRUKER_SKIP), true, 0},
        {"Bruker of two bytes a pixel", bruker_with(2, 11), make_header(FORMAT_BRUKER, 4, 4, BRUKER_SKIP), true, 0},
        {"Bruker of four bytes a pixel", bruker_with(4, 8), make_header(FORMAT_BRUKER, 4, 4, BRUKER_SKIP), false, 8},
    };
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = decode_file(c.file, c.header, 0, Values(20, 7), bound);
        EXPECT_EQ(d.refused, c.refused);
        EXPECT_EQ(has_line(d.out, "ImageReader::read_data - file gives more than 10 pixels, not decoded"), c.refused)
            << d.out;
        if (c.refused) {
            EXPECT_TRUE(d.values.empty());
            // Capacity 0 shows the storage of the 20 previous values was released.
            EXPECT_EQ(d.values.capacity(), 0u);
            EXPECT_EQ(d.out.find("too short"), std::string::npos) << d.out;
        } else {
            EXPECT_EQ(d.values.size(), c.values) << d.out;
        }
    }
}

}  // namespace
