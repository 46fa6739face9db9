/*
 * Tests how command-line arguments become startup options and entries in the global `settings`
 * map. `runOptionLoop` fills a `StartupOptions` and writes setting keys, and returns an empty
 * optional unless help or an error ends it. `readCommandLine` prints the 19-line banner, runs the
 * loop and fills a separate defaults map. Every helper clears the shared global `settings` first,
 * so no test sees keys left by an earlier one; `runLoop` also writes the defaults before the loop,
 * as `main` does.
 */
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <algorithm>
#include <clocale>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

#include "capture.h"
#include "command_line.h"
#include "settings.h"

namespace {

using Args = std::vector<std::string>;

// `status` is empty when the loop reaches the end of the arguments; the cases below expect 0 after
// help and -1 after an error. `out` is what the loop printed to stdout.
struct LoopRun {
    std::optional<int> status;
    StartupOptions options;
    std::string out;
};

// argv and argc of a run of xelpor with these arguments.
struct CommandLine {
    // `storage` holds "xelpor" as argv[0] and then the arguments; `argv` points into those
    // strings, so `storage` must not grow after the pointers are taken or they would dangle. The
    // trailing null mirrors `argv[argc]` in `main`.
    explicit CommandLine(const Args& args) : storage{"xelpor"}
    {
        storage.insert(storage.end(), args.begin(), args.end());
        for (std::string& s : storage)
            argv.push_back(s.data());
        argv.push_back(nullptr);
    }
    // Counts the program name but not the trailing null, so `{"a.cbf"}` gives 2.
    int argc() const { return static_cast<int>(storage.size()); }
    std::vector<std::string> storage;
    std::vector<char*> argv;
};

// Runs the option loop on fresh defaults, as main would after the banner.
LoopRun runLoop(const Args& args)
{
    // Clearing first and then writing defaults gives each case the state `main` would have,
    // whatever the previous case stored.
    settings.clear();
    write_default_settings(settings);
    CommandLine line(args);
    LoopRun run;
    // Captures file descriptor 1, so output written through either C or C++ streams lands in
    // `run.out`; it is read while the capture is still open.
    testfiles::CaptureFd out(1);
    run.status = runOptionLoop(line.argc(), line.argv.data(), run.options);
    run.out = out.text();
    return run;
}

// The baseline each settings test compares against, with one key changed.
SettingsMap defaultMap()
{
    SettingsMap map;
    write_default_settings(map);
    return map;
}

// Runs the start of main with these arguments; returns what it printed after the banner.
std::string afterBanner(const Args& args, std::optional<int>& status, SettingsMap& defaults)
{
    // Unlike `runLoop`, this does not write defaults; `readCommandLine` must do that itself.
    settings.clear();
    CommandLine line(args);
    StartupOptions options;
    testfiles::CaptureFd out(1);
    status = readCommandLine(line.argc(), line.argv.data(), options, defaults);
    const std::string text = out.text();
    // The banner's 19 lines.
    size_t at = 0;
    // Skips exactly 19 newline-ended lines. If the banner is shorter, the text comes back marked
    // rather than passed to `substr` past its end, so the comparison fails with a readable
    // message.
    for (int i = 0; i < 19; ++i) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos)
            return "(a short banner) " + text;
        at = end + 1;
    }
    return text.substr(at);
}

}  // namespace

// A default key ("set:verbose" = "5") is reset to its default, while a key the defaults do not
// know ("zz:other") survives.
TEST(DefaultSettings, OverwriteTheirKeysAndLeaveOthers)
{
    SettingsMap map{{"set:verbose", "5"}, {"zz:other", "x"}};
    write_default_settings(map);
    SettingsMap expected = defaultMap();
    expected["zz:other"] = "x";
    EXPECT_EQ(map, expected);
}

