#include "frame_conversion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "large_buffer.h"
#include "parallel_parts.h"

const int PERCENTILES[11] = {1, 2, 5, 10, 25, 50, 75, 90, 95, 98, 99};

namespace {

// L of every value below LOG_TABLE_SIZE, exactly as log2p1_single computes it.

const float* log_table()
{
    static const std::vector<float> table = [] {
        std::vector<float> t(LOG_TABLE_SIZE);
        for (int32_t v = 0; v < LOG_TABLE_SIZE; ++v)
            t[v] = log2p1_single(v);
        return t;
    }();
    return table.data();
}

// A share in percent with one decimal, truncated; 0 of nothing. A header may claim up to 2^62
// pixels, so the permille is taken in 128 bits.
double percent_share(int64_t count, int64_t total)
{
    if (total <= 0)
        return 0.0;
    return static_cast<double>(static_cast<int64_t>(static_cast<__int128>(count) * 1000 / total)) / 10.0;
}

}  // namespace

DisplaySettings read_display_settings(const SettingsMap& map)
{
    DisplaySettings s;
    const std::optional<float> low = setting_number_or_auto("img:contrast-low", map);
    const std::optional<float> high = setting_number_or_auto("img:contrast-high", map);
    s.autoLow = !low;
    s.low = low.value_or(s.low);
    s.autoHigh = !high;
    s.high = high.value_or(s.high);
    s.verbose = setting_integer("set:verbose", map);
    s.invert = setting_flag("img:contrast-invert", map);
    s.markValue = setting_integer("img:mark-value", map);
    return s;
}

PixelBounds pixel_bounds(const ImageHeader& h)
{
    // MarCCD and ADSC write 0 where the detector has no pixel.
    const int32_t lower = (h.format == FORMAT_MARCCD || h.format == FORMAT_ADSC) ? 1 : 0;
    const int32_t upper = h.ovld >= 1 ? h.ovld : 1073741824;
    return {lower, upper};
}

StoredBlock stored_block(int32_t numx, int32_t numy, int64_t present)
{
    if (numx <= 0 || numy <= 0 || present <= 0)
        return {};
    if (present < numx)
        return {static_cast<int32_t>(present), 1};
    const int64_t rows = std::min<int64_t>(numy, (present - 1) / numx + 1);
    return {numx, static_cast<int32_t>(rows)};
}

float log2p1_single(int32_t v)
{
    if (v <= 1)
        return static_cast<float>(v);
    return std::log2(static_cast<float>(static_cast<int64_t>(v) + 1));
}

float log2p1_double(int32_t v)
{
    if (v <= 1)
        return static_cast<float>(v);
    return static_cast<float>(std::log2(static_cast<double>(v) + 1.0));
}

void print_sample_rows(std::ostream& out, const std::vector<int32_t>& pixels, int32_t numx, int32_t numy)
{
    const int64_t size = static_cast<int64_t>(pixels.size());
    for (int j = 0; j < 4; ++j) {
        const int64_t row = static_cast<int64_t>(std::floor(numy * 0.25 * j));
        out << "  image(1...20" << "," << row + 1 << ") =";
        for (int64_t k = 0; k < 20; ++k) {
            const int64_t at = row * numx + k;
            if (at >= 0 && at < size)
                out << ' ' << pixels[at];
        }
        out << std::endl;
    }
}

namespace {

// L of any value: log2p1 of a valid one, the value itself otherwise.
inline float log_of(int32_t v, bool valid, const float* table)
{
    if (!valid)
        return static_cast<float>(v);
    return static_cast<uint32_t>(v) < static_cast<uint32_t>(LOG_TABLE_SIZE) ? table[v] : log2p1_single(v);
}

// Colour index of a value: 0 below the validity floor, 1 at it, 1 to 255 along the window above.
inline uint8_t colour_index(int32_t v, float l, int32_t lower, float qc, float qd)
{
    if (v < lower)
        return 0;
    if (v == lower || qd == qc)
        return 1;
    const float f = (l - qc) * 254.0f / (qd - qc) + 1.0f;
    return static_cast<uint8_t>(f >= 255.0f ? 255 : (f >= 1.0f ? static_cast<int32_t>(f) : 1));
}

// Sums of one group of equal values, added the same way whether the group is one pixel or many.
struct Sums {
    int64_t valid = 0;
    int64_t value = 0;
    double log = 0.0;
    int32_t minValue = 999999, maxValue = -999999;
    float minLog = 999999.0f, maxLog = 0.0f;

