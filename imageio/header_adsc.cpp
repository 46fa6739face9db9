// Header reader for ADSC frames: a text block of KEY=value; lines between "{" and "}".
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "header_buffer.h"
#include "header_readers.h"
#include "header_text.h"
#include "number_text.h"

namespace {

// One working value per recognised key; the record is written only after the whole scan.
struct AdscValues {
    float pixel_size = NOT_GIVEN;
    float distance = NOT_GIVEN;
    float wavelength = NOT_GIVEN;
    float phi = NOT_GIVEN, omega = NOT_GIVEN, chi = NOT_GIVEN, kappa = NOT_GIVEN;
    float two_theta = NOT_GIVEN;
    float osc_start = NOT_GIVEN, osc_range = NOT_GIVEN;
    float beam_x = NOT_GIVEN, beam_y = NOT_GIVEN;
    float time = NOT_GIVEN;
    int32_t size1 = 0, size2 = 0, header_bytes = 0, saturation = 0;
    std::string axis, byte_order, date, serial;
};

// A double as the nearest float; beyond the float range it becomes an infinity, as the
// hardware conversion would, without the undefined behaviour of an out-of-range cast.
float narrow(double v)
{
    if (v > FLT_MAX)
        return std::numeric_limits<float>::infinity();
    if (v < -FLT_MAX)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

// Numbers read as strtod would: no number reads as 0. A number beyond the double range is
// left unknown.
float number_value(const char* text)
{
    double v = 0;
    switch (read_number(text, v)) {
    case NumberRead::ok:
        return narrow(v);
    case NumberRead::none:
        return 0.0f;
    default:
        return NOT_GIVEN;
    }
}

// The number truncated toward zero. A value outside the 32-bit range (such as "1e10") leaves
// the field unknown (0) instead of wrapping into some arbitrary size.
int32_t integer_value(const char* text)
{
    double v = 0;
    if (read_number(text, v) != NumberRead::ok)
        return 0;
    if (!(v > -2147483649.0 && v < 2147483648.0))
        return 0;
    return static_cast<int32_t>(v);
}

std::string prefix(const char* text, size_t n) { return std::string(text, strnlen(text, n)); }

std::string trimmed(const char* text, size_t n)
{
    std::string copy(text);
    return prefix(trim(copy.data()), n);
}

bool starts_with_nocase(const std::string& text, const char* word)
{
    size_t n = std::strlen(word);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i])
            return false;
    }
    return true;
}

// Cuts a line into key and value the way strtok(line, "=") and strtok(NULL, ";") do: leading
// "=" before the key and leading ";" before the value are skipped; without ";" the value runs
// to the end of the line, line feed included. False when there is no key or no value.
bool split_entry(char* line, char*& key, char*& value)
{
    char* p = line;
    while (*p == '=')
        ++p;
    if (!*p)
        return false;
    key = p;
    while (*p && *p != '=')
        ++p;
    if (!*p)
        return false;
    *p++ = '\0';
    while (*p == ';')
        ++p;
    if (!*p)
        return false;
    value = p;
    while (*p && *p != ';')
        ++p;
    *p = '\0';
    return true;
}

void take_entry(AdscValues& v, const char* key, const char* value)
{
    struct NumberKey {
        const char* key;
        float AdscValues::*field;
    };
    static const NumberKey number_keys[] = {
        {"PIXEL_SIZE", &AdscValues::pixel_size}, {"DISTANCE", &AdscValues::distance},
        {"WAVELENGTH", &AdscValues::wavelength}, {"PHI", &AdscValues::phi},
        {"OMEGA", &AdscValues::omega},           {"CHI", &AdscValues::chi},
        {"KAPPA", &AdscValues::kappa},           {"TWOTHETA", &AdscValues::two_theta},
        {"TWO_THETA", &AdscValues::two_theta},   {"OSC_START", &AdscValues::osc_start},
        {"OSC_RANGE", &AdscValues::osc_range},   {"BEAM_CENTER_X", &AdscValues::beam_x},
        {"BEAM_CENTER_Y", &AdscValues::beam_y},
    };
    struct IntegerKey {
        const char* key;
        int32_t AdscValues::*field;
    };
    static const IntegerKey integer_keys[] = {
        {"SIZE1", &AdscValues::size1},
        {"SIZE2", &AdscValues::size2},
        {"HEADER_BYTES", &AdscValues::header_bytes},
        {"CCD_IMAGE_SATURATION", &AdscValues::saturation},
    };
    for (const NumberKey& k : number_keys)
        if (std::strcmp(key, k.key) == 0) {
            v.*k.field = number_value(value);
            return;
        }
    for (const IntegerKey& k : integer_keys)
        if (std::strcmp(key, k.key) == 0) {
            v.*k.field = integer_value(value);
            return;
        }
    if (!std::strcmp(key, "AXIS") || !std::strcmp(key, "AXIS_NAME") || !std::strcmp(key, "OSC_AXIS")) {
        v.axis = prefix(value, 5);
    } else if (!std::strcmp(key, "BYTE_ORDER")) {
        v.byte_order = trimmed(value, 3);
    } else if (!std::strcmp(key, "DATE")) {
        v.date = prefix(value, 31);
    } else if (!std::strcmp(key, "DETECTOR_SN")) {
        v.serial = trimmed(value, 127);
    } else if (!std::strcmp(key, "TIME")) {
        // The first positive exposure time counts; a zero placeholder written before the
        // real value is passed over.
        float t = number_value(value);
        if (t > 0 && std::isnan(v.time))
            v.time = t;
    }
}

