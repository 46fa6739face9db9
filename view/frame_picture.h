// The pictures of a converted frame: grey tables, the RGB picture of the colour indices and the
// red marks of low values.
#pragma once
#include <QImage>
#include <QVector>
#include <cstdint>
#include <vector>

// 256 opaque greys: entry i has level 255 - i (white to black), or level i when inverted.
QVector<QRgb> grey_table(bool inverted);

// Writes the RGB32 picture of numx x numy colour indices through table into picture, reusing its
// pixels when it already has that size and holds them alone. A frame without pixels gives a
// null picture.
void paint_picture(const std::vector<uint8_t>& indices, int32_t numx, int32_t numy, const QVector<QRgb>& table,
                   QImage& picture);

// Paints every pixel whose value is markValue or less opaque red; a markValue of -99999 or less
// marks nothing.
// The picture's width and height say how the values are laid out.
void mark_pixels(const std::vector<int32_t>& pixels, int32_t markValue, QImage& picture);

// The picture as 8-bit grey when every pixel of it is an opaque grey (red, green and blue equal),
// else a null picture. A picture file stores the grey one in a third of the bytes, with the same
// look.
QImage grey_copy(const QImage& picture);
