// The batch mode of main: the view rendered into the picture file that --export= names.
#pragma once

#include "command_line.h"

class MainWindow;

// Completes the view and output rectangles, writes the picture and closes the window; returns
// the exit status of the process.
int runBatchExport(MainWindow& window, StartupOptions& options);
