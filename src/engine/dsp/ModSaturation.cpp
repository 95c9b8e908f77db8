#include "engine/dsp/ModSaturation.h"

#include "engine/dsp/DspReference.h"
#include "engine/dsp/Shapers.h"
#include "engine/simd/ShapersAvx2.h"
#include "engine/simd/ShapersAvx512.h"

#include <algorithm>
#include <cmath>

ModSaturation::ModSaturation() : clipGain (clipMixGain), sineMix (sineMixGain)
{
    shapeBlock = shapers::pickSineShapeBlock();
    useAvx2 = shapers::avx2::available();
    use512 = shapers::avx512::available();
    reset();
}

void ModSaturation::prepare (double oversampledRate)
{
    rate = oversampledRate;
    shapeBlock = shapers::pickSineShapeBlock();
    useAvx2 = shapers::avx2::available();
    use512 = shapers::avx512::available();
    rampLength = std::max<int32_t> (1, (int32_t) std::floor (rate * rampSeconds));
    pole = dcBlockerPole (cutoff, rate);
    reset();
}

void ModSaturation::setWide512 (bool use) noexcept
{
    use512 = use && useAvx2 && shapers::avx512::available();
}

void ModSaturation::reset() noexcept
{
    for (auto& c : channels)
        c = Channel { 0.0, 0.0, 0.0, 0, sineShaperRest };
}

void ModSaturation::setCutoff (float cutoffHz) noexcept
{
    cutoff = (double) cutoffHz;
    pole = dcBlockerPole (cutoff, rate);
}

void ModSaturation::advanceDrive (Channel& c, double r) const noexcept
{
    if (r > minReductionDb)
    {
        const double d = std::min (r, maxReductionDb);
        c.target = d;
        c.step = (d - c.current) / (double) rampLength;
        c.remaining = rampLength;
    }
    else if (c.target != 0.0)
    {
        c.target = 0.0;
        c.step = -c.current / (double) rampLength;
        c.remaining = rampLength;
    }

    if (c.remaining > 0)
    {
        --c.remaining;
        c.current = c.remaining == 0 ? c.target : c.current + c.step;
    }
}

double ModSaturation::processSample (double x, double gainDb, int ch) noexcept
{
    auto& c = channels[(size_t) ch];
    advanceDrive (c, -gainDb);

    const double clip = c.current * clipPerDb;
    const double sine = c.current * sinePerDb;
    if (clip > 0.0)
        x = softClipCubic (clip * x) * clipGain + (1.0 - clip) * x;
    if (dspReference::active())
        return dcBlockedSine (x * sine, c.dcState, pole, sineMix) + (1.0 - sine) * x;
    return shapers::dcBlockedSine (x * sine, c.dcState, pole, sineMix) + (1.0 - sine) * x;
}

namespace
{
constexpr int modChunk = 64; // samples, a multiple of four

#if Z47_X86
// h = sine chain of x sine, four samples to a register (count a multiple of four), each lane by its
// own value.
[[gnu::target ("avx2,fma")]] void sineChainsAvx2 (double* h, const double* x, const double* sine, int count) noexcept
{
    for (int i = 0; i < count; i += 4)
        _mm256_store_pd (h + i, shapers::avx2::sineShaper (_mm256_mul_pd (_mm256_load_pd (x + i), _mm256_load_pd (sine + i))));
}
#endif
} // namespace

void ModSaturation::process (double* data, const float* gainsDb, int numSamples, int ch) noexcept
{
    auto& c = channels[(size_t) ch];
    if (dspReference::active())
    {
        for (int i = 0; i < numSamples; ++i)
            data[i] = processSample (data[i], (double) gainsDb[i], ch);
        return;
    }
    for (int offset = 0; offset < numSamples; offset += modChunk)
        processChunk (data + offset, gainsDb + offset, std::min (modChunk, numSamples - offset), c);
}

