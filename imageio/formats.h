// The detector formats this library reads, in one table: how each is recognised, its code and
// printed name, its header reader and how its pixel values are stored. Adding a format means
// its probe and reader in a new header_<format>.cpp (declared in header_readers.h), a code
// below and a row in formats.cpp; everything else reads the row.
#pragma once
#include <cstddef>
#include <cstdint>

struct ImageHeader;

// Format codes stored in ImageHeader::format; 0 is no format.
enum ImageFormat : int32_t {
    FORMAT_UNKNOWN = 0,
    FORMAT_MAR345 = 1,
    FORMAT_MARCCD = 2,
    FORMAT_ADSC = 3,
    FORMAT_RIGAKU = 4,
    FORMAT_RIGAKU_PILATUS = 5,
    FORMAT_RIGAKU_EIGER = 6,
    FORMAT_XDS_SPECIAL = 7,
    FORMAT_PILATUS = 8,
    FORMAT_RAXIS = 9,
    FORMAT_BRUKER = 10,
    FORMAT_IMGCIF_CBF = 11,
    FORMAT_AFTER_LAST,  // not a format: new codes go above it
};

// The number of formats: their codes run from 1 to FORMAT_COUNT.
constexpr int32_t FORMAT_COUNT = FORMAT_AFTER_LAST - 1;

// A probe looks only at the HEADER_BUFFER_SIZE bytes of a prepared header buffer and answers
// non-zero for yes; a reader fills the record (see header_readers.h).
using FormatProbe = int32_t (*)(const unsigned char* buffer);
using HeaderReader = int (*)(const unsigned char* buffer, ImageHeader& h);

// How the pixel values follow the header.
enum class PixelSample {
    none,    // not decoded
    u16,     // 16-bit unsigned, in the byte order the header gives
    s32,     // 32-bit signed little-endian
    bruker,  // 1 to 4 bytes each, with underflow and overflow tables behind the image
    cbf,     // byte-offset compressed after the CBF binary-section marker
};

struct PixelLayout {
    const char* label;      // in the decoder's "read_data:<label> - NX, NY" line
    int32_t default_skip;   // bytes before the values when the header gives no skip
    PixelSample sample;
    // The fewest file bytes one value takes (0 when not decoded): bounds what a file can hold.
    int32_t least_bytes_per_value;
};

// One detector format.
struct FormatEntry {
    FormatProbe probe;
    ImageFormat code;
    const char* name;  // in " >>> Image format detected as <name>"
    HeaderReader reader;
    PixelLayout pixels;
    const char* xds_detector;  // XDS's DETECTOR= name; nullptr where XDS has none for it
    // XDS's SENSOR_THICKNESS when the header gives none; nullptr: no such line.
    const char* xds_default_thickness;
};

// The formats in the order their probes run: the first probe that answers yes decides, so a
// header that two probes accept gets the earlier format.
extern const FormatEntry FORMAT_TABLE[FORMAT_COUNT];

// The table entry for a format code, or nullptr.
const FormatEntry* find_format(int32_t code);

// The most pixels a frame may give: a frame beyond it is refused, not decoded. The largest
// detectors give about 64 megapixels, so this leaves them room twice over, while a small file
// that expands to a claimed giant frame cannot make the view hold gigabytes (each value costs
// 4 bytes, its colour index 1 and its picture pixel 4).
constexpr int64_t MAX_DECODED_PIXELS = int64_t{1} << 27;

// The most values the decoder can get out of a file of this many bytes in this format (its
// fixed header not taken off), and never more than MAX_DECODED_PIXELS; 0 for formats it does not
// decode. A header may claim any frame size; what is reserved for its values should never go
// beyond this.
size_t max_values_in_file(int32_t format, size_t bytes);
