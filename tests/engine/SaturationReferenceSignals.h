#pragma once

#include "engine/ReferencePathSignals.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

// Programme-like material for comparing the fast paths of SOUL, MOD and O2 with their reference
// paths: seeded noise with a low tone, level-modulated, at a peak level in dBFS.
namespace saturationtest
{
inline std::vector<double> programme (double rate, size_t length, double peakDb, uint32_t seed)
{
    constexpr double twoPi = 6.283185307179586476925286766559;
    std::mt19937 random (seed);
    std::normal_distribution<double> noise (0.0, 0.25);
    const double peak = std::pow (10.0, peakDb / 20.0);
    std::vector<double> x (length);
    double low = 0.0;
    for (size_t i = 0; i < length; ++i)
    {
        const double t = (double) i / rate;
        low = 0.995 * low + 0.005 * noise (random); // darker noise
        const double level = 0.55 + 0.45 * std::sin (twoPi * 3.1 * t + seed);
        x[i] = peak * level * (0.5 * std::sin (twoPi * 97.0 * t) + 0.3 * noise (random) + 4.0 * low);
    }
    return x;
}

using referencepath::differenceDb;

// Host-like block sizes that change from block to block.
inline int blockSize (size_t index) noexcept
{
    constexpr int sizes[] = { 512, 37, 64, 1, 300, 128, 63, 1024, 5 };
    return sizes[index % (sizeof (sizes) / sizeof (sizes[0]))];
}
} // namespace saturationtest
