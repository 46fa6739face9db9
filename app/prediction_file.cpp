#include "prediction_file.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>

#include "binary_fields.h"
#include "number_text.h"
#include "text_lines.h"

namespace {

// Binary layout.
const qsizetype kHeaderSize = 162;
const qsizetype kHeaderLineSize = 54;
const qsizetype kMatrixColumn = 14;
const qsizetype kMatrixFieldWidth = 13;
const qsizetype kRecordSize = 84;

// Text layout: the tokens of a reflection line.
const size_t kMatrixRowTokens = 5;
const size_t kReflectionTokens = 15;
const size_t kProfileTokens = 21;
const double kZetaCut = 0.1;

// The binary records are little-endian whatever the host.
double leFloat(const unsigned char* p) { return bytes_to_float(p, false); }

int32_t leInt(const unsigned char* p) { return bytes_to_int(p, false); }

PredictionRecord reflectionFromTokens(const std::string_view* t, size_t count)
{
    PredictionRecord r;
    r.h = tokenToInt(t[0]);
    r.k = tokenToInt(t[1]);
    r.l = tokenToInt(t[2]);
    r.x = tokenToDouble(t[3]) - 0.5;
    r.y = tokenToDouble(t[4]) - 0.5;
    r.z = tokenToDouble(t[5]);
    r.a = tokenToDouble(t[6]);
    r.b = tokenToDouble(t[7]);
    r.sigmaZ = tokenToDouble(t[8]);
    r.flag = tokenToInt(t[10]);
    r.zeta = tokenToDouble(t[13]);
    r.angle = tokenToDouble(t[14]);
    if (count >= kProfileTokens) {
        r.sxx = tokenToDouble(t[15]);
        r.syy = tokenToDouble(t[16]);
        r.szz = tokenToDouble(t[17]);
        r.sxy = tokenToDouble(t[18]);
        r.sxz = tokenToDouble(t[19]);
        r.syz = tokenToDouble(t[20]);
    }
    return r;
}

// The matrix of the binary header; false when one of its nine numbers does not convert.
bool headerMatrix(const unsigned char* header, PredictionMatrix& m)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const char* field = reinterpret_cast<const char*>(header) + kHeaderLineSize * i + kMatrixColumn +
                                kMatrixFieldWidth * j;
            if (read_number(field, field + kMatrixFieldWidth, m[i][j]) != NumberRead::ok)
                return false;
        }
    return true;
}

PredictionRecord reflectionFromBytes(const unsigned char* p)
{
    PredictionRecord r;
    r.x = leFloat(p + 0) - 0.5;
    r.y = leFloat(p + 4) - 0.5;
    r.z = leFloat(p + 8);
    r.a = leFloat(p + 12);
    r.b = leFloat(p + 16);
    r.sigmaZ = leFloat(p + 20);
    r.zeta = leFloat(p + 32);
    r.angle = leFloat(p + 36);
    r.sxx = leFloat(p + 40);
    r.syy = leFloat(p + 44);
    r.szz = leFloat(p + 48);
    r.sxy = leFloat(p + 52);
    r.sxz = leFloat(p + 56);
    r.syz = leFloat(p + 60);
    r.h = leInt(p + 64);
    r.k = leInt(p + 68);
    r.l = leInt(p + 72);
    r.flag = leInt(p + 80);
    return r;
}

}  // namespace

double predictionResolution(const PredictionMatrix& m, int32_t h, int32_t k, int32_t l)
{
    double sum = 0.0;
    for (const auto& row : m) {
        const double v = row[0] * h + row[1] * k + row[2] * l;
        sum += v * v;
    }
    const double n = std::sqrt(sum);
    return n > 0 ? 1.0 / n : n;
}

bool isBinaryPredictionFile(const QString& file) { return file.contains(QLatin1String(".bin")); }

PredictionSet readPredictionFile(const QString& file)
{
    return isBinaryPredictionFile(file) ? readPredictionBinary(file) : readPredictionText(file);
}

