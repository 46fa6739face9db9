// Operations of the main window whose behaviour comes with the frame stepping. Until then each
// does the least that keeps the window consistent; replace a body here when its feature arrives.
#include "main_window.h"

void MainWindow::nextFrame() { switchnpFrame(true); }

void MainWindow::prevFrame() { switchnpFrame(false); }

void MainWindow::switchnpFrame(bool) {}
