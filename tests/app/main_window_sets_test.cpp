// The main window's sets: tree items as the loaders add them, switching sets on and off by
// activation, and the overlay refresh for the current file's frame number.
#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFileDialog>
#include <QGraphicsScene>
#include <QLineEdit>
#include <QString>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "capture.h"
#include "file_dialog.h"
#include "graphics_view.h"
#include "main_window.h"
#include "settings.h"
#include "test_files.h"

using namespace testfiles;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// A prediction line of the text form, visible on the frame that holds z (sigma 0.3, zeta 0.5).
std::string reflection(int h, double z)
{
    return std::to_string(h) + " 0 0 100.5 200.5 " + std::to_string(z) + " 3 2 0.3 0 0 0 0 0.5 30\n";
}

// Two reflections on frame 3, one on frame 5 and one far away; no matrix.
const std::string kPredictions = reflection(1, 2.5) + reflection(2, 2.6) + reflection(3, 4.5) + reflection(4, 80.5);
// Three spots on frame 3 (2 < z <= 3), one on frame 5.
const std::string kSpots = "10 10 2.5 100\n20 20 3.0 200\n30 30 2.1 300\n40 40 4.5 400\n";

// The overlay report lines in what was written to standard output.
std::string overlayLines(const std::string& out)
{
    std::istringstream in(out);
    std::string line, result;
    while (std::getline(in, line))
        if (line.rfind("Predictions in set ", 0) == 0 || line.rfind("Spots in set ", 0) == 0)
            result += line + "\n";
    return result;
}

class MainWindowSets : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = settings;
        write_default_settings(settings);
        tree = window.findChild<QTreeWidget*>("treeWidget");
        view = window.findChild<GraphicsView*>("graphicsView");
        ASSERT_NE(tree, nullptr);
        ASSERT_NE(view, nullptr);
        predictionsRoot = tree->topLevelItem(0);
        spotsRoot = tree->topLevelItem(1);
        write_file(dir.file("p.filter.txt"), kPredictions);
        write_file(dir.file("SPOT.XDS"), kSpots);
    }
    void TearDown() override { settings = saved; }

    // Runs f and returns the overlay report it wrote; its standard error goes to `err`.
    template <typename F>
    std::string report(F f)
    {
        CaptureFd errCapture(2);
        CaptureFd outCapture(1);
        f();
        const std::string out = outCapture.text();
        err = errCapture.text();
        return overlayLines(out);
    }

    SettingsMap saved;
    TempDir dir;
    MainWindow window;
    QTreeWidget* tree = nullptr;
    GraphicsView* view = nullptr;
    QTreeWidgetItem* predictionsRoot = nullptr;
    QTreeWidgetItem* spotsRoot = nullptr;
    std::string err;
};

QString colourName(const QTreeWidgetItem* item, int column, int role)
{
    return item->data(column, role).value<QColor>().name();
}

