// A frame the system gives too little for (memory under an address-space limit, a descriptor
// under a descriptors limit) in the window and in a batch export: the window names the file and
// the reason on standard error once and stays usable, the export says the reason in its failure
// line. Each case runs in a child process of its own (a death test re-run from the start), whose
// limits and used-up descriptors end with it.
#include <QApplication>
#include <QTest>
#include <QThreadPool>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "address_space.h"
#include "batch_export.h"
#include "capture.h"
#include "cbf_frame.h"
#include "command_line.h"
#include "graphics_view.h"
#include "main_window.h"
#include "parallel_parts.h"
#include "prediction_file.h"
#include "sanitizer.h"
#include "spot_file.h"
#include "startup_sequence.h"
#include "test_files.h"

namespace {

// What a child found wrong, one line each; the child ends with status 0 only when it is empty.
class Verdict {
public:
    void expect(bool holds, const std::string& what, const std::string& detail = "")
    {
        if (!holds)
            problems_ += what + (detail.empty() ? "" : ": [" + detail + "]") + "\n";
    }
    [[noreturn]] void end() const
    {
        std::fputs(problems_.c_str(), stderr);
        std::fflush(stderr);
        std::_Exit(problems_.empty() ? 0 : 1);
    }

private:
    std::string problems_;
};

// Descriptors opened until the system refuses one, under a limit low enough to get there fast.
// The undefined-behaviour sanitizer checks an object's type with a pipe of its own the first time
// it meets that type: each case goes through its work once before, while descriptors are left.
class UsedUpDescriptors {
public:
    UsedUpDescriptors()
    {
        const rlimit limit{64, 64};
        setrlimit(RLIMIT_NOFILE, &limit);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            held_.push_back(fd);
        refused_ = errno;
    }
    ~UsedUpDescriptors() { release(); }
    bool refusedWithEmfile() const { return refused_ == EMFILE; }
    void release()
    {
        for (const int fd : held_)
            ::close(fd);
        held_.clear();
    }

private:
    std::vector<int> held_;
    int refused_ = 0;
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The children's work: each ends the child, with status 0 when all was as expected.
[[noreturn]] void showInLittleMemory(const std::string& large, const std::string& small)
{
    Verdict verdict;
    // As the program sets itself up: one heap, small pool stacks, the pool's threads
    // started before the limit.
    mallopt(M_ARENA_MAX, 1);
    QThreadPool::globalInstance()->setStackSize(1 << 20);
    reserve_pool_threads();
    decode_frames_in_parts();
    MainWindow window;
    window.show();
    QApplication::processEvents();
    auto* view = window.findChild<GraphicsView*>("graphicsView");
    // Room for a frame of a million pixels (about 20 MB), far from the 250 MB or so
    // that one of 16 million takes.
    const size_t limit = testfiles::address_space_in_use() + (size_t{96} << 20);
    const rlimit as{limit, limit};
    setrlimit(RLIMIT_AS, &as);

    testfiles::CaptureFd out(1), err(2);
    window.loadFrame(QString::fromStdString(large));
    QApplication::processEvents();
    const std::string refusedOut = out.text(), refusedErr = err.text();
    verdict.expect(testfiles::lines_starting_with(refusedErr, {"xelpor: "}) ==
                       "xelpor: cannot show \"" + large + "\": not enough memory to load the frame\n",
                   "the line on standard error", refusedErr);
    verdict.expect(contains(refusedOut, "imagereader::open(" + large + ") failed\n"), "the view's line",
                   refusedOut);
    verdict.expect(!view->frameLoaded(), "no frame shown");

    testfiles::CaptureFd stepOut(1), stepErr(2);
    QTest::keyClick(&window, Qt::Key_Right, Qt::ControlModifier);
    QApplication::processEvents();
    const std::string shownOut = stepOut.text(), shownErr = stepErr.text();
    verdict.expect(window.currentFileName().toStdString() == small, "stepped to the small frame");
    verdict.expect(view->frameLoaded(), "the small frame shown", shownOut);
    verdict.expect(contains(shownOut, " to convert the image.\n"), "the conversion's line", shownOut);
    verdict.expect(shownErr.find("xelpor: ") == std::string::npos, "nothing more on standard error",
                   shownErr);
    verdict.end();
}

[[noreturn]] void showWithoutDescriptors(const std::string& frame)
{
    Verdict verdict;
    MainWindow window;
    window.show();
    QApplication::processEvents();
    auto* view = window.findChild<GraphicsView*>("graphicsView");
    std::string refusedOut, refusedErr;
    {
        testfiles::CaptureFd out(1), err(2);
        window.loadFrame(QString::fromStdString(frame));
        out.text();
        err.text();
    }
    {
        testfiles::CaptureFd out(1), err(2);
        UsedUpDescriptors used;
        verdict.expect(used.refusedWithEmfile(), "descriptors used up");
        window.loadFrame(QString::fromStdString(frame));
        QApplication::processEvents();
        used.release();
        refusedOut = out.text();
        refusedErr = err.text();
    }
    verdict.expect(testfiles::lines_starting_with(refusedErr, {"xelpor: "}) ==
                       "xelpor: cannot show \"" + frame + "\": Too many open files\n",
                   "the line on standard error", refusedErr);
    verdict.expect(contains(refusedOut, "ImageReader::open - cannot open the file: Too many open files\n") &&
                       contains(refusedOut, "imagereader::open(" + frame + ") failed\n") &&
                       !contains(refusedOut, "no read permission"),
                   "the reader's and the view's lines", refusedOut);
    verdict.expect(!view->frameLoaded(), "no frame shown");

    testfiles::CaptureFd out(1), err(2);
    window.loadFrame(QString::fromStdString(frame));
    QApplication::processEvents();
    const std::string shownErr = err.text();
    verdict.expect(view->frameLoaded(), "the frame shown", out.text());
    verdict.expect(shownErr.find("xelpor: ") == std::string::npos, "nothing more on standard error", shownErr);
    verdict.end();
}

[[noreturn]] void exportWithoutDescriptors(const std::string& frame, const std::string& picture)
{
    Verdict verdict;
    MainWindow window;
    StartupOptions options;
    options.imageFile = frame;
    options.exportFile = picture;
    int status = -1;
    std::string err;
    {
        testfiles::CaptureFd outCapture(1), errCapture(2);
        window.loadFrame(QString::fromStdString(frame));
        verdict.expect(window.findChild<GraphicsView*>("graphicsView")->loadRefusal() == 0, "a first load");
    }
    {
        testfiles::CaptureFd outCapture(1), errCapture(2);
        UsedUpDescriptors used;
        verdict.expect(used.refusedWithEmfile(), "descriptors used up");
        applyStartupOptions(window, options);
        status = runBatchExport(window, options);
        used.release();
        err = errCapture.text();
    }
    verdict.expect(status == 1, "status 1", std::to_string(status));
    verdict.expect(testfiles::lines_starting_with(err, {"xelpor: "}) ==
                       "xelpor: cannot export \"" + picture + "\": the image file \"" + frame +
                           "\" cannot be opened: Too many open files\n",
                   "the failure line", err);
    verdict.expect(access(picture.c_str(), F_OK) != 0, "no picture");
    verdict.end();
}

// Prediction and spot files (text and binary) that no descriptor is left for: their one line names
// the system's reason, as for any file that cannot be opened.
[[noreturn]] void readSetsWithoutDescriptors(const std::string& folder)
{
    Verdict verdict;
    struct Case {
        const char* name;
        const char* kind;
        std::function<void(const QString&)> read;
    };
    const Case cases[] = {
        {"spots.txt", "spot file", [](const QString& f) { readSpotFile(f); }},
        {"predictions.txt", "prediction file", [](const QString& f) { readPredictionFile(f); }},
        {"predictions.bin", "prediction file", [](const QString& f) { readPredictionFile(f); }},
    };
    for (const Case& c : cases) {
        const std::string file = folder + "/" + c.name;
        testfiles::write_file(file, std::string("1 2 3 4\n"));
        c.read(QString::fromStdString(file));
        std::string err;
        {
            testfiles::CaptureFd errCapture(2);
            UsedUpDescriptors used;
            c.read(QString::fromStdString(file));
            used.release();
            err = errCapture.text();
        }
        verdict.expect(err == "xelpor: cannot open " + std::string(c.kind) + " \"" + file + "\": Too many open files\n",
                       c.name, err);
    }
    verdict.end();
}

class RefusedFrame : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    std::string smallFrame(const std::string& name) const
    {
        const std::string path = dir.file(name);
        testfiles::write_file(path, testfiles::varied_pilatus_cbf(1000));
        return path;
    }

