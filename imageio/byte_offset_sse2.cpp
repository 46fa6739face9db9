// The byte-offset block decoder for SSE2: four groups of four 32-bit values per 16 bytes.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "byte_offset_kernels.h"

namespace {

#define SSE2_ONLY __attribute__((target("sse2")))

struct Sse2Block {
    struct State {
        __m128i base;
    };

    // All four lanes get the starting value, so the first group of differences is added onto it.
    SSE2_ONLY static inline void start(State& s, int32_t value) { s.base = _mm_set1_epi32(value); }

    SSE2_ONLY static inline uint32_t escapes(const int8_t* in)
    {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        // cmpeq sets a byte to 0xFF where it equals -128. movemask then takes one bit per byte, so
        // bit i is set when byte i is -128, and zero means none of the 16 bytes is.
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(-128))));
    }

    // Running values of four differences; base moves on by their sum.
    SSE2_ONLY static inline __m128i running(__m128i d, __m128i& base)
    {
        // Inclusive prefix sum in two shift-and-add steps. For {1,2,3,4} the first step gives
        // {1,3,5,7}, and the next gives {1,3,6,10}, so lane 3 holds the total.
        d = _mm_add_epi32(d, _mm_slli_si128(d, 4));
        d = _mm_add_epi32(d, _mm_slli_si128(d, 8));
        const __m128i v = _mm_add_epi32(d, base);
        // Shuffle 0xFF copies lane 3 (the group's total) into every lane. With base 100 and
        // {1,2,3,4}, the outputs are {101,103,106,110} and base becomes 110.
        base = _mm_add_epi32(base, _mm_shuffle_epi32(d, 0xFF));
        return v;
    }

    SSE2_ONLY static inline void decode(const int8_t* in, int32_t* out, State& s)
    {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        // Sign extension without SSE4.1: put each byte in the top of its lane, shift back down.
        const __m128i lo16 = _mm_unpacklo_epi8(bytes, bytes);
        const __m128i hi16 = _mm_unpackhi_epi8(bytes, bytes);
        // Each byte now fills all four bytes of its 32-bit lane, and the arithmetic shift by 24
        // keeps its sign: 0xFE becomes 0xFEFEFEFE, which is -2.
        const __m128i d0 = _mm_srai_epi32(_mm_unpacklo_epi16(lo16, lo16), 24);
        const __m128i d1 = _mm_srai_epi32(_mm_unpackhi_epi16(lo16, lo16), 24);
        const __m128i d2 = _mm_srai_epi32(_mm_unpacklo_epi16(hi16, hi16), 24);
        const __m128i d3 = _mm_srai_epi32(_mm_unpackhi_epi16(hi16, hi16), 24);
        __m128i* o = reinterpret_cast<__m128i*>(out);
        // Each running call moves s.base on, so the four groups must be stored in input order.
        _mm_storeu_si128(o + 0, running(d0, s.base));
        _mm_storeu_si128(o + 1, running(d1, s.base));
        _mm_storeu_si128(o + 2, running(d2, s.base));
        _mm_storeu_si128(o + 3, running(d3, s.base));
    }

    SSE2_ONLY static inline void stream_line(int32_t* to, const int32_t* from)
    {
        // Sixteen int32 values (64 bytes) are copied with non-temporal stores. Both _mm_load_si128
        // and _mm_stream_si128 need `from` and `to` to be 16-byte aligned.
        for (int i = 0; i < 4; ++i)
            _mm_stream_si128(reinterpret_cast<__m128i*>(to) + i,
                             _mm_load_si128(reinterpret_cast<const __m128i*>(from) + i));
    }
};

}  // namespace

__attribute__((target("sse2"), flatten)) size_t byte_offset_decode_sse2(int32_t* buf, size_t want,
                                                                        ByteOffsetCursor& cursor, int32_t* stream_to)
{
    return byte_offset_decode_blocks<Sse2Block>(buf, want, cursor, stream_to);
}
#endif
