#pragma once

// Material and a measure for the tests that render a unit through its optimised path and through
// its reference path (dspReference::Scope) and compare.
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

// Host-like block lengths that change from block to block.
inline int blockLength (size_t index)
{
    constexpr int lengths[] = { 64, 1, 200, 7, 512, 33 };
    return lengths[index % (sizeof (lengths) / sizeof (lengths[0]))];
}
} // namespace referencepath
