// An export whose path names a file the same run shows (its image, a prediction file or a spot
// file), by any name that reaches that file, ends with one line and status 1 before the frame is
// converted, and the file keeps every byte and its modification time; any other path is written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "capture.h"
#include "cbf_frame.h"
#include "test_files.h"
#include "xelpor_run.h"

namespace {

using Args = std::vector<std::string>;
using testfiles::RunResult;

// The run in `dir`, so that relative paths on its command line are relative to the fixture.
RunResult runIn(const testfiles::TempDir& dir, const Args& args)
{
    Args command = {"-C", dir.path(), XELPOR_BINARY_PATH};
    command.insert(command.end(), args.begin(), args.end());
    return testfiles::run_limited("/usr/bin/env", command, {60}, testfiles::headless_environment());
}

struct Identity {
    std::string bytes;
    ino_t inode = 0;
    timespec modified{};
};

Identity identityOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return {testfiles::read_file(path), st.st_ino, st.st_mtim};
}

void expectSame(const Identity& before, const Identity& after, const std::string& path)
{
    EXPECT_TRUE(after.bytes == before.bytes) << path << " changed";
    EXPECT_EQ(after.inode, before.inode) << path;
    EXPECT_EQ(after.modified.tv_sec, before.modified.tv_sec) << path;
    EXPECT_EQ(after.modified.tv_nsec, before.modified.tv_nsec) << path;
}

// The run's inputs, under names that say what they are, and further names that reach them: a
// symbolic link, a hard link and a folder to step out of with "..".
class ExportOverInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string frame = testfiles::pilatus_cbf(20, 10, std::vector<int32_t>(200, 7));
        testfiles::write_file(dir.file("frame.cbf"), frame);
        testfiles::write_gzip(dir.file("frame.cbf.gz"), testfiles::to_bytes(frame));
        // A frame is known by its content: a name with a picture's suffix reads as well.
        testfiles::write_file(dir.file("frame.png"), frame);
        testfiles::write_file(dir.file("filter.txt"), "a b 0.1 0 0\nc d 0 0.1 0\ne f 0 0 0.1\n"
                                                      "1 0 0 2.5 2.5 0.5 1 1 0.3 0 0 0 0 0.5 30\n");
        testfiles::write_file(dir.file("SPOT.XDS"), "1 1 0.5 10\n2 2 0.7 20\n");
        ASSERT_EQ(symlink("frame.cbf", dir.file("link.cbf").c_str()), 0);
        ASSERT_EQ(symlink("SPOT.XDS", dir.file("spots.svg").c_str()), 0);
        ASSERT_EQ(link(dir.file("frame.cbf").c_str(), dir.file("hard.cbf").c_str()), 0);
        ASSERT_EQ(mkdir(dir.file("x").c_str(), 0755), 0);
    }

    testfiles::TempDir dir;
    const std::vector<std::string> inputs = {"frame.cbf", "frame.cbf.gz", "frame.png", "filter.txt", "SPOT.XDS"};
};

struct InputCase {
    const char* name;
    Args args;               // relative to the fixture's folder
    std::string exportPath;  // as given
    const char* reason;      // empty: the export is written
};

const char* const kImage = "it is the image being shown";
const char* const kPredictions = "it is the prediction file being shown";
const char* const kSpots = "it is the spot file being shown";

const InputCase kCases[] = {
    {"TheImage", {"frame.cbf"}, "frame.cbf", kImage},
    {"TheImageThroughALink", {"frame.cbf"}, "link.cbf", kImage},
    {"TheImageThroughDotDot", {"frame.cbf"}, "./x/../frame.cbf", kImage},
    {"TheImageByItsOtherHardLink", {"frame.cbf"}, "hard.cbf", kImage},
    {"TheImageGivenThroughALink", {"x/../link.cbf"}, "frame.cbf", kImage},
    {"TheGzipImage", {"frame.cbf.gz"}, "frame.cbf.gz", kImage},
    {"TheImageWithAPictureSuffix", {"frame.png"}, "./frame.png", kImage},
    {"ThePredictionFile", {"frame.cbf", "--predictions=filter.txt"}, "./filter.txt", kPredictions},
    {"TheSpotFile", {"frame.cbf", "--spots=SPOT.XDS"}, "SPOT.XDS", kSpots},
    {"TheSpotFileThroughALinkWithAPictureSuffix", {"frame.cbf", "--spots=SPOT.XDS"}, "spots.svg", kSpots},
    {"TheSecondPredictionFile",
     {"frame.cbf", "--predictions=x/../filter.txt", "--predictions=frame.png"}, "frame.png", kPredictions},
    // Paths that reach none of the run's files.
    {"AnotherPicture", {"frame.cbf", "--predictions=filter.txt", "--spots=SPOT.XDS"}, "out.png", ""},
    {"AnotherNameWithAnyOtherSuffix", {"frame.cbf"}, "x/../frame.cbf.out", ""},
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

class ExportOverInputCase : public ExportOverInput, public ::testing::WithParamInterface<InputCase> {};

TEST_P(ExportOverInputCase, NeverTakesTheInputsPlace)
{
    const InputCase& c = GetParam();
    std::vector<Identity> before;
    for (const std::string& input : inputs)
        before.push_back(identityOf(dir.file(input)));
    Args args = c.args;
    args.push_back("--export=" + c.exportPath);
    const RunResult run = runIn(dir, args);
    if (*c.reason != '\0') {
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.err, "xelpor: cannot export \"" + c.exportPath + "\": " + c.reason + "\n");
        // Refused before the frame is converted, let alone drawn.
        EXPECT_EQ(run.out.find("to convert the image"), std::string::npos) << run.out;
    } else {
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("image file written: \"" + c.exportPath + "\""), std::string::npos) << run.err;
    }
    for (size_t i = 0; i < inputs.size(); ++i)
        expectSame(before[i], identityOf(dir.file(inputs[i])), inputs[i]);
    struct stat st {};
    ASSERT_EQ(lstat(dir.file("link.cbf").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

INSTANTIATE_TEST_SUITE_P(Batch, ExportOverInputCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<InputCase>& info) { return std::string(info.param.name); });

}  // namespace
