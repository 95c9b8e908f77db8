/*
 * Computes a wet signal as the difference of two saturations and adds it to the input in place.
 * updateGains and the fade calls set ramp targets, and process advances the ramps one step per
 * sample while it filters. processReference does the work sample by sample, processChunk does the
 * same steps in short chunks with both channels in one vector. The shelf filters and dcState carry
 * over from call to call, so blocks must arrive in order, after prepare has set the coefficients
 * for the rate.
 */
#include "engine/stages/O2Stage.h"

#include "engine/dsp/DspReference.h"
#include "engine/dsp/Shapers.h"
#include "engine/simd/O2Kernels.h"
#include "engine/simd/ShapersAvx2.h"
#include "engine/simd/ShapersAvx512.h"

#include <algorithm>
#include <cmath>

O2Stage::O2Stage() : sineMix (sineMixGain), clipGain (clipMixGain)
{
    shapeBlock = shapers::pickSineShapeBlock();
    useAvx2 = shapers::avx2::available();
    use512 = shapers::avx512::available();
    makeup = Ramp { { 1.0, 0.0, 0 }, 1.0 };
    fade = Ramp { { 1.0, 0.0, 0 }, 1.0 };
    dcState.fill (sineShaperRest);
}

void O2Stage::prepare (double oversampledRate)
{
    rate = oversampledRate;
    shapeBlock = shapers::pickSineShapeBlock();
    useAvx2 = shapers::avx2::available();
    use512 = shapers::avx512::available();
    // At 176.4 kHz the 0.05 s ramp is 8820 samples; the lower bound of 1 keeps the length positive
    // at very low rates.
    rampLength = std::max<int32_t> (1, (int32_t) std::lround (rate * rampSeconds));
    pole = dcBlockerPole (cutoff, rate);
    shelf.prepare (rate, shelfFrequencyHz, -shelfCutDb);
    reset();
}

// Asking for the wide pass has an effect only where AVX2 and AVX-512 are both available.
void O2Stage::setWide512 (bool use) noexcept
{
    use512 = use && useAvx2 && shapers::avx512::available();
}

// Gives both paths the same DC state, so the settled test in process holds right afterwards. The
// amounts land on their present targets, while the fade is forced fully in.
void O2Stage::reset() noexcept
{
    dcState.fill (sineShaperRest);
    shelf.reset();
    clipAmount.land();
    sineAmount.land();
    o2Amount.land();
    makeup.land();
    fade.target = 1.0;
    fade.land();
}

void O2Stage::setCutoff (float cutoffHz) noexcept
{
    cutoff = (double) cutoffHz;
    pole = dcBlockerPole (cutoff, rate);
}

int32_t O2Stage::getFadeLength() const noexcept
{
    return std::max<int32_t> (1, (int32_t) std::lround (rate * fadeSeconds));
}

// Setting an unchanged target does not restart a ramp, so repeated calls with the same values let
// it run on. With o2 and its control at 1, the added amount is 0.22 and the make-up is -2.5 dB, a
// gain of about 0.75.
void O2Stage::updateGains (double soulClipTarget, double soulSineTarget, double o2, float o2Control) noexcept
{
    clipAmount.setTarget (soulClipTarget, rampLength);
    sineAmount.setTarget (soulSineTarget, rampLength);
    o2Amount.setTarget (o2 * o2Scale, rampLength);
    makeup.setTarget (std::pow (10.0, -2.5 * (double) o2Control / 20.0), rampLength);
}

void O2Stage::fadeIn() noexcept
{
    if (fade.current <= 0.0 && fade.target <= 0.0)
    {
        reset();
        // reset has just put the fade at 1. Without going back to 0 here, setTarget would find its
        // target already reached and the stage would come in without a fade.
        fade.current = 0.0;
        fade.target = 0.0;
    }
    fade.setTarget (1.0, getFadeLength());
}

void O2Stage::fadeOut() noexcept
{
    fade.setTarget (0.0, getFadeLength());
}

// Leaves both the fade and its target at 0, the condition under which fadeIn clears the filter
// states first.
void O2Stage::silence() noexcept
{
    fade.target = 0.0;
    fade.land();
}

