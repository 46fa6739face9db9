#include "graphics_view.h"

#include <QAbstractGraphicsShapeItem>
#include <QBrush>
#include <QDebug>
#include <QFontMetrics>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QStyleOptionGraphicsItem>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <ctime>
#include <iostream>
#include <new>

#include "frame_conversion.h"
#include "frame_picture.h"
#include "overlay_labels.h"
#include "overlay_item.h"
#include "settings.h"

namespace {

// Where the pixel-value text goes inside a pixel: scaled so that "88888" is 0.9 of a pixel wide,
// its box centred on the pixel. Fixed once for the whole process from the reference font.
struct TextPlacement {
    double s;
    double dx;
    double dy;
};

const TextPlacement& text_placement()
{
    static const TextPlacement placement = [] {
        const QFontMetrics fm(QFont("Monospace", 12, QFont::Thin));
        const QRect box = fm.boundingRect(QStringLiteral("88888"));
        const double s = 0.9 / std::max(1, box.width());
        const QPoint c = box.center();
        return TextPlacement{s, 0.5 - c.x() * s, 0.5 - c.y() * s};
    }();
    return placement;
}

}  // namespace

GraphicsView::GraphicsView(QWidget* parent) : QGraphicsView(parent)
{
    scene = new QGraphicsScene(this);
    setScene(scene);
    hoverLabel = new OverlayItem(nullptr, nullptr);
    hoverLabel->setFont(QFont("Monospace", 16, QFont::Thin, false));
    scene->setSceneRect(0, 0, 255, 255);
    setSceneRect(0, 0, 255, 255);
    setFont(QFont("Monospace", 12, QFont::Thin, false));
    setRenderHint(QPainter::Antialiasing, true);
    normalColourTable = grey_table(false);
    invertedColourTable = grey_table(true);
    colourTable = normalColourTable;
}

GraphicsView::~GraphicsView()
{
    scene->clear();
    delete hoverLabel;
    delete scene;
}

void GraphicsView::showFrame(const ImageHeader& header, const std::vector<int32_t>& pixels)
{
    const bool firstLoad = !frameShown;
    clearOverlays();
    const ImageHeader previous = frameHeader;
    bool shown = false;
    try {
        frameHeader = header;
        pixelValues.assign(pixels.begin(), pixels.end());
        shown = displayFrame(firstLoad);
    } catch (const std::bad_alloc&) {
    }
    if (!shown) {
        frameHeader = previous;
        abandonFrame();
    }
}

bool GraphicsView::displayFrame(bool firstLoad)
{
    const clock_t t1 = clock();
    const DisplaySettings s = read_display_settings(settings);
    // The index picture lives on colourIndices, which the conversion may move.
    indexImage = QImage();
    convert_frame(pixelValues, frameHeader, s, conversion, colourIndices, std::cout);

    const int32_t numx = std::max(0, frameHeader.numx);
    const int32_t numy = std::max(0, frameHeader.numy);
    if (s.invert)
        std::cout << " inverting contrast due to --contrast-invert setting" << std::endl;
    const QVector<QRgb>& table = s.invert ? invertedColourTable : normalColourTable;

    // The scene's brush shares the previous picture; let go of it so the picture is rewritten in
    // place rather than copied.
    scene->setBackgroundBrush(QBrush());
    if (!paint_picture(colourIndices, numx, numy, table, displayImage))
        return false;
    colourTable = table;
    if (!displayImage.isNull())
        indexImage = QImage(colourIndices.data(), displayImage.width(), displayImage.height(), displayImage.width(),
                            QImage::Format_Indexed8);
    indexImage.setColorTable(colourTable);
    mark_pixels(pixelValues, s.markValue, displayImage);
    completedImage = QImage();
    seamImage = QImage();
    if (static_cast<int64_t>(displayImage.width()) * displayImage.height() < int64_t(numx) * numy)
        completedImage = completed_picture(displayImage, numx, numy, picture_colour(colourTable, 0));

    scene->setSceneRect(0, 0, numx, numy);
    setSceneRect(scene->sceneRect());
    scene->setBackgroundBrush(QBrush(displayImage));
    std::cout << "it took " << static_cast<double>(clock() - t1) / 1000000 << " to convert the image." << std::endl;
    // The frame's rectangle, not the picture's: the picture holds only the rows the file gave.
    if (firstLoad)
        fitInView(QRectF(0, 0, numx, numy), Qt::KeepAspectRatio);
    viewport()->setCursor(Qt::CrossCursor);
    loaded = true;
    frameShown = true;
    return true;
}

