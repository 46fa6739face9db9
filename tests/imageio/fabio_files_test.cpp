// Files written by fabio, an independent reader and writer of detector formats, with known
// pixel arrays and geometry (tests/fabio/write_files.py): Xelpor must read the same geometry
// and decode exactly the same pixel values, from the plain file and from gzip and bzip2 copies.
// Skipped when /usr/bin/python3 has no fabio.
#include <cmath>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "capture.h"
#include "header_buffer.h"
#include "header_front_end.h"
#include "image_reader.h"
#include "test_files.h"

using testfiles::CaptureFd;
using testfiles::TempDir;

namespace {

// SetUp skips the whole fixture unless this interpreter is executable.
constexpr const char* PYTHON = "/usr/bin/python3";

// One manifest line: the file name, the expected format code, then "name=value" pairs checked
// against the header; a format of 0 marks a file the reader must refuse as unknown.
struct FabioFile {
    std::string name;
    int32_t format = -1;
    std::map<std::string, std::string> fields;  // ImageHeader field name -> expected value
};

std::vector<FabioFile> read_manifest(const std::string& path)
{
    // A missing or empty manifest gives an empty list, which SetUp turns into a failure.
    std::vector<FabioFile> files;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        FabioFile f;
        // Lines that do not start with a name and an integer, blank lines among them, are skipped.
        if (!(words >> f.name >> f.format))
            continue;
        std::string word;
        while (words >> word) {
            const size_t eq = word.find('=');
            // A word without '=' makes eq npos, so the key is the whole word, and npos + 1 wraps
            // to 0, so the value is the whole word too; a repeated key keeps its last value.
            f.fields[word.substr(0, eq)] = word.substr(eq + 1);
        }
        files.push_back(f);
    }
    return files;
}

// Pointers to members let expect_fields read any listed field as h.*pointer, without a switch on
// the name.
const std::map<std::string, float ImageHeader::*> FLOAT_FIELDS = {
    {"dist", &ImageHeader::dist},   {"wave", &ImageHeader::wave},   {"osca", &ImageHeader::osca},
    {"phis", &ImageHeader::phis},   {"phie", &ImageHeader::phie},   {"omes", &ImageHeader::omes},
    {"omee", &ImageHeader::omee},   {"chis", &ImageHeader::chis},   {"chie", &ImageHeader::chie},
    {"twot", &ImageHeader::twot},   {"pixx", &ImageHeader::pixx},   {"pixy", &ImageHeader::pixy},
    {"beax", &ImageHeader::beax},   {"beay", &ImageHeader::beay},   {"etime", &ImageHeader::etime},
    {"thick", &ImageHeader::thick},
};

const std::map<std::string, int32_t ImageHeader::*> INT_FIELDS = {
    {"numx", &ImageHeader::numx}, {"numy", &ImageHeader::numy}, {"skip", &ImageHeader::skip},
    {"dbor", &ImageHeader::dbor}, {"ovld", &ImageHeader::ovld},
};

void expect_fields(const ImageHeader& h, const FabioFile& f)
{
    for (const auto& [name, text] : f.fields) {
        SCOPED_TRACE(name);
        if (FLOAT_FIELDS.count(name)) {
            const double expected = std::stod(text);
            const float got = h.*FLOAT_FIELDS.at(name);
            // The tolerance is relative above magnitude 1 and absolute below it: an expected 350
            // allows 0.0035, while an expected 0.5 allows 1e-5.
            EXPECT_NEAR(got, expected, 1e-5 * std::max(1.0, std::fabs(expected)));
        } else if (INT_FIELDS.count(name)) {
            EXPECT_EQ(h.*INT_FIELDS.at(name), std::stol(text));
        } else {
            // A name in neither table fails the test, so a misspelt manifest key cannot check
            // nothing.
            ADD_FAILURE() << "manifest names an unknown field";
        }
    }
}

std::vector<int32_t> read_values(const std::string& path)
{
    const std::string bytes = testfiles::read_file(path);
    // The file holds raw 32-bit values; trailing bytes short of a whole value are dropped, so 10
    // bytes give 2 values.
    std::vector<int32_t> values(bytes.size() / 4);
    // Skips memcpy for an empty vector, whose data() may be null.
    if (!values.empty())
        std::memcpy(values.data(), bytes.data(), values.size() * 4);  // little-endian host
    return values;
}

