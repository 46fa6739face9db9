// Decoding of the CBF byte-offset compression: each value is the previous one plus a difference
// stored in 1 byte, or after an 0x80 escape in 2 bytes, or after 0x80 0x00 0x80 in 4 bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// Appends up to count values decoded from the stream [first, end) to out. The running sum is kept
// in 64 bits and each value is clamped to the 32-bit range, so values after a clamped one are
// still exact. Decoding stops at the end of the stream, also inside an escape.
void decompress_byte_offset(std::vector<int32_t>& out, const char* first, const char* end, int64_t count);

// The same into memory the caller provides, for a vector that already holds elements to be
// overwritten: out must have room for byte_offset_room(first, end, count) values (at most one
// value per byte). Returns the number of values decoded.
size_t byte_offset_room(const char* first, const char* end, int64_t count);
size_t decompress_byte_offset_into(int32_t* out, const char* first, const char* end, int64_t count);

// The number of values the stream [first, end) gives, counted up to `limit` without decoding
// them: what decompress_byte_offset would append for a count of `limit`.
size_t byte_offset_count(const char* first, const char* end, size_t limit);

// The instruction-set variants of the decoder. All give exactly the same values; the fastest one
// that the processor runs is chosen once, at the first call.
enum class ByteOffsetKernel { scalar, sse2, avx2, avx512bw };

bool byte_offset_kernel_supported(ByteOffsetKernel kernel);
ByteOffsetKernel byte_offset_kernel_in_use();
const char* byte_offset_kernel_name(ByteOffsetKernel kernel);

// The decoders with a given variant (the scalar one when it is not supported here); for tests and
// benchmarks.
void decompress_byte_offset(std::vector<int32_t>& out, const char* first, const char* end, int64_t count,
                            ByteOffsetKernel kernel);
size_t decompress_byte_offset_into(int32_t* out, const char* first, const char* end, int64_t count,
                                   ByteOffsetKernel kernel);

// Calls job(0), ..., job(parts - 1), each once, side by side or in any order, and returns when
// all have returned.
using ByteOffsetPartRunner = std::function<void(size_t parts, const std::function<void(size_t)>& job)>;

// Where the entry point without a kernel decodes a large frame: in up to most_parts() parts,
// handed to run. This library starts no thread of its own: the program that has a pool of
// workers sets it once, at start-up, before any frame is read. Until then a frame is decoded on
// the calling thread in one part.
struct ByteOffsetPartQueue {
    std::function<unsigned()> most_parts;
    ByteOffsetPartRunner run;
};
void set_byte_offset_part_queue(ByteOffsetPartQueue queue);

// The same in up to `parts` parts (the entry point without a kernel uses this for large frames,
// through the part queue set above): the stream is cut where no escape can reach across the cut,
// into parts of at least `smallest_part` bytes; each part's values are counted, then the parts
// are decoded side by side, each from the running sum that the parts before it end on. The
// values are exactly those that one thread decodes.
size_t decompress_byte_offset_into(int32_t* out, const char* first, const char* end, int64_t count,
                                   ByteOffsetKernel kernel, unsigned parts, size_t smallest_part,
                                   const ByteOffsetPartRunner& run);
