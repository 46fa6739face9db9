// Runs of the real binary under a limit on open file descriptors (prlimit --nofile), offscreen and
// under a real X server, in a batch export and in the window: below what the run needs it ends at
// once with one line naming the limit, never with a trap from a library that could not have a
// descriptor; from there up it exports its picture or shows its frame.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "capture.h"
#include "sanitizer.h"
#include "cbf_frame.h"
#include "test_files.h"
#include "x_server.h"
#include "xelpor_run.h"

namespace {

using Args = std::vector<std::string>;
using testfiles::RunResult;

constexpr int kSeconds = 60;

// The smallest limit under which the run gets to its own check. Below it the dynamic loader
// cannot open the libraries (3); under the sanitizers, whose type checks take a pipe of their own
// the first time they meet a type, a check fails before the run's (4 and 5).
constexpr int kFirstChecked = testfiles::kAddressSanitizer ? 6 : 4;

// Descriptors of this process from 3 up are not handed to the runs: they start with the standard
// three alone, as from a shell, whatever the test runner left open.
void keepDescriptorsFromRuns()
{
    DIR* folder = opendir("/proc/self/fd");
    ASSERT_NE(folder, nullptr);
    const int own = dirfd(folder);
    while (const dirent* entry = readdir(folder)) {
        const int fd = std::atoi(entry->d_name);
        if (fd > 2 && fd != own)
            fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
    closedir(folder);
}

struct Platform {
    std::string name;
    std::vector<std::string> env;
};

class DescriptorLimits : public ::testing::Test {
protected:
    void SetUp() override
    {
        keepDescriptorsFromRuns();
        testfiles::write_file(frame(), testfiles::varied_pilatus_cbf(1000));
    }

    std::string frame() const { return dir.file("f1000.cbf"); }

    // A window is left once its frame is shown (kStillRunning); an export runs to its end.
    RunResult run(int descriptors, bool window, const std::string& picture, const std::vector<std::string>& env)
    {
        Args command = {"--nofile=" + std::to_string(descriptors), "--", XELPOR_BINARY_PATH, frame()};
        if (!window)
            command.push_back("--export=" + picture);
        const auto shown = [window](const std::string& out) {
            return window && out.find(" to convert the image.\n") != std::string::npos;
        };
        return testfiles::run_program_until("/usr/bin/prlimit", command, env, shown, kSeconds);
    }

    // What the run needs, as its line at the smallest limit it starts its checks under says.
    int needed(const std::vector<std::string>& env)
    {
        const RunResult first = run(kFirstChecked, false, dir.file("probe.png"), env);
        std::smatch match;
        const std::regex line("xelpor: not enough file descriptors: the limit \\(ulimit -n\\) of " +
                              std::to_string(kFirstChecked) + " is below the ([0-9]+) the program needs to start\n");
        if (!std::regex_match(first.err, match, line)) {
            ADD_FAILURE() << "status " << first.status << ": " << first.err;
            return 0;
        }
        return std::stoi(match[1]);
    }

    std::vector<Platform> platforms()
    {
        std::vector<Platform> all = {{"offscreen", testfiles::headless_environment()}};
        if (!server.display().empty())
            all.push_back({"X11", testfiles::headless_environment(
                                      {"QT_QPA_PLATFORM", "DISPLAY=" + server.display(), "ASAN_OPTIONS=detect_leaks=0"})});
        return all;
    }

    testfiles::TempDir dir;
    testfiles::PrivateXServer server;
};

// Every limit from 3 to 4 past the need: below it one line and status 1 (at 3 the dynamic loader
// itself cannot open the program's libraries and says so), from it up the picture or the window.
// The need covers what was measured with some room: at least 5 offscreen and 8 under X11 beside
// one per thread of the part queue, the standard three included.
TEST_F(DescriptorLimits, BelowTheNeedOneLineFromItUpThePictureOrTheWindow)
{
    for (const Platform& platform : platforms()) {
        const int need = needed(platform.env);
        ASSERT_GE(need, 24) << platform.name;
        for (const bool window : {false, true}) {
            for (int descriptors = testfiles::kAddressSanitizer ? kFirstChecked : 3; descriptors <= need + 4;
                 ++descriptors) {
                SCOPED_TRACE(testing::Message() << platform.name << (window ? ", window, " : ", export, ")
                                                << descriptors << " descriptors");
                const std::string picture = dir.file("nofile" + std::to_string(descriptors) + ".png");
                const RunResult r = run(descriptors, window, picture, platform.env);
                ASSERT_NE(r.status, testfiles::kNeverSettled) << r.err;
                EXPECT_LT(r.status, 128) << r.err;
                if (descriptors == 3 && r.status == 127 &&
                    r.err.find("error while loading shared libraries") != std::string::npos)
                    continue;
                if (descriptors < need) {
                    EXPECT_EQ(r.status, 1);
                    EXPECT_EQ(r.err, "xelpor: not enough file descriptors: the limit (ulimit -n) of " +
                                         std::to_string(descriptors) + " is below the " + std::to_string(need) +
                                         " the program needs to start\n");
                    EXPECT_EQ(r.out, "");
                    EXPECT_NE(access(picture.c_str(), F_OK), 0) << "a picture is left";
                    continue;
                }
                EXPECT_EQ(r.status, window ? testfiles::kStillRunning : 0) << r.err;
                EXPECT_EQ(testfiles::lines_starting_with(r.err, {"xelpor: ", "(process:"}), "");
                if (!window) {
                    EXPECT_EQ(access(picture.c_str(), F_OK), 0) << "no picture";
                }
            }
        }
    }
}

// Descriptors the run is started with take from the same limit: the need grows by them, and the
// line says how many were open.
TEST_F(DescriptorLimits, DescriptorsTheRunIsStartedWithCountAgainstTheLimit)
{
    const std::vector<std::string> env = testfiles::headless_environment();
    const int need = needed(env);
    ASSERT_GT(need, 0);
    std::vector<int> given;
    for (int i = 0; i < 3; ++i)
        given.push_back(fcntl(STDERR_FILENO, F_DUPFD, 3));
    for (const int fd : given)
        if (fd < 0 || fd >= need)
            GTEST_SKIP() << "no free descriptor number below " << need << " to hand to the run";

    const RunResult refused = run(need, false, dir.file("refused.png"), env);
    const RunResult exported = run(need + 3, false, dir.file("exported.png"), env);
    for (const int fd : given)
        close(fd);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "xelpor: not enough file descriptors: the limit (ulimit -n) of " + std::to_string(need) +
                               " is below the " + std::to_string(need + 3) +
                               " the program needs to start (it was started with 6 open)\n");
    EXPECT_EQ(exported.status, 0) << exported.err;
}

}  // namespace
