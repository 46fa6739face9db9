// Pixel decoding of any file content with any header the readers can produce: either the header
// that the readers find in the content itself, or one chosen by the input's first bytes. Each
// decode runs twice, into an empty vector and over a vector holding a previous frame, and both
// must give the same values.
//
// Input: byte 0 holds the mode: bit 0 set = chosen header, bits 1-2 = verbosity (0 to 3).
// A chosen header takes the next 8 bytes: format (mod 12), numx and numy (signed 16-bit,
// little-endian), skip (signed 16-bit), byte order (mod 4: 1234, 4321, 3412, 0). The rest of the
// input is the file's content.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "header_buffer.h"
#include "header_front_end.h"
#include "image_reader.h"

namespace {

int16_t le16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }

bool chosen_header(const uint8_t* control, ImageHeader& h)
{
    static const int32_t byte_orders[] = {1234, 4321, 3412, 0};
    h.format = control[0] % 12;
    h.numx = le16(control + 1);
    h.numy = le16(control + 3);
    h.skip = le16(control + 5);
    h.dbor = byte_orders[control[7] % 4];
    return true;
}

bool header_from_content(const std::vector<char>& content, ImageHeader& h)
{
    const std::vector<unsigned char> buffer = make_header_buffer(content.data(), content.size());
    return get_header_from_buffer(buffer.data(), h) != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    const bool chosen = mode & 1;
    const size_t control = chosen ? 9 : 1;
    if (size < control)
        return 0;

    ImageReader reader;
    reader.data.assign(data + control, data + size);  // exactly sized: overreads are caught
    const bool have_header = chosen ? chosen_header(data + 1, reader.header) : header_from_content(reader.data, reader.header);
    if (!have_header)
        return 0;  // the program would have ended at the header

    const int32_t verbosity = (mode >> 1) & 3;
    std::vector<int32_t> fresh;
    reader.read_data(fresh, verbosity);

    // The same frame over a previous frame's values: a smaller frame (appended to), and one
    // larger than any frame this content can give (overwritten in place).
    for (const size_t previous : {fresh.size() / 2, reader.data.size() + 5}) {
        std::vector<int32_t> reused(previous, -7);
        reader.read_data(reused, verbosity);
        if (reused != fresh)
            fuzz_fail("a vector holding a previous frame decodes differently from an empty one");
    }
    return 0;
}