// What get_header does, but returning the reader's result instead of ending the process on an
// unknown format or a rejected header. The header is read by content, whatever the name.
struct HeaderRead {
    // It stays -1 when no bytes could be read, which keeps that case apart from the reader's 0
    // (unknown format) and 1 (header read).
    int32_t result = -1;
    ImageHeader h;
    std::string out;
};

HeaderRead read_header(const std::string& path)
{
    HeaderRead read;
    std::vector<unsigned char> buffer(HEADER_BUFFER_SIZE, 0);
    const int32_t n = read_header_bytes(path.c_str(), buffer.data());
    // Nothing was read: result stays -1 and out stays empty.
    if (n <= 0)
        return read;
    // Marks where the file's n bytes end inside the zeroed buffer, so the reader stops there.
    place_end_mark(buffer.data(), n);
    // Standard output is captured while the reader runs, so an "ERROR: cannot determine file
    // format" message lands in read.out.
    CaptureFd out(1);
    read.result = get_header_from_buffer(buffer.data(), read.h);
    read.out = out.text();
    return read;
}

// The whole load the view does: open (decompressing by name), header, pixels.
struct Load {
    int32_t open = -1;
    HeaderRead header;
    std::vector<int32_t> pixels;
};

Load load(const std::string& path)
{
    Load run;
    // The header is read from the content first; open then decompresses by the name's suffix.
    run.header = read_header(path);
    CaptureFd quiet(1);
    ImageReader reader;
    run.open = reader.open(path);
    // Pixels are decoded only when open and the header read both succeeded, and the header read
    // above is handed to the reader first.
    if (run.open == 0 && run.header.result == 1) {
        reader.header = run.header.h;
        reader.read_data(run.pixels, 0);
    }
    return run;
}

class FabioFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (access(PYTHON, X_OK) != 0)
            GTEST_SKIP() << PYTHON << " is missing";
        const testfiles::RunResult r =
            testfiles::run_program(PYTHON, {XELPOR_SOURCE_DIR "/tests/fabio/write_files.py", dir.path()});
        // Status 77 from the script means fabio cannot be imported; any other nonzero status fails
        // with the script's error output.
        if (r.status == 77)
            GTEST_SKIP() << PYTHON << " has no fabio (Debian package python3-fabio)";
        ASSERT_EQ(r.status, 0) << r.err;
        files = read_manifest(dir.file("manifest.txt"));
        // An empty manifest would let both tests pass without checking anything.
        ASSERT_FALSE(files.empty());
    }

    TempDir dir;
    std::vector<FabioFile> files;
};

TEST_F(FabioFiles, HeadersGiveTheFormatAndGeometryWritten)
{
    for (const FabioFile& f : files) {
        SCOPED_TRACE(f.name);
        const HeaderRead read = read_header(dir.file(f.name));
        // Files listed with format 0 must be refused: result 0 and the message on standard output.
        if (f.format == 0) {
            EXPECT_EQ(read.result, 0);
            EXPECT_NE(read.out.find("ERROR: cannot determine file format"), std::string::npos) << read.out;
            continue;
        }
        EXPECT_EQ(read.result, 1) << read.out;
        EXPECT_EQ(read.h.format, f.format);
        // Only the fields the manifest lists for this file are compared.
        expect_fields(read.h, f);
    }
}

TEST_F(FabioFiles, PixelsDecodeExactlyPlainAndCompressed)
{
    int compared = 0;
    for (const FabioFile& f : files) {
        const std::string values_file = dir.file(f.name + ".i32");
        // Files without a matching .i32 values file are checked for their header only.
        if (access(values_file.c_str(), R_OK) != 0)
            continue;  // a format whose pixels are not decoded
        ++compared;
        const std::vector<int32_t> expected = read_values(values_file);
        const testfiles::Bytes content = testfiles::to_bytes(testfiles::read_file(dir.file(f.name)));
        // The compressed copies hold exactly the same bytes; their suffix makes open decompress
        // them.
        testfiles::write_gzip(dir.file(f.name + ".gz"), content);
        testfiles::write_bzip2(dir.file(f.name + ".bz2"), content);
        for (const std::string suffix : {"", ".gz", ".bz2"}) {
            SCOPED_TRACE(f.name + suffix);
            const Load run = load(dir.file(f.name + suffix));
            EXPECT_EQ(run.open, 0);
            EXPECT_EQ(run.header.result, 1) << run.header.out;
            EXPECT_EQ(run.header.h.format, f.format);
            EXPECT_EQ(run.pixels, expected);
        }
    }
    // Fails when no file at all had a values file to compare against.
    EXPECT_GT(compared, 0);
}

}  // namespace
