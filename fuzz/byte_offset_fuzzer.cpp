// The byte-offset decoder against a plain reference: every instruction-set variant, through the
// appending and the in-place entry points and through the block kernels themselves (with
// streamed output and any starting sum). Any difference aborts.
//
// Input: bytes 0-1 = number of values wanted (little-endian; 0xFFFF = no limit), byte 2 = output
// misalignment in values (mod 16), bytes 3-10 = starting sum for the kernels (signed 64-bit,
// little-endian). The rest is the compressed stream.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "byte_offset.h"
#include "byte_offset_kernels.h"
#include "fuzz_support.h"

namespace {

// The scheme as simply as it can be written: one value per difference of 1, 2 or 4 bytes, the
// sum kept exact in 64 bits, each value clamped; an escape cut off by the end stops decoding.
std::vector<int32_t> reference_decode(const uint8_t* in, size_t size, size_t count, int64_t sum)
{
    std::vector<int32_t> out;
    size_t i = 0;
    while (i < size && out.size() < count) {
        int64_t diff = static_cast<int8_t>(in[i]);
        size_t used = 1;
        if (in[i] == 0x80) {
            if (size - i < 3)
                break;
            diff = static_cast<int16_t>(in[i + 1] | in[i + 2] << 8);
            used = 3;
            if (diff == -32768) {
                if (size - i < 7)
                    break;
                diff = static_cast<int32_t>(uint32_t{in[i + 3]} | uint32_t{in[i + 4]} << 8 |
                                            uint32_t{in[i + 5]} << 16 | uint32_t{in[i + 6]} << 24);
                used = 7;
            }
        }
        i += used;
        sum += diff;
        out.push_back(sum < INT32_MIN ? INT32_MIN : sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum));
    }
    return out;
}

const ByteOffsetKernel KERNELS[] = {ByteOffsetKernel::scalar, ByteOffsetKernel::sse2, ByteOffsetKernel::avx2,
                                    ByteOffsetKernel::avx512bw};

ByteOffsetKernelFn kernel_function(ByteOffsetKernel kernel)
{
    switch (kernel) {
#if defined(__x86_64__) || defined(__i386__)
    case ByteOffsetKernel::sse2:
        return byte_offset_decode_sse2;
    case ByteOffsetKernel::avx2:
        return byte_offset_decode_avx2;
    case ByteOffsetKernel::avx512bw:
        return byte_offset_decode_avx512bw;
#endif
    default:
        return byte_offset_decode_scalar;
    }
}

struct AlignedFree {
    void operator()(int32_t* p) const { std::free(p); }
};

std::unique_ptr<int32_t[], AlignedFree> aligned_values(size_t n)
{
    const size_t bytes = (n * sizeof(int32_t) + 63) / 64 * 64;
    return std::unique_ptr<int32_t[], AlignedFree>(static_cast<int32_t*>(std::aligned_alloc(64, bytes ? bytes : 64)));
}

void check_entry_points(const char* first, const char* end, int64_t count, size_t misalign,
                        const std::vector<int32_t>& expected, ByteOffsetKernel kernel)
{
    // Appending keeps what the vector held.
    std::vector<int32_t> appended = {11, -12};
    decompress_byte_offset(appended, first, end, count, kernel);
    if (appended.size() != expected.size() + 2 || appended[0] != 11 || appended[1] != -12 ||
        !std::equal(expected.begin(), expected.end(), appended.begin() + 2))
        fuzz_fail("decompress_byte_offset differs from the reference");

    // In place, into exactly the room asked for, at any alignment.
    const size_t room = byte_offset_room(first, end, count);
    std::vector<int32_t> into(misalign + room);
    const size_t n = decompress_byte_offset_into(into.data() + misalign, first, end, count, kernel);
    if (n != expected.size() || !std::equal(expected.begin(), expected.end(), into.begin() + misalign))
        fuzz_fail("decompress_byte_offset_into differs from the reference");
}

// Cut into parts of a few bytes, run one after another from the last (threads are slow to start
// under the sanitizers; the tests run the parts on threads). Where the cuts fall does not depend
// on the kernel, so one kernel per input will do; the alignment picks it and moves the cuts.
void check_parts(const char* first, const char* end, int64_t count, size_t misalign,
                 const std::vector<int32_t>& expected)
{
    const ByteOffsetKernel kernel = KERNELS[misalign % 4];
    if (!byte_offset_kernel_supported(kernel))
        return;
    std::vector<int32_t> parts(misalign + byte_offset_room(first, end, count));
    const size_t n = decompress_byte_offset_into(parts.data() + misalign, first, end, count, kernel, 3, 15 + misalign,
                                                 [](size_t parts, const std::function<void(size_t)>& job) {
                                                     for (size_t i = parts; i-- > 0;)
                                                         job(i);
                                                 });
    if (n != expected.size() || !std::equal(expected.begin(), expected.end(), parts.begin() + misalign))
        fuzz_fail("decoding in parts differs from the reference");
}

void check_kernel(const uint8_t* stream, size_t size, size_t want, int64_t sum, ByteOffsetKernel kernel)
{
    const std::vector<int32_t> expected = reference_decode(stream, size, want, sum);
    const size_t room = want + BYTE_OFFSET_BLOCK;
    auto buf = aligned_values(room);
    auto streamed = aligned_values(room);
    ByteOffsetCursor cursor{reinterpret_cast<const int8_t*>(stream), reinterpret_cast<const int8_t*>(stream + size),
                            sum};
    const size_t n = kernel_function(kernel)(buf.get(), want, cursor, streamed.get());
    if (n != expected.size() || !std::equal(expected.begin(), expected.end(), buf.get()))
        fuzz_fail("a block kernel differs from the reference");
    const size_t lines = n / BYTE_OFFSET_BLOCK * BYTE_OFFSET_BLOCK;
    if (!std::equal(buf.get(), buf.get() + lines, streamed.get()))
        fuzz_fail("a block kernel streamed other values than it decoded");
    if (cursor.in > cursor.end)
        fuzz_fail("a block kernel moved past the end of the stream");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 11)
        return 0;
    const unsigned wanted = data[0] | data[1] << 8;
    const int64_t count = wanted == 0xFFFF ? INT64_MAX : wanted;
    const size_t misalign = data[2] % 16;
    int64_t sum;
    std::memcpy(&sum, data + 3, 8);
    // Keep the start where a stream could bring it, so the reference sum cannot overflow.
    sum %= int64_t{1} << 40;

    // The stream in its own exactly sized allocation: a read past its end is caught.
    const std::vector<char> stream(data + 11, data + size);
    const char* first = stream.data();
    const char* end = first + stream.size();
    const size_t limit = count < 0 ? 0 : static_cast<size_t>(std::min<int64_t>(count, INT32_MAX));
    const std::vector<int32_t> expected =
        reference_decode(reinterpret_cast<const uint8_t*>(first), stream.size(), limit, 0);

    check_parts(first, end, count, misalign, expected);
    for (ByteOffsetKernel kernel : KERNELS) {
        if (!byte_offset_kernel_supported(kernel))
            continue;
        check_entry_points(first, end, count, misalign, expected, kernel);
        const size_t want = std::min(limit, stream.size());
        check_kernel(reinterpret_cast<const uint8_t*>(first), stream.size(), want, sum, kernel);
    }
    return 0;
}
