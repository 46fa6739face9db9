// Builds the header buffer exactly as get_header prepares it, so readers can be called directly.
#pragma once
#include <algorithm>
#include <string>
#include <vector>

#include "header_buffer.h"
#include "test_files.h"

namespace testfiles {

// The first HEADER_BUFFER_SIZE bytes of content, the last of them overwritten by the end mark,
// zeros behind. Empty content gives an all-zero buffer.
inline Bytes header_buffer(const Bytes& content)
{
    Bytes buffer(HEADER_BUFFER_SIZE, 0);
    const size_t n = std::min(content.size(), HEADER_BUFFER_SIZE);
    std::copy(content.begin(), content.begin() + n, buffer.begin());
    if (n > 0)
        buffer[n - 1] = HEADER_END_MARK;
    return buffer;
}

inline Bytes header_buffer(const std::string& content) { return header_buffer(to_bytes(content)); }

}  // namespace testfiles
