#include "engine/O2Stage.h"

#include "engine/Shapers.h"

#include <algorithm>
#include <cmath>

O2Stage::O2Stage() : sineMix (sineMixGain), clipGain (clipMixGain)
{
    makeup = Ramp { { 1.0, 0.0, 0 }, 1.0 };
    fade = Ramp { { 1.0, 0.0, 0 }, 1.0 };
    dcState.fill (sineShaperRest);
}

void O2Stage::prepare (double oversampledRate)
{
    rate = oversampledRate;
    rampLength = std::max<int32_t> (1, (int32_t) std::lround (rate * rampSeconds));
    pole = dcBlockerPole (cutoff, rate);
    shelf.prepare (rate, shelfFrequencyHz, -shelfCutDb);
    reset();
}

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
        fade.current = 0.0;
        fade.target = 0.0;
    }
    fade.setTarget (1.0, getFadeLength());
}

void O2Stage::fadeOut() noexcept
{
    fade.setTarget (0.0, getFadeLength());
}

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

double O2Stage::saturate (double v, double clip, double sine, double& state) const noexcept
{
    if (clip > 0.0)
        v = softClipCubic (v * clip) * clipGain + (1.0 - clip) * v;
    return dcBlockedSine (v * sine, state, pole, sineMix) + (1.0 - sine) * v;
}

void O2Stage::process (double* left, double* right, int numSamples) noexcept
{
    const bool settled = std::abs (dcState[0] - dcState[2]) < settleEpsilon
                         && std::abs (dcState[1] - dcState[3]) < settleEpsilon;
    if (o2Amount.current <= 0.0 && o2Amount.target <= 0.0 && settled)
    {
        clipAmount.land();
        sineAmount.land();
        o2Amount.land();
        makeup.land();
        fade.land();
        return;
    }

    const int channels = right != nullptr ? 2 : 1;
    double* data[2] = { left, right };
    for (int i = 0; i < numSamples; ++i)
    {
        clipAmount.advance();
        sineAmount.advance();
        o2Amount.advance();
        makeup.advance();
        fade.advance();
        const double sumClip = std::min (clipAmount.current + o2Amount.current, 1.0);
        const double sumSine = std::min (sineAmount.current + o2Amount.current, 1.0);
        const double gain = makeup.current * fade.current;

        for (int ch = 0; ch < channels; ++ch)
        {
            const double x = data[ch][i];
            const double e = shelf.emphasis (x, ch);
            const double sum = saturate (e, sumClip, sumSine, dcState[(size_t) ch]);
            const double base = saturate (e, clipAmount.current, sineAmount.current, dcState[(size_t) ch + 2]);
            data[ch][i] = x + shelf.deEmphasis (sum - base, ch) * gain;
        }
    }
}
