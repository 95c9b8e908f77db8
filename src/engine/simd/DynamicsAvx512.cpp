// The dynamics processor's AVX-512 kernels (F, DQ, VL; see DynamicsKernels.h). The sums are
// rounded on their own (WideLanes.h) and the followers are compiled without contraction, so every
// lane rounds as the two-lane code does.
#include "engine/simd/DynamicsKernels.h"

#include "engine/dsp/DynamicsBlockParts.h"
#include "engine/dsp/DynamicsProcessor.h"
#include "engine/maths/DynamicsMath.h"
#include "engine/simd/Sse2.h"
#include "engine/simd/WideTarget.h"

#include <algorithm>
#include <cfloat>

#if Z47_X86
namespace
{
// The gains' tail, kept out of the AVX-512 code: inlined there, its sums could be fused with the
// products before them.
[[gnu::noinline]] void gainsTail (const float* db0, const float* db1, float* gain0, float* gain1, int count) noexcept
{
    dynamicsKernels::gainsForDbAvx2 (db0, db1, gain0, gain1, count);
}
} // namespace

Z47_WIDE_BEGIN (Z47_WIDE_AVX512)
namespace
{
namespace lanes
{
#define Z47_LANES_WIDTH 512
#include "engine/simd/WideLanes.h"
#include "engine/simd/DynamicsLanes.h"
} // namespace lanes
} // namespace

namespace dynamicsKernels
{
template <bool withGains>
int lineCompressorCurveAvx512 (const CurveSetup& s, const double* envelopes, int count, float* const* gainsOut,
                               float* const* dbOut) noexcept
{
    return lanes::lineCompressorCurve<__m512d, withGains> (s, envelopes, count, gainsOut, dbOut);
}

template int lineCompressorCurveAvx512<true> (const CurveSetup&, const double*, int, float* const*, float* const*) noexcept;
template int lineCompressorCurveAvx512<false> (const CurveSetup&, const double*, int, float* const*, float* const*) noexcept;

void gainsForDbAvx512 (const float* db0, const float* db1, float* gain0, float* gain1, int count) noexcept
{
    lanes::gainsForDb<__m512d> (db0, db1, gain0, gain1, count, &gainsTail);
}

void linkGainsAvx512 (float* db0, float* db1, float* gain0, float* gain1, int count, double u) noexcept
{
    lanes::linkGains<__m512d> (db0, db1, gain0, gain1, count, u, &gainsForDbAvx512);
}
} // namespace dynamicsKernels

// The followers: the step takes both products and keeps the one its comparison picks, so the
// choice leaves the chain from one state to the next; each lane's result is the two-lane
// follower's bit for bit (no contraction here: the square must round before the difference).
#if defined(__GNUC__) && ! defined(__clang__)
    #pragma GCC push_options
    #pragma GCC optimize("fp-contract=off")
#endif
namespace
{
template <bool meanSquare>
[[gnu::always_inline]] inline __m128d followerStep (__m128d state, __m128d x, __m128d attack, __m128d release) noexcept
{
    const auto level = meanSquare ? _mm_mul_pd (x, x) : _mm_andnot_pd (_mm_set1_pd (-0.0), x);
    const auto d = _mm_sub_pd (state, level);
    const auto attacking = _mm_cmp_pd_mask (level, state, _CMP_GT_OQ);
    return _mm_add_pd (level, _mm_mask_mul_pd (_mm_mul_pd (release, d), attacking, attack, d));
}
} // namespace

