/*
 * Saturates one or two channels in two stages: a first stage that blends in either a cubic clip or
 * a DC-blocked sine depending on the mod mode, then a second that adds a clipped and subtracts a
 * sine-shaped copy of the result. Three ramps, for the sine amount, clip amount and makeup gain,
 * move once per sample frame and are shared by both channels. process picks between the per-sample
 * reference, a gain-only shortcut and chunked SIMD paths. The chunked code has to advance the
 * ramps and DC states just as processSample does.
 */
#include "engine/dsp/SoulSaturator.h"

#include "engine/dsp/DspReference.h"
#include "engine/dsp/Shapers.h"
#include "engine/simd/ShapersAvx2.h"
#include "engine/simd/SoulKernels.h"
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
    // At least one sample, so a very low rate cannot produce an empty ramp.
    rampLength = std::max<int32_t> (1, (int32_t) std::lround (rate * rampSeconds));
    pole = dcBlockerPole (cutoff, rate);
    // Comes last because it lands the ramps and refills the DC states once the new rate, ramp
    // length and pole are in place.
    reset();
}

void SoulSaturator::setWide512 (bool use) noexcept
{
    // A request for the wide path is honoured only if AVX2 is also in use, since process chooses
    // its chunk routine by useAvx2 alone.
    use512 = use && useAvx2 && shapers::avx512::available();
}

void SoulSaturator::reset() noexcept
{
    // The DC states go back to sineShaperRest, not to zero, and the ramps jump straight to their
    // targets without gliding.
    dcState.fill (sineShaperRest);
    sineAmount.land (sineTarget);
    clipAmount.land (clipTarget);
    makeup.land (activeMakeupTarget());
}

void SoulSaturator::setAmounts (float soul) noexcept
{
    auto amount = [] (float scaled)
    {
        // Tiny amounts become exactly 0, which is what the bypass tests look for. A soul of 100
        // gives 0.1 for the sine and 0.08 for the clip, while 0.05 gives 0.00005 for the sine and
        // so 0.
        const float a = std::clamp (scaled, 0.0f, 1.0f);
        return a > 1e-4f ? (double) a : 0.0;
    };
    const double newSine = amount (soul * 0.1f / 100.0f);
    const double newClip = amount (soul * 0.08f / 100.0f);
    // Repeated calls with the same setting must not restart ramps that are already under way.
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
    // The two modes use different first stages and makeup gains, so a switch starts from fresh DC
    // states. This reset lands on the makeup targets already stored; if soul changed too, the code
    // below then ramps to the new one.
    if (mode != modMode)
    {
        modMode = mode;
        reset();
    }
    const double s = (double) soul;
    // At soul 50 the exponents work out to -0.05 dB, a gain of about 0.994, and for the mod mode
    // to -0.65 dB, about 0.928.
    const double plain = std::pow (10.0, -(s * 0.3 / 100.0 - 0.1) / 20.0);  // +0.1 dB .. -0.2 dB
    const double withMod = std::pow (10.0, -(s * 0.7 / 100.0 + 0.3) / 20.0); // -0.3 dB .. -1.0 dB
    if (plain == makeupTarget && withMod == makeupTargetMod)
        return;
    // Both targets are kept up to date whichever mode is active, so a later mode switch can land
    // on the right one at once.
    makeupTarget = plain;
    makeupTargetMod = withMod;
    makeup.restart (activeMakeupTarget(), rampLength);
}

void SoulSaturator::setCutoff (float cutoffHz) noexcept
{
    cutoff = (double) cutoffHz;
    // Only the pole changes; the DC states carry on from their present values.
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
    // With both amounts at zero only the makeup gain applies, and the DC states are left
    // untouched. The chunked path has to skip the same samples to stay in step.
    if (A <= 0.0 && B <= 0.0)
        return x * G;

    double y1;
    if (modMode == 1)
        y1 = (softClipCubic (B * x) * clipGain + (1.0 - B) * x) * G;
    else
        y1 = (dcBlockedSine (A * x, dcState[(size_t) channel], pole, sineMix) + (1.0 - A) * x) * G;

    // The second stage clips the first stage's output by B and scales it by A. Its sine uses
    // states 2 and 3, apart from the first stage's 0 and 1, because the two DC levels differ.
    const double t = A * (softClipCubic (B * y1) * clipGain + (1.0 - B) * y1);
    return y1 + softClipCubic (t) * clipGain - dcBlockedSine (t, dcState[(size_t) channel + 2], pole, sineMix);
}

void SoulSaturator::processReference (double* left, double* right, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        // One advance per frame, before the samples, so left and right see the same amounts.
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
using soulKernels::soulChunk;

inline __m128d loadPair (const double* left, const double* right, int i) noexcept
{
    // A mono input fills both lanes, and storePair then writes only the low one.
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

    // The shortcut is valid only when no ramp is running, as a ramp leaving zero would need the
    // shaping below. A gain of exactly 1 leaves the buffers unwritten.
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
        // The null pointer has to stay null for mono, because adding an offset would make the
        // later null tests fail.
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
    // Takes all n ramp steps before any audio work, so the early return below leaves the ramps
    // just as far along as the full path.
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
    // The DC estimate is q times the input plus p times the old estimate. The weights add up to 1,
    // so a constant input draws the estimate to its own level and the difference fades to zero.
    const __m128d q = _mm_set1_pd (1.0 - pole);
    const bool stereo = right != nullptr;

    // x keeps the dry input to the end, because inactive samples are written from it in the last
    // loop.
    __m128d x[soulChunk], h[soulChunk], y1[soulChunk];
    for (int i = 0; i < n; ++i)
        x[i] = loadPair (left, right, i);

    // First stage.
    if (modMode == 1)
    {
        // Inactive samples are computed here too; their y1 is never read afterwards.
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
        // Shapes the whole chunk in place, inactive samples included, since there is no recursion
        // in this step.
        shapeBlock (h, n);
        // For mono the left state is repeated in the high lane, so both lanes hold the same values
        // and only the low one is stored back.
        __m128d state = _mm_set_pd (stereo ? dcState[1] : dcState[0], dcState[0]);
        for (int i = 0; i < n; ++i)
        {
            // Skipping keeps the DC state frozen for this sample, matching the early return in
            // processSample.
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
            // The shaper runs over all n entries, so this one needs a defined value; in the mod
            // mode nothing has written h before this loop.
            h[i] = _mm_setzero_pd();
            continue;
        }
        const __m128d B = _mm_set1_pd (b[i]);
        const __m128d clipped = _mm_mul_pd (shapers::softClipCubic (_mm_mul_pd (B, y1[i])), clipMix);
        const __m128d t = _mm_mul_pd (_mm_set1_pd (a[i]), _mm_add_pd (clipped, _mm_mul_pd (_mm_sub_pd (one, B), y1[i])));
        h[i] = t;
        // The clipped part is added now because h is about to be overwritten by the shaper. The
        // final loop then has only the sine part to subtract.
        y1[i] = _mm_add_pd (y1[i], _mm_mul_pd (shapers::softClipCubic (t), clipMix));
    }
    shapeBlock (h, n);
    __m128d state = _mm_set_pd (stereo ? dcState[3] : dcState[2], dcState[2]);
    for (int i = 0; i < n; ++i)
    {
        if (! active[i])
        {
            // Gain only, from the saved input, with the second DC state left as it was.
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

