// Operations of the main window whose behaviour comes with the prediction and spot loaders, the
// set tree, the fixed labels and the frame stepping. Until then each does the
// least that keeps the window consistent; replace a body here when its feature arrives.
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
