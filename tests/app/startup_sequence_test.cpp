// What main applies after the command line: the window shown first (never in batch mode), the
// image loaded, and a view rectangle applied only when it has an area.
#include <QGraphicsView>
#include <QScrollBar>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "capture.h"
#include "command_line.h"
#include "main_window.h"
#include "settings.h"
#include "startup_sequence.h"

namespace {

using Args = std::vector<std::string>;

// Clears the global settings and writes their defaults, so every case parses from the same state.
StartupOptions parse(const Args& args)
{
    settings.clear();
    write_default_settings(settings);
    // storage owns the strings that argv points into, so it must outlive the runOptionLoop call;
    // argv ends with a null pointer.
    std::vector<std::string> storage{"xelpor"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    StartupOptions options;
    testfiles::CaptureFd out(1);
    EXPECT_FALSE(runOptionLoop(static_cast<int>(storage.size()), argv.data(), options).has_value());
    return options;
}

// Whether the window was visible when it began to load a frame, one entry per load.
const MainWindow* watchedWindow = nullptr;
// One entry is added for each "MainWindow::loadFrame()" debug message that arrives while
// watchedWindow is set.
std::vector<bool> visibleAtLoad;

void watchLoads(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtDebugMsg && text == "MainWindow::loadFrame()" && watchedWindow)
        visibleAtLoad.push_back(watchedWindow->isVisible());
}

struct OrderCase {
    const char* name;
    Args args;
    std::vector<bool> visibleAtLoad;
    bool visibleAfter;
};

TEST(StartupSequence, WindowComesUpBeforeTheImageAndNeverForAnExport)
{
    const OrderCase cases[] = {
        {"window with image", {"missing_0001.cbf"}, {true}, true},
        {"window without image", {}, {}, true},
        {"export with image", {"missing_0001.cbf", "--export=out.png"}, {false}, false},
        {"export without image", {"--export=out.svg"}, {}, false},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const StartupOptions options = parse(c.args);
        MainWindow window;
        watchedWindow = &window;
        visibleAtLoad.clear();
        // The handler is installed only around applyStartupOptions and then restored, and
        // watchedWindow is cleared so later messages add nothing.
        const QtMessageHandler previous = qInstallMessageHandler(watchLoads);
        {
            testfiles::CaptureFd out(1);
            applyStartupOptions(window, options);
        }
        qInstallMessageHandler(previous);
        watchedWindow = nullptr;
        EXPECT_EQ(visibleAtLoad, c.visibleAtLoad);
        EXPECT_EQ(window.isVisible(), c.visibleAfter);
        // A case that loads is expected to keep the argument's name, even though the file does not
        // exist.
        EXPECT_EQ(window.currentFileName().toStdString(), c.visibleAtLoad.empty() ? "" : "missing_0001.cbf");
    }
}

struct ShowRectCase {
    const char* argument;
    bool applied;
    double width, height;
};

TEST(StartupSequence, ShowRectIsAppliedOnlyWithAnArea)
{
    const ShowRectCase cases[] = {
        {"--showrect=100,100,200,0", false, 0, 0},
        {"--showrect=100,100,0,50", false, 0, 0},
        {"--showrect=100,100,-200,50", false, 0, 0},
        {"--showrect=100,100,200,50", true, 200, 50},
        {"--showrect=0,0,30,120", true, 30, 120},
    };
    for (const ShowRectCase& c : cases) {
        SCOPED_TRACE(c.argument);
        const StartupOptions options = parse({c.argument});
        MainWindow window;
        applyStartupOptions(window, options);
        // Waits until the window is exposed, so the viewport has its final size before the scales
        // are compared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        auto* view = window.findChild<QGraphicsView*>("graphicsView");
        ASSERT_NE(view, nullptr);
        const QTransform transform = view->transform();
        if (!c.applied) {
            EXPECT_TRUE(transform.isIdentity());
            continue;
        }
        // Each direction filled with its own scale, up to the fit's small margin.
        const QSize viewport = view->viewport()->size();
        // The tolerance is 5% of the expected scale: a viewport 800 wide showing a width of 200
        // expects 4 ± 0.2.
        EXPECT_NEAR(transform.m11(), viewport.width() / c.width, 0.05 * viewport.width() / c.width);
        EXPECT_NEAR(transform.m22(), viewport.height() / c.height, 0.05 * viewport.height() / c.height);
        // The x and y scales must differ, so the rectangle is filled without keeping its aspect
        // ratio.
        EXPECT_NE(transform.m11(), transform.m22());
    }
}

}  // namespace
