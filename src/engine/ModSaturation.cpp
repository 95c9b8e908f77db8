/*
 * Saturates each sample in proportion to the current gain reduction: a cubic soft clip, then a
 * DC-blocked sine shaper, each blended with its own input. processSample smooths the reduction per
 * channel and derives both blends from it. prepare sets the ramp length and the DC pole for the
 * rate, then resets.
 */
#include "engine/ModSaturation.h"

#include "engine/DspReference.h"
#include "engine/Shapers.h"

#include <algorithm>
#include <cmath>

ModSaturation::ModSaturation() : clipGain (clipMixGain), sineMix (sineMixGain)
{
    reset();
}

void ModSaturation::prepare (double oversampledRate)
{
    rate = oversampledRate;
    rampLength = std::max<int32_t> (1, (int32_t) std::floor (rate * rampSeconds));
    pole = dcBlockerPole (cutoff, rate);
    reset();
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

double ModSaturation::processSample (double x, double gainDb, int ch) noexcept
{
    auto& c = channels[(size_t) ch];
    const double r = -gainDb;

    // The ramp restarts on every sample here, so current closes 1/rampLength of the gap each time:
    // with length 100 and d = 6 it goes from 0 to 0.06, then 0.1194.
    if (r > minReductionDb)
    {
        const double d = std::min (r, maxReductionDb);
        c.target = d;
        c.step = (d - c.current) / (double) rampLength;
        c.remaining = rampLength;
    }
    else if (c.target != 0.0)
    {
        // Clearing target lets this branch run once per release, which is therefore a straight
        // line ending exactly on 0.
        c.target = 0.0;
        c.step = -c.current / (double) rampLength;
        c.remaining = rampLength;
    }

    if (c.remaining > 0)
    {
        --c.remaining;
        c.current = c.remaining == 0 ? c.target : c.current + c.step;
    }

    const double clip = c.current * clipPerDb;
    const double sine = c.current * sinePerDb;
    if (clip > 0.0)
        x = softClipCubic (clip * x) * clipGain + (1.0 - clip) * x;
    if (dspReference::active())
        return dcBlockedSine (x * sine, c.dcState, pole, sineMix) + (1.0 - sine) * x;
    return shapers::dcBlockedSine (x * sine, c.dcState, pole, sineMix) + (1.0 - sine) * x;
}
