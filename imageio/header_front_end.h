// Reading a file's header: its first bytes by content (bzip2, gzip or plain), the format probes,
// the format's reader and the per-file overrides from the environment; with the small
// stand-alone helpers that go with it.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "image_header.h"
#include "probes.h"

// Reads the header of the file at path. A file that cannot be opened or yields no byte gives
// the initial record without a message. An unrecognised format, a header its reader rejects,
// or a reader that asks for it (header_fatal) ends the process after the messages.
ImageHeader get_header(const std::string& path);

// Splits text (ending at NUL, LF or CR) into words at runs of blanks; the list ends with one
// empty entry, and text ending in blanks gives one more before it.
std::vector<std::string> split_words(const char* text);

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

// Bytes of content before the end mark of the last header read.
int32_t header_data_size();

// Prints the line-end statistics of the last header read and the buffer's first 10 bytes.
void print_buffer_stats(const unsigned char* buffer);

// The leading number of text; 0 when text does not begin with one (or it does not fit).
float string_to_float(const char* text);
int32_t string_to_int(const char* text);

using ImgHeaderKeys = std::map<std::string, std::string>;

// Reads KEY=value lines of a header buffer (lines as the probes take them) into keys, up to a
// line beginning with "}"; lines beginning with "{" are skipped and a value ends at the line's
// last ";". On a line without "=" prints the error line and returns false. The Rigaku headers
// pass leading_semicolon_cuts = false: there a ";" that begins the line ends nothing.
bool read_img_header(const unsigned char* buffer, ImgHeaderKeys& keys,
                     bool leading_semicolon_cuts = true);

// read_img_header on a fresh map; a line without "=" ends the process with status 1.
ImgHeaderKeys parse_img_header(const unsigned char* buffer);

// Whether keys holds key; a key beginning with "x" lists alternatives separated by "|", each
// written to standard output as it is looked up.
bool has_header_key(const ImgHeaderKeys& keys, const std::string& key);

// Ends the process for the header library: flushes both output streams, then exits with status.
[[noreturn]] void end_for_header(int status);

// Puts reader in place of the table's reader for one format code and returns the one in use
// before; nullptr goes back to the table's own reader. Lets tests reach every reader outcome.
HeaderReader replace_header_reader(int32_t code, HeaderReader reader);
