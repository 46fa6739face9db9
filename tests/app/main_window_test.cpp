// The main window offscreen: its form object by object, the slots and their connections, the
// tree roots and colours, loading by name, the file dialog, the sidebar, the status-bar read-out,
// the help windows and closing.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest/QTest>
#include <climits>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "graphics_view.h"
#include "main_window.h"
#include "orientation_button.h"
#include "ptree_widget.h"
#include "cbf_frame.h"
#include "file_dialog.h"
#include "test_files.h"

namespace {

// The debug lines written while a test runs.
QStringList debugLines;

// Forwards nothing to the previous handler. It keeps only QtDebugMsg texts, so tests can count the
// "MainWindow::loadFrame()" lines a call writes. Warnings and other message types are dropped.
void collectDebugLines(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtDebugMsg)
        debugLines << text;
}

// Each test gets a fresh MainWindow and an empty debug capture. TearDown undoes both in reverse:
// the window, then any help browsers, then the message handler.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        debugLines.clear();
        // The handler goes in before the window is built, so debug lines from construction are
        // captured too. The old handler is kept so TearDown can put it back.
        previousHandler = qInstallMessageHandler(collectDebugLines);
        window = std::make_unique<MainWindow>();
    }
    void TearDown() override
    {
        // The window goes first. Help browsers are top-level widgets without a parent, as the F1
        // test checks, so destroying the window does not remove them and they are closed
        // separately.
        window.reset();
        closeHelpWindows();
        qInstallMessageHandler(previousHandler);
    }

    // Searches every descendant of the window by object name. A missing object records a non-fatal
    // failure naming it and returns null, so callers that dereference the result right away check
    // it with ASSERT first.
    template <typename T>
    T* find(const char* name) const
    {
        T* object = window->findChild<T*>(name);
        EXPECT_NE(object, nullptr) << name;
        return object;
    }

    // A failed ASSERT here returns only from this helper, not from the calling test. Tests use it
    // where keyboard shortcuts or focus need an active window, not just an exposed one.
    void showActive()
    {
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // Finds help windows by scanning the top-level widgets for visible QTextBrowser instances. A
    // browser that is closed but not yet deleted is hidden, so it is not counted.
    static QList<QTextBrowser*> helpWindows()
    {
        QList<QTextBrowser*> result;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* browser = qobject_cast<QTextBrowser*>(widget);
            if (browser && browser->isVisible())
                result << browser;
        }
        return result;
    }

    static void closeHelpWindows()
    {
        for (QTextBrowser* browser : helpWindows())
            browser->close();
        // No event loop runs between tests, so pending deferred deletions queued by closing are
        // delivered here instead. Later tests then do not see leftover browsers.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::unique_ptr<MainWindow> window;
    QtMessageHandler previousHandler = nullptr;
};

// Holds an object name and the class name its meta-object is expected to report. That is the
// most-derived class with its own meta-object, which need not be the C++ type.
struct FormObject {
    const char* name;
    const char* className;  // for the classes that carry a meta-object
};

// Lists twenty-three objects: actions, layouts, widgets, the two tool-box pages, menus and the
// status bar. findChild finds layouts too, because they are QObject children of the window's
// widgets.
const FormObject kFormObjects[] = {
    {"actionLoad_image", "QAction"},      {"actionExit", "QAction"},
    {"actionLoad_prediction", "QAction"}, {"actionLoad_spots", "QAction"},
    {"actionHelp", "QAction"},            {"mainArea", "QWidget"},
    {"gridLayout", "QGridLayout"},        {"horizontalLayout", "QHBoxLayout"},
    {"prevButton", "QToolButton"},        {"nextButton", "QToolButton"},
    {"lineEdit", "QLineEdit"},            {"verticalLayout", "QVBoxLayout"},
    {"sidebarButton", "QPushButton"},     {"splitter", "QSplitter"},
    {"treeWidget", "PTreeWidget"},        {"graphicsView", "GraphicsView"},
    {"toolBox", "QToolBox"},              {"contrast_brightness", "QWidget"},
    {"background", "QWidget"},            {"menuBar", "QMenuBar"},
    {"menuFile", "QMenu"},                {"menuHelp", "QMenu"},
    {"statusBar", "QStatusBar"},
};

// Class names are compared exactly, so a subclass with its own meta-object would fail its row.
// treeWidget, for instance, must report PTreeWidget.
TEST_F(MainWindowTest, EveryFormObjectCarriesItsNameAndClass)
{
    EXPECT_EQ(window->objectName(), "MainWindow");
    for (const FormObject& object : kFormObjects) {
        QObject* found = find<QObject>(object.name);
        // Stops the test before the null object would be dereferenced. find has already named what
        // is missing.
        ASSERT_NE(found, nullptr);
        EXPECT_STREQ(found->metaObject()->className(), object.className) << object.name;
    }
    // sidebarButton's meta-object reads "QPushButton", so the real type, OrientationButton, can
    // only be confirmed with dynamic_cast.
    EXPECT_NE(dynamic_cast<OrientationButton*>(find<QPushButton>("sidebarButton")), nullptr);
    // One of each: no stray object shares a name.
    for (const FormObject& object : kFormObjects)
        EXPECT_EQ(window->findChildren<QObject*>(object.name).size(), 1) << object.name;
}