bool O2Stage::isActive() const noexcept
{
    const bool running = clipAmount.remaining > 0 || sineAmount.remaining > 0 || o2Amount.remaining > 0
                         || makeup.remaining > 0 || fade.remaining > 0;
    return isFadedIn() && running;
}

// The clip amount is both the drive and the mix: at 0.25 the clipper sees v * 0.25, and 0.75 of v
// is added back. The sine step has no shortcut at zero, so the DC state keeps following the
// signal.
double O2Stage::saturate (double v, double clip, double sine, double& state) const noexcept
{
    if (clip > 0.0)
        v = softClipCubic (v * clip) * clipGain + (1.0 - clip) * v;
    return dcBlockedSine (v * sine, state, pole, sineMix) + (1.0 - sine) * v;
}

using o2Kernels::o2Chunk;
using o2Kernels::storeDcStates;

void O2Stage::process (double* left, double* right, int numSamples, [[maybe_unused]] dynamicsKernels::SeriesTap* tap) noexcept
{
    // With the O2 amount at zero both paths get the same input and amounts, and differ only by
    // their DC states. Once these agree to within settleEpsilon, the difference can be skipped and
    // the input left as it is.
    const bool settled = std::abs (dcState[0] - dcState[2]) < settleEpsilon
                         && std::abs (dcState[1] - dcState[3]) < settleEpsilon;
    if (o2Amount.current <= 0.0 && o2Amount.target <= 0.0 && settled)
    {
        // The skipped samples would have advanced the ramps. Landing them prevents an old ramp
        // from resuming when the stage is next needed.
        clipAmount.land();
        sineAmount.land();
        o2Amount.land();
        makeup.land();
        fade.land();
        return;
    }

    if (dspReference::active())
    {
        processReference (left, right, numSamples);
        return;
    }
#if Z47_X86
    if (useAvx2)
    {
        processAvx2 (left, right, numSamples, tap);
        return;
    }
#endif
    // processChunk keeps its values in arrays of o2Chunk entries, so longer blocks are split and
    // the last piece may be shorter.
    for (int offset = 0; offset < numSamples; offset += o2Chunk)
    {
        double* const r = right != nullptr ? right + offset : nullptr;
        const int n = std::min (o2Chunk, numSamples - offset);
        processChunk (left + offset, r, n);
    }
}

void O2Stage::processReference (double* left, double* right, int numSamples) noexcept
{
    const int channels = right != nullptr ? 2 : 1;
    double* data[2] = { left, right };
    for (int i = 0; i < numSamples; ++i)
    {
        clipAmount.advance();
        sineAmount.advance();
        o2Amount.advance();
        makeup.advance();
        fade.advance();
        // Limited to 1 so that the dry share, 1 minus the amount, does not turn negative: 0.9 +
        // 0.22 counts as 1.
        const double sumClip = std::min (clipAmount.current + o2Amount.current, 1.0);
        const double sumSine = std::min (sineAmount.current + o2Amount.current, 1.0);
        const double gain = makeup.current * fade.current;

        for (int ch = 0; ch < channels; ++ch)
        {
            const double x = data[ch][i];
            // The emphasis filter has state, so it runs once per sample and both paths share its
            // result.
            const double e = shelf.emphasis (x, ch);
            const double sum = saturate (e, sumClip, sumSine, dcState[(size_t) ch]);
            const double base = saturate (e, clipAmount.current, sineAmount.current, dcState[(size_t) ch + 2]);
            data[ch][i] = x + shelf.deEmphasis (sum - base, ch) * gain;
        }
    }
}

