// Header reader for R-AXIS image-plate frames: "RAXIS" followed by a binary header of 32-bit
// fields in the byte order of the machine that wrote it.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "binary_fields.h"
#include "header_readers.h"

namespace {

// Field offsets from the start of the file.
enum : size_t {
    WAVELENGTH = 292,
    DISTANCE = 344,
    PHI_START = 524,
    PHI_END = 528,
    BEAM_X = 540,
    BEAM_Y = 544,
    OMEGA = 548,
    CHI = 552,
    TWO_THETA = 556,
    NX = 768,
    NY = 772,
    PIXEL_SIZE_X = 776,
    PIXEL_SIZE_Y = 780,
    RECORD_LENGTH = 784,
    COMPRESSION_RATIO = 800,
};

// Stored pixel values above 32767 hold (value AND 32767) times the compression ratio.
int32_t overload_value(float ratio)
{
    if (ratio == 8.0f)
        return 262136;
    if (ratio == 32.0f)
        return 1048512;
    std::printf("\n WARNING: unknown compression ratio %f detected in header!\n", double(ratio));
    std::fflush(stdout);
    float product = 32767.0f * ratio;
    // NaN and products beyond 32 bits give the smallest integer (what the processor's own
    // conversion yields), without relying on an out-of-range cast.
    if (!(product >= -2147483648.0f && product < 2147483648.0f))
        return INT32_MIN;
    return static_cast<int32_t>(product);
}

}  // namespace

int32_t is_raxis(const unsigned char* buffer) { return std::memcmp(buffer, "RAXIS", 5) == 0; }

int get_header_raxis(const unsigned char* buffer, ImageHeader& h)
{
    clear_header(h);

    // Widths stay below 65536, so the two high-order bytes of the width come first exactly
    // when the header is big-endian.
    const bool big = buffer[NX] == 0 && buffer[NX + 1] == 0;
    h.dbor = big ? 3412 : 1234;
    auto f32 = [&](size_t offset) { return bytes_to_float(buffer + offset, big); };
    auto i32 = [&](size_t offset) { return bytes_to_int(buffer + offset, big); };

    h.format = FORMAT_RAXIS;
    h.pixx = f32(PIXEL_SIZE_X);
    h.pixy = f32(PIXEL_SIZE_Y);
    std::printf("#QV: rlng = %d\n", i32(RECORD_LENGTH));
    std::fflush(stdout);

    h.dist = f32(DISTANCE);
    h.wave = f32(WAVELENGTH);
    h.phis = f32(PHI_START);
    h.phie = f32(PHI_END);
    h.omes = h.omee = f32(OMEGA);
    h.chis = h.chie = f32(CHI);
    h.twot = f32(TWO_THETA);
    h.numx = i32(NX);
    h.numy = i32(NY);
    h.beax = f32(BEAM_X);
    h.beay = f32(BEAM_Y);
    h.ovld = overload_value(f32(COMPRESSION_RATIO));
    return 1;
}