TEST_F(MainWindowSets, LoadersAddOneItemPerSet)
{
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("x1")));
    write_file(dir.file("x1/SPOT.XDS"), kSpots);
    write_file(dir.file(".hidden"), kPredictions);
    struct Load {
        bool spots;
        std::string file;
        const char* text;
        int index;
        const char* colour;
    };
    const Load loads[] = {
        {false, dir.file("p.filter.txt"), "p", 0, "#e41a1c"},
        {false, dir.file("missing.bin"), "missing", 1, "#377eb8"},  // unreadable: listed all the same
        {true, dir.file("x1/SPOT.XDS"), "SPOT", 0, "#ff7f00"},
        {true, dir.file("SPOT.XDS"), "SPOT", 1, "#a65628"},
        {false, dir.file(".hidden"), "", 2, "#4daf4a"},
    };
    int itemsBefore = 0;
    for (const Load& l : loads) {
        SCOPED_TRACE(l.file);
        report([&] { l.spots ? window.loadSpots(q(l.file)) : window.loadPredictions(q(l.file)); });
        QTreeWidgetItem* root = l.spots ? spotsRoot : predictionsRoot;
        ASSERT_EQ(root->childCount(), l.index + 1);
        QTreeWidgetItem* item = root->child(l.index);
        EXPECT_EQ(item->type(), 1000);
        EXPECT_EQ(item->text(0).toStdString(), l.text);
        EXPECT_EQ(item->checkState(1), Qt::Checked);
        EXPECT_EQ(item->flags(), Qt::ItemIsEnabled);
        EXPECT_EQ(colourName(item, 1, Qt::BackgroundRole).toStdString(), l.colour);
        EXPECT_EQ(colourName(item, 3, Qt::UserRole).toStdString(), l.colour);
        EXPECT_EQ(item->data(2, Qt::UserRole).toInt(), l.index);
        EXPECT_EQ(tree->columnCount(), 2);

        // Debug lines: the new item's address (predictions) or the number of set items before
        // it (spots), then the name as given in double quotes and " loaded".
        const std::string middle = l.spots ? std::to_string(itemsBefore)
                                           : std::to_string(reinterpret_cast<quintptr>(item));
        const std::string tail = middle + "\n\"" + l.file + "\"  loaded\n";
        ASSERT_GE(err.size(), tail.size()) << err;
        EXPECT_EQ(err.substr(err.size() - tail.size()), tail);
        ++itemsBefore;
    }
}

TEST_F(MainWindowSets, FirstSpotSetAfterTwoPredictionSetsTakesTheThirdColour)
{
    report([&] {
        window.loadPredictions(q(dir.file("p.filter.txt")));
        window.loadPredictions(q(dir.file("p.filter.txt")));
    });
    report([&] { window.loadSpots(q(dir.file("SPOT.XDS"))); });
    EXPECT_EQ(err, "2\n\"" + dir.file("SPOT.XDS") + "\"  loaded\n");
    EXPECT_EQ(colourName(spotsRoot->child(0), 1, Qt::BackgroundRole).toStdString(), "#ff7f00");
}

TEST_F(MainWindowSets, ColoursGoRoundThePaletteOfNine)
{
    const char* palette[] = {"#e41a1c", "#377eb8", "#ff7f00", "#a65628", "#4daf4a",
                             "#ffff33", "#984ea3", "#005391", "#f781bf"};
    std::vector<QTreeWidgetItem*> items;
    report([&] {
        for (int i = 0; i < 11; ++i) {
            if (i % 3 == 1) {
                window.loadSpots(q(dir.file("SPOT.XDS")));
                items.push_back(spotsRoot->child(spotsRoot->childCount() - 1));
            } else {
                window.loadPredictions(q(dir.file("p.filter.txt")));
                items.push_back(predictionsRoot->child(predictionsRoot->childCount() - 1));
            }
        }
    });
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(colourName(items[i], 1, Qt::BackgroundRole).toStdString(), palette[i % 9]) << i;
}