// The fast path: the drive steps per sample first, then the clip stage and the sine chains run two
// samples to a __m128d, and only the DC one-pole recurs per sample.
void ModSaturation::processChunk (double* data, const float* gainsDb, int n, Channel& c) noexcept
{
    alignas (32) double x[modChunk], clip[modChunk], sine[modChunk], h[modChunk];
    // The drive as advanceDrive steps it, with the division by the ramp length as a product (off by
    // an ulp at most): the recursion is the chunk's longest chain.
    const double inverseLength = 1.0 / (double) rampLength;
    bool anyClip = false;
    for (int i = 0; i < n; ++i)
    {
        const double r = -(double) gainsDb[i];
        if (r > minReductionDb)
        {
            const double d = std::min (r, maxReductionDb);
            c.target = d;
            c.step = (d - c.current) * inverseLength;
            c.remaining = rampLength;
        }
        else if (c.target != 0.0)
        {
            c.target = 0.0;
            c.step = -c.current * inverseLength;
            c.remaining = rampLength;
        }
        if (c.remaining > 0)
        {
            --c.remaining;
            c.current = c.remaining == 0 ? c.target : c.current + c.step;
        }
        clip[i] = c.current * clipPerDb;
        sine[i] = c.current * sinePerDb;
        x[i] = data[i];
        anyClip = anyClip || clip[i] > 0.0;
    }
    const int pairs = (n + 1) / 2;
    if (n % 2 != 0) // pad the last pair
    {
        x[n] = 0.0;
        clip[n] = 0.0;
        sine[n] = 0.0;
    }

    auto* const xv = reinterpret_cast<__m128d*> (x);
    auto* const hv = reinterpret_cast<__m128d*> (h);
    const auto* const clipv = reinterpret_cast<const __m128d*> (clip);
    const auto* const sinev = reinterpret_cast<const __m128d*> (sine);
    if (anyClip)
    {
        const __m128d one = _mm_set1_pd (1.0), clipMix = _mm_set1_pd (clipGain);
        for (int k = 0; k < pairs; ++k)
        {
            const __m128d clipped = _mm_add_pd (_mm_mul_pd (shapers::softClipCubic (_mm_mul_pd (clipv[k], xv[k])), clipMix),
                                                _mm_mul_pd (_mm_sub_pd (one, clipv[k]), xv[k]));
            xv[k] = fastmath::detail::select (_mm_cmpgt_pd (clipv[k], _mm_setzero_pd()), clipped, xv[k]);
        }
    }
#if Z47_X86
    if (useAvx2)
    {
        const int count = (n + 3) / 4 * 4;
        for (int i = n; i < count; ++i) // pad the last register
            x[i] = sine[i] = 0.0;
        sineChainsAvx2 (h, x, sine, count);
    }
    else
#endif
    {
        for (int k = 0; k < pairs; ++k)
            hv[k] = _mm_mul_pd (xv[k], sinev[k]);
        shapeBlock (hv, pairs);
    }

    double state = c.dcState;
    for (int i = 0; i < n; ++i)
    {
        state = (1.0 - pole) * h[i] + pole * state;
        data[i] = (h[i] - state) * sineMix + (1.0 - sine[i]) * x[i];
    }
    c.dcState = state;
}

//==================================================================================================
// Both channels at once: the drive of both steps per sample in one register (a lane each), the
// clip stages and sine chains run four lanes (two samples of both channels) at a time over the
// chunk, and the DC one-poles step per sample, a lane each, rounded as the reference rounds them.
void ModSaturation::process (double* left, double* right, const float* gainsLeft, const float* gainsRight, int n) noexcept
{
    if (right == nullptr || gainsRight == nullptr || ! useAvx2 || dspReference::active())
    {
        process (left, gainsLeft, n, 0);
        if (right != nullptr && gainsRight != nullptr)
            process (right, gainsRight, n, 1);
        return;
    }
#if Z47_X86
    processPairAvx2 (left, right, gainsLeft, gainsRight, n);
#endif
}

