// The soul saturator's AVX2 kernels with FMA (see SoulKernels.h) and the saturator's four-lane
// path that runs on them.
#include "engine/simd/SoulKernels.h"

#include "engine/dsp/Shapers.h"
#include "engine/dsp/SoulSaturator.h"
#include "engine/simd/ShapersAvx2.h"
#include "engine/simd/Sse2.h"
#include "engine/simd/WideTarget.h"

#include <algorithm>

#if Z47_X86
Z47_WIDE_BEGIN (Z47_WIDE_AVX2_FMA)
namespace
{
namespace lanes
{
#define Z47_LANES_WIDTH 256
#define Z47_LANES_FMA 1
#include "engine/simd/WideLanes.h"
namespace shaperLanes = shapers::avx2;
#include "engine/simd/SoulLanes.h"
} // namespace lanes
} // namespace

void soulKernels::firstStageAvx2 (bool settled, const double* xs, double* out, int registers, const SoulLanes& lanes,
                                  bool mod, double clipGain) noexcept
{
    lanes::firstStageOf<__m256d> (settled, xs, out, registers, lanes, mod, clipGain);
}

void soulKernels::secondStageAvx2 (bool settled, const double* y1s, double* hs, double* ws, int registers,
                                   const SoulLanes& lanes, double clipGain) noexcept
{
    lanes::secondStageOf<__m256d> (settled, y1s, hs, ws, registers, lanes, clipGain);
}

namespace
{
// One DC one-pole step of a sample, returning the blocked sine times its mix; an inactive sample
// (mask 0) leaves the state alone. Rounded as the reference rounds it: a fused step drifts away from
// it by far more than a rounding.
[[gnu::always_inline]] inline __m128d dcStep (__m128d& state, __m128d h, __m128d p, __m128d q,
                                              __m128d sineGain, bool allActive, double mask) noexcept
{
    using shapers::avx2::unfused;
    const __m128d next = _mm_add_pd (unfused (_mm_mul_pd (q, h)), unfused (_mm_mul_pd (p, state)));
    state = allActive ? next : _mm_blendv_pd (state, next, _mm_set1_pd (mask));
    return unfused (_mm_mul_pd (_mm_sub_pd (h, state), sineGain));
}

// The second stage in the widest form at hand, settled or ramping.
void secondStageOf (bool use512, bool running, const double* y1s, double* hs, double* ws,
                    int registers, const soulKernels::SoulLanes& lanes, double clipGain) noexcept
{
    if (use512)
        soulKernels::secondStageAvx512 (! running, y1s, hs, ws, registers, lanes, clipGain);
    else
        soulKernels::secondStageAvx2 (! running, y1s, hs, ws, registers, lanes, clipGain);
}
} // namespace

namespace
{
constexpr int soulSubChunk = 16; // samples: one eight-lane pass group

// The first stage's one-pole and output of sample i, y1 to ys.
struct SoulOneStep
{
    __m128d state, p, q, sineGain, one, settledA, settledG;
    const double *hs, *xs, *a, *g;
    double* ys;
    const double* activeMask;
    bool running, allActive;

    [[gnu::always_inline]] void step (int i) noexcept
    {
        const __m128d d = dcStep (state, _mm_load_pd (hs + 2 * i), p, q, sineGain, allActive, allActive ? -1.0 : activeMask[i]);
        const __m128d A = running ? _mm_load_pd (a + 2 * i) : settledA;
        const __m128d G = running ? _mm_load_pd (g + 2 * i) : settledG;
        _mm_store_pd (ys + 2 * i, _mm_mul_pd (_mm_fmadd_pd (_mm_sub_pd (one, A), _mm_load_pd (xs + 2 * i), d), G));
    }
};

// The second stage's one-pole and the output of sample i.
struct SoulTwoStep
{
    __m128d state, p, q, sineGain;
    double *hs, *ws; // the second stage's, sub-chunk by sub-chunk
    const double *xs, *g;
    const double* activeMask;
    double *left, *right;

    template <bool AllActive>
    [[gnu::always_inline]] void step (int i) noexcept
    {
        __m128d out;
        if (AllActive)
            out = _mm_sub_pd (_mm_load_pd (ws + 2 * i), dcStep (state, _mm_load_pd (hs + 2 * i), p, q, sineGain, true, -1.0));
        else
        {
            out = _mm_sub_pd (_mm_load_pd (ws + 2 * i), dcStep (state, _mm_load_pd (hs + 2 * i), p, q, sineGain, false, activeMask[i]));
            if (activeMask[i] == 0.0)
                out = _mm_mul_pd (_mm_load_pd (xs + 2 * i), _mm_load_pd (g + 2 * i));
        }
        _mm_storel_pd (left + i, out);
        if (right != nullptr)
            _mm_storeh_pd (right + i, out);
    }
};

// Without MOD, after the first stage's sine chains of the chunk (first.hs): the first one-pole of a
// sub-chunk steps alongside the second one-pole of the sub-chunk before, whose memoryless second
// stage runs in between (the one-poles' chains are independent, so their latencies overlap).
template <bool AllActive>
void soulPipelined (SoulOneStep& first, SoulTwoStep& second, int n, bool use512, bool running,
                    const soulKernels::SoulLanes& values, double clipGain) noexcept
{
    const int group = use512 ? 2 * soulKernels::soulGroup : soulKernels::soulGroup;
    constexpr int sub = soulSubChunk;
    for (int i = 0, m = std::min (sub, n); i < m; ++i)
        first.step (i);
    for (int offset = 0; offset < n; offset += sub)
    {
        const int m = std::min (sub, n - offset);
        const int subRegisters = ((m + 1) / 2 + group - 1) / group * group;
        const soulKernels::SoulLanes subValues { values.a + 2 * offset, values.b + 2 * offset, values.g + 2 * offset, values.constantA,
                                    values.constantB, values.constantG, values.settled };
        const double* const y1s = first.ys + 2 * offset;
        double* const h2 = second.hs + 2 * offset;
        double* const w = second.ws + 2 * offset;
        secondStageOf (use512, running, y1s, h2, w, subRegisters, subValues, clipGain);

        const int next = offset + sub;
        const int both = std::max (0, std::min (m, n - next));
        for (int i = 0; i < both; ++i)
        {
            second.step<AllActive> (offset + i);
            first.step (next + i);
        }
        for (int i = offset + both; i < offset + m; ++i)
            second.step<AllActive> (i);
        for (int i = next + both; i < std::min (n, next + sub); ++i)
            first.step (i);
    }
}
} // namespace

