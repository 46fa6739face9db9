/*
 * Tests ImageReader::open, and the header path beside it, on plain, gzip and bzip2 files written
 * into temporary folders. Helpers write one content in a chosen way, open it while standard output
 * is captured, and compare the result code, the loaded bytes and the printed lines. Result 0 means
 * loaded. Result 1 means the path could not be read. Result 2 means the file could not be loaded:
 * the content is damaged or wrongly compressed, exceeds the bound, or memory or descriptors run
 * out. Tests that lower the address-space or descriptor limits run open in a forked child, so the
 * limits never reach the test process.
 */
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <regex>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "address_space.h"
#include "capture.h"
#include "cbf_frame.h"
#include "header_buffer.h"
#include "header_front_end.h"
#include "image_reader.h"
#include "test_files.h"

using testfiles::Bytes;
using testfiles::CaptureFd;
using testfiles::TempDir;

namespace {

// How a test's content is put on disk; it is chosen apart from the file's name so that the two can
// disagree.
enum class Writer { plain, gzip, bzip2 };

// Dispatches only on w; the suffix of path plays no part in which compression is written.
void write_as(Writer w, const std::string& path, const Bytes& content)
{
    switch (w) {
    case Writer::plain:
        testfiles::write_file(path, content);
        break;
    case Writer::gzip:
        testfiles::write_gzip(path, content);
        break;
    case Writer::bzip2:
        testfiles::write_bzip2(path, content);
        break;
    }
}

// The bytes as stored on disk, so still compressed for gzip or bzip2 files; the tests use them to
// join or damage streams.
Bytes file_bytes(const std::string& path) { return testfiles::to_bytes(testfiles::read_file(path)); }

// Deterministic content per seed: where i is a multiple of 3 the byte is a letter chosen by i,
// otherwise it is the top byte of a running multiply-add state. For example, i=0 gives 'a' and i=3
// gives 'd', while i=1 and i=2 come from the state, so different seeds give different content.
Bytes sample_content(size_t n, unsigned seed = 1)
{
    Bytes b(n);
    uint32_t x = seed;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = i % 3 ? static_cast<unsigned char>(x >> 24) : static_cast<unsigned char>('a' + i % 26);
    }
    return b;
}

// What one open produced: its result, a copy of the reader's data, and everything printed to
// standard output meanwhile.
struct Opened {
    int32_t result;
    Bytes data;
    std::string out;
};

// Uses a fresh reader while descriptor 1 is captured, and copies the data out before the reader
// goes away; fileName must equal path whatever the result.
Opened open_file(const std::string& path)
{
    ImageReader reader;
    CaptureFd capture(1);
    Opened o;
    o.result = reader.open(path);
    o.out = capture.text();
    o.data.assign(reader.data.begin(), reader.data.end());
    EXPECT_EQ(reader.fileName, path);
    return o;
}

// A successful load prints exactly two lines, the size and a timing whose number may be in any
// float notation; regex_match needs the whole output to fit, so any extra line fails.
void expect_size_lines(const std::string& out, size_t size)
{
    const std::regex lines("total file size in bytes = " + std::to_string(size) +
                           "\nit took [0-9.e+-]+ seconds to load the type\\.\n");
    EXPECT_TRUE(std::regex_match(out, lines)) << out;
}

// The single line printed with result 1.
const char* const NOT_READABLE = "no read permission for file or file does not exist\n";

struct NameCase {
    const char* name;
    Writer writer;
    int32_t result;  // 0: loads the content
};

// Each row pairs a name with the compression actually written and the expected result. A .gz name
// over plain content passes the bytes through, while a .bz2 name over plain content fails with 2.
const NameCase NAME_CASES[] = {
    {"frame.img", Writer::plain, 0},
    {"frame.img.gz", Writer::gzip, 0},
    {"frame.gz.img", Writer::gzip, 0},  // ".gz" anywhere in the name
    {"frame.img.bz2", Writer::bzip2, 0},
    {"a.gz.bz2", Writer::bzip2, 0},
    {"b.bz2.gz", Writer::bzip2, 0},
    {"plain.img.gz", Writer::plain, 0},  // not gzip: passed through unchanged
    {"plain.img.bz2", Writer::plain, 2},  // the name asks for bzip2, and the content is none
    // The content's first bytes choose the decompressor wherever they announce one.
    {"gzip.img", Writer::gzip, 0},
    {"bzip2.img", Writer::bzip2, 0},
    {"bzip2.img.gz", Writer::bzip2, 0},
    {"gzip.img.bz2", Writer::gzip, 0},
};

