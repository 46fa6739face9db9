// Whole-file loading of any bytes through the real decompressors: the input is written to a
// file whose name (chosen by the first byte) is plain, ".gz" or ".bz2"; then the header read and
// the pixel decoding follow, as a frame load does. The decompression bound is lowered so that
// bombs are refused within the fuzzer's memory limit.
//
// Input: byte 0 chooses the name (mod 3); the rest is the file's content.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "header_buffer.h"
#include "header_front_end.h"
#include "image_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const char* const names[] = {"frame_0001.cbf", "frame_0001.cbf.gz", "frame_0001.cbf.bz2"};
    const std::string path = fuzz_file(names[data[0] % 3], data + 1, size - 1);

    ImageReader reader;
    reader.max_decompressed = size_t{64} << 20;
    if (reader.open(path) != 0)
        return 0;

    // The header read goes by content alone; it must see what the whole-file load holds.
    std::vector<unsigned char> start(HEADER_BUFFER_SIZE, 0);
    const int32_t n = read_header_bytes(path.c_str(), start.data());
    const size_t expected = std::min(reader.data.size(), HEADER_BUFFER_SIZE);
    if (expected == 0 ? n > 0 : n != static_cast<int32_t>(expected))
        fuzz_fail("the header read and the whole-file load see contents of different sizes");
    if (expected > 0 && std::memcmp(start.data(), reader.data.data(), expected) != 0)
        fuzz_fail("the header read and the whole-file load see different contents");
    if (n <= 0)
        return 0;

    place_end_mark(start.data(), n);
    if (get_header_from_buffer(start.data(), reader.header) == 0)
        return 0;  // the program would have ended at the header
    std::vector<int32_t> pixels;
    reader.read_data(pixels, 0);
    return 0;
}
