#include "number_text.h"

#include <charconv>
#include <cstring>
#include <system_error>
#include <type_traits>

namespace {

bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "0x" or "0X" followed by a hexadecimal digit, or by a point and one: the start of a
// hexadecimal floating-point number as strtod reads it. A prefix with no digit behind it is
// no such start; strtod then reads the "0" alone, as the decimal reading does.
bool begins_hex_float(const char* p, const char* last)
{
    if (last - p < 3 || p[0] != '0' || (p[1] != 'x' && p[1] != 'X'))
        return false;
    if (is_hex_digit(p[2]))
        return true;
    return p[2] == '.' && last - p >= 4 && is_hex_digit(p[3]);
}

template <typename T>
NumberRead read_any(const char* first, const char* last, T& value, const char** end)
{
    if (end)
        *end = first;
    const char* p = first;
    while (p < last && is_c_space(*p))
        ++p;
    // from_chars takes a minus sign but no plus sign; strtod takes both.
    const char* digits = p;
    if (p < last && *p == '+' && p + 1 < last && *(p + 1) != '-' && *(p + 1) != '+')
        digits = p + 1;
    T v{};
    std::from_chars_result r;
    if constexpr (std::is_floating_point_v<T>) {
        const bool has_sign = p < last && (*p == '+' || *p == '-');
        const char* unsigned_part = has_sign ? p + 1 : p;
        if (begins_hex_float(unsigned_part, last)) {
            // from_chars reads this form only without the "0x" and without a sign; the value
            // is correctly rounded to T, as strtof and strtod round it.
            r = std::from_chars(unsigned_part + 2, last, v, std::chars_format::hex);
            if (*p == '-')
                v = -v;
        } else {
            r = std::from_chars(digits, last, v, std::chars_format::general);
        }
    } else {
        r = std::from_chars(digits, last, v, 10);
    }
    if (r.ec == std::errc::invalid_argument)
        return NumberRead::none;
    if (end)
        *end = r.ptr;
    if (r.ec == std::errc::result_out_of_range)
        return NumberRead::out_of_range;
    value = v;
    return NumberRead::ok;
}

}  // namespace

NumberRead read_number(const char* first, const char* last, float& value, const char** end)
{
    return read_any(first, last, value, end);
}

NumberRead read_number(const char* first, const char* last, double& value, const char** end)
{
    return read_any(first, last, value, end);
}

NumberRead read_number(const char* first, const char* last, int32_t& value, const char** end)
{
    return read_any(first, last, value, end);
}

NumberRead read_number(const char* first, const char* last, int64_t& value, const char** end)
{
    return read_any(first, last, value, end);
}

template <typename T>
NumberRead read_number(const char* text, T& value, const char** end)
{
    return read_number(text, text + std::strlen(text), value, end);
}

template NumberRead read_number<float>(const char*, float&, const char**);
template NumberRead read_number<double>(const char*, double&, const char**);
template NumberRead read_number<int32_t>(const char*, int32_t&, const char**);
template NumberRead read_number<int64_t>(const char*, int64_t&, const char**);
