// The display conversion of any pixel vector under any header, the sizes that a few bytes can
// claim (up to 2^31 - 1 each way) included: statistics, contrast window, colour indices, the
// picture and its red marks. What is stored must follow the pixels given, never the claim, and
// splitting the passes into parts changes nothing.
//
// Every part runs on the calling thread: what a split can get wrong is in how the parts are cut
// and merged, and the coverage feedback that every comparison reports costs several times more
// when threads report at once.
//
// Input: 16 control bytes, then the pixels as signed 32-bit little-endian values.
// Control: format (mod 12), numx, numy and ovld (signed 32-bit, little-endian), then one byte
// of settings: bit 0 inverts, bit 1 sets the low limit and bit 2 the high limit (from the
// control bytes' own values), bit 3 marks values of 0 or less.
#include <QImage>
#include <QThreadPool>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <vector>

#include "frame_conversion.h"
#include "frame_picture.h"
#include "fuzz_support.h"

namespace {

int32_t le32(const uint8_t* p)
{
    uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return static_cast<int32_t>(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 16)
        return 0;
    ImageHeader h;
    h.format = data[0] % 12;
    h.numx = le32(data + 1);
    h.numy = le32(data + 5);
    h.ovld = le32(data + 9);
    const uint8_t flags = data[13];
    DisplaySettings s;
    s.invert = flags & 1;
    s.autoLow = !(flags & 2);
    s.low = static_cast<float>(static_cast<int8_t>(data[14])) / 4.0f;
    s.autoHigh = !(flags & 4);
    s.high = static_cast<float>(static_cast<int8_t>(data[15])) / 4.0f;
    s.markValue = (flags & 8) ? 0 : -99999;
    std::vector<int32_t> pixels((size - 16) / 4);
    if (!pixels.empty())
        std::memcpy(pixels.data(), data + 16, pixels.size() * 4);

    // A pool of no threads: passes run all their parts on the calling thread.
    static const bool alone = (QThreadPool::globalInstance()->setMaxThreadCount(0), true);
    (void)alone;
    static ConversionBuffers buffers;
    std::vector<uint8_t> indices;
    std::ostringstream out;
    const FrameStatistics st = convert_frame(pixels, h, s, buffers, indices, out, 1).statistics;

    const int64_t present = std::min<int64_t>(st.pixels, static_cast<int64_t>(pixels.size()));
    const StoredBlock block = stored_block(h.numx, h.numy, present);
    if (st.valid + st.invalid != st.pixels || st.missing != st.pixels - present)
        fuzz_fail("pixel counts do not add up");
    if (static_cast<int64_t>(indices.size()) != block.size() || block.size() > 2 * present)
        fuzz_fail("colour indices do not follow the pixels given");
    for (int64_t i = present; i < block.size(); ++i)
        if (indices[static_cast<size_t>(i)] != 0)
            fuzz_fail("a missing pixel has a colour index");

    // Split into parts, the conversion says and gives exactly what it does in one.
    static ConversionBuffers splitBuffers;
    std::vector<uint8_t> splitIndices;
    std::ostringstream splitOut;
    convert_frame(pixels, h, s, splitBuffers, splitIndices, splitOut, 3);
    if (splitOut.str() != out.str() || splitIndices != indices)
        fuzz_fail("a split conversion differs from one thread's");

    QImage picture;
    if (!paint_picture(indices, h.numx, h.numy, grey_table(s.invert), picture))
        return 0;
    if (picture.width() != block.width || picture.height() != block.height)
        fuzz_fail("the picture is not the stored block");
    mark_pixels(pixels, s.markValue, picture);
    return 0;
}
