#include "frame_picture.h"

#include <algorithm>

QVector<QRgb> grey_table(bool inverted)
{
    QVector<QRgb> table(256);
    for (int i = 0; i < 256; ++i) {
        const int level = inverted ? i : 255 - i;
        table[i] = qRgb(level, level, level);
    }
    return table;
}

void paint_picture(const std::vector<uint8_t>& indices, int32_t numx, int32_t numy, const QVector<QRgb>& table,
                   QImage& picture)
{
    const int64_t n = (numx > 0 && numy > 0) ? static_cast<int64_t>(numx) * numy : 0;
    if (n == 0 || static_cast<int64_t>(indices.size()) < n) {
        picture = QImage();
        return;
    }
    // A fresh picture of several megapixels costs far more in page faults than the conversion
    // itself, so the previous one is rewritten whenever it fits.
    if (picture.width() != numx || picture.height() != numy || picture.format() != QImage::Format_RGB32)
        picture = QImage(numx, numy, QImage::Format_RGB32);
    if (picture.isNull())
        return;
    // Like QImage's own conversion: missing table entries are black, and RGB32 is opaque.
    QRgb lut[256];
    for (int k = 0; k < 256; ++k)
        lut[k] = 0xff000000u | (k < table.size() ? table[k] : 0u);
    const uint8_t* in = indices.data();
    uchar* bits = picture.bits();
    const qsizetype stride = picture.bytesPerLine();
    for (int32_t y = 0; y < numy; ++y) {
        QRgb* out = reinterpret_cast<QRgb*>(bits + y * stride);
        const uint8_t* row = in + static_cast<int64_t>(y) * numx;
        for (int32_t x = 0; x < numx; ++x)
            out[x] = lut[row[x]];
    }
}

void mark_pixels(const std::vector<int32_t>& pixels, int32_t markValue, QImage& picture)
{
    if (markValue <= -99999 || picture.isNull())
        return;
    const int32_t numx = picture.width();
    const int32_t numy = picture.height();
    const int64_t present = std::min<int64_t>(static_cast<int64_t>(numx) * numy, static_cast<int64_t>(pixels.size()));
    uchar* bits = picture.bits();
    const qsizetype stride = picture.bytesPerLine();
    for (int64_t i = 0; i < present; ++i) {
        if (pixels[i] <= markValue)
            reinterpret_cast<QRgb*>(bits + (i / numx) * stride)[i % numx] = 0xffff0000u;
    }
}

QImage grey_copy(const QImage& picture)
{
    if (picture.format() != QImage::Format_RGB32 || picture.isNull())
        return QImage();
    QImage grey(picture.width(), picture.height(), QImage::Format_Grayscale8);
    if (grey.isNull())
        return QImage();
    const int width = picture.width();
    for (int y = 0; y < picture.height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        uchar* out = grey.scanLine(y);
        // Checked a row at a time, without a branch per pixel, so that the loop vectorises.
        uint32_t colour = 0;
        for (int x = 0; x < width; ++x) {
            const uint32_t p = in[x];
            colour |= ((p >> 16) ^ (p >> 8)) & 0xff;
            colour |= ((p >> 8) ^ p) & 0xff;
            out[x] = static_cast<uchar>(p);
        }
        if (colour != 0)
            return QImage();
    }
    return grey;
}
