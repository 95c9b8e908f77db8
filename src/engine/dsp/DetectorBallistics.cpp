/*
 * Turns attack and release times into smoothing coefficients and can derive those times from the
 * signal itself. Pressure and sample rate meet in one numerator, so a change to either has to run
 * updateCoefficients, which recomputes both coefficients from the stored times. updateAutoTimes
 * feeds the analyser and replaces the enabled times whenever it reports a result.
 */
#include "engine/dsp/DetectorBallistics.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr double shortestTime = 0.001; // below it the follower jumps to its input
} // namespace

DetectorBallistics::DetectorBallistics()
    : envelope (2, 0.0) // two channels before the first prepare, so an early block is safe
{
    updateCoefficients();
}

void DetectorBallistics::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate;
    analyser.prepare (newSampleRate);
    envelope.assign ((size_t) std::max (1, numChannels), 0.0);
    // Has to follow the new sample rate, on which the numerator depends.
    updateCoefficients();
}

void DetectorBallistics::clearEnvelopes() noexcept
{
    std::fill (envelope.begin(), envelope.end(), 0.0);
}

double DetectorBallistics::coefficientFor (double t) const noexcept
{
    // Longer times bring the result closer to 1. With pressure 1000 at 48000 Hz, t = 10 gives
    // about 0.987. The cut-off also keeps a zero time out of the division.
    return t < shortestTime ? 0.0 : std::exp (coefficientNumerator / t);
}

void DetectorBallistics::setAttackTime (double t) noexcept
{
    attackTime = t;
    attackCoefficient = coefficientFor (t);
}

void DetectorBallistics::setReleaseTime (double t) noexcept
{
    releaseTime = t;
    releaseCoefficient = coefficientFor (t);
}

void DetectorBallistics::updateCoefficients() noexcept
{
    coefficientNumerator = (double) pressure * -twoPi / sampleRate;
    setAttackTime (attackTime);
    setReleaseTime (releaseTime);
}

void DetectorBallistics::setPressure (float newPressure) noexcept
{
    const auto clamped = std::clamp (newPressure, 10.0f, 1000.0f);
    // An unchanged pressure skips the two exponentials.
    if (std::bit_cast<uint32_t> (clamped) == std::bit_cast<uint32_t> (pressure))
        return;
    pressure = clamped;
    updateCoefficients();
}

void DetectorBallistics::updateAutoTimes (const double* signal, int count) noexcept
{
    if (! (autoAttack || autoRelease))
        return;

    int done = 0;
    while (done < count)
    {
        // Pieces end where the analyser's remaining count does, and the minimum of 1 keeps the
        // loop advancing even if that count is 0.
        const auto piece = std::max (1, std::min (analyser.remaining(), count - done));
        if (analyser.analyse (signal + done, piece))
        {
            if (autoAttack)
                setAttackTime (2.0 * (double) autoAttackScale * 1000.0 * analyser.getAttackStatistic());
            if (autoRelease)
                setReleaseTime ((double) autoReleaseScale * 1000.0 * analyser.getReleaseStatistic());
        }
        done += piece;
    }
}

float DetectorBallistics::autoScaleForSpeed (float speed) noexcept
{
    // Linear in speed: 10 gives (1.95 + 0.05) * 0.9 = 1.8.
    return ((speed + 10.0f) * 1.95f / 20.0f + 0.05f) * 0.9f;
}

float pressureMapping::pressureForControl (float x) noexcept
{
    // Maps 0 to pressureLow and 10 to pressureHigh in a straight line, then applies the same
    // limits as setPressure.
    return std::clamp (pressureLow + (pressureHigh - pressureLow) * x / 10.0f, 10.0f, 1000.0f);
}