// The fast path: both channels in one __m128d, in chunks whose ramp values are taken first; the
// shelf filters and DC one-poles recur per sample, the shapers run as independent loops.
void O2Stage::processChunk (double* left, double* right, int n) noexcept
{
    alignas (16) double sumClip[o2Chunk], sumSine[o2Chunk], clip[o2Chunk], sine[o2Chunk], gain[o2Chunk];
    for (int i = 0; i < n; ++i)
    {
        clipAmount.advance();
        sineAmount.advance();
        o2Amount.advance();
        makeup.advance();
        fade.advance();
        sumClip[i] = std::min (clipAmount.current + o2Amount.current, 1.0);
        sumSine[i] = std::min (sineAmount.current + o2Amount.current, 1.0);
        clip[i] = clipAmount.current;
        sine[i] = sineAmount.current;
        gain[i] = makeup.current * fade.current;
    }

    const bool stereo = right != nullptr;
    auto& pre = shelf.emphasisFilter();
    auto& post = shelf.deEmphasisFilter();
    __m128d x[o2Chunk], vSum[o2Chunk], vBase[o2Chunk], h[2 * o2Chunk];
    __m128d* const hSum = h;
    // The base path starts right after the n values of the sum path, not at o2Chunk, so one
    // shapeBlock call can cover 2 * n adjacent entries even in a short chunk.
    __m128d* const hBase = h + n;

    const __m128d one = _mm_set1_pd (1.0);
    const __m128d clipMix = _mm_set1_pd (clipGain);
    auto clipStage = [&] (__m128d v, double amount) noexcept
    {
        if (! (amount > 0.0))
            return v;
        const __m128d c = _mm_set1_pd (amount);
        return _mm_add_pd (_mm_mul_pd (shapers::softClipCubic (_mm_mul_pd (v, c)), clipMix),
                           _mm_mul_pd (_mm_sub_pd (one, c), v));
    };
    auto emphasis = pre.loadLanes (stereo);
    for (int i = 0; i < n; ++i)
    {
        // _mm_set_pd takes the high lane first, so left is in the low lane. Mono fills both lanes
        // with left, and right is never read.
        x[i] = stereo ? _mm_set_pd (right[i], left[i]) : _mm_set1_pd (left[i]);
        const __m128d e = pre.step (x[i], emphasis);
        vSum[i] = clipStage (e, sumClip[i]);
        vBase[i] = clipStage (e, clip[i]);
        hSum[i] = _mm_mul_pd (vSum[i], _mm_set1_pd (sumSine[i]));
        hBase[i] = _mm_mul_pd (vBase[i], _mm_set1_pd (sine[i]));
    }
    pre.storeLanes (emphasis, stereo);
    shapeBlock (h, 2 * n);

    const __m128d p = _mm_set1_pd (pole);
    const __m128d q = _mm_set1_pd (1.0 - pole);
    const __m128d sineGain = _mm_set1_pd (sineMix);
    __m128d sumState = _mm_set_pd (stereo ? dcState[1] : dcState[0], dcState[0]);
    __m128d baseState = _mm_set_pd (stereo ? dcState[3] : dcState[2], dcState[2]);
    auto deEmphasis = post.loadLanes (stereo);
    for (int i = 0; i < n; ++i)
    {
        // The one-pole average takes in the new sample before it is subtracted, which removes the
        // slow offset that the shaper adds. The two paths average separately.
        sumState = _mm_add_pd (_mm_mul_pd (q, hSum[i]), _mm_mul_pd (p, sumState));
        baseState = _mm_add_pd (_mm_mul_pd (q, hBase[i]), _mm_mul_pd (p, baseState));
        const __m128d sum = _mm_add_pd (_mm_mul_pd (_mm_sub_pd (hSum[i], sumState), sineGain),
                                        _mm_mul_pd (_mm_sub_pd (one, _mm_set1_pd (sumSine[i])), vSum[i]));
        const __m128d base = _mm_add_pd (_mm_mul_pd (_mm_sub_pd (hBase[i], baseState), sineGain),
                                         _mm_mul_pd (_mm_sub_pd (one, _mm_set1_pd (sine[i])), vBase[i]));
        const __m128d d = post.step (_mm_sub_pd (sum, base), deEmphasis);
        const __m128d y = _mm_add_pd (x[i], _mm_mul_pd (d, _mm_set1_pd (gain[i])));
        // The low lane is left. The high lane is stored only in stereo, as right is null in mono.
        _mm_storel_pd (left + i, y);
        if (stereo)
            _mm_storeh_pd (right + i, y);
    }
    post.storeLanes (deEmphasis, stereo);
    storeDcStates (dcState, sumState, baseState, stereo);
}