void GraphicsView::abandonFrame()
{
    loaded = false;
    pixelValues.clear();
    // The picture on screen stays, but nothing may be read out of it any more: every index
    // reads 1. The vector held these indices before, so this needs no memory.
    const int64_t shownIndices = static_cast<int64_t>(displayImage.width()) * displayImage.height();
    colourIndices.resize(static_cast<size_t>(shownIndices));
    std::fill(colourIndices.begin(), colourIndices.end(), uint8_t{1});
    if (shownIndices > 0 && indexImage.constBits() != colourIndices.data()) {
        indexImage = QImage(colourIndices.data(), displayImage.width(), displayImage.height(), displayImage.width(),
                            QImage::Format_Indexed8);
        indexImage.setColorTable(colourTable);
    }
    scene->setBackgroundBrush(QBrush(displayImage));
    scene->update(QRectF());
}

bool GraphicsView::drawPictureAsGrey()
{
    QImage grey = grey_copy(displayImage);
    QImage completedGrey = grey_copy(completedImage);
    if (grey.isNull() || completedGrey.isNull() != completedImage.isNull())
        return false;
    displayImage = std::move(grey);
    completedImage = std::move(completedGrey);
    return true;
}

void GraphicsView::addSetRoot(QAbstractGraphicsShapeItem* root)
{
    if (root->scene() != scene)
        scene->addItem(root);
    setRoots.push_back(root);
}

void GraphicsView::setItemLabel(QGraphicsItem* item, QAbstractGraphicsShapeItem* root, const QString& label)
{
    itemLabels.insert(item, qMakePair(root, label));
}

void GraphicsView::labelItemsOf(QAbstractGraphicsShapeItem* root)
{
    selfLabelledRoots.insert(root);
    for (const QGraphicsItem* item : root->childItems())
        if (hasOwnLabel(item))
            ++selfLabelledItems;
}

int GraphicsView::labelledItemCount() const { return itemLabels.size() + selfLabelledItems; }

void GraphicsView::forgetItemLabels()
{
    itemLabels.clear();
    selfLabelledRoots.clear();
    selfLabelledItems = 0;
}

bool GraphicsView::isValidPixel(const int32_t& v, const int32_t& lower, const int32_t& upper)
{
    return is_valid_pixel(v, lower, upper);
}

float GraphicsView::log2p1(const int32_t& v) { return log2p1_double(v); }

float GraphicsView::fastLog2p1(int32_t v)
{
    if (v <= 1)
        return static_cast<float>(v);
    const int64_t b = static_cast<int64_t>(v) + 1;
    const int c = __builtin_ctzll(static_cast<unsigned long long>(b)) + 1;
    qDebug() << c;
    float result = static_cast<float>(c);
    for (int i = 1; i <= 7; ++i) {
        const int bit = c - i;
        if (bit >= 0 && ((b >> bit) & 1))
            result += static_cast<float>(std::log2(1.0 + std::exp2(-i)));
    }
    return result;
}

QString GraphicsView::formatPixelValue(int32_t v)
{
    if (v < 0) {
        const int64_t n = std::min<int64_t>(-static_cast<int64_t>(v), 9999);
        const QString digits = QString::number(n);
        return QString(4 - digits.size(), QLatin1Char(' ')) + QLatin1Char('-') + digits;
    }
    if (v < 100000)
        return QString::number(v).rightJustified(5, QLatin1Char(' '));
    const int e = static_cast<int>(std::floor(std::log10(static_cast<double>(v / 100))));
    const double m = std::floor(v / std::pow(10.0, e) + 0.5);
    return QString::number(static_cast<qlonglong>(m)) + QLatin1Char('e') + QString::number(e);
}

std::pair<float, float> GraphicsView::valueRange(std::vector<float> values) { return value_range(values); }

void GraphicsView::printRadialProfile(std::vector<float> values, int nx, int ny, float cx, float cy)
{
    print_radial_profile(std::cout, values, nx, ny, cx, cy);
}

Qt::GlobalColor GraphicsView::textColour(QRgb entry) { return qGray(entry) <= 128 ? Qt::white : Qt::black; }

