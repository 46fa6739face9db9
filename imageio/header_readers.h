// The per-format probes and header readers, each pair defined in its header_<format>.cpp and
// listed in the format table (formats.cpp), which sets the order the probes run in.
//
// A probe looks only at the HEADER_BUFFER_SIZE bytes of the prepared header buffer (content,
// end mark, zeros; see header_buffer.h) and answers non-zero for yes, 0 for no.
//
// A reader takes the same buffer and a record that get_header has already initialised, fills
// the record and returns 1 for success or 0 for a rejected header (get_header then ends the
// program with status 1). A reader that must end the program by itself calls header_fatal().
#pragma once
#include <cstdint>

#include "image_header.h"

int32_t is_xds_pilatus(const unsigned char* buffer);
int get_header_xds_special(const unsigned char* buffer, ImageHeader& h);

int32_t is_pilatus(const unsigned char* buffer);
int get_header_pilatus(const unsigned char* buffer, ImageHeader& h);

// The Rigaku probes may warn on standard error; one reader serves all three formats.
int32_t is_rigaku(const unsigned char* buffer);
int32_t is_rigaku_pilatus(const unsigned char* buffer);
int32_t is_rigaku_eiger(const unsigned char* buffer);
int get_header_rigaku(const unsigned char* buffer, ImageHeader& h);

int32_t is_mar345(const unsigned char* buffer);
int get_header_mar345(const unsigned char* buffer, ImageHeader& h);

int32_t is_marccd(const unsigned char* buffer);
int get_header_marccd(const unsigned char* buffer, ImageHeader& h);

int32_t is_adsc(const unsigned char* buffer);
int get_header_adsc(const unsigned char* buffer, ImageHeader& h);

int32_t is_raxis(const unsigned char* buffer);
int get_header_raxis(const unsigned char* buffer, ImageHeader& h);

int32_t is_bruker(const unsigned char* buffer);
int get_header_bruker(const unsigned char* buffer, ImageHeader& h);

int32_t is_imgcif_cbf(const unsigned char* buffer);
int get_header_imgcif(const unsigned char* buffer, ImageHeader& h);
