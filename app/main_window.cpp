#include "main_window.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTextBrowser>
#include <QTreeWidgetItem>
#include <cstdio>

#include "graphics_view.h"
#include "main_window_ui.h"
#include "orientation_button.h"
#include "ptree_widget.h"

namespace {

// The colours that sets take in turn as they are loaded.
const char* const kSetColourNames[] = {"#e41a1c", "#377eb8", "#ff7f00", "#a65628", "#4daf4a",
                                       "#ffff33", "#984ea3", "#005391", "#f781bf"};

QTreeWidgetItem* addRoot(QTreeWidget* tree, const char* text)
{
    auto* item = new QTreeWidgetItem(tree, QStringList(QString::fromLatin1(text)));
    item->setFlags(Qt::ItemIsEnabled);
    return item;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), ui(new MainWindowUi)
{
    ui->setupUi(this);

    ui->sidebarButton->setOrientation(Qt::Vertical);
    ui->sidebarButton->setMirrored(true);

    // Only the view shows at start; the tree comes and goes with the sidebar button and the
    // tool box has nothing to offer yet.
    ui->splitter->widget(0)->setVisible(false);
    ui->splitter->widget(2)->setVisible(false);

    predictionsRoot = addRoot(ui->treeWidget, "predictions");
    spotsRoot = addRoot(ui->treeWidget, "spots");
    ui->treeWidget->expandAll();
    ui->treeWidget->resizeColumnToContents(0);
    ui->treeWidget->resizeColumnToContents(1);

    setColours.reserve(std::size(kSetColourNames));
    for (const char* name : kSetColourNames)
        setColours.push_back(QColor(QString::fromLatin1(name)).rgb());

    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Left), this, SLOT(prevFrame()), nullptr,
                  Qt::WindowShortcut);
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Right), this, SLOT(nextFrame()), nullptr,
                  Qt::WindowShortcut);
}

MainWindow::~MainWindow() { delete ui; }

void MainWindow::loadFrame(QString file)
{
    qDebug("MainWindow::loadFrame()");
    ui->lineEdit->setText(file);
    ui->graphicsView->loadFrame(file);
    // A frame the system gave too little for (memory, a descriptor) leaves the view as it was,
    // which alone would look like a frame of nothing: a window on screen says why. An export
    // names the reason in its own failure line instead.
    if (const int refusal = ui->graphicsView->loadRefusal(); refusal != 0 && isVisible()) {
        std::fputs(("xelpor: cannot show \"" + file.toUtf8() + "\": " +
                    GraphicsView::refusalReason(refusal).toUtf8() + "\n").constData(),
                   stderr);
        std::fflush(stderr);
    }
    currentFile = file;
    ui->lineEdit->setText(currentFile);
    updateOverlays();
}

void MainWindow::getFrameFile()
{
    const QString file = QFileDialog::getOpenFileName(
        this, "Select one image file", dialogFolder(), "Any files (*);;Image files (*.img *.cbf *.pck)");
    if (!file.isEmpty())
        loadFrame(file);
}

QString MainWindow::dialogFolder() const { return QFileInfo(currentFile).dir().absolutePath(); }

void MainWindow::loadFromLineEdit() { loadFrame(ui->lineEdit->text()); }

void MainWindow::toggleSidebar()
{
    if (ui->treeWidget->isHidden()) {
        ui->treeWidget->show();
        ui->sidebarButton->setDown(true);
    } else {
        ui->treeWidget->hide();
        ui->sidebarButton->setDown(false);
    }
}

void MainWindow::set_pos_and_value(int x, int y, int32_t v)
{
    ui->statusBar->showMessage(QString::number(x) + " , " + QString::number(y) + "  intensity = " +
                               QString::number(v));
}

void MainWindow::help()
{
    // A window of its own, unrelated to this one; it may outlive it, and the process runs on
    // until it is closed too.
    auto* browser = new QTextBrowser();
    browser->setAttribute(Qt::WA_DeleteOnClose);
    QFile file(":/res/help.txt");
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly)) {
        bytes = file.readAll();
        file.close();
    }
    // One character per byte, up to the first NUL.
    browser->setPlainText(QString::fromLatin1(bytes.constData(), qstrnlen(bytes.constData(), bytes.size())));
    browser->setWindowTitle("Xelpor help");
    browser->resize(size());
    browser->show();
    browser->raise();
}

void MainWindow::actionQuit_triggered() { close(); }

void MainWindow::setShowRect(QRectF rect) { ui->graphicsView->fitInView(rect, Qt::IgnoreAspectRatio); }