#if Z47_X86
namespace
{
constexpr int modGroup = 4; // registers side by side in the memoryless pass
// Samples to a chunk of the two-channel call: one eight-lane pass group, so that even a short call
// has several chunks whose drives step alongside the one-poles of the chunk before.
constexpr int pairChunk = 16;

// Clip stage and sine chain of modGroup registers at a time: the drive (dB) and the signal in, the
// shaped sine (h) and the linear part (l) out.
[[gnu::target ("avx2,fma")]] void modShapers (const double* drive, const double* xs, double* hs, double* ls, int registers,
                                              double clipPerDb, double sinePerDb) noexcept
{
    namespace v4 = shapers::avx2;
    constexpr int N = modGroup;
    const __m256d one = _mm256_set1_pd (1.0);
    const __m256d clipMix = _mm256_set1_pd (clipMixGain);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d clipScale = _mm256_set1_pd (clipPerDb), sineScale = _mm256_set1_pd (sinePerDb);
    for (int k0 = 0; k0 < registers; k0 += N)
    {
        __m256d x[N], clip[N], sine[N], c[N];
        int anyClip = 0;
        for (int j = 0; j < N; ++j)
        {
            const __m256d d = _mm256_load_pd (drive + 4 * (k0 + j));
            x[j] = _mm256_load_pd (xs + 4 * (k0 + j));
            clip[j] = _mm256_mul_pd (d, clipScale);
            sine[j] = _mm256_mul_pd (d, sineScale);
            c[j] = _mm256_mul_pd (clip[j], x[j]);
            anyClip |= _mm256_movemask_pd (_mm256_cmp_pd (clip[j], zero, _CMP_GT_OQ));
        }
        if (anyClip != 0)
        {
            v4::softClipCubics<N> (c);
            for (int j = 0; j < N; ++j)
            {
                const __m256d clipped = _mm256_fmadd_pd (c[j], clipMix, _mm256_mul_pd (_mm256_sub_pd (one, clip[j]), x[j]));
                x[j] = _mm256_blendv_pd (x[j], clipped, _mm256_cmp_pd (clip[j], zero, _CMP_GT_OQ));
            }
        }
        __m256d h[N];
        for (int j = 0; j < N; ++j)
            h[j] = _mm256_mul_pd (x[j], sine[j]);
        v4::sineShapers<N> (h);
        for (int j = 0; j < N; ++j)
        {
            _mm256_store_pd (hs + 4 * (k0 + j), h[j]);
            _mm256_store_pd (ls + 4 * (k0 + j), _mm256_mul_pd (_mm256_sub_pd (one, sine[j]), x[j]));
        }
    }
}

// modShapers eight lanes at a time, the same operations lane by lane, taking the signal straight
// from the channels' n samples (the lanes past them zero).
[[Z47_SHAPERS512_TARGET]] void modShapers512 (const double* drive, const double* left, const double* right, int n, double* hs,
                                              double* ls, int registers, double clipPerDb, double sinePerDb) noexcept
{
    namespace v8 = shapers::avx512;
    constexpr int N = modGroup;
    const __m512d one = v8::set (1.0);
    const __m512d clipMix = v8::set (clipMixGain);
    const __m512d zero = _mm512_setzero_pd();
    const __m512d clipScale = v8::set (clipPerDb), sineScale = v8::set (sinePerDb);
    const __m512i pairs = _mm512_set_epi64 (11, 3, 10, 2, 9, 1, 8, 0); // left 0, right 0, left 1, ...
    for (int k0 = 0; k0 < registers / 2; k0 += N)
    {
        __m512d x[N], clip[N], sine[N], c[N];
        __mmask8 clipping[N];
        unsigned anyClip = 0;
        for (int j = 0; j < N; ++j)
        {
            const __m512d d = _mm512_loadu_pd (drive + 8 * (k0 + j));
            const int first = 4 * (k0 + j), rest = n - first;
            const __mmask8 valid = rest >= 4 ? (__mmask8) 0x0f : rest > 0 ? (__mmask8) ((1u << rest) - 1u) : (__mmask8) 0;
            x[j] = _mm512_permutex2var_pd (_mm512_maskz_loadu_pd (valid, left + first), pairs,
                                           _mm512_maskz_loadu_pd (valid, right + first));
            clip[j] = _mm512_mul_pd (d, clipScale);
            sine[j] = _mm512_mul_pd (d, sineScale);
            c[j] = _mm512_mul_pd (clip[j], x[j]);
            clipping[j] = _mm512_cmp_pd_mask (clip[j], zero, _CMP_GT_OQ);
            anyClip |= clipping[j];
        }
        if (anyClip != 0)
        {
            v8::softClipCubics<N> (c);
            for (int j = 0; j < N; ++j)
            {
                const __m512d clipped = _mm512_fmadd_pd (c[j], clipMix, _mm512_mul_pd (_mm512_sub_pd (one, clip[j]), x[j]));
                x[j] = _mm512_mask_blend_pd (clipping[j], x[j], clipped);
            }
        }
        __m512d h[N];
        for (int j = 0; j < N; ++j)
            h[j] = _mm512_mul_pd (x[j], sine[j]);
        v8::sineShapers<N> (h);
        for (int j = 0; j < N; ++j)
        {
            _mm512_storeu_pd (hs + 8 * (k0 + j), h[j]);
            _mm512_storeu_pd (ls + 8 * (k0 + j), _mm512_mul_pd (_mm512_sub_pd (one, sine[j]), x[j]));
        }
    }
}
} // namespace

