#include <clocale>
#include <cmath>
#include <gtest/gtest.h>
#include <string>

#include "number_text.h"

namespace {

struct FloatCase {
    const char* text;
    NumberRead result;
    double value;  // expected when ok
    size_t used;   // characters consumed
};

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
};

}  // namespace

TEST(NumberText, FloatsReadLikeStrtofInTheCLocale)
{
    for (const FloatCase& c : kFloatCases) {
        SCOPED_TRACE(c.text);
        float v = -7.0f;
        const char* end = nullptr;
        EXPECT_EQ(read_number(c.text, v, &end), c.result);
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.used);
        if (c.result == NumberRead::ok)
            EXPECT_FLOAT_EQ(v, static_cast<float>(c.value));
        else
            EXPECT_EQ(v, -7.0f);
    }
}

TEST(NumberText, IntegersAreBase10AndRangeChecked)
{
    int32_t i = 0;
    EXPECT_EQ(read_number(" 0123", i), NumberRead::ok);
    EXPECT_EQ(i, 123);
    EXPECT_EQ(read_number("-2147483648", i), NumberRead::ok);
    EXPECT_EQ(i, INT32_MIN);
    EXPECT_EQ(read_number("2147483648", i), NumberRead::out_of_range);
    EXPECT_EQ(i, INT32_MIN);
    EXPECT_EQ(read_number("1e10", i), NumberRead::ok);  // reads the 1, like strtol
    EXPECT_EQ(i, 1);
    int64_t l = 0;
    EXPECT_EQ(read_number("1300000000000", l), NumberRead::ok);
    EXPECT_EQ(l, 1300000000000LL);
}

TEST(NumberText, IgnoresACommaDecimalLocale)
{
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
    float v = 0;
    EXPECT_EQ(read_number("0.25", v), NumberRead::ok);
    EXPECT_FLOAT_EQ(v, 0.25f);
    std::setlocale(LC_NUMERIC, saved.c_str());
}
