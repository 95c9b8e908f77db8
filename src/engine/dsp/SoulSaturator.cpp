#include "engine/dsp/SoulSaturator.h"

#include "engine/dsp/DspReference.h"
#include "engine/dsp/Shapers.h"
#include "engine/simd/ShapersAvx2.h"
#include "engine/simd/ShapersAvx512.h"

#include <algorithm>
#include <cmath>

SoulSaturator::SoulSaturator() : sineMix (sineMixGain), clipGain (clipMixGain)
{
    shapeBlock = shapers::pickSineShapeBlock();
    useAvx2 = shapers::avx2::available();
    use512 = shapers::avx512::available();
    dcState.fill (sineShaperRest);
}

void SoulSaturator::prepare (double oversampledRate)
{
    rate = oversampledRate;
    shapeBlock = shapers::pickSineShapeBlock();
    useAvx2 = shapers::avx2::available();
    use512 = shapers::avx512::available();
    rampLength = std::max<int32_t> (1, (int32_t) std::lround (rate * rampSeconds));
    pole = dcBlockerPole (cutoff, rate);
    reset();
}

void SoulSaturator::setWide512 (bool use) noexcept
{
    use512 = use && useAvx2 && shapers::avx512::available();
}

void SoulSaturator::reset() noexcept
{
    dcState.fill (sineShaperRest);
    sineAmount.land (sineTarget);
    clipAmount.land (clipTarget);
    makeup.land (activeMakeupTarget());
}

void SoulSaturator::setAmounts (float soul) noexcept
{
    auto amount = [] (float scaled)
    {
        const float a = std::clamp (scaled, 0.0f, 1.0f);
        return a > 1e-4f ? (double) a : 0.0;
    };
    const double newSine = amount (soul * 0.1f / 100.0f);
    const double newClip = amount (soul * 0.08f / 100.0f);
    if (newSine == sineTarget && newClip == clipTarget)
        return;
    sineTarget = newSine;
    clipTarget = newClip;
    sineAmount.restart (sineTarget, rampLength);
    clipAmount.restart (clipTarget, rampLength);
}

void SoulSaturator::updateDrive (float takenMod, float soul) noexcept
{
    const int32_t mode = takenMod > 0.5f ? 1 : 0;
    if (mode != modMode)
    {
        modMode = mode;
        reset();
    }
    const double s = (double) soul;
    const double plain = std::pow (10.0, -(s * 0.3 / 100.0 - 0.1) / 20.0);  // +0.1 dB .. -0.2 dB
    const double withMod = std::pow (10.0, -(s * 0.7 / 100.0 + 0.3) / 20.0); // -0.3 dB .. -1.0 dB
    if (plain == makeupTarget && withMod == makeupTargetMod)
        return;
    makeupTarget = plain;
    makeupTargetMod = withMod;
    makeup.restart (activeMakeupTarget(), rampLength);
}

void SoulSaturator::setCutoff (float cutoffHz) noexcept
{
    cutoff = (double) cutoffHz;
    pole = dcBlockerPole (cutoff, rate);
}

bool SoulSaturator::rampsRunning() const noexcept
{
    return sineAmount.remaining > 0 || clipAmount.remaining > 0 || makeup.remaining > 0;
}

void SoulSaturator::advanceRamps() noexcept
{
    sineAmount.advance (sineTarget);
    clipAmount.advance (clipTarget);
    makeup.advance (activeMakeupTarget());
}

double SoulSaturator::processSample (double x, int channel) noexcept
{
    const double A = sineAmount.current;
    const double B = clipAmount.current;
    const double G = makeup.current;
    if (A <= 0.0 && B <= 0.0)
        return x * G;

    double y1;
    if (modMode == 1)
        y1 = (softClipCubic (B * x) * clipGain + (1.0 - B) * x) * G;
    else
        y1 = (dcBlockedSine (A * x, dcState[(size_t) channel], pole, sineMix) + (1.0 - A) * x) * G;

    const double t = A * (softClipCubic (B * y1) * clipGain + (1.0 - B) * y1);
    return y1 + softClipCubic (t) * clipGain - dcBlockedSine (t, dcState[(size_t) channel + 2], pole, sineMix);
}

void SoulSaturator::processReference (double* left, double* right, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        advanceRamps();
        left[i] = processSample (left[i], 0);
        if (right != nullptr)
            right[i] = processSample (right[i], 1);
    }
}

