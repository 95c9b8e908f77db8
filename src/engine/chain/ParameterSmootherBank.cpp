/*
 * Glides parameter values towards raw targets held in atomics, moving in normalised positions and
 * converting back to raw values for output. prepare settles the entries on their targets. After
 * that refreshTargets picks up new targets and any pending snap, advance moves the positions, and
 * computeOutputs forms the values that dispatch hands out. A target stored between two refreshes
 * has no effect until the second one.
 */
#include "engine/chain/ParameterSmootherBank.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr double glideTimeSeconds = 0.005;
constexpr double fastestRangeSeconds = 0.08;

// Compares bit patterns, so a NaN equals an identical NaN, while 0.0 and -0.0 differ.
bool sameBits (float a, float b) noexcept
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}
} // namespace

bool ParameterSmootherBank::Entry::isMoving (int rampLength) const noexcept
{
    // Reaching the target is not enough: the output is refreshed separately in computeOutputs, so
    // the entry counts as moving until that output carries the exact raw target.
    return current != target || sinceSnap < rampLength || ! sameBits (output, targetRawSeen) || std::isnan (output);
}

bool ParameterSmootherBank::add (const juce::String& id, const juce::RangedAudioParameter* parameter,
                                 float initialValue, int tag)
{
    if (parameter == nullptr || count >= maxEntries)
        return false;
    auto& e = entries[(size_t) count++];
    e.id = id;
    e.range = &parameter->getNormalisableRange();
    e.targetRaw.store (initialValue);
    e.tag = tag;
    e.sinceSnap = rampLength;
    e.moving = false;
    return true;
}

double ParameterSmootherBank::normalised (const Entry& e, float raw) const noexcept
{
    const auto& r = *e.range;
    const auto clamped = juce::jlimit (r.start, r.end, raw);
    return (double) r.convertTo0to1 (clamped);
}

void ParameterSmootherBank::prepare (double sampleRate) noexcept
{
    const auto rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    // The crossfade length in whole samples: 44100 Hz gives 220.5, floored to 220.
    rampLength = juce::jmax (1, (int) std::floor (glideTimeSeconds * rate));
    snapPending.store (0);
    gridPhase = 0;

    for (int i = 0; i < count; ++i)
    {
        auto& e = entries[(size_t) i];
        e.coefficient = 1.0 / (glideTimeSeconds * rate);
        e.maxStep = 1.0 / (fastestRangeSeconds * rate);
        e.minStep = 1.0 / rate;
        const auto raw = e.targetRaw.load();
        e.targetRawSeen = e.output = raw;
        e.target = e.targetSeen = e.current = normalised (e, raw);
        e.crossfadeStart = raw;
        e.sinceSnap = rampLength;
        e.moving = false;
    }
}

void ParameterSmootherBank::setTargetRaw (const juce::String& id, float value) noexcept
{
    // The loop does not stop at the first match, because several entries may share an ID.
    for (int i = 0; i < count; ++i)
        if (entries[(size_t) i].id == id)
            entries[(size_t) i].targetRaw.store (value);
}

void ParameterSmootherBank::refreshTargets() noexcept
{
    // The exchange consumes the request, so one snap acts once and a request arriving later waits
    // for the next refresh.
    const bool snap = snapPending.exchange (0) != 0;
    for (int i = 0; i < count; ++i)
    {
        auto& e = entries[(size_t) i];
        e.targetRawSeen = e.targetRaw.load();
        e.targetSeen = e.target = normalised (e, e.targetRawSeen);
        if (snap)
        {
            e.current = e.target;
            e.crossfadeStart = e.output;
            e.sinceSnap = (sameBits (e.output, e.targetRawSeen) && ! std::isnan (e.output)) ? rampLength : 0;
        }
    }
}

void ParameterSmootherBank::advance (int n) noexcept
{
    n = juce::jlimit (0, gridSize, n);
    for (int i = 0; i < count; ++i)
    {
        auto& e = entries[(size_t) i];
        for (int k = 0; k < n && e.current != e.target; ++k)
        {
            const auto d = e.target - e.current;
            // At 48 kHz the limits are 1/48000 and 1/3840 per sample and the coefficient is 1/240.
            // Distances above 0.0625 therefore move at the upper limit, and those below 0.005 at
            // the lower one, which lets the glide finish.
            const auto step = juce::jlimit (e.minStep, e.maxStep, std::abs (d) * e.coefficient);
            // Landing exactly on the target prevents overshoot and lets the equality tests end the
            // glide.
            if (step >= std::abs (d))
                e.current = e.target;
            else
                e.current += d > 0.0 ? step : -step;
        }
        e.sinceSnap = juce::jmin (e.sinceSnap + n, rampLength);
    }
    gridPhase = (gridPhase + n) % gridSize;
}

bool ParameterSmootherBank::isMoving() const noexcept
{
    for (int i = 0; i < count; ++i)
        if (entries[(size_t) i].isMoving (rampLength))
            return true;
    return false;
}

void ParameterSmootherBank::computeOutputs() noexcept
{
    for (int i = 0; i < count; ++i)
    {
        auto& e = entries[(size_t) i];
        // A settled entry takes the raw target itself, since a round trip through the range could
        // change its bits and keep isMoving true.
        double v = e.current != e.target
                       ? (double) e.range->convertFrom0to1 ((float) juce::jlimit (0.0, 1.0, e.current))
                       : (double) e.targetRawSeen;
        if (e.sinceSnap < rampLength)
            v = e.crossfadeStart + ((double) e.sinceSnap / (double) rampLength) * (v - e.crossfadeStart);
        e.output = (float) v;
    }
}
