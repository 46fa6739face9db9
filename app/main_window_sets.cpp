// The main window's sets: the prediction and spot loaders, the set tree that lists them and
// switches them on and off, the overlay refresh that draws the enabled ones for the current
// frame, and the fixed labels placed at start-up.
#include <QColor>
#include <QDebug>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>
#include <QTreeWidgetItem>

#include "frame_number.h"
#include "graphics_view.h"
#include "main_window.h"
#include "main_window_ui.h"
#include "prediction_file.h"
#include "ptree_widget.h"
#include "spot_file.h"

namespace {

const int kSetItemType = QTreeWidgetItem::UserType;
// Columns of a set item beyond the two that the tree shows.
const int kEnabledColumn = 1;
const int kIndexColumn = 2;
const int kColourColumn = 3;

// The debug line that closes a load: the name in double quotes, as given, then " loaded".
void reportLoaded(const QString& file) { qDebug().noquote() << QLatin1Char('"') + file + QLatin1Char('"') << " loaded"; }

}  // namespace

QTreeWidgetItem* MainWindow::addSetItem(QTreeWidgetItem* root, const QString& file, int index)
{
    auto* item = new QTreeWidgetItem(root, QStringList(QFileInfo(file).baseName()), kSetItemType);
    // Not user-checkable: the box only shows what activation sets.
    item->setCheckState(kEnabledColumn, Qt::Checked);
    item->setFlags(Qt::ItemIsEnabled);
    enabledSets.insert(item);
    // One count for both kinds: the n-th set loaded takes the n-th colour, whatever its kind.
    const QColor colour(setColours[setItems.size() % setColours.size()]);
    item->setData(kEnabledColumn, Qt::BackgroundRole, colour);
    setItems.push_back(item);
    item->setData(kIndexColumn, Qt::UserRole, index);
    item->setData(kColourColumn, Qt::UserRole, colour);
    return item;
}

void MainWindow::loadPredictions(QString file)
{
    predictionSets.push_back(readPredictionFile(file));
    QTreeWidgetItem* item = addSetItem(predictionsRoot, file, static_cast<int>(predictionSets.size()) - 1);
    qDebug() << reinterpret_cast<quintptr>(item);
    updateOverlays();
    reportLoaded(file);
}

void MainWindow::loadSpots(QString file)
{
    spotSets.push_back(readSpotFile(file));
    const int itemsBefore = static_cast<int>(setItems.size());
    addSetItem(spotsRoot, file, static_cast<int>(spotSets.size()) - 1);
    qDebug() << itemsBefore;
    updateOverlays();
    reportLoaded(file);
}

void MainWindow::getPredictionFile()
{
    const QStringList files =
        QFileDialog::getOpenFileNames(this, "Select one or more prediction files", dialogFolder(),
                                      "Prediction files (*filter.txt *.txt);;Any files (*)");
    for (const QString& file : files)
        loadPredictions(file);
}

void MainWindow::actionLoad_spots_triggered()
{
    const QStringList files = QFileDialog::getOpenFileNames(this, "Select one or more spot files",
                                                            dialogFolder(),
                                                            "SPOT files (*SPOT.XDS);;Any files (*)");
    for (const QString& file : files)
        loadSpots(file);
}

void MainWindow::treeItem_activated(QTreeWidgetItem* item, int)
{
    // The roots themselves switch nothing.
    QTreeWidgetItem* parent = item ? item->parent() : nullptr;
    if (!parent || (parent != spotsRoot && parent != predictionsRoot))
        return;
    if (!enabledSets.contains(item)) {
        enabledSets.insert(item);
        item->setCheckState(kEnabledColumn, Qt::Checked);
    } else {
        enabledSets.remove(item);
        item->setCheckState(kEnabledColumn, Qt::Unchecked);
    }
    updateOverlays();
}

void MainWindow::updateOverlays()
{
    ui->graphicsView->clearOverlays();
    const std::optional<int> frame = frameNumber(currentFile);
    if (!frame || enabledSets.isEmpty())
        return;
    const double n = *frame;

    std::vector<PredictionOverlaySet> predictions;
    std::vector<SpotOverlaySet> spots;
    // In loading order, so that a set keeps its number in the overlay report from refresh to
    // refresh.
    for (QTreeWidgetItem* item : setItems) {
        if (!enabledSets.contains(item))
            continue;
        const auto index = static_cast<size_t>(item->data(kIndexColumn, Qt::UserRole).toInt());
        const QRgb colour = item->data(kColourColumn, Qt::UserRole).value<QColor>().rgb();
        if (item->parent() == predictionsRoot)
            predictions.push_back({predictionsForFrame(predictionSets[index], n), colour});
        else if (item->parent() == spotsRoot)
            spots.push_back({spotsForFrame(spotSets[index], n), colour});
    }
    ui->graphicsView->showOverlays(std::move(predictions), std::move(spots));
}

void MainWindow::setOverlayAt(QPointF point) { ui->graphicsView->addOverlayLabel(point); }
