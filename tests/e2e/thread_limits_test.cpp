// An export through the real binary where the system grants few threads or little memory, as a
// shared cluster node or a batch scheduler sets them: the run ends by itself, with the report
// and the picture of a run without the limit. And the window on a real X server under such
// limits steps from frame to frame of a series of large frames.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "capture.h"
#include "cbf_frame.h"
#include "sanitizer.h"
#include "test_files.h"
#include "test_users.h"
#include "xelpor_run.h"
#ifdef XELPOR_HAVE_XCB
#include "x_window.h"
#endif

namespace {

using Args = std::vector<std::string>;
using testfiles::RunResult;

// Long enough for a loaded machine, short enough that a run waiting for ever fails the test.
constexpr int kSeconds = 60;

// An address space that holds the window, two large frames' buffers and a few threads' stacks,
// but not a stack for every thread the process limit allows.
constexpr long long kStepAddressSpace = 1000LL * 1000 * 1000;

// The report without its timings.
std::string untimed(const std::string& out)
{
    std::istringstream in(out);
    std::string line, kept;
    while (std::getline(in, line))
        if (line.rfind("it took ", 0) != 0)
            kept += line + "\n";
    return kept;
}

// The user the limited runs are started as: one of its own per test process, so that runs
// elsewhere do not count against its limit.
unsigned fewThreadsUser()
{
    return testfiles::test_user_id(1);
}

// The arguments of setpriv(1) that run `command` as that user, allowed `threads` processes and
// threads, its main thread included.
Args withFewThreads(int threads, const Args& command)
{
    return testfiles::as_user_with_threads(fewThreadsUser(), threads, command);
}

// Their environment: the leak check at the end needs a thread of its own.
std::vector<std::string> fewThreadsEnvironment()
{
    return testfiles::headless_environment({"ASAN_OPTIONS=detect_leaks=0"});
}

class ThreadLimits : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Large enough to be split among threads, on every pass and in Qt's own painting.
        testfiles::write_file(dir.file("f1000.cbf"), testfiles::varied_pilatus_cbf(1000));
        // The unprivileged runs write their picture here.
        ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
        reference = testfiles::run_xelpor({frame(), "--export=" + dir.file("reference.png")}, {kSeconds});
        ASSERT_EQ(reference.status, 0) << reference.err;
        referencePicture = testfiles::read_file(dir.file("reference.png"));
        ASSERT_FALSE(referencePicture.empty());
    }

    std::string frame() const { return dir.file("f1000.cbf"); }

    // A finished run that exported: the reference's report and picture.
    void expectReference(const RunResult& run, const std::string& picture) const
    {
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(untimed(run.out), untimed(reference.out));
        EXPECT_NE(run.err.find("PNG image file written: \"" + picture + "\""), std::string::npos) << run.err;
        EXPECT_TRUE(testfiles::read_file(picture) == referencePicture);
    }

    testfiles::TempDir dir;
    RunResult reference;
    std::string referencePicture;
};

TEST_F(ThreadLimits, FewThreadsGiveTheReportAndPictureOfMany)
{
    if (const std::string why = testfiles::cannot_act_as_user(fewThreadsUser()); !why.empty())
        GTEST_SKIP() << why;
    for (const int threads : {8, 4, 2}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        const std::string picture = dir.file("nproc" + std::to_string(threads) + ".png");
        const RunResult run =
            testfiles::run_limited("/usr/bin/setpriv",
                                   withFewThreads(threads, {XELPOR_BINARY_PATH, frame(), "--export=" + picture}),
                                   {kSeconds}, fewThreadsEnvironment());
        expectReference(run, picture);
    }
}

// With no thread to be had beside the main one, Qt's painting would wait for ever: the export
// ends with its one failure line instead.
TEST_F(ThreadLimits, NoThreadBesideTheMainOneEndsTheExportWithOneLine)
{
    if (const std::string why = testfiles::cannot_act_as_user(fewThreadsUser()); !why.empty())
        GTEST_SKIP() << why;
    const std::string picture = dir.file("nproc1.png");
    const RunResult run = testfiles::run_limited(
        "/usr/bin/setpriv", withFewThreads(1, {XELPOR_BINARY_PATH, frame(), "--export=" + picture}), {kSeconds},
        fewThreadsEnvironment());
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(testfiles::lines_starting_with(run.err, {"xelpor: "}),
              "xelpor: cannot export \"" + picture + "\": no thread can be started to paint the picture\n");
    EXPECT_NE(access(picture.c_str(), F_OK), 0) << "a partial picture is left";
}

// The window loads and shows its frame, and is still there for the user, with few threads.
TEST_F(ThreadLimits, TheWindowShowsItsFrameWithFewThreads)
{
    if (const std::string why = testfiles::cannot_act_as_user(fewThreadsUser()); !why.empty())
        GTEST_SKIP() << why;
    const RunResult run = testfiles::run_program_until(
        "/usr/bin/setpriv", withFewThreads(4, {XELPOR_BINARY_PATH, frame()}), fewThreadsEnvironment(),
        [](const std::string& out) { return out.find(" to convert the image.\n") != std::string::npos; }, kSeconds);
    EXPECT_EQ(run.status, testfiles::kStillRunning) << run.err;
    EXPECT_NE(run.out.find(" #sum(imgH[i]) = 1\n"), std::string::npos) << run.out;
}