// The scan axis gets the oscillation start and end instead of its fixed angle; phi scans
// unless the axis name says otherwise.
void set_scan_axis(ImageHeader& h, const AdscValues& v)
{
    struct Axis {
        const char* name;
        float ImageHeader::*start;
        float ImageHeader::*end;
    };
    static const Axis axes[] = {
        {"phi", &ImageHeader::phis, &ImageHeader::phie},
        {"ome", &ImageHeader::omes, &ImageHeader::omee},
        {"chi", &ImageHeader::chis, &ImageHeader::chie},
        {"kap", &ImageHeader::kaps, &ImageHeader::kape},
    };
    const Axis* scan = &axes[0];
    for (const Axis& a : axes)
        if (starts_with_nocase(v.axis, a.name)) {
            scan = &a;
            break;
        }
    h.*scan->start = v.osc_start;
    h.*scan->end = v.osc_start + v.osc_range;
}

void set_date(ImageHeader& h, const std::string& text)
{
    h.date = text;
    // Some beamlines write their time zone into the date; the clock time is taken as written.
    static const char* const formats[] = {
        "%a %b %d %H:%M:%S %Y",
        "%a %b %d %H:%M:%S PDT %Y",
        "%a %b %d %H:%M:%S PST %Y",
    };
    for (const char* format : formats) {
        int64_t epoch = 0;
        if (parse_time(epoch, text.c_str(), format)) {
            h.epoch = epoch;
            h.date = format_time(epoch, "%d %b %Y %H:%M:%S");
            return;
        }
    }
}

}  // namespace

int32_t is_adsc(const unsigned char* buffer)
{
    HeaderLines lines(buffer, buffer + HEADER_BUFFER_SIZE);
    bool header_bytes = false, byte_order = false, detector = false;
    int line_number = 0;
    while (const char* line = lines.next()) {
        ++line_number;
        if (line[0] == '}')
            return 0;
        if (line_number == 2 && line_begins_with(line, "HEADER_BYTES"))
            header_bytes = true;
        else if (line_begins_with(line, "BYTE_ORDER"))
            byte_order = true;
        else if (line_begins_with(line, "DETECTOR_SN") || line_begins_with(line, "DETECTOR_NUMBER") ||
                 line_begins_with(line, "BEAMLINE"))
            detector = true;
        if (header_bytes && byte_order && detector)
            return 1;
    }
    return 0;
}

int get_header_adsc(const unsigned char* buffer, ImageHeader& h)
{
    clear_header(h);

    AdscValues v;
    const unsigned char* end = buffer + HEADER_BUFFER_SIZE;
    const unsigned char* pos = buffer;
    char line[255];
    while (pos < end) {
        int32_t size = sizeof line;
        if (!read_line(line, pos, size, end))
            break;
        pos += size;
        if (line[0] == '}')
            break;
        size_t length = std::strlen(line);
        bool last = length > 0 && static_cast<unsigned char>(line[length - 1]) == HEADER_END_MARK;
        char* key = nullptr;
        char* value = nullptr;
        if (split_entry(line, key, value))
            take_entry(v, key, value);
        if (last)
            break;
    }

    h.format = FORMAT_ADSC;
    h.pixx = h.pixy = v.pixel_size;
    h.dist = v.distance;
    h.wave = v.wavelength;
    h.phis = h.phie = v.phi;
    h.omes = h.omee = v.omega;
    h.chis = h.chie = v.chi;
    h.kaps = h.kape = v.kappa;
    set_scan_axis(h, v);
    h.twot = v.two_theta;
    h.numx = v.size1;
    h.numy = v.size2;

    float bx = v.beam_x / v.pixel_size;
    float by = v.beam_y / v.pixel_size;
    if (bx > h.numx || by > h.numy) {
        // Some writers store the centre in pixels although the format asks for mm.
        h.beax = v.beam_x;
        h.beay = v.beam_y;
        std::printf("\n WARNING: detected unusual ADSC-style image header (beam\n");
        std::printf("          centre stored in pixels instead of mm): automatically\n");
        std::printf("          adjusting these values!\n");
        std::fflush(stdout);
    } else {
        h.beax = bx;
        h.beay = by;
    }

    h.ovld = v.saturation;
    h.skip = v.header_bytes;
    // The pixel decoder reads every order other than 1234 as big-endian.
    h.dbor = starts_with_nocase(v.byte_order, "big") ? 3412 : 1234;
    if (!v.date.empty())
        set_date(h, v.date);
    if (!v.serial.empty())
        h.detn = v.serial;
    h.etime = v.time;
    return 1;
}
