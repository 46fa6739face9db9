// Header reader for the CBF files that XDS writes for its tables and correction images: the
// data block name tells the kind of table, the MIME lines give the size, and three kinds carry
// a text description in a text field.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "header_buffer.h"
#include "header_readers.h"
#include "header_text.h"
#include "number_text.h"

namespace {

constexpr int32_t LINE_CAPACITY = 255;
constexpr size_t MAX_CONTENT_LINE = 127;

const char* const PLAIN_SUBTYPES[] = {
    "ABS",
    "BKGINIT",
    "BKGPIX",
    "BLANK",
    "X-CORRECTIONS",
    "Y-CORRECTIONS",
    "DX-CORRECTIONS",
    "DY-CORRECTIONS",
    "GX-CORRECTIONS",
    "GY-CORRECTIONS",
    "FRAME",
    "GAIN",
};
const char* const DESCRIBED_SUBTYPES[] = {"ABSORP", "DECAY", "MODPIX"};

template <size_t N>
bool is_one_of(const std::string& s, const char* const (&list)[N])
{
    for (const char* name : list)
        if (s == name)
            return true;
    return false;
}

void ask_for_sample()
{
    std::printf("Please send a sample header to " XELPOR_SUPPORT_ADDRESS " for further support.\n");
}

// Reads the text field that follows a data block line (starting at `from`) into lines. CBF
// writes CR LF line ends; the three bytes ";" CR LF that open the field and the CR LF before
// the closing ";" are not part of the text.
std::vector<std::string> read_description(const unsigned char* from, const unsigned char* end)
{
    const unsigned char* first =
        static_cast<const unsigned char*>(std::memchr(from, ';', end - from));
    const unsigned char* second =
        first ? static_cast<const unsigned char*>(std::memchr(first + 1, ';', end - first - 1))
              : nullptr;
    if (!second)
        return {};
    const int ptr1 = static_cast<int>(first - from);
    const int ptr2 = static_cast<int>(second - from);
    std::printf("#QV: ptr1= %d ptr2= %d\n", ptr1, ptr2);

    // The text runs from ptr1 + 3 to ptr2 - 2, both included; too short a field holds none.
    const unsigned char* text = second;
    const unsigned char* text_end = second;
    if (ptr2 - 2 >= ptr1 + 3) {
        text = from + ptr1 + 3;
        text_end = from + ptr2 - 1;
    }
    for (const unsigned char* p = text; p < text_end; ++p)
        if (*p != '\r')
            std::putchar(*p);
    std::putchar('\n');

    std::vector<std::string> lines;
    std::string line;
    bool cut = false;  // the current line has reached its longest length; the rest is dropped
    for (const unsigned char* p = text; p < text_end; ++p) {
        char c = static_cast<char>(*p);
        if (c == '\r')
            continue;
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
            cut = false;
        } else if (c == ' ' && line.empty()) {
            continue;
        } else if (!cut) {
            line += c;
            cut = line.size() >= MAX_CONTENT_LINE;
        }
    }
    if (!line.empty())
        lines.push_back(line);

    std::printf("#QV: len= %d\n", 0);
    std::printf("#QV: number of lines in L= %d\n", static_cast<int>(lines.size()));
    for (const std::string& l : lines)
        std::printf("%s\n", l.c_str());
    return lines;
}

// "data_GAIN.cbf" -> "GAIN": the prefix goes, and the four-character suffix when the word is long
// enough to have one.
std::string subtype_of(const std::string& word)
{
    std::string subtype = word.substr(5);
    if (word.size() >= 9)
        subtype.resize(subtype.size() - 4);
    return subtype;
}

void read_size(const std::vector<std::string>& words, int32_t& field)
{
    int32_t value = 0;
    if (words.size() > 1 && read_number(words[1].c_str(), value) == NumberRead::ok)
        field = value;
}

}  // namespace

int32_t is_xds_pilatus(const unsigned char* buffer)
{
    HeaderLines lines(buffer, buffer + HEADER_BUFFER_SIZE);
    const char* first = lines.next();
    return first && line_contains(first, "CBF") && line_contains(first, "XDS");
}

int get_header_xds_special(const unsigned char* buffer, ImageHeader& h)
{
    const unsigned char* const end = buffer + HEADER_BUFFER_SIZE;
    const unsigned char* pos = buffer;
    char line[LINE_CAPACITY];
    std::vector<std::string> words;
    for (;;) {
        int32_t size = LINE_CAPACITY;
        if (pos >= end || !read_line(line, pos, size, end))
            break;
        pos += size;
        split_header_line(line, words);
        const std::string& word1 = words[0];

        if (word1 == "_array_data.header_convention" &&
            !(words.size() > 2 && words[1] == "\"XDS" && words[2] == "special\"")) {
            std::printf("Header is not in XDS special convention; cannot handle!\n");
            ask_for_sample();
            return 0;
        }
        if (std::strncmp(line, "data_", 5) == 0) {
            // Each block line describes the table anew: a block without a description must not
            // keep the lines of an earlier one.
            std::string subtype = subtype_of(word1);
            h.xds_content.clear();
            if (is_one_of(subtype, PLAIN_SUBTYPES)) {
                h.xds_type = subtype;
            } else if (is_one_of(subtype, DESCRIBED_SUBTYPES)) {
                h.xds_content = read_description(pos, end);
                h.xds_type = subtype;
            } else {
                std::printf("Unknown XDS Special subtype: >%s< !\n", subtype.c_str());
                ask_for_sample();
                h.xds_type = "UNKNOWN";
            }
        }
        if (word1 == "X-Binary-Size-Fastest-Dimension")
            read_size(words, h.numx);
        if (word1 == "X-Binary-Size-Second-Dimension") {
            read_size(words, h.numy);
            break;
        }
    }
    h.format = FORMAT_XDS_SPECIAL;
    return 1;
}
