/*
 * Builds the main window's form. A row with the step buttons and a path line edit sits above a
 * splitter that holds the set tree, the graphics view and a tool box, with the sidebar button to
 * its left. The form also has File and About menus and a status bar. Every object is parented to
 * the window or to its central area, so Qt's object tree owns them all. setupUi creates the
 * widgets, sets their texts through retranslateUi, connects signals to the window's slots by
 * signature strings, and finally connects slots by name.
 */
#include "main_window_ui.h"

#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSpacerItem>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "graphics_view.h"
#include "orientation_button.h"
#include "ptree_widget.h"

namespace {

// The English text is both what is shown and the lookup key; when no translator is installed, Qt
// returns it unchanged.
QString translated(const char* text) { return QApplication::translate("MainWindow", text); }

// Expanding or preferred in both directions with a horizontal stretch, keeping whatever
// height-for-width the widget reports itself.
void setStretchPolicy(QWidget* widget, QSizePolicy::Policy policy, int horizontalStretch)
{
    QSizePolicy sizePolicy(policy, policy);
    sizePolicy.setHorizontalStretch(horizontalStretch);
    sizePolicy.setVerticalStretch(0);
    // Only this flag is carried over from the widget's current policy; replacing the policy
    // without it would drop the widget's height-for-width behaviour.
    sizePolicy.setHeightForWidth(widget->sizePolicy().hasHeightForWidth());
    widget->setSizePolicy(sizePolicy);
}

}  // namespace

