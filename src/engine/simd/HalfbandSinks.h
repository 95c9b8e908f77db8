#pragma once

#include "engine/dsp/HalfbandKernelParts.h"
#include "engine/simd/Sse2.h"

#include <cstddef>

#if Z47_X86
// Where the fused half-band kernels put their sums, two positions of both channels to a 256-bit
// register (two) or one position to a 128-bit one (one); the 512-bit kernels' sinks add four.
namespace halfbandKernels
{
#define Z47_SINK_TARGET __attribute__ ((target ("avx2,fma")))

// Output j to pair j * outStride of out, or with out1, channel 0 to sample j * outStride of out
// and channel 1 to the same of out1 (the kernels' layout).
struct PlainSink
{
    double* out;
    double* out1;
    int outStride;
    size_t step;

    Z47_SINK_TARGET void two (int j, __m256d y) const noexcept
    {
        const size_t at = step * (size_t) j;
        if (outStride == 1 && out1 == nullptr)
        {
            _mm256_storeu_pd (out + at, y);
            return;
        }
        put (out, out1, at, _mm256_castpd256_pd128 (y));
        put (out, out1, at + step, _mm256_extractf128_pd (y, 1));
    }
    Z47_SINK_TARGET void one (int j, __m128d y) const noexcept { put (out, out1, step * (size_t) j, y); }
};

// An up stage whose other phase is a single tap: output j of the dense phase with the product of
// the single tap's window entry j, as the stage's two outputs (phase 0 first) either interleaved
// in out or with out1, channel 0 in out and channel 1 in out1 (and, with copy0, the same again in
// copy0 and copy1, which only a copying sink writes). The same products as upRun's loop.
template <bool copying>
struct UpSink
{
    const double* single; // the single tap's window entry of output 0
    double gain;
    bool singleFirst;     // phase 0 is the single tap
    double* out;
    double* out1;
    double* copy0;
    double* copy1;

    Z47_SINK_TARGET void two (int j, __m256d d) const noexcept
    {
        const __m256d t = _mm256_mul_pd (_mm256_loadu_pd (single + 2 * j), _mm256_set1_pd (gain));
        const __m256d p0 = singleFirst ? t : d;
        const __m256d p1 = singleFirst ? d : t;
        if (out1 != nullptr)
        {
            const __m256d channel0 = _mm256_unpacklo_pd (p0, p1), channel1 = _mm256_unpackhi_pd (p0, p1);
            _mm256_storeu_pd (out + 2 * j, channel0);
            _mm256_storeu_pd (out1 + 2 * j, channel1);
            if constexpr (copying)
            {
                _mm256_storeu_pd (copy0 + 2 * j, channel0);
                _mm256_storeu_pd (copy1 + 2 * j, channel1);
            }
        }
        else
        {
            _mm256_storeu_pd (out + 4 * j, _mm256_permute2f128_pd (p0, p1, 0x20));
            _mm256_storeu_pd (out + 4 * j + 4, _mm256_permute2f128_pd (p0, p1, 0x31));
        }
    }
    Z47_SINK_TARGET void one (int j, __m128d d) const noexcept
    {
        const __m128d t = _mm_mul_pd (_mm_loadu_pd (single + 2 * j), _mm_set1_pd (gain));
        putUp (out, out1, copying ? copy0 : nullptr, copy1, j, singleFirst ? t : d, singleFirst ? d : t);
    }
};

// A down stage whose other phase is a single tap: output j of the dense phase plus the product of
// the single tap's window entry j, either split over out0 and out1 (channel 0 and 1) or, as the
// next down stage's input, even outputs as pairs into even and odd ones into odd. The same sums as
// downRun's loop. Outputs come at even positions in twos, then perhaps one.
struct DownSink
{
    const double* single; // the single tap's window entry of output 0
    double gain;
    double* out0;
    double* out1;
    double* even;
    double* odd;

    Z47_SINK_TARGET void two (int j, __m256d d) const noexcept
    {
        const __m256d y = _mm256_add_pd (_mm256_mul_pd (_mm256_loadu_pd (single + 2 * j), _mm256_set1_pd (gain)), d);
        if (out0 != nullptr)
        {
            const __m256d channels = _mm256_permute4x64_pd (y, 0xd8); // c0 j, c0 j + 1, c1 j, c1 j + 1
            _mm_storeu_pd (out0 + j, _mm256_castpd256_pd128 (channels));
            _mm_storeu_pd (out1 + j, _mm256_extractf128_pd (channels, 1));
        }
        else
        {
            _mm_storeu_pd (even + j, _mm256_castpd256_pd128 (y));
            _mm_storeu_pd (odd + j, _mm256_extractf128_pd (y, 1));
        }
    }
    Z47_SINK_TARGET void one (int j, __m128d d) const noexcept
    {
        const __m128d y = _mm_add_pd (_mm_mul_pd (_mm_loadu_pd (single + 2 * j), _mm_set1_pd (gain)), d);
        if (out0 != nullptr)
        {
            _mm_storel_pd (out0 + j, y);
            _mm_storeh_pd (out1 + j, y);
        }
        else
        {
            _mm_storeu_pd (even + j, y);
        }
    }
};

#undef Z47_SINK_TARGET
} // namespace halfbandKernels
#endif
