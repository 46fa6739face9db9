// PNG encoding of an export picture: Qt's writer as the batch export calls it (quality 80, zlib's
// fastest level, libpng's adaptive row filters, one core) side by side with the banded writer
// (rows unfiltered, bands deflated on the global thread pool; also limited to one thread, to
// show what the parallel bands add). The pictures are what a user exports: a 6- and a
// 16-megapixel frame of the demo generator in grey, black module gaps, a few red marks.
//
// Run:  build/bench/png_writer_bench   (compare wall times within one run; the machines are shared)
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QThreadPool>
#include <algorithm>
#include <cmath>

#include "bench_support.h"
#include "png_writer.h"

namespace {

// Counts drawn as the view draws them by default: a logarithmic grey scale, dark where the
// counts are high; module gaps black. A few antialiased red circles stand for predictions.
QImage makePicture(int index)
{
    const DetectorSize& size = kDetectorSizes[index];
    const std::vector<int32_t> counts = demo_counts(size);
    QImage image(size.width, size.height, QImage::Format_ARGB32);
    for (int y = 0; y < size.height; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width; ++x) {
            const int32_t v = counts[size_t(y) * size.width + x];
            const int grey = v < 0 ? 0 : 255 - std::min(255, int(std::lround(40 * std::log2(1.0 + v))));
            row[x] = qRgb(grey, grey, grey);
        }
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::red, 1.5));
    for (int i = 0; i < 40; ++i)
        painter.drawEllipse(QPointF((i * 977) % size.width, (i * 1409) % size.height), 6, 6);
    return image;
}

const QImage& picture(int index)
{
    static const QImage pictures[] = {makePicture(0), makePicture(1)};
    return pictures[index];
}

void label(benchmark::State& state, int index, qsizetype bytes)
{
    label_size(state, kDetectorSizes[index]);
    state.counters["MB"] = bytes / 1e6;
}

void BM_QtWriter(benchmark::State& state)
{
    const int index = int(state.range(0));
    const QImage& image = picture(index);
    qsizetype bytes = 0;
    for (auto _ : state) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        writer.setQuality(80);
        if (!writer.write(image)) {
            state.SkipWithError("Qt's writer failed");
            break;
        }
        bytes = buffer.size();
    }
    label(state, index, bytes);
}

// Second argument: threads of the global pool, 0 for all it has.
void BM_BandedWriter(benchmark::State& state)
{
    const int index = int(state.range(0));
    const QImage& image = picture(index);
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    if (state.range(1) > 0)
        pool->setMaxThreadCount(int(state.range(1)));
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QByteArray png = encodePng(image);
        if (png.isEmpty()) {
            state.SkipWithError("the banded writer failed");
            break;
        }
        bytes = png.size();
    }
    pool->setMaxThreadCount(threads);
    label(state, index, bytes);
}

BENCHMARK(BM_QtWriter)->ArgName("frame")->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BandedWriter)
    ->ArgNames({"frame", "threads"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    use_offscreen_platform();
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    picture(0), picture(1);  // generated before the clock runs
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
