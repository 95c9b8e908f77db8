/*
 * Supplies sine, RMS and decibel helpers for tests that work on plain vectors of doubles.
 */
#pragma once

#include <cmath>
#include <vector>

namespace testsignals
{
inline std::vector<double> sine (double frequency, double sampleRate, int length, double amplitude = 1.0)
{
    std::vector<double> x ((size_t) length);
    for (int i = 0; i < length; ++i)
        x[(size_t) i] = amplitude * std::sin (2.0 * M_PI * frequency * i / sampleRate);
    return x;
}

inline double rms (const std::vector<double>& x, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += x[(size_t) i] * x[(size_t) i];
    // An empty range divides by 1 instead of 0 and reads as 0.
    return std::sqrt (sum / std::max (1, to - from));
}

inline double decibels (double ratio) { return 20.0 * std::log10 (ratio); }

// Inverse of gainToDb: -20 dB gives 0.1, and 0.1 gives -20 dB again.
inline double dbToGain (double db) { return std::pow (10.0, db / 20.0); }
inline double gainToDb (double g) { return 20.0 * std::log10 (g); }
} // namespace testsignals
