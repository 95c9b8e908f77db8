#pragma once

#include "engine/dsp/Shapers.h"
#include "engine/maths/FastMath.h"
#include "engine/simd/InstructionSets.h"
#include "engine/simd/Sse2.h"

// Four-lane forms of the shapers for the units' AVX2 paths (two samples of two channels, or four
// samples of one). Only functions compiled for AVX2 and FMA may call them; the units pick those
// paths in prepare, where the processor has both.
//
// The sine chain takes, lane by lane, the cheapest form that holds its bound for that lane's own
// value, so a result never depends on its neighbours in the register:
//   |v| <= 1/8    one polynomial of degree 14 in v     abs error 3e-16 against the chain's exact value
//   |v| <= 1/4    one polynomial of degree 20 in v     abs error 3e-16
//   |v| <= 2      the three sines with sinBounded's fit abs error about 2e-15 (as the two-lane form)
//   beyond        the first sine range-reduced (fastmath::sin), the other two bounded
// Both polynomials are near-minimax (Chebyshev) fits of the whole chain, with the constant term set
// to sineShaperRest, so an input of 0 gives sineShaperRest exactly; a NaN gives NaN.
namespace shapers::avx2
{
#if Z47_X86
// Coefficients of v^1 .. v^degree.
inline constexpr double smallChainBound = 0.125;
inline constexpr double smallChain[] = {
    0.58589623774039468, 1.0666693593361529, -0.11065742589893496, -1.204185000569886,
    1.6098239681421851,  2.4582103356341438, -4.0704929789802557,  -3.4747071105288341,
    9.6905604193080208,  3.844450527727604,  -19.698681905269623,  5.2415515899658205,
    36.640067749023437,  -31.08025390625,
};
inline constexpr double mediumChainBound = 0.25;
inline constexpr double mediumChain[] = {
    0.58589623774040811, 1.0666693593361283,  -0.11065742593268589, -1.2041850004956682,
    1.6098239920467015,  2.458210287603698,   -4.0705003662024701,  -3.4746937952632062,
    9.6917282003745271,  3.8425408310287459,  -19.797659593345596,  5.390820537824184,
    40.946131705865263,  -37.175794649720189, -77.582412090301517,  105.85885147094727,
    117.31153350830078,  -218.39414062500001, -109.16494140624999,  275.19125000000003,
};

// sineShaperRest + v (c[0] + c[1] v + ...), as two Horner chains in v^2 (even and odd terms).
template <std::size_t Count>
[[gnu::target ("avx2,fma"), gnu::always_inline]] inline __m256d chainPolynomial (__m256d v, const double (&c)[Count]) noexcept
{
    static_assert (Count % 2 == 0);
    const __m256d w = _mm256_mul_pd (v, v);
    __m256d even = _mm256_set1_pd (c[Count - 2]), odd = _mm256_set1_pd (c[Count - 1]);
    for (std::size_t j = Count - 2; j >= 2; j -= 2)
    {
        even = _mm256_fmadd_pd (even, w, _mm256_set1_pd (c[j - 2]));
        odd = _mm256_fmadd_pd (odd, w, _mm256_set1_pd (c[j - 1]));
    }
    const __m256d q = _mm256_fmadd_pd (odd, v, even);
    return _mm256_fmadd_pd (q, v, _mm256_set1_pd (sineShaperRest));
}

[[gnu::target ("avx2,fma"), gnu::always_inline]] inline __m256d absolute (__m256d x) noexcept
{
    return _mm256_andnot_pd (_mm256_set1_pd (-0.0), x);
}

// sin x for |x| <= 2 (fastmath::sinBounded's fit).
[[gnu::target ("avx2,fma"), gnu::always_inline]] inline __m256d sinBounded (__m256d x) noexcept
{
    using namespace fastmath::detail;
    const __m256d x2 = _mm256_mul_pd (x, x);
    __m256d p = _mm256_fmadd_pd (x2, _mm256_set1_pd (sb17), _mm256_set1_pd (sb15));
    p = _mm256_fmadd_pd (p, x2, _mm256_set1_pd (sb13));
    p = _mm256_fmadd_pd (p, x2, _mm256_set1_pd (sb11));
    p = _mm256_fmadd_pd (p, x2, _mm256_set1_pd (sb9));
    p = _mm256_fmadd_pd (p, x2, _mm256_set1_pd (sb7));
    p = _mm256_fmadd_pd (p, x2, _mm256_set1_pd (sb5));
    p = _mm256_fmadd_pd (p, x2, _mm256_set1_pd (sb3));
    p = _mm256_fmadd_pd (p, x2, _mm256_set1_pd (sb1));
    return _mm256_mul_pd (p, x);
}

// The three sines, for any v.
[[gnu::target ("avx2,fma")]] inline __m256d sineChain (__m256d v) noexcept
{
    const __m256d offset = _mm256_set1_pd (0.1);
    const __m256d bounded = _mm256_cmp_pd (absolute (v), _mm256_set1_pd (2.0), _CMP_LE_OQ);
    __m256d s = sinBounded (v);
    if (_mm256_movemask_pd (bounded) != 15)
    {
        const __m256d general = _mm256_set_m128d (fastmath::sin (_mm256_extractf128_pd (v, 1)),
                                                  fastmath::sin (_mm256_castpd256_pd128 (v)));
        s = _mm256_blendv_pd (general, s, bounded);
    }
    __m256d squared = _mm256_mul_pd (s, s);
    __m256d fourth = _mm256_mul_pd (squared, squared);
    s = sinBounded (_mm256_sub_pd (_mm256_fmadd_pd (fourth, fourth, s), offset));
    squared = _mm256_mul_pd (s, s);
    s = sinBounded (_mm256_sub_pd (_mm256_fmadd_pd (squared, squared, s), offset));
    return _mm256_sub_pd (_mm256_fmadd_pd (s, s, s), offset);
}

// The sine chain of each lane (see above).
[[gnu::target ("avx2,fma"), gnu::always_inline]] inline __m256d sineShaper (__m256d v) noexcept
{
    const __m256d a = absolute (v);
    const __m256d small = _mm256_cmp_pd (a, _mm256_set1_pd (smallChainBound), _CMP_LE_OQ);
    const int smallLanes = _mm256_movemask_pd (small);
    if (smallLanes == 15)
        return chainPolynomial (v, smallChain);
    const __m256d medium = _mm256_cmp_pd (a, _mm256_set1_pd (mediumChainBound), _CMP_LE_OQ);
    const int mediumLanes = _mm256_movemask_pd (medium);
    __m256d y;
    if (mediumLanes == 15)
        y = chainPolynomial (v, mediumChain);
    else
    {
        y = sineChain (v);
        if (mediumLanes != 0)
            y = _mm256_blendv_pd (y, chainPolynomial (v, mediumChain), medium);
    }
    if (smallLanes != 0)
        y = _mm256_blendv_pd (y, chainPolynomial (v, smallChain), small);
    return y;
}

// Clamp to -1..1 and the three cubic passes (a NaN stays NaN), each as y (1.5 - 0.5 y^2): three
// operations instead of four; within 6e-16 of the scalar form over -1..1.
[[gnu::target ("avx2,fma"), gnu::always_inline]] inline __m256d softClipCubic (__m256d v) noexcept
{
    const __m256d one = _mm256_set1_pd (1.0);
    __m256d y = _mm256_min_pd (one, _mm256_max_pd (_mm256_set1_pd (-1.0), v));
    const __m256d minusHalf = _mm256_set1_pd (-0.5), half3 = _mm256_set1_pd (1.5);
    for (int i = 0; i < 3; ++i)
        y = _mm256_mul_pd (y, _mm256_fmadd_pd (_mm256_mul_pd (y, y), minusHalf, half3));
    return y;
}

// clip (amount v) clipGain + (1 - amount) v where amount > 0, v elsewhere.
[[gnu::target ("avx2,fma"), gnu::always_inline]] inline __m256d clipStage (__m256d v, __m256d amount) noexcept
{
    const __m256d clipped = _mm256_fmadd_pd (softClipCubic (_mm256_mul_pd (amount, v)), _mm256_set1_pd (clipMixGain),
                                             _mm256_mul_pd (_mm256_sub_pd (_mm256_set1_pd (1.0), amount), v));
    return _mm256_blendv_pd (v, clipped, _mm256_cmp_pd (amount, _mm256_setzero_pd(), _CMP_GT_OQ));
}

//==================================================================================================
// N registers side by side, in place: the same lane-by-lane results as the single-register forms,
// with the independent chains interleaved so that their latencies overlap.
template <std::size_t N>
[[gnu::target ("avx2,fma"), gnu::always_inline]] inline void softClipCubics (__m256d* v) noexcept
{
    const __m256d one = _mm256_set1_pd (1.0), minusOne = _mm256_set1_pd (-1.0);
    const __m256d minusHalf = _mm256_set1_pd (-0.5), half3 = _mm256_set1_pd (1.5);
    for (std::size_t k = 0; k < N; ++k)
        v[k] = _mm256_min_pd (one, _mm256_max_pd (minusOne, v[k]));
    for (int i = 0; i < 3; ++i)
        for (std::size_t k = 0; k < N; ++k)
            v[k] = _mm256_mul_pd (v[k], _mm256_fmadd_pd (_mm256_mul_pd (v[k], v[k]), minusHalf, half3));
}

// chainPolynomial of N registers.
template <std::size_t N, std::size_t Count>
[[gnu::target ("avx2,fma"), gnu::always_inline]] inline void chainPolynomials (__m256d* v, const double (&c)[Count]) noexcept
{
    static_assert (Count % 2 == 0);
    __m256d w[N], even[N], odd[N];
    for (std::size_t k = 0; k < N; ++k)
    {
        w[k] = _mm256_mul_pd (v[k], v[k]);
        even[k] = _mm256_set1_pd (c[Count - 2]);
        odd[k] = _mm256_set1_pd (c[Count - 1]);
    }
    for (std::size_t j = Count - 2; j >= 2; j -= 2)
        for (std::size_t k = 0; k < N; ++k)
        {
            even[k] = _mm256_fmadd_pd (even[k], w[k], _mm256_set1_pd (c[j - 2]));
            odd[k] = _mm256_fmadd_pd (odd[k], w[k], _mm256_set1_pd (c[j - 1]));
        }
    for (std::size_t k = 0; k < N; ++k)
        v[k] = _mm256_fmadd_pd (_mm256_fmadd_pd (odd[k], v[k], even[k]), v[k], _mm256_set1_pd (sineShaperRest));
}

// sineShaper of N registers: interleaved where every lane takes the same form, else one by one.
template <std::size_t N>
[[gnu::target ("avx2,fma"), gnu::always_inline]] inline void sineShapers (__m256d* v) noexcept
{
    const __m256d smallBound = _mm256_set1_pd (smallChainBound), mediumBound = _mm256_set1_pd (mediumChainBound);
    __m256d smallLanes[N];
    int allSmall = 15, allMedium = 15;
    for (std::size_t k = 0; k < N; ++k)
    {
        const __m256d a = absolute (v[k]);
        smallLanes[k] = _mm256_cmp_pd (a, smallBound, _CMP_LE_OQ);
        allSmall &= _mm256_movemask_pd (smallLanes[k]);
        allMedium &= _mm256_movemask_pd (_mm256_cmp_pd (a, mediumBound, _CMP_LE_OQ));
    }
    if (allSmall == 15)
        chainPolynomials<N> (v, smallChain);
    else if (allMedium == 15)
    {
        __m256d small[N];
        for (std::size_t k = 0; k < N; ++k)
            small[k] = v[k];
        chainPolynomials<N> (small, smallChain);
        chainPolynomials<N> (v, mediumChain);
        for (std::size_t k = 0; k < N; ++k)
            v[k] = _mm256_blendv_pd (v[k], small[k], smallLanes[k]);
    }
    else
        for (std::size_t k = 0; k < N; ++k)
            v[k] = sineShaper (v[k]);
}

// xs = left 0, right 0, left 1, right 1, ... for n samples (right null: the left twice).
[[gnu::target ("avx2,fma")]] inline void interleavePairs (const double* left, const double* right, double* xs, int n) noexcept
{
    const double* const r = right != nullptr ? right : left;
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m256d l4 = _mm256_loadu_pd (left + i), r4 = _mm256_loadu_pd (r + i);
        const __m256d low = _mm256_unpacklo_pd (l4, r4), high = _mm256_unpackhi_pd (l4, r4);
        _mm256_storeu_pd (xs + 2 * i, _mm256_permute2f128_pd (low, high, 0x20));
        _mm256_storeu_pd (xs + 2 * i + 4, _mm256_permute2f128_pd (low, high, 0x31));
    }
    for (; i < n; ++i)
    {
        xs[2 * i] = left[i];
        xs[2 * i + 1] = r[i];
    }
}

