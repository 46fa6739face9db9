/*
 * Tests get_header, which reads a file's leading bytes whether plain, gzip or bzip2, puts an end
 * mark after them and hands the buffer to the reader registered for the detected format, then
 * applies zorbel_header_* environment overrides chosen by the file's position in
 * zorbel_header_files. The fixture installs accepting_reader for FORMAT_RAXIS, which copies what
 * it is given into seen_buffer and seen_record, so tests can inspect exactly what the front end
 * passed on. The reader table and the environment are shared by the whole process, so SetUp and
 * TearDown must pair their replace_header_reader calls and clear the overrides. Parameterised
 * suites cover packing, calls that end the process, and override parsing.
 */
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "capture.h"
#include "header_buffer.h"
#include "header_front_end.h"
#include "test_files.h"

using testfiles::Bytes;
using testfiles::CaptureFd;
using testfiles::TempDir;

namespace {

// What the stand-in reader saw of the last header buffer and the record it was handed.
std::vector<unsigned char> seen_buffer;
ImageHeader seen_record;

// Copies the full HEADER_BUFFER_SIZE bytes rather than only the data, so tests can also check the
// fill after the end mark. It writes 42 into numx as a marker that the reader's values reach the
// returned record, and returns 1 to accept.
int accepting_reader(const unsigned char* buffer, ImageHeader& h)
{
    seen_buffer.assign(buffer, buffer + HEADER_BUFFER_SIZE);
    seen_record = h;
    h.numx = 42;
    return 1;
}

// Returning 0 makes get_header print "Error reading file header" and exit with status 1, while
// get_header_from_buffer returns 0.
int rejecting_reader(const unsigned char*, ImageHeader&) { return 0; }

// Prints without a newline before header_fatal(3), so the exit case can show that this text still
// reaches the output and that the status is 3.
int fatal_reader(const unsigned char*, ImageHeader&)
{
    std::printf("Missing block, no newline yet");
    header_fatal(3);
}

// The repeating alphabet makes a shifted or truncated copy visible, and the leading "RAXIS" is
// what format detection recognises. The min keeps a short buffer from being overrun, so size 3
// gives just "RAX".
Bytes raxis_content(size_t size)
{
    Bytes b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = static_cast<unsigned char>('a' + i % 26);
    std::memcpy(b.data(), "RAXIS", std::min<size_t>(5, size));
    return b;
}

// The order is relied on: EveryOverrideReachesItsOwnField sets values 1 to 29 in this order, the
// first 14 being float fields. detn and date are then set again with text.
const char* const OVERRIDE_SUFFIXES[] = {
    "dist", "wave", "osca", "phis", "phie", "omes", "omee", "chis", "chie", "kaps",
    "kape", "twot", "pixx", "pixy", "numx", "numy", "beax", "beay", "ovld", "epoch",
    "etime", "flux", "thick", "fpol", "msec", "skip", "dbor", "detn", "date"};

// Header reads through files in a private folder, with the R-AXIS reader replaced by a
// stand-in and no override variables left from the environment.
class HeaderFrontEnd : public testing::Test {
protected:
    void SetUp() override
    {
        // The previous reader is kept so that TearDown can restore it; otherwise later tests would
        // still see accepting_reader.
        previous_reader_ = replace_header_reader(FORMAT_RAXIS, accepting_reader);
        // Variables left by the shell or by an earlier test would otherwise change the fields
        // under test.
        unset_overrides();
        // Cleared so that a test expecting no reader call can check that seen_buffer is still
        // empty.
        seen_buffer.clear();
        seen_record = ImageHeader();
    }
    void TearDown() override
    {
        replace_header_reader(FORMAT_RAXIS, previous_reader_);
        unset_overrides();
    }
    static void unset_overrides()
    {
        unsetenv("zorbel_header_files");
        // Only indices 1 to 3 are cleared, because no test here sets a higher one.
        for (int k = 1; k <= 3; ++k)
            for (const char* suffix : OVERRIDE_SUFFIXES)
                unsetenv(("zorbel_header_" + std::to_string(k) + "_" + suffix).c_str());
    }
    std::string write(const std::string& name, const Bytes& content)
    {
        const std::string path = dir_.file(name);
        testfiles::write_file(path, content);
        return path;
    }
    // Reads a header, returning the record and what was printed on standard output.
    static ImageHeader read(const std::string& path, std::string& out)
    {
        // Standard output is captured while get_header runs, so the format line and any override
        // warnings land in out.
        CaptureFd capture(1);
        ImageHeader h = get_header(path);
        out = capture.text();
        return h;
    }

