// Label texts of ellipses and spots.
#include <QGraphicsRectItem>
#include <gtest/gtest.h>

#include "overlay_labels.h"
#include "prediction_item.h"
#include "prediction_set.h"
#include "spot_item.h"

// Each case fills only the indices and the resolution of a record, the fields the label is built
// from.
TEST(OverlayLabels, PredictionsShowIndicesAndResolution)
{
    struct Case {
        int h, k, l;
        double resolution;
        const char* label;
    };
    // Indices come first, comma-separated with their signs, then the resolution to two decimals
    // and the HTML entity. 12.999 rounds up to 13.00, and -2147483647 - 1 writes INT_MIN without
    // overflowing a literal.
    const Case cases[] = {
        {1, -2, 3, 1.8, "1,-2,3 (1.80 &Aring;)"},
        {-1, 0, 12, 0.0, "-1,0,12 (0.00 &Aring;)"},
        {0, 0, 0, 2.345, "0,0,0 (2.35 &Aring;)"},  // 2.345 lies just above the half in binary
        {100, -200, 300, 12.999, "100,-200,300 (13.00 &Aring;)"},
        {-2147483647 - 1, 2147483647, 5, 0.004, "-2147483648,2147483647,5 (0.00 &Aring;)"},
    };
    for (const Case& c : cases) {
        PredictionRecord r;
        r.h = c.h;
        r.k = c.k;
        r.l = c.l;
        r.resolution = c.resolution;
        EXPECT_EQ(predictionLabel(r).toStdString(), c.label);
    }
}

TEST(OverlayLabels, SpotsShowTheIntensityWithSixSignificantDigits)
{
    struct Case {
        double intensity;
        const char* label;
    };
    // Six significant digits in the shortest of plain and exponent form: 1234567 becomes
    // 1.23457e+06 and 999999.5 rounds to 1e+06, while 123456 still fits in six digits as a plain
    // number.
    const Case cases[] = {
        {100, "100"},          {1234.5, "1234.5"},       {1234567, "1.23457e+06"}, {0, "0"},
        {-12.25, "-12.25"},    {0.000012345, "1.2345e-05"}, {999999.5, "1e+06"},     {123456, "123456"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(spotLabel(c.intensity).toStdString(), c.label) << c.intensity;
}

TEST(OverlayLabels, ItemsBuildTheirLabelsFromTheirOwnData)
{
    SpotItem spot(QPointF(1, 2), 1234567, nullptr, nullptr);
    PredictionItem ellipse(0, nullptr, nullptr, 5, 5, 3, 2, 0, 1);
    // The ellipse's label reads the indices and resolution given here, not anything passed to its
    // constructor.
    ellipse.setReflection(-1, 0, 12, 0.0);
    QGraphicsRectItem other(0, 0, 4, 4);
    EXPECT_TRUE(hasOwnLabel(&spot));
    EXPECT_TRUE(hasOwnLabel(&ellipse));
    // Any item that is neither a spot nor a prediction has no label of its own, and its ownLabel
    // is a null string rather than an empty one.
    EXPECT_FALSE(hasOwnLabel(&other));
    EXPECT_EQ(ownLabel(&spot).toStdString(), "1.23457e+06");
    EXPECT_EQ(ownLabel(&ellipse).toStdString(), "-1,0,12 (0.00 &Aring;)");
    EXPECT_TRUE(ownLabel(&other).isNull());
}