TEST_F(MainWindowSets, ActivationSwitchesSetsAndRebuildsTheOverlays)
{
    const std::string both = "Predictions in set 1 : 2\nSpots in set 1 : 3\n";
    EXPECT_EQ(report([&] { window.loadFrame(q(dir.file("missing_0003.cbf"))); }), "");
    EXPECT_EQ(report([&] { window.loadPredictions(q(dir.file("p.filter.txt"))); }), "Predictions in set 1 : 2\n");
    EXPECT_EQ(report([&] { window.loadSpots(q(dir.file("SPOT.XDS"))); }), both);
    QTreeWidgetItem* predictions = predictionsRoot->child(0);
    QTreeWidgetItem* spots = spotsRoot->child(0);

    struct Step {
        const char* name;
        QTreeWidgetItem* item;
        std::string report;  // overlay lines the activation writes
        Qt::CheckState predictionState, spotState;
        size_t roots;  // set roots in the view afterwards
    };
    const Step steps[] = {
        {"spots off", spots, "Predictions in set 1 : 2\n", Qt::Checked, Qt::Unchecked, 1},
        {"the spots root switches nothing", spotsRoot, "", Qt::Checked, Qt::Unchecked, 1},
        {"predictions off: nothing left to show", predictions, "", Qt::Unchecked, Qt::Unchecked, 0},
        {"spots on", spots, "Spots in set 1 : 3\n", Qt::Unchecked, Qt::Checked, 1},
        {"the predictions root switches nothing", predictionsRoot, "", Qt::Unchecked, Qt::Checked, 1},
        {"predictions on", predictions, both, Qt::Checked, Qt::Checked, 2},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // Through the tree's signal, as a double-click or Enter sends it.
        EXPECT_EQ(report([&] { emit tree->itemActivated(s.item, 1); }), s.report);
        EXPECT_EQ(predictions->checkState(1), s.predictionState);
        EXPECT_EQ(spots->checkState(1), s.spotState);
        EXPECT_EQ(view->overlayRoots().size(), s.roots);
    }
}

TEST_F(MainWindowSets, FrameNumberOfTheCurrentPathPicksTheRecords)
{
    // Sets loaded before any image are listed but not drawn.
    EXPECT_EQ(report([&] {
                  window.loadPredictions(q(dir.file("p.filter.txt")));
                  window.loadSpots(q(dir.file("SPOT.XDS")));
              }),
              "");
    EXPECT_EQ(predictionsRoot->childCount(), 1);
    EXPECT_EQ(spotsRoot->childCount(), 1);
    EXPECT_TRUE(view->overlayRoots().empty());

    struct FrameCase {
        const char* path;  // relative: the folder of the test must not add digits
        std::string report;
    };
    const FrameCase cases[] = {
        {"image.cbf", ""},  // no digit: nothing drawn
        {"frame_0003.cbf", "Predictions in set 1 : 2\nSpots in set 1 : 3\n"},
        {"frame_005.img.bz2", "Predictions in set 1 : 1\nSpots in set 1 : 1\n"},
        {"run5/image.cbf", "Predictions in set 1 : 1\nSpots in set 1 : 1\n"},
        {"frame_0042.cbf", "Predictions in set 1 : 0\nSpots in set 1 : 0\n"},  // empty sets still listed
        {"no_number.cbf", ""},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(report([&] { window.loadFrame(QString::fromLatin1(c.path)); }), c.report);
        EXPECT_EQ(view->overlayRoots().size(), c.report.empty() ? 0u : 2u);
    }
}

TEST_F(MainWindowSets, OverlayLabelsStayAcrossRefreshes)
{
    report([&] {
        window.loadFrame(q(dir.file("missing_0003.cbf")));
        window.loadPredictions(q(dir.file("p.filter.txt")));
    });
    const int before = view->graphicsScene()->items().size();
    report([&] { window.setOverlayAt(QPointF(100, 200)); });
    EXPECT_EQ(view->graphicsScene()->items().size(), before + 1);
    report([&] { emit tree->itemActivated(predictionsRoot->child(0), 0); });
    // The ellipses went with the refresh; the label stayed.
    EXPECT_TRUE(view->overlayRoots().empty());
    EXPECT_GE(view->graphicsScene()->items().size(), 1);
}


