#include "startup_sequence.h"

#include <QFile>
#include <QString>

#include "main_window.h"

namespace {

QString fileName(const std::string& name) { return QFile::decodeName(QByteArray::fromStdString(name)); }

}  // namespace

void applyStartupOptions(MainWindow& window, const StartupOptions& options)
{
    // The window is on screen before any file is read, so a long load shows in it.
    if (options.exportFile.empty())
        window.show();
    if (!options.imageFile.empty())
        window.loadFrame(fileName(options.imageFile));
    for (const std::string& file : options.predictionFiles)
        window.loadPredictions(fileName(file));
    for (const std::string& file : options.spotFiles)
        window.loadSpots(fileName(file));
    for (const QPointF& point : options.overlayPoints)
        window.setOverlayAt(point);
    // A rectangle without area would scale the view by infinity.
    if (options.showrect.width() > 0 && options.showrect.height() > 0)
        window.setShowRect(options.showrect);
}
