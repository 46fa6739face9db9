// Header reader for mar345 image-plate frames: 32 integers of geometry at the start of the
// file, then 64-byte keyword records from byte 128 on.
#include "header_mar345.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "binary_fields.h"
#include "header_buffer.h"
#include "header_readers.h"
#include "header_text.h"
#include "number_text.h"

namespace {

constexpr size_t HEAD_WORDS = 32;
constexpr size_t FIRST_RECORD = 192;  // the record at 128 identifies the file; it is not parsed
constexpr size_t RECORD_SIZE = 64;
constexpr size_t KEYWORD_SIZE = 15;
constexpr size_t VALUE_SIZE = 48;  // the record's last byte (a line feed) is not part of it

// The field's text up to its first NUL, without trailing blanks and line feeds.
std::string record_field(const unsigned char* field, size_t size)
{
    const char* text = reinterpret_cast<const char*>(field);
    size_t n = strnlen(text, size);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\n'))
        --n;
    return std::string(text, n);
}

// Word `index` of the list as a float; false when the list (walked up to its first empty
// entry) is shorter or the word does not begin with a number.
bool word_as_float(const std::vector<std::string>& words, size_t index, float& value)
{
    for (size_t i = 0; i <= index; ++i)
        if (i >= words.size() || words[i].empty())
            return false;
    return read_number(words[index].c_str(), value) == NumberRead::ok;
}

}  // namespace

int32_t is_mar345(const unsigned char* buffer)
{
    if (load_le_u32(buffer) != 1234 && load_le_u32(swap_bytes(buffer, 4)) != 1234)
        return 0;
    return std::memcmp(buffer + 128, "mar research", 12) == 0;
}

void parse_mar345_text(std::map<std::string, std::string>& keywords, const unsigned char* buffer)
{
    keywords.clear();
    for (size_t at = FIRST_RECORD; at + RECORD_SIZE <= HEADER_BUFFER_SIZE; at += RECORD_SIZE) {
        const unsigned char* record = buffer + at;
        if (std::memcmp(record, "END OF HEADER", 13) == 0)
            break;
        std::string keyword = record_field(record, KEYWORD_SIZE);
        std::string value = record_field(record + KEYWORD_SIZE, VALUE_SIZE);
        std::string& stored = keywords[keyword];
        if (stored.empty())
            stored = value;
        else
            stored += " " + value;
    }
}

int get_header_mar345(const unsigned char* buffer, ImageHeader& h)
{
    clear_header(h);

    // Word 0 holds 1234 in the byte order of the writer.
    const bool big = load_le_u32(buffer) != 1234;
    int32_t head[HEAD_WORDS];
    for (size_t k = 0; k < HEAD_WORDS; ++k)
        head[k] = bytes_to_int(buffer + 4 * k, big);
    auto scaled = [&](size_t k, float scale) { return static_cast<float>(head[k]) / scale; };

    h.numx = head[1];
    // Word 5 is the total number of pixels. A line length of 0 or a negative count gives no
    // height rather than a division trap (INT32_MIN / -1 included).
    h.numy = head[1] > 0 && head[5] >= 0 ? static_cast<int32_t>(int64_t(head[5]) / head[1]) : 0;
    h.pixx = scaled(6, 1000.0f);
    h.pixy = scaled(7, 1000.0f);
    h.wave = scaled(8, 1000000.0f);
    h.dist = scaled(9, 1000.0f);
    h.phis = scaled(10, 1000.0f);
    h.phie = scaled(11, 1000.0f);
    h.omes = scaled(12, 1000.0f);
    h.omee = scaled(13, 1000.0f);
    h.chis = h.chie = scaled(14, 1000.0f);
    h.twot = scaled(15, 1000.0f);
    h.format = FORMAT_MAR345;

    // The beam centre, in pixels: "CENTER X <x> Y <y>". Without the record the centre stays
    // unknown; a record that does not hold both numbers marks a damaged header.
    std::map<std::string, std::string> keywords;
    parse_mar345_text(keywords, buffer);
    auto center = keywords.find("CENTER");
    if (center != keywords.end()) {
        std::vector<std::string> words = split_words(center->second.c_str());
        if (!word_as_float(words, 1, h.beax) || !word_as_float(words, 3, h.beay))
            return 0;
    }
    return 1;
}
