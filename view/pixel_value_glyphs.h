// The shaped glyphs of the pixel-value texts, kept per value so that a repaint at high zoom
// shapes each distinct value once rather than once per pixel.
#pragma once
#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QList>
#include <cstdint>

class QPaintDevice;

class PixelValueGlyphs {
public:
    // The glyph runs of the text of v in font as laid out for device, with the baseline origin at
    // (0, 0), as QPainter::drawText places the same text at that point.
    const QList<QGlyphRun>& runs(int32_t v, const QFont& font, QPaintDevice* device);

private:
    QFont font;
    int dpi = 0;
    QHash<int32_t, QList<QGlyphRun>> byValue;
};