    void add(int32_t v, float l, uint32_t count)
    {
        valid += count;
        value += static_cast<int64_t>(v) * count;
        log += static_cast<double>(l) * count;
        minValue = std::min(minValue, v);
        maxValue = std::max(maxValue, v);
        minLog = std::min(minLog, l);
        maxLog = std::max(maxLog, l);
    }
};

struct Deviations {
    double dv = 0.0, dl = 0.0, dv2 = 0.0, dl2 = 0.0;

    void add(double dValue, double dLog, uint32_t count)
    {
        dv += dValue * count;
        dl += dLog * count;
        dv2 += dValue * dValue * count;
        dl2 += dLog * dLog * count;
    }
};

// Counts the pixels of [begin, end) by value into two tables (so that runs of equal values do
// not wait on each other) and keeps the valid values the tables do not reach, in pixel order.
// Returns the span of the values counted when told to look for it, the whole tables otherwise:
// it matters to the passes over the tables only while the pixels are fewer than the entries,
// and costs the pass over many pixels time.
template <bool findSpan>
ValueSpan count_values(const int32_t* px, int64_t begin, int64_t end, PixelBounds bounds, uint32_t* countsA,
                       uint32_t* countsB, std::vector<int32_t>& large)
{
    std::fill(countsA, countsA + LOG_TABLE_SIZE, 0u);
    std::fill(countsB, countsB + LOG_TABLE_SIZE, 0u);
    large.clear();
    ValueSpan span;
    if constexpr (!findSpan)
        span = {0, LOG_TABLE_SIZE - 1};
    auto count_pixel = [&](int32_t v, uint32_t* into) {
        if (static_cast<uint32_t>(v) < static_cast<uint32_t>(LOG_TABLE_SIZE)) {
            ++into[v];
            if constexpr (findSpan) {
                span.lowest = std::min(span.lowest, v);
                span.highest = std::max(span.highest, v);
            }
        } else if (is_valid_pixel(v, bounds.lower, bounds.upper))
            large.push_back(v);
    };
    int64_t i = begin;
    for (; i + 2 <= end; i += 2) {
        count_pixel(px[i], countsA);
        count_pixel(px[i + 1], countsB);
    }
    if (i < end)
        count_pixel(px[i], countsA);
    return span;
}

// Colour indices of [begin, end) into idx; the pixels whose value is outside the lookup table
// are counted by index into `counts` (the others are counted by value already).
void index_pixels(const int32_t* px, int64_t begin, int64_t end, const uint8_t* lookup, PixelBounds bounds,
                  const ContrastWindow& w, uint8_t* idx, uint64_t* counts)
{
    const float* table = log_table();
    for (int64_t i = begin; i < end; ++i) {
        const int32_t v = px[i];
        if (static_cast<uint32_t>(v) < static_cast<uint32_t>(LOG_TABLE_SIZE)) {
            idx[i] = lookup[v];
        } else {
            const bool valid = is_valid_pixel(v, bounds.lower, bounds.upper);
            const uint8_t k = colour_index(v, log_of(v, valid, table), bounds.lower, w.qc, w.qd);
            idx[i] = k;
            ++counts[k];
        }
    }
}

// Calls f(v) for each value below LOG_TABLE_SIZE the last frame counted may have, ascending.
template <typename F>
void for_each_counted(const ConversionBuffers& buffers, F&& f)
{
    if (!buffers.countedValues.empty()) {
        for (int32_t v : buffers.countedValues)
            f(v);
        return;
    }
    for (int32_t v = buffers.counted.lowest; v <= buffers.counted.highest; ++v)
        f(v);
}

// A frame of fewer pixels than 1/FEW_PIXELS of the span of its values has its values sorted out
// of the pixels rather than looked for in the tables.
constexpr int64_t FEW_PIXELS = 16;

int64_t pixels_of(const ImageHeader& h)
{
    return (h.numx > 0 && h.numy > 0) ? static_cast<int64_t>(h.numx) * h.numy : 0;
}

}  // namespace

