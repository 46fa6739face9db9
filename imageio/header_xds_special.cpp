// Header reader for this format: not written yet.
#include "header_readers.h"

int get_header_xds_special(const unsigned char*, ImageHeader&) { return 0; }
