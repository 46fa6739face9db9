/*
 * Builds header buffers as a file read fills them, and turns a reader's fatal request into a
 * HeaderExit exception.
 */
#include "header_buffer.h"

#include <algorithm>
#include <cstring>

void header_fatal(int status) { throw HeaderExit{status}; }

void place_end_mark(unsigned char* buffer, long n)
{
    // With n 0 or beyond the buffer, nothing is written, so no write leaves the buffer.
    if (n >= 1 && n <= static_cast<long>(HEADER_BUFFER_SIZE))
        buffer[n - 1] = HEADER_END_MARK;
}

std::vector<unsigned char> make_header_buffer(const void* content, size_t n)
{
    std::vector<unsigned char> buffer(HEADER_BUFFER_SIZE, 0);
    // Example: 10000 bytes keep 8192, with the end mark at index 8191.
    const size_t taken = std::min(n, HEADER_BUFFER_SIZE);
    if (taken > 0)
        std::memcpy(buffer.data(), content, taken);
    place_end_mark(buffer.data(), static_cast<long>(taken));
    return buffer;
}

std::vector<unsigned char> make_header_buffer(const std::string& content)
{
    return make_header_buffer(content.data(), content.size());
}
