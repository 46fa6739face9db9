// The keyword records of a mar345 header, beside its binary block of 32 integers.
#pragma once
#include <map>
#include <string>

// Keyword -> value of the 64-byte text records from byte 192 up to "END OF HEADER" (or the end
// of the header buffer). A keyword given in several records collects their values joined by
// one blank. The map is emptied first.
void parse_mar345_text(std::map<std::string, std::string>& keywords, const unsigned char* buffer);