//==================================================================================================
// The fast path: both channels in one __m128d, in chunks whose ramp values are taken first; the
// sine chains of a chunk run as independent loops and only the DC one-poles recur per sample.
namespace
{
constexpr int soulChunk = 64; // samples

inline __m128d loadPair (const double* left, const double* right, int i) noexcept
{
    return right != nullptr ? _mm_set_pd (right[i], left[i]) : _mm_set1_pd (left[i]);
}

inline void storePair (double* left, double* right, int i, __m128d v) noexcept
{
    _mm_storel_pd (left + i, v);
    if (right != nullptr)
        _mm_storeh_pd (right + i, v);
}
} // namespace

void SoulSaturator::process (double* left, double* right, int numSamples) noexcept
{
    if (dspReference::active())
    {
        processReference (left, right, numSamples);
        return;
    }

    if (! rampsRunning() && sineAmount.current <= 0.0 && clipAmount.current <= 0.0)
    {
        const double g = makeup.current; // the ramps stay where they are
        if (g != 1.0)
            for (int i = 0; i < numSamples; ++i)
            {
                left[i] *= g;
                if (right != nullptr)
                    right[i] *= g;
            }
        return;
    }

    for (int offset = 0; offset < numSamples; offset += soulChunk)
    {
        double* const r = right != nullptr ? right + offset : nullptr;
        const int n = std::min (soulChunk, numSamples - offset);
#if Z47_X86
        if (useAvx2)
        {
            processChunkAvx2 (left + offset, r, n);
            continue;
        }
#endif
        processChunk (left + offset, r, n);
    }
}

