// Bruker frame headers: 80-character records "KEYWORD:values" without line ends.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "header_buffer.h"
#include "header_readers.h"
#include "header_text.h"
#include "number_text.h"

namespace {

constexpr int32_t RECORD_LENGTH = 80;
constexpr int32_t BLOCK_SIZE = 512;
constexpr int32_t UNSET_COUNT = std::numeric_limits<int32_t>::min();
constexpr int32_t AXIS_OMEGA = 2;
constexpr int32_t AXIS_PHI = 3;
constexpr int32_t AXIS_CHI = 4;

// What the records told so far; angles and lengths are NaN until their record is seen.
struct BrukerValues {
    float start = NOT_GIVEN, increment = NOT_GIVEN;
    float pixel = NOT_GIVEN;
    float twot = NOT_GIVEN, omega = NOT_GIVEN, phi = NOT_GIVEN, chi = NOT_GIVEN;
    float omega_end = NOT_GIVEN, phi_end = NOT_GIVEN, chi_end = NOT_GIVEN;
    float centre_x = NOT_GIVEN, centre_y = NOT_GIVEN;
    float distance_cm = NOT_GIVEN, wave = NOT_GIVEN;
    int32_t columns = UNSET_COUNT, rows = UNSET_COUNT, maximum = UNSET_COUNT;
    int32_t axis = 0;  // none
    int32_t header_bytes = BLOCK_SIZE;  // 0 when the record's size is beyond 32 bits
};

// Words are counted from 1; a missing, non-numeric or out-of-range word reads as 0.
float word_float(const std::vector<std::string>& words, size_t k)
{
    float v = 0;
    if (k - 1 < words.size() && read_number(words[k - 1].c_str(), v) != NumberRead::ok)
        v = 0;
    return v;
}

int32_t word_int(const std::vector<std::string>& words, size_t k)
{
    int32_t v = 0;
    if (k - 1 < words.size() && read_number(words[k - 1].c_str(), v) != NumberRead::ok)
        v = 0;
    return v;
}

bool has_at(const std::string& word, size_t i, char c) { return i < word.size() && word[i] == c; }

// One or two digits: a year within its century, which %Y would take as a year of the first
// century (14 AD); %y reads it as 2014, and 69 to 99 as 1969 to 1999.
bool is_short_year(const std::string& year)
{
    if (year.empty() || year.size() > 2)
        return false;
    for (char c : year)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// "CREATED": either "mm/dd/yy hh:mm:ss" or "dd-Mon-yyyy hh:mm:ss" (also with a two-digit year).
// Anything else leaves the date unknown; a form that matches by shape but not by content is not
// retried with the other.
void read_created(const std::vector<std::string>& words, ImageHeader& h)
{
    if (words.size() < 2)
        return;
    const std::string& day = words[0];
    const std::string& time = words[1];
    if (!has_at(time, 2, ':') || !has_at(time, 5, ':'))
        return;
    const char* form = nullptr;
    if (has_at(day, 2, '/') && has_at(day, 5, '/'))
        form = "%m/%d/%y %H:%M:%S";
    else if (has_at(day, 2, '-') && has_at(day, 6, '-'))
        form = is_short_year(day.substr(7)) ? "%d-%b-%y %H:%M:%S" : "%d-%b-%Y %H:%M:%S";
    else
        return;
    const std::string joined = day + " " + time;
    int64_t epoch = 0;
    if (parse_time(epoch, joined.c_str(), form)) {
        h.epoch = epoch;
        h.date = format_time(epoch, "%d %b %Y %H:%M:%S");
    }
}

void read_record(const char* keyword, const char* value, BrukerValues& v, ImageHeader& h)
{
    auto is = [keyword](const char* name) { return std::strcmp(keyword, name) == 0; };
    if (is("FORMAT ") || is("VERSION") || is("RANGE  "))
        return;
    if (is("HDRBLKS")) {
        int32_t blocks = 0;
        if (read_number(value, blocks) != NumberRead::ok)
            blocks = 0;
        const int64_t bytes = int64_t(blocks) * BLOCK_SIZE;
        const bool fits = bytes >= std::numeric_limits<int32_t>::min() &&
                          bytes <= std::numeric_limits<int32_t>::max();
        // Beyond 32 bits the size is unknown (0), so the decoder falls back to its default.
        v.header_bytes = fits ? int32_t(bytes) : 0;
        return;
    }
    const std::vector<std::string> words = split_words(value);
    if (is("CREATED")) {
        read_created(words, h);
    } else if (is("START  ")) {
        if (read_number(value, v.start) != NumberRead::ok)
            v.start = 0;
    } else if (is("DETTYPE")) {
        const float q = word_float(words, 2);
        // A missing width would give an infinite pixel: leave the size unknown instead.
        v.pixel = q != 0 ? 10.0f / q : NOT_GIVEN;
    } else if (is("INCREME")) {
        if (read_number(value, v.increment) != NumberRead::ok)
            v.increment = 0;
    } else if (is("ANGLES ")) {
        const float twot = word_float(words, 1);
        v.twot = twot > 180 ? 360 - twot : twot;
        v.omega = word_float(words, 2);
        v.phi = word_float(words, 3);
        v.chi = word_float(words, 4);
    } else if (is("ENDING ")) {
        v.omega_end = word_float(words, 2);
        v.phi_end = word_float(words, 3);
        v.chi_end = word_float(words, 4);
    } else if (is("NROWS  ")) {
        v.rows = word_int(words, 1);
    } else if (is("NCOLS  ")) {
        v.columns = word_int(words, 1);
    } else if (is("CENTER ")) {
        v.centre_x = word_float(words, 1);
        v.centre_y = word_float(words, 2);
    } else if (is("DISTANC")) {
        v.distance_cm = word_float(words, 2);
    } else if (is("WAVELEN")) {
        v.wave = word_float(words, 1);
    } else if (is("MAXIMUM")) {
        v.maximum = word_int(words, 1);
    } else if (is("AXIS   ")) {
        v.axis = word_int(words, 1);
    }
}

// The scan axis ends where its "ENDING" value says, but only when that value is consistent
// with the start and increment of the scan; every other axis ends where it starts.
float end_angle(float start, float ending, const BrukerValues& v)
{
    const bool consistent = start == v.start && ending == v.increment + start;
    return consistent ? ending : start;
}

}  // namespace

int32_t is_bruker(const unsigned char* buffer)
{
    const std::string_view text = buffer_text(buffer, 255);
    return text_contains(text, "FORMAT :") || text_contains(text, "VERSION:") ||
           text_contains(text, "HDRBLKS:");
}

int get_header_bruker(const unsigned char* buffer, ImageHeader& h)
{
    clear_header(h);
    BrukerValues v;
    const unsigned char* const end = buffer + HEADER_BUFFER_SIZE;
    const unsigned char* p = buffer;
    char line[RECORD_LENGTH + 1];
    for (;;) {
        int32_t size = sizeof line;
        if (!read_line(line, p, size, end))
            break;
        p += size;
        if (line[0] == '.')
            break;
        // Keyword: up to the first colon, leading colons skipped. Value: after that colon up
        // to a line feed, leading line feeds skipped.
        char* keyword = line + std::strspn(line, ":");
        char* colon = std::strchr(keyword, ':');
        if (*keyword == 0 || !colon)
            continue;
        *colon = 0;
        char* value = colon + 1 + std::strspn(colon + 1, "\n");
        value[std::strcspn(value, "\n")] = 0;
        if (*value == 0)
            continue;
        read_record(keyword, value, v, h);
    }

    float pixel = v.pixel;
    if (v.columns != 512)
        pixel /= 2;
    h.format = FORMAT_BRUKER;
    h.pixx = h.pixy = pixel;
    h.dist = v.distance_cm * 10;
    h.wave = v.wave;
    h.phis = v.phi;
    h.omes = v.omega;
    h.chis = v.chi;
    h.twot = v.twot;
    h.numx = v.columns;
    h.numy = v.rows;
    h.beax = v.centre_x;
    h.beay = v.centre_y;
    if (v.maximum > 0)
        h.ovld = v.maximum;
    h.omee = v.axis == AXIS_OMEGA ? end_angle(h.omes, v.omega_end, v) : h.omes;
    h.phie = v.axis == AXIS_PHI ? end_angle(h.phis, v.phi_end, v) : h.phis;
    h.chie = v.axis == AXIS_CHI ? end_angle(h.chis, v.chi_end, v) : h.chis;
    h.skip = v.header_bytes;
    return 1;
}
