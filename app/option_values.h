// Reading the numbers in command-line values: "x,y,w,h" rectangles, "x,y" points and single
// numbers. A point is always the decimal separator, whatever the locale.
//
// A value is split at every comma (a comma at the very end adds no piece, an empty value has no
// piece); each piece is read as one number, leading blanks skipped and whatever follows the
// number ignored ("12px" reads as 12). Numbers beyond those needed are read but not used.
// When ok is given it tells whether the value was usable: enough pieces, and every piece begins
// with a finite number in the range of its type. Numbers that could not be read count as 0.
#pragma once
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <string>

// x, y, width, height as 32-bit floats.
QRectF parseRectF(const std::string& text, bool* ok = nullptr);
// left, top, width, height as 32-bit integers; a rectangle whose right or bottom edge, or whose
// width or height less one, would leave that range is not usable and gives the null rectangle.
QRect parseRect(const std::string& text, bool* ok = nullptr);
// x, y as 32-bit floats.
QPointF parsePointF(const std::string& text, bool* ok = nullptr);

// The whole text as one 32-bit float (no splitting); ok as above.
float parseFloat(const std::string& text, bool* ok = nullptr);
// The whole text as one 32-bit integer (no splitting); ok as above.
int parseInt(const std::string& text, bool* ok = nullptr);