FrameStatistics frame_statistics(const std::vector<int32_t>& pixels, const ImageHeader& h, ConversionBuffers& buffers,
                                 int parts)
{
    FrameStatistics st;
    const PixelBounds bounds = pixel_bounds(h);
    auto valid_at = [bounds](int32_t v) { return is_valid_pixel(v, bounds.lower, bounds.upper); };
    st.pixels = pixels_of(h);
    const int64_t present = std::min<int64_t>(st.pixels, static_cast<int64_t>(pixels.size()));
    st.missing = st.pixels - present;
    const int32_t* px = pixels.data();
    const float* table = log_table();

    // Every statistic depends on a pixel's value alone, so one pass counts the pixels of each
    // value below LOG_TABLE_SIZE, each part of the frame in tables of its own, and keeps the
    // rarer valid values above it; the statistics then go over values rather than pixels. The
    // counts are integers and merge exactly; the large values of the parts, taken part after
    // part, are in pixel order as if one thread had collected them. The passes over the tables
    // cover only the span of the values counted, the tables being 0 outside it, or only the
    // values themselves when a few pixels are scattered over a wide span.
    parts = parts_for(present, parts);
    const size_t tables = 2 * static_cast<size_t>(parts);
    reserve_large(buffers.valueCounts, tables * LOG_TABLE_SIZE);
    buffers.valueCounts.resize(std::max(buffers.valueCounts.size(), tables * LOG_TABLE_SIZE));
    if (buffers.largeValues.size() < static_cast<size_t>(parts))
        buffers.largeValues.resize(static_cast<size_t>(parts));
    uint32_t* counts = buffers.valueCounts.data();
    std::vector<ValueSpan> spans(static_cast<size_t>(parts));
    for_each_part(present, parts, [&](int k, int64_t begin, int64_t end) {
        uint32_t* own = counts + 2 * static_cast<size_t>(k) * LOG_TABLE_SIZE;
        std::vector<int32_t>& large = buffers.largeValues[static_cast<size_t>(k)];
        spans[static_cast<size_t>(k)] =
            end - begin < LOG_TABLE_SIZE
                ? count_values<true>(px, begin, end, bounds, own, own + LOG_TABLE_SIZE, large)
                : count_values<false>(px, begin, end, bounds, own, own + LOG_TABLE_SIZE, large);
    });
    ValueSpan span;
    for (const ValueSpan& s : spans)
        span.add(s);
    buffers.counted = span;
    std::vector<int32_t>& few = buffers.countedValues;
    few.clear();
    if (present * FEW_PIXELS < span.size()) {
        for (int64_t i = 0; i < present; ++i)
            if (static_cast<uint32_t>(px[i]) < static_cast<uint32_t>(LOG_TABLE_SIZE))
                few.push_back(px[i]);
        std::sort(few.begin(), few.end());
        few.erase(std::unique(few.begin(), few.end()), few.end());
        for (size_t t = 1; t < tables; ++t)
            for (int32_t v : few)
                counts[v] += counts[t * LOG_TABLE_SIZE + static_cast<size_t>(v)];
    } else {
        for_each_part(span.size(), parts, [&](int, int64_t begin, int64_t end) {
            for (size_t t = 1; t < tables; ++t) {
                const uint32_t* from = counts + t * LOG_TABLE_SIZE;
                for (int64_t v = span.lowest + begin; v < span.lowest + end; ++v)
                    counts[v] += from[v];
            }
        });
    }
    auto for_each_large = [&](auto&& f) {
        for (int k = 0; k < parts; ++k)
            for (int32_t v : buffers.largeValues[static_cast<size_t>(k)])
                f(v);
    };

    // Sums and extremes. The sum of the values is exact in 64 bits. Every valid L is 0, 1 or a
    // float of at least 1.5, hence a multiple of 2^-23 below 31; so are count * L (while a value
    // has fewer than 2^29 pixels) and every partial sum below 2^30, all exact in double: the
    // sum of L is the same in any order, pixel by pixel or value by value.
    Sums sums;
    for_each_counted(buffers, [&](int32_t v) {
        if (counts[v] > 0 && valid_at(v))
            sums.add(v, table[v], counts[v]);
    });
    for_each_large([&](int32_t v) { sums.add(v, log2p1_single(v), 1); });
    st.valid = sums.valid;
    st.invalid = st.pixels - sums.valid;
    st.minValue = sums.minValue;
    st.maxValue = sums.maxValue;
    st.minLog = sums.minLog;
    st.maxLog = sums.maxLog;
    const int64_t divisor = st.valid > 0 ? st.valid : 1;
    st.averageValue = static_cast<double>(sums.value) / divisor;
    st.averageLog = sums.log / divisor;

    // Deviations and the histogram of L over 256 bins, value by value: the deviations are not
    // exact, so they are always added in this order, ascending values then the large ones in
    // pixel order.
    const double scale = st.maxLog == 0.0f ? 1.0 : 1.0 / st.maxLog;
    const double avgV = st.averageValue, avgL = st.averageLog;
    Deviations dev;
    bool outside = false;
    auto add_value = [&](int32_t v, float l, uint32_t count) {
        dev.add(v - avgV, l - avgL, count);
        const double b = static_cast<double>(l) * 255.0 * scale;
        if (b > -1.0 && b < 256.0)
            st.histogram[static_cast<int>(b)] += count;
        else
            outside = true;
    };
    for_each_counted(buffers, [&](int32_t v) {
        if (counts[v] > 0 && valid_at(v))
            add_value(v, table[v], counts[v]);
    });
    for_each_large([&](int32_t v) { add_value(v, log2p1_single(v), 1); });
    // A bin outside 0..255 cannot come from an L between 0 and its maximum; should one turn up,
    // its pixels are reported in pixel order.
    for (int64_t i = 0; outside && i < present; ++i) {
        const int32_t v = px[i];
        if (!valid_at(v))
            continue;
        const float l = log_of(v, true, table);
        const double b = static_cast<double>(l) * 255.0 * scale;
        if (!(b > -1.0 && b < 256.0))
            st.outside.push_back({i, v, l, std::trunc(b)});
    }
    if (st.valid > 1) {
        const double n = static_cast<double>(st.valid);
        st.varianceValue = (dev.dv2 - dev.dv * dev.dv / n) / (n - 1.0);
        st.varianceLog = (dev.dl2 - dev.dl * dev.dl / n) / (n - 1.0);
    }

    // Normalised histogram and its running sum, then the percentiles.
    float running[256];
    double accumulated = 0.0;
    for (int k = 0; k < 256; ++k) {
        const float share = static_cast<float>(static_cast<double>(st.histogram[k]) / divisor);
        accumulated += share;
        running[k] = static_cast<float>(accumulated);
    }
    for (int j = 0; j < 11; ++j) {
        st.percentilePosition[j] = -1.0f;
        const float threshold = static_cast<float>(PERCENTILES[j]) / 100.0f;
        int k = 0;
        while (k < 256 && !(running[k] > threshold))
            ++k;
        if (k == 256)
            continue;
        st.percentileShare[j] = static_cast<int>(running[k] * 1000.0f) / 10.0;
        st.percentilePosition[j] = static_cast<float>((k + 1) * 1000 / 256) / 10.0f;
    }
    return st;
}

