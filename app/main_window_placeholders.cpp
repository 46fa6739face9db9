// Operations of the main window whose behaviour comes with the prediction and spot loaders, the
// set tree, the fixed labels, the batch export and the frame stepping. Until then each does the
// least that keeps the window consistent; replace a body here when its feature arrives.
#include <cstdio>

#include "batch_export.h"
#include "main_window.h"

void MainWindow::updateOverlays() {}

void MainWindow::loadPredictions(QString) {}

void MainWindow::loadSpots(QString) {}

void MainWindow::getPredictionFile() {}

void MainWindow::actionLoad_spots_triggered() {}

void MainWindow::treeItem_activated(QTreeWidgetItem*, int) {}

void MainWindow::setOverlayAt(QPointF) {}

void MainWindow::nextFrame() { switchnpFrame(true); }

void MainWindow::prevFrame() { switchnpFrame(false); }

void MainWindow::switchnpFrame(bool) {}

ImageHeader MainWindow::readImageHeader(QString)
{
    ImageHeader header;
    clear_header(header);
    return header;
}

void MainWindow::exportSvg(QString file, QRect outputRect, QRectF viewRect)
{
    exportSvg(file, 0, outputRect, viewRect);
}

void MainWindow::exportSvg(QString, int, QRect, QRectF) {}

void MainWindow::exportRaster(QString, int, QRect, QRectF) {}

int runBatchExport(MainWindow& window, StartupOptions& options)
{
    std::fprintf(stderr, "xelpor: cannot export %s: this build writes no pictures\n",
                 options.exportFile.c_str());
    window.close();
    return 1;
}
