// Batch export (--export=): the view rendered into a picture file. The MainWindow operations that
// only the export uses (exportSvg, exportRaster, readImageHeader) live here, not in main_window.cpp.
#include "batch_export.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSvgGenerator>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "command_line.h"
#include "graphics_view.h"
#include "image_reader.h"
#include "input_files.h"
#include "large_buffer.h"
#include "main_window.h"
#include "main_window_ui.h"
#include "parallel_parts.h"
#include "picture_file.h"
#include "png_writer.h"

namespace {

QByteArray failureLine(const QString& picture, const QString& reason)
{
    return "xelpor: cannot export \"" + picture.toUtf8() + "\": " + reason.toUtf8() + "\n";
}

// One line on standard error naming the picture file, for a batch run that ends without one.
void reportFailure(const QString& picture, const QString& reason)
{
    std::fputs(failureLine(picture, reason).constData(), stderr);
    std::fflush(stderr);
}

const char* const kOutOfMemory = "not enough memory to make the picture";

// The failure line of the export under way for a lack of memory, made before the memory runs out.
QByteArray outOfMemoryLine;

bool isEmpty(const QRectF& r) { return r.width() <= 0 || r.height() <= 0; }

// A picture dimension from a scaled length, truncated toward zero; lengths beyond what a
// picture can have are cut to the largest integer, for the size check to refuse. Lengths of 0
// or below stay what they are as far as a rectangle can hold them: no picture is made of them.
int truncatedLength(double length) { return static_cast<int>(std::clamp(length, -double(INT_MAX), double(INT_MAX))); }

// The scene drawn from the top left of a viewport of the output size, at the one scale for both
// directions that fits viewRect into it.
void fitViewport(GraphicsView* view, int verbosity, const QRect& outputRect, const QRectF& viewRect)
{
    view->viewport()->setFixedSize(outputRect.width(), outputRect.height());
    const double xscale = outputRect.width() / viewRect.width();
    const double yscale = outputRect.height() / viewRect.height();
    if (verbosity >= 1) {
        qDebug() << "xscale =" << xscale;
        qDebug() << "yscale =" << yscale;
    }
    const double s = std::min(xscale, yscale);
    view->setTransform(QTransform::fromScale(s, s));
}

QString pictureSizeProblem(const QRect& outputRect)
{
    return QString("no picture of %1 x %2 pixels can be made").arg(outputRect.width()).arg(outputRect.height());
}

// One gibibyte at four bytes a pixel: far above any detector at any sensible scale, and the
// largest picture that is made without asking first whether the machine can hold it.
constexpr int64_t kMostPicturePixels = int64_t(1) << 28;
// The JPEG format stores each side in 16 bits, but the library that writes it stops at 65500.
constexpr int kMostJpgSide = 65500;

// Why a picture of this size is not made, or an empty text: decided from the sizes alone, before
// anything is drawn or allocated.
QString pictureTooLarge(const QRect& outputRect, bool jpg)
{
    const int64_t width = outputRect.width(), height = outputRect.height();
    const QString size = QString("a picture of %1 x %2 pixels").arg(width).arg(height);
    if (width * height > kMostPicturePixels)
        return size + QString(" is more than the %1 pixels an export may have").arg(kMostPicturePixels);
    if (jpg && (width > kMostJpgSide || height > kMostJpgSide))
        return size + QString(" is more than the %1 pixels wide or high that a JPG can be").arg(kMostJpgSide);
    return QString();
}

bool isJpgSuffix(const QByteArray& suffix) { return suffix == "jpg" || suffix == "jpeg"; }

// A picture of 32-bit pixels on memory that the kernel may back with huge pages: faulting in a
// fresh picture of several megapixels page by page costs more than drawing and encoding it.
// The picture frees the memory when its last copy goes.
QImage largePicture(int width, int height, QImage::Format format)
{
    constexpr size_t kHugePage = size_t(2) << 20;
    const qsizetype bytesPerLine = qsizetype(width) * 4;
    const size_t bytes = size_t(bytesPerLine) * size_t(height);
    void* memory = std::aligned_alloc(kHugePage, (bytes + kHugePage - 1) / kHugePage * kHugePage);
    if (memory == nullptr)
        return QImage();
    advise_huge_pages(memory, bytes);
    return QImage(
        static_cast<uchar*>(memory), width, height, bytesPerLine, format, [](void* p) { std::free(p); }, memory);
}

void renderViewport(GraphicsView* view, QPainter& painter)
{
    view->viewport()->render(&painter, QPoint(0, 0), QRegion(),
                             QWidget::DrawWindowBackground | QWidget::DrawChildren);
}

}  // namespace

ImageHeader MainWindow::readImageHeader(QString file)
{
    ImageHeader header;
    ImageReader reader;
    if (reader.open(file.toStdString()) == 0) {
        header = reader.get_header();
        reader.close();
    }
    return header;
}

