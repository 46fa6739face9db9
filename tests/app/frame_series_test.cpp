// Stepping through a numbered series: the rewritten frame numbers (wrap, carry, width, runs of
// any length), the search over missing files with its bound, and the window's steps from its
// buttons and shortcuts on real files, with the message for a current file that does not exist,
// and the search number by number, up to its bound, in a folder that cannot be listed.
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <optional>
#include <thread>
#include <set>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "capture.h"
#include "cbf_frame.h"
#include "frame_series.h"
#include "graphics_view.h"
#include "main_window.h"
#include "test_files.h"

namespace {

// One expectation for stepFrameNumber: the path before the step, the direction, and the whole path
// after one step.
struct NumberCase {
    const char* path;
    bool forward;
    const char* expected;
};

// The cases fix which run is stepped: the last run of digits in the path, passing over the digits
// of a .bz2 suffix, so image_0005 steps while d1 stays, and a folder's run7 steps when the file
// name has no digits. A run of N digits cycles through 1 to 10^N−1 at its width: with four digits,
// 9999 forward gives 0001 and 0001 backward gives 9999.
const NumberCase kNumbers[] = {
    {"x_0009.cbf", true, "x_0010.cbf"},
    {"x_0010.cbf", false, "x_0009.cbf"},
    {"x_0099.cbf", true, "x_0100.cbf"},
    {"x_0100.cbf", false, "x_0099.cbf"},
    {"x_9999.cbf", true, "x_0001.cbf"},   // never 0000 or 10000
    {"x_0001.cbf", false, "x_9999.cbf"},
    {"x_9998.cbf", true, "x_9999.cbf"},
    {"x_0002.cbf", false, "x_0001.cbf"},
    {"f9.img", true, "f1.img"},           // one digit
    {"f1.img", false, "f9.img"},
    {"f5.img", true, "f6.img"},
    {"x_0000.cbf", true, "x_0001.cbf"},   // a series from 0 is entered at 1
    {"x_0000.cbf", false, "x_9999.cbf"},  // and left backward at the top
    {"/data/run7/image.cbf", true, "/data/run8/image.cbf"},
    {"/d1/image_0005_x.cbf", true, "/d1/image_0006_x.cbf"},
    {"x_0005.cbf.bz2", true, "x_0006.cbf.bz2"},  // not the 2 of the suffix
    {"x_0005.cbf.bz2", false, "x_0004.cbf.bz2"},
    {"x_0005.cbf.gz", true, "x_0006.cbf.gz"},
    // Runs beyond any integer type step as exactly as short ones.
    {"s_00000000000000000009.cbf", true, "s_00000000000000000010.cbf"},
    {"s_99999999999999999999999.cbf", true, "s_00000000000000000000001.cbf"},
    {"s_00000000000000000000001.cbf", false, "s_99999999999999999999999.cbf"},
    {"s_18446744073709551616.cbf", true, "s_18446744073709551617.cbf"},
    {"s_18446744073709551616.cbf", false, "s_18446744073709551615.cbf"},
};

// Each case is traced by its path and direction, so a failure names the case among the many
// checked in this one loop.
TEST(FrameSeries, StepsTheNumberKeepingItsWidth)
{
    for (const NumberCase& c : kNumbers) {
        SCOPED_TRACE(std::string(c.path) + (c.forward ? " forward" : " backward"));
        const QString path = QString::fromLatin1(c.path);
        const std::optional<DigitRun> run = findDigitRun(path);
        // An ASSERT inside the loop returns from the test, so a path without a run also hides
        // every case after it.
        ASSERT_TRUE(run);
        // The step returns the whole rewritten path; comparing it as std::string shows the full
        // expected and actual paths on failure.
        EXPECT_EQ(stepFrameNumber(path, *run, c.forward).toStdString(), c.expected);
    }
}

// One run of findSeriesNeighbour with a fixed set of existing names; candidates counts the calls
// to the open check, including the last one that succeeds.
struct SearchCase {
    const char* name;
    const char* current;
    bool forward;
    std::vector<std::string> existing;
    const char* expected;  // nullptr: nothing found
    size_t candidates;     // names tried
    // The default bound is the largest uint64_t, so unless a case sets it, the cycle of the run
    // ends the search first.
    uint64_t bound = std::numeric_limits<uint64_t>::max();
    bool boundReached = false;
};

// Worked counts: backward from 0001 tries 9999, 9998, then 9997, so three. Alone, 0005 tries the
// other 9998 numbers, then itself on the 9999th. From 000, which is outside the cycle, all 999
// fail. With bound 10, 0006 to 0015 are tried, so 0016 stays unseen and the bound is reported.
// 0015 is found on the tenth try with no bound reported. A bound of 99 on a cycle of 99 is not
// reported either.
const SearchCase kSearches[] = {
    {"NextExists", "x_0009.cbf", true, {"x_0009.cbf", "x_0010.cbf"}, "x_0010.cbf", 1},
    {"ForwardWrapsToOne", "x_9999.cbf", true, {"x_9999.cbf", "x_0001.cbf"}, "x_0001.cbf", 1},
    {"BackwardWrapsToTheTopAndWalksDown", "x_0001.cbf", false, {"x_0001.cbf", "x_9997.cbf"}, "x_9997.cbf", 3},
    {"GapForward", "x_0010.cbf", true, {"x_0010.cbf", "x_0012.cbf"}, "x_0012.cbf", 2},
    {"GapBackward", "x_0012.cbf", false, {"x_0010.cbf", "x_0012.cbf"}, "x_0010.cbf", 2},
    {"OneDigitForward", "f9.img", true, {"f9.img", "f1.img"}, "f1.img", 1},
    {"OneDigitBackward", "f1.img", false, {"f1.img", "f9.img"}, "f9.img", 1},
    {"FolderDigits", "/data/run7/image.cbf", true, {"/data/run7/image.cbf", "/data/run8/image.cbf"},
     "/data/run8/image.cbf", 1},
    {"OnlyTheCurrentFileComesBackAfterTheWholeCycle", "x_0005.cbf", true, {"x_0005.cbf"}, "x_0005.cbf", 9999},
    {"OnlyTheCurrentFileBackward", "x_05.cbf", false, {"x_05.cbf"}, "x_05.cbf", 99},
    {"NoDigitTriesNothing", "/data/image.cbf", true, {"/data/image.cbf"}, nullptr, 0},
    {"OnlyDigitsOfTheCompressionSuffix", "/data/image.bz2", true, {"/data/image.bz2"}, nullptr, 0},
    // Started at 0, the cycle never comes back: the search ends after all of it.
    {"StartAtZeroAloneEndsAfterTheCycle", "z_000.cbf", true, {"z_000.cbf"}, nullptr, 999},
    {"StartAtZeroBackward", "z_000.cbf", false, {"z_000.cbf", "z_998.cbf"}, "z_998.cbf", 2},
    {"CurrentGoneDuringTheSearch", "y_00.cbf", true, {}, nullptr, 99},
    {"Bzip2Series", "x_0005.cbf.bz2", true, {"x_0005.cbf.bz2", "x_0006.cbf.bz2"}, "x_0006.cbf.bz2", 1},
    {"LongRun", "s_000000000000000000000041.cbf", false,
     {"s_000000000000000000000041.cbf", "s_000000000000000000000039.cbf"}, "s_000000000000000000000039.cbf", 2},
    // A bound below the cycle ends the search early, and says so when it found nothing.
    {"BoundStopsTheSearch", "b_0005.cbf", true, {"b_0005.cbf", "b_0016.cbf"}, nullptr, 10, 10, true},
    {"FoundAtTheBound", "b_0005.cbf", true, {"b_0005.cbf", "b_0015.cbf"}, "b_0015.cbf", 10, 10, false},
    {"BoundStopsTheSearchBackward", "b_0001.cbf", false, {"b_0001.cbf"}, nullptr, 3, 3, true},
    {"BoundOfTheWholeCycleIsNotReached", "b_05.cbf", true, {"b_05.cbf"}, "b_05.cbf", 99, 99, false},
    {"CycleShorterThanTheBound", "b_05.cbf", true, {}, nullptr, 99, 1000, false},
    {"BoundOnALongRun", "b_00000000000000000000000005.cbf", true, {}, nullptr, 7, 7, true},
};

// Lets gtest print a case by its name in failure messages instead of as raw bytes of the struct.
void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

class Search : public ::testing::TestWithParam<SearchCase> {};

TEST_P(Search, FindsTheNeighbourWithinTheCycle)
{
    const SearchCase& c = GetParam();
    const std::set<std::string> existing(c.existing.begin(), c.existing.end());
    size_t tried = 0;
    // The open check counts each candidate and asserts that it has the length of the current path,
    // since a step keeps the width of the run; it answers from the set alone, so no file is
    // touched.
    const auto opens = [&](const QString& path) {
        ++tried;
        EXPECT_EQ(path.size(), QString::fromLatin1(c.current).size()) << path.toStdString();
        return existing.count(path.toStdString()) > 0;
    };
    // The bound is passed explicitly; the folder tests further down call the same function with
    // the open check and the bound left at their defaults.
    const SeriesSearch found = findSeriesNeighbour(QString::fromLatin1(c.current), c.forward, opens, c.bound);
    if (c.expected) {
        ASSERT_TRUE(found.file);
        EXPECT_EQ(found.file->toStdString(), c.expected);
    } else {
        EXPECT_FALSE(found.file);
    }
    // The number of tries is checked even when the result matches, so a search that tries extra
    // names still fails.
    EXPECT_EQ(tried, c.candidates);
    EXPECT_EQ(found.boundReached, c.boundReached);
}

// gtest needs each generated name to be unique and made of letters, digits or underscores, so the
// case names keep to that.
INSTANTIATE_TEST_SUITE_P(FrameSeries, Search, ::testing::ValuesIn(kSearches),
                         [](const ::testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

// The window on a folder of small frames.
class WindowSteps : public ::testing::Test {
protected:
    // Shown so that clicks, key events and paints reach the window as they would on screen.
    void SetUp() override { window.show(); }

    // Writes a 4 by 3 Pilatus CBF with every pixel 7 and returns its full path. A name ending in
    // .bz2 gets the same content compressed with bzip2.
    std::string frame(const std::string& name) const
    {
        const std::string path = dir.file(name);
        const std::string content = testfiles::pilatus_cbf(4, 3, std::vector<int32_t>(12, 7));
        // The length check comes first, because with a name shorter than four characters size() −
        // 4 wraps around and compare would throw.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bz2") == 0)
            testfiles::write_bzip2(path, testfiles::to_bytes(content));
        else
            testfiles::write_file(path, content);
        return path;
    }
    void load(const std::string& path)
    {
        // The load's messages on both streams are captured and dropped, so later step output holds
        // only what the step printed.
        testfiles::CaptureFd out(1), err(2);
        window.loadFrame(QString::fromStdString(path));
    }
    std::string current() const { return window.currentFileName().toStdString(); }
    // Runs a step and returns what it printed on standard output.
    std::string step(const std::function<void()>& how)
    {
        testfiles::CaptureFd out(1), err(2);
        how();
        // Events queued by the step are processed before the captured output is read.
        QApplication::processEvents();
        return out.text();
    }
    void press(const char* button)
    {
        // The button is found by its object name; a failed ASSERT here leaves only this helper,
        // and the test carries on.
        auto* b = window.findChild<QToolButton*>(button);
        ASSERT_NE(b, nullptr);
        // A press and then a release on the same button make the click that triggers it.
        QTest::mousePress(b, Qt::LeftButton);
        QTest::mouseRelease(b, Qt::LeftButton);
    }
    void next() { press("nextButton"); }
    void previous() { press("prevButton"); }
    void slot(bool forward)
    {
        // Calls the slot by name through the meta-object system; invokeMethod returns false if no
        // invokable switchnpFrame takes a bool.
        ASSERT_TRUE(QMetaObject::invokeMethod(&window, "switchnpFrame", Q_ARG(bool, forward)));
    }

    // Members are destroyed in reverse order, so window goes before the folder it may still be
    // using.
    testfiles::TempDir dir;
    MainWindow window;
};

// The exact output of a step without a readable current file, including the leading space and the
// final newline.
const char* const kNoCurrentFile =
    " The current file does not exist. Provide a name for an existing image file.\n";

TEST_F(WindowSteps, ButtonsStepForwardAndBackOverGaps)
{
    // 0011 is missing, so the steps go 0009 to 0010, then 0010 to 0012, and backward from 0012 to
    // 0010.
    const std::string f9 = frame("img_0009.cbf"), f10 = frame("img_0010.cbf"), f12 = frame("img_0012.cbf");
    load(f9);
    const std::string out = step([&] { next(); });
    EXPECT_EQ(current(), f10);
    // The step prints a Loading line with the full path of the frame it opens.
    EXPECT_NE(out.find("Loading " + f10), std::string::npos) << out;
    step([&] { next(); });
    EXPECT_EQ(current(), f12);
    step([&] { previous(); });
    EXPECT_EQ(current(), f10);
    // After a step, the path in the line edit follows the current file.
    EXPECT_EQ(window.findChild<QLineEdit*>()->text().toStdString(), f10);
}

TEST_F(WindowSteps, ShortcutsStep)
{
    const std::string f1 = frame("s_1.cbf"), f9 = frame("s_9.cbf");
    load(f1);
    // Key shortcuts reach the window only once it is active, so the test waits for that before
    // clicking.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Ctrl+Left from s_1 wraps to s_9, the top of a one-digit cycle, and Ctrl+Right from s_9 wraps
    // back to s_1.
    step([&] { QTest::keyClick(&window, Qt::Key_Left, Qt::ControlModifier); });
    EXPECT_EQ(current(), f9);
    step([&] { QTest::keyClick(&window, Qt::Key_Right, Qt::ControlModifier); });
    EXPECT_EQ(current(), f1);
}

TEST_F(WindowSteps, SlotTakesTheDirection)
{
    const std::string a = frame("t_0041.cbf"), b = frame("t_0042.cbf");
    load(a);
    // true steps forward (0041 to 0042), false steps backward.
    step([&] { slot(true); });
    EXPECT_EQ(current(), b);
    step([&] { slot(false); });
    EXPECT_EQ(current(), a);
}

TEST_F(WindowSteps, OnlyTheCurrentFileLoadsItAgain)
{
    const std::string only = frame("only_0005.cbf");
    load(only);
    // With no other frame, the forward search comes back to the current file after the whole cycle
    // and loads it again.
    const std::string out = step([&] { next(); });
    EXPECT_EQ(current(), only);
    EXPECT_NE(out.find("Loading " + only), std::string::npos) << out;
}

TEST_F(WindowSteps, AStepPassesOverAFifoInTheSeries)
{
    // Opening a FIFO without a writer waits for one: the step would never end.
    const std::string a = frame("f_0001.cbf"), c = frame("f_0003.cbf");
    // f_0002 exists in the folder but is a FIFO, so the step must reach f_0003 without blocking in
    // open on it.
    ASSERT_EQ(mkfifo(dir.file("f_0002.cbf").c_str(), 0600), 0);
    load(a);
    std::atomic<bool> done{false};
    // The watchdog checks every 100 ms, up to 600 times, so it waits about 60 s before it fails
    // the test.
    std::thread watchdog([&] {
        for (int i = 0; i < 600 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!done) {
            // Unblock the step by giving the FIFO a writer, and fail.
            ADD_FAILURE() << "the step blocked on the FIFO";
            // Opening the write end lets a reader blocked in open on the FIFO return; it is closed
            // again at once.
            const int fd = open(dir.file("f_0002.cbf").c_str(), O_WRONLY);
            if (fd >= 0)
                close(fd);
        }
    });
    step([&] { next(); });
    // done is set only after the step returns, so the watchdog then leaves its loop and join does
    // not wait out the 60 s.
    done = true;
    watchdog.join();
    EXPECT_EQ(current(), c);
}

TEST_F(WindowSteps, Bzip2SeriesStepsLikeAPlainOne)
{
    // The digits of the .bz2 suffix are not the run; 005 steps to 006.
    const std::string a = frame("frame_005.img.bz2"), b = frame("frame_006.img.bz2");
    load(a);
    step([&] { next(); });
    EXPECT_EQ(current(), b);
}

TEST_F(WindowSteps, FolderDigitsStepTheFolder)
{
    // The file names hold no digits, so the step moves from run7 to run8.
    ASSERT_EQ(mkdir(dir.file("run7").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.file("run8").c_str(), 0700), 0);
    const std::string a = frame("run7/image.cbf"), b = frame("run8/image.cbf");
    load(a);
    step([&] { next(); });
    EXPECT_EQ(current(), b);
}

TEST_F(WindowSteps, WithoutACurrentFileOnlyTheMessage)
{
    frame("n_0001.cbf");
    // No frame is loaded yet, so the step prints only the message and leaves the current file
    // empty.
    EXPECT_EQ(step([&] { next(); }), kNoCurrentFile);
    EXPECT_EQ(current(), "");
    // A name that does not exist becomes the current file all the same.
    load(dir.file("n_0000.cbf"));
    EXPECT_EQ(step([&] { previous(); }), kNoCurrentFile);
    EXPECT_EQ(current(), dir.file("n_0000.cbf"));
}

TEST_F(WindowSteps, NoDigitDoesNothingQuietly)
{
    frame("image.cbf");
    // A relative name, since the test folder's own name may hold digits.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir.path())));
    load("image.cbf");
    // Without a digit there is nothing to step, and nothing is printed.
    EXPECT_EQ(step([&] { next(); }), "");
    EXPECT_EQ(current(), "image.cbf");
    QDir::setCurrent(before);
}

TEST_F(WindowSteps, LineEditTextIsIgnored)
{
    const std::string a = frame("e_0001.cbf"), b = frame("e_0002.cbf");
    frame("other_0100.cbf");
    load(a);
    auto* edit = window.findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    // The step starts from the current file (e_0001), not from the path typed in the line edit.
    edit->setText(QString::fromStdString(dir.file("other_0100.cbf")));
    step([&] { next(); });
    EXPECT_EQ(current(), b);
}

// What each paint of the view showed: the window's current file, and whether the frame's
// overlays were in the scene.
class PaintLog : public QObject {
public:
    // Keeps references only, so the window and the view must outlive the filter.
    PaintLog(const MainWindow& window, const GraphicsView& view) : window_(window), view_(view) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Each paint of the viewport records the current file, marked when no overlay root is in
        // the scene; returning false lets the paint go on.
        if (event->type() == QEvent::Paint)
            painted.push_back(window_.currentFileName().toStdString() +
                              (view_.overlayRoots().empty() ? " without its overlays" : ""));
        return false;
    }
    std::vector<std::string> painted;

private:
    const MainWindow& window_;
    const GraphicsView& view_;
};

TEST_F(WindowSteps, AHeldKeyPaintsEveryFrameItStepsOnceAndWhole)
{
    // The six frames are h_0001 to h_0006; the prediction line gives overlays that each paint can
    // be checked for.
    std::vector<std::string> frames;
    for (int i = 1; i <= 6; ++i)
        frames.push_back(frame("h_000" + std::to_string(i) + ".cbf"));
    load(frames[0]);
    const std::string predictions = dir.file("h.txt");
    testfiles::write_file(predictions, std::string("1 2 3 2.0 2.0 3.0 1 1 0.5 0 0 0 0 0.5 0\n"));
    {
        testfiles::CaptureFd out(1), err(2);
        window.loadPredictions(QString::fromStdString(predictions));
    }
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The first frame's own paints happen before the filter is installed, so only the steps are
    // logged.
    QTest::qWait(50);  // the first frame's own paints
    auto* view = window.findChild<GraphicsView*>();
    ASSERT_NE(view, nullptr);
    PaintLog log(window, *view);
    view->viewport()->installEventFilter(&log);

    // A held key: its repeats queue up while a frame loads.
    const std::string out = step([&] {
        // Five key presses marked as auto-repeat are posted at once, as a held key would queue
        // them.
        for (size_t i = 1; i < frames.size(); ++i)
            QCoreApplication::postEvent(&window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Right, Qt::ControlModifier,
                                                               QString(), true));
        QTest::qWait(50);
    });
    view->viewport()->removeEventFilter(&log);

    // Exactly one paint per frame from h_0002 to h_0006, in order, each with its overlays: no
    // paint is skipped, repeated, or made before the overlays are rebuilt.
    EXPECT_EQ(log.painted, std::vector<std::string>(frames.begin() + 1, frames.end()));
    size_t at = 0;
    for (size_t i = 1; i < frames.size(); ++i) {
        // Each search starts where the last one matched, so the Loading lines must appear in step
        // order.
        at = out.find("Loading " + frames[i] + "\n", at);
        EXPECT_NE(at, std::string::npos) << frames[i] << " loaded in turn:\n" << out;
    }
}

// Ends the test process with a failure when a step has not ended after a generous while, so a
// step that never ends fails the test instead of holding up the suite.
class Watchdog {
public:
    // The thread checks done_ every 100 ms for seconds × 10 rounds, then ends the whole process
    // with status 1; std::_Exit skips destructors, so nothing waits on the stuck step.
    explicit Watchdog(int seconds)
        : thread_([this, seconds] {
              for (int i = 0; i < seconds * 10 && !done_; ++i)
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
              if (!done_) {
                  std::fprintf(stderr, "the step did not end\n");
                  std::_Exit(1);
              }
          })
    {
    }
    // Setting done_ before join lets the thread leave within 100 ms once the guarded step has
    // ended.
    ~Watchdog()
    {
        done_ = true;
        thread_.join();
    }

private:
    // Declared before thread_, so it is initialised before the thread starts reading it.
    std::atomic<bool> done_{false};
    std::thread thread_;
};

TEST_F(WindowSteps, AStepEndsWhateverTheWidthOfTheRun)
{
    // Runs of 7, 20 and 30 digits; the two longer ones are wider than any integer type here.
    const char* const names[] = {"w_0000005.cbf", "w_00000000000000000005.cbf", "w_000000000000000000000000000005.cbf"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string only = frame(name);
        load(only);
        {
            Watchdog watchdog(60);
            step([&] { next(); });
        }
        // Alone in its series, the frame is still current after a forward step.
        EXPECT_EQ(current(), only);
        // The digit before .cbf becomes 9, e.g. w_0000005.cbf gives w_0000009.cbf, which a
        // backward step from 5 reaches only after wrapping past 1 to the top of the run.
        const std::string other = frame(std::string(name).replace(std::string(name).size() - 5, 1, "9"));
        {
            Watchdog watchdog(60);
            step([&] { previous(); });
        }
        EXPECT_EQ(current(), other);
    }
}

// The search over the folder against the search number by number, on real folders.
struct FolderCase {
    const char* name;
    // Each field holds names relative to the test folder.
    std::vector<std::string> files;    // created as small files
    std::vector<std::string> folders;  // created as folders
    std::vector<std::string> links;    // symbolic links to nowhere
    const char* current;
};

// Each case puts the folder-listing search next to the number-by-number search with its default
// open check. Names of other widths, prefixes or suffixes are not in the series. A folder and a
// dangling link count the way the open check sees them.
const FolderCase kFolders[] = {
    {"Gaps", {"a_010.cbf", "a_012.cbf", "a_020.cbf"}, {}, {}, "a_012.cbf"},
    {"WrapBothWays", {"a_001.cbf", "a_500.cbf", "a_999.cbf"}, {}, {}, "a_999.cbf"},
    {"WrapFromTheFirst", {"a_001.cbf", "a_500.cbf", "a_999.cbf"}, {}, {}, "a_001.cbf"},
    {"OnlyTheCurrent", {"a_042.cbf"}, {}, {}, "a_042.cbf"},
    {"ZeroIsNeverAStep", {"a_000.cbf", "a_001.cbf"}, {}, {}, "a_001.cbf"},
    {"FromZeroAlone", {"a_000.cbf"}, {}, {}, "a_000.cbf"},
    {"FromZero", {"a_000.cbf", "a_003.cbf", "a_997.cbf"}, {}, {}, "a_000.cbf"},
    {"OtherWidthsAndNamesAreNotTheSeries",
     {"a_005.cbf", "a_0006.cbf", "a_07.cbf", "a_008.img", "b_009.cbf", "a_010.cbf.bz2", "xa_011.cbf", "a_012.cbf"},
     {},
     {},
     "a_005.cbf"},
    {"FoldersAndDanglingLinksAsTheOpenCheckSeesThem", {"a_005.cbf", "a_009.cbf"}, {"a_006.cbf"}, {"a_007.cbf"},
     "a_005.cbf"},
    {"Bzip2", {"f_005.img.bz2", "f_007.img.bz2", "f_006.img"}, {}, {}, "f_005.img.bz2"},
    {"RunInAFolderName", {"run1/image.cbf", "run3/image.cbf", "run4/other.cbf"}, {"run1", "run3", "run4", "run5"}, {},
     "run1/image.cbf"},
    {"LeadingDigitsAreNotTheRun", {"12_a_05.cbf", "12_a_06.cbf", "13_a_07.cbf"}, {}, {}, "12_a_05.cbf"},
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class FolderSearch : public ::testing::TestWithParam<FolderCase> {};

TEST_P(FolderSearch, FindsWhatTheNumberByNumberSearchFinds)
{
    const FolderCase& c = GetParam();
    testfiles::TempDir dir;
    for (const std::string& f : c.folders)
        ASSERT_EQ(mkdir(dir.file(f).c_str(), 0700), 0);
    for (const std::string& f : c.files)
        testfiles::write_file(dir.file(f), std::string("x"));
    for (const std::string& f : c.links)
        ASSERT_EQ(symlink(dir.file("nowhere").c_str(), dir.file(f).c_str()), 0);
    const QString current = QString::fromStdString(dir.file(c.current));
    for (bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "forward" : "backward");
        // The number-by-number search is the reference; the listing search must find the same file
        // in both directions without reporting the bound.
        const SeriesSearch expected = findSeriesNeighbour(current, forward);
        const SeriesSearch found = findSeriesFile(current, forward);
        // A missing file reads as "none" on both sides, so "found nothing" also has to agree.
        EXPECT_EQ(found.file.value_or("none").toStdString(), expected.file.value_or("none").toStdString());
        EXPECT_FALSE(found.boundReached);
    }
    // A relative path names the same files.
    const QString before = QDir::currentPath();
    // The same comparison again with relative names, run from inside the test folder.
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir.path())));
    for (bool forward : {true, false}) {
        const SeriesSearch expected = findSeriesNeighbour(QString::fromLatin1(c.current), forward);
        const SeriesSearch found = findSeriesFile(QString::fromLatin1(c.current), forward);
        EXPECT_EQ(found.file.value_or("none").toStdString(), expected.file.value_or("none").toStdString());
    }
    QDir::setCurrent(before);
}

