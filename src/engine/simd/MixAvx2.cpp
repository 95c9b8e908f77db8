/*
 * Scales the wet signal in out and adds the scaled dry one in place, with gains constant over the
 * call.
 */
#include "engine/simd/MixKernels.h"

#include "engine/simd/WideTarget.h"

#if Z47_X86
Z47_WIDE_BEGIN (Z47_WIDE_AVX2)
void mixKernels::mixSettledAvx2 (double* out, const double* dry, double d, double w, int n) noexcept
{
    const __m256d vd = _mm256_set1_pd (d), vw = _mm256_set1_pd (w);
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm256_storeu_pd (out + i, _mm256_add_pd (_mm256_mul_pd (vd, _mm256_loadu_pd (dry + i)),
                                                  _mm256_mul_pd (vw, _mm256_loadu_pd (out + i))));
    // For n = 10 this takes samples 8 and 9.
    for (; i < n; ++i)
        out[i] = d * dry[i] + w * out[i];
}
Z47_WIDE_END
#endif