QString GraphicsView::hoverLabelHtml(const QVector<QPair<QString, QString>>& lines)
{
    QString html = QStringLiteral("<!DOCTYPE html><html><head></head><body>");
    for (const auto& line : lines)
        html += QStringLiteral("<div><font color=\"") + line.first + QStringLiteral("\">") + line.second +
                QStringLiteral("</div>");
    html += QStringLiteral("</body></html>");
    return html;
}

void GraphicsView::wheelEvent(QWheelEvent* event)
{
    // A sideways wheel (or a tilted one) turns only the horizontal angle: it zooms as well.
    const QPoint turn = event->angleDelta();
    const int delta = turn.y() != 0 ? turn.y() : turn.x();
    const double factor = std::pow(1.5, delta / 120.0);
    scale(factor, factor);
    mousePos = QPointF(event->position().toPoint());
    updateHoverLabel();
    scene->update(QRectF());
}

void GraphicsView::mouseMoveEvent(QMouseEvent* event)
{
    mousePos = event->position();
    updateHoverLabel();
    QGraphicsView::mouseMoveEvent(event);
    if (pixelValues.empty())
        return;
    const QPointF p = mapToScene(QPoint(qRound(mousePos.x()), qRound(mousePos.y())));
    const double column = std::floor(p.x());
    const double row = std::floor(p.y());
    if (!(column >= 0 && column < frameHeader.numx && row >= 0 && row < frameHeader.numy))
        return;
    const int64_t index = static_cast<int64_t>(row) * frameHeader.numx + static_cast<int64_t>(column);
    if (index >= static_cast<int64_t>(pixelValues.size()))
        return;
    emit pos_and_value(static_cast<int>(column) + 1, static_cast<int>(row) + 1, pixelValues[index]);
}

void GraphicsView::repaintLabelArea()
{
    const QRectF area(hoverLabel->pos(), hoverLabel->boundingRect().size());
    scene->update(mapToScene(area.toRect()).boundingRect());
}

void GraphicsView::updateHoverLabel()
{
    repaintLabelArea();
    hoverLabel->setPos(mousePos);
    const QPointF p = mapToScene(QPoint(qRound(mousePos.x()), qRound(mousePos.y())));
    hoverLabel->setHtml(hoverLabelHtml(labelLinesAt(p)));
    repaintLabelArea();
}

void GraphicsView::overlayChanged() { update(); }

void GraphicsView::paintEvent(QPaintEvent* event)
{
    paintedRegion = event->region();
    QGraphicsView::paintEvent(event);
    QPainter painter(viewport());
    painter.translate(hoverLabel->pos());
    QStyleOptionGraphicsItem option;
    hoverLabel->paint(&painter, &option, this);
}

void GraphicsView::drawMissingRows(QPainter* painter, const QRectF& rect)
{
    const int64_t numx = std::max(0, frameHeader.numx), numy = std::max(0, frameHeader.numy);
    const int64_t width = displayImage.width(), height = displayImage.height();
    if (width * height >= numx * numy)
        return;
    // What the file did not give: the end of the picture's only row, and the rows below it.
    // Only the exposed part is filled, however large the header says the frame is.
    const QRectF missing[] = {QRectF(width, 0, numx - width, height), QRectF(0, height, numx, numy - height)};
    // Without antialiasing the fill takes exactly the device pixels that the picture would have
    // taken had it held these rows: no seam where the two meet.
    const QColor invalid = QColor::fromRgb(picture_colour(colourTable, 0));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    for (const QRectF& area : missing) {
        const QRectF exposed = area.intersected(rect);
        if (!exposed.isEmpty())
            painter->fillRect(exposed, invalid);
    }
    painter->restore();
}

