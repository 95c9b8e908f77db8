/*
 * Squares the signal, follows it with a decaying peak and a one-pole mean, and averages values
 * derived from their ratio over a frame. A frame can span several analyse calls, and its end is
 * tested only after a whole call, so a longer call puts its extra samples in the same frame.
 * prepare sets the pole and restarts the frame but keeps followers and statistics; reset clears
 * those too.
 */
#include "engine/dsp/ProgramTimingAnalyser.h"

#include <algorithm>
#include <cmath>

void ProgramTimingAnalyser::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    constexpr double meanTimeSeconds = 0.2;
    pole = std::exp (-1.0 / (meanTimeSeconds * sampleRate));
    inputWeight = 1.0 - pole;
    framePosition = 0;
    frameSamples = 0;
    attackSum = 0.0;
    releaseSum = 0.0;
}

void ProgramTimingAnalyser::reset() noexcept
{
    attackCandidate = releaseCandidate = 0.0;
    attackStatistic = releaseStatistic = 0.0;
    peakPower = meanPower = 0.0;
    crest = 0.0;
    framePosition = frameSamples = 0;
    attackSum = releaseSum = 0.0;
}

bool ProgramTimingAnalyser::analyse (const double* signal, int count) noexcept
{
    // At a frame's first sample, followers still at zero take its power, so the ratio starts at 1
    // instead of overshooting.
    if (count > 0 && frameSamples == 0)
    {
        const auto first = signal[0] * signal[0];
        if (peakPower == 0.0)
            peakPower = first;
        if (meanPower == 0.0)
            meanPower = first;
        attackSum = releaseSum = 0.0;
    }

    for (int i = 0; i < count; ++i)
    {
        const auto p = signal[i] * signal[i];
        meanPower = pole * meanPower + inputWeight * p;
        peakPower = std::max (pole * peakPower + inputWeight * p, p);

        const auto ratio = peakPower / meanPower;
        // Silence gives 0 / 0; such samples add nothing to the sums but still count in the
        // divisor.
        crest = ratio > 0.0 ? ratio : 0.0; // a ratio that is not a number counts as 0

        if (crest > 0.0)
        {
            // A crest of 2 gives 0.08 for attack and 1 - 0.08 = 0.92 for release.
            attackCandidate = 2.0 * attackWeight / crest;
            releaseCandidate = 2.0 * releaseWeight / crest - attackCandidate;
            attackSum += attackCandidate;
            releaseSum += releaseCandidate;
        }
    }

    if (count > 0)
    {
        framePosition += count;
        frameSamples += count;
    }

    // After setFramePosition (1000) with a length of 1024, 24 samples complete the frame and the
    // sums are divided by 24.
    if (framePosition >= frameLength && frameSamples > 0)
    {
        attackStatistic = attackSum / frameSamples;
        releaseStatistic = releaseSum / frameSamples;
        framePosition = frameSamples = 0;
        return true;
    }
    return false;
}

void ProgramTimingAnalyser::setFrameLength (int n) noexcept
{
    if (n > 0 && n != frameLength)
    {
        frameLength = n;
        framePosition = frameSamples = 0;
    }
}

void ProgramTimingAnalyser::setFramePosition (int p) noexcept
{
    if (p != framePosition)
    {
        framePosition = p;
        frameSamples = 0;
    }
}
