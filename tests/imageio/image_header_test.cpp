/*
 * Checks that clear_header puts every field of an ImageHeader back to its initial value, and that
 * a newly built record starts in that same state. The initial values are "N/A" for the strings, an
 * empty content list, NaN for the measured floats, zero for fpol and the counts, and -1 for msec.
 */
#include <cmath>
#include <gtest/gtest.h>

#include "image_header.h"

TEST(ImageHeader, ClearHeaderRestoresEveryInitialValue)
{
    ImageHeader h;
    h.format = FORMAT_BRUKER;
    h.detn = h.date = h.xds_type = "x";
    h.xds_content = {"a", "b"};
    h.dist = h.wave = h.osca = h.phis = h.phie = h.omes = h.omee = 1;
    h.chis = h.chie = h.kaps = h.kape = h.twot = h.pixx = h.pixy = 1;
    h.beax = h.beay = h.etime = h.flux = h.thick = h.fpol = 1;
    h.numx = h.numy = h.ovld = h.msec = h.skip = h.dbor = 7;
    h.epoch = 123;

    clear_header(h);

    EXPECT_EQ(h.format, 0);
    EXPECT_EQ(h.detn, "N/A");
    EXPECT_EQ(h.date, "N/A");
    EXPECT_EQ(h.xds_type, "N/A");
    EXPECT_TRUE(h.xds_content.empty());
    // NaN never compares equal to itself, so each float is checked with isnan instead of
    // EXPECT_EQ.
    for (float f : {h.dist, h.wave, h.osca, h.phis, h.phie, h.omes, h.omee, h.chis, h.chie, h.kaps,
                    h.kape, h.twot, h.pixx, h.pixy, h.beax, h.beay, h.etime, h.flux, h.thick})
        EXPECT_TRUE(std::isnan(f));
    EXPECT_EQ(h.fpol, 0.0f);
    EXPECT_EQ(h.numx, 0);
    EXPECT_EQ(h.numy, 0);
    EXPECT_EQ(h.ovld, 0);
    EXPECT_EQ(h.epoch, 0);
    EXPECT_EQ(h.msec, -1);
    EXPECT_EQ(h.skip, 0);
    EXPECT_EQ(h.dbor, 0);
}

TEST(ImageHeader, NewRecordEqualsClearedOne)
{
    ImageHeader h;
    EXPECT_EQ(h.format, 0);
    EXPECT_EQ(h.detn, "N/A");
    EXPECT_TRUE(std::isnan(h.dist));
    EXPECT_EQ(h.msec, -1);
}
