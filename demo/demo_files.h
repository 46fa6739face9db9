// The files of the demo: a numbered series of frames, the prediction file that predicts their
// reflections, and the SPOT.XDS file that lists them as found spots.
#pragma once
#include <string>
#include <vector>

#include "demo_model.h"

struct DemoFiles {
    std::vector<std::string> frames;  // demo_0001.cbf, demo_0002.cbf, ...
    std::string predictions;          // demo_filter.txt
    std::string spots;                // SPOT.XDS
};

// Text form of a prediction file: the three rows of the reciprocal matrix, then one line per
// reflection with its 3-D profile (positions in the files' convention, 0.5 beyond the scene's).
std::string demo_prediction_text(const DemoGeometry& g, const std::vector<DemoReflection>& reflections);

// SPOT.XDS lines: x, y, z, intensity, h, k, l of each reflection recorded on the series.
std::string demo_spot_text(const DemoGeometry& g, const std::vector<DemoReflection>& reflections);

// Writes the whole demo into folder (created when missing), the SPOT.XDS file last. Throws
// std::runtime_error naming the file that cannot be written.
DemoFiles write_demo(const std::string& folder, const DemoGeometry& g = DemoGeometry());
