// What main does with the start-up options once the command line is read: the window comes up
// (unless a picture is to be exported), then the image, the sets, the labels and the view
// rectangle are applied in that order.
#pragma once

#include "command_line.h"

class MainWindow;

void applyStartupOptions(MainWindow& window, const StartupOptions& options);
