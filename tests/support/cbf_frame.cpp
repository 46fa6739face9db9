#include "cbf_frame.h"

namespace testfiles {

namespace {

std::string crlf_lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

}  // namespace

std::string pilatus_cbf(int numx, int numy, const std::vector<int32_t>& values)
{
    const std::string data = byte_offset_stream(values);
    std::string text = crlf_lines({
        "###CBF: VERSION 1.5, CBFlib v0.7.8 - PILATUS detectors",
        "",
        "data_frame_00001",
        "",
        "_array_data.header_convention \"PILATUS_1.2\"",
        "_array_data.header_contents",
        ";",
        "# Detector: PILATUS 6M, S/N 60-0100, SLS",
        "# 2011/Oct/26 14:12:09.946",
        "# Pixel_size 172e-6 m x 172e-6 m",
        "# Silicon sensor, thickness 0.000320 m",
        "# Exposure_time 0.0995000 s",
        "# Exposure_period 0.100000 s",
        "# Count_cutoff 1048500 counts",
        "# Detector_distance 0.25000 m",
        "# Beam_xy (" + std::to_string(numx / 2) + ".50, " + std::to_string(numy / 2) + ".50) pixels",
        "# Start_angle 10.0000 deg.",
        "# Angle_increment 0.1000 deg.",
        "# Detector_2theta 0.0000 deg.",
        "# Polarization 0.990",
        "# Phi 10.0000 deg.",
        "# Phi_increment 0.1000 deg.",
        "# Oscillation_axis X, CW",
        "# Wavelength 0.97950 A",
        ";",
        "",
        "_array_data.data",
        ";",
        "--CIF-BINARY-FORMAT-SECTION--",
        "Content-Type: application/octet-stream;",
        "     conversions=\"x-CBF_BYTE_OFFSET\"",
        "Content-Transfer-Encoding: BINARY",
        "X-Binary-Size: " + std::to_string(data.size()),
        "X-Binary-ID: 1",
        "X-Binary-Element-Type: \"signed 32-bit integer\"",
        "X-Binary-Element-Byte-Order: LITTLE_ENDIAN",
        "X-Binary-Number-of-Elements: " + std::to_string(values.size()),
        "X-Binary-Size-Fastest-Dimension: " + std::to_string(numx),
        "X-Binary-Size-Second-Dimension: " + std::to_string(numy),
        "X-Binary-Size-Padding: 4095",
        "",
    });
    text += "\x0c\x1a\x04\xd5";
    text += data;
    text += std::string(4095, '\0');
    text += crlf_lines({"--CIF-BINARY-FORMAT-SECTION----", ";", ""});
    return text;
}

}  // namespace testfiles