    testfiles::TempDir dir;
};

// A 16-megapixel frame where the address space left holds a frame of one megapixel but not it:
// one line on standard error names it, standard output keeps its lines, and a step to the next
// frame of the series shows that one.
TEST_F(RefusedFrame, TheWindowSaysAFrameNeedsMoreMemoryAndStepsOnToASmallerOne)
{
    if (testfiles::kAddressSanitizer)
        GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
    const std::string large = dir.file("frame_0001.cbf");
    {
        std::vector<int32_t> values(size_t{4148} * 4362);
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<int32_t>((i * 2654435761u) % 5000) - 3;
        testfiles::write_file(large, testfiles::pilatus_cbf(4148, 4362, values));
    }
    const std::string small = smallFrame("frame_0002.cbf");

    EXPECT_EXIT(showInLittleMemory(large, small), ::testing::ExitedWithCode(0), "");
}

// No descriptor left for the frame: the window says so once, and shows it once one is free.
TEST_F(RefusedFrame, TheWindowSaysNoDescriptorIsLeftForAFrame)
{
    const std::string frame = smallFrame("frame_0001.cbf");
    EXPECT_EXIT(showWithoutDescriptors(frame), ::testing::ExitedWithCode(0), "");
}

// The same refusal in a batch export: its one failure line gives the reason, not "cannot be read".
TEST_F(RefusedFrame, AnExportSaysNoDescriptorIsLeftForItsFrame)
{
    const std::string frame = smallFrame("frame_0001.cbf");
    const std::string picture = dir.file("picture.png");
    EXPECT_EXIT(exportWithoutDescriptors(frame, picture), ::testing::ExitedWithCode(0), "");
}

TEST_F(RefusedFrame, SetFilesWithoutADescriptorSayWhy)
{
    EXPECT_EXIT(readSetsWithoutDescriptors(dir.path()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
