// What a small compressed file whose header claims far more rows than its values fill costs to
// export: the picture of what it holds, within about 2 GB of memory however large the claim.
#include <QColor>
#include <QImage>
#include <QImageReader>
#include <QString>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "capture.h"
#include "cbf_frame.h"
#include "sanitizer.h"
#include "test_files.h"
#include "xelpor_run.h"

namespace {

constexpr long long kColumns = 16384;
constexpr long long kGiven = 1LL << 27;  // the most values a frame may give: 8192 rows
constexpr long long kGivenRows = kGiven / kColumns;

// A PILATUS CBF of kGiven zeros (one byte each in the byte-offset stream) under a header claiming
// `rows` rows, as gzip members: about 130 kB. `zeros` is a gzip member of 16 MiB of zeros.
std::string claimingFile(long long rows, const std::string& zeros, const testfiles::TempDir& dir)
{
    const std::string header = "###CBF: PILATUS detector\r\nX-Binary-Size-Fastest-Dimension: " +
                               std::to_string(kColumns) + "\r\nX-Binary-Size-Second-Dimension: " +
                               std::to_string(rows) + "\r\n\r\n\x0c\x1a\x04\xd5";
    const std::string head = dir.file("head.gz");
    testfiles::write_gzip(head, testfiles::to_bytes(header));
    std::string content = testfiles::read_file(head);
    for (long long given = 0; given < kGiven; given += 16LL << 20)
        content += zeros;
    const std::string path = dir.file("claim_" + std::to_string(rows) + ".cbf.gz");
    testfiles::write_file(path, content);
    return path;
}

TEST(ClaimedFrameExport, FileGivingTheMostValuesCostsNoMoreForALargerClaim)
{
    if (testfiles::kAddressSanitizer)
        GTEST_SKIP() << "the sanitizer's shadow memory makes the memory figures meaningless";
    testfiles::TempDir dir;
    testfiles::write_gzip(dir.file("zeros.gz"), testfiles::Bytes(size_t{16} << 20, 0));
    const std::string zeros = testfiles::read_file(dir.file("zeros.gz"));
    // Two, four, eight and sixteen times the rows the file gives.
    for (const long long rows : {16384LL, 32768LL, 65536LL, 131072LL}) {
        SCOPED_TRACE(testing::Message() << kColumns << " x " << rows);
        const std::string frame = claimingFile(rows, zeros, dir);
        ASSERT_LT(testfiles::read_file(frame).size(), size_t{200000});
        const std::string out = dir.file("claim.png");
        // The limit keeps a faulty build from taking the machine's memory; the program needs far
        // less than it allows.
        const testfiles::RunResult run = testfiles::run_xelpor({frame, "--export=" + out, "--exportscale=0.02"},
                                                               {120, 3000000000LL});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("         valid pixels = " + std::to_string(kGiven) + " ("), std::string::npos);
        EXPECT_LT(run.peak_resident, 2000000000LL);

        // The given rows in the grey of zero, the rest in the white of invalid pixels; the device
        // row where they meet blends the two.
        const QImage picture = QImage(QString::fromStdString(out)).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(picture.size(), QSize(kColumns * 2 / 100, rows * 2 / 100));
        const int seam = static_cast<int>(kGivenRows * 2 / 100);
        for (int y = 0; y < picture.height(); ++y) {
            if (y == seam)
                continue;
            const QRgb expected = y < seam ? qRgb(254, 254, 254) : qRgb(255, 255, 255);
            for (int x = 0; x < picture.width(); ++x)
                ASSERT_EQ(picture.pixel(x, y), expected) << x << "," << y;
        }
    }
}

// The file of a frame of kColumns x `rows` values whose header claims `claimedRows` rows: the
// minimal PILATUS header, then the byte-offset stream, nothing after it.
std::string framePart(long long claimedRows, const std::string& stream)
{
    return "###CBF: PILATUS detector\r\nX-Binary-Size-Fastest-Dimension: " + std::to_string(kColumns) +
           "\r\nX-Binary-Size-Second-Dimension: " + std::to_string(claimedRows) + "\r\n\r\n\x0c\x1a\x04\xd5" +
           stream;
}

// A file that gives 2^26 values and 38 more, a whole frame's worth of rows, under a header that
// claims 16384 x 16384 pixels: drawn as the same values given as a complete 16384 x 4098 frame
// whose remaining pixels are invalid, also in the picture row where the given values end.
TEST(ClaimedFrameExport, WhereTheValuesOfALargeFileEndBlendsAsInTheFrameGivenInFull)
{
    constexpr long long kSeamGiven = (1LL << 26) + 38;
    constexpr long long kFullRows = kSeamGiven / kColumns + 2;
    testfiles::TempDir dir;
    {
        // Values across the contrast range, different from row to row and column to column.
        std::vector<int32_t> values(static_cast<size_t>(kColumns * kFullRows), -1);
        for (long long i = 0; i < kSeamGiven; ++i)
            values[size_t(i)] = static_cast<int32_t>((i * 7 + i / kColumns * 3) % 12);
        const std::string stream = testfiles::byte_offset_stream(values);
        // One byte a value, so the claimed frame's stream is the first values' part of it.
        ASSERT_EQ(stream.size(), values.size());
        testfiles::write_file(dir.file("full.cbf"), framePart(kFullRows, stream));
        testfiles::write_file(dir.file("claim.cbf"), framePart(kColumns, stream.substr(0, size_t(kSeamGiven))));
    }
    std::vector<QImage> pictures;
    QImageReader::setAllocationLimit(0);
    for (const std::string name : {"claim", "full"}) {
        const std::string out = dir.file(name + ".png");
        const testfiles::RunResult run =
            testfiles::run_xelpor({dir.file(name + ".cbf"), "--contrast-low=6", "--contrast-high=11",
                                   "--exportscale=0.5", "--export=" + out},
                                  {300});
        ASSERT_EQ(run.status, 0) << run.err;
        pictures.push_back(QImage(QString::fromStdString(out)).convertToFormat(QImage::Format_ARGB32));
    }
    const QImage& claim = pictures[0];
    const QImage& full = pictures[1];
    ASSERT_EQ(claim.size(), QSize(kColumns / 2, kColumns / 2));
    ASSERT_EQ(full.size(), QSize(kColumns / 2, kFullRows / 2));
    const QRgb invalid = full.pixel(full.width() - 1, full.height() - 1);
    int differing = 0;
    for (int y = 0; y < claim.height(); ++y) {
        const QRgb* drawn = reinterpret_cast<const QRgb*>(claim.constScanLine(y));
        const QRgb* expected = y < full.height() ? reinterpret_cast<const QRgb*>(full.constScanLine(y)) : nullptr;
        for (int x = 0; x < claim.width(); ++x)
            differing += drawn[x] != (expected ? expected[x] : invalid);
    }
    EXPECT_EQ(differing, 0);
}

}  // namespace
