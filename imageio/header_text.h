// Line, word and time helpers shared by the text-based header readers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Copies one line from src into dest. On entry size is dest's capacity (NUL included); on
// return it is the number of source bytes consumed. A line ends after LF, NUL or the end mark
// (which stays in the line), or when capacity - 1 bytes are taken. Returns nullptr (consumed 1)
// when the end mark starts the line, i.e. the header text is exhausted; reaching `end`
// (one past the last byte of the header buffer) is treated the same way.
char* read_line(char* dest, const unsigned char* src, int32_t& size, const unsigned char* end);

// Splits a NUL-terminated line into words at blanks and the separators # ( ) , : = ;
// the list always ends with one empty word.
void split_header_line(const char* line, std::vector<std::string>& words);

// Cuts trailing white space off text (in place) and returns the first non-blank position.
char* trim(char* text);

// Parses text with a strptime format as a UTC time; 1 on success (epoch written), else 0.
int32_t parse_time(int64_t& epoch, const char* text, const char* format);

// Formats an epoch (UTC) with a strftime format; empty when it cannot be formatted.
std::string format_time(int64_t epoch, const char* format);