TEST(CommandLine, VerboseListsEverySettingWithTheDefaultBesideAChangedOne)
{
    std::optional<int> status;
    SettingsMap defaults;
    // With verbose 1 every key is listed in key order. Only a changed key also shows its default,
    // e.g. min-area 0.3 beside 0.50.
    const std::string listing = afterBanner({"--min-area=0.3", "--verbose=1"}, status, defaults);
    EXPECT_EQ(status, std::nullopt);
    EXPECT_EQ(listing,
              " SETTINGS:\n"
              "  [ell:max-tlcc = 1.00]\n"
              "  [ell:min-area = 0.3]  (default = 0.50 )\n"
              "  [ell:min-corr = 0.02]\n"
              "  [ell:min-pabs = 0.0025]\n"
              "  [ell:min-pfix = 0.0100]\n"
              "  [ell:min-prel = 0.0050]\n"
              "  [ell:min-tlcc = 0.00]\n"
              "  [ell:min-zeta = 0.10]\n"
              "  [ell:pen-size = 3]\n"
              "  [ell:set-conf = 3]\n"
              "  [img:contrast-high = @]\n"
              "  [img:contrast-invert = 0]\n"
              "  [img:contrast-low = @]\n"
              "  [img:mark-value = -99999]\n"
              "  [overlay:rgba:a = 230]\n"
              "  [overlay:rgba:b = 255]\n"
              "  [overlay:rgba:g = 255]\n"
              "  [overlay:rgba:r = 255]\n"
              "  [read-data:verbose = 0]\n"
              "  [set:verbose = 1]  (default = 0 )\n"
              "  [spt:delta = 0]\n"
              "\n");
}

// The startup fields one argument list should leave, with empty strings and vectors where nothing
// was given.
struct StartupCase {
    Args args;
    std::string image;
    std::string exportFile;
    std::vector<std::string> predictions;
    std::vector<std::string> spots;
    int verbosity;
};

// A later `--images=` overrides an earlier path, and an empty one clears it until a later
// positional path, as in `{"--images=", "b.cbf"}`. Each `-v`-style argument adds one to verbosity
// however many v's it has, while `--verbose=2` writes the setting instead. Prediction and spot
// files accumulate, empty ones included.
const StartupCase kStartupCases[] = {
    {{}, "", "", {}, {}, 0},
    {{"a.cbf", "b.cbf"}, "a.cbf", "", {}, {}, 0},
    {{"--images=a.cbf", "b.cbf"}, "a.cbf", "", {}, {}, 0},
    {{"b.cbf", "--images=a.cbf"}, "a.cbf", "", {}, {}, 0},
    {{"--images=", "b.cbf"}, "b.cbf", "", {}, {}, 0},
    {{"--image=c.cbf", "--images=a.cbf"}, "a.cbf", "", {}, {}, 0},
    {{"--images=a.cbf", "--image="}, "", "", {}, {}, 0},
    {{"--export=out.png", "x.cbf"}, "x.cbf", "out.png", {}, {}, 0},
    {{"--export=out.png", "--export="}, "", "", {}, {}, 0},
    {{"--export=a.svg", "--export=b.jpg"}, "", "b.jpg", {}, {}, 0},
    {{"--predictions=p1", "--spots=s1", "--predictions=p2", "--spots="}, "", "", {"p1", "p2"},
     {"s1", ""}, 0},
    {{"-v"}, "", "", {}, {}, 1},
    {{"-vvv"}, "", "", {}, {}, 1},
    {{"-v", "-v"}, "", "", {}, {}, 2},
    {{"-verbose", "-verbose=2", "-vx"}, "", "", {}, {}, 3},
    {{"--verbose=2"}, "", "", {}, {}, 0},
};

TEST(OptionLoop, StartupOptionsFollowArgumentOrder)
{
    for (const StartupCase& c : kStartupCases) {
        std::string trace;
        for (const std::string& a : c.args)
            trace += a + " ";
        SCOPED_TRACE(trace);
        LoopRun run = runLoop(c.args);
        EXPECT_EQ(run.status, std::nullopt);
        EXPECT_EQ(run.options.imageFile, c.image);
        EXPECT_EQ(run.options.exportFile, c.exportFile);
        EXPECT_EQ(run.options.predictionFiles, c.predictions);
        EXPECT_EQ(run.options.spotFiles, c.spots);
        EXPECT_EQ(run.options.verbosity, c.verbosity);
    }
}

