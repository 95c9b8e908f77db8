#include "engine/dsp/ModSaturation.h"

#include "engine/dsp/DspReference.h"
#include "engine/dsp/Shapers.h"
#include "engine/simd/ModKernels.h"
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
        modKernels::sineChainsAvx2 (h, x, sine, count);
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

