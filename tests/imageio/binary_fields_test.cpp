/*
 * Checks the byte swapping and host byte-order helpers. swap_bytes reverses 2, 3, 4, 8 or 16 bytes
 * into one shared buffer and leaves that buffer alone for other counts, so each case sees what
 * earlier cases left there.
 */
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "binary_fields.h"

namespace {

TEST(SwapBytes, ReversesTheSupportedCountsOnly)
{
    const unsigned char src[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    struct Case {
        int32_t n;
        std::vector<unsigned char> head;  // the first bytes of the result buffer afterwards
    };
    // Order matters. After n=3, bytes 3 onward still hold 13…1 from n=16, and after n=2, byte 2
    // still holds the 1 written by n=3. The cases 5, 0, -4 and 17 change nothing.
    const Case cases[] = {
        {16, {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
        {3, {3, 2, 1, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
        {5, {3, 2, 1, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},  // unchanged
        {2, {2, 1, 1, 13}},
        {4, {4, 3, 2, 1, 12}},
        {8, {8, 7, 6, 5, 4, 3, 2, 1, 8}},
        {0, {8, 7, 6, 5, 4, 3, 2, 1, 8}},
        {-4, {8, 7, 6, 5, 4, 3, 2, 1, 8}},
        {17, {8, 7, 6, 5, 4, 3, 2, 1, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        const unsigned char* result = swap_bytes(src, c.n);
        EXPECT_EQ(std::vector<unsigned char>(result, result + c.head.size()), c.head);
        // This call with 1 writes nothing either, or the next case's first byte would read 1.
        EXPECT_EQ(swap_bytes(src, 1), result) << "always the same process-wide buffer";
    }
}

TEST(SwapBytes, SwappingItsOwnResultRestoresTheOrder)
{
    const unsigned char src[4] = {0xA, 0xB, 0xC, 0xD};
    const unsigned char* once = swap_bytes(src, 4);
    // Here the source is the shared buffer itself, so this shows an in-place reversal.
    const unsigned char* twice = swap_bytes(once, 4);
    EXPECT_EQ(std::vector<unsigned char>(twice, twice + 4), std::vector<unsigned char>(src, src + 4));
}

TEST(HostByteOrder, MatchesTheFirstByteOfOne)
{
    const uint16_t one = 1;
    unsigned char first;
    // The first byte of a 16-bit one is 1 only on a little-endian host.
    std::memcpy(&first, &one, 1);
    EXPECT_EQ(host_is_little_endian(), first == 1 ? 1 : 0);
}

}  // namespace
