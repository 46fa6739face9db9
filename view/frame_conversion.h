// Turning a frame's raw pixel values into statistics, a logarithmic contrast window and 8-bit
// colour indices, with the frame report on a text stream. No widget needed.
#pragma once
#include <algorithm>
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

// A valid pixel whose histogram bin falls outside 0..255; reported, not counted.
struct BinOutside {
    int64_t index;
    int32_t value;
    float log;
    double bin;
};

// What the pixels of a frame are like: the statistics of the frame report. Every number
// depends on the pixel values alone, not on the settings.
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
    uint64_t histogram[256] = {};       // valid pixels by bin of L over 0..maxLog
    std::vector<BinOutside> outside;    // in pixel order; none can come from a finite maxLog
    float percentilePosition[11] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};  // relative position in % of
                                                                            // 1, 2, 5, ... 99; -1 when not reached
    double percentileShare[11] = {};    // cumulative share in % at that position
};

// The contrast window in log2p1 units: the automatic one and the one used after the settings.
struct ContrastWindow {
    float autoQc = 0.0f;
    float autoQd = 0.0f;
    float qc = 0.0f;
    float qd = 0.0f;
};

// Everything one conversion found.
struct FrameConversion {
    FrameStatistics statistics;
    ContrastWindow window;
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

// The values from `lowest` to `highest` inclusive; none while lowest is above highest.
struct ValueSpan {
    int32_t lowest = LOG_TABLE_SIZE;
    int32_t highest = -1;
    bool empty() const { return highest < lowest; }
    int64_t size() const { return empty() ? 0 : int64_t{highest} - lowest + 1; }
    void add(const ValueSpan& other)
    {
        lowest = std::min(lowest, other.lowest);
        highest = std::max(highest, other.highest);
    }
};

// Working memory of the conversion, kept from frame to frame so that large frames allocate
// nothing.
struct ConversionBuffers {
    std::vector<uint32_t> valueCounts;               // per part, pixels of each value below LOG_TABLE_SIZE
    std::vector<std::vector<int32_t>> largeValues;   // per part, valid values from LOG_TABLE_SIZE up, in pixel order
    uint8_t indexOfValue[LOG_TABLE_SIZE];            // colour index of each value below LOG_TABLE_SIZE
    // The values below LOG_TABLE_SIZE the frame has: the merged counts are 0 outside, and
    // indexOfValue is only filled in between, so that a frame of close values does not pay for
    // whole tables.
    ValueSpan counted;
    // For a frame of far fewer pixels than that span, its distinct values in it, ascending, so
    // that neither does a frame of a few scattered values; empty otherwise. The passes over the
    // tables go over these values, or over the whole span when there are none.
    std::vector<int32_t> countedValues;
    const uint32_t* merged() const { return valueCounts.data(); }  // counts of the whole frame, once merged
};

// The passes over the pixels below are split into `parts` parts run in parallel (0 chooses
// from the frame's size and the thread pool); the results do not depend on the split.

// The statistics of a frame; leaves the frame's value counts in buffers for colour_indices.
// Pixels beyond the end of `pixels` count as invalid.
FrameStatistics frame_statistics(const std::vector<int32_t>& pixels, const ImageHeader& h, ConversionBuffers& buffers,
                                 int parts = 0);

// The automatic window of the statistics, then the overrides of the settings.
ContrastWindow contrast_window(const FrameStatistics& st, const DisplaySettings& s);

// The frame report from the XDS type to the empty line after the window, each line flushed.
void print_frame_report(std::ostream& out, const ImageHeader& h, const FrameStatistics& st, const ContrastWindow& w,
                        const DisplaySettings& s);

// Colour indices of the frame's stored block into `indices` (resized, reused from frame to
// frame), the pixels the file did not give 0; returns the sum of the 256 shares of the indices
// over the whole frame. Needs the value counts that frame_statistics left in buffers.
double colour_indices(const std::vector<int32_t>& pixels, const ImageHeader& h, const FrameStatistics& st,
                      const ContrastWindow& w, ConversionBuffers& buffers, std::vector<uint8_t>& indices,
                      int parts = 0);

// The last line of the frame report.
void print_index_shares(std::ostream& out, double shareSum);

// The whole conversion: statistics, report, window and colour indices, with their report lines
// on out. Throws std::bad_alloc when the stored block cannot be had.
FrameConversion convert_frame(const std::vector<int32_t>& pixels, const ImageHeader& h, const DisplaySettings& s,
                              ConversionBuffers& buffers, std::vector<uint8_t>& indices, std::ostream& out,
                              int parts = 0);

// Low and high display limits of a list of values (sorted in place): the extremes of short
// lists, a trimmed range of longer ones.
std::pair<float, float> value_range(std::vector<float>& values);

// Mean of the non-negative values in 32 rings around (cx, cy), one line per non-empty ring.
void print_radial_profile(std::ostream& out, const std::vector<float>& values, int64_t nx, int64_t ny,
                          float cx, float cy);
