// The loudness analyser's run with AVX2 (see LoudnessKernels.h).
#include "engine/simd/LoudnessKernels.h"

#include "engine/simd/Sse2.h"
#include "engine/simd/WideTarget.h"

#if Z47_X86
Z47_WIDE_BEGIN (Z47_WIDE_AVX2)
namespace loudnessKernels
{
// Without FMA: a fused multiply-add would round differently from the two-lane run.
void runAvx2 (WeightingQuad& w, const double* dry0, const double* dry1, const double* processed0,
              const double* processed1, int n, double (&sums)[3][2]) noexcept
{
    const __m256d pb0 = _mm256_loadu_pd (w.pb0), pb1 = _mm256_loadu_pd (w.pb1), pb2 = _mm256_loadu_pd (w.pb2),
                  pa1 = _mm256_loadu_pd (w.pa1), pa2 = _mm256_loadu_pd (w.pa2);
    const __m256d hb0 = _mm256_loadu_pd (w.hb0), hb1 = _mm256_loadu_pd (w.hb1), hb2 = _mm256_loadu_pd (w.hb2),
                  ha1 = _mm256_loadu_pd (w.ha1), ha2 = _mm256_loadu_pd (w.ha2);
    // The states stay in registers through the loop and return to w after it, so the next call
    // continues the filters; n = 0 leaves them unchanged and gives zero sums.
    __m256d s1 = _mm256_loadu_pd (w.s1), s2 = _mm256_loadu_pd (w.s2), h1 = _mm256_loadu_pd (w.h1),
            h2 = _mm256_loadu_pd (w.h2);
    __m256d squares = _mm256_setzero_pd(), cross = _mm256_setzero_pd();
    for (int i = 0; i < n; ++i)
    {
        const __m128d d = _mm_loadh_pd (_mm_load_sd (dry0 + i), dry1 + i);
        const __m128d p = _mm_loadh_pd (_mm_load_sd (processed0 + i), processed1 + i);
        // Lanes become dry 0, dry 1, processed 0, processed 1, matching the coefficient order in
        // w.
        const __m256d x = _mm256_insertf128_pd (_mm256_castpd128_pd256 (d), p, 1);
        const __m256d y = _mm256_add_pd (_mm256_mul_pd (pb0, x), s1);
        // s1 takes the old s2, so it has to be updated before s2 is overwritten; y has already
        // used the old s1.
        s1 = _mm256_add_pd (_mm256_sub_pd (_mm256_mul_pd (pb1, x), _mm256_mul_pd (pa1, y)), s2);
        s2 = _mm256_sub_pd (_mm256_mul_pd (pb2, x), _mm256_mul_pd (pa2, y));
        // The high-pass runs on the shelf's output y, with its own states.
        const __m256d z = _mm256_add_pd (_mm256_mul_pd (hb0, y), h1);
        h1 = _mm256_add_pd (_mm256_sub_pd (_mm256_mul_pd (hb1, y), _mm256_mul_pd (ha1, z)), h2);
        h2 = _mm256_sub_pd (_mm256_mul_pd (hb2, y), _mm256_mul_pd (ha2, z));
        // dry², processed²; dry × processed in both halves
        squares = _mm256_add_pd (squares, _mm256_mul_pd (z, z));
        // Swapping the halves pairs each dry lane with its processed one: z = (1, 2, 3, 4) times
        // (3, 4, 1, 2) adds (3, 8, 3, 8).
        cross = _mm256_add_pd (cross, _mm256_mul_pd (z, _mm256_permute2f128_pd (z, z, 1)));
    }
    _mm256_storeu_pd (w.s1, s1);
    _mm256_storeu_pd (w.s2, s2);
    _mm256_storeu_pd (w.h1, h1);
    _mm256_storeu_pd (w.h2, h2);
    // The aligned stores below need 32-byte alignment; w guarantees only that of double, so it
    // takes unaligned ones.
    alignas (32) double a[4], b[4];
    _mm256_store_pd (a, squares);
    _mm256_store_pd (b, cross);
    for (int ch = 0; ch < 2; ++ch)
    {
        sums[0][ch] = a[ch];
        sums[1][ch] = a[2 + ch];
        sums[2][ch] = b[ch];
    }
}
} // namespace loudnessKernels
Z47_WIDE_END
#endif
