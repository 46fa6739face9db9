// Header reader for this format: not written yet.
#include "header_readers.h"

int get_header_adsc(const unsigned char*, ImageHeader&) { return 0; }
