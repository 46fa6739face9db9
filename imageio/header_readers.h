// The per-format header readers. Each takes the header buffer (HEADER_BUFFER_SIZE bytes, see
// header_buffer.h) and a record that get_header has already initialised, fills the record and
// returns 1 for success or 0 for a rejected header (get_header then ends the program with
// status 1). A reader that must end the program by itself calls header_fatal().
#pragma once
#include "image_header.h"

int get_header_mar345(const unsigned char* buffer, ImageHeader& h);
int get_header_marccd(const unsigned char* buffer, ImageHeader& h);
int get_header_adsc(const unsigned char* buffer, ImageHeader& h);
int get_header_rigaku(const unsigned char* buffer, ImageHeader& h);  // formats 4, 5 and 6
int get_header_xds_special(const unsigned char* buffer, ImageHeader& h);
int get_header_pilatus(const unsigned char* buffer, ImageHeader& h);
int get_header_raxis(const unsigned char* buffer, ImageHeader& h);
int get_header_bruker(const unsigned char* buffer, ImageHeader& h);
int get_header_imgcif(const unsigned char* buffer, ImageHeader& h);
