// Encoding a picture as PNG: rows converted to RGBA bytes and deflated band by band on all cores,
// the way pigz does, then wrapped in PNG chunks written here with zlib's crc32.
//
// The chunks are written by hand rather than through libpng: libpng deflates the rows itself,
// one stream on one core, and the container is only a signature and three kinds of chunk.
#include "png_writer.h"

#include <QImage>
#include <QtEndian>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>
#include <vector>
#include <zlib.h>

#include "large_buffer.h"
#include "parallel_parts.h"

namespace {

// Each band starts deflating with an empty history, which costs its first kilobytes a little
// compression; half a megabyte of rows keeps that loss negligible and still cuts a 6-megapixel
// picture into dozens of bands, enough to keep every core busy to the end.
constexpr size_t kBandBytes = 512 * 1024;
// A band's deflated bytes go into one IDAT chunk, whose length must stay below 2^31: deflate
// never grows a gibibyte by more than a fraction of a percent.
constexpr size_t kMaxBandBytes = size_t(1) << 30;

// A deflate stream kept from band to band (reset, not made anew: making and freeing its quarter
// of a megabyte for every band faulted in fresh pages each time and, as the memory went back to
// the system, made the other cores flush their TLBs), with its row buffer and the room its bands'
// deflated bytes go to, one band after another.
struct Deflater {
    z_stream z{};
    std::unique_ptr<unsigned char[]> row;
    size_t rowBytes = 0;
    // Left uninitialised: deflate writes a fraction of the room it may need, and the rest is
    // then never touched (clearing it would cost a page fault per 4 KiB).
    std::unique_ptr<unsigned char[]> out;
    size_t capacity = 0;
    size_t used = 0;

    Deflater() = default;
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    ~Deflater() { deflateEnd(&z); }

    // Room for `more` further bytes after the used ones, keeping those.
    void reserve(size_t more)
    {
        if (capacity - used >= more)
            return;
        // Doubling keeps the copies of earlier bands' bytes to one per byte on average.
        const size_t larger = std::max(2 * capacity, used + more);
        std::unique_ptr<unsigned char[]> room(new unsigned char[larger]);
        advise_huge_pages(room.get(), larger);
        std::copy_n(out.get(), used, room.get());
        out = std::move(room);
        capacity = larger;
    }
};

// The deflaters of one picture: a band takes a free one (made when none is), and gives it back
// for the next band, so that there are about as many as threads deflate at once.
class Deflaters {
public:
    Deflater* take()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!free_.empty()) {
                Deflater* d = free_.back();
                free_.pop_back();
                return d;
            }
        }
        auto d = std::make_unique<Deflater>();
        // Level 1: on a detector picture, levels 2 and 3 write files 5 and 12 % smaller in 1.2 and
        // 1.8 times the time; the export is waited for, the file is written once.
        if (deflateInit2(&d->z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return nullptr;
        std::lock_guard<std::mutex> lock(mutex_);
        all_.push_back(std::move(d));
        return all_.back().get();
    }
    void give(Deflater* d)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(d);
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<Deflater>> all_;
    std::vector<Deflater*> free_;
};

struct Band {
    int firstRow = 0;
    int rows = 0;
    Deflaters* deflaters = nullptr;
    // Where the band's deflated bytes are: in its deflater's room, from `offset` on.
    const Deflater* deflater = nullptr;
    size_t offset = 0;
    size_t size = 0;
    uLong adler = 1;  // adler32 (which starts at 1) of the band's rows as PNG stores them
    bool failed = false;
    const unsigned char* bytes() const { return deflater ? deflater->out.get() + offset : nullptr; }
};

size_t pngRowBytes(const QImage& image)
{
    return 1 + 4 * size_t(image.width());
}

// One row as PNG stores it: the filter byte (0, none), then R, G, B, A for each pixel.
// Format_ARGB32 pixels are host-order words 0xAARRGGBB; rotated to 0xRRGGBBAA and stored big-endian
// they give those bytes on any host.
void packRow(const QRgb* in, int width, unsigned char* out)
{
    *out++ = 0;
    for (int x = 0; x < width; ++x, out += 4)
        qToBigEndian<quint32>((in[x] << 8) | (in[x] >> 24), out);
}

// Runs deflate until it has taken all input and, for a flush, written all output, growing the
// output when it fills up (which the room made at the start of the band makes rare).
bool pump(Deflater& d, int flush)
{
    do {
        if (d.z.avail_out == 0) {
            // What the band wrote so far is kept with the earlier bands' bytes.
            d.used = size_t(d.z.next_out - d.out.get());
            d.reserve(d.capacity / 2 + 64);
            d.z.next_out = d.out.get() + d.used;
            d.z.avail_out = uInt(std::min<size_t>(d.capacity - d.used, UINT_MAX));
        }
        const int result = deflate(&d.z, flush);
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
            return false;
    } while (d.z.avail_out == 0);
    return true;
}