// The whole-file load and the header read see the same content, whatever the name says.
TEST(ImageReader, OpenChoosesTheDecompressorByContentThenByName)
{
    // One content serves every case, so a difference can come only from the name or the writer.
    const Bytes content = sample_content(70000);
    for (const NameCase& c : NAME_CASES) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case keeps an earlier case's file from being found.
        TempDir dir;
        const std::string path = dir.file(c.name);
        write_as(c.writer, path, content);
        const Opened o = open_file(path);
        EXPECT_EQ(o.result, c.result);
        // A failed load prints nothing and keeps no data.
        if (c.result != 0) {
            EXPECT_EQ(o.out, "");
            EXPECT_TRUE(o.data.empty());
            continue;
        }
        EXPECT_TRUE(o.data == content);
        expect_size_lines(o.out, content.size());
        // read_header_bytes must return exactly HEADER_BUFFER_SIZE bytes equal to the start of the
        // decompressed content, so the header path and the whole-file load agree on decompression.
        Bytes start(HEADER_BUFFER_SIZE);
        ASSERT_EQ(read_header_bytes(path.c_str(), start.data()), static_cast<int32_t>(HEADER_BUFFER_SIZE));
        EXPECT_TRUE(std::equal(start.begin(), start.end(), content.begin()));
    }
}

TEST(ImageReader, CompressedFilesAroundTheChunkSizeAreReadWhole)
{
    // 16 << 20 = 16777216 bytes; sizes at it, one under it and five over it probe both sides of a
    // piece boundary of that size.
    const size_t chunk = size_t{16} << 20;
    for (size_t size : {chunk, chunk + 5, chunk - 1}) {
        SCOPED_TRACE(size);
        Bytes content(size);
        // The pattern repeats every 251 bytes, which does not divide 16777216, so a dropped or
        // repeated piece shifts the bytes and the comparison fails.
        for (size_t i = 0; i < size; ++i)
            content[i] = static_cast<unsigned char>((i * 7) % 251);
        TempDir dir;
        write_as(Writer::gzip, dir.file("big.img.gz"), content);
        const Opened o = open_file(dir.file("big.img.gz"));
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.data.size(), size);
        EXPECT_TRUE(o.data == content);
        expect_size_lines(o.out, size);
    }
}

TEST(ImageReader, SeveralCompressedStreamsInOneFileAreAllRead)
{
    // Different seeds give different halves, so dropping or repeating one stream shows.
    const Bytes first = sample_content(5000, 1), second = sample_content(7000, 2);
    Bytes both = first;
    both.insert(both.end(), second.begin(), second.end());
    for (Writer w : {Writer::gzip, Writer::bzip2}) {
        SCOPED_TRACE(w == Writer::gzip ? "gzip" : "bzip2");
        TempDir dir;
        write_as(w, dir.file("1"), first);
        write_as(w, dir.file("2"), second);
        // Joining two finished compressed files gives one file with two streams; open must return
        // both contents back to back.
        Bytes joined = file_bytes(dir.file("1"));
        const Bytes tail = file_bytes(dir.file("2"));
        joined.insert(joined.end(), tail.begin(), tail.end());
        const std::string path = dir.file(w == Writer::gzip ? "joined.img.gz" : "joined.img.bz2");
        testfiles::write_file(path, joined);
        const Opened o = open_file(path);
        EXPECT_EQ(o.result, 0);
        EXPECT_TRUE(o.data == both);
    }
}

