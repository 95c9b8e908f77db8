/*
 * Saturates a signal in two stages, each blending shaped and dry signal, with the amounts and
 * makeup gain ramped per sample. The control methods set targets and start ramps; process advances
 * the ramps, then shapes each channel. The DC blockers carry state between samples, separately for
 * each channel and stage.
 */
#include "engine/SoulSaturator.h"

#include "engine/Shapers.h"

#include <algorithm>
#include <cmath>

SoulSaturator::SoulSaturator() : sineMix (sineMixGain), clipGain (clipMixGain)
{
    dcState.fill (sineShaperRest);
}

void SoulSaturator::prepare (double oversampledRate)
{
    rate = oversampledRate;
    rampLength = std::max<int32_t> (1, (int32_t) std::lround (rate * rampSeconds));
    pole = dcBlockerPole (cutoff, rate);
    reset();
}

void SoulSaturator::reset() noexcept
{
    // Seeded with the shaper's output at zero input, so silence gives exactly zero from the first
    // sample instead of a decaying offset.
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
        // Tiny amounts become exact zeros, which lets processSample take its gain-only path. A
        // soul of 100 gives 0.1 for the sine and 0.08 for the clipper.
        return a > 1e-4f ? (double) a : 0.0;
    };
    const double newSine = amount (soul * 0.1f / 100.0f);
    const double newClip = amount (soul * 0.08f / 100.0f);
    // Returning on unchanged targets keeps repeated calls from restarting a ramp under way.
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
        // The first stage changes shaper with the mode, so its DC state starts afresh. This also
        // lands the amount ramps at once.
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
    // At 3 Hz and 88.2 kHz the pole is about 0.99979. The DC state is kept.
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

    // The second stage scales its whole input by A, so it adds nothing at A = 0 once its DC state
    // is at rest.
    const double t = A * (softClipCubic (B * y1) * clipGain + (1.0 - B) * y1);
    // Entries 2 and 3 belong to this stage; sharing the first stage's entries would mix two
    // different DC levels.
    return y1 + softClipCubic (t) * clipGain - dcBlockedSine (t, dcState[(size_t) channel + 2], pole, sineMix);
}

void SoulSaturator::process (double* left, double* right, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        // Once per sample, before both channels, so left and right get the same gains.
        advanceRamps();
        left[i] = processSample (left[i], 0);
        if (right != nullptr)
            right[i] = processSample (right[i], 1);
    }
}