ContrastWindow contrast_window(const FrameStatistics& st, const DisplaySettings& s)
{
    const double sigmaLog = std::sqrt(st.varianceLog);
    ContrastWindow w;
    w.autoQc = static_cast<float>(std::max(0.25, st.averageLog - 1.5 * sigmaLog));
    w.autoQd = static_cast<float>(std::min(static_cast<double>(st.maxLog), st.averageLog + 3.5 * sigmaLog));
    w.qc = s.autoLow ? w.autoQc : s.low;
    w.qd = s.autoHigh ? w.autoQd : s.high;
    return w;
}

void print_frame_report(std::ostream& out, const ImageHeader& h, const FrameStatistics& st, const ContrastWindow& w,
                        const DisplaySettings& s)
{
    if (h.format == FORMAT_XDS_SPECIAL)
        out << "XDS_SPECIAL:type= " << h.xds_type << std::endl;
    if (st.missing > 0)
        out << " missing pixel values = " << st.missing << " (the file gave " << st.pixels - st.missing << " of "
            << st.pixels << "); counted as invalid" << std::endl;

    out << " Image characteristics:" << std::endl;
    out << "         valid pixels = " << st.valid << " ( " << percent_share(st.valid, st.pixels) << " %)"
        << std::endl;
    out << "       invalid pixels = " << st.invalid << " ( " << percent_share(st.invalid, st.pixels)
        << " %)" << std::endl;
    out << "        minimum value = " << st.minValue << " (log2p1 " << st.minLog << " )" << std::endl;
    out << "        maximum value = " << st.maxValue << " (log2p1 " << st.maxLog << " )" << std::endl;
    out << "        average value = " << st.averageValue << " (log2p1 " << st.averageLog << " )"
        << std::endl;
    for (const BinOutside& o : st.outside)
        out << " #QV:OBS:i,image,logscl,j: " << o.index << ' ' << o.value << ' ' << o.log << ' ' << o.bin
            << std::endl;
    const double sigmaLog = std::sqrt(st.varianceLog);
    out << "             variance = " << st.varianceValue << " (log2p1 " << st.varianceLog << " )" << std::endl;
    out << "                sigma = " << std::sqrt(st.varianceValue) << " (log2p1 " << sigmaLog << " )"
        << std::endl;

    for (int j = 0; j < 11; ++j) {
        const int p = PERCENTILES[j];
        const float rel = st.percentilePosition[j];
        if (rel == -1.0f)
            continue;
        const float position = rel * st.maxLog / 100.0f;
        out << (p < 10 ? "  " : " ") << "       " << p << " percentile ~ " << st.percentileShare[j]
            << " % ~ rel. index ~ " << rel / 100.0f << " value ~ " << std::exp2(position) - 1.0
            << " (log2p1 " << position << ")" << std::endl;
    }

    if (!s.autoLow)
        out << " qc reset from " << w.autoQc << " to " << w.qc << " (via --contrast-low= argument)" << std::endl;
    if (!s.autoHigh)
        out << " qd reset from " << w.autoQd << " to " << w.qd << " (via --contrast-high= argument)" << std::endl;
    out << std::endl;
    out << " qc,qd = " << w.qc << ' ' << w.qd << std::endl;
    out << " This corresponds to command-line arguments: --contrast-low=" << w.qc << " --contrast-high=" << w.qd
        << std::endl;
    if (s.verbose > 0) {
        const double scale = st.maxLog == 0.0f ? 1.0 : 1.0 / st.maxLog;
        const float p25 = st.percentilePosition[4];
        const float p75 = st.percentilePosition[6];
        const float spread = p75 - p25;
        out << " qc',qd' = " << w.qc * 255.0 * scale << ' ' << w.qd * 255.0 * scale << std::endl;
        out << " qqc,qqd = " << static_cast<float>(std::exp2(w.autoQc)) << ' '
            << static_cast<float>(std::exp2(w.autoQd)) << std::endl;
        out << " qlow,qhig = " << std::max(st.minLog, (p25 - 1.5f * spread) / 100.0f * st.maxLog) << ' '
            << std::min(st.maxLog, (p75 + 1.5f * spread) / 100.0f * st.maxLog) << std::endl;
    }
    out << std::endl;
}

