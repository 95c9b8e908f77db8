// The sine chains' block form with AVX2 and FMA (see Shapers.h).
#include "engine/dsp/Shapers.h"
#include "engine/simd/ShapersAvx2.h"
#include "engine/simd/Sse2.h"
#include "engine/simd/WideTarget.h"

#if Z47_X86
Z47_WIDE_BEGIN (Z47_WIDE_AVX2_FMA)
namespace shapers
{
namespace
{
// N registers of two pairs each, in place; false (and nothing written) when an input lies
// outside |x| <= 2 or is NaN, for the caller to take the general path.
template <std::size_t N>
inline bool sineShapers4 (__m128d* v) noexcept
{
    const __m256d offset = _mm256_set1_pd (0.1);
    const __m256d signMask = _mm256_set1_pd (-0.0);
    __m256d x[N], s[N];
    int bounded = 15;
    for (std::size_t k = 0; k < N; ++k)
    {
        x[k] = _mm256_loadu_pd (reinterpret_cast<const double*> (v + 2 * k));
        bounded &= _mm256_movemask_pd (_mm256_cmp_pd (_mm256_andnot_pd (signMask, x[k]), _mm256_set1_pd (2.0), _CMP_LE_OQ));
    }
    if (bounded != 15)
        return false;
    for (std::size_t k = 0; k < N; ++k)
        s[k] = avx2::sinBounded (x[k]);
    for (std::size_t k = 0; k < N; ++k)
    {
        const __m256d squared = _mm256_mul_pd (s[k], s[k]);
        const __m256d fourth = _mm256_mul_pd (squared, squared);
        s[k] = avx2::sinBounded (_mm256_sub_pd (_mm256_fmadd_pd (fourth, fourth, s[k]), offset));
    }
    for (std::size_t k = 0; k < N; ++k)
    {
        const __m256d squared = _mm256_mul_pd (s[k], s[k]);
        s[k] = avx2::sinBounded (_mm256_sub_pd (_mm256_fmadd_pd (squared, squared, s[k]), offset));
    }
    for (std::size_t k = 0; k < N; ++k)
    {
        const __m256d h = _mm256_sub_pd (_mm256_fmadd_pd (s[k], s[k], s[k]), offset);
        const __m256d atZero = _mm256_cmp_pd (x[k], _mm256_setzero_pd(), _CMP_EQ_OQ);
        _mm256_storeu_pd (reinterpret_cast<double*> (v + 2 * k),
                          _mm256_blendv_pd (h, _mm256_set1_pd (sineShaperRest), atZero));
    }
    return true;
}
} // namespace

void sineShapeBlockAvx2 (__m128d* v, int n) noexcept
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
        if (! sineShapers4<4> (v + i))
            sineShapeBlockSse2 (v + i, 8);
    for (; i + 2 <= n; i += 2)
        if (! sineShapers4<1> (v + i))
            sineShapeBlockSse2 (v + i, 2);
    if (i < n)
        sineShapeBlockSse2 (v + i, n - i);
}
} // namespace shapers
Z47_WIDE_END
#endif
