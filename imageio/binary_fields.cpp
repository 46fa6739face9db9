/*
 * Reverses groups of 2, 3, 4, 8 or 16 bytes into one static buffer, and finds the host's byte
 * order from the first stored byte of the integer 1.
 */
#include "binary_fields.h"

namespace {

unsigned char swap_result[16];

}  // namespace

unsigned char* swap_bytes(const void* src, int32_t n)
{
    if (n == 2 || n == 3 || n == 4 || n == 8 || n == 16) {
        const unsigned char* from = static_cast<const unsigned char*>(src);
        // Reversing through a local copy keeps the result right even when src is swap_result
        // itself.
        unsigned char reversed[16];
        for (int32_t i = 0; i < n; ++i)
            reversed[i] = from[n - 1 - i];
        std::memcpy(swap_result, reversed, n);
    }
    return swap_result;
}

int32_t host_is_little_endian()
{
    const int32_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    return first;
}
