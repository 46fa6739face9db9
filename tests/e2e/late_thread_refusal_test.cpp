// The window and an export on a real X server when the system stops granting threads at some
// moment of the program's start-up, as when another program of the same user takes the last
// threads the process limit allows: whatever thread is refused then (Qt's reader of the X
// connection, its D-Bus thread, a thread of the pool that paints), the run ends by itself
// within seconds, or on Ctrl+Q, with the picture or the window as usual or with one line.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture.h"
#include "cbf_frame.h"
#include "test_files.h"
#ifdef XELPOR_HAVE_XCB
#include "x_window.h"
#endif

namespace {

#ifdef XELPOR_HAVE_XCB

// What a run may take to end by itself, to show its window, or to end on Ctrl+Q.
constexpr double kSeconds = 30;

// The threads a run asks for are, in order: the start-up's probe of three, Qt's X11 event
// reader, its D-Bus connection, a probe of the system per processor the process may use, and
// then as many threads of the pool. Numbers from which every thread is refused: each of the
// first five, the pool's first, middle and last probe, its first three threads and its last,
// and one past them all.
std::vector<int> threadNumbers()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    const int p = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 8;
    std::vector<int> numbers = {1, 2, 3, 4, 5, 6, 5 + (p + 1) / 2, 5 + p, 6 + p, 7 + p, 8 + p, 5 + 2 * p, 6 + 2 * p};
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

// A frame of a PILATUS 6M's size: large enough that Qt paints it on its pool's threads.
std::string largeFrame()
{
    constexpr int numx = 2463, numy = 2527;
    std::vector<int32_t> values(static_cast<size_t>(numx) * numy);
    uint32_t state = 1u;
    for (int32_t& v : values) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<int32_t>(state >> 28) + ((state & 0xFFF00) == 0 ? 50000 : 0);
    }
    return testfiles::pilatus_cbf(numx, numy, values);
}

struct Case {
    // XELPOR_REFUSE_THREADS_AFTER_MS (a moment) or XELPOR_REFUSE_THREADS_FROM (a thread's number).
    std::string refusal;
    int value = 0;
    bool exportPicture = false;
};

std::string describe(const Case& c)
{
    return std::string(c.exportPicture ? "export" : "window") + ", " + c.refusal + "=" + std::to_string(c.value);
}

// Each of `values` for the window and for an export.
std::vector<Case> casesFor(const std::string& refusal, const std::vector<int>& values)
{
    std::vector<Case> cases;
    for (const int value : values)
        for (const bool exportPicture : {false, true})
            cases.push_back({refusal, value, exportPicture});
    return cases;
}

// The program's own lines on standard error.
size_t linesOfOurs(const std::string& err)
{
    const std::string ours = testfiles::lines_starting_with(err, {"xelpor: "});
    return static_cast<size_t>(std::count(ours.begin(), ours.end(), '\n'));
}

// Whether the run ended as it may: status 0 or 1, at most one line of ours (exactly one with
// status 1), and none of Qt's warnings about the refused thread, which the program answers.
std::string wrongEnd(xwindow::Xelpor& run)
{
    std::ostringstream why;
    const std::string err = run.err();
    const size_t ours = linesOfOurs(err);
    if (run.status() != 0 && run.status() != 1)
        why << "status " << run.status();
    else if (run.status() == 1 && ours != 1)
        why << "status 1 with " << ours << " lines of ours";
    else if (ours > 1)
        why << ours << " lines of ours";
    else if (err.find("Thread creation error") != std::string::npos)
        why << "Qt's warning about the refused thread";
    else
        return {};
    why << "\n" << err;
    return why.str();
}

