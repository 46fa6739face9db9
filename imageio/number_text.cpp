#include "number_text.h"

#include <charconv>
#include <cstring>
#include <system_error>

namespace {

bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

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
    if constexpr (std::is_floating_point_v<T>)
        r = std::from_chars(digits, last, v, std::chars_format::general);
    else
        r = std::from_chars(digits, last, v, 10);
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
