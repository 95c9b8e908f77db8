// The dynamics processor's AVX2 kernels (see DynamicsKernels.h). Compiled for AVX2 without FMA, so
// no sum fuses with a product and every lane rounds as the two-lane code does.
#include "engine/simd/DynamicsKernels.h"

#include "engine/dsp/DynamicsBlockParts.h"
#include "engine/dsp/DynamicsProcessor.h"
#include "engine/maths/DynamicsMath.h"
#include "engine/simd/Sse2.h"
#include "engine/simd/WideTarget.h"

#include <algorithm>
#include <cfloat>

#if Z47_X86
// Works out compressor gains, reductions and meter sums in 256-bit registers, each holding two
// stereo samples as left, right, left, right. The curve kernels read interleaved envelope pairs,
// turn them into dB and linear gain, apply the reduction limit, and either write per-channel
// results or multiply the audio directly. They handle whole registers only and return the sample
// index reached, from which the caller must carry on. The quiet run steps followers and curve in
// one loop, passing its progress through a CurveJob that the caller keeps between runs. The
// remaining functions convert or link gains and gather the parts of a meter sum.
Z47_WIDE_BEGIN (Z47_WIDE_AVX2)
namespace
{
namespace lanes
{
// The width must be defined before the two includes, which take it from this macro;
// DynamicsAvx512.cpp includes the same headers with 512.
#define Z47_LANES_WIDTH 256
#include "engine/simd/WideLanes.h"
#include "engine/simd/DynamicsLanes.h"
} // namespace lanes

#include "engine/simd/DynamicsQuietRun.h"

// quadratic.overThreshold for four lanes (single precision, in the four floats).
[[gnu::always_inline]] inline __m128 overThreshold (const dynamicsBlock::QuadraticSingle& quadratic, __m256d e) noexcept
{
    using namespace dynamicsBlock;
    // The envelope is narrowed to single and widened again so that the logarithm sees the rounded
    // value, and a positive double too small for a float counts as zero from here on.
    const auto ef = _mm256_cvtpd_ps (e);
    const auto efd = _mm256_cvtps_pd (ef);
    // Lanes that are zero, negative or not a number feed 1.0 to the logarithm, so it never sees an
    // argument outside its domain; their result is replaced below.
    const auto lnE = dynamicsMath::log4 (lanes::select (_mm256_cmp_pd (efd, _mm256_setzero_pd(), _CMP_GT_OQ), efd,
                                                        _mm256_set1_pd (1.0)));
    // The product is rounded to single before the multiplication by 20. An envelope of 0.1 gives
    // ln = -2.3026, then -1, then -20 dB.
    const auto l20 = _mm_mul_ps (_mm256_cvtpd_ps (_mm256_mul_pd (lnE, _mm256_set1_pd (log10e))), _mm_set1_ps (20.0f));
    const auto level = selectSingle (_mm_cmpgt_ps (ef, _mm_setzero_ps()), _mm_max_ps (l20, _mm_set1_ps (-100.0f)),
                                     _mm_set1_ps (-100.0f));
    return _mm_sub_ps (level, quadratic.threshold);
}

// The "log(x)" compressor's curve for four lanes: quadratic.overThreshold, compressorDb and
// tenToTheTwentieth of the two-lane code, then the limit.
template <bool withGains>
int logCompressorCurve (const dynamicsKernels::CurveSetup& s, double thresholdDb, double kneeDb, const double* envelopes,
                        int count, float* const* gainsOut, float* const* dbOut) noexcept
{
    using namespace dynamicsBlock;
    using lanes::select;
    const auto limitGain = _mm256_set1_pd (s.limitGain);
    const auto limitDb = _mm256_set1_pd ((double) s.limitDb);
    const auto floorDbV = _mm256_set1_pd (floorDb);
    const auto zero = _mm256_setzero_pd();
    const QuadraticSingle quadratic (thresholdDb, kneeDb, s.kneeSlope, s.lineSlope);
    const auto smallest = _mm256_set1_pd (DBL_MIN), largestNormal = _mm256_set1_pd (DBL_MAX);

    int i = 0;
    for (; i + 2 <= count; i += 2)
    {
        const auto e = _mm256_loadu_pd (envelopes + 2 * i);
        // The negated, unordered comparisons also catch NaN. The first marks zero, negative and
        // subnormal envelopes, the second DBL_MAX and infinity. One marked lane ends the run
        // before anything of this register is stored, so the returned index is still its first
        // sample.
        const auto special = _mm256_or_pd (_mm256_cmp_pd (e, smallest, _CMP_NGE_UQ),
                                           _mm256_cmp_pd (largestNormal, e, _CMP_NGT_UQ));
        if (_mm256_movemask_pd (special) != 0)
            break;

        const auto gDb = quadratic.compressorDb (overThreshold (quadratic, e));
        auto db = _mm256_cvtps_pd (gDb);
        // Ten to the power dB / 20, with the quotient and the result each rounded to single to
        // match the two-lane code. For -6 dB the quotient is -0.3 and the gain about 0.501.
        const auto y = _mm256_cvtps_pd (_mm_div_ps (gDb, _mm_set1_ps (20.0f)));
        const auto p = _mm256_cvtps_pd (_mm256_cvtpd_ps (dynamicsMath::exp4 (_mm256_mul_pd (y, _mm256_set1_pd (2.30258509299404568402)))));
        // A reduction at or below floorDb becomes a gain of exactly zero rather than a tiny
        // number.
        auto g = select (_mm256_cmp_pd (db, floorDbV, _CMP_GT_OQ), p, zero);
        // The limit is decided on the linear gain, and the same mask replaces both outputs so that
        // they agree. With a limitGain of 0.1 and a limitDb of -20, a gain of 0.05 becomes 0.1 and
        // its dB value -20.
        const auto limited = _mm256_cmp_pd (g, limitGain, _CMP_LT_OQ);
        g = select (limited, limitGain, g);
        db = select (limited, limitDb, _mm256_max_pd (db, floorDbV));
        if constexpr (withGains)
            lanes::storeByChannel (gainsOut[0], gainsOut[1], i, g);
        lanes::storeByChannel (dbOut[0], dbOut[1], i, db);
    }
    return i;
}
} // namespace