void MainWindowUi::setupUi(QMainWindow* window)
{
    // A name the caller has already given the window is kept.
    if (window->objectName().isEmpty())
        window->setObjectName("MainWindow");
    // The width, 658, is also used for the menu bar's initial geometry further down.
    window->resize(658, 723);
    window->setAcceptDrops(false);

    actionLoad_image = new QAction(window);
    actionLoad_image->setObjectName("actionLoad_image");
    actionExit = new QAction(window);
    actionExit->setObjectName("actionExit");
    actionLoad_prediction = new QAction(window);
    actionLoad_prediction->setObjectName("actionLoad_prediction");
    actionLoad_spots = new QAction(window);
    actionLoad_spots->setObjectName("actionLoad_spots");
    actionHelp = new QAction(window);
    actionHelp->setObjectName("actionHelp");

    mainArea = new QWidget(window);
    mainArea->setObjectName("mainArea");
    gridLayout = new QGridLayout(mainArea);
    gridLayout->setSpacing(6);
    gridLayout->setContentsMargins(11, 11, 11, 11);
    gridLayout->setObjectName("gridLayout");

    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setSpacing(6);
    horizontalLayout->setObjectName("horizontalLayout");
    prevButton = new QToolButton(mainArea);
    prevButton->setObjectName("prevButton");
    prevButton->setArrowType(Qt::LeftArrow);
    horizontalLayout->addWidget(prevButton);
    nextButton = new QToolButton(mainArea);
    nextButton->setObjectName("nextButton");
    nextButton->setArrowType(Qt::RightArrow);
    horizontalLayout->addWidget(nextButton);
    lineEdit = new QLineEdit(mainArea);
    lineEdit->setObjectName("lineEdit");
    horizontalLayout->addWidget(lineEdit);
    // Row 0 spans both columns. In row 1, column 0 holds the sidebar button and column 1 holds the
    // splitter.
    gridLayout->addLayout(horizontalLayout, 0, 0, 1, 2);

    verticalLayout = new QVBoxLayout();
    verticalLayout->setSpacing(6);
    verticalLayout->setObjectName("verticalLayout");
    sidebarButton = new OrientationButton(mainArea);
    sidebarButton->setObjectName("sidebarButton");
    sidebarButton->setFlat(true);
    verticalLayout->addWidget(sidebarButton);
    // The expanding spacer takes the spare height, keeping the sidebar button at the top of its
    // column.
    sidebarSpacer = new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
    verticalLayout->addItem(sidebarSpacer);
    gridLayout->addLayout(verticalLayout, 1, 0, 1, 1);

    splitter = new QSplitter(mainArea);
    splitter->setObjectName("splitter");
    splitter->setOrientation(Qt::Horizontal);

    treeWidget = new PTreeWidget(splitter);
    treeWidget->setObjectName("treeWidget");
    // The splitter's three panes get horizontal stretches 1, 3 and 1, so the graphics view can
    // take three fifths of any spare width.
    setStretchPolicy(treeWidget, QSizePolicy::Expanding, 1);
    treeWidget->setBaseSize(QSize(0, 0));
    treeWidget->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    treeWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // With no selection, items can still be activated; activation is the only way the window
    // switches sets on and off.
    treeWidget->setSelectionMode(QAbstractItemView::NoSelection);
    treeWidget->setExpandsOnDoubleClick(false);
    // Column 0 is the name and column 1 is the enabled box, matching the enabled column the set
    // items use.
    treeWidget->setColumnCount(2);
    splitter->addWidget(treeWidget);

    graphicsView = new GraphicsView(splitter);
    graphicsView->setObjectName("graphicsView");
    setStretchPolicy(graphicsView, QSizePolicy::Expanding, 3);
    graphicsView->setBaseSize(QSize(64, 0));
    // Tracking lets the view receive mouse moves even when no mouse button is held.
    graphicsView->setMouseTracking(true);
    graphicsView->setAcceptDrops(false);
    graphicsView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    graphicsView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    graphicsView->setDragMode(QGraphicsView::ScrollHandDrag);
    graphicsView->setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    graphicsView->setResizeAnchor(QGraphicsView::AnchorViewCenter);
    // Qt 6 has dropped the indirect-painting flag (painting always goes through the items
    // now); the two flags that remain keep their meaning.
    graphicsView->setOptimizationFlags(QGraphicsView::DontSavePainterState |
                                       QGraphicsView::DontAdjustForAntialiasing);
    splitter->addWidget(graphicsView);

    toolBox = new QToolBox(splitter);
    toolBox->setObjectName("toolBox");
    setStretchPolicy(toolBox, QSizePolicy::Preferred, 1);
    // The tool box pages are created without a parent; addItem reparents them into the tool box.
    contrast_brightness = new QWidget();
    contrast_brightness->setObjectName("contrast_brightness");
    contrast_brightness->setGeometry(QRect(0, 0, 92, 369));
    toolBox->addItem(contrast_brightness, QString());
    background = new QWidget();
    background->setObjectName("background");
    background->setGeometry(QRect(0, 0, 92, 369));
    toolBox->addItem(background, QString());
    splitter->addWidget(toolBox);
    gridLayout->addWidget(splitter, 1, 1, 1, 1);

    window->setCentralWidget(mainArea);
    menuBar = new QMenuBar(window);
    menuBar->setObjectName("menuBar");
    menuBar->setGeometry(QRect(0, 0, 658, 25));
    menuFile = new QMenu(menuBar);
    menuFile->setObjectName("menuFile");
    menuHelp = new QMenu(menuBar);
    menuHelp->setObjectName("menuHelp");
    window->setMenuBar(menuBar);
    statusBar = new QStatusBar(window);
    statusBar->setObjectName("statusBar");
    window->setStatusBar(statusBar);

    menuBar->addAction(menuFile->menuAction());
    menuBar->addAction(menuHelp->menuAction());
    menuFile->addAction(actionLoad_image);
    menuFile->addAction(actionLoad_spots);
    menuFile->addAction(actionLoad_prediction);
    menuFile->addSeparator();
    menuFile->addAction(actionExit);
    menuHelp->addAction(actionHelp);

    // This must run after every widget above exists, because retranslateUi dereferences each of
    // them.
    retranslateUi(window);

    // By signature, so that the slots may be private and the form needs no more than a
    // QMainWindow. The step buttons act when the mouse button goes down.
    QObject::connect(nextButton, SIGNAL(pressed()), window, SLOT(nextFrame()));
    QObject::connect(prevButton, SIGNAL(pressed()), window, SLOT(prevFrame()));
    QObject::connect(lineEdit, SIGNAL(returnPressed()), window, SLOT(loadFromLineEdit()));
    // The strings must match the declared signal and slot signatures exactly, including the
    // spelling int32_t. If they don't, Qt makes no connection and only prints a warning at run
    // time.
    QObject::connect(graphicsView, SIGNAL(pos_and_value(int,int,int32_t)), window,
                     SLOT(set_pos_and_value(int,int,int32_t)));
    QObject::connect(actionLoad_image, SIGNAL(triggered()), window, SLOT(getFrameFile()));
    QObject::connect(actionExit, SIGNAL(triggered()), window, SLOT(actionQuit_triggered()));
    QObject::connect(sidebarButton, SIGNAL(clicked()), window, SLOT(toggleSidebar()));
    QObject::connect(actionLoad_prediction, SIGNAL(triggered()), window, SLOT(getPredictionFile()));
    QObject::connect(actionLoad_spots, SIGNAL(triggered()), window, SLOT(actionLoad_spots_triggered()));
    QObject::connect(treeWidget, SIGNAL(itemActivated(QTreeWidgetItem*,int)), window,
                     SLOT(treeItem_activated(QTreeWidgetItem*,int)));
    QObject::connect(actionHelp, SIGNAL(triggered()), window, SLOT(help()));

    // Index 1 is the second page added, "background", so it opens first.
    toolBox->setCurrentIndex(1);

    // This also connects any window slot named on_<object>_<signal>, using the object names set
    // above. Renaming an object silently breaks such a connection.
    QMetaObject::connectSlotsByName(window);
}

void MainWindowUi::retranslateUi(QMainWindow* window)
{
    window->setWindowTitle(translated("Xelpor"));
    actionLoad_image->setText(translated("Load images"));
    actionExit->setText(translated("Exit"));
    actionExit->setShortcut(QKeySequence(translated("Ctrl+Q")));
    actionLoad_prediction->setText(translated("Load predictions"));
    actionLoad_spots->setText(translated("Load spots"));
    actionHelp->setText(translated("Help"));
    actionHelp->setShortcut(QKeySequence(translated("F1")));
    prevButton->setText(translated("..."));
    nextButton->setText(translated("..."));
    sidebarButton->setText(translated("predictions"));
    // Column 0 is the name and column 1 is the enabled state, as set by setColumnCount(2) in
    // setupUi.
    QTreeWidgetItem* header = treeWidget->headerItem();
    header->setText(1, translated("enabled"));
    header->setText(0, translated("name"));
    toolBox->setItemText(toolBox->indexOf(contrast_brightness), translated("contrast and brightness"));
    toolBox->setItemText(toolBox->indexOf(background), translated("background"));
    menuFile->setTitle(translated("File"));
    // The About menu holds the single Help action, which uses F1 as its shortcut.
    menuHelp->setTitle(translated("About"));
}