bool GraphicsView::drawCutShortPicture(QPainter* painter)
{
    const int64_t numx = std::max(0, frameHeader.numx), numy = std::max(0, frameHeader.numy);
    const int64_t height = displayImage.height();
    if (displayImage.isNull() || int64_t(displayImage.width()) * height >= numx * numy)
        return false;
    // Only a picture drawn with antialiased edges blends the partly covered device row where the
    // given rows end: an exported picture or SVG. The window's pictures are scaled without, and
    // take the fill as it is.
    const QPaintEngine* engine = painter->paintEngine();
    const QPaintDevice* target = engine ? engine->paintDevice() : nullptr;
    const bool vector = engine && engine->type() == QPaintEngine::SVG;
    if (!vector && !(target && target->devType() == QInternal::Image &&
                     static_cast<const QImage*>(target)->format() == QImage::Format_ARGB32))
        return false;
    const QTransform device = painter->deviceTransform();
    if (device.type() > QTransform::TxScale || !(device.m22() > 0) || !(device.m11() > 0))
        return false;
    // The rows where the given ones end, as one picture: the last given rows and enough rows of the
    // invalid colour below them to cover a few whole device rows. Above it the stored picture is
    // drawn as it is; only this seam is repeated, so a file that gives a frame's worth of rows
    // costs a few rows more, however many more its header claims. An SVG keeps no clip: there the
    // seam picture starts at the frame's first row.
    const double m22 = device.m22(), dy = device.dy();
    const int64_t extra = std::min<int64_t>(numy - height, static_cast<int64_t>(std::ceil(3.0 / m22)) + 1);
    const int64_t repeated =
        vector ? height : std::min<int64_t>(height, static_cast<int64_t>(std::ceil(6.0 / m22)) + 1);
    const int64_t first = height - repeated;
    const int64_t given = int64_t(displayImage.width()) * height;
    if (numx * (repeated + extra) > std::max<int64_t>(given * kMostCompletion, 1 << 20))
        return false;
    if (seamImage.height() != repeated + extra || seamImage.width() != numx || seamFirstRow != first ||
        seamImage.format() != displayImage.format()) {
        const QImage given(displayImage.constScanLine(static_cast<int>(first)), displayImage.width(),
                           static_cast<int>(repeated), displayImage.bytesPerLine(), displayImage.format());
        seamImage = completed_picture(given, static_cast<int32_t>(numx), static_cast<int32_t>(repeated + extra),
                                      picture_colour(colourTable, 0), false);
        seamFirstRow = first;
        if (seamImage.isNull())
            return false;
    }
    if (vector) {
        // The missing rows go first, from the first missing row on, and the picture with its
        // missing rows over them, so that each covers the other's inner edge.
        if (height + 1 < numy) {
            QImage invalid(2, 2, displayImage.format());
            invalid.fill(QColor::fromRgb(picture_colour(colourTable, 0)));
            painter->drawImage(QRectF(0, height + 1, numx, numy - height - 1), invalid, QRectF(invalid.rect()));
        }
        painter->drawImage(QPointF(0, 0), seamImage);
        return true;
    }
    // Three parts, each drawn with the frame's own edges and clipped at whole device rows, so that
    // no device row blends two of them (the frame's side edges would blend twice): the stored
    // picture down to a device row two below the seam picture's top, which its filter reads
    // nothing above (repeated rows cover at least six device rows, so this is still well above the
    // stored picture's bottom edge); the seam picture down to two device rows below the last given
    // row; only missing rows below that.
    const double margin = 4.0 / std::min(m22, device.m11()) + 4.0;
    const double seam = first > 0 ? (std::ceil(first * m22 + dy) + 2 - dy) / m22 : -margin;
    const double split = (std::floor(height * m22 + dy) + 2 - dy) / m22;
    if (first > 0) {
        painter->save();
        painter->setClipRect(QRectF(-margin, -margin, numx + 2 * margin, seam + margin), Qt::IntersectClip);
        painter->drawImage(QPointF(0, 0), displayImage);
        painter->restore();
    }
    painter->save();
    painter->setClipRect(QRectF(-margin, seam, numx + 2 * margin, split - seam), Qt::IntersectClip);
    painter->drawImage(QPointF(0, double(first)), seamImage);
    painter->restore();
    if (height + extra < numy)
        drawInvalidRowsBelow(painter, split, margin);
    return true;
}

