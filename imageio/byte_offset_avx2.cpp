// The byte-offset block decoder for AVX2: two groups of eight 32-bit values per 16 bytes.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "byte_offset_kernels.h"

namespace {

#define AVX2_ONLY __attribute__((target("avx2")))

// The Block type for byte_offset_decode_blocks. Its State holds the running value in all eight
// 32-bit lanes.
struct Avx2Block {
    struct State {
        __m256i base;
    };

    AVX2_ONLY static inline void start(State& s, int32_t value) { s.base = _mm256_set1_epi32(value); }

    AVX2_ONLY static inline uint32_t escapes(const int8_t* in)
    {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        // Bit i is set when byte i is 0x80 (-128 as int8_t); only the low 16 bits can be set.
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(-128))));
    }

    // Running sums of eight differences, without a base.
    AVX2_ONLY static inline __m256i prefix(__m256i d)
    {
        // The byte shifts stay inside each 128-bit half, so after two steps each half holds its
        // own running sums.
        d = _mm256_add_epi32(d, _mm256_slli_si256(d, 4));  // within each 128-bit half
        d = _mm256_add_epi32(d, _mm256_slli_si256(d, 8));
        const __m256i low_total = _mm256_shuffle_epi32(d, 0xFF);
        // Lane 3 holds the low half's total. Immediate 0x08 zeroes the low half and copies that
        // total into the high half. With all differences 1: 1,2,3,4,1,2,3,4 becomes 1..8.
        return _mm256_add_epi32(d, _mm256_permute2x128_si256(low_total, low_total, 0x08));
    }

    AVX2_ONLY static inline void decode(const int8_t* in, int32_t* out, State& s)
    {
        const __m256i last = _mm256_set1_epi32(7);
        const __m256i p0 = prefix(_mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in))));
        const __m256i p1 = prefix(_mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 8))));
        // Lane 7 of p0, broadcast, is the sum of the first eight differences, which gives the base
        // of the second group.
        const __m256i base1 = _mm256_add_epi32(s.base, _mm256_permutevar8x32_epi32(p0, last));
        __m256i* o = reinterpret_cast<__m256i*>(out);
        _mm256_storeu_si256(o, _mm256_add_epi32(p0, s.base));
        _mm256_storeu_si256(o + 1, _mm256_add_epi32(p1, base1));
        // The sixteenth value becomes the base for the next block.
        s.base = _mm256_add_epi32(base1, _mm256_permutevar8x32_epi32(p1, last));
    }

    AVX2_ONLY static inline void stream_line(int32_t* to, const int32_t* from)
    {
        const __m256i* f = reinterpret_cast<const __m256i*>(from);
        __m256i* t = reinterpret_cast<__m256i*>(to);
        // These are aligned loads, so from must be 32-byte aligned; two stores write one 64-byte
        // line.
        _mm256_stream_si256(t, _mm256_load_si256(f));
        _mm256_stream_si256(t + 1, _mm256_load_si256(f + 1));
    }
};

}  // namespace

// flatten inlines the block loop and the Block methods into this AVX2-compiled function.
__attribute__((target("avx2"), flatten)) size_t byte_offset_decode_avx2(int32_t* buf, size_t want,
                                                                        ByteOffsetCursor& cursor, int32_t* stream_to)
{
    return byte_offset_decode_blocks<Avx2Block>(buf, want, cursor, stream_to);
}
#endif
