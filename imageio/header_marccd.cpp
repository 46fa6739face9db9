// Header reader for MarCCD and Rayonix frames: a 3072-byte binary frame header at byte 1024,
// little-endian 32-bit fields, followed by 16-bit pixels.
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "binary_fields.h"
#include "header_readers.h"
#include "header_text.h"

namespace {

// Where the frame header starts in the file, and its size.
constexpr size_t FRAME_HEADER = 1024;
constexpr size_t FRAME_HEADER_SIZE = 3072;

// Field offsets inside the frame header.
enum : size_t {
    PIXEL_BYTE_ORDER = 32,
    NFAST = 80,
    NSLOW = 84,
    SATURATION = 104,
    BEAM_X = 644,
    BEAM_Y = 648,
    START_TWOTHETA = 668,
    START_OMEGA = 672,
    START_CHI = 676,
    START_PHI = 684,
    DISTANCE = 696,
    END_OMEGA = 704,
    END_CHI = 708,
    END_PHI = 716,
    ROTATION_AXIS = 732,
    ROTATION_RANGE = 736,
    PIXEL_SIZE_X = 772,
    PIXEL_SIZE_Y = 776,
    WAVELENGTH = 908,
    ACQUIRE_TIMESTAMP = 1344,
    SAVE_TIMESTAMP = 1408,
    TIMESTAMP_SIZE = 32,
    COMMENT = 1440,
};

enum : int32_t { AXIS_OMEGA = 1, AXIS_PHI = 4 };

int32_t field(const unsigned char* frame, size_t offset) { return bytes_to_int(frame + offset, false); }

// A scaled field: integer to float first, then the division in float arithmetic.
float scaled(const unsigned char* frame, size_t offset, float scale)
{
    return static_cast<float>(field(frame, offset)) / scale;
}

// The end angle of the scan when the writer left it equal to the start or at 0: start plus
// range. A sum beyond 32 bits leaves the end unknown instead of wrapping around.
void fix_scan_end(const unsigned char* frame, size_t start_offset, float start, float& end)
{
    if (start != end && end != 0.0f)
        return;
    int64_t sum = int64_t(field(frame, start_offset)) + field(frame, ROTATION_RANGE);
    if (sum < std::numeric_limits<int32_t>::min() || sum > std::numeric_limits<int32_t>::max())
        end = NOT_GIVEN;
    else
        end = static_cast<float>(static_cast<int32_t>(sum)) / 1000.0f;
}

// The text after the first run of "=" up to the next "=", trimmed. False when nothing follows.
bool value_after_equals(const std::string& line, std::string& value)
{
    size_t start = line.find('=');
    if (start == std::string::npos)
        return false;
    start = line.find_first_not_of('=', start);
    if (start == std::string::npos)
        return false;
    std::string part = line.substr(start, line.find('=', start) - start);
    value = trim(part.data());
    return true;
}

// The text behind the third blank-separated word, up to the next "'" (leading "'" skipped),
// trimmed: the model in a line such as "detector='Rayonix MX 300-HS' ...". False when the
// line has fewer parts.
bool rayonix_model(const std::string& line, std::string& value)
{
    size_t p = 0;
    for (int word = 0; word < 3; ++word) {
        p = line.find_first_not_of(' ', p);
        if (p == std::string::npos)
            return false;
        p = line.find(' ', p);
        if (p == std::string::npos)
            return false;
        ++p;  // the separator itself; further blanks belong to what follows
    }
    p = line.find_first_not_of('\'', p);
    if (p == std::string::npos)
        return false;
    std::string part = line.substr(p, line.find('\'', p) - p);
    value = trim(part.data());
    return true;
}

// The detector identification from the comment: the first line that names a serial number
// or a Rayonix model decides.
void read_detector_id(const unsigned char* frame, ImageHeader& h)
{
    const char* text = reinterpret_cast<const char*>(frame + COMMENT);
    std::string comment(text, strnlen(text, FRAME_HEADER_SIZE - COMMENT));
    size_t pos = 0;
    while (pos < comment.size()) {
        size_t lf = comment.find('\n', pos);
        if (lf == std::string::npos)
            lf = comment.size();
        std::string line = comment.substr(pos, lf - pos);
        pos = lf + 1;
        if (line.empty())
            continue;
        std::string value;
        if (line.find("Detector Serial Number") != std::string::npos) {
            if (value_after_equals(line, value))
                h.detn = value;
            return;
        }
        if (line.find("detector='Rayonix MX") != std::string::npos) {
            if (rayonix_model(line, value))
                h.detn = value;
            return;
        }
    }
}

bool read_timestamp(const unsigned char* frame, size_t offset, int64_t& epoch)
{
    char text[TIMESTAMP_SIZE + 1];
    std::memcpy(text, frame + offset, TIMESTAMP_SIZE);
    text[TIMESTAMP_SIZE] = '\0';
    return parse_time(epoch, text, "%m%d%H%M%Y.%S") != 0;
}

}  // namespace

