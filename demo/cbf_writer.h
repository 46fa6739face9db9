// CBF files as a PILATUS detector system writes them: a mini-header of "#" lines and a binary
// section of byte-offset compressed signed 32-bit pixels.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Byte-offset compression: each value as its difference to the one before, in 1, 3 or 7 bytes.
std::string byte_offset_stream(const std::vector<int32_t>& values);

// What the mini-header of one frame says.
struct CbfFrameInfo {
    int numx = 0, numy = 0;
    double start_angle = 0.0, angle_increment = 0.1;  // degrees, a Phi scan
    double beam_x = 0.0, beam_y = 0.0;                // pixels
    double distance_m = 0.15, pixel_m = 172e-6, wavelength = 1.0, exposure_s = 0.1;
    std::string date = "2024/Jun/11 10:00:00.000";    // "%Y/%b/%d %H:%M:%S.mmm"
    std::string detector = "PILATUS 1M (synthetic), S/N 60-0000";
    std::string oscillation_axis = "PHI";
    int count_cutoff = 1048500;
};

// The file's text up to the binary section: the mini-header, then the MIME header of a
// byte-offset section of stream_size bytes said to hold count values.
std::string pilatus_cbf_header(const CbfFrameInfo& info, size_t count, size_t stream_size);

// The whole file around a byte-offset stream said to hold count values (not checked, so a
// broken stream can be wrapped too): header, section marker, stream, padding and the closing lines.
std::string pilatus_cbf_around(const CbfFrameInfo& info, size_t count, const std::string& stream);

// The whole file for values, numx x numy of them row by row.
std::string pilatus_cbf(const CbfFrameInfo& info, const std::vector<int32_t>& values);
