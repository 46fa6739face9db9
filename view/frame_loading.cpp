#include <QFile>
#include <QGraphicsScene>
#include <algorithm>
#include <ctime>
#include <iostream>

#include "frame_conversion.h"
#include "graphics_view.h"
#include "image_reader.h"
#include "settings.h"

void GraphicsView::loadFrame(QString file)
{
    const clock_t t0 = clock();
    std::cout << "Loading " << file.toStdString() << std::endl;
    // Only the first picture ever shown is fitted to the window; later ones keep the user's zoom.
    const bool firstLoad = displayImage.isNull();
    removeOverlaySets();

    ImageReader reader;
    const std::string path = QFile::encodeName(file).toStdString();
    if (reader.open(path) != 0) {
        std::cout << "imagereader::open(" << file.toStdString() << ") failed" << std::endl;
        // The old picture stays on screen, but nothing may be read out of it any more.
        pixelValues.clear();
        std::fill(colourIndices.begin(), colourIndices.end(), uint8_t{1});
        scene->update(QRectF());
        return;
    }

    std::cout << std::endl << "Reading header" << std::endl;
    frameHeader = reader.get_header();
    reader.print_header(frameHeader);

    std::cout << "Reading image data" << std::endl;
    pixelValues.clear();
    if (frameHeader.numx > 0 && frameHeader.numy > 0) {
        // Room for the decoder, but never more values than the file has bytes: a header may
        // claim any size.
        const double wanted = frameHeader.numx * 1.2 * frameHeader.numy;
        const double bound = static_cast<double>(reader.data.size());
        pixelValues.reserve(static_cast<size_t>(std::min(wanted, bound)));
    }
    reader.read_data(pixelValues, setting_integer(settings, "read-data:verbose", 0));
    print_sample_rows(std::cout, pixelValues, frameHeader.numx, frameHeader.numy);
    std::cout << "Closing image file" << std::endl;
    reader.close();
    std::cout << "File read" << std::endl;
    std::cout << "it took " << static_cast<double>(clock() - t0) / 1000000 << " seconds to load the frame."
              << std::endl;
    displayFrame(firstLoad);
}
