// The image view: one detector frame as a grey-scale picture with its overlay items, wheel zoom,
// pixel read-out, a hover label listing the items under the mouse, and pixel values written
// into the pixels at high zoom.
#pragma once
#include <QGraphicsView>
#include <QImage>
#include <QMap>
#include <QPair>
#include <QPointF>
#include <QSet>
#include <QString>
#include <QVector>
#include <cstdint>
#include <utility>
#include <vector>

#include "frame_conversion.h"
#include "image_header.h"
#include "pixel_value_glyphs.h"
#include "prediction_set.h"
#include "spot_set.h"

class OverlayItem;
class PredictionItemRoot;
class QAbstractGraphicsShapeItem;
class QGraphicsItem;
class QGraphicsScene;

class GraphicsView : public QGraphicsView {
    Q_OBJECT

public:
    explicit GraphicsView(QWidget* parent = nullptr);
    ~GraphicsView() override;

    // Loads an image file, prints the frame report and shows the frame.
    void loadFrame(QString file);
    // Shows a frame already in memory the way a load does once the file is read: statistics,
    // contrast window, pictures, scene size, and the fit on the first picture.
    void showFrame(const ImageHeader& header, const std::vector<int32_t>& pixels);
    // Whether the last load put its frame on screen: false before any load and after one whose
    // file could not be read or whose buffers could not be had.
    bool frameLoaded() const { return loaded; }
    // Why the last load failed when the system refused it something (ENOMEM: memory; EMFILE or
    // ENFILE: a file descriptor), 0 otherwise: a missing, unreadable or damaged file is the
    // file's fault, this is the run's. refusalReason gives it in words.
    int loadRefusal() const { return refusedError; }
    static QString refusalReason(int error);
    // Whether the present zoom writes the pixel values into the pixels.
    bool writesPixelValues() const;
    // Lets go of the frame's pixel values and colour indices, with the conversion's working memory,
    // when the present zoom writes no pixel values: then only the read-out needs them, which a
    // batch export never asks for, and the export's picture need not be held beside them. The
    // frame's picture stays. Returns whether they went.
    bool releaseValuesNotDrawn();

    // Kept for outside callers (the program itself uses the conversion's own functions).
    static bool isValidPixel(const int32_t& v, const int32_t& lower, const int32_t& upper);
    // Kept for outside callers.
    static float log2p1(const int32_t& v);
    // Kept for outside callers.
    static float fastLog2p1(int32_t v);
    // The five-character text written into a pixel at high zoom.
    static QString formatPixelValue(int32_t v);
    // Kept for outside callers: the program never calls it.
    static std::pair<float, float> valueRange(std::vector<float> values);
    // Kept for outside callers: the program never calls it.
    static void printRadialProfile(std::vector<float> values, int nx, int ny, float cx, float cy);
    // Pen colour of the pixel-value text over a pixel of the given table entry.
    static Qt::GlobalColor textColour(QRgb entry);
    // The hover label's text for the (colour name, label) lines of the items under the mouse.
    static QString hoverLabelHtml(const QVector<QPair<QString, QString>>& lines);

    // Adds one root per set, prediction sets first, with an item and a label per record, and
    // prints each set's count. It does not clear what is already shown.
    void showOverlays(std::vector<PredictionOverlaySet> predictions, std::vector<SpotOverlaySet> spots);
    // Deletes the set roots with their items and forgets the labels; fixed labels stay.
    void clearOverlays();
    // A fixed label at a scene point listing the items there at this moment; it keeps its text
    // and its size on screen until the view goes.
    void addOverlayLabel(QPointF point);

    // Hooks for the overlay builder: a set root joins the scene and the list of roots (loading
    // a frame deletes it with its items); a labelled item shows its label in the set's pen colour.
    void addSetRoot(QAbstractGraphicsShapeItem* root);
    void setItemLabel(QGraphicsItem* item, QAbstractGraphicsShapeItem* root, const QString& label);
    // Every spot and ellipse item under `root` is labelled with its own data (its intensity, its
    // reflection), built only when a label asks for it.
    void labelItemsOf(QAbstractGraphicsShapeItem* root);

