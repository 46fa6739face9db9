#include <cstdint>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "formats.h"

namespace {

// A table declared longer than its rows ends in rows of zeros; those fail here.
TEST(Formats, EveryCodeFromOneToTheCountHasExactlyOneRow)
{
    std::set<int32_t> codes;
    for (const FormatEntry& entry : FORMAT_TABLE) {
        SCOPED_TRACE(entry.name);
        EXPECT_TRUE(codes.insert(entry.code).second) << "code used twice";
        EXPECT_NE(entry.probe, nullptr);
        EXPECT_NE(entry.reader, nullptr);
        EXPECT_EQ(find_format(entry.code), &entry);
    }
    EXPECT_EQ(codes.size(), static_cast<size_t>(FORMAT_COUNT));
    EXPECT_EQ(*codes.begin(), 1);
    EXPECT_EQ(*codes.rbegin(), FORMAT_COUNT);
    for (int32_t code : {int32_t{FORMAT_UNKNOWN}, FORMAT_COUNT + 1, -1})
        EXPECT_EQ(find_format(code), nullptr) << code;
}

TEST(Formats, MostValuesAFileCanHoldFollowsTheSmallestSampleOfEachFormat)
{
    struct Case {
        int32_t format;
        size_t bytes;
        size_t values;
    };
    const Case cases[] = {
        // 16-bit samples
        {FORMAT_MARCCD, 4096 + 2 * 6, 2054},
        {FORMAT_ADSC, 513, 256},
        {FORMAT_RIGAKU, 1, 0},
        {FORMAT_RAXIS, 6000, 3000},
        // 32-bit samples
        {FORMAT_RIGAKU_PILATUS, 3584 + 7, 897},
        {FORMAT_RIGAKU_EIGER, 3, 0},
        // at least one byte per value: Bruker's smallest sample, byte-offset streams
        {FORMAT_BRUKER, 8191, 8191},
        {FORMAT_XDS_SPECIAL, 100, 100},
        {FORMAT_PILATUS, 1, 1},
        {FORMAT_IMGCIF_CBF, 12345, 12345},
        // values the decoder never produces
        {FORMAT_MAR345, 4096, 0},
        {FORMAT_UNKNOWN, 4096, 0},
        {FORMAT_COUNT + 1, 4096, 0},
        {-2, 4096, 0},
        // an empty file holds nothing in any format
        {FORMAT_PILATUS, 0, 0},
        {FORMAT_MARCCD, 0, 0},
        // never more than a frame may give, however large the file
        {FORMAT_IMGCIF_CBF, size_t{1} << 27, size_t{1} << 27},
        {FORMAT_PILATUS, (size_t{1} << 27) + 1, size_t{1} << 27},
        {FORMAT_ADSC, (size_t{1} << 30) + 512, size_t{1} << 27},
        {FORMAT_RIGAKU_EIGER, size_t{1} << 40, size_t{1} << 27},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + ", " + std::to_string(c.bytes) + " bytes");
        EXPECT_EQ(max_values_in_file(c.format, c.bytes), c.values);
    }
}

}  // namespace