TEST_F(MainWindowTest, WindowAndFormTexts)
{
    EXPECT_EQ(window->windowTitle(), "Xelpor");
    // The exact default size; the F1 test reuses 658 by 723 as its first help-window size.
    EXPECT_EQ(window->size(), QSize(658, 723));
    EXPECT_FALSE(window->acceptDrops());

    struct ActionText {
        const char* name;
        const char* text;
        const char* shortcut;
    };
    // An empty shortcut string makes an empty QKeySequence, so the three loading actions must have
    // no shortcut at all.
    const ActionText actions[] = {
        {"actionLoad_image", "Load images", ""},   {"actionExit", "Exit", "Ctrl+Q"},
        {"actionLoad_prediction", "Load predictions", ""}, {"actionLoad_spots", "Load spots", ""},
        {"actionHelp", "Help", "F1"},
    };
    for (const ActionText& a : actions) {
        QAction* action = find<QAction>(a.name);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text(), a.text);
        EXPECT_EQ(action->shortcut(), QKeySequence(a.shortcut)) << a.name;
        // Each action is owned by the window itself, not by the menu it appears in.
        EXPECT_EQ(action->parent(), window.get());
    }

    EXPECT_EQ(find<QToolButton>("prevButton")->text(), "...");
    EXPECT_EQ(find<QToolButton>("prevButton")->arrowType(), Qt::LeftArrow);
    EXPECT_EQ(find<QToolButton>("nextButton")->text(), "...");
    EXPECT_EQ(find<QToolButton>("nextButton")->arrowType(), Qt::RightArrow);
    EXPECT_EQ(find<QPushButton>("sidebarButton")->text(), "predictions");

    QTreeWidget* tree = find<QTreeWidget>("treeWidget");
    EXPECT_EQ(tree->columnCount(), 2);
    EXPECT_EQ(tree->headerItem()->text(0), "name");
    EXPECT_EQ(tree->headerItem()->text(1), "enabled");

    QToolBox* toolBox = find<QToolBox>("toolBox");
    // ASSERT keeps widget(1) and itemText(1) in range. Index 1, the background page, is the one
    // open at start, not the first page.
    ASSERT_EQ(toolBox->count(), 2);
    EXPECT_EQ(toolBox->widget(0), find<QWidget>("contrast_brightness"));
    EXPECT_EQ(toolBox->itemText(0), "contrast and brightness");
    EXPECT_EQ(toolBox->widget(1), find<QWidget>("background"));
    EXPECT_EQ(toolBox->itemText(1), "background");
    EXPECT_EQ(toolBox->currentIndex(), 1);
    // Both pages are empty: no layout and no child widgets.
    EXPECT_TRUE(find<QWidget>("contrast_brightness")->children().isEmpty());
    EXPECT_TRUE(find<QWidget>("background")->children().isEmpty());
}

// A separator shows as "-".
QStringList entries(const QWidget* menu)
{
    // Collects a widget's actions in order. It serves the menu bar too, whose actions are the
    // menus' own actions and carry the menu titles.
    QStringList result;
    for (const QAction* action : menu->actions())
        result << (action->isSeparator() ? QString("-") : action->text());
    return result;
}

// The menu named menuHelp carries the title "About" in the bar.
TEST_F(MainWindowTest, MenusListTheirEntriesInOrder)
{
    QMenuBar* bar = find<QMenuBar>("menuBar");
    EXPECT_EQ(window->menuBar(), bar);
    EXPECT_EQ(entries(bar), QStringList({"File", "About"}));
    ASSERT_EQ(bar->actions().size(), 2);
    EXPECT_EQ(bar->actions()[0]->menu(), find<QMenu>("menuFile"));
    EXPECT_EQ(bar->actions()[1]->menu(), find<QMenu>("menuHelp"));
    EXPECT_EQ(entries(find<QMenu>("menuFile")),
              QStringList({"Load images", "Load spots", "Load predictions", "-", "Exit"}));
    EXPECT_EQ(entries(find<QMenu>("menuHelp")), QStringList({"Help"}));
    // Index 4 comes after the separator at index 3. The check is for the same action object, not
    // merely one with matching text.
    EXPECT_EQ(find<QMenu>("menuFile")->actions()[4], find<QAction>("actionExit"));
    EXPECT_EQ(find<QMenu>("menuHelp")->actions()[0], find<QAction>("actionHelp"));
}