namespace
{
// The drives of both channels, a lane each, stepped as advanceDrive steps them (the division by
// the ramp length as a product, off by an ulp at most). Three cases where both channels take the
// same branch of the general step, which the general step gives as they are written here, skip
// the rest of it:
// - both reduce: both ramps restart toward the reductions, and none lands (the length exceeds
//   one), so the drive is current + (d - current) / L alone;
// - neither reduces, both ramps fall toward 0 and neither lands now: current + step;
// - neither reduces and both drives rest at 0: nothing moves.
struct PairDrive
{
    __m128d current, target, step, remaining;
    __m128d length, lengthLessOne, inverseLength;
    bool shortRamp;

    [[gnu::target ("avx2,fma"), gnu::always_inline]] void advance (const float* gainsLeft, const float* gainsRight, int i,
                                                                  double* drive) noexcept
    {
        using shapers::avx2::unfused;
        const __m128d minimum = _mm_set1_pd (ModSaturation::minReductionDb), maximum = _mm_set1_pd (ModSaturation::maxReductionDb);
        const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd (1.0);
        const __m128d r = _mm_set_pd (-(double) gainsRight[i], -(double) gainsLeft[i]);
        const __m128d on = _mm_cmpgt_pd (r, minimum);
        const int reducing = _mm_movemask_pd (on);
        if (reducing == 3 && ! shortRamp)
        {
            target = _mm_min_pd (r, maximum);
            step = unfused (_mm_mul_pd (_mm_sub_pd (target, current), inverseLength));
            current = _mm_add_pd (current, step);
            remaining = lengthLessOne;
            _mm_store_pd (drive + 2 * i, current);
            return;
        }
        if (reducing == 0 && _mm_movemask_pd (_mm_cmpeq_pd (target, zero)) == 3)
        {
            if (_mm_movemask_pd (_mm_cmpgt_pd (remaining, one)) == 3)
            {
                current = _mm_add_pd (current, step);
                remaining = _mm_sub_pd (remaining, one);
                _mm_store_pd (drive + 2 * i, current);
                return;
            }
            if (_mm_movemask_pd (_mm_cmpeq_pd (remaining, zero)) == 3)
            {
                _mm_store_pd (drive + 2 * i, current);
                return;
            }
        }
        const __m128d release = _mm_andnot_pd (on, _mm_cmpneq_pd (target, zero));
        const __m128d restart = _mm_or_pd (on, release);
        const __m128d newTarget = _mm_and_pd (on, _mm_min_pd (r, maximum));
        target = _mm_blendv_pd (target, newTarget, restart);
        step = _mm_blendv_pd (step, _mm_mul_pd (_mm_sub_pd (newTarget, current), inverseLength), restart);
        remaining = _mm_blendv_pd (remaining, length, restart);
        const __m128d active = _mm_cmpgt_pd (remaining, zero);
        remaining = _mm_sub_pd (remaining, _mm_and_pd (active, one));
        const __m128d landing = _mm_and_pd (active, _mm_cmpeq_pd (remaining, zero));
        current = _mm_blendv_pd (current, _mm_add_pd (current, step), active);
        current = _mm_blendv_pd (current, target, landing);
        _mm_store_pd (drive + 2 * i, current);
    }
};

// The DC one-poles of both channels, a lane each, and the output, rounded as the reference rounds them.
struct PairOutput
{
    __m128d state, p, q, sineGain;

