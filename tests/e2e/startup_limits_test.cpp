// Runs of the real binary that the system grants too little to start: too few threads for Qt
// under a real X server, or too little address space for Qt and its font library. Each ends by
// itself with one line and status 1, in a batch export and in the window alike, never with a
// crash or a wait for ever; with enough granted, the run is the one without limits.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "capture.h"
#include "cbf_frame.h"
#include "sanitizer.h"
#include "test_files.h"
#include "test_users.h"
#include "x_server.h"
#include "xelpor_run.h"

namespace {

using Args = std::vector<std::string>;
using testfiles::RunResult;

// Long enough for a loaded machine, short enough that a run waiting for ever fails the test.
constexpr int kSeconds = 60;

// What the window prints once its first frame is shown.
bool frameShown(const std::string& out)
{
    return out.find(" to convert the image.\n") != std::string::npos;
}

// A run of `command` through `launcher` that ends by itself, or is killed once it has waited for
// ever: a window once it shows its frame (kStillRunning), an export after kSeconds (kNeverSettled).
RunResult runUntilEndOrShown(const std::string& launcher, const Args& command, bool window,
                             const std::vector<std::string>& env)
{
    const auto never = [](const std::string&) { return false; };
    return window ? testfiles::run_program_until(launcher, command, env, frameShown, kSeconds)
                  : testfiles::run_program_until(launcher, command, env, never, kSeconds);
}

// prlimit(1) arguments running the binary with `args` within `bytes` of address space.
Args withAddressSpace(long long bytes, const Args& args)
{
    Args command = {"--as=" + std::to_string(bytes), "--", XELPOR_BINARY_PATH};
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

// The user the limited runs are started as: one of its own per test process, so that runs
// elsewhere do not count against its limit.
unsigned fewThreadsUser()
{
    return testfiles::test_user_id(0);
}

// setpriv(1) and prlimit(1) running `command` as that user, allowed `threads` processes and
// threads, its main thread included.
Args withFewThreads(int threads, const Args& command)
{
    return testfiles::as_user_with_threads(fewThreadsUser(), threads, command);
}

class StartupLimits : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Large enough that Qt paints it on its pool's threads.
        testfiles::write_file(frame(), testfiles::varied_pilatus_cbf(1000));
        // The unprivileged runs write their picture here.
        ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    }

    std::string frame() const { return dir.file("f1000.cbf"); }

    // The environment of a run on the X server `display`: Qt picks its X11 platform by itself.
    static std::vector<std::string> x11Environment(const std::string& display)
    {
        // The leak check at the end needs a thread of its own.
        return testfiles::headless_environment({"QT_QPA_PLATFORM", "DISPLAY=" + display, "ASAN_OPTIONS=detect_leaks=0"});
    }

    // A platform the runs are made on, named for the failure messages.
    struct Platform {
        const char* name;
        std::vector<std::string> env;
    };

    // Offscreen, and X11 on `server` when it could be started.
    static std::vector<Platform> platforms(const testfiles::PrivateXServer& server)
    {
        std::vector<Platform> all = {{"offscreen", testfiles::headless_environment()}};
        if (!server.display().empty())
            all.push_back({"X11", x11Environment(server.display())});
        return all;
    }

    testfiles::TempDir dir;
};

// Qt's X11 platform starts its event reader and its D-Bus connection before any window, and its
// painting waits for a pool thread: with fewer threads to be had, the run would wait for ever.
TEST_F(StartupLimits, TooFewThreadsUnderX11EndTheRunWithOneLine)
{
    if (const std::string why = testfiles::cannot_act_as_user(fewThreadsUser()); !why.empty())
        GTEST_SKIP() << why;
    testfiles::PrivateXServer server;
    if (server.display().empty())
        GTEST_SKIP() << "no X server of the test's own";
    const std::vector<std::string> env = x11Environment(server.display());
    for (const bool window : {false, true}) {
        for (const int threads : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << (window ? "window, " : "export, ") << threads << " threads");
            const std::string picture = dir.file("nproc" + std::to_string(threads) + ".png");
            Args command = {XELPOR_BINARY_PATH, frame()};
            if (!window)
                command.push_back("--export=" + picture);
            const RunResult run =
                runUntilEndOrShown("/usr/bin/setpriv", withFewThreads(threads, command), window, env);
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_EQ(testfiles::lines_starting_with(run.err, {"xelpor: "}),
                      "xelpor: not enough threads: Qt under X11 needs 3 beside the main one, only " +
                          std::to_string(threads - 1) + " can be started (process limit " +
                          std::to_string(threads) + ")\n");
            EXPECT_EQ(run.out, "");
            EXPECT_NE(access(picture.c_str(), F_OK), 0) << "a picture is left";
        }
    }
}