TEST_F(MainWindowTest, LayoutPlacesEveryObject)
{
    QWidget* mainArea = find<QWidget>("mainArea");
    EXPECT_EQ(window->centralWidget(), mainArea);
    QGridLayout* grid = find<QGridLayout>("gridLayout");
    // The spacing and margins are read from the grid itself; the two inner layouts are checked for
    // spacing 6 separately.
    EXPECT_EQ(mainArea->layout(), grid);
    EXPECT_EQ(grid->spacing(), 6);
    EXPECT_EQ(grid->contentsMargins(), QMargins(11, 11, 11, 11));

    struct Cell {
        QLayoutItem* item;
        int row, column, rowSpan, columnSpan;
    };
    // The splitter is a widget, so its layout item is found through indexOf(widget) and itemAt.
    // The two inner layouts are layout items already. Row 0 spans both columns; row 1 puts the
    // sidebar column at column 0 and the splitter at column 1.
    const Cell cells[] = {
        {find<QHBoxLayout>("horizontalLayout"), 0, 0, 1, 2},
        {find<QVBoxLayout>("verticalLayout"), 1, 0, 1, 1},
        {grid->itemAt(grid->indexOf(find<QWidget>("splitter"))), 1, 1, 1, 1},
    };
    for (const Cell& cell : cells) {
        // indexOf gives -1 for an item not in the grid. The ASSERT stops before getItemPosition
        // would be called with that index.
        const int index = grid->indexOf(cell.item);
        ASSERT_GE(index, 0);
        int row, column, rowSpan, columnSpan;
        grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        EXPECT_EQ(row, cell.row);
        EXPECT_EQ(column, cell.column);
        EXPECT_EQ(rowSpan, cell.rowSpan);
        EXPECT_EQ(columnSpan, cell.columnSpan);
    }

    QHBoxLayout* row = find<QHBoxLayout>("horizontalLayout");
    EXPECT_EQ(row->spacing(), 6);
    ASSERT_EQ(row->count(), 3);
    EXPECT_EQ(row->itemAt(0)->widget(), find<QWidget>("prevButton"));
    EXPECT_EQ(row->itemAt(1)->widget(), find<QWidget>("nextButton"));
    EXPECT_EQ(row->itemAt(2)->widget(), find<QWidget>("lineEdit"));
    // Widgets inside nested layouts still have mainArea as their parent widget, because every
    // layout here sits under mainArea's grid.
    for (const char* name : {"prevButton", "nextButton", "lineEdit", "sidebarButton", "splitter"})
        EXPECT_EQ(find<QWidget>(name)->parentWidget(), mainArea) << name;

    QVBoxLayout* column = find<QVBoxLayout>("verticalLayout");
    EXPECT_EQ(column->spacing(), 6);
    ASSERT_EQ(column->count(), 2);
    EXPECT_EQ(column->itemAt(0)->widget(), find<QWidget>("sidebarButton"));
    // spacerItem() is null when the item holds a widget. The expanding spacer below the button
    // takes up the column's spare height.
    QSpacerItem* spacer = column->itemAt(1)->spacerItem();
    ASSERT_NE(spacer, nullptr);
    EXPECT_EQ(spacer->sizeHint(), QSize(20, 40));
    EXPECT_EQ(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    EXPECT_EQ(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);

    QSplitter* splitter = find<QSplitter>("splitter");
    EXPECT_EQ(splitter->orientation(), Qt::Horizontal);
    ASSERT_EQ(splitter->count(), 3);
    EXPECT_EQ(splitter->widget(0), find<QWidget>("treeWidget"));
    EXPECT_EQ(splitter->widget(1), find<QWidget>("graphicsView"));
    EXPECT_EQ(splitter->widget(2), find<QWidget>("toolBox"));
    EXPECT_EQ(window->statusBar(), find<QStatusBar>("statusBar"));
}

TEST_F(MainWindowTest, TreeViewAndToolBoxSettings)
{
    struct Policy {
        const char* name;
        QSizePolicy::Policy policy;
        int horizontalStretch;
        QSize baseSize;
    };
    // The view's horizontal stretch is three times that of the tree and the tool box. Only the
    // view has a non-zero base width, 64.
    const Policy policies[] = {
        {"treeWidget", QSizePolicy::Expanding, 1, QSize(0, 0)},
        {"graphicsView", QSizePolicy::Expanding, 3, QSize(64, 0)},
        {"toolBox", QSizePolicy::Preferred, 1, QSize(0, 0)},
    };
    // Each widget uses the same policy in both directions, and its vertical stretch is always
    // zero.
    for (const Policy& p : policies) {
        const QWidget* widget = find<QWidget>(p.name);
        EXPECT_EQ(widget->sizePolicy().horizontalPolicy(), p.policy) << p.name;
        EXPECT_EQ(widget->sizePolicy().verticalPolicy(), p.policy) << p.name;
        EXPECT_EQ(widget->sizePolicy().horizontalStretch(), p.horizontalStretch) << p.name;
        EXPECT_EQ(widget->sizePolicy().verticalStretch(), 0) << p.name;
        EXPECT_EQ(widget->baseSize(), p.baseSize) << p.name;
    }

    QTreeWidget* tree = find<QTreeWidget>("treeWidget");
    EXPECT_EQ(tree->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_EQ(tree->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // NoSelection together with expandsOnDoubleClick being false is what the double-click check on
    // the roots below relies on.
    EXPECT_EQ(tree->selectionMode(), QAbstractItemView::NoSelection);
    EXPECT_FALSE(tree->expandsOnDoubleClick());

    GraphicsView* view = find<GraphicsView>("graphicsView");
    EXPECT_TRUE(view->hasMouseTracking());
    EXPECT_FALSE(view->acceptDrops());
    EXPECT_EQ(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(view->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(view->dragMode(), QGraphicsView::ScrollHandDrag);
    EXPECT_EQ(view->transformationAnchor(), QGraphicsView::AnchorUnderMouse);
    EXPECT_EQ(view->resizeAnchor(), QGraphicsView::AnchorViewCenter);
    // Compared with ==, so exactly these two flags are set and no others.
    EXPECT_EQ(view->optimizationFlags(),
              QGraphicsView::DontSavePainterState | QGraphicsView::DontAdjustForAntialiasing);

    auto* sidebar = dynamic_cast<OrientationButton*>(find<QPushButton>("sidebarButton"));
    ASSERT_NE(sidebar, nullptr);
    EXPECT_TRUE(sidebar->isFlat());
    EXPECT_EQ(sidebar->orientation(), Qt::Vertical);
    EXPECT_TRUE(sidebar->mirrored());
}

// Flags of exactly ItemIsEnabled mean the roots cannot be selected, checked or edited. No
// check-state data means no checkbox is drawn. A column count of 1 means only the name column
// holds text.
TEST_F(MainWindowTest, TreeHoldsTwoFixedExpandedRoots)
{
    QTreeWidget* tree = find<QTreeWidget>("treeWidget");
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    const char* const names[] = {"predictions", "spots"};
    for (int i = 0; i < 2; ++i) {
        QTreeWidgetItem* root = tree->topLevelItem(i);
        EXPECT_EQ(root->text(0), names[i]);
        EXPECT_EQ(root->columnCount(), 1);
        EXPECT_EQ(root->type(), QTreeWidgetItem::Type);
        EXPECT_EQ(root->flags(), Qt::ItemIsEnabled);
        EXPECT_FALSE(root->data(0, Qt::CheckStateRole).isValid());
        EXPECT_TRUE(root->isExpanded());
    }

    // Double-clicking a root neither collapses it nor selects it.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The tree starts hidden, so it is shown first; until then visualItemRect has no geometry to
    // click on.
    window->findChild<QPushButton*>("sidebarButton")->click();
    QTreeWidgetItem* root = tree->topLevelItem(0);
    const QPoint at = tree->visualItemRect(root).center();
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_TRUE(root->isExpanded());
    EXPECT_TRUE(tree->selectedItems().isEmpty());
}

TEST_F(MainWindowTest, SetColoursInTheirOrder)
{
    // Nine colours compared as one vector, so both their order and their count are fixed.
    const std::vector<QRgb> expected = {0xffe41a1c, 0xff377eb8, 0xffff7f00, 0xffa65628, 0xff4daf4a,
                                        0xffffff33, 0xff984ea3, 0xff005391, 0xfff781bf};
    EXPECT_EQ(window->setColourList(), expected);
}

// Holds a signature in moc's normalised spelling, the access level and the declared parameter
// names.
struct SlotRow {
    const char* signature;
    QMetaMethod::Access access;
    QList<QByteArray> parameterNames;
};

// methodOffset skips everything inherited from QMainWindow. Equal counts therefore mean MainWindow
// itself declares exactly these twelve slots and no signals. Equal property counts mean it
// declares no properties.
TEST_F(MainWindowTest, TwelveSlotsInTheirOrder)
{
    const SlotRow expectedSlots[] = {
        {"getFrameFile()", QMetaMethod::Public, {}},
        {"getPredictionFile()", QMetaMethod::Public, {}},
        {"actionQuit_triggered()", QMetaMethod::Public, {}},
        {"toggleSidebar()", QMetaMethod::Public, {}},
        {"treeItem_activated(QTreeWidgetItem*,int)", QMetaMethod::Public, {"item", "col"}},
        {"actionLoad_spots_triggered()", QMetaMethod::Public, {}},
        {"nextFrame()", QMetaMethod::Private, {}},
        {"prevFrame()", QMetaMethod::Private, {}},
        {"loadFromLineEdit()", QMetaMethod::Private, {}},
        {"switchnpFrame(bool)", QMetaMethod::Private, {"s"}},
        {"set_pos_and_value(int,int,int32_t)", QMetaMethod::Private, {"x", "y", "v"}},
        {"help()", QMetaMethod::Private, {}},
    };
    const QMetaObject* meta = window->metaObject();
    EXPECT_STREQ(meta->className(), "MainWindow");
    EXPECT_EQ(meta->superClass(), &QMainWindow::staticMetaObject);
    // Guards the loop, which indexes up to methodOffset + 11.
    ASSERT_EQ(meta->methodCount() - meta->methodOffset(), static_cast<int>(std::size(expectedSlots)));
    EXPECT_EQ(meta->propertyCount(), meta->propertyOffset());
    for (std::size_t i = 0; i < std::size(expectedSlots); ++i) {
        const QMetaMethod method = meta->method(meta->methodOffset() + static_cast<int>(i));
        // The expected text keeps the int32_t spelling as it is declared in the last parameter
        // list.
        EXPECT_EQ(method.methodSignature(), expectedSlots[i].signature);
        EXPECT_EQ(method.methodType(), QMetaMethod::Slot) << expectedSlots[i].signature;
        EXPECT_EQ(method.access(), expectedSlots[i].access) << expectedSlots[i].signature;
        EXPECT_EQ(method.parameterNames(), expectedSlots[i].parameterNames) << expectedSlots[i].signature;
    }
}

TEST_F(MainWindowTest, FrameShortcutsBelongToTheWindow)
{
    // findChildren lists children in the order they were added, so Ctrl+Left must be created
    // before Ctrl+Right.
    const QList<QShortcut*> shortcuts = window->findChildren<QShortcut*>();
    // The Ctrl+Q and F1 shortcuts belong to QAction objects, not QShortcut objects, so exactly two
    // QShortcut children exist.
    ASSERT_EQ(shortcuts.size(), 2);
    EXPECT_EQ(shortcuts[0]->key(), QKeySequence(Qt::CTRL | Qt::Key_Left));
    EXPECT_EQ(shortcuts[1]->key(), QKeySequence(Qt::CTRL | Qt::Key_Right));
    for (QShortcut* shortcut : shortcuts) {
        EXPECT_EQ(shortcut->parent(), window.get());
        // WindowShortcut makes both keys work wherever the focus is inside the main window.
        EXPECT_EQ(shortcut->context(), Qt::WindowShortcut);
    }
}

TEST_F(MainWindowTest, StartsWithOnlyTheViewShowingAndNothingLoaded)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_TRUE(find<QWidget>("treeWidget")->isHidden());
    EXPECT_TRUE(find<QWidget>("toolBox")->isHidden());
    EXPECT_TRUE(find<QWidget>("graphicsView")->isVisible());
    // isDown is the button's pressed look. The sidebar tests show it stays down exactly while the
    // tree is shown.
    EXPECT_FALSE(find<QPushButton>("sidebarButton")->isDown());
    EXPECT_TRUE(find<QLineEdit>("lineEdit")->text().isEmpty());
    EXPECT_TRUE(find<QStatusBar>("statusBar")->currentMessage().isEmpty());
    EXPECT_TRUE(window->currentFileName().isEmpty());
    // The upright sidebar button keeps the width of its hint.
    const QPushButton* sidebar = find<QPushButton>("sidebarButton");
    EXPECT_EQ(sidebar->width(), sidebar->sizeHint().width());
    EXPECT_GT(sidebar->height(), sidebar->width());
}

TEST_F(MainWindowTest, SidebarButtonShowsAndHidesTheTree)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QPushButton* button = find<QPushButton>("sidebarButton");
    QWidget* tree = find<QWidget>("treeWidget");
    // The tree starts hidden, so odd clicks show it and even clicks hide it. The tool box stays
    // hidden throughout: the button affects only the tree.
    const bool shownAfterClick[] = {true, false, true, false};
    for (const bool shown : shownAfterClick) {
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(tree->isVisible(), shown);
        EXPECT_EQ(button->isDown(), shown);
        EXPECT_TRUE(find<QWidget>("toolBox")->isHidden());
    }
}

// What a user does elsewhere in the window, or to the button without clicking it; none of it
// shows or hides the tree.
struct SidebarDisturbance {
    // name labels the case in SCOPED_TRACE. act receives the main window and the sidebar button.
    const char* name;
    std::function<void(QWidget& window, QPushButton& button)> act;
};

const SidebarDisturbance kSidebarDisturbances[] = {
    {"ClickIntoTheView",
     [](QWidget& window, QPushButton&) {
         QWidget* viewport = window.findChild<GraphicsView*>("graphicsView")->viewport();
         QTest::mouseClick(viewport, Qt::LeftButton, {}, viewport->rect().center());
     }},
    {"DoubleClickInTheTree",
     [](QWidget& window, QPushButton&) {
         auto* tree = window.findChild<PTreeWidget*>("treeWidget");
         if (tree->isHidden())
             return;  // nothing to click
         QApplication::processEvents();  // the tree's layout, once it is shown
         // Clicks once and then double-clicks the first root. NoSelection and the disabled
         // double-click expansion mean neither should change anything visible.
         const QPoint root = tree->visualItemRect(tree->topLevelItem(0)).center();
         QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, root);
         QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, root);
     }},
    {"ClickIntoTheLineEdit",
     [](QWidget& window, QPushButton&) { QTest::mouseClick(window.findChild<QLineEdit*>("lineEdit"), Qt::LeftButton); }},
    {"AnotherWindowBecomesActive",
     [](QWidget& window, QPushButton&) {
         // A second top-level widget takes activation away from the main window, which then gets
         // it back. The local widget is destroyed when the lambda returns.
         QWidget other;
         other.show();
         other.activateWindow();
         EXPECT_TRUE(QTest::qWaitForWindowActive(&other));
         other.close();
         window.activateWindow();
         EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
     }},
    {"PressOnTheButtonReleasedOutsideIt",
     [](QWidget&, QPushButton& button) {
         // The release point is 40 pixels past the right edge, halfway down. A release outside the
         // button emits no click, but QAbstractButton sets and clears its own down state during
         // the press and drag, so the test checks that the state still matches the tree
         // afterwards.
         const QPoint outside(button.width() + 40, button.height() / 2);
         QTest::mousePress(&button, Qt::LeftButton, {}, button.rect().center());
         QTest::mouseMove(&button, outside);
         QTest::mouseRelease(&button, Qt::LeftButton, {}, outside);
     }},
};

// The button is down exactly while the tree is shown, whatever takes the focus from it.
TEST_F(MainWindowTest, SidebarButtonStaysDownWhileTheTreeIsShown)
{
    // Activation and focus are what the disturbances change, so the window must be active first.
    showActive();
    auto* button = find<QPushButton>("sidebarButton");
    QWidget* tree = find<QWidget>("treeWidget");
    for (const SidebarDisturbance& d : kSidebarDisturbances) {
        // Each disturbance runs with the tree shown and then hidden. Each pass ends with a
        // toggling click, so the guard click is needed only on the very first pass. For example:
        // the tree starts hidden, so the guard shows it; after the pass ends hidden, the next pass
        // wants hidden and needs no guard; that pass ends shown, which suits the next disturbance.
        for (const bool shown : {true, false}) {
            SCOPED_TRACE(std::string(d.name) + (shown ? " with the tree shown" : " with the tree hidden"));
            if (tree->isVisible() != shown)
                QTest::mouseClick(button, Qt::LeftButton);
            // Stops the test if the set-up click failed, since every later check would test the
            // wrong case.
            ASSERT_EQ(tree->isVisible(), shown);
            ASSERT_EQ(button->isDown(), shown);
            d.act(*window, *button);
            // Delivers events the disturbance left queued, such as focus and activation changes,
            // before the state is checked.
            QApplication::processEvents();
            EXPECT_EQ(tree->isVisible(), shown);
            EXPECT_EQ(button->isDown(), shown);
            // The next click still toggles.
            QTest::mouseClick(button, Qt::LeftButton);
            EXPECT_EQ(tree->isVisible(), !shown);
            EXPECT_EQ(button->isDown(), !shown);
        }
    }
}

// loadFrame stores and displays the name exactly as given, even when nothing opens. The cases are
// a missing file, an empty string, a name with surrounding spaces and a directory. Each call
// writes its debug line.
TEST_F(MainWindowTest, LoadFrameTakesTheNameWhetherOrNotItOpens)
{
    testfiles::TempDir dir;
    const QStringList names = {QString::fromStdString(dir.file("missing_0001.cbf")), "",
                               "  not trimmed  ", QString::fromStdString(dir.path())};
    for (const QString& name : names) {
        // Cleared for each name, so the contains check applies to this call only.
        debugLines.clear();
        window->loadFrame(name);
        EXPECT_EQ(window->currentFileName(), name);
        EXPECT_EQ(find<QLineEdit>("lineEdit")->text(), name);
        EXPECT_TRUE(debugLines.contains("MainWindow::loadFrame()")) << name.toStdString();
    }
}

// Pressing Return leads to exactly one loadFrame, with the text as typed. Leading and trailing
// spaces are kept, and an empty field still loads.
TEST_F(MainWindowTest, EnterInTheLineEditLoadsItsTextUnchanged)
{
    showActive();
    QLineEdit* edit = find<QLineEdit>("lineEdit");
    for (const QString& typed : {QString(" /no/such dir/img_7.cbf "), QString()}) {
        debugLines.clear();
        // keyClicks appends to what is already there, so the text from the previous pass is
        // cleared first.
        edit->clear();
        QTest::keyClicks(edit, typed);
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(window->currentFileName(), typed);
        EXPECT_EQ(edit->text(), typed);
        EXPECT_EQ(debugLines.count("MainWindow::loadFrame()"), 1);
    }
}

TEST_F(MainWindowTest, TypingAFileClaimingAHugeFrameKeepsTheWindow)
{
    showActive();
    testfiles::TempDir dir;
    const std::string frame = dir.file("huge_0001.cbf");
    // A few bytes claiming 2^31 - 1 pixels each way, giving seven.
    testfiles::write_file(frame, std::string("###CBF: PILATUS detector\r\nX-Binary-Size-Fastest-Dimension: 2147483647"
                                             "\r\nX-Binary-Size-Second-Dimension: 2147483647\r\n\r\n\x0c\x1a\x04\xd5") +
                                     std::string("\x05\x03\x01\x02\x01\x01\x02", 7));
    // The window must survive a header whose size claims far exceed the data that follows it.
    QLineEdit* edit = find<QLineEdit>("lineEdit");
    edit->clear();
    QTest::keyClicks(edit, QString::fromStdString(frame));
    QTest::keyClick(edit, Qt::Key_Return);
    GraphicsView* view = find<GraphicsView>("graphicsView");
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(view->frameLoaded());
    // pixels() holds what the data actually yields, seven values, not the claimed width times
    // height. That product, 2147483647 × 2147483647, is about 4.6e18.
    EXPECT_EQ(view->pixels().size(), 7u);
    // The scene rectangle takes the claimed size as given. 2147483647 fits exactly in a double, so
    // the comparison is exact.
    EXPECT_EQ(view->graphicsScene()->sceneRect(), QRectF(0, 0, 2147483647.0, 2147483647.0));
    EXPECT_EQ(window->currentFileName().toStdString(), frame);
}

// Holds the values of one emitted pos_and_value signal and the status-bar text it should produce.
struct ReadOut {
    int x, y;
    int32_t v;
    const char* text;
};

TEST_F(MainWindowTest, ReadOutFromTheViewShowsInTheStatusBar)
{
    // The format is x, " , ", y, two spaces, "intensity = ", value. The full int32_t range prints
    // in decimal, INT32_MIN included. Coordinates appear as emitted, so the one-based numbers seen
    // in the next test come from the view.
    const ReadOut readOuts[] = {
        {120, 45, -5, "120 , 45  intensity = -5"},
        {1, 1, 0, "1 , 1  intensity = 0"},
        {2463, 2527, INT32_MAX, "2463 , 2527  intensity = 2147483647"},
        {7, 9, INT32_MIN, "7 , 9  intensity = -2147483648"},
    };
    GraphicsView* view = find<GraphicsView>("graphicsView");
    QStatusBar* bar = find<QStatusBar>("statusBar");
    for (const ReadOut& r : readOuts) {
        // The signal is emitted on the GUI thread, so the auto connection calls the slot directly
        // and the message is set before the next line.
        emit view->pos_and_value(r.x, r.y, r.v);
        EXPECT_EQ(bar->currentMessage(), r.text);
    }
    // The message has no time-out: it stays until the next one.
    QTest::qWait(100);
    EXPECT_EQ(bar->currentMessage(), readOuts[3].text);
}

TEST_F(MainWindowTest, PointerOverALoadedFrameShowsItsPixelInTheStatusBar)
{
    // Values are stored row-major with five columns, so pixel (column, row) holds (row × 5 +
    // column) × 100 − 300. For example, (4, 3) is index 19, which gives 1600, and (0, 0) gives
    // −300.
    const int numx = 5, numy = 4;
    std::vector<int32_t> values;
    for (int i = 0; i < numx * numy; ++i)
        values.push_back(i * 100 - 300);
    testfiles::TempDir dir;
    const std::string frame = dir.file("small_0001.cbf");
    testfiles::write_file(frame, testfiles::pilatus_cbf(numx, numy, values));
    window->loadFrame(QString::fromStdString(frame));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    GraphicsView* view = find<GraphicsView>("graphicsView");
    QStatusBar* bar = find<QStatusBar>("statusBar");
    struct Pixel {
        int column, row;
        const char* text;
    };
    const Pixel pixels[] = {
        {0, 0, "1 , 1  intensity = -300"},
        {4, 3, "5 , 4  intensity = 1600"},
        {2, 1, "3 , 2  intensity = 400"},
        {1, 0, "2 , 1  intensity = -200"},
    };
    for (const Pixel& p : pixels) {
        // Scene units are pixels, so column + 0.5 and row + 0.5 is the centre of a pixel. The
        // read-out shows the column and row plus one.
        const QPoint at = view->mapFromScene(QPointF(p.column + 0.5, p.row + 0.5));
        // The view's mouse tracking lets a move with no button held produce a read-out.
        QTest::mouseMove(view->viewport(), at);
        EXPECT_EQ(bar->currentMessage(), p.text);
    }

    // A name that does not open: the old picture stays, but nothing is read out of it.
    window->loadFrame(QString::fromStdString(dir.file("missing_0002.cbf")));
    // Clearing first means an empty message proves that no new read-out was posted, rather than
    // the earlier one staying.
    bar->clearMessage();
    QTest::mouseMove(view->viewport(), view->mapFromScene(QPointF(2.5, 2.5)));
    EXPECT_TRUE(bar->currentMessage().isEmpty());
    EXPECT_EQ(window->currentFileName().toStdString(), dir.file("missing_0002.cbf"));
}

// The dialog opens in the folder of the current file. With no file, or a bare name without a
// folder, it opens in the working directory. A relative name resolves against the working
// directory, which is why the test sets that directory to the temporary one.
TEST_F(MainWindowTest, LoadImagesDialogStartsBesideTheCurrentFile)
{
    testfiles::TempDir dir;
    QDir(QString::fromStdString(dir.path())).mkpath("run1");
    const QString run1 = QDir(QString::fromStdString(dir.path())).absoluteFilePath("run1");
    const QString savedWorkingDir = QDir::currentPath();
    // The working directory becomes the temporary directory, so "run1/…" resolves to run1 there.
    // It is restored at the end.
    QDir::setCurrent(QString::fromStdString(dir.path()));

    struct Case {
        QString currentFile;
        QString folder;
    };
    const Case cases[] = {
        {QString(), QDir::currentPath()},
        {run1 + "/frame_0001.cbf", run1},
        {"run1/frame_0002.cbf", run1},
        {"frame.cbf", QDir::currentPath()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.currentFile.toStdString());
        if (!c.currentFile.isEmpty())
            window->loadFrame(c.currentFile);
        // An empty list of names goes with the cancelled case checked below. The last lambda
        // inspects the dialog while it is open.
        const bool seen = testfiles::answerFileDialog(
            [&] { window->findChild<QAction*>("actionLoad_image")->trigger(); }, {},
            [&](QFileDialog* dialog) {
                EXPECT_EQ(dialog->windowTitle(), "Select one image file");
                EXPECT_EQ(dialog->parentWidget(), window.get());
                // Absolute paths are compared, so the relative run1 case must give the same folder
                // as the absolute one.
                EXPECT_EQ(dialog->directory().absolutePath(), c.folder);
                EXPECT_EQ(dialog->nameFilters(),
                          QStringList({"Any files (*)", "Image files (*.img *.cbf *.pck)"}));
                // "Any files", the first filter, is the one selected when the dialog opens.
                EXPECT_EQ(dialog->selectedNameFilter(), "Any files (*)");
                EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
            });
        EXPECT_TRUE(seen);
        // Cancelled: nothing changes.
        EXPECT_EQ(window->currentFileName(), c.currentFile);
    }
    QDir::setCurrent(savedWorkingDir);
}

TEST_F(MainWindowTest, ChosenFileIsLoaded)
{
    testfiles::TempDir dir;
    const std::string chosen = dir.file("chosen_0003.cbf");
    testfiles::write_file(chosen, testfiles::pilatus_cbf(4, 3, std::vector<int32_t>(12, 5)));
    // A name that does not open still becomes the current name, so a change to the chosen file is
    // visible.
    window->loadFrame(QString::fromStdString(dir.file("before_0001.cbf")));
    // Cleared after the earlier load, so only the load made through the dialog is counted.
    debugLines.clear();
    EXPECT_TRUE(testfiles::answerFileDialog(
        [&] { window->findChild<QAction*>("actionLoad_image")->trigger(); }, {QString::fromStdString(chosen)}));
    EXPECT_EQ(window->currentFileName(), QString::fromStdString(chosen));
    EXPECT_EQ(find<QLineEdit>("lineEdit")->text(), QString::fromStdString(chosen));
    EXPECT_EQ(debugLines.count("MainWindow::loadFrame()"), 1);
}

QString helpText()
{
    // Reads the help text from the Qt resource system. It is decoded as Latin-1 to match what the
    // help browser must show.
    QFile file(":/res/help.txt");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.isEmpty());
    return QString::fromLatin1(bytes);
}

