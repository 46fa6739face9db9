// Sets through the real binary: an image, prediction files and spot files on the command line
// are loaded in their fixed order, and each load reports the overlays of the image's frame.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "capture.h"
#include "cbf_frame.h"
#include "sanitizer.h"
#include "test_files.h"
#include "xelpor_run.h"

namespace {

using Args = std::vector<std::string>;
using testfiles::RunResult;

// Batch mode, so that the run ends by itself once everything is loaded; a run that would wait
// for a window is cut short after a while, and a loader that reads an endless file hits a wall
// long before it takes the machine's memory.
RunResult runXelpor(const testfiles::TempDir& dir, Args args, int seconds = 30)
{
    args.push_back("--export=" + dir.file("out.png"));
    return testfiles::run_xelpor(args, {seconds, 4000000000});
}

std::string reflection(int h, double z)
{
    return std::to_string(h) + " 0 0 2.5 2.5 " + std::to_string(z) + " 1 1 0.3 0 0 0 0 0.5 30\n";
}

constexpr auto& linesStartingWith = testfiles::lines_starting_with;

class Loaders : public ::testing::Test {
protected:
    void SetUp() override
    {
        image = dir.file("frame_0007.cbf");
        testfiles::write_file(image, testfiles::pilatus_cbf(8, 6, std::vector<int32_t>(48, 5)));
        // Frame 7 holds z in (6, 7]: three reflections and two spots of these files.
        testfiles::write_file(dir.file("a_filter.txt"), "a b 0.1 0 0\nc d 0 0.1 0\ne f 0 0 0.1\n" +
                                                            reflection(1, 6.5) + reflection(2, 6.4) +
                                                            reflection(3, 6.6) + reflection(4, 30.5));
        testfiles::write_file(dir.file("b.bin.txt"), std::string(162, ' '));  // binary, no records
        testfiles::write_file(dir.file("SPOT.XDS"), "1 1 6.5 10\n2 2 7.0 20\n3 3 7.5 30\n4 4 1.0 40\n");
    }