// With the threads that Qt's platform and painting need, and only those, the export under X11 is
// the one without a limit, and the window shows its frame and stays.
TEST_F(StartupLimits, EnoughThreadsUnderX11ExportAndShowTheWindow)
{
    if (const std::string why = testfiles::cannot_act_as_user(fewThreadsUser()); !why.empty())
        GTEST_SKIP() << why;
    testfiles::PrivateXServer server;
    if (server.display().empty())
        GTEST_SKIP() << "no X server of the test's own";
    const std::vector<std::string> env = x11Environment(server.display());
    const std::string reference = dir.file("reference.png");
    const RunResult unlimited =
        testfiles::run_limited(XELPOR_BINARY_PATH, {frame(), "--export=" + reference}, {kSeconds}, env);
    ASSERT_EQ(unlimited.status, 0) << unlimited.err;

    const std::string picture = dir.file("nproc4.png");
    const RunResult run = testfiles::run_limited(
        "/usr/bin/setpriv", withFewThreads(4, {XELPOR_BINARY_PATH, frame(), "--export=" + picture}), {kSeconds}, env);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(testfiles::lines_starting_with(run.err, {"xelpor: "}), "");
    EXPECT_TRUE(testfiles::read_file(picture) == testfiles::read_file(reference));

    const RunResult shown = testfiles::run_program_until(
        "/usr/bin/setpriv", withFewThreads(4, {XELPOR_BINARY_PATH, frame()}), env, frameShown, kSeconds);
    EXPECT_EQ(shown.status, testfiles::kStillRunning) << shown.err;
    EXPECT_EQ(testfiles::lines_starting_with(shown.err, {"xelpor: ", "QThread"}), "");
}

// Below what start-up takes, a library's initialisation aborts on an allocation that fails, Qt's
// font set-up crashes in its font library, or a thread that Qt needs fails to start and the run
// waits for it: the run ends before any of them starts instead, offscreen and under X11, in a
// batch export and in the window. The limits run in fine steps across where the dynamic loader
// itself begins to manage (below that it refuses the program), then up to just below the bound.
TEST_F(StartupLimits, AnAddressSpaceBelowWhatStartUpNeedsEndsTheRunWithOneLine)
{
    if (testfiles::kAddressSanitizer)
        GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
    std::vector<long long> kibibytes;
    for (long long k = 72 << 10; k < 84 << 10; k += 256)
        kibibytes.push_back(k);
    for (const long long mebibytes : {86, 90, 96, 100, 110, 120, 130, 160})
        kibibytes.push_back(mebibytes << 10);
    kibibytes.push_back((192 << 10) - 1);

    testfiles::PrivateXServer server;
    for (const Platform& platform : platforms(server)) {
        for (const bool window : {false, true}) {
            for (const long long kib : kibibytes) {
                SCOPED_TRACE(testing::Message() << platform.name << (window ? ", window, " : ", export, ") << kib
                                                << " KiB");
                const std::string picture = dir.file("as" + std::to_string(kib) + ".png");
                Args args = {frame()};
                if (!window)
                    args.push_back("--export=" + picture);
                const RunResult run =
                    runUntilEndOrShown("/usr/bin/prlimit", withAddressSpace(kib << 10, args), window, platform.env);
                if (run.status == 127 && run.err.find("error while loading shared libraries") != std::string::npos)
                    continue;
                EXPECT_EQ(run.status, 1) << run.err;
                EXPECT_EQ(run.err, "xelpor: not enough memory: the address-space limit (ulimit -v) of " +
                                       std::to_string(kib >> 10) + " MiB is below the 192 MiB the program needs to start\n");
                EXPECT_EQ(run.out, "");
                EXPECT_NE(access(picture.c_str(), F_OK), 0) << "a picture is left";
            }
        }
    }
}

// From the bound up, a frame of a million pixels is exported, and the window shows it.
TEST_F(StartupLimits, AnAddressSpaceFromTheBoundUpLetsTheRunStart)
{
    if (testfiles::kAddressSanitizer)
        GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
    testfiles::PrivateXServer server;
    for (const Platform& platform : platforms(server)) {
        const std::vector<std::string>& env = platform.env;
        for (const long long mebibytes : {192, 200, 224, 256}) {
            SCOPED_TRACE(testing::Message() << platform.name << ", " << mebibytes << " MiB");
            const std::string picture = dir.file("as" + std::to_string(mebibytes) + ".png");
            const RunResult exported = runUntilEndOrShown(
                "/usr/bin/prlimit", withAddressSpace(mebibytes << 20, {frame(), "--export=" + picture}), false, env);
            EXPECT_EQ(exported.status, 0) << exported.err;
            EXPECT_EQ(access(picture.c_str(), F_OK), 0);

            const RunResult shown =
                runUntilEndOrShown("/usr/bin/prlimit", withAddressSpace(mebibytes << 20, {frame()}), true, env);
            EXPECT_EQ(shown.status, testfiles::kStillRunning) << shown.err;
        }
    }
}

}  // namespace