class LateThreadRefusal : public ::testing::Test {
protected:
    // Runs one case on the given X server; returns what went wrong, empty when nothing did.
    std::string runCase(const Case& c, const std::string& displayName, xwindow::XDisplay& display)
    {
        const std::string picture = dir.file(c.refusal + std::to_string(c.value) + ".png");
        std::vector<std::string> args = {frame};
        if (c.exportPicture)
            args.push_back("--export=" + picture);
        // The sanitizers' runtime wants to be the first library loaded; told not to insist, it
        // works after this one. Its leak check at the end would need a thread of its own.
        const std::vector<std::string> launcher = {
            "/usr/bin/env", std::string("LD_PRELOAD=") + XELPOR_THREADS_REFUSED_AFTER,
            c.refusal + "=" + std::to_string(c.value),
            "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"};
        xwindow::Xelpor run(args, displayName, runtime, launcher);

        if (c.exportPicture) {
            if (!xwindow::waitUntil([&] { return !run.running(); }, kSeconds))
                return "the export never ended\n" + run.err();
            const std::string wrong = wrongEnd(run);
            if (!wrong.empty())
                return wrong;
            const bool written = access(picture.c_str(), F_OK) == 0;
            if (run.status() == 0 && !written)
                return "status 0 without a picture\n" + run.err();
            if (run.status() == 1 && written)
                return "status 1 with a picture\n" + run.err();
            return {};
        }

        xcb_window_t window = XCB_NONE;
        if (!xwindow::waitUntil(
                [&] { return !run.running() || (window = display.findWindow("Xelpor")) != XCB_NONE; }, kSeconds))
            return "neither a window nor an end\n" + run.err();
        if (window != XCB_NONE) {
            // The frame is loaded and painted, or the run ends meanwhile.
            xwindow::waitUntil(
                [&] { return !run.running() || run.out().find(" to convert the image.\n") != std::string::npos; },
                kSeconds);
            if (run.running()) {
                display.focus(window);
                display.key(window, 'q', xwindow::kControl);
                if (!xwindow::waitUntil([&] { return !run.running(); }, kSeconds))
                    return "the window never ended on Ctrl+Q\n" + run.err();
            }
            // The next window on this server must not be mistaken for this one.
            xwindow::waitUntil([&] { return display.findWindow("Xelpor") == XCB_NONE; }, kSeconds);
        }
        return wrongEnd(run);
    }

    // Runs the cases side by side, a few X servers with one run at a time each (a window is found
    // by its title), and expects each to end as it may.
    void runAll(const std::vector<Case>& cases)
    {
        constexpr int kServers = 4;
        std::vector<std::unique_ptr<xwindow::PrivateXServer>> servers;
        std::vector<std::unique_ptr<xwindow::XDisplay>> displays;
        for (int i = 0; i < kServers; ++i) {
            servers.push_back(std::make_unique<xwindow::PrivateXServer>());
            if (servers.back()->display().empty())
                GTEST_SKIP() << "no X server of the test's own";
            displays.push_back(std::make_unique<xwindow::XDisplay>(servers.back()->display()));
            if (!displays.back()->ok())
                GTEST_SKIP() << "X display " << servers.back()->display() << " cannot be used";
        }
        testfiles::write_file(frame, largeFrame());
        ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);

        std::vector<std::string> wrong(cases.size());
        std::atomic<size_t> next{0};
        std::vector<std::thread> workers;
        for (size_t i = 0; i < servers.size(); ++i)
            workers.emplace_back([&, i] {
                for (size_t k = next++; k < cases.size(); k = next++)
                    wrong[k] = runCase(cases[k], servers[i]->display(), *displays[i]);
            });
        for (std::thread& worker : workers)
            worker.join();
        for (size_t k = 0; k < cases.size(); ++k)
            EXPECT_EQ(wrong[k], "") << describe(cases[k]);
    }

    testfiles::TempDir dir;
    std::string frame = dir.file("large.cbf");
    std::string runtime = dir.file("runtime");
};

// A refusal from a moment across the start-up (0 to 400 ms on an idle machine covers the thread
// probe, the X connection, the window, the first frame's load and paint, and the export), as a
// program of the same user that takes the free threads would make it.
TEST_F(LateThreadRefusal, FromAnyMomentOfTheStartupEveryRunEnds)
{
    std::vector<int> moments;
    for (int ms = 0; ms <= 400; ms += 25)
        moments.push_back(ms);
    runAll(casesFor("XELPOR_REFUSE_THREADS_AFTER_MS", moments));
}

// The same refusal at each kind of thread the run asks for in turn, whatever the machine's speed.
TEST_F(LateThreadRefusal, FromAnyThreadOnEveryRunEnds)
{
    runAll(casesFor("XELPOR_REFUSE_THREADS_FROM", threadNumbers()));
}

#endif

}  // namespace
