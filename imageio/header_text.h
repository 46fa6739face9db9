// Line, word, number, KEY=value and time helpers shared by the text-based header readers.
#pragma once
#include <cstdint>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Copies one line from src into dest. On entry size is dest's capacity (NUL included); on
// return it is the number of source bytes consumed. A line ends after LF, NUL or the end mark
// (which stays in the line), or when capacity - 1 bytes are taken. Returns nullptr (consumed 1)
// when the end mark starts the line, i.e. the header text is exhausted. `end` is one past the
// last byte of the header buffer: nothing at or beyond it is read; a line cut short by it is
// returned as it is, and a call with src at `end` returns nullptr (consumed 0).
// With a capacity of 1 or less nothing is consumed (capacity 1 gets an empty text).
char* read_line(char* dest, const unsigned char* src, int32_t& size, const unsigned char* end);

// Walks the lines of a header buffer with read_line, at most 254 characters a line (the rule
// of the format probes and of the simple KEY=value headers).
class HeaderLines {
public:
    HeaderLines(const unsigned char* buffer, const unsigned char* end) : pos_(buffer), end_(end) {}
    // The next line (NUL-terminated, valid until the next call), or nullptr at the end of the
    // header text.
    const char* next();

private:
    const unsigned char* pos_;
    const unsigned char* end_;
    char line_[255];
};

// Whether a NUL-terminated line holds word anywhere, or begins with it.
bool line_contains(const char* line, const char* word);
bool line_begins_with(const char* line, const char* word);

// The first bytes of a header buffer as text: up to its first zero byte, at most limit bytes.
std::string_view buffer_text(const unsigned char* buffer, size_t limit);
bool text_contains(std::string_view text, const char* word);

// Splits a NUL-terminated line into words at blanks and the separators # ( ) , : =
// (a tab is no separator); the words end at NUL, LF or CR. The list is replaced, never
// appended to, and always ends with one empty word.
void split_header_line(const char* line, std::vector<std::string>& words);

// Splits text (ending at NUL, LF or CR) into words at runs of blanks; the list ends with one
// empty entry, and text ending in blanks gives one more before it.
std::vector<std::string> split_words(const char* text);

// Part of the library's interface; the program itself never calls it.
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

// Part of the library's interface; the program itself never calls it.
// read_img_header on a fresh map; a line without "=" is fatal for the header (header_fatal(1)).
ImgHeaderKeys parse_img_header(const unsigned char* buffer);

// Part of the library's interface; the program itself never calls it.
// Whether keys holds key; a key beginning with "x" lists alternatives separated by "|", each
// written to standard output as it is looked up.
bool has_header_key(const ImgHeaderKeys& keys, const std::string& key);

// Cuts trailing white space (C locale: blank, \t, \n, \v, \f, \r) off text in place and
// returns the first position that is not white space.
char* trim(char* text);

// Parses text with a strptime format (C-locale names) as a UTC time; 1 on success (epoch
// written), else 0 (epoch unchanged). Text behind what the format covers is ignored.
int32_t parse_time(int64_t& epoch, const char* text, const char* format);

// Formats an epoch (UTC) with a strftime format (C-locale names); empty when it cannot be
// formatted or the result would exceed 196 characters.
std::string format_time(int64_t epoch, const char* format);