TEST(ImageReader, BytesAfterTheLastBzip2StreamAreIgnored)
{
    const Bytes content = sample_content(3000);
    TempDir dir;
    write_as(Writer::bzip2, dir.file("f"), content);
    Bytes file = file_bytes(dir.file("f"));
    // Junk after the end of a complete bzip2 stream; the load still succeeds with just the
    // stream's content.
    file.insert(file.end(), {'j', 'u', 'n', 'k', 0, 1, 2});
    testfiles::write_file(dir.file("f.img.bz2"), file);
    const Opened o = open_file(dir.file("f.img.bz2"));
    EXPECT_EQ(o.result, 0);
    EXPECT_TRUE(o.data == content);
}

TEST(ImageReader, CorruptOrTruncatedCompressedFilesFailWithNoData)
{
    const Bytes content = sample_content(200000);
    struct Damage {
        const char* name;
        Writer writer;
        std::function<void(Bytes&)> apply;
    };
    // Every damage is applied to the compressed bytes. The last 8 bytes of a gzip member hold its
    // checksum and then its size, so b.size() - 8 is the first checksum byte. The bzip2 case that
    // keeps only 4 bytes leaves a stream start with no block after it, which must fail rather than
    // load as empty content.
    const Damage damages[] = {
        {"gzip cut in half", Writer::gzip, [](Bytes& b) { b.resize(b.size() / 2); }},
        {"gzip without its trailer", Writer::gzip, [](Bytes& b) { b.resize(b.size() - 8); }},
        {"gzip with a damaged body", Writer::gzip,
         [](Bytes& b) {
             // Flips 64 bytes starting a third of the way in with a fixed mask, which damages the
             // compressed body rather than the stream header.
             for (size_t i = b.size() / 3; i < b.size() / 3 + 64; ++i)
                 b[i] ^= 0x5A;
         }},
        {"gzip with a wrong checksum", Writer::gzip, [](Bytes& b) { b[b.size() - 8] ^= 1; }},
        {"bzip2 cut in half", Writer::bzip2, [](Bytes& b) { b.resize(b.size() / 2); }},
        {"bzip2 with a damaged body", Writer::bzip2,
         [](Bytes& b) {
             for (size_t i = b.size() / 3; i < b.size() / 3 + 64; ++i)
                 b[i] ^= 0x5A;
         }},
        {"bzip2 header only", Writer::bzip2, [](Bytes& b) { b.resize(4); }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        TempDir dir;
        write_as(d.writer, dir.file("f"), content);
        Bytes file = file_bytes(dir.file("f"));
        d.apply(file);
        // The suffix matches the writer, so the failure comes from the damage and not from a name
        // that disagrees with the content.
        const std::string path = dir.file(d.writer == Writer::gzip ? "frame.img.gz" : "frame.img.bz2");
        testfiles::write_file(path, file);

        ImageReader reader;
        CaptureFd capture(1);
        // Damaged content gives result 2 silently and leaves no partial data behind.
        EXPECT_EQ(reader.open(path), 2);
        EXPECT_EQ(capture.text(), "");
        EXPECT_TRUE(reader.data.empty());
    }
}

// The file's bytes when content is written with w, in a folder of its own.
Bytes packed(Writer w, const Bytes& content)
{
    TempDir dir;
    write_as(w, dir.file("f"), content);
    return file_bytes(dir.file("f"));
}

TEST(ImageReader, DecompressionStopsAtTheBoundWithOneLine)
{
    // 1 << 20 = 1048576 bytes, the number the refusal line prints; lowering the bound lets the
    // test cross it without large files.
    const size_t bound = size_t{1} << 20;
    const std::string refused = "ImageReader::open - file decompresses to more than 1048576 bytes, not loaded\n";
    struct Case {
        const char* name;
        Writer writer;
        size_t size;
        bool two_streams;
    };
    const Case cases[] = {
        {"gzip at the bound", Writer::gzip, bound, false},
        {"gzip beyond the bound", Writer::gzip, bound + 1, false},
        {"bzip2 at the bound", Writer::bzip2, bound, false},
        {"bzip2 beyond the bound", Writer::bzip2, bound + 1, false},
        {"gzip members beyond the bound together", Writer::gzip, bound + 1, true},
        {"bzip2 streams beyond the bound together", Writer::bzip2, bound + 1, true},
        {"bzip2 far beyond the bound", Writer::bzip2, 40 * bound, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes content(c.size, 0);
        // Zeros behind a CBF version line compress to a small file, so only the decompressed size
        // can trigger the refusal.
        const Bytes header = testfiles::to_bytes("###CBF: VERSION 1.5\n");
        std::copy(header.begin(), header.end(), content.begin());
        Bytes file;
        // For bound + 1 the halves are 524288 and 524289 bytes, each under the bound; only their
        // sum exceeds it, so the bound must count across streams.
        if (c.two_streams) {
            const size_t half = c.size / 2;
            file = packed(c.writer, Bytes(content.begin(), content.begin() + half));
            const Bytes second = packed(c.writer, Bytes(content.begin() + half, content.end()));
            file.insert(file.end(), second.begin(), second.end());
        } else {
            file = packed(c.writer, content);
        }
        TempDir dir;
        // No .gz or .bz2 appears in the name, so the compression is found from the content alone.
        const std::string path = dir.file("frame_0001.cbf");  // no name asks for a decompressor
        testfiles::write_file(path, file);

        ImageReader reader;
        // open reads this public field, so it must be set before the call.
        reader.max_decompressed = bound;
        CaptureFd capture(1);
        const int32_t result = reader.open(path);
        const std::string out = capture.text();
        // Exactly bound bytes still load; one more byte is refused with the single line and no
        // data.
        if (c.size <= bound) {
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(Bytes(reader.data.begin(), reader.data.end()) == content);
        } else {
            EXPECT_EQ(result, 2);
            EXPECT_EQ(out, refused);
            EXPECT_TRUE(reader.data.empty());
        }
        // Even for the content 40 times over the bound, what remains reserved after open is no
        // larger than the bound.
        EXPECT_LE(reader.data.capacity(), bound);
    }
}

TEST(ImageReader, PlainFilesAreReadAtTheirSizeWhateverTheBound)
{
    TempDir dir;
    const Bytes content = sample_content(5000);
    testfiles::write_file(dir.file("big.img"), content);
    ImageReader reader;
    // A 100-byte bound against a 5000-byte plain file: the bound applies only to decompressed
    // content.
    reader.max_decompressed = 100;
    CaptureFd quiet(1);
    EXPECT_EQ(reader.open(dir.file("big.img")), 0);
    EXPECT_TRUE(Bytes(reader.data.begin(), reader.data.end()) == content);
}

TEST(ImageReader, TheProgramsBoundIsOneGibibyte)
{
    // 1 << 30 = 1073741824 bytes when the field is left at its default.
    EXPECT_EQ(ImageReader().max_decompressed, size_t{1} << 30);
}

#if defined(__SANITIZE_ADDRESS__)
// True when the build defines __SANITIZE_ADDRESS__; used to skip the test that caps the address
// space.
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

using testfiles::address_space_in_use;

// Runs `open` in a child process with its standard output sent to a file; returns the child's
// exit status (what `open` returned, 99 for an exception out of it) or 128 + the signal that
// ended it, and what the child printed.
int in_child(const std::function<int()>& open, std::string& out)
{
    TempDir dir;
    const std::string printed = dir.file("out");
    // Flushing before fork keeps buffered text from being printed twice, once by each process.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        // In the child, descriptor 1 becomes the file, so everything the child prints lands there
        // for the parent to read after waitpid.
        const int fd = ::open(printed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        // Stays 99 when open throws.
        int result = 99;
        try {
            result = open();
        } catch (...) {
        }
        std::fflush(stdout);
        // _exit ends the child without running the test process's exit handlers or flushing stdio,
        // which is why stdout is flushed just before; only the low 8 bits of result survive as the
        // exit status.
        _exit(result);
    }
    int status = 0;
    waitpid(child, &status, 0);
    out = testfiles::read_file(printed);
    // A child killed by a signal reports 128 plus its number, for example 137 for signal 9.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Opens path in a child process whose address space may grow by no more than `headroom`
// bytes; returns open's result as in_child does.
int open_with_memory_limit(const std::string& path, size_t headroom, std::string& out)
{
    return in_child(
        [&] {
            // Taken inside the child after fork, so the limit is the child's current use plus
            // headroom.
            const rlimit limit{address_space_in_use() + headroom, address_space_in_use() + headroom};
            // Once RLIMIT_AS is lowered, allocations beyond it fail in the child instead of
            // succeeding.
            setrlimit(RLIMIT_AS, &limit);
            ImageReader reader;
            return int(reader.open(path));
        },
        out);
}

TEST(ImageReader, AllocationsThatFailEndTheLoadInsteadOfTheProgram)
{
    if (kAddressSanitizer)
        GTEST_SKIP() << "the address sanitizer needs an unlimited address space";
    // 512 MiB of headroom, far below both the near-4 GiB gzip claim and the 2 GiB plain file.
    const size_t headroom = size_t{512} << 20;
    TempDir dir;
    // A damaged gzip file whose trailer claims almost 4 GiB, a size its length could hold.
    Bytes content = sample_content(4500000);
    // XOR with a value that changes along the position keeps the compressed file large, which the
    // size check below needs.
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<unsigned char>(content[i] ^ (i * 2654435761u >> 13));
    Bytes gzip = packed(Writer::gzip, content);
    // Overwrites the last four bytes, where gzip keeps the content size, with 0xFFFFFF00, which is
    // 4294967040 bytes.
    testfiles::put_le32(gzip, gzip.size() - 4, 0xFFFFFF00u);
    // (4 << 30) / 1032 = 4161790 bytes; the compressed file must be longer than that, as the
    // message requires.
    ASSERT_GT(gzip.size(), (size_t{4} << 30) / 1032) << "the claim must look possible for the file's size";
    testfiles::write_file(dir.file("claims.img.gz"), gzip);
    // A plain file (sparse, so it costs no disk) too large for the memory left.
    testfiles::write_file(dir.file("huge.img"), Bytes());
    // Extends the empty file to 2 << 30 = 2147483648 bytes without writing data.
    ASSERT_EQ(truncate(dir.file("huge.img").c_str(), off_t{2} << 30), 0);

    std::string out;
    EXPECT_EQ(open_with_memory_limit(dir.file("claims.img.gz"), headroom, out), 2);
    EXPECT_EQ(out, "");
    // Unlike the gzip claim, which fails silently, the plain file that does not fit prints the
    // memory line, still with result 2.
    EXPECT_EQ(open_with_memory_limit(dir.file("huge.img"), headroom, out), 2);
    EXPECT_EQ(out, "ImageReader::open - not enough memory to hold the file\n");
}

// Opens path in a child process that has used up every descriptor its limit allows; returns
// open's result times ten, plus one when the reader names EMFILE as the refusal (98 when the
// descriptors could not be used up), as in_child does.
int open_without_descriptors(const std::string& path, std::string& out)
{
    return in_child(
        [&] {
            // The undefined-behaviour sanitizer checks an object's type the first time it meets
            // it with a pipe of its own: it meets the stream here, while descriptors are left.
            std::cout.flush();
            const rlimit limit{64, 64};
            setrlimit(RLIMIT_NOFILE, &limit);
            // Opens /dev/null until open fails, taking every descriptor up to the limit of 64.
            while (::open("/dev/null", O_RDONLY) >= 0) {
            }
            // Any error but EMFILE means the descriptors were not used up; 98 then replaces a
            // result that would mean nothing.
            if (errno != EMFILE)
                return 98;
            ImageReader reader;
            // Result 2 with EMFILE packs to 21; result 1 without it packs to 10.
            return reader.open(path) * 10 + (reader.refused_error == EMFILE ? 1 : 0);
        },
        out);
}

// A readable file that no descriptor is left for is not "not readable": the reason is the
// system's, whatever the compression. A missing file still says what it always said.
TEST(ImageReader, NoDescriptorLeftGivesTheSystemsReason)
{
    TempDir dir;
    const Bytes content = sample_content(1000);
    struct Case {
        const char* name;
        Writer writer;
    };
    for (const Case c : {Case{"frame.img", Writer::plain}, Case{"frame.img.gz", Writer::gzip},
                         Case{"frame.img.bz2", Writer::bzip2}}) {
        SCOPED_TRACE(c.name);
        write_as(c.writer, dir.file(c.name), content);
        std::string out;
        // 21 for the plain, gzip and bzip2 files alike: open returned 2 and refused_error was
        // EMFILE.
        EXPECT_EQ(open_without_descriptors(dir.file(c.name), out), 21);
        EXPECT_EQ(out, "ImageReader::open - cannot open the file: Too many open files\n");
    }
    std::string out;
    // 10: a missing file gives result 1 and no EMFILE even with no descriptor left.
    EXPECT_EQ(open_without_descriptors(dir.file("missing.img"), out), 10);
    EXPECT_EQ(out, NOT_READABLE);
}

TEST(ImageReader, UnreadablePathsGiveOneMessageAndResultOne)
{
    TempDir dir;
    // Folders whose names ask for gzip or bzip2 must also count as unreadable paths, not as
    // decompression failures.
    mkdir(dir.file("folder").c_str(), 0755);
    mkdir(dir.file("folder.img.gz").c_str(), 0755);
    mkdir(dir.file("folder.img.bz2").c_str(), 0755);
    for (const std::string name : {"missing.img", "missing.img.gz", "folder", "folder.img.gz", "folder.img.bz2"}) {
        SCOPED_TRACE(name);
        const Opened o = open_file(dir.file(name));
        EXPECT_EQ(o.result, 1);
        EXPECT_EQ(o.out, NOT_READABLE);
        EXPECT_TRUE(o.data.empty());
    }
}

TEST(ImageReader, FileWithoutReadPermissionGivesResultOne)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop the superuser";
    TempDir dir;
    testfiles::write_file(dir.file("locked.img"), sample_content(100));
    // Mode 0 removes every permission, so opening for reading fails for any user but the
    // superuser.
    chmod(dir.file("locked.img").c_str(), 0);
    const Opened o = open_file(dir.file("locked.img"));
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.out, NOT_READABLE);
}

TEST(ImageReader, EmptyPlainFileLoadsWithSizeZero)
{
    TempDir dir;
    testfiles::write_file(dir.file("empty.img"), Bytes());
    const Opened o = open_file(dir.file("empty.img"));
    EXPECT_EQ(o.result, 0);
    EXPECT_TRUE(o.data.empty());
    // Even at size 0 both lines are printed.
    expect_size_lines(o.out, 0);
}

TEST(ImageReader, EachOpenReplacesWhatTheReaderHeld)
{
    TempDir dir;
    const Bytes big = sample_content(5000), small = sample_content(10, 3);
    write_as(Writer::plain, dir.file("big.img"), big);
    write_as(Writer::gzip, dir.file("small.img.gz"), small);
    // Dropping the last 4 bytes removes the gzip size field, so loading this file gives 2.
    Bytes broken = file_bytes(dir.file("small.img.gz"));
    broken.resize(broken.size() - 4);
    testfiles::write_file(dir.file("broken.img.gz"), broken);

    CaptureFd quiet(1);
    ImageReader reader(dir.file("big.img"));  // the constructor with a path opens it
    EXPECT_TRUE(Bytes(reader.data.begin(), reader.data.end()) == big);
    // Each later open replaces data. Smaller content shrinks it, and a failed load or a missing
    // file leaves it empty. fileName follows the last path, even a missing one.
    EXPECT_EQ(reader.open(dir.file("small.img.gz")), 0);
    EXPECT_TRUE(Bytes(reader.data.begin(), reader.data.end()) == small);
    EXPECT_EQ(reader.open(dir.file("broken.img.gz")), 2);
    EXPECT_TRUE(reader.data.empty());
    EXPECT_EQ(reader.open(dir.file("none.img")), 1);
    EXPECT_TRUE(reader.data.empty());
    EXPECT_EQ(reader.fileName, dir.file("none.img"));
    // close still returns 0 after the last open failed.
    EXPECT_EQ(reader.close(), 0);
}

// A small frame as a PILATUS detector system writes it, around a given byte-offset stream.
Bytes pilatus_cbf(int numx, int numy, const Bytes& stream)
{
    // Builds the frame around the stream from testfiles::frame_info for numx by numy, passing numx
    // * numy as the element count.
    return testfiles::to_bytes(pilatus_cbf_around(testfiles::frame_info(numx, numy), size_t(numx) * numy,
                                                  std::string(stream.begin(), stream.end())));
}

TEST(ImageReader, LoadsAPilatusFrameThroughTheHeaderLibrary)
{
    // 1, 2 and 4-byte differences, and a gap value of -1.
    const Bytes stream = {0x05, 0x80, 0xE8, 0x03, 0x80, 0x00, 0x80, 0xA0, 0x86, 0x01,
                          0x00, 0x00, 0x80, 0x00, 0x80, 0x72, 0x75, 0xFE, 0xFF, 0x03};
    // Six pixels, one for each cell of the 3-by-2 frame built below.
    const std::vector<int32_t> expected = {5, 1005, 101005, 101005, -1, 2};
    const Bytes file = pilatus_cbf(3, 2, stream);
    // Writer and name vary independently, so compressed content under a plain .cbf name must also
    // be found from the content.
    const std::pair<Writer, const char*> files[] = {
        {Writer::plain, "x_0001.cbf"},  {Writer::gzip, "x_0001.cbf.gz"}, {Writer::bzip2, "x_0001.cbf.bz2"},
        {Writer::gzip, "y_0001.cbf"},  // compressed content under a plain name
        {Writer::bzip2, "z_0001.cbf"},
    };
    for (const auto& [w, name] : files) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string path = dir.file(name);
        write_as(w, path, file);

        CaptureFd capture(1);
        ImageReader reader;
        ASSERT_EQ(reader.open(path), 0);
        // get_header returns a copy; reader.header holds the same values, and the next test shows
        // that print_header leaves it alone.
        ImageHeader h = reader.get_header();
        EXPECT_EQ(h.format, FORMAT_PILATUS);
        EXPECT_EQ(h.numx, 3);
        EXPECT_EQ(h.numy, 2);
        EXPECT_FLOAT_EQ(reader.header.wave, 0.9795f);
        EXPECT_FLOAT_EQ(reader.header.dist, 250.0f);
        reader.print_header(h);
        std::vector<int32_t> pixels;
        // read_data fills pixels with the decoded values and prints NX, NY and the first pixel, as
        // the output checks below require.
        reader.read_data(pixels, 0);
        EXPECT_EQ(reader.close(), 0);
        const std::string out = capture.text();

        EXPECT_EQ(pixels, expected);
        EXPECT_NE(out.find("total file size in bytes = " + std::to_string(file.size()) + "\n"), std::string::npos)
            << out;
        EXPECT_NE(out.find(" ===== Header information:"), std::string::npos) << out;
        EXPECT_NE(out.find(" wavelength                      [A] = 0.979500"), std::string::npos) << out;
        EXPECT_EQ(out.find("detector ID"), std::string::npos) << out;  // hidden in this report
        EXPECT_NE(out.find("ImageReader::read_data:CBF - NX, NY = 3 2\n"), std::string::npos) << out;
        EXPECT_NE(out.find("  image_data[0] = 5\n"), std::string::npos) << out;
    }
}

TEST(ImageReader, PrintHeaderReportsTheRecordItIsGiven)
{
    TempDir dir;
    write_as(Writer::plain, dir.file("f.cbf"), pilatus_cbf(3, 2, Bytes(6, 0x01)));
    CaptureFd capture(1);
    ImageReader reader;
    ASSERT_EQ(reader.open(dir.file("f.cbf")), 0);
    ImageHeader h = reader.get_header();
    // Only the local copy changes; reader.header keeps the file's wavelength.
    h.wave = 1.5f;
    h.phis = -0.00001f;
    h.phie = 0.1f;
    reader.print_header(h);
    const std::string out = capture.text();
    EXPECT_NE(out.find(" wavelength                      [A] = 1.500000"), std::string::npos) << out;
    EXPECT_EQ(h.phis, 0.0f);  // the report may round tiny negative angles of its argument to 0
    EXPECT_FLOAT_EQ(reader.header.wave, 0.9795f);
}

}  // namespace
