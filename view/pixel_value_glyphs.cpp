#include "pixel_value_glyphs.h"

#include <QPaintDevice>
#include <QTextLayout>

#include "graphics_view.h"

namespace {

// Panning over a frame of many distinct values must not grow the cache without end; a full
// cache starts over, costing one shaping per value on the next paint.
const int kMostValues = 16384;

}  // namespace

const QList<QGlyphRun>& PixelValueGlyphs::runs(int32_t v, const QFont& paintFont, QPaintDevice* device)
{
    const int deviceDpi = device ? device->logicalDpiY() : 0;
    if (paintFont != font || deviceDpi != dpi || byValue.size() >= kMostValues) {
        byValue.clear();
        font = paintFont;
        dpi = deviceDpi;
    }
    auto found = byValue.constFind(v);
    if (found != byValue.constEnd())
        return *found;

    QTextLayout layout(GraphicsView::formatPixelValue(v), font, device);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    // The layout puts the baseline one ascent below the line's top; drawText puts it at the point.
    // Both are multiples of 1/64, so the subtraction is exact.
    const qreal ascent = line.ascent();
    QList<QGlyphRun> runs = layout.glyphRuns();
    for (QGlyphRun& run : runs) {
        QList<QPointF> positions = run.positions();
        for (QPointF& p : positions)
            p.ry() -= ascent;
        run.setPositions(positions);
    }
    return *byValue.insert(v, runs);
}
