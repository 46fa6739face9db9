// Reading a file's header: its first bytes by content (bzip2, gzip or plain), the format probes,
// the format's reader and the per-file overrides from the environment.
#pragma once
#include <cstdint>
#include <string>

#include "image_header.h"

// Reads the header of the file at path. A file that cannot be opened or yields no byte gives
// the initial record without a message. An unrecognised format, a header its reader rejects,
// or a reader that asks for it (header_fatal) ends the process after the messages.
ImageHeader get_header(const std::string& path);

// Applies the variables zorbel_header_<k>_<field> to h. A value that is not a number, or does
// not fit its field, leaves the field unchanged with a warning line on standard output.
void apply_header_overrides(ImageHeader& h, int32_t k);

// Reads the first HEADER_BUFFER_SIZE bytes of the file's content into buffer (by content:
// bzip2, else gzip or plain). Returns the number of bytes read, 0 for a bzip2 stream that ends
// without any byte, -1 when the file cannot be opened or yields nothing. The buffer is neither
// cleared nor end-marked.
int32_t read_header_bytes(const char* path, unsigned char* buffer);

// The code of the first probe that accepts the prepared header buffer, or 0.
int32_t get_format(const unsigned char* buffer);

// Identifies the format of a prepared header buffer and runs its reader on h (initialised
// first); prints what get_header prints but never ends the process and applies no override.
// Returns the reader's result, 0 when no probe accepts the buffer or the reader asks for the
// process to end.
int32_t get_header_from_buffer(const unsigned char* buffer, ImageHeader& h);

// Part of the library's interface; the program itself never calls it.
// Bytes of content before the end mark of the last header read.
int32_t header_data_size();

// Part of the library's interface; the program itself never calls it.
// Prints the line-end statistics of the last header read and the buffer's first 10 bytes.
void print_buffer_stats(const unsigned char* buffer);

// Ends the process for the header library: flushes both output streams, then exits with status.
[[noreturn]] void end_for_header(int status);

// Puts reader in place of the table's reader for one format code and returns the one in use
// before; nullptr goes back to the table's own reader. Lets tests reach every reader outcome.
HeaderReader replace_header_reader(int32_t code, HeaderReader reader);
