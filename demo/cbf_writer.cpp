/*
 * Builds the text of a PILATUS-style CBF file. byte_offset_stream compresses the pixels,
 * pilatus_cbf_header writes the mini-header and the MIME header with the stream's size and value
 * count, and pilatus_cbf_around joins header, section marker, stream, padding and closing lines.
 * pilatus_cbf chains these, so the size in the header matches the stream it wraps.
 */
#include "cbf_writer.h"

#include <cstdio>

namespace {

// Appends the lowest bytes bytes of value, least significant first: 0x1234 with bytes 2 gives 0x34
// then 0x12.
void put_little_endian(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string format(const char* pattern, double a, double b = 0.0)
{
    // Output beyond 127 characters is cut off, and patterns with only one conversion ignore b.
    char text[128];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

}  // namespace

std::string byte_offset_stream(const std::vector<int32_t>& values)
{
    std::string out;
    // Each value takes at least one byte; the extra eighth leaves room for some longer entries.
    out.reserve(values.size() + values.size() / 8);
    int64_t previous = 0;
    for (const int32_t value : values) {
        // value is widened to int64_t, so even the largest jump between two int32 values fits. The
        // first delta is taken from 0.
        const int64_t delta = value - previous;
        previous = value;
        // -128 (byte 0x80) is excluded because that byte is the escape, and -32768 is excluded for
        // the same reason in the 2-byte field. Example: 5, 300, 100000 give deltas 5, 295, 99700,
        // written as 05; 80 27 01; 80 00 80 74 85 01 00.
        if (delta > -128 && delta < 128) {
            put_little_endian(out, static_cast<uint32_t>(delta), 1);
        } else if (delta > -32768 && delta < 32768) {
            out += '\x80';
            put_little_endian(out, static_cast<uint32_t>(delta), 2);
        } else {
            out += '\x80';
            put_little_endian(out, 0x8000, 2);
            put_little_endian(out, static_cast<uint32_t>(delta), 4);
        }
    }
    return out;
}

std::string pilatus_cbf_header(const CbfFrameInfo& info, size_t count, size_t stream_size)
{
    const std::string lines[] = {
        "###CBF: VERSION 1.5, CBFlib v0.7.8 - PILATUS detectors",
        "",
        "data_demo",
        "",
        "_array_data.header_convention \"PILATUS_1.2\"",
        "_array_data.header_contents",
        ";",
        "# Detector: " + info.detector,
        "# " + info.date,
        format("# Pixel_size %.0fe-6 m x %.0fe-6 m", info.pixel_m * 1e6, info.pixel_m * 1e6),
        "# Silicon sensor, thickness 0.000450 m",
        format("# Exposure_time %.7f s", info.exposure_s),
        format("# Exposure_period %.7f s", info.exposure_s),
        "# Count_cutoff " + std::to_string(info.count_cutoff) + " counts",
        format("# Wavelength %.5f A", info.wavelength),
        format("# Detector_distance %.5f m", info.distance_m),
        format("# Beam_xy (%.2f, %.2f) pixels", info.beam_x, info.beam_y),
        format("# Start_angle %.4f deg.", info.start_angle),
        format("# Angle_increment %.4f deg.", info.angle_increment),
        "# Detector_2theta 0.0000 deg.",
        "# Polarization 0.990",
        format("# Phi %.4f deg.", info.start_angle),
        format("# Phi_increment %.4f deg.", info.angle_increment),
        "# Oscillation_axis " + info.oscillation_axis,
        "# N_oscillations 1",
        ";",
        "",
        "_array_data.data",
        ";",
        "--CIF-BINARY-FORMAT-SECTION--",
        "Content-Type: application/octet-stream;",
        "     conversions=\"x-CBF_BYTE_OFFSET\"",
        "Content-Transfer-Encoding: BINARY",
        "X-Binary-Size: " + std::to_string(stream_size),
        "X-Binary-ID: 1",
        "X-Binary-Element-Type: \"signed 32-bit integer\"",
        "X-Binary-Element-Byte-Order: LITTLE_ENDIAN",
        "X-Binary-Number-of-Elements: " + std::to_string(count),
        "X-Binary-Size-Fastest-Dimension: " + std::to_string(info.numx),
        "X-Binary-Size-Second-Dimension: " + std::to_string(info.numy),
        "X-Binary-Size-Padding: 4095",
        "",
    };
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

std::string pilatus_cbf_around(const CbfFrameInfo& info, size_t count, const std::string& stream)
{
    std::string text = pilatus_cbf_header(info, count, stream.size());
    // These four bytes mark where the binary stream begins, right after the header.
    text += "\x0c\x1a\x04\xd5";
    text += stream;
    // Zero padding of the length named by the header's X-Binary-Size-Padding line.
    text += std::string(4095, '\0');
    text += "\r\n--CIF-BINARY-FORMAT-SECTION----\r\n;\r\n\r\n";
    return text;
}

std::string pilatus_cbf(const CbfFrameInfo& info, const std::vector<int32_t>& values)
{
    return pilatus_cbf_around(info, values.size(), byte_offset_stream(values));
}
