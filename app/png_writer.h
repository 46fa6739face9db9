// Encoding a picture as a PNG file in memory, fast: rows unfiltered, bands of rows deflated in
// parallel on Qt's global thread pool and joined into one zlib stream.
#pragma once

#include <QByteArray>

class QImage;

// The whole PNG file of the picture: 8-bit RGBA (colour type 6), straight (not premultiplied)
// alpha, the same pixels Qt's own writer stores for a Format_ARGB32 picture, so that any reader
// gives back exactly the picture's pixels, alpha included. Pictures of other formats are
// converted to Format_ARGB32 first. Rows are deflated in bands of `bandRows` rows (0 chooses a
// size that keeps all cores busy on a large picture). Returns an empty array for a picture
// without pixels or when memory runs out.
QByteArray encodePng(const QImage& image, int bandRows = 0);
