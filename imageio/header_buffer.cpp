#include "header_buffer.h"

void header_fatal(int status) { throw HeaderExit{status}; }
