// Spots of a SPOT.XDS file and their selection for one frame.
#pragma once
#include <QRgb>
#include <vector>

// One observed spot; x and y in scene units (pixels, 0-based, the file's values shifted by -0.5),
// z in frame numbers.
struct SpotRecord {
    double z = 0.0;
    double intensity = 0.0;
    double x = 0.0;
    double y = 0.0;
};

// The spots of one file. Whenever `sorted` is true the records are in ascending z, which lets a
// frame's window be found by binary search.
class SpotSet {
public:
    SpotSet() = default;
    void add(const SpotRecord& record);
    void clear();
    // Ascending z; spots of equal z may change their order. Spots whose z is not a number go last
    // (they belong to no frame).
    void sort();

    std::vector<SpotRecord> records;
    bool sorted = true;
};

// The spots of one set selected for the current frame, with the set's opaque colour.
struct SpotOverlaySet {
    std::vector<SpotRecord> records;
    QRgb colour = 0;
};

// Copies of the spots with N - 1 - delta < z <= N + delta, in set order; delta is "spt:delta",
// read on every call.
std::vector<SpotRecord> spotsForFrame(const SpotSet& set, double frame);
