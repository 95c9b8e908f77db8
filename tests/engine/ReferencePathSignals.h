#pragma once

// Material and a measure for the tests that render a unit through its optimised path and through
// its reference path (dspReference::Scope) and compare.
#include "engine/simd/InstructionSets.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace referencepath
{
// Seeded noise plus a sine, hot (peaks near 4) for the first half, then a decay to about -200 dB so
// that the filter states pass through the range where they snap to zero.
inline std::vector<double> hotThenQuiet (size_t length, uint32_t seed, double frequencyPerSample = 0.013)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> white (-1.0, 1.0);
    std::vector<double> x (length);
    const size_t half = length / 2;
    for (size_t i = 0; i < length; ++i)
    {
        const double level = i < half ? 2.0 : 2.0 * std::pow (10.0, -10.0 * (double) (i - half) / (double) (length - half));
        x[i] = level * (white (random) + std::sin (frequencyPerSample * (double) i));
    }
    return x;
}

// Energy of the difference over the energy of the reference, in dB; -400 when they are identical.
inline double differenceDb (const std::vector<double>& optimised, const std::vector<double>& reference)
{
    double diff = 0.0, signal = 0.0;
    for (size_t i = 0; i < reference.size(); ++i)
    {
        diff += (optimised[i] - reference[i]) * (optimised[i] - reference[i]);
        signal += reference[i] * reference[i];
    }
    if (diff == 0.0)
        return -400.0;
    return signal > 0.0 ? 10.0 * std::log10 (diff / signal) : 400.0;
}

// Where swept noise falls silent and where it peaks: samples with i % silencePeriod >=
// silenceFrom are 0, samples with i % peakPeriod == 0 (when peakPeriod > 0) are peak.
struct SweptNoiseShape
{
    int silencePeriod, silenceFrom, peakPeriod;
    double peak;
};

// Seeded noise sweeping slowly over loDb..hiDb, with silent stretches and isolated peaks: quiet and
// hot material, and every region of a curve.
inline std::vector<double> sweptNoise (int n, double loDb, double hiDb, uint32_t seed, double cyclesPerSample,
                                       SweptNoiseShape shape)
{
    constexpr double twoPi = 6.283185307179586476925286766559;
    std::vector<double> x ((size_t) n);
    uint32_t state = seed;
    for (int i = 0; i < n; ++i)
    {
        state = state * 1664525u + 1013904223u;
        const auto white = (double) (state >> 8) / (double) (1u << 24) * 2.0 - 1.0;
        const auto sweep = 0.5 - 0.5 * std::cos (twoPi * cyclesPerSample * i);
        x[(size_t) i] = white * std::pow (10.0, (loDb + (hiDb - loDb) * sweep) / 20.0);
        if (i % shape.silencePeriod >= shape.silenceFrom)
            x[(size_t) i] = 0.0;
        if (shape.peakPeriod > 0 && i % shape.peakPeriod == 0)
            x[(size_t) i] = shape.peak;
    }
    return x;
}

// Host-like block lengths that change from block to block.
inline int blockLength (size_t index)
{
    constexpr int lengths[] = { 64, 1, 200, 7, 512, 33 };
    return lengths[index % (sizeof (lengths) / sizeof (lengths[0]))];
}
// Runs check (width) under each vector width this machine runs, with the width limit at it.
template <typename Check>
void underEveryWidth (Check&& check)
{
    for (const auto width : simd::widths)
        if ((int) width <= (int) simd::detected())
        {
            simd::ScopedLimit limit (width);
            check (width);
        }
}
} // namespace referencepath