namespace dynamicsKernels
{
template <bool meanSquare>
int followLanesAvx512 (__m128d& state, __m128d attack, __m128d release, __m128d kneeStart, const double* x0,
                       const double* x1, double* env, int n) noexcept
{
    auto s = state;
    __mmask8 over = 0;
    for (int i = 0; i < n; ++i)
    {
        s = followerStep<meanSquare> (s, _mm_set_pd (x1[i], x0[i]), attack, release);
        const auto e = meanSquare ? _mm_sqrt_pd (s) : s;
        _mm_storeu_pd (env + 2 * i, e);
        over |= _mm_cmp_pd_mask (e, kneeStart, _CMP_NLE_UQ);
    }
    state = s;
    return over & 3;
}

template <bool msA, bool msB>
void followTwoLanesAvx512 (__m128d& stateA, __m128d attackA, __m128d releaseA, __m128d kneeA, const double* a0,
                           const double* a1, double* envA, int& overA, __m128d& stateB, __m128d attackB,
                           __m128d releaseB, __m128d kneeB, const double* b0, const double* b1, double* envB,
                           int& overB, int n) noexcept
{
    auto sa = stateA, sb = stateB;
    __mmask8 oa = 0, ob = 0;
    for (int i = 0; i < n; ++i)
    {
        sa = followerStep<msA> (sa, _mm_set_pd (a1[i], a0[i]), attackA, releaseA);
        sb = followerStep<msB> (sb, _mm_set_pd (b1[i], b0[i]), attackB, releaseB);
        const auto ea = msA ? _mm_sqrt_pd (sa) : sa, eb = msB ? _mm_sqrt_pd (sb) : sb;
        _mm_storeu_pd (envA + 2 * i, ea);
        _mm_storeu_pd (envB + 2 * i, eb);
        oa |= _mm_cmp_pd_mask (ea, kneeA, _CMP_NLE_UQ);
        ob |= _mm_cmp_pd_mask (eb, kneeB, _CMP_NLE_UQ);
    }
    stateA = sa;
    stateB = sb;
    overA |= oa & 3;
    overB |= ob & 3;
}

// Both followers while neither channel's step can differ from the last one; stops before the
// first sample whose envelope leaves its certain range or, with an attack time pending, whose
// follower attacks.
template <int channels, bool meanSquare, bool pending>
int quietRunAvx512 (const double* det0, const double* det1, int i, int count, double* env, double attack,
                    double release, const double* low, const double* high, double* envelopes) noexcept
{
    const auto other = channels > 1 ? 1 : 0;
    auto s = _mm_set_pd (env[other], env[0]);
    const auto lowV = _mm_set_pd (low[other], low[0]), highV = _mm_set_pd (high[other], high[0]);
    const auto attackV = _mm_set1_pd (attack), releaseV = _mm_set1_pd (release);
    for (; i < count; ++i)
    {
        const auto x = channels > 1 ? _mm_set_pd (det1[i], det0[i]) : _mm_set1_pd (det0[i]);
        if (pending)
        {
            const auto in = meanSquare ? _mm_mul_pd (x, x) : _mm_andnot_pd (_mm_set1_pd (-0.0), x);
            if (_mm_cmp_pd_mask (in, s, _CMP_GT_OQ) != 0)
                break;
        }
        const auto next = followerStep<meanSquare> (s, x, attackV, releaseV);
        const auto e = meanSquare ? _mm_sqrt_pd (next) : next;
        if ((_mm_cmp_pd_mask (e, lowV, _CMP_GT_OQ) & _mm_cmp_pd_mask (e, highV, _CMP_LT_OQ)) != 3)
            break;
        _mm_storeu_pd (envelopes + 2 * i, e);
        s = next;
    }
    dynamicsBlock::keepFollowers (s, env, channels);
    return i;
}

template int followLanesAvx512<true> (__m128d&, __m128d, __m128d, __m128d, const double*, const double*, double*,
                                      int) noexcept;
template int followLanesAvx512<false> (__m128d&, __m128d, __m128d, __m128d, const double*, const double*, double*,
                                       int) noexcept;

#define Z47_FOLLOW_TWO(msA, msB)                                                                                     \
    template void followTwoLanesAvx512<msA, msB> (__m128d&, __m128d, __m128d, __m128d, const double*, const double*, \
                                                  double*, int&, __m128d&, __m128d, __m128d, __m128d, const double*, \
                                                  const double*, double*, int&, int) noexcept;
Z47_FOLLOW_TWO (true, true)
Z47_FOLLOW_TWO (true, false)
Z47_FOLLOW_TWO (false, true)
Z47_FOLLOW_TWO (false, false)
#undef Z47_FOLLOW_TWO

#define Z47_QUIET_RUN(channels, meanSquare, pending)                                                              \
    template int quietRunAvx512<channels, meanSquare, pending> (const double*, const double*, int, int, double*, \
                                                                double, double, const double*, const double*,   \
                                                                double*) noexcept;
Z47_QUIET_RUN (1, true, true)
Z47_QUIET_RUN (1, true, false)
Z47_QUIET_RUN (1, false, true)
Z47_QUIET_RUN (1, false, false)
Z47_QUIET_RUN (2, true, true)
Z47_QUIET_RUN (2, true, false)
Z47_QUIET_RUN (2, false, true)
Z47_QUIET_RUN (2, false, false)
#undef Z47_QUIET_RUN
} // namespace dynamicsKernels
#if defined(__GNUC__) && ! defined(__clang__)
    #pragma GCC pop_options
#endif
Z47_WIDE_END
#endif
