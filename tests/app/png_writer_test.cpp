// The fast PNG writer: every picture comes back from Qt's reader pixel for pixel, alpha included,
// whatever the band size and the number of threads; and the file holds up to a reader written
// here with zlib alone (chunk lengths and CRCs, the zlib stream and its checksum, filter bytes,
// RGBA samples).
#include <QByteArray>
#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QThreadPool>
#include <QtEndian>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <zlib.h>

#include "png_writer.h"

namespace {

// Scrambled but reproducible values for every channel, alpha included.
QRgb scrambled(int x, int y)
{
    uint32_t v = uint32_t(x) * 0x9E3779B1u ^ uint32_t(y) * 0x85EBCA77u;
    v ^= v >> 15;
    v *= 0x2C1B3C6Du;
    v ^= v >> 13;
    return v;
}

QImage scrambledPicture(int width, int height, QImage::Format format = QImage::Format_ARGB32)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, scrambled(x, y));
    return format == QImage::Format_ARGB32 ? image : image.convertToFormat(format);
}

// Every alpha from 0 to 255 along a row, each with several colours, some brighter than their alpha.
QImage alphaRamp()
{
    QImage image(256, 4, QImage::Format_ARGB32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 256; ++x)
            image.setPixel(x, y, qRgba(255 - x, (x * 7 + y * 50) & 255, y * 85, x));
    return image;
}

// A painted picture as the export makes one: transparent where nothing is drawn, a grey
// gradient, an antialiased red circle.
QImage transparentMargins()
{
    QImage image(97, 61, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int x = 10; x < 80; ++x)
        painter.fillRect(x, 5, 1, 40, QColor(x * 3, x * 3, x * 3));
    painter.setPen(QPen(QColor(255, 0, 0, 200), 2.5));
    painter.drawEllipse(QPointF(50, 30), 20.3, 17.1);
    painter.end();
    return image;
}

QImage decode(const QByteArray& png)
{
    QImage decoded;
    EXPECT_TRUE(decoded.loadFromData(png, "PNG"));
    return decoded;
}

// Compares pixel for pixel as straight ARGB, naming the first difference.
void expectSamePixels(const QImage& expected, const QImage& actual)
{
    ASSERT_EQ(expected.size(), actual.size());
    const QImage a = expected.convertToFormat(QImage::Format_ARGB32);
    const QImage b = actual.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            ASSERT_EQ(a.pixel(x, y), b.pixel(x, y)) << "at " << x << ", " << y;
}

struct Case {
    const char* name;
    QImage (*picture)();
    int bandRows;  // 0: the writer's own choice
};

const Case kCases[] = {
    {"OnePixel", [] { return scrambledPicture(1, 1); }, 0},
    {"OneRowBands", [] { return scrambledPicture(5, 9); }, 1},
    {"OddWidths", [] { return scrambledPicture(333, 7); }, 0},
    {"AlphaRamp", alphaRamp, 0},
    {"TransparentMargins", transparentMargins, 0},
    // 50 rows in bands of 7: the last band holds one row.
    {"HeightNotAMultipleOfTheBand", [] { return scrambledPicture(37, 50); }, 7},
    // Wide rows and the writer's own band height: several bands.
    {"LargerThanOneBand", [] { return scrambledPicture(1201, 300); }, 0},
    {"BandTallerThanThePicture", [] { return scrambledPicture(13, 11); }, 1000000},
    // Other formats are stored as the straight-alpha picture Qt would convert them to.
    {"Premultiplied", [] { return scrambledPicture(31, 17, QImage::Format_ARGB32_Premultiplied); }, 0},
    {"Opaque", [] { return scrambledPicture(31, 17, QImage::Format_RGB32); }, 0},
    {"Grey", [] { return scrambledPicture(31, 17, QImage::Format_Grayscale8); }, 0},
};

class PngRoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(PngRoundTrip, QtReadsBackEveryPixel)
{
    const QImage picture = GetParam().picture();
    const QByteArray png = encodePng(picture, GetParam().bandRows);
    ASSERT_FALSE(png.isEmpty());
    const QImage decoded = decode(png);
    EXPECT_EQ(decoded.format(), QImage::Format_ARGB32);
    expectSamePixels(picture, decoded);
}

INSTANTIATE_TEST_SUITE_P(PngWriter, PngRoundTrip, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct Chunk {
    std::string type;
    QByteArray data;
};

// Splits the file into its chunks, checking the signature, every length and every CRC.
std::vector<Chunk> readChunks(const QByteArray& png)
{
    std::vector<Chunk> chunks;
    EXPECT_TRUE(png.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)));
    qsizetype at = 8;
    while (at < png.size()) {
        EXPECT_LE(at + 12, png.size()) << "chunk header cut short";
        if (at + 12 > png.size())
            break;
        const uint32_t length = qFromBigEndian<uint32_t>(png.constData() + at);
        EXPECT_LE(at + 12 + qsizetype(length), png.size()) << "chunk cut short";
        if (at + 12 + qsizetype(length) > png.size())
            break;
        const auto* typeAndData = reinterpret_cast<const Bytef*>(png.constData() + at + 4);
        const uint32_t crc = qFromBigEndian<uint32_t>(png.constData() + at + 8 + length);
        Chunk chunk{std::string(png.constData() + at + 4, 4), png.mid(at + 8, length)};
        EXPECT_EQ(crc32(0, typeAndData, 4 + length), crc) << "CRC of chunk " << chunks.size() << " " << chunk.type;
        chunks.push_back(chunk);
        at += 12 + length;
    }
    return chunks;
}

