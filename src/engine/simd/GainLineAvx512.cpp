/*
 * Multiplies x in place by a gain line, eight samples at a time, and returns how many it did,
 * leaving up to seven at the end untouched.
 */
#include "engine/simd/GainLineKernels.h"

#include "engine/simd/WideTarget.h"

#if Z47_X86
Z47_WIDE_BEGIN ("avx512f")
int gainLineKernels::lineAvx512 (double* x, int n, double from, double step) noexcept
{
    int k = 0;
    if (step == 0.0)
    {
        const auto g = _mm512_set1_pd (from);
        for (; k + 8 <= n; k += 8)
            _mm512_storeu_pd (x + k, _mm512_mul_pd (_mm512_loadu_pd (x + k), g));
        return k;
    }
    const auto fromV = _mm512_set1_pd (from), stepV = _mm512_set1_pd (step), eight = _mm512_set1_pd (8.0);
    auto index = _mm512_set_pd (7.0, 6.0, 5.0, 4.0, 3.0, 2.0, 1.0, 0.0);
    for (; k + 8 <= n; k += 8)
    {
        // The target has fused multiply-adds, and the add with an explicit rounding mode keeps the
        // compiler from merging the product into it.
        const auto g = _mm512_add_round_pd (fromV, _mm512_mul_pd (index, stepV), _MM_FROUND_CUR_DIRECTION);
        _mm512_storeu_pd (x + k, _mm512_mul_pd (_mm512_loadu_pd (x + k), g));
        index = _mm512_add_pd (index, eight);
    }
    return k;
}
Z47_WIDE_END
#endif