INSTANTIATE_TEST_SUITE_P(FrameSeries, FolderSearch, ::testing::ValuesIn(kFolders),
                         [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

TEST(FrameSeries, UnreadableFolderIsSearchedNumberByNumber)
{
    testfiles::TempDir dir;
    // A path through a folder name that does not exist cannot be listed; short runs are searched
    // through their whole cycle, long ones up to the bound (and find nothing here).
    const SeriesSearch shortRun = findSeriesFile(QString::fromStdString(dir.file("gone/a_05.cbf")), true);
    EXPECT_FALSE(shortRun.file);
    // Two digits give a cycle of 99 numbers, which is searched in full, so the bound is not
    // reported.
    EXPECT_FALSE(shortRun.boundReached);
    const SeriesSearch longRun =
        findSeriesFile(QString::fromStdString(dir.file("gone/a_00000000000000000000005.cbf")), true);
    EXPECT_FALSE(longRun.file);
    // A run of 23 digits stops at the bound.
    EXPECT_TRUE(longRun.boundReached);
}

// A folder that can be entered but not listed (mode 0711 for a user who does not own it): the
// frames are there and open, but their names cannot be read.
struct UnlistedCase {
    const char* name;
    std::vector<std::string> files;
    const char* current;
    bool forward;
    const char* expected;  // nullptr: nothing found
    bool boundReached;
};

// The cases bracket the bound. The whole five-digit cycle of 99999 numbers is searched without
// reaching it. 0200000 is 199999 tries from 0000001 and is not reached. Backward from 000001,
// 000002 lies 999998 tries away and is not reached either.
const UnlistedCase kUnlisted[] = {
    {"FiveDigitsForward", {"frame_00001.cbf", "frame_00002.cbf"}, "frame_00001.cbf", true, "frame_00002.cbf", false},
    {"FiveDigitsBackwardWrapsToTheTop", {"frame_00001.cbf", "frame_99990.cbf"}, "frame_00001.cbf", false,
     "frame_99990.cbf", false},
    {"FiveDigitsAloneComesBackAfterTheWholeCycle", {"frame_00005.cbf"}, "frame_00005.cbf", true, "frame_00005.cbf",
     false},
    {"SevenDigitsOverAGap", {"frame_0000010.cbf", "frame_0000017.cbf"}, "frame_0000017.cbf", false,
     "frame_0000010.cbf", false},
    {"SixDigitsAloneStopsAtTheBound", {"frame_000005.cbf"}, "frame_000005.cbf", true, nullptr, true},
    {"NextBeyondTheBound", {"frame_0000001.cbf", "frame_0200000.cbf"}, "frame_0000001.cbf", true, nullptr, true},
    {"BackwardFromOneOfALongRun", {"frame_000001.cbf", "frame_000002.cbf"}, "frame_000001.cbf", false, nullptr, true},
    {"LongRun", {"frame_000000000000000000000041.cbf", "frame_000000000000000000000042.cbf"},
     "frame_000000000000000000000041.cbf", true, "frame_000000000000000000000042.cbf", false},
};

void PrintTo(const UnlistedCase& c, std::ostream* os) { *os << c.name; }

class UnlistedFolder : public ::testing::TestWithParam<UnlistedCase> {};

TEST_P(UnlistedFolder, IsSearchedNumberByNumberUpToTheBound)
{
    const UnlistedCase& c = GetParam();
    testfiles::TempDir dir;
    for (const std::string& f : c.files)
        testfiles::write_file(dir.file(f), std::string("x"));
    std::vector<std::string> listed;
    // The listing function records each folder it is asked for and returns nullopt, which makes
    // the search go number by number.
    const auto cannotList = [&](const std::string& folder) -> std::optional<std::vector<std::string>> {
        listed.push_back(folder);
        return std::nullopt;
    };
    const SeriesSearch found = findSeriesFile(QString::fromStdString(dir.file(c.current)), c.forward, cannotList);
    // The folder is asked for once, as the test folder's path with a trailing slash.
    EXPECT_EQ(listed, std::vector<std::string>{dir.path() + "/"});
    EXPECT_EQ(found.file.value_or("none").toStdString(), c.expected ? dir.file(c.expected) : "none");
    EXPECT_EQ(found.boundReached, c.boundReached);
}

INSTANTIATE_TEST_SUITE_P(FrameSeries, UnlistedFolder, ::testing::ValuesIn(kUnlisted),
                         [](const ::testing::TestParamInfo<UnlistedCase>& info) { return std::string(info.param.name); });

}  // namespace