    testfiles::TempDir dir;
    std::string image;
};

TEST_F(Loaders, EachLoadReportsTheOverlaysOfTheImagesFrame)
{
    const RunResult run = runXelpor(dir, {image, "--spots=" + dir.file("SPOT.XDS"),
                                          "--predictions=" + dir.file("a_filter.txt"),
                                          "--predictions=" + dir.file("b.bin.txt")});
    // Predictions first in their order, then the spots, whatever the command line's order.
    EXPECT_EQ(linesStartingWith(run.out, {"Predictions in set ", "Spots in set "}),
              "Predictions in set 1 : 3\n"
              "Predictions in set 1 : 3\nPredictions in set 2 : 0\n"
              "Predictions in set 1 : 3\nPredictions in set 2 : 0\nSpots in set 1 : 2\n")
        << run.out << run.err;
    EXPECT_EQ(linesStartingWith(run.err, {"\""}), "\"" + dir.file("a_filter.txt") + "\"  loaded\n\"" +
                                                      dir.file("b.bin.txt") + "\"  loaded\n\"" +
                                                      dir.file("SPOT.XDS") + "\"  loaded\n");
    // The spot set is the third set: two items came before it.
    EXPECT_NE(run.err.find("\n2\n\"" + dir.file("SPOT.XDS") + "\"  loaded\n"), std::string::npos) << run.err;
}

TEST_F(Loaders, SetsWithoutAnImageAreNotDrawnAndMissingFilesAreNamed)
{
    const RunResult run = runXelpor(dir, {"--predictions=" + dir.file("a_filter.txt"),
                                          "--spots=" + dir.file("nowhere/SPOT.XDS")});
    EXPECT_EQ(linesStartingWith(run.out, {"Predictions in set ", "Spots in set "}), "") << run.out;
    EXPECT_NE(run.err.find("cannot open spot file \"" + dir.file("nowhere/SPOT.XDS") + "\": No such file"),
              std::string::npos)
        << run.err;
    // Loading goes on after the file that could not be opened.
    EXPECT_NE(run.err.find("\"" + dir.file("nowhere/SPOT.XDS") + "\"  loaded\n"), std::string::npos) << run.err;
}

TEST_F(Loaders, PathsThatAreNotRegularFilesGiveEmptySetsAndOneLine)
{
    const std::string fifo = dir.file("pipe_filter.txt");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);  // no writer ever comes
    const std::string binaryFifo = dir.file("pipe.bin");
    ASSERT_EQ(mkfifo(binaryFifo.c_str(), 0600), 0);
    const std::string zeroBin = dir.file("zero.bin");
    ASSERT_EQ(symlink("/dev/zero", zeroBin.c_str()), 0);
    const std::string folder = dir.file("sets.d");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    struct Case {
        std::string option, path, kind, reason;
    };
    const Case cases[] = {
        {"--spots=", "/dev/zero", "spot file", "not a regular file"},
        {"--spots=", "/dev/urandom", "spot file", "not a regular file"},
        {"--spots=", fifo, "spot file", "not a regular file"},
        {"--spots=", folder, "spot file", "file to open is a directory"},
        {"--predictions=", "/dev/zero", "prediction file", "not a regular file"},
        {"--predictions=", zeroBin, "prediction file", "not a regular file"},
        {"--predictions=", fifo, "prediction file", "not a regular file"},
        {"--predictions=", binaryFifo, "prediction file", "not a regular file"},
        {"--predictions=", folder, "prediction file", "file to open is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option + c.path);
        const RunResult run = runXelpor(dir, {image, c.option + c.path}, 60);
        EXPECT_EQ(run.status, 0) << run.err;
        // One line names the file and the reason; the set is listed and drawn empty.
        const std::string line = "xelpor: cannot open " + c.kind + " \"" + c.path + "\": " + c.reason + "\n";
        EXPECT_EQ(linesStartingWith(run.err, {"xelpor: "}), line) << run.err;
        EXPECT_NE(run.err.find("\"" + c.path + "\"  loaded\n"), std::string::npos) << run.err;
        const std::string drawn = c.kind == "spot file" ? "Spots in set 1 : 0\n" : "Predictions in set 1 : 0\n";
        EXPECT_EQ(linesStartingWith(run.out, {"Predictions in set ", "Spots in set "}), drawn) << run.out;
    }
}

// Set files larger than memory allows, under the address-space limits a shared machine sets: the
// run goes on and exports its picture, each such set loaded as far as memory allows (or without
// its endless line) and named in one line on standard error.
TEST_F(Loaders, SetsLargerThanMemoryAllowsLeaveTheRunGoingWithOneLine)
{
    // Sparse files: they cost no disk and read as zeros, one line without end.
    const auto sparse = [&](const std::string& name, off_t size, const std::string& start = std::string()) {
        const std::string path = dir.file(name);
        testfiles::write_file(path, start);
        EXPECT_EQ(truncate(path.c_str(), size), 0);
        return path;
    };
    std::string manySpots;
    for (int i = 0; i < 5000000; ++i)
        manySpots += "1 1 1 1\n";  // on frame 1, not on the image's frame 7
    testfiles::write_file(dir.file("MANY.XDS"), manySpots);
    struct Case {
        std::string option, path;
        long long addressSpace;
        std::vector<std::string> lines;  // the standard-error lines that may name the file
    };
    const std::string oneLineSpots = sparse("LINE.XDS", 1000000000);
    const std::string oneLinePredictions = sparse("line_filter.txt", 1000000000);
    // A binary prediction file: the header's matrix (0.1 times the identity), then zeros.
    std::string header;
    for (const char* row : {"          0.1          0.0          0.0 ", "          0.0          0.1          0.0 ",
                            "          0.0          0.0          0.1 "})
        header += std::string(14, ' ') + row;
    const std::string binary = sparse("sparse.bin", 500000000, header);
    const long long gib = 1LL << 30;
    // A frame large enough for the conversion to start its worker threads, whose memory counts.
    const std::string frame = dir.file("large_0007.cbf");
    testfiles::write_file(frame, testfiles::pilatus_cbf(1000, 1000, std::vector<int32_t>(1000000, 5)));
    const Case cases[] = {
        {"--spots=", oneLineSpots, 2 * gib,
         {"xelpor: spot file \"" + oneLineSpots + "\": skipped 1 line(s) longer than 1048576 bytes"}},
        {"--predictions=", oneLinePredictions, 2 * gib,
         {"xelpor: prediction file \"" + oneLinePredictions + "\": skipped 1 line(s) longer than 1048576 bytes"}},
        {"--spots=", dir.file("MANY.XDS"), gib,
         {"", "xelpor: cannot hold all of spot file \"" + dir.file("MANY.XDS") + "\": not enough memory"}},
        {"--spots=", dir.file("MANY.XDS"), 2 * gib,
         {"", "xelpor: cannot hold all of spot file \"" + dir.file("MANY.XDS") + "\": not enough memory"}},
        {"--predictions=", binary, 1500LL << 20,
         {"", "xelpor: cannot hold all of prediction file \"" + binary + "\": not enough memory"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option + c.path + " within " + std::to_string(c.addressSpace));
        // Without a limit (none fits the sanitizer's shadow memory) only the endless lines
        // still show something.
        if (testfiles::kAddressSanitizer && c.lines.front().empty())
            continue;
        const RunResult run =
            testfiles::run_xelpor({frame, c.option + c.path, "--export=" + dir.file("out.png")}, {120, c.addressSpace});
        EXPECT_EQ(run.status, 0) << run.err;
        std::string said = linesStartingWith(run.err, {"xelpor: "});
        if (!said.empty())
            said.pop_back();
        bool expected = false;
        for (const std::string& line : c.lines)
            expected = expected || (line.empty() ? said.empty() : said.rfind(line, 0) == 0);
        EXPECT_TRUE(expected) << run.err;
        EXPECT_EQ(said.find('\n'), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("\"" + c.path + "\"  loaded\n"), std::string::npos) << run.err;
        struct stat picture {};
        EXPECT_EQ(stat(dir.file("out.png").c_str(), &picture), 0);
        unlink(dir.file("out.png").c_str());
    }
}

}  // namespace
