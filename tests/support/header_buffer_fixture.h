// A header buffer prepared the way get_header prepares one, for calling readers directly.
#pragma once
#include <algorithm>
#include <string>
#include <vector>

#include "header_buffer.h"

namespace testfiles {

// The first HEADER_BUFFER_SIZE bytes of `content`, the last of them replaced by the end mark,
// zeros behind. Sized exactly, so a sanitizer catches any read past the buffer.
inline std::vector<unsigned char> header_buffer(const std::string& content)
{
    std::vector<unsigned char> buffer(HEADER_BUFFER_SIZE, 0);
    const size_t n = std::min(content.size(), HEADER_BUFFER_SIZE);
    std::copy(content.begin(), content.begin() + n, buffer.begin());
    if (n > 0)
        buffer[n - 1] = HEADER_END_MARK;
    return buffer;
}

}  // namespace testfiles