double colour_indices(const std::vector<int32_t>& pixels, const ImageHeader& h, const FrameStatistics& st,
                      const ContrastWindow& w, ConversionBuffers& buffers, std::vector<uint8_t>& indices, int parts)
{
    const PixelBounds bounds = pixel_bounds(h);
    const int64_t present = st.pixels - st.missing;
    const float* table = log_table();

    // Looked up for the values the count tables hold, computed for the others. Missing pixels
    // get 0, those of the stored block in it, the others only in the counts. The shares of the
    // indices come from the same counts.
    uint8_t* lookup = buffers.indexOfValue;
    for_each_counted(buffers, [&](int32_t v) {
        const bool ok = is_valid_pixel(v, bounds.lower, bounds.upper);
        lookup[v] = colour_index(v, ok ? table[v] : static_cast<float>(v), bounds.lower, w.qc, w.qd);
    });
    const int64_t stored = stored_block(h.numx, h.numy, present).size();
    reserve_large(indices, static_cast<size_t>(stored));
    indices.resize(static_cast<size_t>(stored));
    uint8_t* idx = indices.data();

    parts = parts_for(present, parts);
    std::vector<std::array<uint64_t, 256>> partCounts(static_cast<size_t>(parts));
    const int32_t* px = pixels.data();
    for_each_part(present, parts, [&](int k, int64_t begin, int64_t end) {
        std::array<uint64_t, 256>& own = partCounts[static_cast<size_t>(k)];
        own.fill(0);
        index_pixels(px, begin, end, lookup, bounds, w, idx, own.data());
    });
    std::fill(idx + present, idx + stored, uint8_t{0});

    uint64_t indexCounts[256] = {};
    for (const std::array<uint64_t, 256>& own : partCounts)
        for (int k = 0; k < 256; ++k)
            indexCounts[k] += own[k];
    indexCounts[0] += static_cast<uint64_t>(st.missing);
    const uint32_t* counts = buffers.merged();
    for_each_counted(buffers, [&](int32_t v) { indexCounts[lookup[v]] += counts[v]; });

    double shareSum = 0.0;
    if (st.pixels > 0) {
        const float total = static_cast<float>(st.pixels);
        for (int k = 0; k < 256; ++k)
            shareSum += static_cast<float>(indexCounts[k]) / total;
    }
    return shareSum;
}