// With no arguments, `showrect` is a zero rectangle and `exportrect` a null, invalid `QRect`. A
// fifth `showrect` value is ignored, and the last occurrence of each option wins. `QRect` edges
// are inclusive: right = 10 + 30 - 1 = 39 and bottom = 20 + 40 - 1 = 59.
TEST(OptionLoop, RectanglesScaleAndPointsWithTheirDefaults)
{
    LoopRun none = runLoop({});
    EXPECT_EQ(none.options.showrect, QRectF(0, 0, 0, 0));
    EXPECT_TRUE(none.options.showrect.isEmpty());
    EXPECT_TRUE(none.options.exportrect.isNull());
    EXPECT_FALSE(none.options.exportrect.isValid());
    EXPECT_EQ(none.options.exportscale, 1.0f);
    EXPECT_TRUE(none.options.overlayPoints.empty());

    LoopRun run = runLoop({"--showrect=9,9,9,9", "--showrect=1.5,2,100,50,7",
                           "--exportrect=10,20,30,40", "--exportscale=3", "--exportscale=0.5",
                           "--overlay=1,2", "--overlay=3.5,4.25"});
    ASSERT_EQ(run.status, std::nullopt);
    EXPECT_EQ(run.options.showrect, QRectF(1.5, 2, 100, 50));
    EXPECT_EQ(run.options.exportrect, QRect(10, 20, 30, 40));
    EXPECT_EQ(run.options.exportrect.right(), 39);
    EXPECT_EQ(run.options.exportrect.bottom(), 59);
    EXPECT_EQ(run.options.exportscale, 0.5f);
    ASSERT_EQ(run.options.overlayPoints.size(), 2u);
    EXPECT_EQ(run.options.overlayPoints[0], QPointF(1, 2));
    EXPECT_EQ(run.options.overlayPoints[1], QPointF(3.5, 4.25));
}

// One option list and the single key and value it should leave in `settings`.
struct SettingCase {
    Args args;
    const char* key;
    const char* value;
};

// Every option that writes a key, the value stored exactly as given, and the last one winning.
const SettingCase kSettingCases[] = {
    {{"--verbose=2"}, "set:verbose", "2"},
    {{"--verbose="}, "set:verbose", ""},
    {{"--verbose=abc"}, "set:verbose", "abc"},
    {{"--min-area=0.5"}, "ell:min-area", "0.5"},
    {{"--min-area=0.3", "--min-area= 0.7 px"}, "ell:min-area", " 0.7 px"},
    {{"--min-corr=0.1"}, "ell:min-corr", "0.1"},
    {{"--min-pabs=1e-3"}, "ell:min-pabs", "1e-3"},
    {{"--min-pfix=0.2"}, "ell:min-pfix", "0.2"},
    {{"--min-prel=0.3"}, "ell:min-prel", "0.3"},
    {{"--min-tlcc=0.2"}, "ell:min-tlcc", "0.2"},
    {{"--max-tlcc=0.9"}, "ell:max-tlcc", "0.9"},
    {{"--min-zeta=-1"}, "ell:min-zeta", "-1"},
    {{"--pen-size=1.5"}, "ell:pen-size", "1.5"},
    {{"--set-conf=2"}, "ell:set-conf", "2"},
    {{"--spot-delta=-0.25"}, "spt:delta", "-0.25"},
    {{"--mark-value=0"}, "img:mark-value", "0"},
    {{"--read-data-verbose=2"}, "read-data:verbose", "2"},
    {{"--contrast-low=2"}, "img:contrast-low", "2"},
    {{"--contrast-low=2", "--contrast-low=@"}, "img:contrast-low", "@"},
    {{"--contrast-high=11.5"}, "img:contrast-high", "11.5"},
    {{"--contrast-invert"}, "img:contrast-invert", "1"},
    {{"--contrast-invert=0"}, "img:contrast-invert", "0"},
    {{"--contrast-invert="}, "img:contrast-invert", ""},
    {{"--contrast-invert=yes"}, "img:contrast-invert", "yes"},
    {{"--contrast-inverted"}, "img:contrast-invert", "1"},
    {{"--contrast-invert=0", "--contrast-invert"}, "img:contrast-invert", "1"},
    {{"--contrast-invert", "--contrast-invert=0"}, "img:contrast-invert", "0"},
};

// Each case differs from the defaults in exactly its own key, and setting options print nothing.
TEST(OptionLoop, SettingsOptionsWriteTheirKeyOnly)
{
    for (const SettingCase& c : kSettingCases) {
        SCOPED_TRACE(c.args.back());
        LoopRun run = runLoop(c.args);
        EXPECT_EQ(run.status, std::nullopt);
        SettingsMap expected = defaultMap();
        expected[c.key] = c.value;
        EXPECT_EQ(settings, expected);
        EXPECT_EQ(run.out, "");
    }
}

