// Inner loops of the byte-offset decoder, shared by its instruction-set variants. Each variant
// decodes into a small buffer that stays in the first-level cache; byte_offset.cpp moves the
// values on into the caller's memory.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "binary_fields.h"

// Where decoding stands: the next byte to read, the end of the stream and the exact running sum.
struct ByteOffsetCursor {
    const int8_t* in;
    const int8_t* end;
    int64_t sum;
};

// The block decoders write whole blocks of this many values, up to one block past the number
// asked for; a line of output is one block (64 bytes).
constexpr size_t BYTE_OFFSET_BLOCK = 16;

// A kernel decodes up to want values into buf (64-byte aligned, room for want +
// BYTE_OFFSET_BLOCK) and returns how many it wrote. It stops early only at the end of the
// stream; a stream that ends inside an escape leaves cursor.in == cursor.end.
// When stream_to is not null (64-byte aligned), each complete line buf[16 j, 16 j + 16) is also
// written to stream_to + 16 j with non-temporal stores as soon as it is final, so that writing
// to memory overlaps decoding; the values after the last complete line are left to the caller.
using ByteOffsetKernelFn = size_t (*)(int32_t* buf, size_t want, ByteOffsetCursor& cursor, int32_t* stream_to);

size_t byte_offset_decode_scalar(int32_t* buf, size_t want, ByteOffsetCursor& cursor, int32_t* stream_to);
size_t byte_offset_decode_sse2(int32_t* buf, size_t want, ByteOffsetCursor& cursor, int32_t* stream_to);
size_t byte_offset_decode_avx2(int32_t* buf, size_t want, ByteOffsetCursor& cursor, int32_t* stream_to);
size_t byte_offset_decode_avx512bw(int32_t* buf, size_t want, ByteOffsetCursor& cursor, int32_t* stream_to);

inline int32_t clamp_to_int32(int64_t v)
{
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

// Decodes one value with every bound checked. Returns false (and moves the cursor to the end)
// when the stream ends inside an escape. Needs c.in < c.end.
inline bool byte_offset_next(ByteOffsetCursor& c, int32_t& value)
{
    const size_t left = static_cast<size_t>(c.end - c.in);
    int64_t diff = c.in[0];
    size_t used = 1;
    if (diff == -128) {
        if (left < 3) {
            c.in = c.end;
            return false;
        }
        int16_t d16;
        std::memcpy(&d16, c.in + 1, 2);  // the host is little-endian (binary_fields.h)
        diff = d16;
        used = 3;
        if (d16 == INT16_MIN) {
            if (left < 7) {
                c.in = c.end;
                return false;
            }
            int32_t d32;
            std::memcpy(&d32, c.in + 3, 4);
            diff = d32;
            used = 7;
        }
    }
    c.in += used;
    c.sum += diff;
    value = clamp_to_int32(c.sum);
    return true;
}

// How many one-byte differences (each at most 128 in size) can follow without the running sum
// leaving the 32-bit range, so that the block decoders may add in 32 bits without clamping.
inline size_t byte_offset_safe_run(int64_t sum)
{
    if (sum < INT32_MIN || sum > INT32_MAX)
        return 0;
    const int64_t room = std::min<int64_t>(int64_t{INT32_MAX} - sum, sum - int64_t{INT32_MIN});
    return static_cast<size_t>(room / 128);
}

// The block-decoding loop, for a Block type with:
//   State                                  the running value, broadcast in a register
//   start(State&, int32_t value)
//   escapes(const int8_t* in) -> uint32_t  bit i set when in[i] is the escape byte 0x80
//   decode(const int8_t* in, int32_t* out, State&)
//                                          the 16 running values after the 16 one-byte
//                                          differences at in, stored at out; State moves on by 16
//   stream_line(int32_t* to, const int32_t* from)
//                                          16 values, both 64-byte aligned, non-temporal stores
// A block is taken as a whole when it holds no escape; otherwise its values up to the first
// escape are kept and the escape is decoded by the checked scalar code. Block decoding runs only
// while the running sum provably stays inside 32 bits; elsewhere the scalar code decodes.
// Must be inlined into a function compiled for Block's instruction set (flatten).
template <class Block>
inline size_t byte_offset_decode_blocks(int32_t* buf, size_t want, ByteOffsetCursor& cursor, int32_t* stream_to)
{
    ByteOffsetCursor c = cursor;  // a local copy stays in registers despite the vector stores
    size_t n = 0;
    size_t streamed = 0;
    auto stream_lines = [&] {
        if (stream_to)
            for (; streamed + BYTE_OFFSET_BLOCK <= n; streamed += BYTE_OFFSET_BLOCK)
                Block::stream_line(stream_to + streamed, buf + streamed);
    };
    while (n < want && c.in < c.end) {
        const size_t run = std::min(want - n, byte_offset_safe_run(c.sum));
        if (run > 0 && c.end - c.in >= static_cast<ptrdiff_t>(BYTE_OFFSET_BLOCK)) {
            const size_t run_start = n;
            const size_t limit = n + run;
            typename Block::State state;
            Block::start(state, static_cast<int32_t>(c.sum));
            for (;;) {
                const uint32_t escapes = Block::escapes(c.in);
                Block::decode(c.in, buf + n, state);
                const size_t left = limit - n;
                if (escapes == 0 && left >= BYTE_OFFSET_BLOCK) {
                    n += BYTE_OFFSET_BLOCK;
                    c.in += BYTE_OFFSET_BLOCK;
                    // The line streamed is one the newest block store no longer touches:
                    // reading back a line that store is still writing stalls the loop.
                    if (stream_to && n - streamed >= 2 * BYTE_OFFSET_BLOCK) {
                        Block::stream_line(stream_to + streamed, buf + streamed);
                        streamed += BYTE_OFFSET_BLOCK;
                    }
                    if (n < limit && c.end - c.in >= static_cast<ptrdiff_t>(BYTE_OFFSET_BLOCK))
                        continue;
                    break;
                }
                const size_t before_escape = escapes ? static_cast<size_t>(__builtin_ctz(escapes)) : BYTE_OFFSET_BLOCK;
                const size_t keep = std::min(before_escape, left);
                n += keep;
                c.in += keep;
                break;
            }
            // Values written here are exact (no clamping was needed), so the last is the sum.
            if (n > run_start)
                c.sum = buf[n - 1];
            if (n == want || c.in == c.end)
                break;
        }
        // An escape, the last bytes of the stream, or a running sum near the 32-bit limits.
        if (!byte_offset_next(c, buf[n]))
            break;
        ++n;
        stream_lines();
    }
    stream_lines();
    cursor = c;
    return n;
}