void GraphicsView::drawInvalidRowsBelow(QPainter* painter, double top, double margin)
{
    const double numx = std::max(0, frameHeader.numx), numy = std::max(0, frameHeader.numy);
    QImage invalid(2, 2, QImage::Format_RGB32);
    invalid.fill(picture_colour(colourTable, 0));
    const auto drawWithin = [&](const QRectF& clip) {
        painter->save();
        painter->setClipRect(clip, Qt::IntersectClip);
        painter->drawImage(QRectF(0, 0, numx, numy), invalid, QRectF(invalid.rect()));
        painter->restore();
    };
    // Device pixels wholly inside the frame take the invalid colour as it is: they are filled
    // plainly, as fast as a fill. A scaled picture costs as much a pixel as the frame's own, so it
    // draws only the frame's left, right and bottom edges, each clipped at whole device pixels.
    const QTransform device = painter->deviceTransform();
    const double m11 = device.m11(), m22 = device.m22(), dx = device.dx(), dy = device.dy();
    const double left = std::ceil(dx) + 1, right = std::floor(numx * m11 + dx) - 1;
    const double bottom = std::floor(numy * m22 + dy) - 1, topRow = top * m22 + dy;
    if (right <= left || bottom <= topRow) {
        drawWithin(QRectF(-margin, top, numx + 2 * margin, numy - top + margin));
        return;
    }
    const double innerLeft = (left - dx) / m11, innerRight = (right - dx) / m11, innerBottom = (bottom - dy) / m22;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->fillRect(QRectF(innerLeft, top, innerRight - innerLeft, innerBottom - top),
                      QColor::fromRgb(picture_colour(colourTable, 0)));
    painter->restore();
    drawWithin(QRectF(-margin, top, innerLeft + margin, numy - top + margin));
    drawWithin(QRectF(innerRight, top, numx - innerRight + margin, numy - top + margin));
    drawWithin(QRectF(innerLeft, innerBottom, innerRight - innerLeft, numy - innerBottom + margin));
}

void GraphicsView::drawBackground(QPainter* painter, const QRectF& rect)
{
    if (!completedImage.isNull()) {
        painter->drawImage(QPointF(0, 0), completedImage);
    } else if (!drawCutShortPicture(painter)) {
        painter->drawImage(QPointF(0, 0), displayImage);
        drawMissingRows(painter, rect);
    }
    viewport()->setCursor(Qt::CrossCursor);
    if (writesPixelValues())
        drawPixelValues(painter, rect);
}

void GraphicsView::drawPixelValues(QPainter* painter, const QRectF& rect)
{
    const TextPlacement& place = text_placement();
    const int64_t numx = frameHeader.numx, numy = frameHeader.numy;
    const int64_t columnEnd = static_cast<int64_t>(std::min<double>(numx, std::ceil(rect.left() + rect.width())));
    const int64_t rowEnd = static_cast<int64_t>(std::min<double>(numy, std::ceil(rect.top() + rect.height())));
    const int64_t columnStart = static_cast<int64_t>(std::max(0.0, std::min<double>(std::floor(rect.left()), numx)));
    const int64_t rowStart = static_cast<int64_t>(std::max(0.0, std::min<double>(std::floor(rect.top()), numy)));
    const int64_t values = static_cast<int64_t>(std::min(pixelValues.size(), colourIndices.size()));
    // Only a raster picture (the screen, PNG, JPG) shows a glyph run exactly as the text; other
    // devices store runs as outlines, and an SVG must keep the values as searchable text.
    const QPaintEngine* engine = painter->paintEngine();
    const bool glyphRuns = engine && engine->type() == QPaintEngine::Raster;
    // A painter save and restore per text, and shaping the same few values again and again, cost
    // most of a repaint. Each text's transform is built from the paint's own by the very steps
    // QPainter::translate and scale take, so the glyphs land on the same subpixel positions.
    const QTransform paintTransform = painter->worldTransform();
    const QPen paintPen = painter->pen();
    const QFont font = painter->font();
    // Texts are black or white only, so this first value always sets the pen.
    Qt::GlobalColor pen = Qt::transparent;
    for (int64_t column = columnStart; column < columnEnd; ++column) {
        for (int64_t row = rowStart; row < rowEnd; ++row) {
            const int64_t index = row * numx + column;
            if (index >= values)
                continue;
            const Qt::GlobalColor colour = textColour(colourTable.value(colourIndices[index]));
            if (colour != pen) {
                painter->setPen(colour);
                pen = colour;
            }
            QTransform text = paintTransform;
            text.translate(column + place.dx, row + place.dy);
            text.scale(place.s, place.s);
            painter->setWorldTransform(text);
            if (glyphRuns) {
                for (const QGlyphRun& run : valueGlyphs.runs(pixelValues[index], font, painter->device()))
                    painter->drawGlyphRun(QPointF(0, 0), run);
            } else {
                painter->drawText(QPointF(0, 0), formatPixelValue(pixelValues[index]));
            }
        }
    }
    painter->setWorldTransform(paintTransform);
    painter->setPen(paintPen);
}
