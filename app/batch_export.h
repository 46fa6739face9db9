// The batch mode of main: the view rendered into the picture file that --export= names.
#pragma once

#include "command_line.h"

class MainWindow;

// Completes the view and output rectangles, writes the picture and closes the window; returns
// the exit status of the process.
int runBatchExport(MainWindow& window, StartupOptions& options);

// Ends a run that an exception nobody catches stops during an export, allocating nothing: the
// picture being written is dropped, so that the file at its path stays as it was, and for a lack
// of memory the export's failure line naming the picture goes to standard error. Does nothing and
// returns false when no export is under way.
bool abandonExportInProgress(bool outOfMemory);
