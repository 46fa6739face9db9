// The start-up of the real binary: the option help ends it before any window or load, and an
// image of no known format ends it with status 1 after the two header lines, in both modes.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "capture.h"
#include "cbf_frame.h"
#include "test_files.h"
#include "xelpor_run.h"

namespace {

using Args = std::vector<std::string>;
using testfiles::RunResult;

// A run that would wait for a window to close is cut short after a while (status 124).
RunResult runXelpor(const Args& args, int seconds = 30) { return testfiles::run_xelpor(args, {seconds}); }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

constexpr auto& linesStartingWith = testfiles::lines_starting_with;

// A frame that every load would recognise and announce.
std::string writeFrame(const testfiles::TempDir& dir)
{
    const std::string path = dir.file("frame_0001.cbf");
    testfiles::write_file(path, testfiles::pilatus_cbf(4, 3, std::vector<int32_t>(12, 7)));
    return path;
}

TEST(Startup, OptionHelpEndsBeforeAnyWindowOrLoad)
{
    testfiles::TempDir dir;
    const std::string image = writeFrame(dir);
    const Args cases[] = {
        {"--help", image},
        {image, "--help"},
        {"-h", image},
        {image, "-help", "--showrect=0,0,4,3"},
    };
    for (const Args& args : cases) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const RunResult run = runXelpor(args);
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(contains(run.out, " Xelpor command-line options:"));
        EXPECT_FALSE(contains(run.err, "MainWindow::loadFrame()"));
        EXPECT_FALSE(contains(run.out, "Image format detected"));
    }
}

TEST(Startup, UnknownFormatEndsWithStatusOneAfterTheTwoLines)
{
    testfiles::TempDir dir;
    const std::string image = dir.file("notes_0001.img");
    testfiles::write_file(image, std::string("these are notes, not a detector image\n"));
    const Args cases[] = {
        {image},
        {image, "--export=" + dir.file("out.png")},
        {"--showrect=0,0,10,10", image},
    };
    for (const Args& args : cases) {
        SCOPED_TRACE(args.back());
        const RunResult run = runXelpor(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(contains(run.out, "ERROR: cannot determine file format\n\n\nError reading file header\n"))
            << run.out;
        EXPECT_TRUE(contains(run.err, "MainWindow::loadFrame()"));
        EXPECT_FALSE(contains(run.out, "Image format detected"));
    }
}

// Every loaded set refreshes the overlays of all sets so far, so the lines grow with the square
// of the number of files; the work behind each line must not grow any further. Here that is
// 1.1 million lines in a few seconds; the same files once took several minutes, well beyond the
// time this run is given.
TEST(Startup, ManySetFilesLoadInTurnWithTheirLines)
{
    testfiles::TempDir dir;
    const std::string image = writeFrame(dir);
    const int files = 1500;
    Args args = {"--export=" + dir.file("out.png"), image};
    std::string expectedOut, expectedErr;
    for (int k = 1; k <= files; ++k) {
        const std::string spots = dir.file("missing_" + std::to_string(k) + "/SPOT.XDS");
        args.push_back("--spots=" + spots);
        for (int i = 1; i <= k; ++i)
            expectedOut += "Spots in set " + std::to_string(i) + " : 0\n";
        expectedErr += "xelpor: cannot open spot file \"" + spots + "\": No such file or directory\n" +
                       std::to_string(k - 1) + "\n\"" + spots + "\"  loaded\n";
    }
    const RunResult run = runXelpor(args, 120);
    ASSERT_EQ(run.status, 0) << run.err.substr(0, 2000);
    EXPECT_EQ(linesStartingWith(run.out, {"Spots in set ", "Predictions in set "}), expectedOut);
    // What follows the frame's load: per file its line, the count of sets before it and its name.
    const std::string::size_type sets = run.err.find("xelpor: cannot open spot file");
    ASSERT_NE(sets, std::string::npos) << run.err.substr(0, 2000);
    EXPECT_EQ(run.err.substr(sets, expectedErr.size()), expectedErr);
}

}  // namespace
