// The real window on a real X server: a frame given on the command line shows up, the status bar
// reads out the pixel under the pointer, a frame typed into the line edit replaces it, F1 opens
// the help window, the process ends only when the last window is closed, and a user who may not
// list the folder of a series steps through it all the same. Runs on an X server
// of its own when Xvfb is installed, else on DISPLAY, else is skipped. The checks are coarse
// properties of screenshots, never exact pixels.
#include <gtest/gtest.h>

#ifdef XELPOR_HAVE_XCB

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

#include "capture.h"
#include "cbf_frame.h"
#include "test_files.h"
#include "test_users.h"
#include "x_window.h"
#include "xelpor_run.h"

namespace {

using namespace xwindow;

// A frame whose counts grow from left to right (rising) or from right to left: shown dark where
// the counts are high.
std::string writeRamp(const testfiles::TempDir& dir, const std::string& name, bool rising)
{
    const int numx = 200, numy = 150;
    std::vector<int32_t> values;
    for (int y = 0; y < numy; ++y)
        for (int x = 0; x < numx; ++x)
            values.push_back(10 + 20 * (rising ? x : numx - 1 - x) + (x * 7 + y * 13) % 5);
    const std::string path = dir.file(name);
    testfiles::write_file(path, testfiles::pilatus_cbf(numx, numy, values));
    return path;
}

// Mean grey of the left and right thirds of the middle band of the window, where the view
// shows the fitted frame.
struct Halves {
    double left, right;
};
Halves halves(const Picture& p)
{
    const int y0 = p.height * 2 / 5, y1 = p.height * 3 / 5;
    return {p.meanGrey(p.width / 6, y0, p.width / 3, y1), p.meanGrey(p.width * 2 / 3, y0, p.width * 5 / 6, y1)};
}

// The first row near the top of the window with a long white run: the line edit.
bool findLineEdit(const Picture& p, int& x, int& y)
{
    for (int row = 10; row < std::min(p.height, 120); ++row) {
        int run = 0, best = 0, bestEnd = 0;
        for (int col = 0; col < p.width; ++col) {
            run = (p.pixels[static_cast<std::size_t>(row) * p.width + col] & 0xFFFFFF) == 0xFFFFFF ? run + 1 : 0;
            if (run > best) {
                best = run;
                bestEnd = col;
            }
        }
        if (best > p.width / 3) {
            x = bestEnd - best / 2;
            y = row + 3;
            return true;
        }
    }
    return false;
}

TEST(Window, ShowsFramesReadsOutOpensHelpAndEndsWithTheLastWindow)
{
    PrivateXServer server;
    std::string displayName = server.display();
    if (displayName.empty() && std::getenv("DISPLAY"))
        displayName = std::getenv("DISPLAY");
    if (displayName.empty())
        GTEST_SKIP() << "no X server and no X display";
    XDisplay display(displayName);
    if (!display.ok())
        GTEST_SKIP() << "X display " << displayName << " cannot be used";
    testfiles::TempDir dir;
    const std::string rising = writeRamp(dir, "ramp_0001.cbf", true);
    const std::string falling = writeRamp(dir, "ramp_0002.cbf", false);

    Xelpor xelpor({rising}, displayName, dir.path());
    xcb_window_t window = XCB_NONE;
    ASSERT_TRUE(waitUntil([&] { return (window = display.findWindow("Xelpor")) != XCB_NONE; }, 20))
        << xelpor.err();
    const Rect area = display.geometry(window);
    EXPECT_EQ(area.width, 658);
    EXPECT_EQ(area.height, 723);

    // The frame given on the command line: high counts, and so dark pixels, on the right.
    EXPECT_TRUE(waitUntil([&] {
        const Halves h = halves(display.grab(area));
        return h.left > h.right + 80;
    }, 20));

    // The read-out: text appears in the status bar once the pointer is over the frame.
    const Rect statusBar{area.x, area.y + area.height - 22, area.width, 22};
    const int darkBefore = display.grab(statusBar).darkPixels(0, 0, statusBar.width, statusBar.height);
    display.movePointer(area.x + area.width / 2, area.y + area.height / 2);
    EXPECT_TRUE(waitUntil([&] {
        const Picture bar = display.grab(statusBar);
        return bar.darkPixels(0, 0, bar.width, bar.height) > darkBefore + 20;
    }, 10));

    // Another frame through the line edit: now dark on the left.
    display.focus(window);
    int editX = 0, editY = 0;
    ASSERT_TRUE(findLineEdit(display.grab(area), editX, editY));
    display.click(window, editX, editY);
    ASSERT_TRUE(display.key(window, 'a', kControl));
    ASSERT_TRUE(display.type(window, falling));
    ASSERT_TRUE(display.key(window, kKeyReturn));
    EXPECT_TRUE(waitUntil([&] {
        const Halves h = halves(display.grab(area));
        return h.right > h.left + 80;
    }, 20));

    // F1: the help window, as large as the main window.
    ASSERT_TRUE(display.key(window, kKeyF1));
    xcb_window_t help = XCB_NONE;
    ASSERT_TRUE(waitUntil([&] { return (help = display.findWindow("Xelpor help")) != XCB_NONE; }, 10));
    const Rect helpArea = display.geometry(help);
    EXPECT_EQ(helpArea.width, area.width);
    EXPECT_EQ(helpArea.height, area.height);

    // Closing the main window leaves the help window, and the process, running.
    display.close(window);
    EXPECT_TRUE(waitUntil([&] { return display.findWindow("Xelpor") == XCB_NONE; }, 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(xelpor.running());
    display.close(help);
    EXPECT_TRUE(waitUntil([&] { return !xelpor.running(); }, 10));
    EXPECT_EQ(xelpor.status(), 0);

    const std::string err = xelpor.err();
    std::size_t loads = 0;
    for (std::size_t at = 0; (at = err.find("MainWindow::loadFrame()", at)) != std::string::npos; ++at)
        ++loads;
    EXPECT_EQ(loads, 2u);
}

// How often `text` holds `what`.
std::size_t occurrences(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
        ++count;
    return count;
}

// A user who does not own the folder of a series may open its frames (mode 0711) but not list
// it: the step tries the numbers one by one, for any width, and says so when it gives up.
TEST(Window, StepsInAFolderThatCanBeEnteredButNotListed)
{
    PrivateXServer server;
    if (server.display().empty())
        GTEST_SKIP() << "no X server of the test's own";
    XDisplay display(server.display());
    if (!display.ok())
        GTEST_SKIP() << "X display " << server.display() << " cannot be used";
    // Any user but the owner: one that holds no account here.
    const unsigned other = testfiles::test_user_id(2);
    if (const std::string why = testfiles::cannot_act_as_user(other); !why.empty())
        GTEST_SKIP() << why;
    std::vector<std::string> asOther = testfiles::as_user(other);
    asOther.insert(asOther.begin(), "/usr/bin/setpriv");

    testfiles::TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
    const std::string runtime = dir.file("runtime"), series = dir.file("series");
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    ASSERT_EQ(chown(runtime.c_str(), other, other), 0);
    ASSERT_EQ(mkdir(series.c_str(), 0711), 0);
    const std::string first = writeRamp(dir, "series/frame_000001.cbf", true);
    const std::string second = writeRamp(dir, "series/frame_000002.cbf", false);
    ASSERT_EQ(chmod(first.c_str(), 0644), 0);
    ASSERT_EQ(chmod(second.c_str(), 0644), 0);

    Xelpor xelpor({first}, server.display(), runtime, asOther);
    xcb_window_t window = XCB_NONE;
    ASSERT_TRUE(waitUntil([&] { return (window = display.findWindow("Xelpor")) != XCB_NONE; }, 20))
        << xelpor.err();
    ASSERT_TRUE(waitUntil([&] { return xelpor.out().find("to convert the image.") != std::string::npos; }, 20));
    display.focus(window);

    // Forward: the next number is the next frame.
    ASSERT_TRUE(display.key(window, kKeyRight, kControl));
    ASSERT_TRUE(waitUntil([&] { return occurrences(xelpor.out(), "Loading " + second + "\n") == 1; }, 30))
        << xelpor.out();
    // Forward again: no frame within the numbers tried; the step loads nothing.
    const std::string gaveUp = "No other frame of the series found within 100000 numbers\n";
    ASSERT_TRUE(display.key(window, kKeyRight, kControl));
    EXPECT_TRUE(waitUntil([&] { return occurrences(xelpor.out(), gaveUp) == 1; }, 30)) << xelpor.out();
    // Backward: the first frame again.
    ASSERT_TRUE(display.key(window, kKeyLeft, kControl));
    EXPECT_TRUE(waitUntil([&] { return occurrences(xelpor.out(), "Loading " + first + "\n") == 2; }, 30))
        << xelpor.out();

    display.close(window);
    EXPECT_TRUE(waitUntil([&] { return !xelpor.running(); }, 10));
    EXPECT_EQ(xelpor.status(), 0);
    const std::string out = xelpor.out();
    EXPECT_EQ(occurrences(out, "Loading "), 3u) << out;
    EXPECT_EQ(occurrences(out, gaveUp), 1u) << out;
    EXPECT_LT(out.find("Loading " + second), out.find(gaveUp));
}

}  // namespace

#else

TEST(Window, ShowsFramesReadsOutOpensHelpAndEndsWithTheLastWindow)
{
    GTEST_SKIP() << "built without the X client library";
}

TEST(Window, StepsInAFolderThatCanBeEnteredButNotListed)
{
    GTEST_SKIP() << "built without the X client library";
}

#endif