void SoulSaturator::processChunk (double* left, double* right, int n) noexcept
{
    alignas (16) double a[soulChunk], b[soulChunk], g[soulChunk];
    bool active[soulChunk];
    bool anyActive = false;
    for (int i = 0; i < n; ++i)
    {
        advanceRamps();
        a[i] = sineAmount.current;
        b[i] = clipAmount.current;
        g[i] = makeup.current;
        active[i] = ! (a[i] <= 0.0 && b[i] <= 0.0);
        anyActive = anyActive || active[i];
    }
    if (! anyActive)
    {
        for (int i = 0; i < n; ++i)
            storePair (left, right, i, _mm_mul_pd (loadPair (left, right, i), _mm_set1_pd (g[i])));
        return;
    }

    const __m128d one = _mm_set1_pd (1.0);
    const __m128d clipMix = _mm_set1_pd (clipGain);
    const __m128d sineGain = _mm_set1_pd (sineMix);
    const __m128d p = _mm_set1_pd (pole);
    const __m128d q = _mm_set1_pd (1.0 - pole);
    const bool stereo = right != nullptr;

    __m128d x[soulChunk], h[soulChunk], y1[soulChunk];
    for (int i = 0; i < n; ++i)
        x[i] = loadPair (left, right, i);

    // First stage.
    if (modMode == 1)
    {
        for (int i = 0; i < n; ++i)
        {
            const __m128d B = _mm_set1_pd (b[i]);
            const __m128d clipped = _mm_mul_pd (shapers::softClipCubic (_mm_mul_pd (B, x[i])), clipMix);
            y1[i] = _mm_mul_pd (_mm_add_pd (clipped, _mm_mul_pd (_mm_sub_pd (one, B), x[i])), _mm_set1_pd (g[i]));
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
            h[i] = _mm_mul_pd (_mm_set1_pd (a[i]), x[i]);
        shapeBlock (h, n);
        __m128d state = _mm_set_pd (stereo ? dcState[1] : dcState[0], dcState[0]);
        for (int i = 0; i < n; ++i)
        {
            if (! active[i])
                continue;
            const __m128d A = _mm_set1_pd (a[i]);
            state = _mm_add_pd (_mm_mul_pd (q, h[i]), _mm_mul_pd (p, state));
            const __m128d d = _mm_mul_pd (_mm_sub_pd (h[i], state), sineGain);
            y1[i] = _mm_mul_pd (_mm_add_pd (d, _mm_mul_pd (_mm_sub_pd (one, A), x[i])), _mm_set1_pd (g[i]));
        }
        _mm_storel_pd (&dcState[0], state);
        if (stereo)
            _mm_storeh_pd (&dcState[1], state);
    }

    // Second stage.
    for (int i = 0; i < n; ++i)
    {
        if (! active[i])
        {
            h[i] = _mm_setzero_pd();
            continue;
        }
        const __m128d B = _mm_set1_pd (b[i]);
        const __m128d clipped = _mm_mul_pd (shapers::softClipCubic (_mm_mul_pd (B, y1[i])), clipMix);
        const __m128d t = _mm_mul_pd (_mm_set1_pd (a[i]), _mm_add_pd (clipped, _mm_mul_pd (_mm_sub_pd (one, B), y1[i])));
        h[i] = t;
        y1[i] = _mm_add_pd (y1[i], _mm_mul_pd (shapers::softClipCubic (t), clipMix));
    }
    shapeBlock (h, n);
    __m128d state = _mm_set_pd (stereo ? dcState[3] : dcState[2], dcState[2]);
    for (int i = 0; i < n; ++i)
    {
        if (! active[i])
        {
            storePair (left, right, i, _mm_mul_pd (x[i], _mm_set1_pd (g[i])));
            continue;
        }
        state = _mm_add_pd (_mm_mul_pd (q, h[i]), _mm_mul_pd (p, state));
        storePair (left, right, i, _mm_sub_pd (y1[i], _mm_mul_pd (_mm_sub_pd (h[i], state), sineGain)));
    }
    _mm_storel_pd (&dcState[2], state);
    if (stereo)
        _mm_storeh_pd (&dcState[3], state);
}

#if Z47_X86
namespace
{
// One DC one-pole step of a sample, returning the blocked sine times its mix; an inactive sample
// (mask 0) leaves the state alone. Rounded as the reference rounds it: a fused step drifts away from
// it by far more than a rounding.
[[gnu::target ("avx2,fma"), gnu::always_inline]] inline __m128d dcStep (__m128d& state, __m128d h, __m128d p, __m128d q,
                                                                      __m128d sineGain, bool allActive, double mask) noexcept
{
    using shapers::avx2::unfused;
    const __m128d next = _mm_add_pd (unfused (_mm_mul_pd (q, h)), unfused (_mm_mul_pd (p, state)));
    state = allActive ? next : _mm_blendv_pd (state, next, _mm_set1_pd (mask));
    return unfused (_mm_mul_pd (_mm_sub_pd (h, state), sineGain));
}

// The ramp values of a chunk: one value per lane of the chunk's registers, or (settled) one for all.
struct SoulLanes
{
    const double* a;
    const double* b;
    const double* g;
    double constantA, constantB, constantG;
    bool settled;
};

template <bool Settled>
[[gnu::target ("avx2,fma"), gnu::always_inline]] inline __m256d laneValue (const double* values, double constant, int k) noexcept
{
    return Settled ? _mm256_set1_pd (constant) : _mm256_load_pd (values + 4 * k);
}

constexpr int soulGroup = 4; // registers side by side in the memoryless passes

// The memoryless second stage of a chunk, soulGroup registers at a time: y1 in, the shaped sine (h)
// and the rest of the output (w) out.
template <bool Settled>
[[gnu::target ("avx2,fma")]] void secondStage (const double* y1s, double* hs, double* ws, int registers, const SoulLanes& lanes,
                                               double clipGain) noexcept
{
    namespace v4 = shapers::avx2;
    constexpr int N = soulGroup;
    const __m256d one = _mm256_set1_pd (1.0);
    const __m256d clipMix = _mm256_set1_pd (clipGain);
    for (int k0 = 0; k0 < registers; k0 += N)
    {
        __m256d y1[N], A[N], B[N], c[N], t[N], h[N];
        for (int j = 0; j < N; ++j)
        {
            y1[j] = _mm256_load_pd (y1s + 4 * (k0 + j));
            A[j] = laneValue<Settled> (lanes.a, lanes.constantA, k0 + j);
            B[j] = laneValue<Settled> (lanes.b, lanes.constantB, k0 + j);
            c[j] = _mm256_mul_pd (B[j], y1[j]);
        }
        v4::softClipCubics<N> (c);
        for (int j = 0; j < N; ++j)
        {
            t[j] = _mm256_mul_pd (A[j], _mm256_fmadd_pd (c[j], clipMix, _mm256_mul_pd (_mm256_sub_pd (one, B[j]), y1[j])));
            c[j] = t[j];
            h[j] = t[j];
        }
        v4::softClipCubics<N> (c);
        v4::sineShapers<N> (h);
        for (int j = 0; j < N; ++j)
        {
            _mm256_store_pd (ws + 4 * (k0 + j), _mm256_fmadd_pd (c[j], clipMix, y1[j]));
            _mm256_store_pd (hs + 4 * (k0 + j), h[j]);
        }
    }
}

// The memoryless first stage: with MOD the clip stage (y1 out), without it the sine chain of A x (h out).
template <bool Settled>
[[gnu::target ("avx2,fma")]] void firstStage (const double* xs, double* out, int registers, const SoulLanes& lanes,
                                              bool mod, double clipGain) noexcept
{
    namespace v4 = shapers::avx2;
    constexpr int N = soulGroup;
    const __m256d one = _mm256_set1_pd (1.0);
    const __m256d clipMix = _mm256_set1_pd (clipGain);
    for (int k0 = 0; k0 < registers; k0 += N)
    {
        __m256d x[N], v[N];
        for (int j = 0; j < N; ++j)
        {
            x[j] = _mm256_load_pd (xs + 4 * (k0 + j));
            v[j] = _mm256_mul_pd (mod ? laneValue<Settled> (lanes.b, lanes.constantB, k0 + j)
                                      : laneValue<Settled> (lanes.a, lanes.constantA, k0 + j),
                                  x[j]);
        }
        if (mod)
        {
            v4::softClipCubics<N> (v);
            for (int j = 0; j < N; ++j)
            {
                const __m256d B = laneValue<Settled> (lanes.b, lanes.constantB, k0 + j);
                const __m256d G = laneValue<Settled> (lanes.g, lanes.constantG, k0 + j);
                _mm256_store_pd (out + 4 * (k0 + j),
                                 _mm256_mul_pd (_mm256_fmadd_pd (v[j], clipMix, _mm256_mul_pd (_mm256_sub_pd (one, B), x[j])), G));
            }
        }
        else
        {
            v4::sineShapers<N> (v);
            for (int j = 0; j < N; ++j)
                _mm256_store_pd (out + 4 * (k0 + j), v[j]);
        }
    }
}

// The two memoryless stages eight lanes at a time, the same operations lane by lane.
template <bool Settled>
[[Z47_SHAPERS512_TARGET]] void secondStage512 (const double* y1s, double* hs, double* ws, int registers, const SoulLanes& lanes,
                                               double clipGain) noexcept
{
    namespace v8 = shapers::avx512;
    constexpr int N = soulGroup;
    const __m512d one = v8::set (1.0);
    const __m512d clipMix = v8::set (clipGain);
    for (int k0 = 0; k0 < registers / 2; k0 += N)
    {
        __m512d y1[N], A[N], B[N], c[N], t[N], h[N];
        for (int j = 0; j < N; ++j)
        {
            y1[j] = _mm512_loadu_pd (y1s + 8 * (k0 + j));
            A[j] = v8::laneValue<Settled> (lanes.a, lanes.constantA, k0 + j);
            B[j] = v8::laneValue<Settled> (lanes.b, lanes.constantB, k0 + j);
            c[j] = _mm512_mul_pd (B[j], y1[j]);
        }
        v8::softClipCubics<N> (c);
        for (int j = 0; j < N; ++j)
        {
            t[j] = _mm512_mul_pd (A[j], _mm512_fmadd_pd (c[j], clipMix, _mm512_mul_pd (_mm512_sub_pd (one, B[j]), y1[j])));
            c[j] = t[j];
            h[j] = t[j];
        }
        v8::softClipCubics<N> (c);
        v8::sineShapers<N> (h);
        for (int j = 0; j < N; ++j)
        {
            _mm512_storeu_pd (ws + 8 * (k0 + j), _mm512_fmadd_pd (c[j], clipMix, y1[j]));
            _mm512_storeu_pd (hs + 8 * (k0 + j), h[j]);
        }
    }
}

template <bool Settled>
[[Z47_SHAPERS512_TARGET]] void firstStage512 (const double* xs, double* out, int registers, const SoulLanes& lanes, bool mod,
                                              double clipGain) noexcept
{
    namespace v8 = shapers::avx512;
    constexpr int N = soulGroup;
    const __m512d one = v8::set (1.0);
    const __m512d clipMix = v8::set (clipGain);
    for (int k0 = 0; k0 < registers / 2; k0 += N)
    {
        __m512d x[N], v[N];
        for (int j = 0; j < N; ++j)
        {
            x[j] = _mm512_loadu_pd (xs + 8 * (k0 + j));
            v[j] = _mm512_mul_pd (mod ? v8::laneValue<Settled> (lanes.b, lanes.constantB, k0 + j)
                                      : v8::laneValue<Settled> (lanes.a, lanes.constantA, k0 + j),
                                  x[j]);
        }
        if (mod)
        {
            v8::softClipCubics<N> (v);
            for (int j = 0; j < N; ++j)
            {
                const __m512d B = v8::laneValue<Settled> (lanes.b, lanes.constantB, k0 + j);
                const __m512d G = v8::laneValue<Settled> (lanes.g, lanes.constantG, k0 + j);
                _mm512_storeu_pd (out + 8 * (k0 + j),
                                  _mm512_mul_pd (_mm512_fmadd_pd (v[j], clipMix, _mm512_mul_pd (_mm512_sub_pd (one, B), x[j])), G));
            }
        }
        else
        {
            v8::sineShapers<N> (v);
            for (int j = 0; j < N; ++j)
                _mm512_storeu_pd (out + 8 * (k0 + j), v[j]);
        }
    }
}

// The second stage in the widest form at hand, settled or ramping.
[[gnu::target ("avx2,fma")]] void secondStageOf (bool use512, bool running, const double* y1s, double* hs, double* ws,
                                               int registers, const SoulLanes& lanes, double clipGain) noexcept
{
    if (use512)
    {
        if (running)
            secondStage512<false> (y1s, hs, ws, registers, lanes, clipGain);
        else
            secondStage512<true> (y1s, hs, ws, registers, lanes, clipGain);
    }
    else if (running)
        secondStage<false> (y1s, hs, ws, registers, lanes, clipGain);
    else
        secondStage<true> (y1s, hs, ws, registers, lanes, clipGain);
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

    [[gnu::target ("avx2,fma"), gnu::always_inline]] void step (int i) noexcept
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
    [[gnu::target ("avx2,fma"), gnu::always_inline]] void step (int i) noexcept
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
[[gnu::target ("avx2,fma")]] void soulPipelined (SoulOneStep& first, SoulTwoStep& second, int n, bool use512, bool running,
                                                 const SoulLanes& values, double clipGain) noexcept
{
    const int group = use512 ? 2 * soulGroup : soulGroup;
    constexpr int sub = soulSubChunk;
    for (int i = 0, m = std::min (sub, n); i < m; ++i)
        first.step (i);
    for (int offset = 0; offset < n; offset += sub)
    {
        const int m = std::min (sub, n - offset);
        const int subRegisters = ((m + 1) / 2 + group - 1) / group * group;
        const SoulLanes subValues { values.a + 2 * offset, values.b + 2 * offset, values.g + 2 * offset, values.constantA,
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
[[gnu::target ("avx2,fma")]] void SoulSaturator::processChunkAvx2 (double* left, double* right, int n) noexcept
{
    constexpr int lanes = 2 * soulChunk + 8 * soulGroup;
    alignas (32) double a[lanes], b[lanes], g[lanes], xs[lanes], ys[lanes], hs[lanes], h2s[lanes], ws[lanes];
    alignas (16) double activeMask[soulChunk + 1];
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
    const int group = use512 ? 2 * soulGroup : soulGroup; // four-lane registers to a pass group
    const int registers = ((n + 1) / 2 + group - 1) / group * group;
    for (int i = 2 * n; i < 4 * registers; ++i) // pad the last group
        a[i] = b[i] = g[i] = xs[i] = ys[i] = 0.0;

    const SoulLanes values { a, b, g, sineAmount.current, clipAmount.current, makeup.current, ! running };
    const __m128d one = _mm_set1_pd (1.0);
    const __m128d sineGain = _mm_set1_pd (sineMix);
    const __m128d p = _mm_set1_pd (pole);
    const __m128d q = _mm_set1_pd (1.0 - pole);
    const __m128d settledA = _mm_set1_pd (sineAmount.current), settledG = _mm_set1_pd (makeup.current);
    const bool mod = modMode == 1;

    // First stage: ys holds y1 from here on (without MOD, once its one-pole has stepped).
    if (use512)
    {
        if (running)
            firstStage512<false> (xs, mod ? ys : hs, registers, values, mod, clipGain);
        else
            firstStage512<true> (xs, mod ? ys : hs, registers, values, mod, clipGain);
    }
    else if (running)
        firstStage<false> (xs, mod ? ys : hs, registers, values, mod, clipGain);
    else
        firstStage<true> (xs, mod ? ys : hs, registers, values, mod, clipGain);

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
#endif
