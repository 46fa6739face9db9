#include "frame_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "number_text.h"

const int PERCENTILES[11] = {1, 2, 5, 10, 25, 50, 75, 90, 95, 98, 99};

namespace {

// log2f of v + 1 for the values detectors mostly give, so that the per-pixel pass looks a value
// up instead of calling log2f; entries are exactly what log2p1_single computes.
constexpr int32_t LOG_TABLE_SIZE = 1 << 16;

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

inline float log_value(int32_t v, bool valid, const float* table)
{
    if (!valid || v <= 1)
        return static_cast<float>(v);
    if (v < LOG_TABLE_SIZE)
        return table[v];
    return log2p1_single(v);
}

// A share in percent with one decimal, truncated; 0 of nothing.
double percent_share(int64_t count, int64_t total)
{
    if (total <= 0)
        return 0.0;
    return static_cast<double>(count * 1000 / total) / 10.0;
}

bool read_float_setting(const SettingsMap& map, const char* key, float& value)
{
    auto it = map.find(key);
    if (it == map.end() || it->second == "@")
        return false;
    float v = 0.0f;
    if (read_number(it->second.c_str(), v) != NumberRead::ok || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

}  // namespace

int32_t setting_integer(const SettingsMap& map, const std::string& key, int32_t fallback)
{
    auto it = map.find(key);
    if (it == map.end())
        return fallback;
    int32_t v = 0;
    if (read_number(it->second.c_str(), v) != NumberRead::ok)
        return fallback;
    return v;
}

DisplaySettings read_display_settings(const SettingsMap& map)
{
    DisplaySettings s;
    s.autoLow = !read_float_setting(map, "img:contrast-low", s.low);
    s.autoHigh = !read_float_setting(map, "img:contrast-high", s.high);
    s.verbose = setting_integer(map, "set:verbose", 0);
    auto invert = map.find("img:contrast-invert");
    s.invert = invert != map.end() && invert->second != "0";
    s.markValue = setting_integer(map, "img:mark-value", -99999);
    return s;
}

PixelBounds pixel_bounds(const ImageHeader& h)
{
    // MarCCD and ADSC write 0 where the detector has no pixel.
    const int32_t lower = (h.format == FORMAT_MARCCD || h.format == FORMAT_ADSC) ? 1 : 0;
    const int32_t upper = h.ovld >= 1 ? h.ovld : 1073741824;
    return {lower, upper};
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

FrameStatistics convert_frame(const std::vector<int32_t>& pixels, const ImageHeader& h,
                              const DisplaySettings& s, std::vector<float>& logValues,
                              std::vector<uint8_t>& indices, std::ostream& out)
{
    FrameStatistics st;
    const PixelBounds bounds = pixel_bounds(h);
    const int32_t lower = bounds.lower;
    const int32_t upper = bounds.upper;
    if (h.format == FORMAT_XDS_SPECIAL)
        out << "XDS_SPECIAL:type= " << h.xds_type << std::endl;

    st.pixels = (h.numx > 0 && h.numy > 0) ? static_cast<int64_t>(h.numx) * h.numy : 0;
    const int64_t present = std::min<int64_t>(st.pixels, static_cast<int64_t>(pixels.size()));
    st.missing = st.pixels - present;
    if (st.missing > 0)
        out << " missing pixel values = " << st.missing << " (the file gave " << present << " of "
            << st.pixels << "); counted as invalid" << std::endl;

    const int32_t* px = pixels.data();
    logValues.resize(static_cast<size_t>(present));
    float* logs = logValues.data();
    const float* table = log_table();

    // First pass: logarithmic values, sums, extremes. The values are integers, so their sum is
    // exact in 64 bits. Every valid L is 0, 1 or a float of at least 1.5, hence a multiple of
    // 2^-23 below 31, and so are all partial sums of L: below 2^30 they are exact in double in
    // any order, which lets four accumulators run side by side.
    int64_t valid = 0;
    int64_t sumValue = 0;
    double sumLog[4] = {0.0, 0.0, 0.0, 0.0};
    int32_t minValue = 999999, maxValue = -999999;
    float minLog = 999999.0f, maxLog = 0.0f;
    for (int64_t i = 0; i < present; ++i) {
        const int32_t v = px[i];
        const bool ok = is_valid_pixel(v, lower, upper);
        const float l = log_value(v, ok, table);
        logs[i] = l;
        if (ok) {
            ++valid;
            sumValue += v;
            sumLog[i & 3] += l;
            minValue = std::min(minValue, v);
            maxValue = std::max(maxValue, v);
            minLog = std::min(minLog, l);
            maxLog = std::max(maxLog, l);
        }
    }
    st.valid = valid;
    st.invalid = st.pixels - valid;
    st.minValue = minValue;
    st.maxValue = maxValue;
    st.minLog = minLog;
    st.maxLog = maxLog;
    const int64_t divisor = valid > 0 ? valid : 1;
    st.averageValue = static_cast<double>(sumValue) / divisor;
    st.averageLog = ((sumLog[0] + sumLog[1]) + (sumLog[2] + sumLog[3])) / divisor;

    out << " Image characteristics:" << std::endl;
    out << "         valid pixels = " << st.valid << " ( " << percent_share(st.valid, st.pixels) << " %)"
        << std::endl;
    out << "       invalid pixels = " << st.invalid << " ( " << percent_share(st.invalid, st.pixels)
        << " %)" << std::endl;
    out << "        minimum value = " << st.minValue << " (log2p1 " << st.minLog << " )" << std::endl;
    out << "        maximum value = " << st.maxValue << " (log2p1 " << st.maxLog << " )" << std::endl;
    out << "        average value = " << st.averageValue << " (log2p1 " << st.averageLog << " )"
        << std::endl;

    // Second pass: deviations and the histogram of L over 256 bins. Four partial histograms keep
    // runs of equal bins from waiting on each other.
    const double scale = maxLog == 0.0f ? 1.0 : 1.0 / maxLog;
    const double avgV = st.averageValue, avgL = st.averageLog;
    double sumDv = 0.0, sumDl = 0.0, sumDv2 = 0.0, sumDl2 = 0.0;
    uint32_t bins[4][256];
    std::memset(bins, 0, sizeof bins);
    for (int64_t i = 0; i < present; ++i) {
        const int32_t v = px[i];
        if (!is_valid_pixel(v, lower, upper))
            continue;
        const double dv = v - avgV;
        const double dl = logs[i] - avgL;
        sumDv += dv;
        sumDl += dl;
        sumDv2 += dv * dv;
        sumDl2 += dl * dl;
        const double b = static_cast<double>(logs[i]) * 255.0 * scale;
        if (b > -1.0 && b < 256.0) {
            ++bins[i & 3][static_cast<int>(b)];
        } else {
            out << " #QV:OBS:i,image,logscl,j: " << i << ' ' << v << ' ' << logs[i] << ' ' << std::trunc(b)
                << std::endl;
        }
    }
    if (valid > 1) {
        const double n = static_cast<double>(valid);
        st.varianceValue = (sumDv2 - sumDv * sumDv / n) / (n - 1.0);
        st.varianceLog = (sumDl2 - sumDl * sumDl / n) / (n - 1.0);
    }
    const double sigmaLog = std::sqrt(st.varianceLog);
    out << "             variance = " << st.varianceValue << " (log2p1 " << st.varianceLog << " )" << std::endl;
    out << "                sigma = " << std::sqrt(st.varianceValue) << " (log2p1 " << sigmaLog << " )"
        << std::endl;

    // Normalised histogram and its running sum, then the percentiles.
    float running[256];
    double accumulated = 0.0;
    for (int k = 0; k < 256; ++k) {
        const uint64_t count = static_cast<uint64_t>(bins[0][k]) + bins[1][k] + bins[2][k] + bins[3][k];
        const float share = static_cast<float>(static_cast<double>(count) / divisor);
        accumulated += share;
        running[k] = static_cast<float>(accumulated);
    }
    for (int j = 0; j < 11; ++j) {
        const int p = PERCENTILES[j];
        st.percentilePosition[j] = -1.0f;
        const float threshold = static_cast<float>(p) / 100.0f;
        int k = 0;
        while (k < 256 && !(running[k] > threshold))
            ++k;
        if (k == 256)
            continue;
        const double share = static_cast<int>(running[k] * 1000.0f) / 10.0;
        const float rel = static_cast<float>((k + 1) * 1000 / 256) / 10.0f;
        st.percentilePosition[j] = rel;
        const float position = rel * st.maxLog / 100.0f;
        out << (p < 10 ? "  " : " ") << "       " << p << " percentile ~ " << share
            << " % ~ rel. index ~ " << rel / 100.0f << " value ~ " << std::exp2(position) - 1.0
            << " (log2p1 " << position << ")" << std::endl;
    }

    // Contrast window in log2p1 units, then the overrides of the settings.
    float qc = static_cast<float>(std::max(0.25, avgL - 1.5 * sigmaLog));
    float qd = static_cast<float>(std::min(static_cast<double>(st.maxLog), avgL + 3.5 * sigmaLog));
    const float powQc = static_cast<float>(std::exp2(qc));
    const float powQd = static_cast<float>(std::exp2(qd));
    if (!s.autoLow) {
        out << " qc reset from " << qc << " to ";
        qc = s.low;
        out << qc << " (via --contrast-low= argument)" << std::endl;
    }
    if (!s.autoHigh) {
        out << " qd reset from " << qd << " to ";
        qd = s.high;
        out << qd << " (via --contrast-high= argument)" << std::endl;
    }
    st.qc = qc;
    st.qd = qd;
    out << std::endl;
    out << " qc,qd = " << qc << ' ' << qd << std::endl;
    out << " This corresponds to command-line arguments: --contrast-low=" << qc << " --contrast-high=" << qd
        << std::endl;
    if (s.verbose > 0) {
        const float p25 = st.percentilePosition[4];
        const float p75 = st.percentilePosition[6];
        const float spread = p75 - p25;
        out << " qc',qd' = " << qc * 255.0 * scale << ' ' << qd * 255.0 * scale << std::endl;
        out << " qqc,qqd = " << powQc << ' ' << powQd << std::endl;
        out << " qlow,qhig = " << std::max(st.minLog, (p25 - 1.5f * spread) / 100.0f * st.maxLog) << ' '
            << std::min(st.maxLog, (p75 + 1.5f * spread) / 100.0f * st.maxLog) << std::endl;
    }
    out << std::endl;

    // Colour indices: 0 below the validity floor (and for missing pixels), 1 at it, 1 to 255
    // along the window above it.
    indices.resize(static_cast<size_t>(st.pixels));
    uint8_t* idx = indices.data();
    if (qd == qc) {
        for (int64_t i = 0; i < present; ++i)
            idx[i] = px[i] >= lower ? 1 : 0;
    } else {
        const float width = qd - qc;
        for (int64_t i = 0; i < present; ++i) {
            const int32_t v = px[i];
            const float f = (logs[i] - qc) * 254.0f / width + 1.0f;
            const int32_t k = f >= 255.0f ? 255 : (f >= 1.0f ? static_cast<int32_t>(f) : 1);
            idx[i] = static_cast<uint8_t>(v > lower ? k : (v == lower ? 1 : 0));
        }
    }
    std::fill(idx + present, idx + st.pixels, uint8_t{0});

    uint32_t counts[4][256];
    std::memset(counts, 0, sizeof counts);
    for (int64_t i = 0; i < st.pixels; ++i)
        ++counts[i & 3][idx[i]];
    double shareSum = 0.0;
    if (st.pixels > 0) {
        const float total = static_cast<float>(st.pixels);
        for (int k = 0; k < 256; ++k) {
            const uint64_t c = static_cast<uint64_t>(counts[0][k]) + counts[1][k] + counts[2][k] + counts[3][k];
            shareSum += static_cast<float>(c) / total;
        }
    }
    st.indexShareSum = shareSum;
    out << " #sum(imgH[i]) = " << shareSum << std::endl;
    return st;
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
