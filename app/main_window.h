// The application window: its form, the current image file, the loaded prediction and spot sets
// with their tree items and colours, and the operations that main and the form call.
#pragma once
#include <QMainWindow>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QRgb>
#include <QSet>
#include <QString>
#include <cstdint>
#include <vector>

#include "image_header.h"
#include "prediction_set.h"
#include "spot_set.h"

class MainWindowUi;
class QTreeWidgetItem;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Shows file in the line edit, loads it into the view and makes it the current file whatever
    // the outcome (the view reports a failed open itself), then rebuilds the overlays.
    void loadFrame(QString file);
    // Rebuilds the view's overlays for the current file's frame number.
    void updateOverlays();
    void loadPredictions(QString file);
    void loadSpots(QString file);
    // Render the view into a picture file; true when it has been written, otherwise a line on
    // standard error names the file and says why.
    bool exportSvg(QString file, int verbosity, QRect outputRect, QRectF viewRect);
    bool exportSvg(QString file, QRect outputRect, QRectF viewRect);
    bool exportRaster(QString file, int verbosity, QRect outputRect, QRectF viewRect);
    // A fixed label at a scene point.
    void setOverlayAt(QPointF point);
    // Fits the scene rectangle into the view, each direction with its own scale.
    void setShowRect(QRectF rect);
    ImageHeader readImageHeader(QString file);

    // The name last passed to loadFrame; empty before the first load.
    // Not called by the program: kept for callers that inspect the window.
    const QString& currentFileName() const { return currentFile; }
    // The palette of the set items, in the order in which sets take their colours.
    // Not called by the program: kept for callers that inspect the window.
    const std::vector<QRgb>& setColourList() const { return setColours; }

public slots:
    void getFrameFile();
    void getPredictionFile();
    void actionQuit_triggered();
    void toggleSidebar();
    void treeItem_activated(QTreeWidgetItem* item, int col);
    void actionLoad_spots_triggered();

private slots:
    void nextFrame();
    void prevFrame();
    void loadFromLineEdit();
    void switchnpFrame(bool s);
    void set_pos_and_value(int x, int y, int32_t v);
    void help();

private:
    MainWindowUi* ui = nullptr;
    QString currentFile;
    // One per loaded file, in load order; a set's tree item holds its index here.
    std::vector<PredictionSet> predictionSets;
    QTreeWidgetItem* spotsRoot = nullptr;
    QTreeWidgetItem* predictionsRoot = nullptr;
    std::vector<SpotSet> spotSets;
    std::vector<QRgb> setColours;
    std::vector<QTreeWidgetItem*> setItems;
    QSet<QTreeWidgetItem*> enabledSets;

    // The tree item of a set just loaded (index: its place in its vector): listed under root,
    // enabled, and coloured by how many sets came before it.
    QTreeWidgetItem* addSetItem(QTreeWidgetItem* root, const QString& file, int index);
    // The folder of the current image, where the file dialogs open; the working folder before
    // any image.
    QString dialogFolder() const;
    // loadFrame for a step through the series, with the frame painted before the step ends.
    void loadSteppedFrame(const QString& file);
};
