// The header buffer shared by the format probes and the header readers, and the way a
// reader asks for the process to end.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// First bytes of a file's (decompressed) content; the last byte read is overwritten by
// HEADER_END_MARK and the rest is zero. Nothing reads beyond HEADER_BUFFER_SIZE bytes.
constexpr size_t HEADER_BUFFER_SIZE = 8192;
constexpr unsigned char HEADER_END_MARK = 0xFF;

// Thrown by a header reader whose header is so broken that the program must end (after the
// reader has printed its message). get_header() is the only place that turns it into a
// process exit, so readers stay testable in-process and can be fuzzed.
struct HeaderExit {
    int status;
};

// Throws HeaderExit{status}.
[[noreturn]] void header_fatal(int status);

// Writes the end mark over the last of n bytes read into a buffer (1 <= n <= HEADER_BUFFER_SIZE);
// nothing for any other n.
void place_end_mark(unsigned char* buffer, long n);

// A header buffer as a header read leaves it when the content has the given bytes: the first
// HEADER_BUFFER_SIZE of them, the end mark over the last byte taken, zeros behind. Handy for
// feeding probes and readers without a file.
std::vector<unsigned char> make_header_buffer(const void* content, size_t n);
std::vector<unsigned char> make_header_buffer(const std::string& content);