PredictionSet readPredictionText(const QString& file)
{
    PredictionSet set;
    QFile f(file);
    if (!openForReading(f, QStringLiteral("prediction file")))
        return set;

    PredictionMatrix m{};
    int matrixRows = 0;
    std::string_view tokens[kProfileTokens];
    LineReader lines(f);
    std::string_view line;
    try {
        while (lines.next(line)) {
            const size_t count = splitTokens(line, tokens, kProfileTokens);
            if (count == kMatrixRowTokens) {
                // Rows after the third are counted, not kept; the count then no longer gives
                // resolutions to the reflections that follow.
                if (matrixRows < 3)
                    for (int j = 0; j < 3; ++j)
                        m[matrixRows][j] = tokenToDouble(tokens[2 + j]);
                if (matrixRows < 4)
                    ++matrixRows;
            } else if (count >= kReflectionTokens) {
                if (tokenToDouble(tokens[13]) < kZetaCut)
                    continue;
                PredictionRecord r = reflectionFromTokens(tokens, count);
                if (matrixRows == 3)
                    r.resolution = predictionResolution(m, r.h, r.k, r.l);
                set.add(r);
            }
        }
    } catch (const std::bad_alloc&) {
        // The records read so far stay; the program goes on with them.
        reportSetCut(QStringLiteral("prediction file"), file, set.records.size());
    }
    reportLongLines(lines, QStringLiteral("prediction file"), file);
    if (lines.failed())
        reportFileProblem(QStringLiteral("cannot read prediction file \"%1\" to its end: %2")
                              .arg(file, f.errorString()));
    return set;
}

PredictionSet readPredictionBinary(const QString& file)
{
    PredictionSet set;
    QFile f(file);
    if (!openForReading(f, QStringLiteral("prediction file")))
        return set;
    const auto readProblem = [&] {
        reportFileProblem(QStringLiteral("cannot read prediction file \"%1\": %2").arg(file, f.errorString()));
    };
    unsigned char header[kHeaderSize];
    const qint64 got = f.read(reinterpret_cast<char*>(header), kHeaderSize);
    if (got < 0) {
        readProblem();
        return set;
    }
    if (got < kHeaderSize) {
        reportFileProblem(QStringLiteral("prediction file \"%1\" holds %2 bytes, fewer than its %3-byte header")
                              .arg(file, QString::number(got), QString::number(kHeaderSize)));
        return set;
    }

    PredictionMatrix m{};
    if (!headerMatrix(header, m)) {
        m = PredictionMatrix{};
        reportFileProblem(QStringLiteral("prediction file \"%1\": the matrix in its header does not read as "
                                         "numbers; resolutions are 0")
                              .arg(file));
    }
    // The records are read in blocks, not the whole file at once: a file of hundreds of megabytes
    // then costs its records only, and as many of them as memory holds are kept.
    try {
        const qint64 records = std::max<qint64>(0, (f.size() - kHeaderSize) / kRecordSize);
        set.records.reserve(static_cast<size_t>(records));
    } catch (const std::bad_alloc&) {
        // Only a guess from the size: the records may still fit as they come, or some of them.
    } catch (const std::length_error&) {
    }
    constexpr qint64 kBlockRecords = 4096;
    std::unique_ptr<unsigned char[]> block(new unsigned char[kBlockRecords * kRecordSize]);
    qint64 held = 0;  // bytes of a record begun at the end of the previous block
    try {
        for (;;) {
            const qint64 n = f.read(reinterpret_cast<char*>(block.get()) + held, kBlockRecords * kRecordSize - held);
            if (n < 0) {
                readProblem();
                break;
            }
            held += n;
            const qint64 whole = held / kRecordSize;
            for (qint64 i = 0; i < whole; ++i) {
                PredictionRecord r = reflectionFromBytes(block.get() + kRecordSize * i);
                r.resolution = predictionResolution(m, r.h, r.k, r.l);
                set.add(r);
            }
            // Bytes after the last whole record are kept for the next block, or ignored at the end.
            std::memmove(block.get(), block.get() + kRecordSize * whole, static_cast<size_t>(held % kRecordSize));
            held %= kRecordSize;
            if (n == 0)
                break;
        }
    } catch (const std::bad_alloc&) {
        reportSetCut(QStringLiteral("prediction file"), file, set.records.size());
    }
    return set;
}
