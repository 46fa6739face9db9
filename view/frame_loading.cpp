// GraphicsView's frame loading: an image file read into pixel values, then converted and shown.
#include <QFile>
#include <QGraphicsScene>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>
#include <new>

#include "formats.h"
#include "frame_conversion.h"
#include "graphics_view.h"
#include "image_reader.h"
#include "large_buffer.h"
#include "settings.h"

void GraphicsView::loadFrame(QString file)
{
    const clock_t t0 = clock();
    std::cout << "Loading " << file.toStdString() << std::endl;
    // Only the first picture ever shown is fitted to the window; later ones keep the user's zoom.
    const bool firstLoad = !frameShown;
    clearOverlays();

    // A buffer that cannot be had (file data, pixels, indices, picture) ends the load as an
    // unreadable file does: the previous frame stays on screen, nothing aborts.
    const ImageHeader previous = frameHeader;
    bool shown = false;
    refusedError = 0;
    try {
        shown = readFrame(file);
        if (shown) {
            std::cout << "it took " << static_cast<double>(clock() - t0) / 1000000 << " seconds to load the frame."
                      << std::endl;
            shown = displayFrame(firstLoad);
            if (!shown)  // its picture could not be had
                refusedError = ENOMEM;
        }
    } catch (const std::bad_alloc&) {
        refusedError = ENOMEM;
    }
    if (!shown) {
        std::cout << "imagereader::open(" << file.toStdString() << ") failed" << std::endl;
        frameHeader = previous;
        abandonFrame();
    }
}

bool GraphicsView::readFrame(const QString& file)
{
    ImageReader reader;
    const std::string path = QFile::encodeName(file).toStdString();
    if (reader.open(path) != 0) {
        refusedError = reader.refused_error;
        return false;
    }

    std::cout << std::endl << "Reading header" << std::endl;
    frameHeader = reader.get_header();
    reader.print_header(frameHeader);

    std::cout << "Reading image data" << std::endl;
    // The decoder replaces whatever the vector holds; handing it the previous frame's values
    // instead of an emptied vector lets it write in place, which is faster than appending.
    if (frameHeader.numx > 0 && frameHeader.numy > 0) {
        // Room for the decoder, but a header may claim any size: never more than the file holds.
        // The buffer grows only when the decoder could need more than it has, not whenever the
        // file is a few bytes longer than the last, and never by copying the values it replaces.
        const double pixels = static_cast<double>(frameHeader.numx) * frameHeader.numy;
        const double bound = static_cast<double>(max_values_in_file(frameHeader.format, reader.data.size()));
        reserve_large_for_overwrite(pixelValues, static_cast<size_t>(std::min(pixels, bound)),
                                    static_cast<size_t>(std::min(1.2 * pixels, bound)));
    }
    reader.read_data(pixelValues, setting_integer("read-data:verbose"));
    if (reader.too_many_pixels)
        return false;
    print_sample_rows(std::cout, pixelValues, frameHeader.numx, frameHeader.numy);
    std::cout << "Closing image file" << std::endl;
    reader.close();
    std::cout << "File read" << std::endl;
    return true;
}

QString GraphicsView::refusalReason(int error)
{
    return error == ENOMEM ? QStringLiteral("not enough memory to load the frame")
                           : QString::fromLocal8Bit(std::strerror(error));
}

bool GraphicsView::writesPixelValues() const
{
    // A zoom of z screen pixels per image pixel has determinant z squared: texts above 32.
    return transform().determinant() > 1024.0;
}

bool GraphicsView::releaseValuesNotDrawn()
{
    if (writesPixelValues())
        return false;
    indexImage = QImage();
    std::vector<int32_t>().swap(pixelValues);
    std::vector<uint8_t>().swap(colourIndices);
    std::vector<uint32_t>().swap(conversion.valueCounts);
    std::vector<std::vector<int32_t>>().swap(conversion.largeValues);
    return true;
}
