#include <QString>
#include <gtest/gtest.h>

#include "frame_number.h"

namespace {

struct FrameCase {
    const char* path;
    int frame;          // -1: no frame number
    qsizetype position;  // of the digit run
    qsizetype length;
};

const FrameCase kCases[] = {
    {"/data/run2/image.cbf", 2, 9, 1},             // the run may lie in a folder name
    {"img_00012.cbf", 12, 4, 5},                   // leading zeros
    {"image_0005_x.cbf", 5, 6, 4},                 // earlier digits are not the frame number
    {"/d1/x_7_01.img", 1, 8, 2},
    {"frame_005.img.bz2", 5, 6, 3},                // not the 2 of ".bz2"
    {"/data/run7/image.cbf.bz2", 7, 9, 1},         // folder digits once ".bz2" is set aside
    {"x.bz2", -1, 0, 0},
    {"frame_005.img.BZ2", 2, 16, 1},               // the suffix is matched as written
    {"frame_005.bz2.img", 2, 12, 1},               // ".bz2" only counts at the very end
    {"frame_005.img.gz", 5, 6, 3},
    {"frame_005.img.bz2.bz2", 2, 16, 1},           // only one final ".bz2" is set aside
    {"/data/image.cbf", -1, 0, 0},
    {"", -1, 0, 0},
    {"99999999999.cbf", 0, 0, 11},                 // beyond a 32-bit integer
    {"img_2147483647.cbf", 2147483647, 4, 10},
    {"img_2147483648.cbf", 0, 4, 10},
    {"img_0000000000000000000042.cbf", 42, 4, 22},
    {"7", 7, 0, 1},
    {"img_\u0663.cbf", -1, 0, 0},                  // only the digits 0 to 9 count
    {"\u00e9t\u00e9_12.cbf", 12, 4, 2},
};

TEST(FrameNumber, IsTheLastDigitRunOfThePath)
{
    for (const FrameCase& c : kCases) {
        const QString path = QString::fromUtf8(c.path);
        const std::optional<int> n = frameNumber(path);
        const std::optional<DigitRun> run = findDigitRun(path);
        if (c.frame < 0) {
            EXPECT_FALSE(n.has_value()) << c.path;
            EXPECT_FALSE(run.has_value()) << c.path;
            continue;
        }
        ASSERT_TRUE(n.has_value()) << c.path;
        ASSERT_TRUE(run.has_value()) << c.path;
        EXPECT_EQ(*n, c.frame) << c.path;
        EXPECT_EQ(run->position, c.position) << c.path;
        EXPECT_EQ(run->length, c.length) << c.path;
    }
}

}  // namespace
