// Recognition of detector formats from the header buffer. The order in which the probes run,
// and which reader goes with each, is the format table's (formats.h).
#pragma once
#include <cstdint>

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
