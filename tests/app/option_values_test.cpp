#include <QPointF>
#include <QRect>
#include <QRectF>
#include <clocale>
#include <gtest/gtest.h>
#include <string>

#include "option_values.h"

namespace {

enum class Parser { rectF, rect, pointF, number, integer };

struct ParserCase {
    Parser parser;
    const char* text;
    bool ok;
    double a, b, c, d;  // x, y, width, height (a point uses a, b; a single number a)
};

// Values that are unusable still parse "as far as they go", with the numbers that were read.
const ParserCase kParserCases[] = {
    {Parser::rectF, "1.5,2,100,50", true, 1.5, 2, 100, 50},
    {Parser::rectF, "1.5,2,100,50,7", true, 1.5, 2, 100, 50},  // a fifth number is not used
    {Parser::rectF, "1,2,3,4,", true, 1, 2, 3, 4},               // a final comma adds no piece
    {Parser::rectF, " 1, 2,3e1,4px", true, 1, 2, 30, 4},         // blanks before, text after
    {Parser::rectF, "-1.25,+2,0.1,0", true, -1.25, 2, 0.1f, 0},  // float precision
    {Parser::rectF, "1,2", false, 1, 2, 0, 0},
    {Parser::rectF, "", false, 0, 0, 0, 0},
    {Parser::rectF, "1,2,3,4,,", false, 1, 2, 3, 4},  // the empty fifth piece is no number
    {Parser::rectF, "1,,3,4", false, 1, 0, 3, 4},
    {Parser::rectF, "1,2,x3,4", false, 1, 2, 0, 4},
    {Parser::rectF, "1,2,3,4,abc", false, 1, 2, 3, 4},
    {Parser::rectF, "1,2,3,1e39", false, 1, 2, 3, 0},  // beyond a 32-bit float
    {Parser::rectF, "1,2,3,inf", false, 1, 2, 3, 0},
    {Parser::rectF, "nan,2,3,4", false, 0, 2, 3, 4},
    {Parser::rectF, "1;2;3;4", false, 1, 0, 0, 0},
    {Parser::rectF, "0x10,0X1p3, 0x.8,-0x1", true, 16, 8, 0.5, -1},  // hexadecimal, as strtof
    {Parser::rectF, "0x,2,3,4", true, 0, 2, 3, 4},                  // a bare prefix reads 0
    {Parser::rect, "10,20,30,40", true, 10, 20, 30, 40},
    {Parser::rect, "10.9,20,30,40", true, 10, 20, 30, 40},  // reads the integer part
    {Parser::rect, "-5,-6,0,-1", true, -5, -6, 0, -1},
    {Parser::rect, "2147483647,0,1,1", true, 2147483647, 0, 1, 1},
    {Parser::rect, "2147483647,0,2,1", false, 0, 0, 0, 0},  // right edge past the int range
    {Parser::rect, "0,-2147483648,1,0", false, 0, 0, 0, 0},  // bottom edge below it
    {Parser::rect, "5,0,-2147483648,1", false, 0, 0, 0, 0},  // width less one below it
    {Parser::rect, "-2147483648,0,2147483647,1", true, -2147483648.0, 0, 2147483647, 1},
    {Parser::rect, "1,2,3,2147483648", false, 1, 2, 3, 0},
    {Parser::rect, "1,2,3", false, 1, 2, 3, 0},
    {Parser::rect, "a,b,c,d", false, 0, 0, 0, 0},
    {Parser::rect, "0x10,2,3,4", true, 0, 2, 3, 4},  // integers are decimal only, as strtol
    {Parser::pointF, "12.5,7", true, 12.5, 7, 0, 0},
    {Parser::pointF, "12.5,7,99", true, 12.5, 7, 0, 0},
    {Parser::pointF, "3,", false, 3, 0, 0, 0},
    {Parser::pointF, "x", false, 0, 0, 0, 0},
    {Parser::pointF, ",", false, 0, 0, 0, 0},
    {Parser::pointF, "0x10,5", true, 16, 5, 0, 0},
    {Parser::number, "0.5", true, 0.5, 0, 0, 0},
    {Parser::number, "2x", true, 2, 0, 0, 0},
    {Parser::number, "1,5", true, 1, 0, 0, 0},  // never split: reads up to the comma
    {Parser::number, "abc", false, 0, 0, 0, 0},
    {Parser::number, "", false, 0, 0, 0, 0},
    {Parser::number, "1e39", false, 0, 0, 0, 0},
    {Parser::number, "-inf", false, 0, 0, 0, 0},
    {Parser::number, "0x1p-1", true, 0.5, 0, 0, 0},
    {Parser::number, "0x1p200", false, 0, 0, 0, 0},
    {Parser::integer, "-99999", true, -99999, 0, 0, 0},
    {Parser::integer, "7.9", true, 7, 0, 0, 0},
    {Parser::integer, "2147483648", false, 0, 0, 0, 0},
    {Parser::integer, "@", false, 0, 0, 0, 0},
    {Parser::integer, "0x10", true, 0, 0, 0, 0},
};

void checkCase(const ParserCase& c)
{
    SCOPED_TRACE(std::string("\"") + c.text + "\" with parser " +
                 std::to_string(static_cast<int>(c.parser)));
    bool ok = !c.ok;
    switch (c.parser) {
    case Parser::rectF: {
        QRectF r = parseRectF(c.text, &ok);
        EXPECT_DOUBLE_EQ(r.x(), float(c.a));
        EXPECT_DOUBLE_EQ(r.y(), float(c.b));
        EXPECT_DOUBLE_EQ(r.width(), float(c.c));
        EXPECT_DOUBLE_EQ(r.height(), float(c.d));
        break;
    }
    case Parser::rect: {
        QRect r = parseRect(c.text, &ok);
        EXPECT_EQ(r.left(), int(c.a));
        EXPECT_EQ(r.top(), int(c.b));
        EXPECT_EQ(r.width(), int(c.c));
        EXPECT_EQ(r.height(), int(c.d));
        break;
    }
    case Parser::pointF: {
        QPointF p = parsePointF(c.text, &ok);
        EXPECT_DOUBLE_EQ(p.x(), float(c.a));
        EXPECT_DOUBLE_EQ(p.y(), float(c.b));
        break;
    }
    case Parser::number:
        EXPECT_FLOAT_EQ(parseFloat(c.text, &ok), float(c.a));
        break;
    case Parser::integer:
        EXPECT_EQ(parseInt(c.text, &ok), int(c.a));
        break;
    }
    EXPECT_EQ(ok, c.ok);
}

}  // namespace

TEST(OptionValues, ParseNumbersOfEachForm)
{
    for (const ParserCase& c : kParserCases)
        checkCase(c);
}

TEST(OptionValues, CommaLocaleDoesNotChangeTheDecimalPoint)
{
    std::string saved = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
    for (const ParserCase& c : kParserCases)
        checkCase(c);
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(OptionValues, ExportRectangleEdgesFollowLeftTopWidthHeight)
{
    QRect r = parseRect("10,20,30,40");
    EXPECT_EQ(r.right(), 39);
    EXPECT_EQ(r.bottom(), 59);
    EXPECT_TRUE(r.isValid());
    EXPECT_FALSE(parseRect("10,20,0,40").isValid());
}

TEST(OptionValues, RectangleValuesCarryFloatPrecision)
{
    // Each number passes through a 32-bit float before it is stored as a double.
    QRectF r = parseRectF("0.1,0.2,0.3,0.4");
    EXPECT_EQ(r.x(), double(0.1f));
    EXPECT_NE(r.x(), 0.1);
    EXPECT_EQ(parsePointF("0.02,1").x(), double(0.02f));
}