    const ImageHeader& header() const { return frameHeader; }
    const std::vector<int32_t>& pixels() const { return pixelValues; }
    const std::vector<uint8_t>& indices() const { return colourIndices; }
    const QImage& indexPicture() const { return indexImage; }
    const QImage& picture() const { return displayImage; }
    // Draws the frame from here on as 8-bit grey when its picture has no colour, which a vector
    // export then stores in a third of the bytes and time, with the same look; the window's own
    // painting never asks for it. Returns whether the picture is grey now.
    bool drawPictureAsGrey();
    const QVector<QRgb>& colours() const { return colourTable; }
    const QVector<QRgb>& normalColours() const { return normalColourTable; }
    const QVector<QRgb>& invertedColours() const { return invertedColourTable; }
    QGraphicsScene* graphicsScene() const { return scene; }
    const OverlayItem* hover() const { return hoverLabel; }
    const std::vector<QGraphicsItem*>& overlayRoots() const { return setRoots; }
    int labelledItemCount() const;
    // The region of the viewport that the paint in progress (or the last one) covers.
    const QRegion& exposedRegion() const { return paintedRegion; }

signals:
    void pos_and_value(int x, int y, int32_t v);

private slots:
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void overlayChanged();

protected:
    void drawBackground(QPainter* painter, const QRectF& rect) override;

private:
    // The value of every exposed pixel written into it, centred, in the pen of its grey.
    void drawPixelValues(QPainter* painter, const QRectF& rect);
    void updateHoverLabel();
    void repaintLabelArea();
    // A root for one set in the scene and in setRoots, carrying the set's pen.
    PredictionItemRoot* makeSetRoot(QRgb colour);
    // (pen colour name, label) of the labelled items whose shape holds the scene point, topmost first.
    QVector<QPair<QString, QString>> labelLinesAt(const QPointF& point) const;
    // Steps of a load up to the pixel values: false when the file cannot be opened.
    bool readFrame(const QString& file);
    // Steps of a load after the file is read: conversion, pictures, scene and fit. False, or
    // std::bad_alloc, when the frame's buffers cannot be had.
    bool displayFrame(bool firstLoad);
    // What a failed load leaves: the previous picture and scene, but no values to read out.
    void abandonFrame();
    // Paints the part of the frame's rectangle beyond the stored picture in the colour of
    // invalid pixels.
    void drawMissingRows(QPainter* painter, const QRectF& rect);
    // Draws a frame cut short, too large for completedImage, on a picture with antialiased edges
    // as the full frame would look there; false when it does not apply.
    bool drawCutShortPicture(QPainter* painter);
    // For drawCutShortPicture: the frame's rows below scene row `top` (at a whole device row) in
    // the colour of invalid pixels, with the frame's own edges; `margin` reaches past them.
    void drawInvalidRowsBelow(QPainter* painter, double top, double margin);

    QImage indexImage;
    QImage displayImage;
    // For a frame cut short that is not much larger than what its file gave, nor than the largest
    // detectors' frames: displayImage completed to the frame's size with the missing pixels in the
    // colour of invalid ones, and drawn in its place. Null otherwise.
    QImage completedImage;
    // Where the given rows end, for drawCutShortPicture: displayImage's rows from seamFirstRow on
    // with a few missing rows below them.
    QImage seamImage;
    int64_t seamFirstRow = 0;
    std::vector<uint8_t> colourIndices;
    std::vector<int32_t> pixelValues;
    QVector<QRgb> colourTable;
    QVector<QRgb> normalColourTable;
    QVector<QRgb> invertedColourTable;
    QGraphicsScene* scene = nullptr;
    OverlayItem* hoverLabel = nullptr;
    ImageHeader frameHeader;
    QPointF mousePos;
    QRegion paintedRegion;
    std::vector<QGraphicsItem*> setRoots;
    // Labels given one by one; the overlay's own items are labelled through their roots instead,
    // since a text per item would cost more than the item.
    QMap<QGraphicsItem*, QPair<QAbstractGraphicsShapeItem*, QString>> itemLabels;
    QSet<const QGraphicsItem*> selfLabelledRoots;
    int selfLabelledItems = 0;
    void forgetItemLabels();
    // Working memory of the conversion, kept between loads so that large frames reuse it.
    ConversionBuffers conversion;
    bool loaded = false;
    int refusedError = 0;
    // Whether any frame was shown yet: only the first one is fitted into the view.
    bool frameShown = false;
    PixelValueGlyphs valueGlyphs;
};