    TempDir dir_;

private:
    HeaderReader previous_reader_ = nullptr;
};

enum class Packing { plain, gzip, bzip2 };

struct ContentCase {
    const char* name;
    const char* file_name;
    // In some cases the packing deliberately disagrees with the file name's suffix, to show that
    // detection goes by content.
    Packing packing;
    size_t size;
};

// Lets gtest name a failing parameter by its name instead of dumping the struct.
void PrintTo(const ContentCase& c, std::ostream* os) { *os << c.name; }

// Size 6 is the smallest that keeps "RAXIS" intact once the last byte gives way to the end mark.
// HEADER_BUFFER_SIZE fills the buffer exactly, and 10000 is more than it can hold.
const ContentCase CONTENT_CASES[] = {
    {"Plain", "frame_001.img", Packing::plain, 300},
    {"PlainNamedBzip2", "frame_001.img.bz2", Packing::plain, 300},
    {"PlainNamedGzip", "frame_001.img.gz", Packing::plain, 300},
    {"GzipWithoutSuffix", "frame_001.img", Packing::gzip, 300},
    {"GzipNamedBzip2", "frame_001.bz2", Packing::gzip, 300},
    {"Bzip2WithoutSuffix", "frame_001.img", Packing::bzip2, 300},
    {"Bzip2NamedGzip", "frame_001.gz", Packing::bzip2, 300},
    {"SixBytes", "six", Packing::plain, 6},
    {"BufferSizeExactly", "exact", Packing::plain, HEADER_BUFFER_SIZE},
    {"LongPlain", "long.img", Packing::plain, 10000},
    {"LongGzip", "long.img", Packing::gzip, 10000},
    {"LongBzip2", "long.img", Packing::bzip2, 10000},
};

class HeaderContent : public HeaderFrontEnd, public testing::WithParamInterface<ContentCase> {};

TEST_P(HeaderContent, BufferHoldsContentWithEndMarkByContentNotName)
{
    const ContentCase& c = GetParam();
    const Bytes content = raxis_content(c.size);
    const std::string path = dir_.file(c.file_name);
    switch (c.packing) {
    case Packing::plain:
        testfiles::write_file(path, content);
        break;
    case Packing::gzip:
        testfiles::write_gzip(path, content);
        break;
    case Packing::bzip2:
        testfiles::write_bzip2(path, content);
        break;
    }

    std::string out;
    const ImageHeader h = read(path, out);

    EXPECT_EQ(out, " >>> Image format detected as RAXIS\n");
    EXPECT_EQ(h.format, FORMAT_RAXIS);
    EXPECT_EQ(h.numx, 42);
    // The end mark takes the place of the last byte read. For size 300, bytes 0 to 298 match the
    // content, byte 299 is the mark, header_data_size is 299 and bytes 300 onwards are zero. For
    // 10000, the mark is in the buffer's last byte.
    const size_t taken = std::min(c.size, HEADER_BUFFER_SIZE);
    EXPECT_EQ(header_data_size(), static_cast<int32_t>(taken - 1));
    ASSERT_EQ(seen_buffer.size(), HEADER_BUFFER_SIZE);
    EXPECT_EQ(seen_buffer[taken - 1], HEADER_END_MARK);
    EXPECT_TRUE(std::equal(content.begin(), content.begin() + taken - 1, seen_buffer.begin()));
    EXPECT_TRUE(std::all_of(seen_buffer.begin() + taken, seen_buffer.end(), [](unsigned char b) { return b == 0; }));
    // The reader gets the record as clear_header leaves it, with the format set.
    EXPECT_EQ(seen_record.format, FORMAT_RAXIS);
    EXPECT_EQ(seen_record.detn, "N/A");
    EXPECT_TRUE(std::isnan(seen_record.dist));
    EXPECT_EQ(seen_record.msec, -1);
}

// The lambda names each instance after its case, which gtest needs to be a valid identifier.
INSTANTIATE_TEST_SUITE_P(Files, HeaderContent, testing::ValuesIn(CONTENT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Covers an empty plain, bzip2 and gzip file, a missing file and a folder. Even with an override
// set for empty.img, none of them produces output, calls the reader or receives overrides.
TEST_F(HeaderFrontEnd, NothingToReadGivesInitialRecordSilently)
{
    testfiles::write_file(dir_.file("empty.img"), Bytes());
    testfiles::write_bzip2(dir_.file("empty.bz2"), Bytes());
    testfiles::write_gzip(dir_.file("empty.gz"), Bytes());
    const std::string paths[] = {dir_.file("empty.img"), dir_.file("empty.bz2"), dir_.file("empty.gz"),
                                 dir_.file("missing.img"), dir_.path()};
    setenv("zorbel_header_files", "empty.img empty.bz2", 1);
    setenv("zorbel_header_1_dist", "100", 1);
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        std::string out;
        const ImageHeader h = read(path, out);
        EXPECT_EQ(out, "");
        EXPECT_EQ(h.format, FORMAT_UNKNOWN);
        EXPECT_EQ(h.numx, 0);
        EXPECT_EQ(h.detn, "N/A");
        EXPECT_TRUE(std::isnan(h.dist)) << "no override without a header";
        EXPECT_TRUE(seen_buffer.empty());
    }
}

// Return values: the byte count, capped at the buffer (8192 for the long files); -1 for an empty
// plain file or a missing one; 0 for an empty bzip2 file. The 0xAA sentinel shows nothing beyond
// the bytes read is written.
TEST_F(HeaderFrontEnd, ReadHeaderBytesFillsOnlyWhatItReads)
{
    const Bytes content = raxis_content(10000);
    struct Case {
        std::string path;
        int32_t result;
        size_t compared;  // leading bytes that must equal the content
    };
    testfiles::write_file(dir_.file("long"), content);
    testfiles::write_bzip2(dir_.file("long.bz2"), content);
    testfiles::write_file(dir_.file("short"), Bytes(content.begin(), content.begin() + 100));
    testfiles::write_file(dir_.file("empty"), Bytes());
    testfiles::write_bzip2(dir_.file("empty.bz2"), Bytes());
    const Case cases[] = {
        {dir_.file("long"), 8192, 8192},   {dir_.file("long.bz2"), 8192, 8192},
        {dir_.file("short"), 100, 100},    {dir_.file("empty"), -1, 0},
        {dir_.file("empty.bz2"), 0, 0},    {dir_.file("missing"), -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<unsigned char> buffer(HEADER_BUFFER_SIZE, 0xAA);
        EXPECT_EQ(read_header_bytes(c.path.c_str(), buffer.data()), c.result);
        EXPECT_TRUE(std::equal(content.begin(), content.begin() + c.compared, buffer.begin()));
        EXPECT_TRUE(std::all_of(buffer.begin() + c.compared, buffer.end(), [](unsigned char b) { return b == 0xAA; }));
    }
}

// A file of several bzip2 streams gives its header as the whole-file load sees the content.
TEST_F(HeaderFrontEnd, HeaderBytesRunOnIntoTheNextBzip2Stream)
{
    // The first stream holds 100 bytes and the second 9900. Joining the two compressed files and
    // still getting a full buffer shows that decoding carries on past the end of the first stream.
    const Bytes content = raxis_content(10000);
    testfiles::write_bzip2(dir_.file("1"), Bytes(content.begin(), content.begin() + 100));
    testfiles::write_bzip2(dir_.file("2"), Bytes(content.begin() + 100, content.end()));
    Bytes joined = testfiles::to_bytes(testfiles::read_file(dir_.file("1")));
    const Bytes second = testfiles::to_bytes(testfiles::read_file(dir_.file("2")));
    joined.insert(joined.end(), second.begin(), second.end());
    const std::string path = write("joined.img", joined);
    std::vector<unsigned char> buffer(HEADER_BUFFER_SIZE, 0);
    ASSERT_EQ(read_header_bytes(path.c_str(), buffer.data()), static_cast<int32_t>(HEADER_BUFFER_SIZE));
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), content.begin()));
}

