// Reading numbers from text whatever the process locale: like strtof/strtod/strtol (base 10),
// leading white space is skipped, an optional sign is taken, the longest number is read and
// whatever follows is left alone. A decimal point is always ".". Floating-point numbers take
// every form strtod takes ("1e3", "inf", "nan", hexadecimal "0x10" and "0x1p3"); integers are
// decimal only, so "0x10" reads as 0 like strtol with base 10.
#pragma once
#include <cstdint>

enum class NumberRead {
    ok,            // a number was read
    none,          // the text does not begin with a number (value unchanged)
    out_of_range,  // a number was read but does not fit the type (value unchanged)
};

// [first, last) is the text; *end (when given) receives the position after the number,
// or first when nothing was read.
NumberRead read_number(const char* first, const char* last, float& value, const char** end = nullptr);
NumberRead read_number(const char* first, const char* last, double& value, const char** end = nullptr);
NumberRead read_number(const char* first, const char* last, int32_t& value, const char** end = nullptr);
NumberRead read_number(const char* first, const char* last, int64_t& value, const char** end = nullptr);

// The same on a NUL-terminated text.
template <typename T>
NumberRead read_number(const char* text, T& value, const char** end = nullptr);
