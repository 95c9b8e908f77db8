#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

// Signals and measurements shared by the tone-stage tests.
namespace tonetest
{
constexpr double pi = 3.14159265358979323846;

inline std::vector<double> sine (double amplitude, double frequencyHz, double rate, size_t length)
{
    std::vector<double> x (length);
    for (size_t i = 0; i < length; ++i)
        x[i] = amplitude * std::sin (2.0 * pi * frequencyHz * (double) i / rate);
    return x;
}

// Amplitude of the component at frequencyHz over x[from..] (a single-bin DFT; pick a window of
// whole periods for an exact reading).
inline double amplitudeAt (const std::vector<double>& x, double frequencyHz, double rate, size_t from)
{
    std::complex<double> sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += x[i] * std::polar (1.0, -2.0 * pi * frequencyHz * (double) i / rate);
    return 2.0 * std::abs (sum) / (double) (x.size() - from);
}

inline double toDb (double gain) { return 20.0 * std::log10 (gain); }
} // namespace tonetest
