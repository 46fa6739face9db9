// Turning a frame's raw pixel values into statistics, a logarithmic contrast window and 8-bit
// colour indices, with the frame report on a text stream. No widget needed.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "image_header.h"
#include "settings.h"

// The display settings one conversion reads, already turned into numbers.
struct DisplaySettings {
    bool autoLow = true;   // "img:contrast-low" is "@" (or not a number)
    float low = 0.0f;
    bool autoHigh = true;  // "img:contrast-high" is "@" (or not a number)
    float high = 0.0f;
    int32_t verbose = 0;         // "set:verbose"
    bool invert = false;         // "img:contrast-invert" other than "0"
    int32_t markValue = -99999;  // "img:mark-value"; this value or less marks nothing
};

DisplaySettings read_display_settings(const SettingsMap& map);

// Values from lower to upper inclusive are valid pixels of a frame.
struct PixelBounds {
    int32_t lower;
    int32_t upper;
};
PixelBounds pixel_bounds(const ImageHeader& h);

inline bool is_valid_pixel(int32_t v, int32_t lower, int32_t upper) { return lower <= v && v <= upper; }

// The logarithmic value of a valid pixel: v itself up to 1, log2(v + 1) in single precision above.
float log2p1_single(int32_t v);
// The same rounded from double precision.
float log2p1_double(int32_t v);

// What the conversion found; printed in the frame report.
struct FrameStatistics {
    int64_t pixels = 0;   // numx * numy, 0 for a non-positive size
    int64_t missing = 0;  // pixels the pixel vector does not hold
    int64_t valid = 0;
    int64_t invalid = 0;  // missing pixels included
    int32_t minValue = 999999;
    int32_t maxValue = -999999;
    float minLog = 999999.0f;
    float maxLog = 0.0f;
    double averageValue = 0.0;
    double averageLog = 0.0;
    double varianceValue = 0.0;
    double varianceLog = 0.0;
    float percentilePosition[11] = {};  // relative position in % of 1, 2, 5, ... 99; -1 when not reached
    float qc = 0.0f;                    // contrast window in log2p1 units, after the overrides
    float qd = 0.0f;
    double indexShareSum = 0.0;  // sum of the 256 colour-index shares
};

extern const int PERCENTILES[11];

// Prints the four sample rows of the frame report (20 values from each quarter of the height).
void print_sample_rows(std::ostream& out, const std::vector<int32_t>& pixels, int32_t numx, int32_t numy);

// Values below this are counted in tables rather than looked at pixel by pixel.
constexpr int32_t LOG_TABLE_SIZE = 1 << 16;

// The part of a frame the view keeps colour indices and a picture for: the rows the file gave,
// the last one completed with invalid pixels. A file that ends inside the first row keeps only
// what it gave. Everything beyond is invalid and drawn without being stored, so what is held
// follows the file, not the size its header claims.
struct StoredBlock {
    int32_t width = 0;
    int32_t height = 0;
    int64_t size() const { return static_cast<int64_t>(width) * height; }
};
StoredBlock stored_block(int32_t numx, int32_t numy, int64_t present);

// Working memory of the conversion, kept from frame to frame so that large frames allocate
// nothing.
struct ConversionBuffers {
    std::vector<uint32_t> valueCounts;     // pixels of each value below LOG_TABLE_SIZE
    std::vector<int32_t> largeValues;      // valid values from LOG_TABLE_SIZE up, in pixel order
    uint8_t indexOfValue[LOG_TABLE_SIZE];  // colour index of each value below LOG_TABLE_SIZE
};

// Statistics, histogram, percentiles, contrast window and colour indices of one frame, with
// their report lines on out (each line flushed). indices is resized to the frame's stored block
// and reused from frame to frame; pixels beyond the end of `pixels` count as invalid, and those
// inside the block get colour index 0. Throws std::bad_alloc when the block cannot be had.
FrameStatistics convert_frame(const std::vector<int32_t>& pixels, const ImageHeader& h, const DisplaySettings& s,
                              ConversionBuffers& buffers, std::vector<uint8_t>& indices, std::ostream& out);

// Low and high display limits of a list of values (sorted in place): the extremes of short
// lists, a trimmed range of longer ones.
std::pair<float, float> value_range(std::vector<float>& values);

// Mean of the non-negative values in 32 rings around (cx, cy), one line per non-empty ring.
void print_radial_profile(std::ostream& out, const std::vector<float>& values, int64_t nx, int64_t ny,
                          float cx, float cy);
