// The byte-offset block decoder for AVX-512: one register of sixteen 32-bit values per 16 bytes.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "byte_offset_kernels.h"

namespace {

#define AVX512_ONLY __attribute__((target("avx512f,avx512bw,avx512vl")))

struct Avx512Block {
    struct State {
        __m512i base;
    };

    AVX512_ONLY static inline void start(State& s, int32_t value) { s.base = _mm512_set1_epi32(value); }

    AVX512_ONLY static inline uint32_t escapes(const int8_t* in)
    {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        return _mm_cmpeq_epi8_mask(bytes, _mm_set1_epi8(-128));
    }

    AVX512_ONLY static inline void decode(const int8_t* in, int32_t* out, State& s)
    {
        // The all-lanes masks only keep gcc 12 from warning about the intrinsics' own pass-through.
        const __mmask16 all = 0xFFFF;
        const __m512i zero = _mm512_setzero_si512();
        __m512i d = _mm512_maskz_cvtepi8_epi32(all, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
        // Prefix sum across the whole register: add copies shifted up by 1, 2, 4 and 8 lanes.
        d = _mm512_add_epi32(d, _mm512_maskz_alignr_epi32(all, d, zero, 15));
        d = _mm512_add_epi32(d, _mm512_maskz_alignr_epi32(all, d, zero, 14));
        d = _mm512_add_epi32(d, _mm512_maskz_alignr_epi32(all, d, zero, 12));
        d = _mm512_add_epi32(d, _mm512_maskz_alignr_epi32(all, d, zero, 8));
        _mm512_storeu_si512(out, _mm512_add_epi32(d, s.base));
        s.base = _mm512_add_epi32(s.base, _mm512_maskz_permutexvar_epi32(all, _mm512_set1_epi32(15), d));
    }

    AVX512_ONLY static inline void stream_line(int32_t* to, const int32_t* from)
    {
        _mm512_stream_si512(reinterpret_cast<__m512i*>(to), _mm512_load_si512(from));
    }
};

}  // namespace

__attribute__((target("avx512f,avx512bw,avx512vl"), flatten)) size_t byte_offset_decode_avx512bw(
    int32_t* buf, size_t want, ByteOffsetCursor& cursor, int32_t* stream_to)
{
    return byte_offset_decode_blocks<Avx512Block>(buf, want, cursor, stream_to);
}
#endif
