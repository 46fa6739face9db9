/*
 * Checks read_number, which parses floating-point and integer text, against fixed cases and
 * against the C library's locale-taking conversions in the "C" locale. Each float case gives the
 * text, the expected result, the value and the characters consumed. A sentinel of -7 must survive
 * every failed read. A second test compares end positions and values with strtod_l and strtof_l,
 * skipping texts where those set errno. Further tests cover a bounded range, base-10 integer
 * overflow, and a comma-decimal global locale that must not change the parse.
 */
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <locale.h>
#include <string>

#include "number_text.h"

namespace {

// One expected parse. On none, the end pointer must equal the text. On none or out_of_range, the
// output variable keeps its earlier value.
struct FloatCase {
    const char* text;
    NumberRead result;
    double value;  // expected when ok
    size_t used;   // characters consumed
};

// "0,25" reads 0 and stops at the comma, since only '.' is taken as a decimal point. "0xg", "0x-1"
// and "0x.p1" stop after the 0 because no hex digit follows the prefix.
const FloatCase kFloatCases[] = {
    {"0.25", NumberRead::ok, 0.25, 4},
    {"  -1.5e2 mm", NumberRead::ok, -150.0, 8},
    {"+3", NumberRead::ok, 3.0, 2},
    {".5", NumberRead::ok, 0.5, 2},
    {"12px", NumberRead::ok, 12.0, 2},
    {"0,25", NumberRead::ok, 0.0, 1},
    {"abc", NumberRead::none, 0, 0},
    {"", NumberRead::none, 0, 0},
    {"+-1", NumberRead::none, 0, 0},
    {"1e999", NumberRead::out_of_range, 0, 5},
    {"1e3", NumberRead::ok, 1000.0, 3},
    {"0x10", NumberRead::ok, 16.0, 4},
    {"-0X1p3", NumberRead::ok, -8.0, 6},
    {"+0x1.8p1,2", NumberRead::ok, 3.0, 8},
    {" 0x.8", NumberRead::ok, 0.5, 5},
    {"0xffP-4", NumberRead::ok, 15.9375, 7},
    {"0x1p", NumberRead::ok, 1.0, 3},     // an exponent needs digits
    {"0x", NumberRead::ok, 0.0, 1},       // a prefix without digits: the 0 alone
    {"0xg", NumberRead::ok, 0.0, 1},
    {"0x-1", NumberRead::ok, 0.0, 1},
    {"0x.p1", NumberRead::ok, 0.0, 1},
    {"0x1p200", NumberRead::out_of_range, 0, 7},  // beyond a 32-bit float
    {"inf", NumberRead::ok, HUGE_VAL, 3},
    {"-Infinity!", NumberRead::ok, -HUGE_VAL, 9},
    {"nan(12)x", NumberRead::ok, NAN, 7},
};

// Equal when both are NaN, or when they compare equal with the same sign bit, so 0 and -0 count as
// different.
template <typename T>
bool same_number(T a, T b)
{
    return std::isnan(a) ? std::isnan(b) : a == b && std::signbit(a) == std::signbit(b);
}

// Reads text with read_number and with the C library's conversion in the "C" locale; when the
// library reports no range error, both must give the same value and stop at the same place.
template <typename T>
void expect_like_c_library(const char* text, T (*convert)(const char*, char**, locale_t),
                           locale_t c_locale)
{
    char* c_end = nullptr;
    // errno is cleared first so that only a range error from this conversion decides the skip.
    errno = 0;
    const T expected = convert(text, &c_end, c_locale);
    if (errno != 0)
        return;
    // -7 is a sentinel; when the library consumed nothing, read_number must report none as well.
    T v = -7;
    const char* end = nullptr;
    const NumberRead r = read_number(text, v, &end);
    EXPECT_EQ(end, c_end);
    EXPECT_EQ(r, c_end == text ? NumberRead::none : NumberRead::ok);
    if (c_end != text) {
        EXPECT_TRUE(same_number(expected, v)) << v << " against " << expected;
    }
}

}  // namespace

