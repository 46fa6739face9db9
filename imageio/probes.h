// Recognition of detector formats from the header buffer, and the table that fixes the order in
// which the probes run and which reader goes with each format.
#pragma once
#include <cstddef>
#include <cstdint>

#include "image_header.h"

// Each probe looks only at the HEADER_BUFFER_SIZE bytes of the header buffer (content, end
// mark, zeros) and answers non-zero for yes, 0 for no.
int32_t is_xds_pilatus(const unsigned char* buffer);
int32_t is_pilatus(const unsigned char* buffer);
int32_t is_rigaku(const unsigned char* buffer);          // may warn on standard error
int32_t is_rigaku_pilatus(const unsigned char* buffer);  // may warn on standard error
int32_t is_rigaku_eiger(const unsigned char* buffer);    // may warn on standard error
int32_t is_mar345(const unsigned char* buffer);
int32_t is_marccd(const unsigned char* buffer);
int32_t is_adsc(const unsigned char* buffer);
int32_t is_raxis(const unsigned char* buffer);
int32_t is_bruker(const unsigned char* buffer);
int32_t is_imgcif_cbf(const unsigned char* buffer);

// Reverses the first n bytes of src (n = 2, 3, 4, 8 or 16) into one process-wide 16-byte
// buffer and returns it; any other n leaves that buffer as it was. Read the result before the
// next call.
unsigned char* swap_bytes(const void* src, int32_t n);

// 1 on a little-endian machine, 0 otherwise.
int32_t host_is_little_endian();

using FormatProbe = int32_t (*)(const unsigned char* buffer);
using HeaderReader = int (*)(const unsigned char* buffer, ImageHeader& h);

// One detector format: how it is recognised, its code, its printed name and its reader.
struct FormatEntry {
    FormatProbe probe;
    ImageFormat code;
    const char* name;
    HeaderReader reader;
};

// The formats in the order their probes run: the first probe that answers yes decides, so a
// header that two probes accept gets the earlier format.
constexpr size_t FORMAT_COUNT = 11;
extern const FormatEntry FORMAT_TABLE[FORMAT_COUNT];

// The table entry for a format code, or nullptr.
const FormatEntry* find_format(int32_t code);
