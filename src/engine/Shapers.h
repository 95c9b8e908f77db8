#pragma once

#include <algorithm>
#include <cmath>

// The two nonlinear building blocks of SOUL, MOD and O2, and the DC-blocking one-pole that
// follows the sine chain.

// Clamp to -1..1, then three passes of y <- 1.5 y (1 - y^2 / 3). Odd; slope 3.375 at 0; +-1 at +-1.
inline double softClipCubic (double v) noexcept
{
    double y = std::clamp (v, -1.0, 1.0);
    for (int i = 0; i < 3; ++i)
        y = 1.5 * y * (1.0 - y * y / 3.0);
    return y;
}

// A chain of sines with offsets, which makes it asymmetric (even and odd harmonics).
inline double sineShaper (double v) noexcept
{
    const double s1 = std::sin (v);
    const double s1Squared = s1 * s1;
    const double s1Fourth = s1Squared * s1Squared;
    const double s2 = std::sin (s1Fourth * s1Fourth + s1 - 0.1);
    const double s2Squared = s2 * s2;
    const double s3 = std::sin (s2Squared * s2Squared + s2 - 0.1);
    return s3 * s3 + s3 - 0.1;
}

// sineShaper (0): the value every DC state is seeded with.
inline const double sineShaperRest = sineShaper (0.0);

constexpr double sineMixGain = 1.5848931924611136; // 10^0.2, +4 dB
constexpr double clipMixGain = 0.6309573444801932; // 10^-0.2, -4 dB
constexpr double defaultDcCutoffHz = 3.0;

// The sine chain of v with its DC removed by a one-pole (state follows the shaper's output),
// scaled by sineMix.
inline double dcBlockedSine (double v, double& state, double pole, double sineMix) noexcept
{
    const double h = sineShaper (v);
    state = (1.0 - pole) * h + pole * state;
    return (h - state) * sineMix;
}

inline double dcBlockerPole (double cutoffHz, double rate) noexcept
{
    constexpr double twoPi = 6.283185307179586476925286766559;
    return rate > 0.0 ? std::exp (-twoPi * cutoffHz / rate) : 1.0;
}

// Corner of the DC blockers in SOUL, MOD and O2 for the "qv_z47_z716hpf" setting
// ("Low", "LM", "Mid", "MH", "High"), in Hz. The blocker sits on the whole sine-chain signal,
// including its linear part, so its corner also trims the lows of the saturated share.
// "Low" is the 3 Hz the stages start with, so the default setting changes nothing; the steps
// roughly double up to 48 Hz, where a small output transformer would start to thin the bass.
// All lie far below half the lowest rate these stages run at (88.2 kHz).
inline double transformerHpfCutoff (float setting) noexcept
{
    constexpr double cornersHz[] = { 3.0, 6.0, 12.0, 24.0, 48.0 };
    const int index = std::clamp ((int) std::lround (setting), 0, 4);
    return cornersHz[index];
}
