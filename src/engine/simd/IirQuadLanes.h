#pragma once

#include "engine/dsp/IirFilter.h"
#include "engine/simd/InstructionSets.h"
#include "engine/simd/Sse2.h"

#if Z47_X86
#define Z47_QUAD_AVX2 __attribute__ ((target ("avx2")))

// Two biquads of two lanes each side by side in one 256-bit register (AVX2, chosen at run time):
// per lane the same arithmetic as IirFilter::Lanes (no fused multiply-adds), so the same bits.
namespace iirquad
{
struct QuadLanes
{
    __m256d b0, b1, b2, a1, a2, s1, s2;

    Z47_QUAD_AVX2 __m256d step (__m256d x) noexcept
    {
        const __m256d y = _mm256_add_pd (_mm256_mul_pd (x, b0), s1);
        s1 = _mm256_add_pd (_mm256_sub_pd (_mm256_mul_pd (x, b1), _mm256_mul_pd (y, a1)), s2);
        s2 = _mm256_sub_pd (_mm256_mul_pd (x, b2), _mm256_mul_pd (y, a2));
        return y;
    }
};

Z47_QUAD_AVX2 inline __m256d join (__m128d low, __m128d high) noexcept
{
    return _mm256_insertf128_pd (_mm256_castpd128_pd256 (low), high, 1);
}

Z47_QUAD_AVX2 inline __m128d lowHalf (__m256d x) noexcept { return _mm256_castpd256_pd128 (x); }
Z47_QUAD_AVX2 inline __m128d highHalf (__m256d x) noexcept { return _mm256_extractf128_pd (x, 1); }

Z47_QUAD_AVX2 inline QuadLanes join (const IirFilter::Lanes& low, const IirFilter::Lanes& high) noexcept
{
    return { join (low.b0, high.b0), join (low.b1, high.b1), join (low.b2, high.b2), join (low.a1, high.a1),
             join (low.a2, high.a2), join (low.s1, high.s1), join (low.s2, high.s2) };
}

// The states back into the two filters' lanes.
Z47_QUAD_AVX2 inline void splitStates (const QuadLanes& quad, IirFilter::Lanes& low, IirFilter::Lanes& high) noexcept
{
    low.s1 = lowHalf (quad.s1);
    low.s2 = lowHalf (quad.s2);
    high.s1 = highHalf (quad.s1);
    high.s2 = highHalf (quad.s2);
}

// Two filters in cascade over n samples of left and right in place, skewed by a sample in one
// register: the first on sample i beside the second on the first's output of sample i - 1.
Z47_QUAD_AVX2 inline void runCascade (IirFilter::Lanes& first, IirFilter::Lanes& second, double* left,
                                      double* right, int n) noexcept
{
    if (n <= 0)
        return;
    const auto load = [left, right] (int i) { return _mm_loadh_pd (_mm_load_sd (left + i), right + i); };
    const auto store = [left, right] (int i, __m128d y) {
        _mm_storel_pd (left + i, y);
        _mm_storeh_pd (right + i, y);
    };
    __m128d previous = first.step (load (0)); // the first filter's output of the previous sample
    QuadLanes both = join (first, second);
    for (int i = 1; i < n; ++i)
    {
        const __m256d y = both.step (join (load (i), previous));
        previous = lowHalf (y);
        store (i - 1, highHalf (y));
    }
    splitStates (both, first, second);
    store (n - 1, second.step (previous));
}

inline bool available() noexcept { return simd::has (simd::Width::avx2); }
} // namespace iirquad

#undef Z47_QUAD_AVX2
#define Z47_HAS_IIR_QUAD_LANES 1
#endif
