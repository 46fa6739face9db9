// A run ended by SIGINT, SIGTERM or SIGHUP while it writes a large picture, on a file system that
// makes no unnamed temporary file (a preloaded library refuses O_TMPFILE, as NFS does): the
// older file at the path stays byte for byte, nothing is left beside it, and the run ends as the
// signal ends it.
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "capture.h"
#include "cbf_frame.h"
#include "sanitizer.h"
#include "test_files.h"

namespace {

const std::string kOlder = "the older picture\n";

// A 16-megapixel frame, made once for all cases.
const std::string& largeFrame(const testfiles::TempDir& dir)
{
    static const std::string path = [&] {
        const std::string file = dir.file("large_0001.cbf");
        testfiles::write_file(file, testfiles::varied_pilatus_cbf(4096));
        return file;
    }();
    return path;
}

// Starts the program without a display, the library preloaded, its output thrown away.
pid_t startExport(const std::string& frame, const std::string& picture)
{
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        for (const std::string& entry : testfiles::headless_environment({"LD_PRELOAD=" XELPOR_NO_TMPFILE_PRELOAD})) {
            const size_t equals = entry.find('=');
            setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
        }
        // Whatever the test's own dispositions, the program starts with the defaults, as from a
        // terminal (a shell starts background jobs with SIGINT ignored).
        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
            std::signal(signal, SIG_DFL);
        const int nothing = open("/dev/null", O_WRONLY);
        dup2(nothing, 1);
        dup2(nothing, 2);
        const std::string option = "--export=" + picture;
        execl(XELPOR_BINARY_PATH, XELPOR_BINARY_PATH, frame.c_str(), option.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// The size of the first file in the folder whose name begins with `prefix`, -1 while there is none.
long long temporarySize(const std::string& folder, const std::string& prefix)
{
    for (const std::string& name : testfiles::folder_entries(folder)) {
        struct stat st {};
        if (name.rfind(prefix, 0) == 0 && stat((folder + "/" + name).c_str(), &st) == 0)
            return st.st_size;
    }
    return -1;
}

// Each signal comes as soon as the temporary exists: the picture is then being made into it.
// (The document goes out in a few large writes at its end, over too short a time to be hit from
// outside reliably; what a signal does to a picture half written is the same as here.)
struct Case {
    const char* name;
    int signal;
};

const Case kCases[] = {
    {"Sigint", SIGINT},
    {"Sigterm", SIGTERM},
    {"Sighup", SIGHUP},
};

class SignalledExport : public ::testing::TestWithParam<Case> {
protected:
    static testfiles::TempDir& frames()
    {
        static testfiles::TempDir dir;
        return dir;
    }
};

TEST_P(SignalledExport, KeepsTheOlderFileAndLeavesNothingBesideIt)
{
    if (testfiles::kAddressSanitizer)
        GTEST_SKIP() << "the sanitizer's runtime must be the first library loaded, before any preloaded one";
    const Case& c = GetParam();
    const std::string frame = largeFrame(frames());
    testfiles::TempDir dir;
    const std::string picture = dir.file("p.svg");
    testfiles::write_file(picture, kOlder);

    const pid_t pid = startExport(frame, picture);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int status = 0;
    bool signalled = false;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        const long long size = temporarySize(dir.path(), "p.svg.");
        if (size >= 0) {
            kill(pid, c.signal);
            signalled = true;
            waitpid(pid, &status, 0);
            break;
        }
        if (std::chrono::steady_clock::now() > giveUp) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            FAIL() << "no temporary file beside the picture within two minutes";
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_TRUE(signalled) << "the export ended before the picture could be signalled, status " << status;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "status " << status;
    EXPECT_EQ(testfiles::folder_entries(dir.path()), std::vector<std::string>{"p.svg"});
    EXPECT_EQ(testfiles::read_file(picture), kOlder);
}

INSTANTIATE_TEST_SUITE_P(Export, SignalledExport, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
