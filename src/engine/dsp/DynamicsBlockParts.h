#pragma once

#include "engine/maths/DynamicsMath.h"
#include "engine/simd/Sse2.h"

// What the dynamics processor's block paths share with their wide kernels (DynamicsKernels.h):
// the constants, the two-lane selects, the "log(x)" curves in single precision and the scalar
// rest of the link's blend.
namespace dynamicsBlock
{
constexpr double floorDb = -100.0;
constexpr double ln10Over20 = 0.11512925464970228420;  // dB to natural log of the gain
constexpr double twentyOverLn10 = 8.6858896380650365530;
constexpr double log10e = 0.43429448190325182765;
constexpr double stepMargin = 1.0e-9; // relative margin of the certain ranges around level edges

inline __m128d select (__m128d mask, __m128d a, __m128d b) noexcept
{
    return _mm_or_pd (_mm_and_pd (mask, a), _mm_andnot_pd (mask, b));
}

inline __m128 selectSingle (__m128 mask, __m128 a, __m128 b) noexcept
{
    return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b));
}

// The "log(x)" curves in the single precision steps of the per-sample code (only log10f and powf
// are replaced, by curveLog and curveExp rounded to single precision). Two lanes in the low half.
struct QuadraticSingle
{
    __m128 threshold, half, minusHalf, kneeSlope, lineSlope, twoKnee;

    QuadraticSingle (double thresholdDb, double kneeDb, float kneeSlopeValue, float lineSlopeValue) noexcept
    {
        const auto k = (float) kneeDb;
        threshold = _mm_set1_ps ((float) thresholdDb);
        half = _mm_set1_ps (k / 2.0f);
        minusHalf = _mm_set1_ps (-(k / 2.0f));
        kneeSlope = _mm_set1_ps (kneeSlopeValue);
        lineSlope = _mm_set1_ps (lineSlopeValue);
        twoKnee = _mm_set1_ps (2.0f * k);
    }

    // gainToDecibels ((float) e, -100) - threshold.
    [[gnu::always_inline]] __m128 overThreshold (__m128d e) const noexcept
    {
        const auto ef = _mm_cvtpd_ps (e);
        const auto efd = _mm_cvtps_pd (ef);
        const auto one = _mm_set1_pd (1.0);
        const auto lnE = dynamicsMath::log (select (_mm_cmpgt_pd (efd, _mm_setzero_pd()), efd, one));
        const auto l20 = _mm_mul_ps (_mm_cvtpd_ps (_mm_mul_pd (lnE, _mm_set1_pd (log10e))), _mm_set1_ps (20.0f));
        const auto level = selectSingle (_mm_cmpgt_ps (ef, _mm_setzero_ps()), _mm_max_ps (l20, _mm_set1_ps (-100.0f)),
                                         _mm_set1_ps (-100.0f));
        return _mm_sub_ps (level, threshold);
    }

    // The compressor's gain change in dB.
    [[gnu::always_inline]] __m128 compressorDb (__m128 d) const noexcept
    {
        const auto dh = _mm_add_ps (d, half);
        const auto knee = _mm_div_ps (_mm_mul_ps (_mm_mul_ps (kneeSlope, dh), dh), twoKnee);
        const auto line = _mm_mul_ps (lineSlope, d);
        return selectSingle (_mm_cmple_ps (d, minusHalf), _mm_setzero_ps(),
                             selectSingle (_mm_cmple_ps (d, half), knee, line));
    }

    // The expander's r (its gain is 1 / 10^(r / 20)).
    [[gnu::always_inline]] __m128 expanderR (__m128 d) const noexcept
    {
        const auto dh = _mm_sub_ps (d, half);
        const auto knee = _mm_div_ps (_mm_mul_ps (_mm_mul_ps (kneeSlope, dh), dh), twoKnee);
        const auto line = _mm_mul_ps (lineSlope, d);
        return selectSingle (_mm_cmpge_ps (d, half), _mm_setzero_ps(),
                             selectSingle (_mm_cmpge_ps (d, minusHalf), knee, line));
    }
};

// The followers' states from the lanes of one register back into env.
inline void keepFollowers (__m128d s, double* env, int channels) noexcept
{
    alignas (16) double lanes[2];
    _mm_store_pd (lanes, s);
    env[0] = lanes[0];
    if (channels > 1)
        env[1] = lanes[1];
}

// db = (1 - u) db + u min (db0, db1) for both channels, sample by sample. Out of line, so that no
// wide caller fuses its sums with the products.
[[gnu::noinline]] void linkBlend (float* db0, float* db1, int count, double u) noexcept;
} // namespace dynamicsBlock
