// The half-band kernels on 256-bit registers (see HalfbandKernels.h): without FMA, and fused.
#include "engine/simd/HalfbandKernels.h"

#include "engine/dsp/HalfbandKernelParts.h"
#include "engine/dsp/HalfbandPhaseFilter.h"
#include "engine/dsp/SidechainFilterRun.h"
#include "engine/simd/HalfbandSinks.h"
#include "engine/simd/Sse2.h"

#include <cstdint>
#include <type_traits>

#if Z47_X86
namespace halfbandKernels
{
// Two positions per register ([ch0, ch1] of position j, then of j + 1), eight positions at once.
// No FMA: a fused multiply-add would round differently from the per-sample path.
__attribute__ ((target ("avx2"))) void kernelAvx2 (const HalfbandPhaseFilter& f, const double* pairs, int m,
                                                   double* out, int outStride, double* out1) noexcept
{
    const int count = f.getTapCount();
    // The loop below applies each tap to two mirrored window entries, which holds only for a
    // symmetric phase.
    if (f.isSingleTap() || ! f.isSymmetric())
    {
        kernelSse2 (f, pairs, m, out, outStride, out1);
        return;
    }

    const double* h = f.tapData();
    const size_t step = outputStep (outStride, out1);
    // With 7 taps half is 3: taps 0 to 2 serve entry pairs (0, 6), (1, 5) and (2, 4), and entry 3
    // is left for the middle tap.
    const int half = count / 2;
    int j = 0;
    for (; j + 8 <= m; j += 8)
    {
        // A position is two doubles, so the window of position j starts at 2 * j. The windows of
        // eight positions reach entry j + 7 + count - 1, which pairs must hold.
        const double* w = pairs + 2 * j;
        __m256d s0 = _mm256_setzero_pd(), s1 = _mm256_setzero_pd(), s2 = _mm256_setzero_pd(),
                s3 = _mm256_setzero_pd();
        for (int k = 0; k < half; ++k)
        {
            const __m256d tap = _mm256_broadcast_sd (h + k);
            const double* lo = w + 2 * k;
            const double* hi = w + 2 * (count - 1 - k);
            // The mirrored entries are added before the product, so a tap costs one multiply for
            // both. The sums run from the outermost taps inwards, and another order would round
            // differently.
            s0 = _mm256_add_pd (s0, _mm256_mul_pd (tap, _mm256_add_pd (_mm256_loadu_pd (lo), _mm256_loadu_pd (hi))));
            s1 = _mm256_add_pd (s1, _mm256_mul_pd (tap, _mm256_add_pd (_mm256_loadu_pd (lo + 4), _mm256_loadu_pd (hi + 4))));
            s2 = _mm256_add_pd (s2, _mm256_mul_pd (tap, _mm256_add_pd (_mm256_loadu_pd (lo + 8), _mm256_loadu_pd (hi + 8))));
            s3 = _mm256_add_pd (s3, _mm256_mul_pd (tap, _mm256_add_pd (_mm256_loadu_pd (lo + 12), _mm256_loadu_pd (hi + 12))));
        }
        // An odd count has a middle tap with no mirror entry. It is added once, after the pairs.
        if ((count & 1) != 0)
        {
            const __m256d tap = _mm256_broadcast_sd (h + half);
            const double* mid = w + 2 * half;
            s0 = _mm256_add_pd (s0, _mm256_mul_pd (tap, _mm256_loadu_pd (mid)));
            s1 = _mm256_add_pd (s1, _mm256_mul_pd (tap, _mm256_loadu_pd (mid + 4)));
            s2 = _mm256_add_pd (s2, _mm256_mul_pd (tap, _mm256_loadu_pd (mid + 8)));
            s3 = _mm256_add_pd (s3, _mm256_mul_pd (tap, _mm256_loadu_pd (mid + 12)));
        }
        const size_t at = step * (size_t) j;
        // Interleaved output without gaps takes whole registers; any other layout needs each
        // position stored on its own.
        if (outStride == 1 && out1 == nullptr)
        {
            double* o = out + at;
            _mm256_storeu_pd (o, s0);
            _mm256_storeu_pd (o + 4, s1);
            _mm256_storeu_pd (o + 8, s2);
            _mm256_storeu_pd (o + 12, s3);
        }
        else
        {
            const __m256d sums[4] = { s0, s1, s2, s3 };
            for (int q = 0; q < 4; ++q)
            {
                // Register q holds position j + 2q in its low half and j + 2q + 1 in its high
                // half: for j = 8 and q = 3, positions 14 and 15.
                put (out, out1, at + step * (size_t) (2 * q), _mm256_castpd256_pd128 (sums[q]));
                put (out, out1, at + step * (size_t) (2 * q + 1), _mm256_extractf128_pd (sums[q], 1));
            }
        }
    }
    // Up to seven positions are left: for m = 21 the loop stops at j = 16 and five go to the
    // two-lane kernel, with input and outputs moved on to match.
    if (j < m)
        kernelSse2 (f, pairs + 2 * j, m - j, out + step * (size_t) j, outStride, offset (out1, step * (size_t) j));
}

// Fused multiply-adds on 256-bit registers.
#include "engine/simd/HalfbandFusedKernel.h"
} // namespace halfbandKernels
#endif
