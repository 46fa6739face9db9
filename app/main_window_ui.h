// The main window's form: every widget, action and layout of the window, built in one place and
// connected to the window's slots by their signatures.
#pragma once

class GraphicsView;
class OrientationButton;
class PTreeWidget;
class QAction;
class QGridLayout;
class QHBoxLayout;
class QLineEdit;
class QMainWindow;
class QMenu;
class QMenuBar;
class QSpacerItem;
class QSplitter;
class QStatusBar;
class QToolBox;
class QToolButton;
class QVBoxLayout;
class QWidget;

// Pointers only: the objects belong to the window's Qt object tree and die with it.
class MainWindowUi {
public:
    QAction* actionLoad_image = nullptr;
    QAction* actionExit = nullptr;
    QAction* actionLoad_prediction = nullptr;
    QAction* actionLoad_spots = nullptr;
    QAction* actionHelp = nullptr;
    QWidget* mainArea = nullptr;
    QGridLayout* gridLayout = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QToolButton* prevButton = nullptr;
    QToolButton* nextButton = nullptr;
    QLineEdit* lineEdit = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    OrientationButton* sidebarButton = nullptr;
    QSpacerItem* sidebarSpacer = nullptr;
    QSplitter* splitter = nullptr;
    PTreeWidget* treeWidget = nullptr;
    GraphicsView* graphicsView = nullptr;
    QToolBox* toolBox = nullptr;
    QWidget* contrast_brightness = nullptr;
    QWidget* background = nullptr;
    QMenuBar* menuBar = nullptr;
    QMenu* menuFile = nullptr;
    QMenu* menuHelp = nullptr;
    QStatusBar* statusBar = nullptr;

    // Builds the form into window and connects it to the window's slots.
    void setupUi(QMainWindow* window);

private:
    // Every user-visible text, through Qt's translation in the context "MainWindow".
    void retranslateUi(QMainWindow* window);
};
