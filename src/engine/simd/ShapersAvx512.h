#pragma once

#include "engine/simd/InstructionSets.h"
#include "engine/simd/ShapersAvx2.h"
#include "engine/simd/Sse2.h"

// Eight-lane forms of the four-lane shapers, for the units' memoryless passes where the processor
// has AVX-512F. Every lane takes exactly the operations it takes in the four-lane forms, so the
// results are the same bit for bit: the polynomials and the soft clip run eight lanes wide, and a
// register with a lane beyond the polynomials takes the four-lane sine chain half by half.
// Only functions compiled for the target below may call them.
#define Z47_SHAPERS512_TARGET gnu::target ("avx2,fma,avx512f")

namespace shapers::avx512
{
#if Z47_X86
[[Z47_SHAPERS512_TARGET, gnu::always_inline]] inline __m512d set (double x) noexcept
{
    return _mm512_set1_pd (x);
}

// Register k of a chunk's per-lane values, or (settled) one value for all lanes.
template <bool Settled>
[[Z47_SHAPERS512_TARGET, gnu::always_inline]] inline __m512d laneValue (const double* values, double constant, int k) noexcept
{
    return Settled ? _mm512_set1_pd (constant) : _mm512_loadu_pd (values + 8 * k);
}

// Register k of n samples of two channels, interleaved (left 0, right 0, left 1, ...), read straight
// from the channels; the lanes past n zero.
[[Z47_SHAPERS512_TARGET, gnu::always_inline]] inline __m512d pairsOfChannels (const double* left, const double* right,
                                                                            int n, int k) noexcept
{
    const __m512i pairs = _mm512_set_epi64 (11, 3, 10, 2, 9, 1, 8, 0);
    const int first = 4 * k, rest = n - first;
    const __mmask8 valid = rest >= 4 ? (__mmask8) 0x0f : rest > 0 ? (__mmask8) ((1u << rest) - 1u) : (__mmask8) 0;
    return _mm512_permutex2var_pd (_mm512_maskz_loadu_pd (valid, left + first), pairs,
                                   _mm512_maskz_loadu_pd (valid, right + first));
}

// softClipCubics of N registers.
template <std::size_t N>
[[Z47_SHAPERS512_TARGET, gnu::always_inline]] inline void softClipCubics (__m512d* v) noexcept
{
    const __m512d one = set (1.0), minusOne = set (-1.0), minusHalf = set (-0.5), half3 = set (1.5);
    for (std::size_t k = 0; k < N; ++k)
        v[k] = _mm512_min_pd (one, _mm512_max_pd (minusOne, v[k]));
    for (int i = 0; i < 3; ++i)
        for (std::size_t k = 0; k < N; ++k)
            v[k] = _mm512_mul_pd (v[k], _mm512_fmadd_pd (_mm512_mul_pd (v[k], v[k]), minusHalf, half3));
}

// chainPolynomials of N registers.
template <std::size_t N, std::size_t Count>
[[Z47_SHAPERS512_TARGET, gnu::always_inline]] inline void chainPolynomials (__m512d* v, const double (&c)[Count]) noexcept
{
    static_assert (Count % 2 == 0);
    __m512d w[N], even[N], odd[N];
    for (std::size_t k = 0; k < N; ++k)
    {
        w[k] = _mm512_mul_pd (v[k], v[k]);
        even[k] = set (c[Count - 2]);
        odd[k] = set (c[Count - 1]);
    }
    for (std::size_t j = Count - 2; j >= 2; j -= 2)
        for (std::size_t k = 0; k < N; ++k)
        {
            even[k] = _mm512_fmadd_pd (even[k], w[k], set (c[j - 2]));
            odd[k] = _mm512_fmadd_pd (odd[k], w[k], set (c[j - 1]));
        }
    for (std::size_t k = 0; k < N; ++k)
        v[k] = _mm512_fmadd_pd (_mm512_fmadd_pd (odd[k], v[k], even[k]), v[k], set (sineShaperRest));
}

// The four-lane sineShaper of each half.
[[Z47_SHAPERS512_TARGET]] inline __m512d sineShaperByHalves (__m512d v) noexcept
{
    const __m256d low = shapers::avx2::sineShaper (_mm512_castpd512_pd256 (v));
    const __m256d high = shapers::avx2::sineShaper (_mm512_extractf64x4_pd (v, 1));
    return _mm512_insertf64x4 (_mm512_castpd256_pd512 (low), high, 1);
}

// sineShapers of N registers: interleaved where every lane lies within the polynomials, else
// register by register.
template <std::size_t N>
[[Z47_SHAPERS512_TARGET, gnu::always_inline]] inline void sineShapers (__m512d* v) noexcept
{
    const __m512d smallBound = set (shapers::avx2::smallChainBound), mediumBound = set (shapers::avx2::mediumChainBound);
    __mmask8 smallLanes[N];
    unsigned allSmall = 0xff, allMedium = 0xff;
    for (std::size_t k = 0; k < N; ++k)
    {
        const __m512d a = _mm512_abs_pd (v[k]);
        smallLanes[k] = _mm512_cmp_pd_mask (a, smallBound, _CMP_LE_OQ);
        allSmall &= smallLanes[k];
        allMedium &= _mm512_cmp_pd_mask (a, mediumBound, _CMP_LE_OQ);
    }
    if (allSmall == 0xff)
        shapers::avx512::chainPolynomials<N> (v, shapers::avx2::smallChain);
    else if (allMedium == 0xff)
    {
        __m512d small[N];
        for (std::size_t k = 0; k < N; ++k)
            small[k] = v[k];
        shapers::avx512::chainPolynomials<N> (small, shapers::avx2::smallChain);
        shapers::avx512::chainPolynomials<N> (v, shapers::avx2::mediumChain);
        for (std::size_t k = 0; k < N; ++k)
            v[k] = _mm512_mask_blend_pd (smallLanes[k], v[k], small[k]);
    }
    else
        for (std::size_t k = 0; k < N; ++k)
            v[k] = sineShaperByHalves (v[k]);
}
#endif

// Whether this processor runs the eight-lane forms.
inline bool available() noexcept { return simd::has (simd::Width::avx512); }
} // namespace shapers::avx512