// Runs get_header in a child with standard output joined to standard error, so that the
// death test sees everything printed.
void get_header_showing_stdout(const std::string& path)
{
    // Runs only in the death test's child, so the test process keeps its own standard output.
    dup2(2, 1);
    get_header(path);
}

// status is the expected exit code, and output is matched against standard error, which holds
// standard output after the dup2.
struct ExitCase {
    const char* name;
    std::string content;
    HeaderReader reader;
    int status;
    const char* output;  // regular expression for everything printed
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

// "RAXIS" alone is five bytes, so the end mark replaces the S and detection fails. The damaged
// bzip2 data does not decode, so its raw bytes are probed instead and no format matches. The last
// case shows the reader's own exit status passing through header_fatal.
const ExitCase EXIT_CASES[] = {
    {"FiveByteRaxisLosesItsLastByte", "RAXIS", accepting_reader, 1,
     "^ERROR: cannot determine file format\n\n\nError reading file header\n$"},
    {"UnknownText", "hello world\n", accepting_reader, 1,
     "^ERROR: cannot determine file format\n\n\nError reading file header\n$"},
    {"DamagedBzip2IsProbedRaw", std::string("BZh91AY&SY\x01\x02garbage", 20), accepting_reader, 1,
     "^ERROR: cannot determine file format\n\n\nError reading file header\n$"},
    {"ReaderRejects", "RAXIS\n", rejecting_reader, 1,
     "^ >>> Image format detected as RAXIS\n\n\nError reading file header\n$"},
    {"ReaderEndsProcess", "RAXIS\n", fatal_reader, 3,
     "^ >>> Image format detected as RAXIS\nMissing block, no newline yet$"},
};

class HeaderExitTest : public HeaderFrontEnd, public testing::WithParamInterface<ExitCase> {};

TEST_P(HeaderExitTest, EndsProcessAfterItsMessages)
{
    const ExitCase& c = GetParam();
    const std::string path = write("frame.img", testfiles::to_bytes(c.content));
    // Installs the case's reader over the fixture's; TearDown puts the original back.
    replace_header_reader(FORMAT_RAXIS, c.reader);
    EXPECT_EXIT(get_header_showing_stdout(path), testing::ExitedWithCode(c.status), c.output);
}

INSTANTIATE_TEST_SUITE_P(Files, HeaderExitTest, testing::ValuesIn(EXIT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The record starts with stale values, and get_header_from_buffer resets it before use, so detn
// and dist come back initial. The override set for frame.img is not applied, because no file name
// is involved. Even when the reader calls header_fatal, the function returns 0 and the process
// keeps running.
TEST_F(HeaderFrontEnd, FromBufferNeverEndsTheProcess)
{
    struct Case {
        const char* name;
        std::string content;
        HeaderReader reader;
        int32_t result;
        int32_t format;
        std::string out;
    };
    const Case cases[] = {
        {"NoFormat", "hello\n", accepting_reader, 0, 0, "ERROR: cannot determine file format\n"},
        {"Accepted", "RAXIS\n", accepting_reader, 1, FORMAT_RAXIS, " >>> Image format detected as RAXIS\n"},
        {"Rejected", "RAXIS\n", rejecting_reader, 0, FORMAT_RAXIS, " >>> Image format detected as RAXIS\n"},
        {"Fatal", "RAXIS\n", fatal_reader, 0, FORMAT_RAXIS,
         " >>> Image format detected as RAXIS\nMissing block, no newline yet"},
    };
    setenv("zorbel_header_files", "frame.img", 1);
    setenv("zorbel_header_1_dist", "100", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        replace_header_reader(FORMAT_RAXIS, c.reader);
        const std::vector<unsigned char> buffer = make_header_buffer(c.content);
        ImageHeader h;
        h.detn = "stale";
        h.dist = 5;
        CaptureFd capture(1);
        EXPECT_EQ(get_header_from_buffer(buffer.data(), h), c.result);
        EXPECT_EQ(capture.text(), c.out);
        EXPECT_EQ(h.format, c.format);
        EXPECT_EQ(h.detn, "N/A");
        EXPECT_TRUE(std::isnan(h.dist)) << "initialised, and no overrides";
        EXPECT_EQ(get_format(buffer.data()), c.format);
    }
}

// Each replacement returns the reader it displaced. Installing nullptr puts the format's own
// reader back, which is why the second nullptr call returns own. Unknown format numbers such as 99
// and -1 return nullptr.
TEST(ReaderTable, ReplacementReportsPreviousReaderAndRestores)
{
    const HeaderReader own = find_format(FORMAT_ADSC)->reader;
    EXPECT_EQ(replace_header_reader(FORMAT_ADSC, rejecting_reader), own);
    EXPECT_EQ(replace_header_reader(FORMAT_ADSC, nullptr), rejecting_reader);
    EXPECT_EQ(replace_header_reader(FORMAT_ADSC, nullptr), own);
    EXPECT_EQ(replace_header_reader(99, rejecting_reader), nullptr);
    EXPECT_EQ(replace_header_reader(-1, rejecting_reader), nullptr);
}

struct OverrideCase {
    const char* name;
    const char* files;  // nullptr: zorbel_header_files unset
    const char* image;  // path of the image below the folder
    std::vector<std::pair<std::string, std::string>> variables;
    float dist;         // NaN: unchanged
    int64_t epoch;
    std::string date;
    std::string out;    // printed after the format line
};

void PrintTo(const OverrideCase& c, std::ostream* os) { *os << c.name; }

// Marks an expected dist that must stay unset, and is compared with isnan because NaN never equals
// itself.
const float NaN = std::nanf("");

// Names in the list are split on blanks and counted from 1, so " a.cbf  b.cbf " puts b.cbf at 2
// and dist is 200. List entries are compared whole with the image's base name, so "x/b.cbf" never
// matches. Numbers may have leading blanks and trailing text, a date keeps its blanks, an empty
// value counts as not a number, and epoch must fit in 32 bits.
const OverrideCase OVERRIDE_CASES[] = {
    {"PositionCountsFromOneAfterBlanks", " a.cbf  b.cbf ", "b.cbf",
     {{"zorbel_header_1_dist", "100"}, {"zorbel_header_2_dist", "200"}}, 200, 0, "N/A", ""},
    {"OnlyBaseNamesAreCompared", "x/b.cbf", "x/b.cbf", {{"zorbel_header_1_dist", "100"}}, NaN, 0,
     "N/A", ""},
    {"OnlyFirstMatchApplies", "b.cbf b.cbf", "b.cbf",
     {{"zorbel_header_1_dist", "100"}, {"zorbel_header_2_dist", "200"}}, 100, 0, "N/A", ""},
    {"NoListNoOverride", nullptr, "b.cbf", {{"zorbel_header_1_dist", "100"}}, NaN, 0, "N/A", ""},
    {"OtherNamesOnly", "a.cbf c.cbf", "b.cbf", {{"zorbel_header_1_dist", "100"}}, NaN, 0, "N/A", ""},
    {"ExactBytesOnly", "B.cbf b.cbf.gz", "b.cbf", {{"zorbel_header_1_dist", "100"}}, NaN, 0, "N/A", ""},
    {"ListEndsAtLineFeed", "a.cbf\nb.cbf", "b.cbf", {{"zorbel_header_2_dist", "200"}}, NaN, 0, "N/A", ""},
    {"EpochLeavesDate", "b.cbf", "b.cbf", {{"zorbel_header_1_epoch", "1300000000"}}, NaN,
     1300000000, "N/A", ""},
    {"TrailingTextIgnored", "b.cbf", "b.cbf", {{"zorbel_header_1_dist", " 12.5mm"}}, 12.5f, 0,
     "N/A", ""},
    {"DateIsWholeText", "b.cbf", "b.cbf", {{"zorbel_header_1_date", " 13 Mar 2011 07:06:40 "}}, NaN,
     0, " 13 Mar 2011 07:06:40 ", ""},
    {"NotANumberKeepsFieldAndWarns", "b.cbf", "b.cbf",
     {{"zorbel_header_1_dist", "abc"}, {"zorbel_header_1_epoch", ""}}, NaN, 0, "N/A",
     "Warning: ignoring zorbel_header_1_dist=abc (not a number)\n"
     "Warning: ignoring zorbel_header_1_epoch= (not a number)\n"},
    {"OutOfRangeKeepsFieldAndWarns", "b.cbf", "b.cbf",
     {{"zorbel_header_1_dist", "1e60"}, {"zorbel_header_1_epoch", "2147483648"}}, NaN, 0, "N/A",
     "Warning: ignoring zorbel_header_1_dist=1e60 (out of range)\n"
     "Warning: ignoring zorbel_header_1_epoch=2147483648 (out of range)\n"},
    {"NegativeEpochInRange", "b.cbf", "b.cbf", {{"zorbel_header_1_epoch", "-2147483648"}}, NaN,
     -2147483648LL, "N/A", ""},
};

class HeaderOverrides : public HeaderFrontEnd, public testing::WithParamInterface<OverrideCase> {};

TEST_P(HeaderOverrides, ApplyToTheFirstMatchingBaseName)
{
    const OverrideCase& c = GetParam();
    // Folder x is needed by the OnlyBaseNamesAreCompared case, whose image lies at x/b.cbf.
    std::filesystem::create_directories(dir_.file("x"));
    // The RAXIS content makes detection succeed, so accepting_reader runs before the overrides are
    // applied.
    const std::string path = write(c.image, raxis_content(100));
    if (c.files)
        setenv("zorbel_header_files", c.files, 1);
    for (const auto& [name, value] : c.variables)
        setenv(name.c_str(), value.c_str(), 1);

    std::string out;
    const ImageHeader h = read(path, out);

    EXPECT_EQ(out, " >>> Image format detected as RAXIS\n" + c.out);
    if (std::isnan(c.dist))
        EXPECT_TRUE(std::isnan(h.dist)) << h.dist;
    else
        EXPECT_EQ(h.dist, c.dist);
    EXPECT_EQ(h.epoch, c.epoch);
    EXPECT_EQ(h.date, c.date);
    EXPECT_EQ(h.format, FORMAT_RAXIS);
    EXPECT_EQ(h.numx, 42) << "the reader's values stay where nothing overrides them";
}

INSTANTIATE_TEST_SUITE_P(Files, HeaderOverrides, testing::ValuesIn(OVERRIDE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HeaderFrontEnd, EveryOverrideReachesItsOwnField)
{
    // Distinct values, so that a variable stored in the wrong field shows.
    int i = 0;
    for (const char* suffix : OVERRIDE_SUFFIXES)
        setenv(("zorbel_header_2_" + std::string(suffix)).c_str(), std::to_string(++i).c_str(), 1);
    setenv("zorbel_header_2_detn", "PILATUS 6M, S/N 60-0123", 1);
    setenv("zorbel_header_2_date", "13 Mar 2011 07:06:40", 1);
    setenv("zorbel_header_1_dist", "999", 1);  // another entry's variables stay out
    ImageHeader h;
    h.format = FORMAT_BRUKER;
    h.xds_type = "kept";
    h.xds_content = {"kept"};
    // Applies list entry 2 only; format and the xds fields have no override variable, so they must
    // stay as they were set.
    apply_header_overrides(h, 2);

    const float reals[] = {h.dist, h.wave, h.osca, h.phis, h.phie, h.omes, h.omee,
                           h.chis, h.chie, h.kaps, h.kape, h.twot, h.pixx, h.pixy};
    // The first 14 suffixes map to float fields, so reals[k] must equal k + 1.
    for (int k = 0; k < 14; ++k)
        EXPECT_EQ(reals[k], k + 1) << OVERRIDE_SUFFIXES[k];
    EXPECT_EQ(h.numx, 15);
    EXPECT_EQ(h.numy, 16);
    EXPECT_EQ(h.beax, 17);
    EXPECT_EQ(h.beay, 18);
    EXPECT_EQ(h.ovld, 19);
    EXPECT_EQ(h.epoch, 20);
    EXPECT_EQ(h.etime, 21);
    EXPECT_EQ(h.flux, 22);
    EXPECT_EQ(h.thick, 23);
    EXPECT_EQ(h.fpol, 24);
    EXPECT_EQ(h.msec, 25);
    EXPECT_EQ(h.skip, 26);
    EXPECT_EQ(h.dbor, 27);
    EXPECT_EQ(h.detn, "PILATUS 6M, S/N 60-0123");
    EXPECT_EQ(h.date, "13 Mar 2011 07:06:40");
    EXPECT_EQ(h.format, FORMAT_BRUKER);
    EXPECT_EQ(h.xds_type, "kept");
    EXPECT_EQ(h.xds_content, std::vector<std::string>{"kept"});
}

// 3000000000 does not fit in 32 bits, so numx keeps 7 and a warning is printed. "12.9" is accepted
// as 12 without any warning. "x1" is not a number, so ovld keeps its initial 0.
TEST_F(HeaderFrontEnd, IntegerOverridesRejectWhatDoesNotFit)
{
    setenv("zorbel_header_3_numx", "3000000000", 1);
    setenv("zorbel_header_3_numy", "12.9", 1);
    setenv("zorbel_header_3_ovld", "x1", 1);
    ImageHeader h;
    h.numx = 7;
    CaptureFd capture(1);
    apply_header_overrides(h, 3);
    EXPECT_EQ(capture.text(), "Warning: ignoring zorbel_header_3_numx=3000000000 (out of range)\n"
                              "Warning: ignoring zorbel_header_3_ovld=x1 (not a number)\n");
    EXPECT_EQ(h.numx, 7);
    EXPECT_EQ(h.numy, 12);
    EXPECT_EQ(h.ovld, 0);
}

TEST_F(HeaderFrontEnd, BufferStatsCountLineEndsBeforeTheEndMark)
{
    // Fourteen bytes, with the end mark replacing the final Z, so size is 13. Carriage returns sit
    // at offsets 5, 7, 8 and 11, line feeds at 6, 10 and 12, and CR LF pairs at 5 and 11. The
    // stats lines give the first ten bytes as decimal codes.
    const std::string content = "RAXIS\r\n\r\rx\n\r\nZ";
    const std::string path = write("stats.img", testfiles::to_bytes(content));
    std::string out;
    read(path, out);
    CaptureFd capture(1);
    // Uses the buffer recorded by accepting_reader during read(), so the counts describe exactly
    // what a reader gets.
    print_buffer_stats(seen_buffer.data());
    EXPECT_EQ(capture.text(), "HejVerden:BUFSTATS\n size=13\n cr  =4\n lf  =3\n crlf=2\n eol =0\n"
                              "stats:c=82\nstats:c=65\nstats:c=88\nstats:c=73\nstats:c=83\n"
                              "stats:c=13\nstats:c=10\nstats:c=13\nstats:c=13\nstats:c=120\n");
}

}  // namespace
