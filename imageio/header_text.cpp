#include "header_text.h"

#include <clocale>
#include <ctime>

#include "header_buffer.h"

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
    while (count < capacity - 1 && src + count < end) {
        const unsigned char c = src[count];
        dest[count++] = static_cast<char>(c);
        if (c == '\0' || c == '\n' || c == HEADER_END_MARK)
            break;
    }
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
    pos_ += size;
    return line;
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
        while (separates_words(*p))
            ++p;
    }
}

char* trim(char* text)
{
    if (*text == '\0')
        return text;
    char* last = text;
    while (*last)
        ++last;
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
    const size_t n = std::strftime(text, sizeof text, format, &tm);
    if (n == 0)
        return std::string();
    return std::string(text, n);
}
