#include "startup_sequence.h"

#include "main_window.h"

void applyStartupOptions(MainWindow& window, const StartupOptions& options)
{
    // The window is on screen before any file is read, so a long load shows in it.
    if (options.exportFile.empty())
        window.show();
    if (!options.imageFile.empty())
        window.loadFrame(argumentFileName(options.imageFile));
    for (const std::string& file : options.predictionFiles)
        window.loadPredictions(argumentFileName(file));
    for (const std::string& file : options.spotFiles)
        window.loadSpots(argumentFileName(file));
    for (const QPointF& point : options.overlayPoints)
        window.setOverlayAt(point);
    // A rectangle without area would scale the view by infinity.
    if (options.showrect.width() > 0 && options.showrect.height() > 0)
        window.setShowRect(options.showrect);
}