namespace dynamicsKernels
{
template <int kind, bool withGains>
int compressorCurveAvx2 (const CurveSetup& s, double thresholdDb, double kneeDb, const double* envelopes, int count,
                         float* const* gainsOut, float* const* dbOut) noexcept
{
    // The kind is chosen at compile time, and other kinds are refused. The straight-line curve
    // takes everything from the setup and ignores thresholdDb and kneeDb.
    static_assert (kind == CurveSetup::lineCompressor || kind == CurveSetup::logCompressor);
    if constexpr (kind == CurveSetup::lineCompressor)
        return lanes::lineCompressorCurve<__m256d, withGains> (s, envelopes, count, gainsOut, dbOut);
    else
        return logCompressorCurve<withGains> (s, thresholdDb, kneeDb, envelopes, count, gainsOut, dbOut);
}

// The template's body is in this source file only, so each combination callers link against has to
// be instantiated here.
template int compressorCurveAvx2<CurveSetup::lineCompressor, true> (const CurveSetup&, double, double, const double*,
                                                                   int, float* const*, float* const*) noexcept;
template int compressorCurveAvx2<CurveSetup::lineCompressor, false> (const CurveSetup&, double, double, const double*,
                                                                    int, float* const*, float* const*) noexcept;
template int compressorCurveAvx2<CurveSetup::logCompressor, true> (const CurveSetup&, double, double, const double*,
                                                                  int, float* const*, float* const*) noexcept;
template int compressorCurveAvx2<CurveSetup::logCompressor, false> (const CurveSetup&, double, double, const double*,
                                                                   int, float* const*, float* const*) noexcept;

// Samples with no active lane over the knee start are not written to out0 or out1, so the caller
// must already have the right values there. largest is only raised and touched only set, never
// reset, which lets both accumulate over several calls.
int blockCurveAvx2 (const BlockCurve& c, const double* env, const double* x0, const double* x1, double* out0,
                    double* out1, int n, double& largest, bool& touched) noexcept
{
    using namespace dynamicsBlock;
    using lanes::select;
    const QuadraticSingle quadratic (c.thresholdDb, c.kneeDb, c.slope, c.slope);
    // The limit is kept twice: in double for the comparison and the gain, and rounded to single
    // for the reported reduction. For a limit such as 12.3 dB the two differ slightly.
    const auto limitDb = _mm256_set1_pd (-c.grLimitDb), limitDbSingle = _mm256_set1_pd ((double) (float) -c.grLimitDb);
    const auto floorDbV = _mm256_set1_pd (floorDb);
    const auto kneeStartV = _mm256_set1_pd (c.kneeStart), zero = _mm256_setzero_pd(), one = _mm256_set1_pd (1.0);
    // One bit per channel of a sample; in mono the right lane's bit is masked out, so its envelope
    // cannot trigger any work.
    const auto active = c.stereo ? 3 : 1;
    int i = 0;
    for (; i + 2 <= n; i += 2)
    {
        const auto e = _mm256_loadu_pd (env + 2 * i);
        const auto over = _mm256_cmp_pd (e, kneeStartV, _CMP_NLE_UQ);
        const auto overMask = _mm256_movemask_pd (over);
        // Bits 0 and 1 belong to the first sample, bits 2 and 3 to the second. A stereo mask of
        // 0b0100 means that only the second sample's left channel is over, so first is false and
        // second true.
        const auto first = (overMask & active) != 0, second = ((overMask >> 2) & active) != 0;
        if (! (first || second))
            continue;
        touched = true;

        // quadratic.overThreshold and compressorDb for four lanes.
        auto db = _mm256_max_pd (_mm256_cvtps_pd (quadratic.compressorDb (overThreshold (quadratic, e))), floorDbV);
        const auto limited = _mm256_cmp_pd (db, limitDb, _CMP_LT_OS);
        const auto gDb = select (limited, limitDb, db);
        auto g = select (_mm256_cmp_pd (gDb, floorDbV, _CMP_LE_OS), zero,
                         dynamicsMath::exp4 (_mm256_mul_pd (gDb, _mm256_set1_pd (ln10Over20))));
        // In a stereo sample with just one channel over, the other is still written, so it needs a
        // gain of exactly one and, below, a reduction of zero.
        g = select (over, g, one);
        const auto reduction = select (over, lanes::absolute (select (limited, limitDbSingle, db)), zero);
        alignas (32) double gl[4], rl[4];
        _mm256_store_pd (gl, g);
        _mm256_store_pd (rl, reduction);
        // The pair is computed together but stored sample by sample, since one of the two may have
        // to stay unwritten.
        for (int k = 0; k < 2; ++k)
        {
            if (! (k == 0 ? first : second))
                continue;
            out0[i + k] = gl[2 * k] * x0[i + k];
            largest = std::max (largest, rl[2 * k]);
            if (c.stereo)
            {
                out1[i + k] = gl[2 * k + 1] * x1[i + k];
                largest = std::max (largest, rl[2 * k + 1]);
            }
        }
    }
    return i;
}

// Steps the followers through quietRunWith and, from its callback, advances the curve over
// envelopes already written. job.setup must be valid even when the job is inactive, because the
// curve's constants are built first.
template <bool meanSquare, bool pending, bool withGains>
int quietRunCurveAvx2 (const double* det0, const double* det1, int i, int count, double* env, double attack,
                       double release, const double* low, const double* high, double* envelopes, CurveJob& job) noexcept
{
    // The curve keeps this many samples behind the followers, so that it reads envelopes whose
    // stores have left the pipeline (a load over two stores in flight waits for both).
    constexpr int lag = 8;
    const lanes::LineCompressorLanes<__m256d> curve (*job.setup);
    // Converts an index within this run into one within the slice, less the lag. If envelopes
    // starts 32 samples into the slice, shift is 24, and at done = 10 the curve may read samples
    // below 34.
    const auto shift = (int) ((envelopes - job.envelopes) / 2) - lag;
    const auto* const slice = job.envelopes;
    float* const gains[2] = { job.gains[0], job.gains[1] };
    float* const db[2] = { job.db[0], job.db[1] };
    auto next = job.next;
    auto active = job.active;
    i = quietRunWith<2, meanSquare, pending> (det0, det1, i, count, env, attack, release, low, high, envelopes,
                                              [&] (int done) {
                                                  // At most one register is worked out per callback,
                                                  // so the curve can end further behind than the lag.
                                                  // After a refused step, next stays on that register
                                                  // and active remains false, leaving everything from
                                                  // there to the caller.
                                                  if (active && next + 2 <= shift + done)
                                                  {
                                                      if (curve.template step<withGains> (slice, next, gains, db))
                                                          next += 2;
                                                      else
                                                          active = false;
                                                  }
                                              });
    // Progress goes back into the job only here, so a later run on the same slice resumes where
    // this one stopped.
    job.next = next;
    job.active = active;
    return i;
}

// Covers all eight combinations of the three flags.
#define Z47_QUIET_RUN(meanSquare, pending, withGains)                                                                \
    template int quietRunCurveAvx2<meanSquare, pending, withGains> (const double*, const double*, int, int, double*, \
                                                                    double, double, const double*, const double*,   \
                                                                    double*, CurveJob&) noexcept;
Z47_QUIET_RUN (true, true, true)
Z47_QUIET_RUN (true, true, false)
Z47_QUIET_RUN (true, false, true)
Z47_QUIET_RUN (true, false, false)
Z47_QUIET_RUN (false, true, true)
Z47_QUIET_RUN (false, true, false)
Z47_QUIET_RUN (false, false, true)
Z47_QUIET_RUN (false, false, false)
#undef Z47_QUIET_RUN

void gainsForDbAvx2 (const float* db0, const float* db1, float* gain0, float* gain1, int count) noexcept
{
    // The last argument is the portable form, used for samples that do not fill a register.
    lanes::gainsForDb<__m256d> (db0, db1, gain0, gain1, count, &DynamicsProcessor::gainsForDb);
}

void linkGainsAvx2 (float* db0, float* db1, float* gain0, float* gain1, int count, double u) noexcept
{
    lanes::linkGains<__m256d> (db0, db1, gain0, gain1, count, u, &gainsForDbAvx2);
}

// whole must be a multiple of eight, as each pass loads eight floats. The three results are folded
// into the caller's values, so they must be initialised beforehand; with whole at zero they keep
// their values.
void sumPartsAvx2 (const float* p, int whole, float& least, double& magnitudes, double& sum) noexcept
{
    const auto signMask = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    const auto infinity = _mm256_set1_ps (HUGE_VALF);
    // Both halves are widened to double, so the sums accumulate in double precision.
    const auto widen = [] (__m256 x, __m256d& low, __m256d& high) {
        low = _mm256_cvtps_pd (_mm256_castps256_ps128 (x));
        high = _mm256_cvtps_pd (_mm256_extractf128_ps (x, 1));
    };
    auto smallest = infinity;
    auto m = _mm256_setzero_pd(), s = _mm256_setzero_pd();
    for (int i = 0; i < whole; i += 8)
    {
        const auto x = _mm256_loadu_ps (p + i);
        const auto v = _mm256_and_ps (x, signMask);
        // Zeros are swapped for infinity, which cannot win a minimum, so silence does not count as
        // the smallest magnitude. For 0, -0.5 and 0.25 the minimum is 0.25, the magnitudes add up
        // to 0.75 and the values to -0.25.
        const auto zero = _mm256_cmp_ps (v, _mm256_setzero_ps(), _CMP_EQ_OQ);
        smallest = _mm256_min_ps (smallest, _mm256_blendv_ps (v, infinity, zero));
        __m256d low, high;
        widen (v, low, high);
        m = _mm256_add_pd (m, _mm256_add_pd (low, high));
        widen (x, low, high);
        s = _mm256_add_pd (s, _mm256_add_pd (low, high));
    }
    alignas (32) float lanesOfSmallest[8];
    alignas (32) double lanesOfM[4], lanesOfS[4];
    _mm256_store_ps (lanesOfSmallest, smallest);
    _mm256_store_pd (lanesOfM, m);
    _mm256_store_pd (lanesOfS, s);
    for (const auto v : lanesOfSmallest)
        least = std::min (least, v);
    // The lanes are added in pairs; regrouping them could change the rounding of the result.
    magnitudes += (lanesOfM[0] + lanesOfM[1]) + (lanesOfM[2] + lanesOfM[3]);
    sum += (lanesOfS[0] + lanesOfS[1]) + (lanesOfS[2] + lanesOfS[3]);
}
} // namespace dynamicsKernels
Z47_WIDE_END
#endif
