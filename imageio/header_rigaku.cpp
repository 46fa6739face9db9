// Rigaku d*TREK-style headers ("KEY=value;" lines between braces) of CCD, Pilatus and Eiger
// detectors.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "header_buffer.h"
#include "header_readers.h"
#include "header_text.h"
#include "number_text.h"

namespace {

using KeyTable = ImgHeaderKeys;

struct DetectorFamily {
    const char* prefix;
    int32_t format;
};

// Tried from the top after "CCD_", which wins over all others and is also the fallback.
const DetectorFamily FAMILIES[] = {
    {"CCD_", FORMAT_RIGAKU},          {"RX_", FORMAT_RIGAKU},
    {"APS1_", FORMAT_RIGAKU},         {"NOIR1_", FORMAT_RIGAKU},
    {"RDI1_", FORMAT_RIGAKU},         {"PILT_", FORMAT_RIGAKU_PILATUS},
    {"EGR_", FORMAT_RIGAKU_EIGER},
};

// Compulsory keys in the order they are checked; true marks a detector-prefixed key.
const std::pair<const char*, bool> COMPULSORY[] = {
    {"HEADER_BYTES", false},
    {"BYTE_ORDER", false},
    {"SIZE1", false},
    {"SIZE2", false},
    {"DETECTOR_DESCRIPTION", true},
    {"DETECTOR_SIZE", true},
    {"ROTATION", false},
    {"ROTATION_AXIS_NAME", false},
    {"SCAN_ROTATION", false},
    {"SCAN_ROTATION_AXIS_NAME", false},
    {"SPATIAL_DISTORTION_TYPE", true},
    {"GONIO_NAMES", true},
    {"GONIO_VALUES", true},
    {"GONIO_UNITS", true},
    {"SATURATED_VALUE", false},
    {"DETECTOR_DIMENSIONS", true},
    {"CRYSTAL_GONIO_NAMES", false},
    {"CRYSTAL_GONIO_VALUES", false},
};

const DetectorFamily& find_family(const KeyTable& keys)
{
    for (const DetectorFamily& f : FAMILIES)
        if (keys.count(std::string(f.prefix) + "DETECTOR_DESCRIPTION"))
            return f;
    return FAMILIES[0];
}

// A value that should hold a number but does not rejects the header: the record would
// otherwise carry a made-up value.
bool report_bad_number(const std::string& key, const std::string& text)
{
    std::printf("Cannot read a number from header %s value '%s'\n", key.c_str(), text.c_str());
    return false;
}

template <typename T>
bool to_number(const std::string& key, const std::string& text, T& value)
{
    return read_number(text.c_str(), value) == NumberRead::ok || report_bad_number(key, text);
}

// Reads `count` numbers separated by white space from the start of text.
template <typename T>
bool to_numbers(const std::string& key, const std::string& text, T* values, int count)
{
    const char* p = text.c_str();
    const char* const last = p + text.size();
    for (int i = 0; i < count; ++i)
        if (read_number(p, last, values[i], &p) != NumberRead::ok)
            return report_bad_number(key, text);
    return true;
}

std::string first_word(const std::string& text) { return split_words(text.c_str())[0]; }

// Word i of a list, or the empty word when the list is shorter.
const std::string& word_at(const std::vector<std::string>& words, size_t i)
{
    static const std::string none;
    return i < words.size() ? words[i] : none;
}

bool starts_with_big(const std::string& word)
{
    return word.size() >= 3 && std::tolower((unsigned char)word[0]) == 'b' &&
           std::tolower((unsigned char)word[1]) == 'i' &&
           std::tolower((unsigned char)word[2]) == 'g';
}

bool read_crystal_goniometer(const KeyTable& keys, ImageHeader& h)
{
    const std::vector<std::string> names = split_words(keys.at("CRYSTAL_GONIO_NAMES").c_str());
    const std::vector<std::string> values = split_words(keys.at("CRYSTAL_GONIO_VALUES").c_str());
    for (size_t i = 0; i < names.size() && !names[i].empty(); ++i) {
        float* start = nullptr;
        float* end = nullptr;
        if (names[i] == "Omega")
            start = &h.omes, end = &h.omee;
        else if (names[i] == "Chi")
            start = &h.chis, end = &h.chie;
        else if (names[i] == "Kappa")
            start = &h.kaps, end = &h.kape;
        else if (names[i] == "Phi")
            start = &h.phis, end = &h.phie;
        else
            continue;
        float angle = 0;
        if (!to_number("CRYSTAL_GONIO_VALUES", word_at(values, i), angle))
            return false;
        *start = *end = angle;
    }
    return true;
}

// Returns false when a value does not convert; ends the program when no distance is usable.
bool read_detector_goniometer(const KeyTable& keys, const std::string& prefix, ImageHeader& h)
{
    const std::string values_key = prefix + "GONIO_VALUES";
    const std::vector<std::string> names = split_words(keys.at(prefix + "GONIO_NAMES").c_str());
    const std::vector<std::string> values = split_words(keys.at(values_key).c_str());
    const std::vector<std::string> units = split_words(keys.at(prefix + "GONIO_UNITS").c_str());
    float distance = -1.0f;
    float two_theta = 0.0f;
    for (size_t i = 0; i < names.size() && !names[i].empty(); ++i) {
        const std::string& name = names[i];
        if (name == "Distance" || name == "TransZ/Dist") {
            float factor = 1.0f;
            if (word_at(units, i) != "mm") {
                std::printf("Unknown unit %s for distance\n", word_at(units, i).c_str());
                factor = 0.0f;
            }
            float value = 0;
            if (!to_number(values_key, word_at(values, i), value))
                return false;
            distance = value * factor;
        } else if (name == "2Theta" || name == "RotX/Swing") {
            if (!to_number(values_key, word_at(values, i), two_theta))
                return false;
        }
    }
    if (distance == -1.0f || distance == 0.0f) {
        std::printf("Cannot parse distance from the goniometry headers!");
        std::fflush(stdout);
        header_fatal(1);
    }
    h.dist = distance;
    h.twot = two_theta;
    return true;
}

// The first compulsory key that keys lack, printed; false when there is one.
bool has_compulsory_keys(const KeyTable& keys, const std::string& prefix)
{
    for (const auto& [name, prefixed] : COMPULSORY) {
        const std::string key = prefixed ? prefix + name : std::string(name);
        if (!keys.count(key)) {
            std::printf("Cannot find compulsory header %s\n", key.c_str());
            return false;
        }
    }
    return true;
}

// Header size, byte order, detector name and wavelength.
bool read_identity(const KeyTable& keys, const std::string& prefix, ImageHeader& h)
{
    if (!to_number("HEADER_BYTES", keys.at("HEADER_BYTES"), h.skip))
        return false;
    h.dbor = starts_with_big(first_word(keys.at("BYTE_ORDER"))) ? 3412 : 1234;

    h.detn = first_word(keys.at(prefix + "DETECTOR_DESCRIPTION"));
    if (keys.count(prefix + "SERIAL_NUMBER"))
        h.detn = first_word(keys.at(prefix + "SERIAL_NUMBER"));

    const char* wave_key = keys.count("SCAN_WAVELENGTH") ? "SCAN_WAVELENGTH"
                           : keys.count("WAVELENGTH")    ? "WAVELENGTH"
                                                         : nullptr;
    if (!wave_key) {
        std::printf("Cannot find compulsory header \"SCAN_WAVELENGTH\" or \"WAVELENGTH\"\n");
        return false;
    }
    return to_number(wave_key, keys.at(wave_key), h.wave);
}

// Frame size, overload value and the distortion type, which must be the simple one.
bool read_frame(const KeyTable& keys, const std::string& prefix, ImageHeader& h)
{
    if (!to_number("SIZE1", keys.at("SIZE1"), h.numx) || !to_number("SIZE2", keys.at("SIZE2"), h.numy))
        return false;
    if (h.numx <= 0 || h.numy <= 0) {
        int32_t dimensions[2];
        const std::string key = prefix + "DETECTOR_DIMENSIONS";
        if (!to_numbers(key, keys.at(key), dimensions, 2))
            return false;
        h.numx = dimensions[0];
        h.numy = dimensions[1];
    }

    int32_t saturated = 0;
    if (!to_number("SATURATED_VALUE", keys.at("SATURATED_VALUE"), saturated))
        return false;
    // Saturation at the bottom of the range would wrap; such a header has no usable value.
    h.ovld = saturated > std::numeric_limits<int32_t>::min() ? saturated - 1 : 0;

    if (keys.at(prefix + "SPATIAL_DISTORTION_TYPE") != "Simple_spatial") {
        std::printf("Unknown CCD spatial distortion!");
        std::fflush(stdout);
        return false;
    }
    return true;
}

// Pixel size from the detector size, and the beam position.
bool read_pixels_and_beam(const KeyTable& keys, const std::string& prefix, ImageHeader& h)
{
    float size[2];
    const std::string size_key = prefix + "DETECTOR_SIZE";
    if (!to_numbers(size_key, keys.at(size_key), size, 2))
        return false;
    // Without a positive pixel count the pixel size stays unknown rather than infinite.
    if (h.numx > 0)
        h.pixx = size[0] / float(h.numx);
    if (h.numy > 0)
        h.pixy = size[1] / float(h.numy);

    const std::string beam_key = keys.count(prefix + "SPATIAL_BEAM_POSITION")
                                     ? prefix + "SPATIAL_BEAM_POSITION"
                                     : std::string("SPATIAL_BEAM_POSITION");
    if (!keys.count(beam_key)) {
        std::printf("Cannot find compulsory header \"SPATIAL_BEAM_POSITION\" or "
                    "\"%sSPATIAL_BEAM_POSITION\"\n",
                    prefix.c_str());
        return false;
    }
    float beam[2];
    if (!to_numbers(beam_key, keys.at(beam_key), beam, 2))
        return false;
    h.beax = beam[0];
    h.beay = beam[1];
    return true;
}

// The rotation of the frame; a rotation that contradicts itself ends the program.
bool read_rotation(const KeyTable& keys, ImageHeader& h)
{
    const std::string& axis = keys.at("ROTATION_AXIS_NAME");
    if (axis != keys.at("SCAN_ROTATION_AXIS_NAME")) {
        std::printf("ROTATION_AXIS_NAME not the same as SCAN_ROTATION_AXIS_NAME\n");
        std::fflush(stdout);
        header_fatal(1);
    }

    float rotation[3];  // start, end, width
    if (!to_numbers("ROTATION", keys.at("ROTATION"), rotation, 3))
        return false;
    const float mismatch = (rotation[2] - rotation[1]) + rotation[0];
    if (std::fabs(double(mismatch)) > 0.0001) {
        std::printf("Rotation description\n\n%s\n\nis inconsistent: oscillation angle not equal "
                    "to difference between start and end\n",
                    keys.at("ROTATION").c_str());
        std::fflush(stdout);
        header_fatal(1);
    }
    h.osca = rotation[2];
    if (axis == "Omega") {
        h.omes = rotation[0];
        h.omee = rotation[1];
    } else if (axis == "Phi") {
        h.phis = rotation[0];
        h.phie = rotation[1];
    }
    return true;
}

void read_date(const KeyTable& keys, ImageHeader& h)
{
    const auto date = keys.find("DTREK_DATE_TIME");
    int64_t epoch = 0;
    if (parse_time(epoch, date != keys.end() ? date->second.c_str() : "", "%d-%b-%Y %H:%M:%S")) {
        h.epoch = epoch;
        h.date = format_time(epoch, "%d %b %Y %H:%M:%S");
    }
}

// The probes search the text up to its first zero byte, never the last buffer byte.
std::string_view rigaku_text(const unsigned char* buffer)
{
    return buffer_text(buffer, HEADER_BUFFER_SIZE - 1);
}

// A Pilatus or Eiger system is told by its description key; a description without the
// detector's name is still taken, with a warning.
int32_t is_rigaku_variant(const unsigned char* buffer, const char* key, const char* detector, const char* kind)
{
    const std::string_view text = rigaku_text(buffer);
    if (!text_contains(text, key))
        return 0;
    if (!text_contains(text, detector)) {
        std::fprintf(stderr, "%s detector of unknown kind\n", kind);
        std::fflush(stderr);
    }
    return 1;
}

}  // namespace

