#include "byte_offset.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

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
// The running sum starts at `sum`: the sum of every difference before `first`.
template <typename Take>
size_t decode_in_pieces(const char* first, const char* end, size_t most, int64_t sum, ByteOffsetKernel kernel,
                        int32_t* stream_to, Take take)
{
    const ByteOffsetKernelFn decode =
        kernel_function(byte_offset_kernel_supported(kernel) ? kernel : ByteOffsetKernel::scalar);
    ByteOffsetCursor cursor{reinterpret_cast<const int8_t*>(first), reinterpret_cast<const int8_t*>(end), sum};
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

namespace {

// Up to `most` values of [first, end) into out, the running sum starting at `sum`. `streamed`
// is the size of the whole output that this is part of.
size_t decode_into(int32_t* out, const char* first, const char* end, size_t most, int64_t sum,
                   ByteOffsetKernel kernel, size_t streamed)
{
    // Output larger than the second-level cache goes straight to memory with non-temporal
    // stores, which also spares reading every line of it into the cache first.
    const bool stream = streamed * sizeof(int32_t) >= STREAM_OUTPUT_BYTES;
    int32_t* at = out;
    const size_t done = decode_in_pieces(first, end, most, sum, kernel, stream ? out : nullptr,
                                         [&at](const int32_t* values, size_t n, size_t written) {
                                             std::memcpy(at + written, values + written,
                                                         (n - written) * sizeof(int32_t));
                                             at += n;
                                         });
#if defined(__x86_64__) || defined(__i386__)
    if (stream)
        _mm_sfence();  // the streamed values are visible before anything that follows
#endif
    return done;
}

// An escape begins with 0x80 and is at most 7 bytes long here. So after a run of bytes without
// 0x80 as long as an escape's tail, the stream is between two values, whatever came before. The
// run asked for is 14 bytes, the tail of the format's longest escape (of a 64-bit difference,
// which this decoder does not read), so that the cuts stay sound should it learn to.
constexpr size_t CLEAN_RUN = 14;

// The first place in [from, end) that follows CLEAN_RUN bytes without 0x80; end if there is none.
const int8_t* next_cut(const int8_t* begin, const int8_t* from, const int8_t* end)
{
    size_t run = 0;
    for (const int8_t* p = from - std::min<size_t>(CLEAN_RUN, static_cast<size_t>(from - begin)); p < end; ++p) {
        if (run >= CLEAN_RUN && p >= from)
            return p;
        run = *p == -128 ? 0 : run + 1;
    }
    return end;
}

// The number of values in [first, end), which starts between two values and ends between two
// or at the end of the stream, and the sum of their differences.
struct PartTally {
    size_t values = 0;
    int64_t sum = 0;
};

PartTally tally(const int8_t* first, const int8_t* end)
{
    ByteOffsetCursor c{first, end, 0};
    size_t n = 0;
    int32_t value;
#if defined(__x86_64__)
    // Blocks of 16 bytes without an escape byte are 16 one-byte differences: their sum, each byte
    // moved up by 128 to count it unsigned, in 64-bit lanes.
    const __m128i escape = _mm_set1_epi8(-128);
    __m128i lifted = _mm_setzero_si128();
    size_t plain = 0;
    while (c.end - c.in >= 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.in));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(b, escape)) == 0) {
            lifted = _mm_add_epi64(lifted, _mm_sad_epu8(_mm_xor_si128(b, escape), _mm_setzero_si128()));
            c.in += 16;
            ++plain;
            continue;
        }
        for (const int8_t* stop = c.in + 16; c.in < stop && byte_offset_next(c, value);)
            ++n;
    }
    c.sum += _mm_cvtsi128_si64(lifted) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(lifted, lifted)) -
             static_cast<int64_t>(plain * 16 * 128);
    n += plain * 16;
#endif
    while (c.in < c.end && byte_offset_next(c, value))
        ++n;
    return {n, c.sum};
}

}  // namespace

size_t decompress_byte_offset_into(int32_t* out, const char* first, const char* end, int64_t count,
                                   ByteOffsetKernel kernel)
{
    const size_t most = most_values(first, end, count);
    return decode_into(out, first, end, most, 0, kernel, most);
}