void print_index_shares(std::ostream& out, double shareSum)
{
    out << " #sum(imgH[i]) = " << shareSum << std::endl;
}

FrameConversion convert_frame(const std::vector<int32_t>& pixels, const ImageHeader& h, const DisplaySettings& s,
                              ConversionBuffers& buffers, std::vector<uint8_t>& indices, std::ostream& out, int parts)
{
    FrameConversion c;
    c.statistics = frame_statistics(pixels, h, buffers, parts);
    c.window = contrast_window(c.statistics, s);
    print_frame_report(out, h, c.statistics, c.window, s);
    c.indexShareSum = colour_indices(pixels, h, c.statistics, c.window, buffers, indices, parts);
    print_index_shares(out, c.indexShareSum);
    return c;
}

std::pair<float, float> value_range(std::vector<float>& values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    if (n == 0)
        return {0.0f, 0.0f};
    if (n < 10)
        return {values.front(), values.back()};
    if (n < 100)
        return {values[static_cast<size_t>(0.2 * n)], values[n - 2]};
    return {values.front(), values[static_cast<size_t>(0.999995 * n)]};
}

void print_radial_profile(std::ostream& out, const std::vector<float>& values, int64_t nx, int64_t ny,
                          float cx, float cy)
{
    double sums[32] = {};
    int64_t counts[32] = {};
    const double diagonal = std::sqrt(static_cast<double>(nx) * nx + static_cast<double>(ny) * ny);
    const int64_t size = static_cast<int64_t>(values.size());
    for (int64_t y = 0; y < ny; ++y) {
        for (int64_t x = 0; x < nx; ++x) {
            const int64_t at = y * nx + x;
            if (at >= size)
                break;
            const float v = values[at];
            if (v < 0.0f)
                continue;
            const double dx = x - cx, dy = y - cy;
            const double b = std::floor(std::sqrt(dx * dx + dy * dy) * 32.0 / diagonal);
            if (!(b >= 0.0 && b < 32.0))
                continue;
            sums[static_cast<int>(b)] += v;
            ++counts[static_cast<int>(b)];
        }
    }
    for (int b = 0; b < 32; ++b)
        if (counts[b] > 0)
            out << sums[b] / counts[b] << std::endl;
}
