// The header buffer shared by the format probes and the header readers, and the way a
// reader asks for the process to end.
#pragma once
#include <cstddef>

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
