// Reading integers and floats of a stated byte order out of a byte buffer. Binary
// headers are read field by field through these, never by laying a structure over the bytes,
// so the result does not depend on the host's byte order or on alignment.
#pragma once
#include <cstdint>
#include <cstring>

// The bulk paths (32-bit pixel values, the byte-offset decoder's wide differences) copy
// little-endian file bytes straight into integers, which is right only on a little-endian host.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the pixel decoders need a little-endian host");

inline uint32_t load_le_u16(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

inline uint32_t load_be_u16(const unsigned char* p) { return uint32_t(p[0]) << 8 | uint32_t(p[1]); }

inline uint32_t load_le_u32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint32_t load_be_u32(const unsigned char* p)
{
    return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}

inline uint32_t load_u32(const unsigned char* p, bool big_endian)
{
    return big_endian ? load_be_u32(p) : load_le_u32(p);
}

// The unsigned little-endian integer of `bytes` (1 to 4) bytes at p.
inline uint32_t load_le_uint(const unsigned char* p, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

// The four bytes as a signed integer, little-endian unless big_endian is set.
inline int32_t bytes_to_int(const unsigned char* p, bool big_endian)
{
    return static_cast<int32_t>(load_u32(p, big_endian));
}

// The four bytes as an IEEE 754 single-precision value, little-endian unless big_endian is set.
inline float bytes_to_float(const unsigned char* p, bool big_endian)
{
    uint32_t bits = load_u32(p, big_endian);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Reverses the first n bytes of src (n = 2, 3, 4, 8 or 16) into one process-wide 16-byte
// buffer and returns it; any other n leaves that buffer as it was. Read the result before the
// next call.
unsigned char* swap_bytes(const void* src, int32_t n);

// Part of the library's interface; the program itself never calls it.
// 1 on a little-endian machine, 0 otherwise.
int32_t host_is_little_endian();
