// The prediction-file readers on any file content, the per-frame selection over what they read,
// and the overlay of one frame built and rendered. Input: the overlay settings (fuzz_overlays.h),
// then a byte that chooses the form (bit 0 set: binary, else text), then the file.
#include <QString>
#include <cstdint>

#include "fuzz_overlays.h"
#include "fuzz_support.h"
#include "prediction_file.h"
#include "prediction_set.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const OverlayFuzzSettings overlay = take_overlay_settings(data, size);
    if (size < 1)
        return 0;
    const bool binary = data[0] & 1;
    const QString path = QString::fromStdString(fuzz_file(binary ? "input.bin" : "input.txt", data + 1, size - 1));
    const PredictionSet set = binary ? readPredictionBinary(path) : readPredictionText(path);
    // Every record of a binary file takes 84 bytes after the 162-byte header.
    if (binary && set.records.size() > (size - 1 < 162 ? 0 : (size - 1 - 162) / 84))
        fuzz_fail("more binary prediction records than the file holds");
    for (double frame : {-1.0, 0.0, 1.0, 2.5, 100.0, 1e9})
        predictionsForFrame(set, frame);
    render_overlays({{predictionsForFrame(set, overlay.frame), 0xffe41a1c}}, {}, overlay.zoom);
    return 0;
}
