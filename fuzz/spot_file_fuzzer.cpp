// The SPOT.XDS reader on any file content, then the per-frame selection over what it read.
#include <QString>
#include <cstdint>

#include "fuzz_support.h"
#include "spot_file.h"
#include "spot_set.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = QString::fromStdString(fuzz_file("SPOT.XDS", data, size));
    const SpotSet set = readSpotFile(path);
    for (double frame : {-1.0, 0.0, 1.0, 2.5, 100.0, 1e9})
        spotsForFrame(set, frame);
    return 0;
}