// Under a limit on address space, threads fail to start once the frame has taken its share.
// Around the limit where that happens, every run ends by itself: with the reference's picture,
// or, where the frame or the program itself does not fit, with one line saying so (or the
// loader's own refusal, before the program starts at all).
TEST_F(ThreadLimits, AnAddressSpaceLimitNeverLeavesTheRunWaiting)
{
    if (testfiles::kAddressSanitizer)
        GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
    int exported = 0;
    for (long long megabytes = 60; megabytes <= 260; megabytes += 10) {
        SCOPED_TRACE(testing::Message() << megabytes << " MB");
        const std::string picture = dir.file("as" + std::to_string(megabytes) + ".png");
        const RunResult run = testfiles::run_xelpor({frame(), "--export=" + picture},
                                                    {kSeconds, megabytes * 1000 * 1000});
        if (run.status == 127 && run.err.find("error while loading shared libraries") != std::string::npos)
            continue;
        ASSERT_TRUE(run.status == 0 || run.status == 1) << run.status << "\n" << run.err;
        if (run.status == 0) {
            expectReference(run, picture);
            ++exported;
        } else {
            const std::string failure = testfiles::lines_starting_with(run.err, {"xelpor: "});
            EXPECT_EQ(std::count(failure.begin(), failure.end(), '\n'), 1) << run.err;
            EXPECT_NE(access(picture.c_str(), F_OK), 0) << "a partial picture is left";
        }
    }
    EXPECT_GT(exported, 0) << "no limit in the range lets the export through";
}

#ifdef XELPOR_HAVE_XCB

// How often `text` holds `what`.
size_t occurrences(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
        ++count;
    return count;
}

// A frame of a PILATUS 6M's size: a background of a few counts with bright spots.
std::string largeFrame(int seed)
{
    constexpr int numx = 2463, numy = 2527;
    std::vector<int32_t> values(static_cast<size_t>(numx) * numy);
    uint32_t state = 2463u * static_cast<uint32_t>(seed) + 1u;
    for (int32_t& v : values) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<int32_t>(state >> 28) + ((state & 0xFFF00) == 0 ? 50000 : 0);
    }
    return testfiles::pilatus_cbf(numx, numy, values);
}

// A step to the next large frame, after the first one was shown, needs the decoder's parts to
// run while every thread the user may have is taken (or no stack fits in the address space
// left): the caller decodes them, and the window shows the second frame and is still there.
TEST(ThreadLimitsWindow, StepsThroughLargeFramesWithFewThreadsAndLittleAddressSpace)
{
    if (testfiles::kAddressSanitizer)
        GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
    if (const std::string why = testfiles::cannot_act_as_user(fewThreadsUser()); !why.empty())
        GTEST_SKIP() << why;
    xwindow::PrivateXServer server;
    if (server.display().empty())
        GTEST_SKIP() << "no X server of the test's own";
    xwindow::XDisplay display(server.display());
    if (!display.ok())
        GTEST_SKIP() << "X display " << server.display() << " cannot be used";

    testfiles::TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    const std::string first = dir.file("s_00001.cbf"), second = dir.file("s_00002.cbf");
    testfiles::write_file(first, largeFrame(1));
    testfiles::write_file(second, largeFrame(2));
    for (const std::string& file : {first, second})
        ASSERT_EQ(chmod(file.c_str(), 0644), 0);

    const std::string runtime = dir.file("runtime");
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    ASSERT_EQ(chown(runtime.c_str(), fewThreadsUser(), fewThreadsUser()), 0);

    const struct {
        int threads;
        long long addressSpace;  // 0: none
    } cases[] = {{8, kStepAddressSpace}, {4, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, address space " << c.addressSpace);
        Args launcher = withFewThreads(c.threads, {});
        // Limits go to the launcher's prlimit call, sizes in bytes.
        if (c.addressSpace > 0)
            launcher.insert(launcher.end() - 1, "--as=" + std::to_string(c.addressSpace));
        launcher.insert(launcher.begin(), "/usr/bin/setpriv");

        xwindow::Xelpor xelpor({first}, server.display(), runtime, launcher);
        xcb_window_t window = XCB_NONE;
        ASSERT_TRUE(
            xwindow::waitUntil([&] { return (window = display.findWindow("Xelpor")) != XCB_NONE; }, kSeconds))
            << xelpor.err();
        ASSERT_TRUE(xwindow::waitUntil([&] { return occurrences(xelpor.out(), " to convert the image.\n") == 1; },
                                       kSeconds))
            << xelpor.out() << xelpor.err();
        display.focus(window);
        ASSERT_TRUE(display.key(window, xwindow::kKeyRight, xwindow::kControl));
        EXPECT_TRUE(xwindow::waitUntil(
            [&] { return occurrences(xelpor.out(), " to convert the image.\n") == 2 || !xelpor.running(); },
            kSeconds));
        EXPECT_TRUE(xelpor.running()) << "status " << xelpor.status() << "\n" << xelpor.err();
        const std::string out = xelpor.out();
        EXPECT_EQ(occurrences(out, "Loading " + second + "\n"), 1u) << out;
        EXPECT_EQ(occurrences(out, " to convert the image.\n"), 2u) << out;
        EXPECT_EQ(occurrences(out, " #sum(imgH[i]) = 1\n"), 2u) << out;

        display.close(window);
        EXPECT_TRUE(xwindow::waitUntil([&] { return !xelpor.running(); }, kSeconds));
        EXPECT_EQ(xelpor.status(), 0) << xelpor.err();
        // The next window must not be mistaken for this one.
        ASSERT_TRUE(xwindow::waitUntil([&] { return display.findWindow("Xelpor") == XCB_NONE; }, kSeconds));
    }
}

#endif

}  // namespace
