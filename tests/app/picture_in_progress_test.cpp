// What a run that ends during an export takes back, in a child process that ends as it would:
// a signal during a rewrite in place puts the older bytes back before the process dies of it, a
// signal while a named temporary exists removes it, and outside an export (or for a signal that
// was ignored) nothing changes.
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "picture_in_progress.h"
#include "test_files.h"

namespace {

const std::string kOlder = "the older picture, longer than the first bytes of the new one\n";
const std::string kNewer = "NEW";

// Runs `child` in a forked process and returns its wait status.
template <typename Child>
int inChild(Child child)
{
    const pid_t pid = fork();
    if (pid == 0) {
        child();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

bool killedBy(int status, int signal) { return WIFSIGNALED(status) && WTERMSIG(status) == signal; }

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The child's own checks end it with these statuses, so that a failure shows which one.
constexpr int kNotInterrupted = 3, kNotPutBack = 4, kNotKilled = 5;

// The older bytes overwritten in part by a new picture, as a rewrite in place leaves them while it
// runs; returns the open file.
int halfRewritten(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDWR);
    picture_in_progress::beginRewrite(fd, kOlder.data(), kOlder.size());
    if (pwrite(fd, kNewer.data(), kNewer.size(), 0) != ssize_t(kNewer.size()) || ftruncate(fd, 3) != 0)
        _exit(2);
    return fd;
}

// A signal to send, a picture holding its older bytes and a named temporary's path beside it.
class SignalDuringExport : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { testfiles::write_file(picture, kOlder); }

    const int signal = GetParam();
    testfiles::TempDir dir;
    const std::string picture = dir.file("p.png");
    const std::string temporary = dir.file("p.png.Ab12Cd");
};

TEST_P(SignalDuringExport, RewriteInPlacePutsTheOlderBytesBackThenEndsAsTheSignal)
{
    const int status = inChild([&] {
        picture_in_progress::begin();
        halfRewritten(picture);
        raise(signal);
        // The handler leaves the older bytes to the rewriting thread, which sees the signal.
        if (!picture_in_progress::rewriteInterrupted())
            _exit(kNotInterrupted);
        if (!picture_in_progress::putOlderBack())
            _exit(kNotPutBack);
        picture_in_progress::endAsSignalled();
    });
    EXPECT_TRUE(killedBy(status, signal)) << status;
    EXPECT_EQ(testfiles::read_file(picture), kOlder);
}

TEST_P(SignalDuringExport, SignalAfterTheRewriteEndsTheRunWithTheNewPicture)
{
    const int status = inChild([&] {
        picture_in_progress::begin();
        halfRewritten(picture);
        if (!picture_in_progress::endRewrite())
            _exit(kNotInterrupted);
        raise(signal);
        _exit(kNotKilled);
    });
    EXPECT_TRUE(killedBy(status, signal)) << status;
    EXPECT_EQ(testfiles::read_file(picture), kNewer);
}

TEST_P(SignalDuringExport, NamedTemporaryIsRemovedAndTheRunEndsAsTheSignal)
{
    testfiles::write_file(temporary, kNewer);
    const int status = inChild([&] {
        picture_in_progress::begin();
        picture_in_progress::setTemporaryName(temporary.c_str());
        raise(signal);
        _exit(kNotKilled);
    });
    EXPECT_TRUE(killedBy(status, signal)) << status;
    EXPECT_FALSE(exists(temporary));
}

// An ignored signal stays ignored during an export (a run under nohup goes on), and once the
// export is over the signal is back to ending the run without touching any file.
TEST_P(SignalDuringExport, DispositionsOutsideTheExportAreUnchanged)
{
    testfiles::write_file(temporary, kNewer);
    const int ignored = inChild([&] {
        std::signal(signal, SIG_IGN);
        picture_in_progress::begin();
        picture_in_progress::setTemporaryName(temporary.c_str());
        raise(signal);
        picture_in_progress::end();
        raise(signal);
    });
    EXPECT_TRUE(WIFEXITED(ignored) && WEXITSTATUS(ignored) == 0) << ignored;
    EXPECT_TRUE(exists(temporary));

    const int after = inChild([&] {
        picture_in_progress::begin();
        picture_in_progress::setTemporaryName(temporary.c_str());
        picture_in_progress::end();
        picture_in_progress::setTemporaryName(temporary.c_str());
        struct sigaction now {};
        sigaction(signal, nullptr, &now);
        if (now.sa_handler != SIG_DFL)
            _exit(kNotKilled);
        raise(signal);
        _exit(kNotKilled);
    });
    EXPECT_TRUE(killedBy(after, signal)) << after;
    EXPECT_TRUE(exists(temporary));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringExport, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

// A run that ends without unwinding (the terminate handler) during a rewrite puts the older bytes
// back and removes a named temporary.
TEST(AbandonedExport, PutsTheOlderBytesBackAndRemovesTheTemporary)
{
    testfiles::TempDir dir;
    const std::string picture = dir.file("p.png"), temporary = dir.file("q.png.Ab12Cd");
    testfiles::write_file(picture, kOlder);
    testfiles::write_file(temporary, kNewer);
    const int status = inChild([&] {
        picture_in_progress::begin();
        picture_in_progress::setTemporaryName(temporary.c_str());
        halfRewritten(picture);
        picture_in_progress::abandon();
        _exit(1);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(testfiles::read_file(picture), kOlder);
    EXPECT_FALSE(exists(temporary));
}

}  // namespace