int32_t is_rigaku(const unsigned char* buffer)
{
    const std::string_view text = rigaku_text(buffer);
    if (!text_contains(text, "CCD_DETECTOR_DESCRIPTION=") &&
        !text_contains(text, "RX_DETECTOR_DESCRIPTION=") &&
        !text_contains(text, "APS1_DETECTOR_DESCRIPTION=") &&
        !text_contains(text, "RDI1_DETECTOR_DESCRIPTION="))
        return 0;
    bool known = false;
    for (const char* name : {"Saturn92", "Saturn944", "Jupiter", "A200", "RAXIS", "APS1", "CMOS-1"})
        known = known || text_contains(text, name);
    if (!known) {
        std::fputs("Rigaku detector of unknown kind\n", stderr);
        std::fflush(stderr);
    }
    return 1;
}

int32_t is_rigaku_pilatus(const unsigned char* buffer)
{
    return is_rigaku_variant(buffer, "PILT_DETECTOR_DESCRIPTION=", "PILATUS", "Rigaku/Pilatus");
}

int32_t is_rigaku_eiger(const unsigned char* buffer)
{
    return is_rigaku_variant(buffer, "EGR_DETECTOR_DESCRIPTION=", "Eiger", "Rigaku/Eiger");
}

int get_header_rigaku(const unsigned char* buffer, ImageHeader& h)
{
    clear_header(h);
    KeyTable keys;
    if (!read_img_header(buffer, keys, false)) {
        std::fflush(stdout);
        header_fatal(1);
    }

    const DetectorFamily& family = find_family(keys);
    const std::string prefix = family.prefix;
    h.format = family.format;

    if (!has_compulsory_keys(keys, prefix) || !read_identity(keys, prefix, h) || !read_frame(keys, prefix, h) ||
        !read_crystal_goniometer(keys, h) || !read_detector_goniometer(keys, prefix, h) ||
        !read_pixels_and_beam(keys, prefix, h) || !read_rotation(keys, h))
        return 0;
    read_date(keys, h);
    return 1;
}
