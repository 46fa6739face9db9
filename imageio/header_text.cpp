/*
 * Reads header buffers line by line and word by word, collects KEY=value pairs into a map, and
 * converts between text and UTC times. read_line is the only function here that takes bytes from a
 * buffer. HeaderLines walks a buffer with it, and read_img_header builds on that walk. CTimeLocale
 * is scoped to each time call, so the caller's LC_TIME is put back on return.
 */
#include "header_text.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "header_buffer.h"
#include "number_text.h"

char* read_line(char* dest, const unsigned char* src, int32_t& size, const unsigned char* end)
{
    const int32_t capacity = size;
    if (capacity <= 1) {
        if (capacity == 1)
            dest[0] = '\0';
        size = 0;
        return dest;
    }
    if (src >= end) {
        size = 0;
        return nullptr;
    }
    int32_t count = 0;
    // The terminator is copied and kept in dest: with capacity 255, the source "AB\n…" gives dest
    // "AB\n" and size 3.
    while (count < capacity - 1 && src + count < end) {
        const unsigned char c = src[count];
        dest[count++] = static_cast<char>(c);
        if (c == '\0' || c == '\n' || c == HEADER_END_MARK)
            break;
    }
    // Only an end mark standing alone ends the text; an end mark after other bytes stays inside
    // the returned line.
    if (count == 1 && src[0] == HEADER_END_MARK) {
        size = 1;
        return nullptr;
    }
    dest[count] = '\0';
    size = count;
    return dest;
}

const char* HeaderLines::next()
{
    int32_t size = sizeof line_;
    const char* line = read_line(line_, pos_, size, end_);
    // pos_ moves on by the consumed count even when nullptr comes back, so the end mark's byte is
    // passed over too.
    pos_ += size;
    return line;
}

bool line_contains(const char* line, const char* word) { return std::strstr(line, word) != nullptr; }

bool line_begins_with(const char* line, const char* word)
{
    // An empty word compares zero bytes, so every line begins with it.
    return std::strncmp(line, word, std::strlen(word)) == 0;
}

std::string_view buffer_text(const unsigned char* buffer, size_t limit)
{
    const char* text = reinterpret_cast<const char*>(buffer);
    // memchr looks at no more than limit bytes, so the buffer need not hold a zero byte.
    const void* nul = std::memchr(text, '\0', limit);
    return std::string_view(text, nul ? static_cast<const char*>(nul) - text : limit);
}

bool text_contains(std::string_view text, const char* word)
{
    return text.find(word) != std::string_view::npos;
}

namespace {

bool ends_line(char c) { return c == '\0' || c == '\n' || c == '\r'; }

bool separates_words(char c)
{
    switch (c) {
    case ' ':
    case '#':
    case '(':
    case ')':
    case ',':
    case ':':
    case '=':
        return true;
    default:
        return false;
    }
}

bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Switches LC_TIME to "C" for the lifetime of the object, so month and day names are the
// English ones whatever the user's locale.
class CTimeLocale {
public:
    CTimeLocale()
    {
        const char* current = std::setlocale(LC_TIME, nullptr);
        // The next setlocale call may overwrite the text that setlocale returns, so the name is
        // copied before switching.
        saved_ = current ? current : "C";
        std::setlocale(LC_TIME, "C");
    }
    ~CTimeLocale() { std::setlocale(LC_TIME, saved_.c_str()); }
    CTimeLocale(const CTimeLocale&) = delete;
    CTimeLocale& operator=(const CTimeLocale&) = delete;

private:
    std::string saved_;
};

}  // namespace

void split_header_line(const char* line, std::vector<std::string>& words)
{
    words.clear();
    const char* p = line;
    // Only blanks are skipped here, so a line that starts with a tab or a separator yields an
    // empty first word.
    while (*p == ' ')
        ++p;
    for (;;) {
        const char* start = p;
        while (!ends_line(*p) && !separates_words(*p))
            ++p;
        words.emplace_back(start, p);
        if (ends_line(*p)) {
            words.emplace_back();
            return;
        }
        // A run of separators counts as one break: "KEY = 5\n" gives "KEY", "5", "". Separators
        // just before the line end add one more empty word, as "A:\n" gives "A", "", "".
        while (separates_words(*p))
            ++p;
    }
}