TEST_F(MainWindowSets, ManyLoadsLeaveOnlyTheLastRefreshInTheScene)
{
    report([&] { window.loadFrame(q(dir.file("missing_0003.cbf"))); });
    const int before = view->graphicsScene()->items().size();
    const int pairs = 30;
    std::string expected;
    for (int i = 0; i < pairs; ++i) {
        report([&] {
            window.loadPredictions(q(dir.file("p.filter.txt")));
            window.loadSpots(q(dir.file("SPOT.XDS")));
        });
        expected = "";
        for (int k = 1; k <= i + 1; ++k)
            expected += "Predictions in set " + std::to_string(k) + " : 2\n";
        for (int k = 1; k <= i + 1; ++k)
            expected += "Spots in set " + std::to_string(k) + " : 3\n";
    }
    // Two ellipses and three crosses per pair under one root per set, each root with its painter,
    // and nothing left from the refreshes before.
    EXPECT_EQ(view->overlayRoots().size(), size_t(2 * pairs));
    EXPECT_EQ(view->graphicsScene()->items().size(), before + 2 * 2 * pairs + 5 * pairs);
    EXPECT_EQ(report([&] { window.updateOverlays(); }), expected);
    EXPECT_EQ(predictionsRoot->childCount(), pairs);
    EXPECT_EQ(spotsRoot->childCount(), pairs);
    // The sixtieth set takes the sixth colour (59 modulo 9 is 5).
    EXPECT_EQ(colourName(spotsRoot->child(pairs - 1), 3, Qt::UserRole), "#ffff33");
}


// What a file dialog was opened with, and what the user does in it.
struct DialogSeen {
    QString title, folder;
    QStringList filters;
};

// Answers the file dialog that `open` brings up with `files` (none: cancel); returns how the
// dialog was opened.
DialogSeen answerFileDialog(const std::function<void()>& open, const QStringList& files)
{
    DialogSeen seen;
    EXPECT_TRUE(testfiles::answerFileDialog(open, files, [&](QFileDialog* dialog) {
        seen = {dialog->windowTitle(), dialog->directory().absolutePath(), dialog->nameFilters()};
    }));
    return seen;
}

TEST_F(MainWindowSets, MenuEntriesLoadTheChosenFilesFromTheImagesFolder)
{
    write_file(dir.file("q_filter.txt"), kPredictions);
    write_file(dir.file("x2_SPOT.XDS"), kSpots);
    const QString folder = QDir(q(dir.path())).absolutePath();

    // Before any image the dialogs start in the working folder.
    DialogSeen seen = answerFileDialog([&] { report([&] { window.getPredictionFile(); }); }, {});
    EXPECT_EQ(seen.folder, QDir::currentPath());
    EXPECT_EQ(predictionsRoot->childCount(), 0);

    report([&] { window.loadFrame(q(dir.file("missing_0003.cbf"))); });
    seen = answerFileDialog([&] { report([&] { window.getPredictionFile(); }); },
                            {"p.filter.txt", "q_filter.txt"});
    EXPECT_EQ(seen.title, "Select one or more prediction files");
    EXPECT_EQ(seen.folder, folder);
    EXPECT_EQ(seen.filters, QStringList({"Prediction files (*filter.txt *.txt)", "Any files (*)"}));
    ASSERT_EQ(predictionsRoot->childCount(), 2);
    EXPECT_EQ(predictionsRoot->child(0)->text(0), "p");
    EXPECT_EQ(predictionsRoot->child(1)->text(0), "q_filter");

    seen = answerFileDialog([&] { report([&] { window.actionLoad_spots_triggered(); }); }, {"x2_SPOT.XDS"});
    EXPECT_EQ(seen.title, "Select one or more spot files");
    EXPECT_EQ(seen.folder, folder);
    EXPECT_EQ(seen.filters, QStringList({"SPOT files (*SPOT.XDS)", "Any files (*)"}));
    ASSERT_EQ(spotsRoot->childCount(), 1) << err;
    EXPECT_EQ(spotsRoot->child(0)->text(0), "x2_SPOT");
    EXPECT_EQ(spotsRoot->child(0)->data(3, Qt::UserRole).value<QColor>().name(), "#ff7f00");

    // Cancelling loads nothing.
    answerFileDialog([&] { report([&] { window.actionLoad_spots_triggered(); }); }, {});
    EXPECT_EQ(spotsRoot->childCount(), 1);
}

}  // namespace