// Inflates the zlib stream; zlib itself checks the header and the adler32 at its end.
QByteArray inflateAll(const QByteArray& stream, size_t expected)
{
    QByteArray out(qsizetype(expected) + 1, '\0');
    z_stream z{};
    EXPECT_EQ(inflateInit(&z), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.constData()));
    z.avail_in = uInt(stream.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END) << (z.msg ? z.msg : "");
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the end of the zlib stream";
    out.resize(qsizetype(z.total_out));
    inflateEnd(&z);
    return out;
}

TEST(PngWriter, StandardFileReadWithZlibAlone)
{
    const QImage picture = scrambledPicture(203, 150);
    const std::vector<Chunk> chunks = readChunks(encodePng(picture, 16));
    ASSERT_GE(chunks.size(), 3u);
    EXPECT_EQ(chunks.front().type, "IHDR");
    EXPECT_EQ(chunks.back().type, "IEND");
    EXPECT_TRUE(chunks.back().data.isEmpty());

    const QByteArray& ihdr = chunks.front().data;
    ASSERT_EQ(ihdr.size(), 13);
    EXPECT_EQ(qFromBigEndian<uint32_t>(ihdr.constData()), 203u);
    EXPECT_EQ(qFromBigEndian<uint32_t>(ihdr.constData() + 4), 150u);
    EXPECT_EQ(ihdr.mid(8), QByteArray("\x08\x06\x00\x00\x00", 5)) << "8-bit RGBA, deflate, no interlace";

    // The IDAT chunks follow each other without another chunk between them.
    QByteArray stream;
    size_t first = 0, last = 0;
    for (size_t i = 0; i < chunks.size(); ++i)
        if (chunks[i].type == "IDAT") {
            first = first ? first : i;
            last = i;
            stream += chunks[i].data;
        }
    for (size_t i = first; i <= last; ++i)
        EXPECT_EQ(chunks[i].type, "IDAT");

    const size_t rowBytes = 1 + 4 * 203;
    const QByteArray rows = inflateAll(stream, rowBytes * 150);
    ASSERT_EQ(size_t(rows.size()), rowBytes * 150);
    for (int y = 0; y < 150; ++y) {
        const auto* row = reinterpret_cast<const unsigned char*>(rows.constData()) + y * rowBytes;
        ASSERT_EQ(row[0], 0) << "filter of row " << y;
        for (int x = 0; x < 203; ++x) {
            const QRgb p = picture.pixel(x, y);
            const unsigned char* s = row + 1 + 4 * x;
            ASSERT_EQ(qRgba(s[0], s[1], s[2], s[3]), p) << "at " << x << ", " << y;
        }
    }
}

// The bands are joined in order whoever deflates them: one thread writes the same bytes as many,
// also when one thread's bands fill more than the room its first band made (a scrambled picture
// hardly compresses: 6.4 MB of rows).
TEST(PngWriter, OneThreadWritesTheSameFile)
{
    struct Size {
        int width, height, bandRows;
    };
    for (const Size& size : {Size{301, 97, 5}, Size{1600, 1000, 0}}) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        const QImage picture = scrambledPicture(size.width, size.height);
        const QByteArray parallel = encodePng(picture, size.bandRows);
        QThreadPool* pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        const QByteArray serial = encodePng(picture, size.bandRows);
        pool->setMaxThreadCount(threads);
        EXPECT_EQ(serial, parallel);
        expectSamePixels(picture, decode(serial));
    }
}

// The chunks other than the pixels' are those Qt's writer stores for the same picture, with the
// same content: the resolution survives the change of writer.
TEST(PngWriter, SameResolutionAsQtsWriter)
{
    QImage picture = scrambledPicture(20, 10);
    picture.setDotsPerMeterX(3937);
    picture.setDotsPerMeterY(2835);
    QByteArray qtPng;
    QBuffer buffer(&qtPng);
    ASSERT_TRUE(QImageWriter(&buffer, "png").write(picture));
    auto metadata = [](const QByteArray& png) {
        std::vector<std::pair<std::string, QByteArray>> kept;
        for (const Chunk& chunk : readChunks(png))
            if (chunk.type != "IDAT" && chunk.type != "IHDR")
                kept.emplace_back(chunk.type, chunk.data);
        return kept;
    };
    EXPECT_EQ(metadata(encodePng(picture)), metadata(qtPng));
    EXPECT_EQ(decode(encodePng(picture)).dotsPerMeterX(), 3937);
}

TEST(PngWriter, NoFileForAPictureWithoutPixels)
{
    EXPECT_TRUE(encodePng(QImage()).isEmpty());
}

}  // namespace