// Each F1 opens a new help window instead of reusing one. The window takes the main window's size
// at that moment, has no parent and is not modal.
TEST_F(MainWindowTest, F1OpensAHelpWindowOfTheWindowsSizeEachTime)
{
    showActive();
    const QSize sizes[] = {QSize(658, 723), QSize(500, 400)};
    for (const QSize size : sizes) {
        // The main window is active, so F1 reaches the help action's shortcut.
        window->resize(size);
        QTest::keyClick(window.get(), Qt::Key_F1);
    }
    const QList<QTextBrowser*> helps = helpWindows();
    ASSERT_EQ(helps.size(), 2);
    for (QTextBrowser* help : helps) {
        EXPECT_EQ(help->windowTitle(), "Xelpor help");
        EXPECT_EQ(help->parentWidget(), nullptr);
        EXPECT_FALSE(help->isModal());
        EXPECT_EQ(help->toPlainText(), helpText());
    }
    // topLevelWidgets returns the windows in no set order, so the sizes are matched with contains
    // rather than by position.
    QList<QSize> opened = {helps[0]->size(), helps[1]->size()};
    EXPECT_TRUE(opened.contains(sizes[0]));
    EXPECT_TRUE(opened.contains(sizes[1]));
}

// With quitOnLastWindowClosed at its default, the parentless help window keeps the loop alive. At
// 0 ms the main window closes; at 50 ms the help window closes, which ends exec with 0. The 5000
// ms timer ends the loop with 99 and adds a third step if that never happens.
TEST_F(MainWindowTest, HelpWindowKeepsTheEventLoopRunningAfterTheMainWindowCloses)
{
    showActive();
    QTest::keyClick(window.get(), Qt::Key_F1);
    ASSERT_EQ(helpWindows().size(), 1);

    // The event loop ends when the last window closes, and only then.
    QStringList steps;
    QTimer::singleShot(0, [&] {
        steps << "main closed";
        window->close();
    });
    QTimer::singleShot(50, [&] {
        steps << "still running";
        closeHelpWindows();
    });
    QTimer::singleShot(5000, [&] {
        steps << "gave up";
        QApplication::exit(99);
    });
    // A return of 0 with exactly two steps means the loop ended on the help window's close and not
    // on the fallback.
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(steps, QStringList({"main closed", "still running"}));
}

TEST_F(MainWindowTest, CtrlQAndExitCloseTheWindow)
{
    showActive();
    // Ctrl+Q reaches actionExit through its shortcut. close only hides the window, so showActive
    // can show it again for the menu-action case.
    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(window->isVisible());

    showActive();
    window->findChild<QAction*>("actionExit")->trigger();
    EXPECT_FALSE(window->isVisible());
}

}  // namespace
