#pragma once

#include "engine/dsp/HalfbandPhaseFilter.h"
#include "engine/simd/Sse2.h"

#include <cstddef>

// What the half-band kernels of every width share (HalfbandPhaseFilter.cpp has the two-lane one,
// HalfbandKernels.h the wide ones): one position's two-lane sum, where the outputs go, and the
// two-lane kernel the wide ones leave their rest to.
namespace halfbandKernels
{
// One position: the per-sample sum of HalfbandPhaseFilter::output() with both channels in the
// lanes of one register.
inline __m128d outputPair (const double* h, int count, bool symmetric, const double* w) noexcept
{
    __m128d sum = _mm_setzero_pd();
    if (symmetric)
    {
        const int half = count / 2;
        for (int k = 0; k < half; ++k)
        {
            const __m128d tap = _mm_set1_pd (h[k]);
            const __m128d pair = _mm_add_pd (_mm_loadu_pd (w + 2 * k), _mm_loadu_pd (w + 2 * (count - 1 - k)));
            sum = _mm_add_pd (sum, _mm_mul_pd (tap, pair));
        }
        if ((count & 1) != 0)
            sum = _mm_add_pd (sum, _mm_mul_pd (_mm_set1_pd (h[half]), _mm_loadu_pd (w + 2 * half)));
        return sum;
    }
    for (int k = 0; k < count; ++k)
        sum = _mm_add_pd (sum, _mm_mul_pd (_mm_set1_pd (h[k]), _mm_loadu_pd (w + 2 * k)));
    return sum;
}

// Stores one output pair at offset `at`: interleaved in out, or split over out and out1.
inline void put (double* out, double* out1, size_t at, __m128d pair) noexcept
{
    if (out1 == nullptr)
    {
        _mm_storeu_pd (out + at, pair);
        return;
    }
    _mm_storel_pd (out + at, pair);
    _mm_storeh_pd (out1 + at, pair);
}

// Stores output j of an up stage, phase 0's pair p0 and phase 1's p1: interleaved in out, or with
// out1, channel 0 in out and channel 1 in out1 (and with copy0 the same again in copy0 and copy1).
inline void putUp (double* out, double* out1, double* copy0, double* copy1, int j, __m128d p0, __m128d p1) noexcept
{
    if (out1 == nullptr)
    {
        _mm_storeu_pd (out + 4 * j, p0);
        _mm_storeu_pd (out + 4 * j + 2, p1);
        return;
    }
    const __m128d channel0 = _mm_unpacklo_pd (p0, p1), channel1 = _mm_unpackhi_pd (p0, p1);
    _mm_storeu_pd (out + 2 * j, channel0);
    _mm_storeu_pd (out1 + 2 * j, channel1);
    if (copy0 != nullptr)
    {
        _mm_storeu_pd (copy0 + 2 * j, channel0);
        _mm_storeu_pd (copy1 + 2 * j, channel1);
    }
}

// Offset of output j: pair j * outStride of out, or with out1, sample j * outStride of out and out1.
inline size_t outputStep (int outStride, const double* out1) noexcept
{
    return (out1 == nullptr ? 2 : 1) * (size_t) outStride;
}

inline double* offset (double* out, size_t at) noexcept { return out != nullptr ? out + at : nullptr; }

// Window of position j starts at pair j of `pairs`; output j goes to pair j * outStride of out,
// or with out1, channel 0 to sample j * outStride of out and channel 1 to the same of out1.
void kernelSse2 (const HalfbandPhaseFilter& f, const double* pairs, int m, double* out, int outStride,
                 double* out1) noexcept;
} // namespace halfbandKernels