    [[gnu::target ("avx2,fma"), gnu::always_inline]] void step (const double* hs, const double* ls, int i, double* left,
                                                               double* right) noexcept
    {
        using shapers::avx2::unfused;
        const __m128d h = _mm_load_pd (hs + 2 * i);
        state = _mm_add_pd (unfused (_mm_mul_pd (q, h)), unfused (_mm_mul_pd (p, state)));
        const __m128d y = _mm_add_pd (unfused (_mm_mul_pd (_mm_sub_pd (h, state), sineGain)), _mm_load_pd (ls + 2 * i));
        _mm_storel_pd (left + i, y);
        _mm_storeh_pd (right + i, y);
    }
};
} // namespace

// Chunk by chunk: the drives of a chunk first, then its clip stages and sine chains, then its DC
// one-poles, with the drives of the next chunk stepping in the same loop (their chains are
// independent, so their latencies overlap).
[[gnu::target ("avx2,fma")]] void ModSaturation::processPairAvx2 (double* left, double* right, const float* gainsLeft,
                                                                   const float* gainsRight, int numSamples) noexcept
{
    constexpr int lanes = 2 * pairChunk + 8 * modGroup;
    alignas (32) double driveA[lanes], driveB[lanes], xs[lanes], hs[lanes], ls[lanes];
    double *drive = driveA, *nextDrive = driveB;

    auto& c0 = channels[0];
    auto& c1 = channels[1];
    const __m128d length = _mm_set1_pd ((double) rampLength);
    PairDrive d { _mm_set_pd (c1.current, c0.current), _mm_set_pd (c1.target, c0.target), _mm_set_pd (c1.step, c0.step),
                  _mm_set_pd ((double) c1.remaining, (double) c0.remaining), length, _mm_sub_pd (length, _mm_set1_pd (1.0)),
                  _mm_set1_pd (1.0 / (double) rampLength), rampLength <= 1 };
    PairOutput out { _mm_set_pd (c1.dcState, c0.dcState), _mm_set1_pd (pole), _mm_set1_pd (1.0 - pole), _mm_set1_pd (sineMix) };

    for (int i = 0, n = std::min (pairChunk, numSamples); i < n; ++i)
        d.advance (gainsLeft, gainsRight, i, drive);
    for (int offset = 0; offset < numSamples; offset += pairChunk)
    {
        const int n = std::min (pairChunk, numSamples - offset);
        const int next = offset + pairChunk;
        const int nextN = std::max (0, std::min (pairChunk, numSamples - next));
        const int group = use512 ? 2 * modGroup : modGroup; // four-lane registers to a pass group
        const int registers = ((n + 1) / 2 + group - 1) / group * group;
        for (int i = 2 * n; i < 4 * registers; ++i) // pad the last group
            drive[i] = 0.0;
        if (use512)
            modShapers512 (drive, left + offset, right + offset, n, hs, ls, registers, clipPerDb, sinePerDb);
        else
        {
            shapers::avx2::interleavePairs (left + offset, right + offset, xs, n);
            for (int i = 2 * n; i < 4 * registers; ++i)
                xs[i] = 0.0;
            modShapers (drive, xs, hs, ls, registers, clipPerDb, sinePerDb);
        }

        const int both = std::min (n, nextN);
        for (int i = 0; i < both; ++i)
        {
            out.step (hs, ls, i, left + offset, right + offset);
            d.advance (gainsLeft + next, gainsRight + next, i, nextDrive);
        }
        for (int i = both; i < n; ++i)
            out.step (hs, ls, i, left + offset, right + offset);
        for (int i = both; i < nextN; ++i)
            d.advance (gainsLeft + next, gainsRight + next, i, nextDrive);
        std::swap (drive, nextDrive);
    }

    _mm_storel_pd (&c0.current, d.current);
    _mm_storeh_pd (&c1.current, d.current);
    _mm_storel_pd (&c0.target, d.target);
    _mm_storeh_pd (&c1.target, d.target);
    _mm_storel_pd (&c0.step, d.step);
    _mm_storeh_pd (&c1.step, d.step);
    c0.remaining = (int32_t) _mm_cvtsd_f64 (d.remaining);
    c1.remaining = (int32_t) _mm_cvtsd_f64 (_mm_unpackhi_pd (d.remaining, d.remaining));
    _mm_storel_pd (&c0.dcState, out.state);
    _mm_storeh_pd (&c1.dcState, out.state);
}
#endif
