// What an export leaves at its path, through the real binary: a failed export, however it fails
// (a file-size limit, too little memory, a folder where nothing new may be made), leaves the file
// that was there as it was, or no file where there was none, and nothing beside it; a successful
// one replaces the file at the end of a link and keeps the file's mode.
#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "capture.h"
#include "cbf_frame.h"
#include "sanitizer.h"
#include "test_files.h"
#include "test_users.h"
#include "xelpor_run.h"

namespace {

using Args = std::vector<std::string>;
using testfiles::RunResult;

const std::string kOlder = "OLD\n";

// The lines of a run's standard error that report a failed export.
std::vector<std::string> failureLines(const RunResult& run)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < run.err.size()) {
        size_t end = run.err.find('\n', at);
        if (end == std::string::npos)
            end = run.err.size();
        const std::string line = run.err.substr(at, end - at);
        if (line.rfind("xelpor: ", 0) == 0)
            lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

std::string failureLine(const std::string& picture, const std::string& reason)
{
    return "xelpor: cannot export \"" + picture + "\": " + reason;
}

mode_t modeOf(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Whether a file holds a whole picture of the kind its suffix names.
bool isWholePicture(const std::string& content, const std::string& suffix)
{
    if (suffix == "png")
        return content.rfind("\x89PNG\r\n\x1a\n", 0) == 0 && content.find("IEND") != std::string::npos;
    if (suffix == "jpg")
        return content.rfind("\xff\xd8\xff", 0) == 0 && content.compare(content.size() - 2, 2, "\xff\xd9") == 0;
    return content.rfind("<?xml", 0) == 0 && content.find("</svg>") != std::string::npos;
}

// A frame of noisy counts: its pictures are far larger than a kilobyte.
std::string noisyFrame(const testfiles::TempDir& dir, const std::string& name, int width, int height)
{
    std::vector<int32_t> values(static_cast<size_t>(width) * height);
    uint32_t state = 12345;
    for (int32_t& v : values) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<int32_t>(state >> 20);
    }
    const std::string path = dir.file(name);
    testfiles::write_file(path, testfiles::pilatus_cbf(width, height, values));
    return path;
}

RunResult exportPicture(const std::string& frame, const std::string& picture, const testfiles::RunLimits& limits)
{
    return testfiles::run_xelpor({frame, "--export=" + picture}, limits);
}

// An older picture at one name and another at the end of a link, both of mode 0640, and a name
// with nothing at it yet.
struct OlderPictures {
    std::string older, target, link, fresh;
};

OlderPictures olderPictures(const testfiles::TempDir& dir, const std::string& suffix)
{
    const OlderPictures p{dir.file("older." + suffix), dir.file("target." + suffix), dir.file("link." + suffix),
                          dir.file("new." + suffix)};
    for (const std::string& file : {p.older, p.target}) {
        testfiles::write_file(file, kOlder);
        EXPECT_EQ(chmod(file.c_str(), 0640), 0);
    }
    EXPECT_EQ(symlink(("target." + suffix).c_str(), p.link.c_str()), 0);
    return p;
}

class FailedExport : public ::testing::TestWithParam<const char*> {};

// A write cut short by a file-size limit ("File too large"): the file at the path, or at the end
// of a link there, is the older one byte for byte with its mode, a new name gets no file, and
// nothing is left beside them.
TEST_P(FailedExport, FileSizeLimitKeepsTheOlderPicture)
{
    const std::string suffix = GetParam();
    testfiles::TempDir dir;
    const std::string frame = noisyFrame(dir, "noise_0001.cbf", 300, 200);
    const auto [older, target, link, fresh] = olderPictures(dir, suffix);
    const std::vector<std::string> before = testfiles::folder_entries(dir.path());

    for (const std::string& picture : {older, link, fresh}) {
        SCOPED_TRACE(picture);
        const RunResult run = exportPicture(frame, picture, {60, 0, 1000});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(failureLines(run), std::vector<std::string>{failureLine(picture, "File too large")}) << run.err;
        EXPECT_EQ(run.err.find("image file written"), std::string::npos) << run.err;
    }
    for (const std::string& file : {older, target}) {
        EXPECT_EQ(testfiles::read_file(file), kOlder) << file;
        EXPECT_EQ(modeOf(file), 0640u) << file;
    }
    char pointsTo[64] = {};
    ASSERT_GT(readlink(link.c_str(), pointsTo, sizeof pointsTo - 1), 0);
    EXPECT_EQ(std::string(pointsTo), "target." + suffix);
    EXPECT_EQ(testfiles::folder_entries(dir.path()), before);
}

// A full disk, seen through a link to /dev/full: the device is written as it is, never replaced
// by a file made beside it, and neither the link's folder nor /dev gains a file.
TEST_P(FailedExport, FullDiskLeavesTheDeviceAndNothingBesideIt)
{
    const std::string suffix = GetParam();
    testfiles::TempDir dir;
    const std::string frame = noisyFrame(dir, "noise_0001.cbf", 300, 200);
    const std::string picture = dir.file("full." + suffix);
    ASSERT_EQ(symlink("/dev/full", picture.c_str()), 0);
    const std::vector<std::string> before = testfiles::folder_entries(dir.path());
    const std::vector<std::string> devices = testfiles::folder_entries("/dev");
    const RunResult run = exportPicture(frame, picture, {60});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(failureLines(run), std::vector<std::string>{failureLine(picture, "No space left on device")});
    EXPECT_EQ(testfiles::folder_entries(dir.path()), before);
    for (const std::string& name : testfiles::folder_entries("/dev"))
        EXPECT_TRUE(name.rfind("full", 0) != 0 || name == "full" ||
                    std::find(devices.begin(), devices.end(), name) != devices.end())
            << name;
    struct stat device {};
    ASSERT_EQ(stat("/dev/full", &device), 0);
    EXPECT_TRUE(S_ISCHR(device.st_mode));
}

// A picture made whole takes the place of the file at the path: behind a link the link stays and
// its target is replaced, a replaced file keeps its mode, a new file gets 0666 less the umask.
TEST_P(FailedExport, WholePictureReplacesTheFileBehindTheLinkWithItsMode)
{
    const std::string suffix = GetParam();
    testfiles::TempDir dir;
    const std::string frame = noisyFrame(dir, "noise_0001.cbf", 300, 200);
    const auto [older, target, link, fresh] = olderPictures(dir, suffix);
    for (const std::string& picture : {older, link, fresh}) {
        const RunResult run = exportPicture(frame, picture, {60});
        EXPECT_EQ(run.status, 0) << run.err;
    }
    for (const std::string& file : {older, target, fresh})
        EXPECT_TRUE(isWholePicture(testfiles::read_file(file), suffix)) << file;
    struct stat st {};
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(modeOf(older), 0640u);
    EXPECT_EQ(modeOf(target), 0640u);
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(modeOf(fresh), 0666u & ~mask);
    EXPECT_EQ(testfiles::folder_entries(dir.path()),
              (std::vector<std::string>{"link." + suffix, "new." + suffix, "noise_0001.cbf", "older." + suffix,
                                        "target." + suffix}));
}

// In a folder where the user may make no file, a file the user may write is written in place;
// a new name there gets no file, and a picture that does not fit leaves the older one in place.
TEST_P(FailedExport, FolderWithoutRoomForANewFileStillTakesThePicture)
{
    const std::string suffix = GetParam();
    // Any user but the owner: one that holds no account here.
    const unsigned other = testfiles::test_user_id(3);
    if (const std::string why = testfiles::cannot_act_as_user(other); !why.empty())
        GTEST_SKIP() << why;
    const Args asOther = testfiles::as_user(other);
    testfiles::TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string runtime = dir.file("runtime");
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    ASSERT_EQ(chown(runtime.c_str(), other, other), 0);
    const std::string frame = noisyFrame(dir, "noise_0001.cbf", 300, 200);
    ASSERT_EQ(chmod(frame.c_str(), 0644), 0);
    const std::string picture = dir.file("mine." + suffix), fresh = dir.file("new." + suffix);
    testfiles::write_file(picture, kOlder);
    ASSERT_EQ(chown(picture.c_str(), other, other), 0);
    ASSERT_EQ(chmod(picture.c_str(), 0644), 0);
    const std::vector<std::string> before = testfiles::folder_entries(dir.path());
    auto runAsOther = [&](const std::string& out, long long fileSize) {
        Args args = asOther;
        args.insert(args.end(), {XELPOR_BINARY_PATH, frame, "--export=" + out});
        return testfiles::run_limited("/usr/bin/setpriv", args, {60, 0, fileSize},
                                      testfiles::headless_environment({"XDG_RUNTIME_DIR=" + runtime}));
    };

    const RunResult made = runAsOther(picture, 0);
    EXPECT_EQ(made.status, 0) << made.err;
    const std::string whole = testfiles::read_file(picture);
    EXPECT_TRUE(isWholePicture(whole, suffix));

    const RunResult refused = runAsOther(fresh, 0);
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_EQ(failureLines(refused), std::vector<std::string>{failureLine(fresh, "Permission denied")});

    const RunResult cut = runAsOther(picture, 1000);
    EXPECT_EQ(cut.status, 1) << cut.err;
    EXPECT_EQ(failureLines(cut), std::vector<std::string>{failureLine(picture, "File too large")});
    EXPECT_EQ(testfiles::read_file(picture), whole);
    EXPECT_EQ(testfiles::folder_entries(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Batch, FailedExport, ::testing::Values("png", "jpg", "svg"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// A frame of a large detector under address-space limits from the lowest that lets it load up
// through those where its picture can or cannot be made: every run either writes the whole
// picture or ends with status 1 and one line naming it, and the older file stays byte for byte
// with nothing beside it, also when the lack of memory ends the run inside the picture's encoder.
TEST(FailedExportInLittleMemory, KeepsTheOlderPicture)
{
    if (testfiles::kAddressSanitizer)
        GTEST_SKIP() << "no address-space limit fits the sanitizer's shadow memory";
    testfiles::TempDir dir;
    const std::string frame = noisyFrame(dir, "large_0001.cbf", 4148, 4362);
    const std::string unreadable = "the image file \"" + frame + "\" cannot be read";
    constexpr long long kMiB = 1 << 20, kStep = 6 * kMiB;

    // The lowest limit, to a step, at which the frame loads.
    const std::string probe = dir.file("probe.svg");
    long long low = 64 * kMiB, high = 1024 * kMiB;
    while (high - low > kStep) {
        const long long middle = (low + high) / 2;
        const RunResult run = exportPicture(frame, probe, {120, middle});
        const std::vector<std::string> lines = failureLines(run);
        const bool loaded = run.err.find("MainWindow::loadFrame()") != std::string::npos &&
                            std::find(lines.begin(), lines.end(), failureLine(probe, unreadable)) == lines.end();
        (loaded ? high : low) = middle;
    }
    ::unlink(probe.c_str());

    for (const std::string suffix : {"svg", "png", "jpg"}) {
        SCOPED_TRACE(suffix);
        const std::string picture = dir.file("older." + suffix);
        int outOfMemory = 0, made = 0;
        for (long long limit = high; limit <= high + 96 * kMiB && made < 2; limit += kStep) {
            SCOPED_TRACE(limit);
            testfiles::write_file(picture, kOlder);
            const RunResult run = exportPicture(frame, picture, {120, limit});
            const std::string content = testfiles::read_file(picture);
            if (run.status == 0) {
                ++made;
                EXPECT_TRUE(isWholePicture(content, suffix));
            } else {
                made = 0;
                EXPECT_EQ(run.status, 1) << run.err;
                const std::vector<std::string> lines = failureLines(run);
                ASSERT_EQ(lines.size(), 1u) << run.err;
                const bool memory = lines[0] == failureLine(picture, "not enough memory to make the picture") ||
                                    lines[0] == failureLine(picture, "not enough memory to encode the picture") ||
                                    lines[0] == failureLine(picture, "no picture of 4148 x 4362 pixels can be made");
                EXPECT_TRUE(memory || lines[0] == failureLine(picture, unreadable)) << lines[0];
                outOfMemory += memory;
                EXPECT_EQ(content, kOlder);
            }
            EXPECT_EQ(testfiles::folder_entries(dir.path()),
                      (std::vector<std::string>{"large_0001.cbf", "older." + suffix}));
        }
        // The document of an SVG is written as it is made: here the lack of memory meets a picture
        // file already being written.
        if (suffix == "svg") {
            EXPECT_GT(outOfMemory, 0);
        }
        EXPECT_GT(made, 0);
        ::unlink(picture.c_str());
    }
}

}  // namespace
