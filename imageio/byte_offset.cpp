#include "byte_offset.h"

#include <algorithm>
#include <cstring>

#include "byte_offset_kernels.h"
#include "large_buffer.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

size_t byte_offset_decode_scalar(int32_t* buf, size_t want, ByteOffsetCursor& cursor, int32_t* stream_to)
{
    ByteOffsetCursor c = cursor;  // a local copy stays in registers despite the stores to buf
    size_t n = 0;
    while (n < want && c.in < c.end && byte_offset_next(c, buf[n]))
        ++n;
    cursor = c;
    if (stream_to)
        std::memcpy(stream_to, buf, n / BYTE_OFFSET_BLOCK * BYTE_OFFSET_BLOCK * sizeof(int32_t));
    return n;
}

namespace {

// From this output size on, values are written with non-temporal stores.
constexpr size_t STREAM_OUTPUT_BYTES = size_t{4} << 20;

ByteOffsetKernel fastest_supported_kernel()
{
    for (ByteOffsetKernel k : {ByteOffsetKernel::avx512bw, ByteOffsetKernel::avx2, ByteOffsetKernel::sse2})
        if (byte_offset_kernel_supported(k))
            return k;
    return ByteOffsetKernel::scalar;
}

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

}  // namespace

size_t byte_offset_count(const char* first, const char* end, size_t limit)
{
    const char* p = first;
    size_t count = 0;
    while (count < limit && p < end) {
        // Every byte up to the next escape is one value.
        const void* escape = std::memchr(p, 0x80, static_cast<size_t>(end - p));
        const char* stop = escape ? static_cast<const char*>(escape) : end;
        const size_t plain = std::min(static_cast<size_t>(stop - p), limit - count);
        count += plain;
        p += plain;
        if (count == limit || p == end)
            break;
        // An escape: a 16-bit difference, or after 80 00 80 a 32-bit one; cut off, it gives none.
        if (end - p < 3)
            break;
        if (static_cast<unsigned char>(p[1]) == 0x00 && static_cast<unsigned char>(p[2]) == 0x80) {
            if (end - p < 7)
                break;
            p += 7;
        } else {
            p += 3;
        }
        ++count;
    }
    return count;
}

bool byte_offset_kernel_supported(ByteOffsetKernel kernel)
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    switch (kernel) {
    case ByteOffsetKernel::scalar:
        return true;
    case ByteOffsetKernel::sse2:
        return __builtin_cpu_supports("sse2");
    case ByteOffsetKernel::avx2:
        return __builtin_cpu_supports("avx2");
    case ByteOffsetKernel::avx512bw:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vl");
    }
    return false;
#else
    return kernel == ByteOffsetKernel::scalar;
#endif
}

ByteOffsetKernel byte_offset_kernel_in_use()
{
    static const ByteOffsetKernel kernel = fastest_supported_kernel();
    return kernel;
}

const char* byte_offset_kernel_name(ByteOffsetKernel kernel)
{
    switch (kernel) {
    case ByteOffsetKernel::scalar:
        return "scalar";
    case ByteOffsetKernel::sse2:
        return "sse2";
    case ByteOffsetKernel::avx2:
        return "avx2";
    case ByteOffsetKernel::avx512bw:
        return "avx512bw";
    }
    return "?";
}

namespace {

// Decodes up to `most` values of [first, end) in pieces that stay in the first-level cache.
// Each piece is handed to take(values, n, first_unwritten), where the kernel has already
// written values[0, first_unwritten) to stream_to + the piece's offset (when stream_to is given).
template <typename Take>
size_t decode_in_pieces(const char* first, const char* end, size_t most, ByteOffsetKernel kernel, int32_t* stream_to,
                        Take take)
{
    const ByteOffsetKernelFn decode =
        kernel_function(byte_offset_kernel_supported(kernel) ? kernel : ByteOffsetKernel::scalar);
    ByteOffsetCursor cursor{reinterpret_cast<const int8_t*>(first), reinterpret_cast<const int8_t*>(end), 0};
    constexpr size_t piece = 4096;  // a multiple of the block size
    alignas(64) int32_t values[piece + BYTE_OFFSET_BLOCK];
    size_t done = 0;
    // Streaming stores need the output 64-byte aligned: the values before that go the usual way.
    size_t unaligned = 0;
    if (stream_to)
        unaligned = std::min(most, (64 - reinterpret_cast<uintptr_t>(stream_to) % 64) % 64 / sizeof(int32_t));
    while (done < most && cursor.in < cursor.end) {
        const bool head = done < unaligned;
        const size_t want = head ? unaligned - done : std::min(piece, most - done);
        int32_t* to = stream_to && !head ? stream_to + done : nullptr;
        const size_t got = decode(values, want, cursor, to);
        take(values, got, to ? got / BYTE_OFFSET_BLOCK * BYTE_OFFSET_BLOCK : 0);
        done += got;
    }
    return done;
}

// Every value takes at least one byte, so the stream bounds the room needed.
size_t most_values(const char* first, const char* end, int64_t count)
{
    if (count <= 0 || first == nullptr || end <= first)
        return 0;
    return static_cast<size_t>(std::min<int64_t>(count, end - first));
}

}  // namespace

size_t byte_offset_room(const char* first, const char* end, int64_t count) { return most_values(first, end, count); }

size_t decompress_byte_offset_into(int32_t* out, const char* first, const char* end, int64_t count,
                                   ByteOffsetKernel kernel)
{
    const size_t most = most_values(first, end, count);
    // Output larger than the second-level cache goes straight to memory with non-temporal
    // stores, which also spares reading every line of it into the cache first.
    const bool stream = most * sizeof(int32_t) >= STREAM_OUTPUT_BYTES;
    int32_t* at = out;
    const size_t done = decode_in_pieces(
        first, end, most, kernel, stream ? out : nullptr, [&at](const int32_t* values, size_t n, size_t written) {
            std::memcpy(at + written, values + written, (n - written) * sizeof(int32_t));
            at += n;
        });
#if defined(__x86_64__) || defined(__i386__)
    if (stream)
        _mm_sfence();  // the streamed values are visible before anything that follows
#endif
    return done;
}

size_t decompress_byte_offset_into(int32_t* out, const char* first, const char* end, int64_t count)
{
    return decompress_byte_offset_into(out, first, end, count, byte_offset_kernel_in_use());
}

void decompress_byte_offset(std::vector<int32_t>& out, const char* first, const char* end, int64_t count,
                            ByteOffsetKernel kernel)
{
    const size_t most = most_values(first, end, count);
    if (most == 0)
        return;
    reserve_large(out, out.size() + most);
    // Appending the pieces spares the vector the zero fill that resizing it would cost.
    decode_in_pieces(first, end, most, kernel, nullptr,
                     [&out](const int32_t* values, size_t n, size_t) { out.insert(out.end(), values, values + n); });
}

void decompress_byte_offset(std::vector<int32_t>& out, const char* first, const char* end, int64_t count)
{
    decompress_byte_offset(out, first, end, count, byte_offset_kernel_in_use());
}
