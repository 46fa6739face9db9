// The pictures of a converted frame: grey tables, the RGB picture of the colour indices and the
// red marks of low values.
#pragma once
#include <QImage>
#include <QVector>
#include <cstdint>
#include <vector>

#include "frame_conversion.h"

// 256 opaque greys: entry i has level 255 - i (white to black), or level i when inverted.
QVector<QRgb> grey_table(bool inverted);

// Writes the RGB32 picture of the colour indices of a numx x numy frame through table into
// picture, reusing its pixels when it already has that size and holds them alone. The picture
// covers the frame's stored block (the indices there are); a frame without pixels gives a null
// picture. False, with picture unchanged, when no picture of that size can be had. The rows are
// split into `parts` parts painted in parallel (0 chooses from the size and the thread pool).
bool paint_picture(const std::vector<uint8_t>& indices, int32_t numx, int32_t numy, const QVector<QRgb>& table,
                   QImage& picture, int parts = 0);

// The picture of the whole numx x numy frame of which `stored` (RGB32 or 8-bit grey) holds the
// first pixels (the rows a file gave, or the start of the first row): those pixels, then `invalid`
// everywhere else, in stored's format. Drawn as one picture, the place where the given pixels end
// blends exactly as in a frame given in full. Made only while the whole frame is at most
// kMostCompletion times the stored picture, so that a header claiming a huge frame costs nothing
// (unless `bounded` is false: the caller bounds it), and never beyond kMostCompletedPixels; a null
// picture otherwise, or without memory.
constexpr int64_t kMostCompletion = 16;
// 2^26 pixels hold the largest detectors' frames (about 64 megapixels) and cost 256 MiB at four
// bytes a pixel. A file giving 2^27 values (the most a frame may give) already needs over 1 GB
// for them, their colour indices and the stored picture; a completed picture the size of those
// values, on top of the export's own, would take it well past 2 GB.
constexpr int64_t kMostCompletedPixels = int64_t{1} << 26;
QImage completed_picture(const QImage& stored, int32_t numx, int32_t numy, QRgb invalid, bool bounded = true);

// The opaque colour of table entry k as the picture shows it; missing entries are black.
QRgb picture_colour(const QVector<QRgb>& table, int k);

// Paints every pixel whose value is markValue or less opaque red; a markValue of -99999 or less
// marks nothing.
// The picture's width and height say how the values are laid out.
void mark_pixels(const std::vector<int32_t>& pixels, int32_t markValue, QImage& picture);

// The picture as 8-bit grey when every pixel of it is an opaque grey (red, green and blue equal),
// else a null picture. A picture file stores the grey one in a third of the bytes, with the same
// look.
QImage grey_copy(const QImage& picture);