bool MainWindow::exportSvg(QString file, QRect outputRect, QRectF viewRect)
{
    return exportSvg(file, 0, outputRect, viewRect);
}

bool MainWindow::exportSvg(QString file, int verbosity, QRect outputRect, QRectF viewRect)
{
    GraphicsView* view = ui->graphicsView;
    if (verbosity >= 1) {
        qDebug() << "exporting image to SVG";
        qDebug() << "  viewRect" << viewRect;
        qDebug() << "  outputRect" << outputRect;
        qDebug() << "  ui->graphicsView->sceneRect()" << view->sceneRect();
    }
    if (outputRect.isEmpty()) {
        reportFailure(file, pictureSizeProblem(outputRect));
        return false;
    }
    const QString tooLarge = pictureTooLarge(outputRect, false);
    if (!tooLarge.isEmpty()) {
        reportFailure(file, tooLarge);
        return false;
    }
    if (isEmpty(viewRect))
        viewRect = view->sceneRect();
    fitViewport(view, verbosity, outputRect, viewRect);
    view->releaseValuesNotDrawn();
    if (verbosity >= 1)
        qDebug() << "  ui->graphicsView->sceneRect()" << view->sceneRect();
    view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (verbosity >= 1)
        qDebug() << "  ui->graphicsView->sceneRect()" << view->sceneRect();

    // A view that was never shown goes back to its top left corner when it is rendered; confined
    // to viewRect, as for a raster picture, it can show nothing else.
    view->setSceneRect(viewRect);

    // The generator stores the frame as a PNG at zlib's default level: a grey picture in one byte a
    // pixel instead of three takes a fifth of the time, and the file shows the same.
    view->drawPictureAsGrey();

    // Written by us as the generator goes, so that every failure of the file is seen with its
    // reason, and the document, which the generator already holds whole, is not held twice.
    PictureFile output(file);
    if (!output.create()) {
        reportFailure(file, output.failure());
        return false;
    }
    // The generator builds the whole document in memory before it writes it, and that may fail.
    // A painter whose end failed ends again when it is destroyed, and fails there where nothing
    // can catch it: after a failure the painter and its generator are left undestroyed (the
    // program ends after a failed export anyway).
    bool made = true;
    QSvgGenerator* generator = nullptr;
    QPainter* painter = nullptr;
    try {
        generator = new QSvgGenerator;
        generator->setOutputDevice(&output);
        generator->setSize(outputRect.size());
        generator->setViewBox(outputRect);
        generator->setTitle(currentFile);
        generator->setDescription(currentFile);
        painter = new QPainter(generator);
        renderViewport(view, *painter);
        painter->end();
        delete painter;
        delete generator;
    } catch (const std::bad_alloc&) {
        made = false;
    }
    const QString failure = output.finish(!made);
    if (!made || !failure.isEmpty()) {
        reportFailure(file, made ? failure : kOutOfMemory);
        return false;
    }
    qDebug() << "SVG image file written:" << file;
    return true;
}

bool MainWindow::exportRaster(QString file, int verbosity, QRect outputRect, QRectF viewRect)
{
    GraphicsView* view = ui->graphicsView;
    // The kind names the lines only; the writer follows the file name's suffix.
    const char* kind = file.contains(".jpg") ? "JPG" : "PNG";
    if (verbosity >= 1) {
        qDebug() << "exporting image to" << kind;
        qDebug() << "  viewRect" << viewRect;
        qDebug() << "  outputRect" << outputRect;
    }
    if (outputRect.isEmpty()) {
        reportFailure(file, pictureSizeProblem(outputRect));
        return false;
    }
    // The writer is chosen by the suffix; a name whose suffix names no picture format gets no
    // file at all rather than an empty one.
    const QByteArray suffix = QFileInfo(file).suffix().toLower().toLatin1();
    if (!QImageWriter::supportedImageFormats().contains(suffix)) {
        reportFailure(file, "no picture format is known for the suffix \"" + QString::fromLatin1(suffix) + "\"");
        return false;
    }
    const QString tooLarge = pictureTooLarge(outputRect, isJpgSuffix(suffix));
    if (!tooLarge.isEmpty()) {
        reportFailure(file, tooLarge);
        return false;
    }
    // Without an image there is nothing to confine the view to: keep the whole scene, as the SVG
    // export does.
    if (isEmpty(viewRect))
        viewRect = view->sceneRect();
    view->setSceneRect(viewRect);
    view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    fitViewport(view, verbosity, outputRect, viewRect);
    // The picture is made beside the frame's picture; the values behind that need not be held too.
    view->releaseValuesNotDrawn();

    QImage image = largePicture(outputRect.width(), outputRect.height(), QImage::Format_ARGB32);
    if (image.isNull()) {
        reportFailure(file, pictureSizeProblem(outputRect));
        return false;
    }
    // Transparent where the viewport does not reach (a picture rectangle away from 0, 0),
    // instead of whatever the memory held.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setViewport(outputRect);
    renderViewport(view, painter);
    painter.end();

    // Encoded in memory and written by us, so that every failure of the file is seen with its
    // reason; a picture the encoder refuses leaves no file behind.
    QByteArray encoded;
    if (suffix == "png") {
        // Qt's writer deflates on one core with adaptive row filters: several times slower on a
        // large detector's picture, for a larger file.
        encoded = encodePng(image);
        if (encoded.isEmpty()) {
            reportFailure(file, "not enough memory to encode the picture");
            return false;
        }
    } else {
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, suffix);
        if (!writer.write(image)) {
            reportFailure(file, writer.errorString());
            return false;
        }
    }
    const QString failure = writePictureFile(file, encoded);
    if (!failure.isEmpty()) {
        reportFailure(file, failure);
        return false;
    }
    qDebug() << kind << "image file written:" << file;
    return true;
}