// Four lanes: two samples of both channels to a register, the same arithmetic for every sample
// whatever its neighbours. The memoryless parts run as independent loops over the chunk; only the
// DC one-poles step per sample, two lanes (one per channel) at a time.
void SoulSaturator::processChunkAvx2 (double* left, double* right, int n) noexcept
{
    constexpr int lanes = 2 * soulKernels::soulChunk + 8 * soulKernels::soulGroup;
    alignas (32) double a[lanes], b[lanes], g[lanes], xs[lanes], ys[lanes], hs[lanes], h2s[lanes], ws[lanes];
    alignas (16) double activeMask[soulKernels::soulChunk + 1];
    const bool stereo = right != nullptr;
    const bool running = rampsRunning();
    bool anyActive = true, allActive = true;
    if (! running && sineAmount.current <= 0.0 && clipAmount.current <= 0.0) // the ramps ended in an earlier chunk
    {
        const double gain = makeup.current;
        for (int i = 0; i < n; ++i)
        {
            left[i] *= gain;
            if (stereo)
                right[i] *= gain;
        }
        return;
    }
    if (running)
    {
        anyActive = false;
        for (int i = 0; i < n; ++i)
        {
            advanceRamps();
            const double ai = sineAmount.current, bi = clipAmount.current, gi = makeup.current;
            a[2 * i] = a[2 * i + 1] = ai;
            b[2 * i] = b[2 * i + 1] = bi;
            g[2 * i] = g[2 * i + 1] = gi;
            const bool on = ! (ai <= 0.0 && bi <= 0.0);
            activeMask[i] = on ? -1.0 : 0.0;
            anyActive = anyActive || on;
            allActive = allActive && on;
        }
        if (! anyActive)
        {
            for (int i = 0; i < n; ++i)
            {
                left[i] *= g[2 * i];
                if (stereo)
                    right[i] *= g[2 * i + 1];
            }
            return;
        }
    }
    shapers::avx2::interleavePairs (left, right, xs, n);
    const int group = use512 ? 2 * soulKernels::soulGroup : soulKernels::soulGroup; // four-lane registers to a pass group
    const int registers = ((n + 1) / 2 + group - 1) / group * group;
    for (int i = 2 * n; i < 4 * registers; ++i) // pad the last group
        a[i] = b[i] = g[i] = xs[i] = ys[i] = 0.0;

    const soulKernels::SoulLanes values { a, b, g, sineAmount.current, clipAmount.current, makeup.current, ! running };
    const __m128d one = _mm_set1_pd (1.0);
    const __m128d sineGain = _mm_set1_pd (sineMix);
    const __m128d p = _mm_set1_pd (pole);
    const __m128d q = _mm_set1_pd (1.0 - pole);
    const __m128d settledA = _mm_set1_pd (sineAmount.current), settledG = _mm_set1_pd (makeup.current);
    const bool mod = modMode == 1;

    // First stage: ys holds y1 from here on (without MOD, once its one-pole has stepped).
    if (use512)
        soulKernels::firstStageAvx512 (! running, xs, mod ? ys : hs, registers, values, mod, clipGain);
    else
        soulKernels::firstStageAvx2 (! running, xs, mod ? ys : hs, registers, values, mod, clipGain);

    if (mod)
    {
        // Second stage of the whole chunk, then its one-pole.
        secondStageOf (use512, running, ys, hs, ws, registers, values, clipGain);
        SoulTwoStep second { _mm_set_pd (stereo ? dcState[3] : dcState[2], dcState[2]), p, q, sineGain, hs, ws, xs, g,
                             activeMask, left, right };
        if (allActive)
            for (int i = 0; i < n; ++i)
                second.step<true> (i);
        else
            for (int i = 0; i < n; ++i)
                second.step<false> (i);
        _mm_storel_pd (&dcState[2], second.state);
        if (stereo)
            _mm_storeh_pd (&dcState[3], second.state);
        return;
    }

    SoulOneStep first { _mm_set_pd (stereo ? dcState[1] : dcState[0], dcState[0]), p, q, sineGain, one, settledA, settledG,
                        hs, xs, a, g, ys, activeMask, running, allActive };
    SoulTwoStep second { _mm_set_pd (stereo ? dcState[3] : dcState[2], dcState[2]), p, q, sineGain, h2s, ws, xs, g,
                         activeMask, left, right };
    if (allActive)
        soulPipelined<true> (first, second, n, use512, running, values, clipGain);
    else
        soulPipelined<false> (first, second, n, use512, running, values, clipGain);
    _mm_storel_pd (&dcState[0], first.state);
    if (stereo)
        _mm_storeh_pd (&dcState[1], first.state);
    const __m128d state2 = second.state;
    _mm_storel_pd (&dcState[2], state2);
    if (stereo)
        _mm_storeh_pd (&dcState[3], state2);
}
Z47_WIDE_END
#endif