// Deflates the band's rows as a raw deflate stream (the zlib header and checksum are written
// once, around all bands). A band other than the last ends byte-aligned with a full flush and
// without a final block, so the bands' bytes joined one after the other form one stream.
bool deflateRows(const QImage& image, Band& band, bool last, Deflater& d)
{
    const size_t rowBytes = pngRowBytes(image);
    if (d.rowBytes != rowBytes) {
        d.row.reset(new unsigned char[rowBytes]);
        d.rowBytes = rowBytes;
    }
    const size_t start = d.used;
    d.reserve(deflateBound(&d.z, uLong(rowBytes * band.rows)) + 64);
    d.z.next_out = d.out.get() + start;
    d.z.avail_out = uInt(std::min<size_t>(d.capacity - start, UINT_MAX));
    for (int y = band.firstRow; y < band.firstRow + band.rows; ++y) {
        packRow(reinterpret_cast<const QRgb*>(image.constScanLine(y)), image.width(), d.row.get());
        band.adler = adler32_z(band.adler, d.row.get(), rowBytes);
        d.z.next_in = d.row.get();
        d.z.avail_in = uInt(rowBytes);
        if (!pump(d, Z_NO_FLUSH))
            return false;
    }
    if (!pump(d, last ? Z_FINISH : Z_FULL_FLUSH))
        return false;
    band.deflater = &d;
    band.offset = start;
    band.size = d.z.total_out;
    d.used = start + band.size;
    return true;
}

void deflateBand(const QImage& image, Band& band, bool last)
{
    Deflater* d = band.deflaters->take();
    if (!d) {
        band.failed = true;
        return;
    }
    try {
        band.failed = deflateReset(&d->z) != Z_OK || !deflateRows(image, band, last, *d);
    } catch (const std::bad_alloc&) {
        band.failed = true;
    }
    band.deflaters->give(d);
}

void appendBigEndian(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

struct Piece {
    const void* data;
    size_t size;
};

// A chunk whose data is the pieces one after the other.
void appendChunk(QByteArray& out, const char (&type)[5], std::initializer_list<Piece> pieces)
{
    size_t size = 0;
    for (const Piece& piece : pieces)
        size += piece.size;
    appendBigEndian(out, quint32(size));
    out.append(type, 4);
    uLong crc = crc32_z(0, reinterpret_cast<const Bytef*>(type), 4);
    for (const Piece& piece : pieces) {
        // zlib answers 0 for no data at all, not the running value.
        if (piece.size == 0)
            continue;
        out.append(static_cast<const char*>(piece.data), qsizetype(piece.size));
        crc = crc32_z(crc, static_cast<const Bytef*>(piece.data), piece.size);
    }
    appendBigEndian(out, quint32(crc));
}

QByteArray encodeArgb32(const QImage& image, int bandRows)
{
    const size_t rowBytes = pngRowBytes(image);
    if (bandRows <= 0)
        bandRows = int(std::max<size_t>(1, kBandBytes / rowBytes));
    bandRows = std::min({bandRows, image.height(), int(std::max<size_t>(1, kMaxBandBytes / rowBytes))});

    Deflaters deflaters;
    std::vector<Band> bands;
    for (int y = 0; y < image.height(); y += bandRows) {
        bands.emplace_back();
        bands.back().firstRow = y;
        bands.back().rows = std::min(bandRows, image.height() - y);
        bands.back().deflaters = &deflaters;
    }
    const Band* lastBand = &bands.back();
    for_each_part(int64_t(bands.size()), int(bands.size()),
                  [&](int k, int64_t, int64_t) { deflateBand(image, bands[size_t(k)], &bands[size_t(k)] == lastBand); });

    uLong adler = adler32(0, nullptr, 0);
    size_t size = 8 + 25 + 21 + 12 + 2 + 4;  // signature, IHDR, pHYs, IEND, zlib header, checksum
    for (const Band& band : bands) {
        if (band.failed)
            return {};
        adler = adler32_combine(adler, band.adler, z_off_t(rowBytes * band.rows));
        size += 12 + band.size;
    }
    // The zlib header of a stream with a 32 KiB window deflated at the fastest level, and the
    // stream's checksum of all rows: they go with the first and the last band's bytes.
    const unsigned char zlibHeader[] = {0x78, 0x01};
    unsigned char checksum[4];
    qToBigEndian(quint32(adler), checksum);

    QByteArray png;
    png.reserve(qsizetype(size));
    png.append("\x89PNG\r\n\x1a\n", 8);
    unsigned char header[13];
    qToBigEndian(quint32(image.width()), header);
    qToBigEndian(quint32(image.height()), header + 4);
    header[8] = 8;   // bits per sample
    header[9] = 6;   // RGBA
    header[10] = 0;  // deflate
    header[11] = 0;  // adaptive filtering, with every row's filter "none"
    header[12] = 0;  // not interlaced
    appendChunk(png, "IHDR", {{header, sizeof header}});
    // The resolution, as Qt's own writer records it.
    if (image.dotsPerMeterX() > 0 || image.dotsPerMeterY() > 0) {
        unsigned char resolution[9];
        qToBigEndian(quint32(std::max(image.dotsPerMeterX(), 0)), resolution);
        qToBigEndian(quint32(std::max(image.dotsPerMeterY(), 0)), resolution + 4);
        resolution[8] = 1;  // per metre
        appendChunk(png, "pHYs", {{resolution, sizeof resolution}});
    }
    for (const Band& band : bands)
        appendChunk(png, "IDAT",
                    {{zlibHeader, &band == &bands.front() ? sizeof zlibHeader : 0},
                     {band.bytes(), band.size},
                     {checksum, &band == &bands.back() ? sizeof checksum : 0}});
    appendChunk(png, "IEND", {});
    return png;
}

}  // namespace

QByteArray encodePng(const QImage& picture, int bandRows)
{
    if (picture.isNull())
        return {};
    try {
        const QImage image =
            picture.format() == QImage::Format_ARGB32 ? picture : picture.convertToFormat(QImage::Format_ARGB32);
        if (image.isNull())
            return {};
        return encodeArgb32(image, bandRows);
    } catch (const std::bad_alloc&) {
        return {};
    }
}