std::optional<int> refuseExportOverInput(const StartupOptions& options)
{
    if (options.exportFile.empty())
        return std::nullopt;
    const QString input = inputAtExportPath(options);
    if (input.isEmpty())
        return std::nullopt;
    reportFailure(argumentFileName(options.exportFile), input);
    return 1;
}

int runBatchExport(MainWindow& window, StartupOptions& options)
{
    const int verbosity = options.verbosity;
    const QString exportFile = argumentFileName(options.exportFile);
    if (verbosity >= 1)
        qDebug() << "reading header";
    const QString imageFile = argumentFileName(options.imageFile);
    // Without an image of some size there is no picture to make, only an empty one.
    if (options.imageFile.empty()) {
        reportFailure(exportFile, "no image file given");
        window.close();
        return 1;
    }
    // A frame that did not load (a file that cannot be read, a buffer that could not be had)
    // leaves nothing to export, and reading the file again for its header would only repeat
    // the failure and its cost.
    const GraphicsView* view = window.findChild<GraphicsView*>("graphicsView");
    const bool loaded = !view || view->frameLoaded();
    const ImageHeader header = loaded ? window.readImageHeader(imageFile) : ImageHeader();
    if (header.numx <= 0 || header.numy <= 0) {
        // A file that could not be opened for want of a descriptor is not unreadable.
        const int refusal = view ? view->loadRefusal() : 0;
        const QString reason = refusal == EMFILE || refusal == ENFILE
                                   ? "cannot be opened: " + GraphicsView::refusalReason(refusal)
                                   : QStringLiteral("cannot be read");
        reportFailure(exportFile, "the image file \"" + imageFile + "\" " + reason);
        window.close();
        return 1;
    }

    // Qt paints large areas on its pool's threads and waits for them; with none to be had the
    // picture could never be finished.
    if (reserve_pool_threads() == 0) {
        reportFailure(exportFile, "no thread can be started to paint the picture");
        window.close();
        return 1;
    }

    QRectF& showrect = options.showrect;
    if (isEmpty(showrect)) {
        showrect = QRectF(0, 0, header.numx, header.numy);
        if (verbosity >= 1)
            qDebug() << "showrect set to" << showrect;
        window.setShowRect(showrect);
    } else if (verbosity >= 1) {
        qDebug() << "showrect already set to" << showrect;
    }

    QRect& exportrect = options.exportrect;
    if (!exportrect.isValid()) {
        const double scale = options.exportscale;
        exportrect = QRect(0, 0, truncatedLength(scale * showrect.width()), truncatedLength(scale * showrect.height()));
        if (verbosity >= 1)
            qDebug() << "exportrect size set to size of scaled showrect" << exportrect;
    } else if (verbosity >= 1) {
        qDebug() << "exportrect already set to" << exportrect;
    }

    // The exporter goes by what the name contains, anywhere in it.
    outOfMemoryLine = failureLine(exportFile, kOutOfMemory);
    bool written;
    if (exportFile.contains(".png") || exportFile.contains(".jpg"))
        written = window.exportRaster(exportFile, verbosity, exportrect, showrect);
    else if (exportFile.contains(".svg"))
        written = window.exportSvg(exportFile, verbosity, exportrect, showrect);
    else
        written = window.exportSvg(exportFile, exportrect, showrect);
    outOfMemoryLine.clear();
    window.close();
    return written ? 0 : 1;
}

bool abandonExportInProgress(bool outOfMemory)
{
    if (outOfMemoryLine.isEmpty())
        return false;
    PictureFile::dropPictureInProgress();
    if (outOfMemory)
        std::fputs(outOfMemoryLine.constData(), stderr);
    return true;
}
