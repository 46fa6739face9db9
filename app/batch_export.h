// The batch mode of main: the view rendered into the picture file that --export= names.
#pragma once

#include <optional>

#include "command_line.h"

class MainWindow;

// Ends a batch run whose export path names one of the run's own inputs, before anything is read or
// written: one failure line naming the path and why, and the status to end with. Nothing when the
// export may go on (or there is none). The picture's format does not matter: whatever its name, an
// export never takes the place of the image, a prediction file or a spot file it shows.
std::optional<int> refuseExportOverInput(const StartupOptions& options);

// Completes the view and output rectangles, writes the picture and closes the window; returns
// the exit status of the process.
int runBatchExport(MainWindow& window, StartupOptions& options);

// Ends a run that an exception nobody catches stops during an export, allocating nothing: the
// picture being written is dropped, so that the file at its path stays as it was, and for a lack
// of memory the export's failure line naming the picture goes to standard error. Does nothing and
// returns false when no export is under way.
bool abandonExportInProgress(bool outOfMemory);