int32_t is_marccd(const unsigned char* buffer)
{
    // The MarCCD frame header starts at byte 1024: its byte-order word at offset 28, its
    // header name at offset 4.
    if (load_le_u32(buffer + 1024 + 28) != 1234)
        return 0;
    const unsigned char* name = buffer + 1024 + 4;
    return std::memcmp(name, "MMX", 3) == 0 || std::memcmp(name, "1234567890123456", 16) == 0;
}

int get_header_marccd(const unsigned char* buffer, ImageHeader& h)
{
    clear_header(h);
    h.format = FORMAT_MARCCD;
    const unsigned char* frame = buffer + FRAME_HEADER;

    h.numx = field(frame, NFAST);
    h.numy = field(frame, NSLOW);
    h.dbor = field(frame, PIXEL_BYTE_ORDER);
    h.ovld = field(frame, SATURATION);
    h.dist = scaled(frame, DISTANCE, 1000.0f);
    h.twot = scaled(frame, START_TWOTHETA, 1000.0f);
    h.phis = scaled(frame, START_PHI, 1000.0f);
    h.phie = scaled(frame, END_PHI, 1000.0f);
    h.omes = scaled(frame, START_OMEGA, 1000.0f);
    h.omee = scaled(frame, END_OMEGA, 1000.0f);
    h.chis = scaled(frame, START_CHI, 1000.0f);
    h.chie = scaled(frame, END_CHI, 1000.0f);
    h.beax = scaled(frame, BEAM_X, 1000.0f);
    h.beay = scaled(frame, BEAM_Y, 1000.0f);
    h.pixx = scaled(frame, PIXEL_SIZE_X, 1000000.0f);
    h.pixy = scaled(frame, PIXEL_SIZE_Y, 1000000.0f);
    h.wave = scaled(frame, WAVELENGTH, 100000.0f);
    h.skip = static_cast<int32_t>(FRAME_HEADER + FRAME_HEADER_SIZE);

    read_detector_id(frame, h);

    switch (field(frame, ROTATION_AXIS)) {
    case AXIS_OMEGA:
        fix_scan_end(frame, START_OMEGA, h.omes, h.omee);
        break;
    case AXIS_PHI:
        fix_scan_end(frame, START_PHI, h.phis, h.phie);
        break;
    default:
        break;
    }

    // Some writers store the beam centre in mm. A centre in pixels lies far from the middle
    // of the detector when read as mm; a centre in mm lies within the detector's width.
    float width = h.numx * h.pixx;
    float height = h.numy * h.pixy;
    float rx = static_cast<float>((double(h.beax) + 0.5 * double(width)) / double(width));
    float ry = static_cast<float>((double(h.beay) + 0.5 * double(height)) / double(height));
    if (rx > 1)
        rx = 1 / rx;
    if (ry > 1)
        ry = 1 / ry;
    if (rx >= 0.5f || ry >= 0.5f) {
        h.beax = h.beax / h.pixx;
        h.beay = h.beay / h.pixy;
        std::printf("\n WARNING: detected potentially non-standard MarCCD header (beam\n");
        std::printf("          centre stored in mm instead of pixels): automatically\n");
        std::printf("          adjusting these values!\n");
        std::fflush(stdout);
    }

    int64_t acquired = 0;
    if (!read_timestamp(frame, ACQUIRE_TIMESTAMP, acquired))
        return 1;
    h.epoch = acquired;
    h.date = format_time(acquired, "%d %b %Y %H:%M:%S");
    int64_t saved = 0;
    if (read_timestamp(frame, SAVE_TIMESTAMP, saved))
        h.etime = static_cast<float>(saved - acquired);
    return 1;
}
