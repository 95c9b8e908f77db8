#pragma once

#include "engine/maths/FastMath.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

// The two nonlinear building blocks of SOUL, MOD and O2, and the DC-blocking one-pole that
// follows the sine chain.

// Clamp to -1..1, then three passes of y <- 1.5 y (1 - y^2 / 3). Odd; slope 3.375 at 0; +-1 at +-1.
inline double softClipCubic (double v) noexcept
{
    double y = std::clamp (v, -1.0, 1.0);
    for (int i = 0; i < 3; ++i)
        y = 1.5 * y * (1.0 - y * y / 3.0);
    return y;
}

// A chain of sines with offsets, which makes it asymmetric (even and odd harmonics).
inline double sineShaper (double v) noexcept
{
    const double s1 = std::sin (v);
    const double s1Squared = s1 * s1;
    const double s1Fourth = s1Squared * s1Squared;
    const double s2 = std::sin (s1Fourth * s1Fourth + s1 - 0.1);
    const double s2Squared = s2 * s2;
    const double s3 = std::sin (s2Squared * s2Squared + s2 - 0.1);
    return s3 * s3 + s3 - 0.1;
}

// sineShaper (0): the value every DC state is seeded with.
inline const double sineShaperRest = sineShaper (0.0);

constexpr double sineMixGain = 1.5848931924611136; // 10^0.2, +4 dB
constexpr double clipMixGain = 0.6309573444801932; // 10^-0.2, -4 dB
constexpr double defaultDcCutoffHz = 3.0;

// The sine chain of v with its DC removed by a one-pole (state follows the shaper's output),
// scaled by sineMix.
inline double dcBlockedSine (double v, double& state, double pole, double sineMix) noexcept
{
    const double h = sineShaper (v);
    state = (1.0 - pole) * h + pole * state;
    return (h - state) * sineMix;
}

inline double dcBlockerPole (double cutoffHz, double rate) noexcept
{
    constexpr double twoPi = 6.283185307179586476925286766559;
    return rate > 0.0 ? std::exp (-twoPi * cutoffHz / rate) : 1.0;
}

// Corner of the DC blockers in SOUL, MOD and O2 for the "qv_z47_z716hpf" setting
// ("Low", "LM", "Mid", "MH", "High"), in Hz. The blocker sits on the whole sine-chain signal,
// including its linear part, so its corner also trims the lows of the saturated share.
// "Low" is the 3 Hz the stages start with, so the default setting changes nothing; the steps
// roughly double up to 48 Hz, where a small output transformer would start to thin the bass.
// All lie far below half the lowest rate these stages run at (88.2 kHz).
inline double transformerHpfCutoff (float setting) noexcept
{
    constexpr double cornersHz[] = { 3.0, 6.0, 12.0, 24.0, 48.0 };
    const int index = std::clamp ((int) std::lround (setting), 0, 4);
    return cornersHz[index];
}

//==================================================================================================
// The same shapers on the fast paths: two lanes (one per channel) or a scalar, with fastmath's
// sines. The first sine takes the input (any value); the other two take values within
// -0.75..1.9 by construction (s^8 + s - 0.1 and s^4 + s - 0.1 of a sine), inside sinBounded's
// |x| <= 2. An input of exactly 0 gives sineShaperRest exactly, so states seeded at rest stay there.
namespace shapers
{
[[gnu::always_inline]] inline __m128d softClipCubic (__m128d v) noexcept
{
    // max (lo, v) and min (hi, .) return v when it is NaN, as std::clamp does.
    __m128d y = _mm_min_pd (_mm_set1_pd (1.0), _mm_max_pd (_mm_set1_pd (-1.0), v));
    const __m128d one = _mm_set1_pd (1.0), third = _mm_set1_pd (1.0 / 3.0), half3 = _mm_set1_pd (1.5);
    for (int i = 0; i < 3; ++i) // times 1/3 for the division: within an ulp of the reference
        y = _mm_mul_pd (_mm_mul_pd (half3, y), _mm_sub_pd (one, _mm_mul_pd (_mm_mul_pd (y, y), third)));
    return y;
}

// N pairs at once, in place: independent chains side by side hide the latency of each.
template <std::size_t N>
[[gnu::always_inline]] inline void sineShapers (__m128d* v) noexcept
{
    const __m128d offset = _mm_set1_pd (0.1);
    __m128d s[N], bounded = _mm_set1_pd (2.0);
    int allBounded = 3;
    for (std::size_t k = 0; k < N; ++k)
        allBounded &= _mm_movemask_pd (_mm_cmple_pd (fastmath::detail::absolute (v[k]), bounded));
    if (allBounded == 3)
        for (std::size_t k = 0; k < N; ++k)
            s[k] = fastmath::sinBounded (v[k]);
    else
        for (std::size_t k = 0; k < N; ++k)
            s[k] = fastmath::sin (v[k]);
    for (std::size_t k = 0; k < N; ++k)
    {
        const __m128d squared = _mm_mul_pd (s[k], s[k]);
        const __m128d fourth = _mm_mul_pd (squared, squared);
        s[k] = fastmath::sinBounded (_mm_sub_pd (_mm_add_pd (_mm_mul_pd (fourth, fourth), s[k]), offset));
    }
    for (std::size_t k = 0; k < N; ++k)
    {
        const __m128d squared = _mm_mul_pd (s[k], s[k]);
        s[k] = fastmath::sinBounded (_mm_sub_pd (_mm_add_pd (_mm_mul_pd (squared, squared), s[k]), offset));
    }
    for (std::size_t k = 0; k < N; ++k)
    {
        const __m128d h = _mm_sub_pd (_mm_add_pd (_mm_mul_pd (s[k], s[k]), s[k]), offset);
        v[k] = fastmath::detail::select (_mm_cmpeq_pd (v[k], _mm_setzero_pd()), _mm_set1_pd (sineShaperRest), h);
    }
}

inline __m128d sineShaper (__m128d v) noexcept
{
    sineShapers<1> (&v);
    return v;
}

// n pairs in place, four at a time (SSE2).
inline void sineShapeBlockSse2 (__m128d* v, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        sineShapers<4> (v + i);
    for (; i < n; ++i)
        sineShapers<1> (v + i);
}

// The same with AVX2 and FMA, two pairs to a register (only where the processor has them; the
// fused multiply-adds round once, so results differ from the SSE2 form by rounding).
void sineShapeBlockAvx2 (__m128d* v, int n) noexcept;

// The block form for this processor: chosen once, in prepare, by the units that use it.
using SineShapeBlock = void (*) (__m128d*, int) noexcept;
SineShapeBlock pickSineShapeBlock() noexcept;

inline double sineShaper (double v) noexcept
{
    if (v == 0.0)
        return sineShaperRest;
    const double s1 = std::abs (v) <= 2.0 ? fastmath::sinBounded (v) : fastmath::sin (v);
    const double s1Squared = s1 * s1;
    const double s1Fourth = s1Squared * s1Squared;
    const double s2 = fastmath::sinBounded (s1Fourth * s1Fourth + s1 - 0.1);
    const double s2Squared = s2 * s2;
    const double s3 = fastmath::sinBounded (s2Squared * s2Squared + s2 - 0.1);
    return s3 * s3 + s3 - 0.1;
}

inline double dcBlockedSine (double v, double& state, double pole, double sineMix) noexcept
{
    const double h = sineShaper (v);
    state = (1.0 - pole) * h + pole * state;
    return (h - state) * sineMix;
}
} // namespace shapers