namespace {

// Set once before any frame is read, read by every decode after that.
ByteOffsetPartQueue& part_queue()
{
    static ByteOffsetPartQueue queue;
    return queue;
}

}  // namespace

void set_byte_offset_part_queue(ByteOffsetPartQueue queue) { part_queue() = std::move(queue); }

size_t decompress_byte_offset_into(int32_t* out, const char* first, const char* end, int64_t count,
                                   ByteOffsetKernel kernel, unsigned most_parts, size_t smallest_part,
                                   const ByteOffsetPartRunner& run)
{
    const size_t most = most_values(first, end, count);
    const auto* begin = reinterpret_cast<const int8_t*>(first);
    const auto* stop = reinterpret_cast<const int8_t*>(end);
    const size_t bytes = most == 0 ? 0 : static_cast<size_t>(stop - begin);
    const size_t parts = std::min<size_t>(std::max(most_parts, 1u), bytes / std::max<size_t>(smallest_part, 1));
    std::vector<const int8_t*> cuts{begin};
    for (size_t i = 1; i < parts; ++i) {
        const int8_t* cut = next_cut(begin, std::max(begin + bytes / parts * i, cuts.back() + 1), stop);
        if (cut < stop)
            cuts.push_back(cut);
    }
    cuts.push_back(stop);
    const size_t n = cuts.size() - 1;
    if (n <= 1)
        return decode_into(out, first, end, most, 0, kernel, most);

    // Every part but the last counted side by side; then where each one's values go and the sum
    // it starts from.
    std::vector<PartTally> tallies(n);
    run(n - 1, [&](size_t i) { tallies[i] = tally(cuts[i], cuts[i + 1]); });
    std::vector<size_t> offset(n + 1, 0);
    std::vector<int64_t> sum(n, 0);
    for (size_t i = 0; i + 1 < n; ++i) {
        offset[i + 1] = offset[i] + tallies[i].values;
        sum[i + 1] = sum[i] + tallies[i].sum;
    }
    std::vector<size_t> done(n, 0);
    auto decode_part = [&](size_t i) {
        if (offset[i] >= most)
            return;
        const size_t want = i + 1 < n ? std::min(tallies[i].values, most - offset[i]) : most - offset[i];
        done[i] = decode_into(out + offset[i], reinterpret_cast<const char*>(cuts[i]),
                              reinterpret_cast<const char*>(cuts[i + 1]), want, sum[i], kernel, most);
    };
    run(n, decode_part);
    size_t total = 0;
    for (size_t d : done)
        total += d;
    return total;
}

size_t decompress_byte_offset_into(int32_t* out, const char* first, const char* end, int64_t count)
{
    // One thread is held back by its own work more than by memory: a large frame's parts side by
    // side take about half its time. A stream shorter than two parts stays on one thread, where
    // starting more would cost about what they save.
    constexpr size_t smallest_part = size_t{1} << 20;
    const ByteOffsetPartQueue& queue = part_queue();
    if (!queue.most_parts || !queue.run)
        return decompress_byte_offset_into(out, first, end, count, byte_offset_kernel_in_use());
    return decompress_byte_offset_into(out, first, end, count, byte_offset_kernel_in_use(), queue.most_parts(),
                                       smallest_part, queue.run);
}

void decompress_byte_offset(std::vector<int32_t>& out, const char* first, const char* end, int64_t count,
                            ByteOffsetKernel kernel)
{
    const size_t most = most_values(first, end, count);
    if (most == 0)
        return;
    reserve_large(out, out.size() + most);
    // Appending the pieces spares the vector the zero fill that resizing it would cost.
    decode_in_pieces(first, end, most, 0, kernel, nullptr,
                     [&out](const int32_t* values, size_t n, size_t) { out.insert(out.end(), values, values + n); });
}

void decompress_byte_offset(std::vector<int32_t>& out, const char* first, const char* end, int64_t count)
{
    decompress_byte_offset(out, first, end, count, byte_offset_kernel_in_use());
}