std::vector<std::string> split_words(const char* text)
{
    auto ends_text = [](char c) { return c == '\0' || c == '\n' || c == '\r'; };
    std::vector<std::string> words;
    const char* p = text;
    while (*p == ' ')
        ++p;
    for (;;) {
        const char* start = p;
        while (!ends_text(*p) && *p != ' ')
            ++p;
        words.emplace_back(start, p);
        if (ends_text(*p)) {
            words.emplace_back();
            return words;
        }
        while (*p == ' ')
            ++p;
    }
}

float string_to_float(const char* text)
{
    float value = 0.0f;
    read_number(text, value);
    return value;
}

int32_t string_to_int(const char* text)
{
    int32_t value = 0;
    read_number(text, value);
    return value;
}

bool read_img_header(const unsigned char* buffer, ImgHeaderKeys& keys,
                     bool leading_semicolon_cuts)
{
    HeaderLines lines(buffer, buffer + HEADER_BUFFER_SIZE);
    while (const char* line = lines.next()) {
        if (line[0] == '}')
            break;
        if (line[0] == '{')
            continue;
        std::string text(line);
        const size_t semicolon = text.rfind(';');
        // A ";" at position 0 is kept only when leading_semicolon_cuts is false. Example:
        // "SIZE1=1024;\n" loses its ";" and LF and then gives key "SIZE1" and value "1024".
        if (semicolon != std::string::npos && (semicolon > 0 || leading_semicolon_cuts))
            text.erase(semicolon);
        const size_t equals = text.find('=');
        if (equals == std::string::npos) {
            std::printf("Error? Can't find '=' in IMG header line '%s'\n", text.c_str());
            std::fflush(stdout);
            return false;
        }
        // Skips the "=" and any blanks after it. A key keeps blanks written before "=", and a
        // later line with the same key overwrites the earlier value.
        const size_t value = text.find_first_not_of("= ", equals);
        keys[text.substr(0, equals)] =
            value == std::string::npos ? std::string() : text.substr(value);
    }
    return true;
}

ImgHeaderKeys parse_img_header(const unsigned char* buffer)
{
    ImgHeaderKeys keys;
    if (!read_img_header(buffer, keys))
        header_fatal(1);
    return keys;
}

bool has_header_key(const ImgHeaderKeys& keys, const std::string& key)
{
    if (key.empty() || key[0] != 'x')
        return keys.count(key) != 0;
    bool found = false;
    size_t start = 1;
    for (;;) {
        const size_t bar = key.find('|', start);
        const size_t length = bar == std::string::npos ? std::string::npos : bar - start;
        const std::string alternative = key.substr(start, length);
        // Every alternative is printed, even after a match: "xA|B" looks up "A" and then "B".
        std::printf("ALTERNATIVE %s\n", alternative.c_str());
        found = found || keys.count(alternative) != 0;
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    std::fflush(stdout);
    return found;
}

char* trim(char* text)
{
    if (*text == '\0')
        return text;
    char* last = text;
    while (*last)
        ++last;
    // Text that is all white space is cut to an empty string at its own start: " \t" becomes "",
    // and "  ab \n" becomes "ab".
    while (last > text && is_c_space(last[-1]))
        --last;
    *last = '\0';
    while (is_c_space(*text))
        ++text;
    return text;
}

int32_t parse_time(int64_t& epoch, const char* text, const char* format)
{
    CTimeLocale c_locale;
    // Fields the format does not set stay zero, and timegm reads tm as UTC, with no time zone or
    // DST adjustment.
    std::tm tm{};
    if (strptime(text, format, &tm) == nullptr)
        return 0;
    epoch = static_cast<int64_t>(timegm(&tm));
    return 1;
}

std::string format_time(int64_t epoch, const char* format)
{
    CTimeLocale c_locale;
    const std::time_t t = static_cast<std::time_t>(epoch);
    std::tm tm{};
    if (gmtime_r(&t, &tm) == nullptr)
        return std::string();
    tm.tm_isdst = -1;
    char text[197];
    // strftime returns 0 when the text and its NUL do not fit in 197 bytes, and also for a format
    // that yields no characters; both cases give an empty string.
    const size_t n = std::strftime(text, sizeof text, format, &tm);
    if (n == 0)
        return std::string();
    return std::string(text, n);
}
