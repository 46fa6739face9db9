// The SPOT.XDS reader on any file content, the per-frame selection over what it read, and the
// overlay of one frame built and rendered. Input: the overlay settings (fuzz_overlays.h), then
// the file.
#include <QString>
#include <cstdint>

#include "fuzz_overlays.h"
#include "fuzz_support.h"
#include "spot_file.h"
#include "spot_set.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const OverlayFuzzSettings overlay = take_overlay_settings(data, size);
    const QString path = QString::fromStdString(fuzz_file("SPOT.XDS", data, size));
    const SpotSet set = readSpotFile(path);
    for (double frame : {-1.0, 0.0, 1.0, 2.5, 100.0, 1e9})
        spotsForFrame(set, frame);
    render_overlays({}, {{spotsForFrame(set, overlay.frame), 0xff377eb8}}, overlay.zoom);
    return 0;
}