// An argument list cut short by help or an error, with its status and what earlier arguments left.
struct EndingCase {
    Args args;
    int status;
    std::string image;  // what the arguments before the ending one left
    const char* key;
    const char* value;
};

// The loop stops at the first help or error argument, and what came before stays applied. For
// example, min-area 0.2 is kept, `--pen-size=x` fails, and 0.9 is never read. An unknown option
// before `--help` still yields -1.
const EndingCase kEndingCases[] = {
    {{"--help", "--foo"}, 0, "", "set:verbose", "0"},
    {{"--verbose=1", "--help"}, 0, "", "set:verbose", "1"},
    {{"a.cbf", "-hx", "--images=b.cbf"}, 0, "a.cbf", "set:verbose", "0"},
    {{"--foo", "--help"}, -1, "", "set:verbose", "0"},
    {{"--images=a.cbf", "-", "--images=b.cbf"}, -1, "a.cbf", "set:verbose", "0"},
    {{"--verbose", "--verbose=1"}, -1, "", "set:verbose", "0"},
    {{"--Help"}, -1, "", "set:verbose", "0"},
    {{"--min-area=0.2", "--pen-size=x", "--min-area=0.9"}, -1, "", "ell:min-area", "0.2"},
    {{"--pen-size=x", "--help"}, -1, "", "ell:pen-size", "3"},
    {{"--showrect=1,2", "--help"}, -1, "", "set:verbose", "0"},
    {{"--mark-value=-1", "--mark-value=abc"}, -1, "", "img:mark-value", "-1"},
};

// Help and errors always print something, unlike the setting options above.
TEST(OptionLoop, HelpAndErrorsStopTheLoopWithoutUndoing)
{
    for (const EndingCase& c : kEndingCases) {
        SCOPED_TRACE(c.args.back());
        LoopRun run = runLoop(c.args);
        EXPECT_EQ(run.status, std::optional<int>(c.status));
        EXPECT_EQ(run.options.imageFile, c.image);
        EXPECT_EQ(settings[c.key], c.value);
        EXPECT_FALSE(run.out.empty());
    }
}

// `setlocale` returns a pointer to storage that later calls may overwrite, so the old name is
// copied into a string. It is restored before any assertion, so a failing check cannot leave the
// comma-decimal locale in place for later tests.
TEST(OptionLoop, CommaLocaleStillReadsPoints)
{
    std::string saved = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
    LoopRun run = runLoop({"--exportscale=0.5", "--showrect=1.5,2,100,50", "--overlay=0.25,0.75"});
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(run.status, std::nullopt);
    EXPECT_EQ(run.options.exportscale, 0.5f);
    EXPECT_EQ(run.options.showrect, QRectF(1.5, 2, 100, 50));
    ASSERT_EQ(run.options.overlayPoints.size(), 1u);
    EXPECT_EQ(run.options.overlayPoints[0], QPointF(0.25, 0.75));
}

// Builds argv by hand and calls `readCommandLine` directly with argc 3. The defaults map must
// equal the plain defaults even though min-area was changed in `settings`, and with set:verbose
// "0" no listing follows the banner. The output must start with "\n####" and contain exactly 19
// newlines.
TEST(CommandLine, DefaultSettingsKeepTheDefaultsNotTheOptions)
{
    settings.clear();
    std::vector<std::string> storage{"xelpor", "--min-area=0.3", "--verbose=0"};
    std::vector<char*> argv;
    for (std::string& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    StartupOptions options;
    SettingsMap defaultSettings;
    testfiles::CaptureFd out(1);
    std::optional<int> status = readCommandLine(3, argv.data(), options, defaultSettings);
    std::string text = out.text();
    EXPECT_EQ(status, std::nullopt);
    EXPECT_EQ(defaultSettings, defaultMap());
    EXPECT_EQ(settings["ell:min-area"], "0.3");
    EXPECT_EQ(text.find("SETTINGS"), std::string::npos);  // "set:verbose" is "0"
    EXPECT_EQ(text.rfind("\n####", 0), 0u);  // the banner and nothing else: its 19 lines
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 19);
}
