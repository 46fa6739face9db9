/*
 * Turns a frame's 8-bit colour indices into an opaque RGB32 picture through a 256-entry lookup,
 * painting ranges of rows in parallel and rewriting the caller's picture when its size and format
 * already match. A picture holding only a frame's first pixels can be padded to the whole frame
 * with one invalid colour. Pixels at or below a mark value can be painted red, and an all-grey
 * RGB32 picture can be narrowed to 8-bit grey. Functions that allocate report a lack of memory as
 * false or a null picture, not by throwing.
 */
#include "frame_picture.h"

#include <QColor>

#include <algorithm>
#include <cstring>
#include <utility>

#include "large_buffer.h"
#include "parallel_parts.h"

QVector<QRgb> grey_table(bool inverted)
{
    QVector<QRgb> table(256);
    for (int i = 0; i < 256; ++i) {
        // Not inverted, entry 0 is white (level 255); inverted, entry 0 is black.
        const int level = inverted ? i : 255 - i;
        table[i] = qRgb(level, level, level);
    }
    return table;
}

QRgb picture_colour(const QVector<QRgb>& table, int k)
{
    // Like QImage's own conversion: missing table entries are black, and RGB32 is opaque.
    return 0xff000000u | (k < table.size() ? table[k] : 0u);
}

bool paint_picture(const std::vector<uint8_t>& indices, int32_t numx, int32_t numy, const QVector<QRgb>& table,
                   QImage& picture, int parts)
{
    const StoredBlock block = stored_block(numx, numy, static_cast<int64_t>(indices.size()));
    // A block without pixels, or fewer indices than it covers, gives a null picture but still
    // counts as success.
    if (block.size() == 0 || static_cast<int64_t>(indices.size()) < block.size()) {
        picture = QImage();
        return true;
    }
    // A fresh picture of several megapixels costs far more in page faults than the conversion
    // itself, so the previous one is rewritten whenever it fits.
    if (picture.width() != block.width || picture.height() != block.height ||
        picture.format() != QImage::Format_RGB32) {
        QImage fresh(block.width, block.height, QImage::Format_RGB32);
        if (fresh.isNull())
            return false;
        // Its pages are not touched yet: huge ones fault in hundreds of times faster.
        advise_huge_pages(fresh.bits(), static_cast<size_t>(fresh.sizeInBytes()));
        picture = std::move(fresh);
    }
    // Building all 256 colours once leaves one table read per pixel; with a 3-entry table, indices
    // 3 to 255 all read opaque black.
    QRgb lut[256];
    for (int k = 0; k < 256; ++k)
        lut[k] = picture_colour(table, k);
    const uint8_t* in = indices.data();
    // On a picture shared with another QImage, bits() first copies it apart, which can fail.
    uchar* bits = picture.bits();
    if (!bits)  // shared with another picture and no memory to part from it
        return false;
    const qsizetype stride = picture.bytesPerLine();
    const int rowParts = parts_for(block.size(), parts);
    // Each part writes only its own rows [first, last), so the parts never touch the same output.
    for_each_part(block.height, rowParts, [&](int, int64_t first, int64_t last) {
        for (int64_t y = first; y < last; ++y) {
            QRgb* out = reinterpret_cast<QRgb*>(bits + y * stride);
            const uint8_t* row = in + y * block.width;
            for (int32_t x = 0; x < block.width; ++x)
                out[x] = lut[row[x]];
        }
    });
    return true;
}

QImage completed_picture(const QImage& stored, int32_t numx, int32_t numy, QRgb invalid, bool bounded)
{
    const int64_t given = static_cast<int64_t>(stored.width()) * stored.height();
    const int64_t whole = static_cast<int64_t>(std::max(0, numx)) * std::max(0, numy);
    // With a stored picture of 1000 x 10 pixels and bounded set, a 1000 x 160 frame passes the
    // limit of 16 times and a 1000 x 161 frame is refused.
    if (stored.isNull() || (stored.format() != QImage::Format_RGB32 && stored.format() != QImage::Format_Grayscale8) ||
        stored.width() > numx || stored.height() > numy ||
        whole > kMostCompletedPixels || (bounded && whole > given * kMostCompletion))
        return QImage();
    QImage picture(numx, numy, stored.format());
    if (picture.isNull())
        return QImage();
    advise_huge_pages(picture.bits(), static_cast<size_t>(picture.sizeInBytes()));
    picture.fill(QColor::fromRgb(invalid));
    // depth() / 8 is 4 for RGB32 and 1 for grey, so only the stored width of each row is copied
    // and the rest of the row keeps the invalid fill.
    const size_t rowBytes = static_cast<size_t>(stored.width()) * static_cast<size_t>(stored.depth() / 8);
    for (int y = 0; y < stored.height(); ++y)
        std::memcpy(picture.scanLine(y), stored.constScanLine(y), rowBytes);
    return picture;
}

void mark_pixels(const std::vector<int32_t>& pixels, int32_t markValue, QImage& picture)
{
    if (markValue <= -99999 || picture.isNull())
        return;
    const int32_t numx = picture.width();
    const int32_t numy = picture.height();
    // Only as many pixels as both the picture and the values hold are checked, so a short value
    // vector marks only what it has.
    const int64_t present = std::min<int64_t>(static_cast<int64_t>(numx) * numy, static_cast<int64_t>(pixels.size()));
    uchar* bits = picture.bits();
    if (!bits)
        return;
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
        // One non-grey pixel in any row rejects the whole picture, dropping the rows already
        // copied.
        if (colour != 0)
            return QImage();
    }
    return grey;
}