TEST(NumberText, FloatsReadLikeStrtofInTheCLocale)
{
    for (const FloatCase& c : kFloatCases) {
        SCOPED_TRACE(c.text);
        // The sentinel must be unchanged after none and out_of_range, which the final else branch
        // checks.
        float v = -7.0f;
        const char* end = nullptr;
        EXPECT_EQ(read_number(c.text, v, &end), c.result);
        // used counts characters up to where parsing stopped, leading blanks included: 8 for "
        // -1.5e2 mm", which ends before the space.
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.used);
        if (c.result == NumberRead::ok && std::isnan(c.value))
            EXPECT_TRUE(std::isnan(v));
        else if (c.result == NumberRead::ok)
            EXPECT_FLOAT_EQ(v, static_cast<float>(c.value));
        else
            EXPECT_EQ(v, -7.0f);
    }
}

TEST(NumberText, MatchesStrtodAndStrtofInTheCLocale)
{
    const char* const texts[] = {"0", "-0", "42", " \t\n-17.25e-1x", "+.5", "5.", ".", "-.e1",
        "1e", "1e+", "1e-5", "3.4028234e38", "1.7976931348623157e308", "0x0", "-0x0p-9",
        "0x7fffffff", "0xA.Bp+2z", "0x1P-1022", "0x1.fffffep127", "0x123456789abcdef123p-70",
        "0x", "0xz", "+0x", "-0x.", "0x1p+", "INF", "infinit", "-nan", "nan(", "nan(abc_1)",
        "nanx", "in", "+", "-", " ", "+-0x1", "--1", "e5", "x10"};
    // A separate "C" locale object makes the library's reference results independent of the
    // process's global locale.
    locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    ASSERT_NE(c_locale, static_cast<locale_t>(0));
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        expect_like_c_library<double>(text, strtod_l, c_locale);
        expect_like_c_library<float>(text, strtof_l, c_locale);
    }
    freelocale(c_locale);
}

// Only the given range is read, even when the text goes on behind it.
TEST(NumberText, StopsAtTheEndOfTheRange)
{
    const char text[] = "0x1f";
    float v = 0;
    const char* end = nullptr;
    // The range ends after "0x1", so the f is never looked at and the value is 1. With the range
    // "0x" no hex digit follows, so only the 0 is read and end stops after it.
    EXPECT_EQ(read_number(text, text + 3, v, &end), NumberRead::ok);
    EXPECT_EQ(v, 1.0f);
    EXPECT_EQ(end, text + 3);
    EXPECT_EQ(read_number(text, text + 2, v, &end), NumberRead::ok);
    EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(end, text + 1);
}

TEST(NumberText, IntegersAreBase10AndRangeChecked)
{
    int32_t i = 0;
    // Leading blanks are skipped and a leading zero does not select octal.
    EXPECT_EQ(read_number(" 0123", i), NumberRead::ok);
    EXPECT_EQ(i, 123);
    EXPECT_EQ(read_number("-2147483648", i), NumberRead::ok);
    EXPECT_EQ(i, INT32_MIN);
    // On overflow the variable keeps INT32_MIN from the previous call.
    EXPECT_EQ(read_number("2147483648", i), NumberRead::out_of_range);
    EXPECT_EQ(i, INT32_MIN);
    EXPECT_EQ(read_number("1e10", i), NumberRead::ok);  // reads the 1, like strtol
    EXPECT_EQ(i, 1);
    const char* end = nullptr;
    EXPECT_EQ(read_number("0x10", i, &end), NumberRead::ok);  // like strtol with base 10
    EXPECT_EQ(i, 0);
    EXPECT_EQ(*end, 'x');
    int64_t l = 0;
    EXPECT_EQ(read_number("1300000000000", l), NumberRead::ok);
    EXPECT_EQ(l, 1300000000000LL);
}

TEST(NumberText, IgnoresACommaDecimalLocale)
{
    // The locale name is copied into a string because later setlocale calls may overwrite the
    // buffer it points into; it is restored at the end.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
    float v = 0;
    EXPECT_EQ(read_number("0.25", v), NumberRead::ok);
    EXPECT_FLOAT_EQ(v, 0.25f);
    EXPECT_EQ(read_number("0x1.8", v), NumberRead::ok);
    EXPECT_FLOAT_EQ(v, 1.5f);
    std::setlocale(LC_NUMERIC, saved.c_str());
}