// Register k of n samples of two channels, interleaved as interleavePairs gives them (left 0,
// right 0, left 1, right 1), read straight from the channels; the lanes past n zero.
[[gnu::target ("avx2,fma"), gnu::always_inline]] inline __m256d pairsOfChannels (const double* left, const double* right,
                                                                                int n, int k) noexcept
{
    const int first = 2 * k;
    if (first + 2 <= n)
    {
        const __m128d l = _mm_loadu_pd (left + first), r = _mm_loadu_pd (right + first);
        return _mm256_set_m128d (_mm_unpackhi_pd (l, r), _mm_unpacklo_pd (l, r));
    }
    if (first < n)
        return _mm256_set_pd (0.0, 0.0, right[first], left[first]);
    return _mm256_setzero_pd();
}

// Keeps the compiler from fusing a product into the next sum (it would in an FMA function): for the
// recursions, whose states must round as the reference's do.
[[gnu::always_inline]] inline __m128d unfused (__m128d v) noexcept
{
    asm ("" : "+x"(v));
    return v;
}

[[gnu::target ("avx2,fma"), gnu::always_inline]] inline __m256d unfused (__m256d v) noexcept
{
    asm ("" : "+x"(v));
    return v;
}
#endif

// Whether this processor runs the four-lane forms.
inline bool available() noexcept { return simd::has (simd::Width::avx2); }
} // namespace shapers::avx2
